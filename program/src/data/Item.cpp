/*
 * Computes an item instance's statistics from its kind record, its modifier and a troop's bonuses,
 * and changes its packed state word. A statistic starts from a field of the kind, usually adds the
 * modifier's change from a table, and may then add a troop bonus; an item without a valid kind
 * gets a fixed value instead. The low bits of the word are hit points for some types and a count
 * of used units for others, so the kind's type decides how they are read. Set the kind before the
 * modifier, because set_kind clears the whole word.
 */
#include "program/src/data/Item.h"

#include "program/src/data/Item_kind.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Troop.h"
#include "qor/core/Safe_format.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// Changes of a statistic by modifier: (modifier, change) pairs.
struct Modifier_change {
    int modifier;
    int change;
};

// Statistics are summed in 64 bits and saturate: the fields come from module files and may hold
// any 32-bit value.
using Stat = std::int64_t;

// 2147483647 + 4 stays at 2147483647 instead of wrapping to a negative number.
std::int32_t saturate(Stat value) {
    return static_cast<std::int32_t>(std::clamp<Stat>(value, INT32_MIN, INT32_MAX));
}

// A modifier that is not in the list leaves the value as it is. A difficulty of 10 with modifier
// 17 gives 14 by difficulty_changes; with modifier 5 it stays 10.
template <std::size_t N> Stat modified(Stat value, int modifier, const Modifier_change (&changes)[N]) {
    for (const Modifier_change& c : changes)
        if (c.modifier == modifier) return value + c.change;
    return value;
}

constexpr Modifier_change horse_difficulty_changes[] = {{32, 1}, {33, -1}, {36, 2}};
constexpr Modifier_change difficulty_changes[] = {{17, 4}, {18, 1}, {19, 2}};
constexpr Modifier_change hit_point_changes[] = {{1, -56}, {5, -26},  {18, 10}, {25, 47},
                                                 {27, 83}, {29, 155}, {32, 5}};
constexpr Modifier_change armor_changes[] = {{1, -4}, {2, -3}, {21, -3}, {5, -2}, {22, -2}, {7, -1},
                                             {18, 3}, {26, 3}, {24, 1},  {25, 2}, {27, 4},  {29, 6}};
constexpr Modifier_change damage_changes[] = {{1, -5}, {2, -3}, {3, -3}, {4, -1}, {7, -2}, {10, 1},
                                              {13, 3}, {19, 3}, {14, 4}, {17, 5}, {18, 2}};
constexpr Modifier_change speed_changes[] = {{3, -3}, {19, -3}, {13, 3}, {17, 1}, {18, -2}};
constexpr Modifier_change charge_changes[] = {{18, 4}, {35, 1}, {36, 2}};
constexpr Modifier_change horse_speed_changes[] = {{30, -10}, {31, -4}, {35, 2}, {36, 4}};
constexpr Modifier_change maneuver_changes[] = {{30, -5}, {31, -2}, {35, 1}, {36, 2}};

bool has_hit_points(int type) {
    return type == item_type_horse || type == item_type_shield || type == item_type_with_hit_points;
}

// For these types the low eight bits of the word count the units used up. The last test takes in
// every type number from pistol to bullets, so renumbering the types changes the answer.
bool counts_units(int type) {
    return type == item_type_arrows || type == item_type_bolts || type == item_type_crossbow ||
           type == item_type_thrown || (type >= item_type_pistol && type <= item_type_bullets);
}

bool is_ranged_type(int type) {
    return (type >= item_type_bow && type <= item_type_thrown) || type == item_type_pistol ||
           type == item_type_musket;
}

Stat troop_bonus(const Troop* troop, int index) {
    return troop ? troop->derived_values[index] : 0;
}

// The member pointer selects which armour field is read. A field of 0 stays 0, so a modifier
// cannot give armour to a kind that has none. Otherwise the result stops at 0: armour 3 with
// modifier 1 (-4) gives 0, not -1.
std::int32_t armor(const Item& item, std::int32_t Item_kind::*field) {
    const Item_kind* kind = item.get_kind();
    if (!kind || kind->*field == 0) return 0;
    return saturate(std::max<Stat>(0, modified(kind->*field, item.get_modifier(), armor_changes)));
}

} // namespace

// Kind 0 is a valid index here, although refill does nothing for it and set_kind gives it no hit
// points.
const Item_kind* Item::get_kind() const {
    if (kind < 0 || kind >= item_kind_count) return nullptr;
    return &item_kinds[kind];
}

// Without a valid kind the answer is 0, whatever the top byte of the word holds.
std::int32_t Item::get_modifier() const {
    return get_kind() ? static_cast<std::int32_t>(word >> 24) : 0;
}

