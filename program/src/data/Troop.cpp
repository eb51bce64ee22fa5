/*
 * Reads troops from the module file and keeps their rules for skills, attributes, hit points,
 * proficiencies, inventory and equipment. Skills are packed four bits each; get_raw_skill unpacks
 * them, and get_skill_level adds the cap that most rules here work with. Changes to skills and
 * attributes go through set_skill and set_attribute, which then hold hit points to the new
 * maximum. Equipment is chosen by moving items between inventory and equipment slots, with
 * choose_equipment calling equip_from_inventory slot by slot. Factions, item kinds and skills must
 * be loaded before the troops, because reading checks against them.
 */
#include "program/src/data/Troop.h"

#include "program/src/data/Face_code.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Module_file_counts.h"
#include "program/src/data/Module_record_io.h"
#include "program/src/data/Skill.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorError.h"
#include "qor/core/qorIO_Stream.h"
#include "program/src/services/Program_context.h"
#include "program/src/shell/Achievement_manager.h"

#include <algorithm>
#include <cmath>

// Experience at which each level starts, indexed by level: level 2 runs from 600 up to 1360.
// Reading a troop also looks at the entry after its level, so the highest level that can be used
// with it is 62.
const std::int32_t troop_level_experience[64] = {
    0,         0,         600,       1360,      2296,     3426,     4768,     6345,     8179,     10297,
    13010,     16161,     19806,     24007,     28832,    34362,    40682,    47892,    56103,    65441,
    77233,     90809,     106425,    124371,    144981,   168636,   195769,   226879,   262533,   303381,
    350164,    412091,    484440,    568947,    667638,   782877,   917424,   1074494,  1257843,  1471851,
    1721626,   2070551,   2489361,   2992033,   3595340,  4319408,  5188389,  6231267,  7482821,  8984785,
    11236531,  14051314,  17569892,  21968215,  27466219, 34338823, 42929679, 53668349, 67091786, 83871183,
    160204600, 320304600, 644046000, 2050460000};

namespace {

// Each 32-bit word holds eight skills of four bits.
constexpr int skill_slots = troop_skill_word_count * 8;

// A skill's own maximum, but at most 15, the largest value four bits can hold. Slots without a
// skill record get 15.
int skill_cap(int skill) {
    return skill >= 0 && skill < skill_count
               ? static_cast<int>(std::min<std::uint32_t>(skills[skill].max_level, 15))
               : 15;
}

} // namespace

// The reads follow the order of the fields in the file, so none can be moved. Experience and hit
// points are not in the file; they are worked out at the end from what was read.
void Troop::read(qorIO_Stream& stream, std::uint32_t version, int troop_count, int faction_count) {
    stream.read_string(id);
    qorRead_record::name_current(id.c_str());
    const Record_name record("troop %s", id.c_str());
    read_display_name(stream, name);
    read_display_name(stream, plural_name);
    if (version >= 2)
        stream.read_string(third_text);
    else
        third_text = "0";
    stream.read_uint64(flags);
    std::uint32_t value = 0;
    stream.read_uint(site_and_entry);
    stream.read_uint(record_word);
    stream.read_uint(value);
    // The file value is read as unsigned and converted back, so a stored -1 comes out as -1.
    faction = static_cast<std::int32_t>(value);
    check_record_value(stream, record, "Faction", faction, faction_count - 1);
    stream.read_uint(value);
    upgrade_troop_1 = static_cast<std::int32_t>(value);
    check_record_value(stream, record, "Upgrade troop", upgrade_troop_1, troop_count - 1);
    stream.read_uint(value);
    upgrade_troop_2 = static_cast<std::int32_t>(value);
    check_record_value(stream, record, "Upgrade troop", upgrade_troop_2, troop_count - 1);
    for (int i = 0; i < troop_file_inventory_size; ++i) {
        Item& item = inventory[i];
        stream.read_uint(value);
        item.kind = static_cast<std::int32_t>(value);
        stream.read_uint(item.word);
        if (item.kind < 0) {
            // Any negative kind becomes exactly -1, the value the inventory code compares with to
            // find an empty entry.
            item.kind = -1;
            continue;
        }
        check_record_value(stream, record, "Item kind", item.kind, item_kind_count - 1);
    }
    for (std::int32_t& attribute : attributes) {
        stream.read_uint(value);
        attribute = static_cast<std::int32_t>(value);
    }
    stream.read_uint(value);
    // Level 0 in the file counts as level 1.
    level = value == 0 ? 1 : static_cast<std::int32_t>(value);
    check_record_value(stream, record, "Level", level, troop_max_level);
    for (float& proficiency : proficiencies) {
        stream.read_uint(value);
        proficiency = static_cast<float>(value);
    }
    for (std::uint32_t& word : skills) {
        std::int32_t packed = 0;
        stream.read_int(packed);
        word = static_cast<std::uint32_t>(packed);
    }
    std::uint32_t face_count = 0;
    stream.read_uint(face_count);
    // A face count above 2 means that four codes follow, anything else two. The codes beyond those
    // are set to zero and not read.
    const int faces = face_count > 2 ? 4 : 2;
    for (int f = 0; f < troop_face_code_count; ++f)
        for (std::uint64_t& part : face_codes[f]) {
            part = 0;
            if (f < faces) stream.read_uint64(part);
        }

    for (Item& item : equipment)
        item = Item();
    // Picks a random point within the level. At level 2 the span is 760, so a draw of 0.5 gives
    // 600 + 380 = 980.
    const std::int32_t low = troop_level_experience[level];
    const std::int32_t span = troop_level_experience[level + 1] - low;
    experience = low + static_cast<std::int32_t>(std::floor(random_float() * static_cast<float>(span)));
    // Needs the attributes and skill words, so it comes after both have been read.
    hit_points = static_cast<float>(get_max_hit_points());
}

// Attributes come from the file unchecked: the sum is taken in 64 bits and kept in int range.
int Troop::get_max_hit_points() const {
    // With attributes[0] at 10 and ironflesh at 3 this gives 10 + 6 + 35 = 51.
    return static_cast<int>(std::clamp<std::int64_t>(static_cast<std::int64_t>(attributes[0]) +
                                                         2 * get_skill_level(skill_ironflesh) + 35,
                                                     INT32_MIN, INT32_MAX));
}

qorString Troop::get_name() const {
    // A custom name wins over the translation, which belongs to the module's name for this id.
    if (custom_name == 0)
        if (const char* translation = find_translation(id.c_str())) return qorString(translation);
    return name;
}

// The stored level without the skill's cap. Skill 10 is in word 1 at bit 8; a slot outside the
// words gives 0.
int Troop::get_raw_skill(int skill) const {
    if (skill < 0 || skill >= skill_slots) return 0;
    return static_cast<int>((skills[skill / 8] >> ((skill % 8) * 4)) & 0xF);
}

int Troop::get_skill_level(int skill) const {
    return std::min(get_raw_skill(skill), skill_cap(skill));
}

// Only ever lowers hit points, so a raised maximum does not heal by itself.
void Troop::cap_hit_points() {
    const float cap = static_cast<float>(get_max_hit_points());
    if (hit_points > cap) hit_points = cap;
}

void Troop::set_skill(int skill, int new_level) {
    if (skill < 0 || skill >= skill_slots) return;
    const int stored = std::clamp(new_level, 0, skill_cap(skill));
    // Read before the word is overwritten, as the gain in hit points below depends on the old
    // level.
    const int before = get_skill_level(skill);
    const int shift = (skill % 8) * 4;
    // Clears the skill's own four bits and leaves the other seven skills in the word alone.
    skills[skill / 8] =
        (skills[skill / 8] & ~(0xFu << shift)) | (static_cast<std::uint32_t>(stored) << shift);
    // Each ironflesh level adds 2 to the maximum, so a rise from 3 to 5 also gives 4 current hit
    // points. A drop takes nothing here; the cap below removes only what is above the new maximum.
    if (skill == skill_ironflesh && stored > before) hit_points += static_cast<float>(2 * (stored - before));
    cap_hit_points();
}