std::int32_t Item::get_difficulty() const {
    const Item_kind* k = get_kind();
    if (!k || k->difficulty == 0) return 0;
    if (k->get_type() == item_type_horse)
        return modified(k->difficulty, get_modifier(), horse_difficulty_changes);
    return modified(k->difficulty, get_modifier(), difficulty_changes);
}

// A kind with no hit points gives 0, except a horse, which then starts from 100. The modifier
// cannot bring the result below 1: a base of 100 with modifier 1 (-56) gives 44, a base of 50
// gives 1.
std::int32_t Item::get_max_hit_points() const {
    const Item_kind* k = get_kind();
    if (!k) return 1;
    Stat base = k->hit_points;
    if (base == 0) {
        if (k->get_type() != item_type_horse) return 0;
        base = 100;
    }
    return saturate(std::max<Stat>(1, modified(base, get_modifier(), hit_point_changes)));
}

std::int32_t Item::get_head_armor() const {
    return armor(*this, &Item_kind::head_armor);
}

std::int32_t Item::get_body_armor() const {
    return armor(*this, &Item_kind::body_armor);
}

std::int32_t Item::get_leg_armor() const {
    return armor(*this, &Item_kind::leg_armor);
}

// A damage word has the base in its low byte and the damage type in bits 8-9. For 0x11E the base
// is 30 and the type 1; modifier 17 makes it 35 before any troop bonus.
std::int32_t Item::get_damage(bool thrust, const Troop* troop) const {
    const Item_kind* k = get_kind();
    if (!k) return 0;
    const std::int32_t word_value = thrust ? k->thrust_damage : k->swing_damage;
    const int base = word_value & 0xFF;
    if (base == 0) return 0;
    Stat damage = modified(base, get_modifier(), damage_changes);
    // A damage that the modifier has brought to 0 or below gets no troop bonus.
    if (troop && damage > 0) {
        if (k->is_ranged_weapon()) damage += troop_bonus(troop, troop_ranged_damage_bonus);
        const int type = (word_value >> 8) & 3;
        // The bonuses lie in reverse order of type: type 2 reads the first slot, type 0 the third.
        // Type 3 has none.
        if (type < 3) damage += troop_bonus(troop, troop_damage_type_bonus_2 + (2 - type));
    }
    return saturate(damage);
}

std::int32_t Item::get_speed_rating(const Troop* troop) const {
    const Item_kind* k = get_kind();
    if (!k) return 100;
    Stat speed = modified(k->speed_rating, get_modifier(), speed_changes);
    if (troop)
        speed += troop_bonus(troop, is_ranged_type(k->get_type()) ? troop_ranged_speed_bonus
                                                                  : troop_melee_speed_bonus);
    return speed;
}

std::int32_t Item::get_accuracy(const Troop* troop) const {
    const Item_kind* k = get_kind();
    if (!k) return 100;
    // The accuracy is kept in the kind's leg_armor field, where 0 stands for 99. The modifier has
    // no part in it.
    const Stat accuracy = k->leg_armor == 0 ? 99 : k->leg_armor;
    return saturate(accuracy + troop_bonus(troop, troop_accuracy_bonus));
}

std::int32_t Item::get_charge(const Troop* troop) const {
    const Item_kind* k = get_kind();
    if (!k) return 0;
    // The charge is the low byte of the kind's thrust_damage; when it is 0, neither modifier nor
    // troop adds anything.
    const int base = k->thrust_damage & 0xFF;
    if (base == 0) return 0;
    return saturate(modified(base, get_modifier(), charge_changes) + troop_bonus(troop, troop_charge_bonus));
}

std::int32_t Item::get_horse_speed(const Troop* troop) const {
    const Item_kind* k = get_kind();
    if (!k || k->missile_speed == 0) return 0;
    // The speed is kept in missile_speed. The lower limit of 1 applies before the troop's bonus: 8
    // with modifier 30 (-10) and a bonus of 2 gives 3, not 0.
    return saturate(std::max<Stat>(1, modified(k->missile_speed, get_modifier(), horse_speed_changes)) +
                    troop_bonus(troop, troop_horse_bonus));
}

std::int32_t Item::get_maneuver(const Troop* troop) const {
    const Item_kind* k = get_kind();
    if (!k || k->speed_rating == 0) return 0;
    return saturate(std::max<Stat>(1, modified(k->speed_rating, get_modifier(), maneuver_changes)) +
                    troop_bonus(troop, troop_horse_bonus));
}

std::int32_t Item::get_max_quantity() const {
    const Item_kind* k = get_kind();
    if (!k || k->max_ammo == 0) return 0;
    Stat quantity = k->max_ammo;
    // This modifier adds 13 percent, rounded down but at least 1: 30 becomes 33, and 5 becomes 6.
    if (get_modifier() == item_modifier_plus)
        quantity += std::max<Stat>(1, static_cast<Stat>(std::floor(0.13f * static_cast<float>(quantity))));
    return saturate(quantity);
}