// Holds the value between 0 and 100 and an index outside the attributes is ignored. Unlike
// add_attribute it hands out no skill points or hit points.
void Troop::set_attribute(int attribute, int value) {
    if (attribute < 0 || attribute >= troop_attribute_count) return;
    attributes[attribute] = std::clamp(value, 0, 100);
    cap_hit_points();
}

// Goes point by point, because each step of intelligence also moves skill_points by one and each
// step of strength moves hit points by one. Negative points take the same amounts away. A step
// that would leave the range 0 to attribute_step_limit is skipped together with its side effects.
void Troop::add_attribute(int attribute, std::int64_t points) {
    if (attribute < 0 || attribute >= troop_attribute_count || points == 0) return;
    const int step = points > 0 ? 1 : -1;
    // Steps past the range on either side change nothing, so more than the range holds is never walked.
    const std::int64_t steps =
        std::min<std::int64_t>(points > 0 ? points : -points, 2 * attribute_step_limit + 2);
    for (std::int64_t i = 0; i < steps; ++i) {
        const int next = attributes[attribute] + step;
        if (next < 0 || next > attribute_step_limit) continue;
        if (attribute == attribute_intelligence) skill_points += step;
        // Comes before set_attribute, whose cap then works with the new strength.
        if (attribute == attribute_strength) hit_points += static_cast<float>(step);
        set_attribute(attribute, next);
    }
}

// Heroes start with 30 entries and gain 6 per level of inventory management, so level 4 gives 54;
// from level 10 the whole array is usable. Searches for items and free entries stop at this
// number, not at the array's size.
int Troop::get_inventory_capacity() const {
    if (!is_hero()) return troop_non_hero_inventory;
    const int level_12 = get_skill_level(skill_inventory_management);
    return level_12 >= 10 ? troop_inventory_size : 30 + 6 * level_12;
}

bool Troop::meets_item_difficulty(const Item& item) const {
    const Item_kind* kind = item.get_kind();
    int attribute = -1;
    int skill = -1;
    if (kind) kind->get_requirement(attribute, skill);
    // With no attribute or skill required the total stays 0, so only an item with a difficulty of
    // 0 or less passes.
    int total = 0;
    if (attribute >= 0)
        total = attributes[attribute] + (attribute == 0 ? derived_values[troop_strength_check_bonus] : 0);
    else if (skill >= 0)
        total =
            get_skill_level(skill) + (skill == skill_riding ? derived_values[troop_riding_check_bonus] : 0);
    return total >= item.get_difficulty();
}

bool Troop::can_equip_in_slot(const Item& item, int slot) const {
    const Item_kind* kind = item.get_kind();
    if (!kind) return false;
    // Only heroes have to meet the difficulty; other troops may equip any item of the right type.
    if (is_hero() && !meets_item_difficulty(item)) return false;
    const int type = kind->get_type();
    switch (slot) {
    // Slots 0 to 3 are interchangeable and take weapons, ammunition and shields.
    case 0:
    case 1:
    case 2:
    case 3:
        return type == item_type_arrows || type == item_type_bolts || type == item_type_shield ||
               type == item_type_bullets || kind->is_weapon();
    case 4:
        return type == item_type_head_armor;
    case 5:
        return type == item_type_body_armor;
    case 6:
        return type == item_type_foot_armor;
    case 7:
        return type == item_type_hand_armor;
    case 8:
        return type == item_type_horse;
    case 9:
        // Slot 9 takes goods whose kind has the fitting flag, or a horse.
        if (type == item_type_goods) return (kind->flags & item_flag_fits_slot_9) != 0;
        return type == item_type_horse;
    default:
        return false;
    }
}

bool Troop::item_fits_request(int index, int slot, std::int32_t required, std::int32_t excluded,
                              const int (&types)[3]) const {
    if (index < 0 || index >= troop_inventory_size) return false;
    const Item& item = inventory[index];
    // Also rejects an item without a kind, which makes the dereference on the next line valid.
    if (!can_equip_in_slot(item, slot)) return false;
    const Item_kind& kind = *item.get_kind();
    // The masks widen with their sign, so a negative mask also covers the high word.
    const auto required_mask = static_cast<std::uint64_t>(static_cast<std::int64_t>(required));
    const auto excluded_mask = static_cast<std::uint64_t>(static_cast<std::int64_t>(excluded));
    // Every required bit must be set and no excluded bit may be.
    if ((kind.flags & required_mask) != required_mask || (kind.flags & excluded_mask) != 0) return false;
    const int type = kind.get_type();
    // A first type of -1 accepts everything. Callers with fewer than three types repeat one of
    // them.
    return types[0] == -1 || type == types[0] || type == types[1] || type == types[2];
}

// Picks an inventory entry for a slot, or -1. A first pass counts the n items that fit, a second
// chooses. A hero takes the dearest, the earlier entry on a tie. For other troops each item must
// first win a draw with chance 1.7 / n, and the dearest winner is taken. With fallback the
// cheapest fitting item is returned when none wins.
int Troop::choose_inventory_item(int seed, int slot, std::int32_t required, std::int32_t excluded,
                                 const int (&types)[3], bool fallback) const {
    const int capacity = get_inventory_capacity();
    int n = 0;
    for (int i = 0; i < capacity; ++i)
        if (inventory[i].kind != -1 && item_fits_request(i, slot, required, excluded, types)) ++n;
    // Without fallback the chance drops, so the slot can stay empty. Two fitting items have a
    // chance of 0.85 each with fallback, but 1.7 / 5 = 0.34 without.
    if (n > 0 && !fallback) n += 3;
    int taken = -1;
    std::int64_t best = -1;
    int cheapest = -1;
    std::int64_t cheapest_value = 0;
    for (int i = 0; i < capacity; ++i) {
        if (inventory[i].kind == -1 || !item_fits_request(i, slot, required, excluded, types)) continue;
        const std::int64_t v = item_kinds[inventory[i].kind].price;
        // The draw depends only on the item kind and the seed, so the same troop seed gives the
        // same choice again and two items of one kind share their result. The shared Random_seed_2
        // is left changed.
        Random_seed_2 =
            static_cast<std::uint32_t>(inventory[i].kind) * 3u + static_cast<std::uint32_t>(seed) * 157u + 7u;
        if (is_hero()) {
            if (v > best) {
                taken = i;
                best = v;
            }
        } else {
            Random_seed_2 = (Random_seed_2 * 7187u - 218727766u) * 4357u;
            const float draw = static_cast<float>(Random_seed_2 % 15817u) / 15817.0f;
            // The draw is below 1, so a single fitting item with fallback, at 1.7 / 1, always
            // wins.
            if (1.7f / static_cast<float>(n) > draw && v > best) {
                taken = i;
                best = v;
            }
        }
        if (fallback && (cheapest < 0 || v < cheapest_value)) {
            cheapest = i;
            cheapest_value = v;
        }
    }
    if (taken >= 0) return taken;
    return cheapest;
}

// Looks only within the current capacity; -1 means that the inventory is full.
int Troop::find_free_inventory_slot() const {
    const int capacity = get_inventory_capacity();
    for (int i = 0; i < capacity; ++i)
        if (inventory[i].kind == -1) return i;
    return -1;
}

bool Troop::add_to_inventory(const Item& item) {
    const int free = find_free_inventory_slot();
    if (free < 0) return false;
    inventory[free] = item;
    return true;
}

// Swaps the chosen item into the slot. When nothing fits or wins, the result is false and the slot
// keeps what it held.
bool Troop::equip_from_inventory(int seed, int slot, std::int32_t required, std::int32_t excluded,
                                 const int (&types)[3], bool fallback) {
    if (slot < 0 || slot >= troop_equipment_size) return false;
    const int chosen = choose_inventory_item(seed, slot, required, excluded, types, fallback);
    if (chosen < 0) return false;
    // Copied first, because the slot is overwritten before the last use of the old item.
    const Item displaced = equipment[slot];
    // The displaced item goes to the first free entry; with none it takes the entry being emptied
    // rather than being lost.
    const bool stored = displaced.kind == -1 || add_to_inventory(displaced);
    equipment[slot] = inventory[chosen];
    inventory[chosen] = stored ? Item() : displaced;
    return true;
}