// Replaces all 16 low bits, the used count among them, and keeps the modifier in the top byte.
void Item::set_hit_points(std::int32_t hit_points) {
    word = (word & 0xFFFF0000u) | static_cast<std::uint32_t>(std::clamp(hit_points, 0, 0xFFFF));
}

// The used count has eight bits: larger stacks saturate rather than wrap to full.
void Item::set_used_count(std::int32_t used) {
    word = (word & 0xFFFFFF00u) | static_cast<std::uint32_t>(std::clamp(used, 0, 0xFF));
}

void Item::set_kind(std::int32_t new_kind) {
    kind = new_kind;
    // This also drops the old modifier and sets the used count to 0, which is a full quantity. The
    // hit points come afterwards, since their maximum is worked out from the new kind and the
    // cleared modifier.
    word = 0;
    const Item_kind* k = get_kind();
    if (new_kind < 1 || !k || (k->flags & item_flag_keep_state)) return;
    if (has_hit_points(k->get_type())) set_hit_points(get_max_hit_points());
}

void Item::set_modifier(std::int32_t modifier) {
    if (modifier < 0 || modifier > item_modifier_plus) return;
    word = (word & 0x00FFFFFFu) | (static_cast<std::uint32_t>(modifier) << 24);
    const Item_kind* k = get_kind();
    // The maximum may depend on the modifier, so the item is filled up to the new one: a damaged
    // shield becomes whole again.
    if (k && !(k->flags & item_flag_keep_state)) refill(0);
}

// Hit points go to their maximum whatever n is; only counted units heed it. With 12 units used, an
// n of 5 leaves 7 used, and 0 leaves none. A negative n uses units up, as far as the maximum
// quantity.
void Item::refill(std::int32_t n) {
    const Item_kind* k = get_kind();
    if (kind <= 0 || !k) return;
    const int type = k->get_type();
    if (has_hit_points(type)) {
        set_hit_points(get_max_hit_points());
    } else if (counts_units(type)) {
        if (n == 0) {
            set_used_count(0);
        } else {
            // Taken in 64 bits so that an extreme n cannot overflow before the clamp.
            const std::int64_t used = static_cast<std::int64_t>(get_used_count()) - n;
            set_used_count(static_cast<std::int32_t>(std::clamp<std::int64_t>(used, 0, get_max_quantity())));
        }
    }
}

std::int32_t Item::use_quantity(std::int32_t n) {
    const std::int32_t max_quantity = get_max_quantity();
    const std::int64_t used = static_cast<std::int64_t>(get_used_count()) + n;
    // With 28 of 30 units used, an n of 5 stops at 30.
    set_used_count(static_cast<std::int32_t>(std::min<std::int64_t>(used, max_quantity)));
    return max_quantity;
}

void Item::format_name(char (&out)[item_name_buffer_size]) const {
    const Item_kind* k = get_kind();
    if (!k) {
        std::snprintf(out, sizeof out, "%s", "ERROR: INVALID ITEM");
        return;
    }
    qorString name(translated_text(k->id, "", k->name));
    name.underscores_to_spaces();
    const int m = get_modifier();
    // Modifier 0 and numbers outside the modifier table take the plain name, so the index below
    // stays within the table.
    if (m <= 0 || m >= item_modifier_count) {
        std::snprintf(out, sizeof out, "%s", name.c_str());
        return;
    }
    const Item_modifier& modifier = item_modifiers[m];
    const char* format = translated_text(modifier.id, "", modifier.name_format);
    // Formats come from data files: a conversion that does not fit prints as it stands.
    const Format_arg args[] = {Format_arg(name.c_str())};
    safe_format(out, sizeof out, format, args);
}

qorString Item::get_mesh_name() const {
    const Item_kind* k = get_kind();
    if (!k) return qorString("Error: Invalid item");
    // Tag 0 asks for the untagged variations; when there are none, the kind's id serves as the
    // mesh name.
    const int v = k->choose_variation(0, get_modifier());
    return v < 0 ? k->id : k->variations[v].mesh_name;
}

qorMesh* Item::get_tagged_mesh(std::uint64_t tag) const {
    if (!get_kind()) return nullptr;
    // Goes to the table directly because get_kind gives a const record and this call may fill the
    // kind's mesh cache.
    return item_kinds[kind].get_tagged_mesh(tag, get_modifier());
}

qorString Item::get_tagged_mesh_name(std::uint64_t tag) const {
    const Item_kind* k = get_kind();
    return k ? k->get_tagged_mesh_name(tag, get_modifier()) : qorString();
}