void Troop::set_face_age(float fraction) {
    Face_params params;
    const int skins = static_cast<int>(params.skins ? params.skins->skins.size() : 0);
    // The skin number comes from the troop's flags and is held within the loaded skins, or is 0
    // when there are none.
    params.skin = std::clamp(get_flags_low_nibble(), 0, std::max(skins - 1, 0));
    Face_code code;
    std::copy(std::begin(face_codes[0]), std::end(face_codes[0]), code.words);
    params.decode(code);
    // NaN fails every comparison and would reach the encoder's integer conversion unclamped.
    params.age = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
    // Only the first face code is rewritten; the troop's other codes keep their age.
    code = encode_face_key(params);
    std::copy(std::begin(code.words), std::end(code.words), face_codes[0]);
}

// Works out the new value without storing it; add_proficiency does the storing.
float Troop::proficiency_after_gain(int proficiency, float gain) const {
    if (proficiency < 0 || proficiency >= troop_proficiency_count) return 0.0f;
    return proficiency_after_gain(proficiencies[proficiency], gain);
}

// The gain shrinks as the proficiency grows. At 100 with weapon master 0 and gain 1, the limit is
// 60 and f is 70/170 x 20/60 x 0.65, about 0.089, giving about 100.18. With weapon master 1 the
// limit is 100, the middle factor falls away and the result is about 100.54.
float Troop::proficiency_after_gain(float p, float gain) const {
    const float limit = static_cast<float>(60 + 40 * std::min(get_skill_level(skill_weapon_master), 10));
    float f = 70.0f / (p + 70.0f);
    if (p > limit) f = f * 20.0f / (p - limit + 20.0f);
    // One factor of 0.65 for each threshold passed. The comparison is strict, so exactly 100 has
    // passed only the threshold at 50.
    for (int threshold = 50; threshold <= 650; threshold += 50)
        if (p > static_cast<float>(threshold)) f *= 0.65f;
    if (p > 700.0f) f *= 0.65f;
    return std::clamp(p + 2.0f * gain * f, 0.0f, 1000.0f);
}

void Troop::add_proficiency(int proficiency, float gain) {
    if (proficiency < 0 || proficiency >= troop_proficiency_count) return;
    const float p = proficiencies[proficiency];
    const float after = proficiency_after_gain(p, gain);
    proficiencies[proficiency] = after;
    // Tests the crossing of 250 and not the value, so further gains above it do not unlock again.
    // Proficiency 2 unlocks nothing.
    if (p < 250.0f && after >= 250.0f) {
        if (proficiency <= 1)
            achievement_manager.unlock(20);
        else if (proficiency >= 3)
            achievement_manager.unlock(21);
    }
}

// Spends the points a troop of this level has left over at random. A level 5 troop whose
// attributes sum to 20 gets 5 + 20 - 20 = 5 attribute points; with skills summing to 2 it gets 5 +
// 3 - 2 = 6 skill points.
void Troop::randomize_points() {
    std::int64_t attribute_sum = 0;
    for (int a : attributes)
        attribute_sum += a;
    attribute_points =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(level + 20 - attribute_sum, 0, 100 * 4));
    int skill_sum = 0;
    for (int s = 0; s < skill_count; ++s)
        skill_sum += get_skill_level(s);
    // Worked out before the attributes are raised, and set_attribute grants no skill points, so
    // intelligence gained below does not add any.
    skill_points = std::max(0, level + 3 - skill_sum);
    while (attribute_points != 0) {
        const int a = random_draw() & 3;
        set_attribute(a, static_cast<int>(std::min<std::int64_t>(attributes[a] + 1ll, 100)));
        // The point is spent even when the attribute was already at 100, which guarantees that the
        // loop ends.
        --attribute_points;
    }
    int failures = 0;
    while (skill_points > 0) {
        const int s = random_draw() % skill_count;
        if (get_skill_level(s) < skill_cap(s)) {
            set_skill(s, get_skill_level(s) + 1);
            --skill_points;
        } else if (++failures > 10000) {
            break;
        }
    }
}

void read_troops(Game& game, qorIO_Stream& stream) {
    const std::uint32_t version = read_module_file_header(stream);
    // The smallest record: id, names, flags, five words, 64 item pairs, attributes, level,
    // proficiencies, skill words and two face codes.
    const std::uint32_t count = read_record_count(stream, 164, 164 * 4, "troops");
    game.troops.reset();
    game.troop_count = 0;
    if (count == 0) return;
    game.troops = std::make_unique<Troop[]>(count);
    // Set before the records are read, because upgrade troops are checked against the full count
    // and may refer to later records.
    game.troop_count = static_cast<std::int32_t>(count);
    for (int i = 0; i < game.troop_count; ++i) {
        qorRead_record record(stream, "troop", i);
        game.troops[i].read(stream, version, game.troop_count, game.faction_count);
    }
}

int Game::get_troop_skill_level(int troop, int skill, bool with_modifier) const {
    if (troop < 0 || troop >= troop_count) return 0;
    // Starts from the raw level, so the cap applies once, after the modifier. A raw 4 with
    // modifier 3 gives 7 under a cap of 10, and with modifier -6 it gives 0.
    std::int64_t level = troops[troop].get_raw_skill(skill);
    if (with_modifier) level += program_context().game_scripts().skill_modifier(troop, skill);
    return static_cast<int>(std::clamp<std::int64_t>(level, 0, skill_cap(skill)));
}

void Troop::unequip_all() {
    for (Item& item : equipment) {
        if (item.kind == -1) continue;
        // When the inventory is full the item stays equipped rather than being lost.
        if (add_to_inventory(item)) item = Item();
    }
}

// Equips the troop anew from its inventory, filling slots 0 to 8. Guarantee bits in the troop's
// flags become the fallback argument, so a guaranteed slot gets an item whenever one fits, while
// the others may stay empty by chance. The same seed with the same inventory gives the same
// outfit. The civilian and no_ranged requests apply to heroes only.
void Troop::choose_equipment(int seed, bool civilian, bool no_ranged) {
    constexpr std::uint64_t flag_keep_equipment = 0x20;
    constexpr std::uint64_t guarantee_foot = 0x100000;
    constexpr std::uint64_t guarantee_body = 0x200000;
    constexpr std::uint64_t guarantee_head = 0x400000;
    constexpr std::uint64_t guarantee_hands = 0x800000;
    constexpr std::uint64_t guarantee_horse = 0x1000000;
    constexpr std::uint64_t guarantee_shield = 0x2000000;
    constexpr std::uint64_t guarantee_ranged = 0x4000000;
    constexpr std::uint64_t both_hands = 0x200000; // item kind flag
    if (flags & flag_keep_equipment) return;
    // Puts everything back first, so the choice is made among all the items the troop has.
    unequip_all();
    const bool hero = is_hero();
    const std::int32_t civilian_filter = hero && civilian ? 0x20000000 : 0;
    const std::int32_t ranged_filter = hero && no_ranged ? static_cast<std::int32_t>(0x80000000u) : 0;
    const std::int32_t armour_filter = civilian_filter | ranged_filter;
    const int any[3] = {-1, -1, -1};

    const struct {
        int slot;
        std::uint64_t guarantee;
    } armour[] = {{4, guarantee_head}, {5, guarantee_body}, {6, guarantee_foot}, {7, guarantee_hands}};
    for (const auto& a : armour)
        equip_from_inventory(seed, a.slot, armour_filter, 0, any, (flags & a.guarantee) != 0);
    // The horse slot does not use the civilian filter, unlike the armour slots above.
    equip_from_inventory(seed, 8, ranged_filter, 0, any, (flags & guarantee_horse) != 0);

    bool bow = false, crossbow = false, firearm = false, shield_allowed = false;
    bool arrows = false, bolts = false, bullets = false, shield = false, polearm = false, melee = false;
    auto equipped_type = [this](int slot) {
        const Item_kind* kind = equipment[slot].get_kind();
        return kind ? kind->get_type() : 0;
    };
    auto held_in_both_hands = [this](int slot) {
        const Item_kind* kind = equipment[slot].get_kind();
        return kind && (kind->flags & both_hands) != 0;
    };
    auto take = [&](int slot, int t0, int t1, int t2, bool guaranteed) {
        const int types[3] = {t0, t1, t2};
        return equip_from_inventory(seed, slot, ranged_filter, 0, types, guaranteed);
    };
    // A melee weapon that leaves a hand free opens the way for a shield in a later slot.
    auto remember_melee = [&](int slot) {
        if (!held_in_both_hands(slot)) shield_allowed = true;
    };
    // Each slot takes the first item that succeeds, in a fixed order of preference, and the flags
    // set on the way steer the later slots. A troop that gets a bow in slot 0 takes arrows in slot
    // 1 if it has them, then a melee weapon, and then perhaps a shield if that weapon is not held
    // in both hands.
    for (int slot = 0; slot < 4; ++slot) {
        if (slot == 0) {
            const bool guaranteed = (flags & guarantee_ranged) != 0;
            // Firearms are tried before bows, crossbows and thrown weapons. If neither attempt
            // succeeds, slot 0 goes on to the melee steps below.
            if (take(slot, item_type_pistol, item_type_musket, item_type_musket, guaranteed) ||
                take(slot, item_type_bow, item_type_crossbow, item_type_thrown, guaranteed)) {
                const int type = equipped_type(slot);
                bow = type == item_type_bow;
                crossbow = type == item_type_crossbow;
                firearm = type == item_type_pistol || type == item_type_musket;
                if (type == item_type_thrown) shield_allowed = true;
                continue;
            }
        }
        // The first ammunition is taken with fallback, so a ranged weapon is not left without it
        // by a failed draw.
        if (bow && !arrows && take(slot, item_type_arrows, item_type_arrows, item_type_arrows, true)) {
            arrows = true;
            continue;
        }
        if (crossbow && !bolts && take(slot, item_type_bolts, item_type_bolts, item_type_bolts, true)) {
            bolts = true;
            continue;
        }
        if (firearm && !bullets &&
            take(slot, item_type_bullets, item_type_bullets, item_type_bullets, true)) {
            bullets = true;
            continue;
        }
        if (shield_allowed && !shield &&
            take(slot, item_type_shield, item_type_shield, item_type_shield,
                 (flags & guarantee_shield) != 0)) {
            shield = true;
            continue;
        }
        // A polearm gets a chance first; if it fails, the step below insists on a one- or
        // two-handed weapon and only then on a polearm.
        if (!polearm && take(slot, item_type_polearm, item_type_polearm, item_type_polearm, false)) {
            polearm = true;
            remember_melee(slot);
            continue;
        }
        if (!melee) {
            if (take(slot, item_type_one_handed, item_type_two_handed, item_type_two_handed, true)) {
                melee = true;
                remember_melee(slot);
                continue;
            }
            if (!polearm && take(slot, item_type_polearm, item_type_polearm, item_type_polearm, true)) {
                polearm = true;
                remember_melee(slot);
                continue;
            }
        }
        if (take(slot, item_type_thrown, item_type_thrown, item_type_thrown, false)) {
            shield_allowed = true;
            continue;
        }
        if (take(slot, item_type_one_handed, item_type_two_handed, item_type_two_handed, false)) {
            remember_melee(slot);
            continue;
        }
        // Second helpings of ammunition, left to chance.
        if ((bow && take(slot, item_type_arrows, item_type_arrows, item_type_arrows, false)) ||
            (crossbow && take(slot, item_type_bolts, item_type_bolts, item_type_bolts, false)) ||
            (firearm && take(slot, item_type_bullets, item_type_bullets, item_type_bullets, false)))
            continue;
        // Last attempt for a hero's empty slot. Polearms are allowed again here, so a second one
        // can fill it.
        if (hero && equipment[slot].kind == -1) {
            if (take(slot, item_type_thrown, item_type_thrown, item_type_thrown, true)) continue;
            if (take(slot, item_type_one_handed, item_type_two_handed, item_type_polearm, true))
                remember_melee(slot);
        }
    }
}
