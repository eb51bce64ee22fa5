// Encounter set-up words, trade factors, troop names, skins, flags, attributes, skills,
// proficiencies, health and gold, and the ten equipment slots and inventory of a troop.
#include "program/src/data/Campaign_start.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Item.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Skin.h"
#include "program/src/data/String_tables.h"
#include "program/src/data/Troop.h"
#include "program/src/script/Game_scripts.h"
#include "program/src/script/Inventory_operations.h"
#include "program/src/script/Object_field_reads.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_arithmetic.h"
#include "program/src/script/Script_notices.h"
#include "program/src/script/Script_texts.h"
#include "program/src/script/Script_validators.h"
#include "program/src/script/Troop_slot_read.h"
#include "program/src/services/Program_context.h"
#include "program/src/shell/Achievement_manager.h"
#include "program/src/shell/Sound_kind_table.h"
#include "qor/core/App_globals.h"
#include "qor/core/Game_script_codes.h"
#include "qor/core/Localisation.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace {

constexpr std::uint64_t troop_flag_merchant_block = troop_flag_0x1000;
// Used with rich_gold by change_player_gold: a gain that leaves the player with 100000 or more
// unlocks this achievement, provided the cheat mode script answers 0.
constexpr int rich_achievement = 49;
constexpr std::int64_t rich_gold = 100000;
// Upper bound for the skill operand of add_skill_points, so the skills it accepts run from 0 to
// 41.
constexpr int troop_skill_count = 42;

// Dereferences current_game without testing it, so a caller must already know that a game exists;
// bodies with no id to validate, such as set_merchandise_quality, test the pointer themselves.
Game& game() {
    return *current_game;
}

// Indexes the troop table with no range test. Call it only after the id has passed check_troop_id
// or is_troop_id.
Troop& troop_of(std::int32_t id) {
    return game().troops[id];
}

// Turns a script's whole number of hundredths into a factor, so 250 becomes 2.5. The product is
// formed in double and narrowed once at the end.
float hundredths(std::int64_t value) {
    return static_cast<float>(static_cast<double>(value) * 0.01);
}

// ---- Encounter and battle set-up

void set_designated_encounter_party(Opcode_call& call) { // 1320
    if (check_party_id(call.int_value(0))) game().designated_encounter_party = call.int_value(0);
}

void set_jump_menu(Opcode_call& call) { // 1304
    if (check_menu_id(call.int_value(0))) meta_mission.jump_menu = call.int_value(0);
}

// ---- Trade factors

void set_merchandise_quality(Opcode_call& call) { // 1490
    // The factor is held between 0 and 1000, so an operand of 100000 or more gives 1000 and a
    // negative one gives 0. It takes effect at the next call of 1512 or 1513, which pass the
    // quality on.
    if (current_game) game().merchandise_quality = std::clamp(hundredths(call.value[0]), 0.0f, 1000.0f);
}

void set_all_supply_factors(Opcode_call& call) { // 1492
    // An operand of 0 stands for 100 here and so puts every kind back to a factor of 1.0. There is
    // no clamp, so other operands pass straight through: 150 gives 1.5.
    const float factor = hundredths(call.value[0] == 0 ? 100 : call.value[0]);
    for (int i = 0; i < item_kind_count; ++i)
        item_kinds[i].supply_factor = factor;
}

void set_supply_factor(Opcode_call& call) { // 1493
    const std::int32_t kind = call.int_value(0);
    // A kind out of range is ignored without a report. Unlike in 1492, a 0 has no special meaning
    // and is stored as a factor of 0.0.
    if (kind >= 0 && kind < item_kind_count) item_kinds[kind].supply_factor = hundredths(call.value[1]);
}

// ---- Names, skins and flags

template <bool plural> void set_troop_name(Opcode_call& call) { // 1501, 1502
    const std::int32_t troop = call.int_value(0);
    // Both operands are checked before anything is written, so a bad string leaves the old name
    // and custom_name as they were. The string check needs the operand's tag as well as its
    // number.
    if (!check_troop_id(troop) || !check_string_id(call.int_value(1), call.tag[1])) return;
    (plural ? troop_of(troop).plural_name : troop_of(troop).name) = operand_text(call, 1);
    // One mark covers both forms: setting the plural name alone raises it too.
    troop_of(troop).custom_name = 1;
}

void set_troop_face_from_local_player(Opcode_call& call) { // 1503
    const std::int32_t troop = call.int_value(0);
    if (!check_troop_id(troop)) return;
    // The keys are gathered in a local array first, so when the session scripts cannot supply them
    // the troop's face stays whole. On success all four 64-bit words replace those at
    // face_codes[0].
    std::uint64_t keys[4];
    if (!program_context().session_scripts().local_player_face_keys(keys)) return;
    std::copy(std::begin(keys), std::end(keys), troop_of(troop).face_codes[0]);
}

void set_troop_skin(Opcode_call& call) { // 1505
    const std::int32_t troop = call.int_value(0);
    if (!check_troop_id(troop)) return;
    // The inner max keeps the upper bound at 0 or more. With an empty skin table it would
    // otherwise be -1, below the lower bound, which std::clamp does not allow.
    const int skin = std::clamp(call.int_value(1), 0, std::max(skin_table.count - 1, 0));
    std::uint64_t& flags = troop_of(troop).flags;
    // The skin shares the flags word with unrelated bits, so only the low four are cleared and
    // refilled. Flags 0x1012 with skin 3 become 0x1013. Troop_skin reads the same four bits back.
    flags = (flags & ~std::uint64_t{0xF}) | (static_cast<std::uint64_t>(skin) & 0xF);
}

// A condition body only ever turns call.result off. It never sets it to true, but relies on the
// value it finds there.
void troop_is_hero(Opcode_call& call) { // 1507
    const std::int32_t troop = call.int_value(0);
    if (check_troop_id(troop) && !troop_of(troop).is_hero()) call.result = false;
}

void troop_is_wounded(Opcode_call& call) { // 1508
    const std::int32_t troop = call.int_value(0);
    if (check_troop_id(troop) && !game().is_troop_wounded(troop)) call.result = false;
}

// The runner's read of 1508, which leaves an invalid troop to the body (reported; the test holds).
bool read_troop_wounded(std::int64_t troop, std::int64_t, std::int64_t& value) {
    if (!troop_read(troop)) return false;
    // The narrowed id is the one troop_read has just accepted, since that test also looks at the
    // low 32 bits alone.
    value = game().is_troop_wounded(static_cast<std::int32_t>(troop));
    return true;
}

void set_merchant_block(Opcode_call& call) { // 1509
    const std::int32_t troop = call.int_value(0);
    if (!check_troop_id(troop)) return;
    std::uint64_t& flags = troop_of(troop).flags;
    // The operand works in reverse: 0 sets the bit and anything else clears it. The other flags,
    // the skin among them, are kept.
    flags = call.value[1] == 0 ? flags | troop_flag_merchant_block : flags & ~troop_flag_merchant_block;
}

// ---- Inventory algorithms

void remove_random_inventory(Opcode_call& call) { // 1510
    const std::int32_t troop = call.int_value(0);
    if (check_troop_id(troop)) remove_random_items(troop_of(troop), call.int_value(1));
}

void sort_inventory(Opcode_call& call) { // 1511
    const std::int32_t troop = call.int_value(0);
    if (check_troop_id(troop)) sort_inventory_by_value(troop_of(troop));
}

// Passes -1 where 1513 passes a checked faction, which asks for goods without naming one. Both
// opcodes use the merchandise quality in force at the moment of the call, so a script must set
// 1490 beforehand.
void add_any_merchandise(Opcode_call& call) { // 1512
    const std::int32_t troop = call.int_value(0);
    if (check_troop_id(troop))
        add_merchandise(troop_of(troop), call.int_value(1), call.int_value(2), -1,
                        game().merchandise_quality);
}

void add_faction_merchandise(Opcode_call& call) { // 1513
    const std::int32_t troop = call.int_value(0);
    const std::int32_t faction = call.int_value(1);
    if (check_troop_id(troop) && check_faction_id(faction))
        add_merchandise(troop_of(troop), call.int_value(2), call.int_value(3), faction,
                        game().merchandise_quality);
}

// ---- Experience, points and gold

void set_troop_counter(Opcode_call& call) { // 1517
    const std::int32_t troop = call.int_value(0);
    // record_word is unsigned, so a negative counter is kept as its bit pattern. Troop_counter
    // casts it back to signed, and a script that stores -1 reads -1 again.
    if (check_troop_id(troop)) troop_of(troop).record_word = static_cast<std::uint32_t>(call.int_value(1));
}

void add_attribute_points(Opcode_call& call) { // 1520
    const std::int32_t troop = call.int_value(0);
    const std::int32_t attribute = call.int_value(1);
    // The attribute index is tested here because it comes straight from the script; a bad one is
    // dropped without a report.
    if (!check_troop_id(troop) || attribute < 0 || attribute >= troop_attribute_count) return;
    troop_of(troop).add_attribute(attribute, call.value[2]);
}

void add_skill_points(Opcode_call& call) { // 1521
    const std::int32_t troop = call.int_value(0);
    const std::int32_t skill = call.int_value(1);
    if (!check_troop_id(troop) || skill < 0 || skill >= troop_skill_count || call.value[2] == 0) return;
    Troop& record = troop_of(troop);
    // The sum starts from the raw skill and is made in 64 bits, so a huge operand cannot wrap an
    // int. It is brought back into int range before set_skill sees it.
    const std::int64_t level = record.get_raw_skill(skill) + call.value[2];
    record.set_skill(skill, static_cast<int>(std::clamp<std::int64_t>(level, INT32_MIN, INT32_MAX)));
}

template <bool raw> void add_proficiency_points(Opcode_call& call) { // 1522, 1523
    const std::int32_t troop = call.int_value(0);
    const std::int32_t proficiency = call.int_value(1);
    if (!check_troop_id(troop) || proficiency < 0 || proficiency >= troop_proficiency_count ||
        call.value[2] == 0)
        return;
    // The raw form (1523) adds straight to the stored value and holds it between 0 and 1000, so
    // 990 plus 50 gives 1000. The other form (1522) leaves the amount to add_proficiency and its
    // own rules.
    Troop& record = troop_of(troop);
    const float value = static_cast<float>(call.value[2]);
    if (raw)
        record.proficiencies[proficiency] =
            std::clamp(record.proficiencies[proficiency] + value, 0.0f, 1000.0f);
    else
        record.add_proficiency(proficiency, value);
}

void add_level_points(Opcode_call& call) { // 1525
    const std::int32_t troop = call.int_value(0);
    if (!check_troop_id(troop)) return;
    std::int32_t& points = troop_of(troop).weapon_points;
    // points is a reference into the troop, so this assignment is the store. The total stays
    // between 0 and 99: 95 plus 10 gives 99, and 3 minus 5 gives 0.
    points = static_cast<std::int32_t>(std::clamp<std::int64_t>(points + call.value[1], 0, 99));
}

} // namespace

// Every change of the player's gold made by 1528 and 1529 comes through here, so that the notice,
// the sound and the achievement follow from one place. Other troops' money is changed without any
// of them.
void change_player_gold(Troop& player, std::int64_t change) {
    const std::int64_t before = player.money;
    player.money = static_cast<std::int32_t>(std::clamp<std::int64_t>(before + change, 0, INT32_MAX));
    // What counts from here on is the change that really happened, not the one asked for. With 30
    // gold and a change of -50, money becomes 0 and changed is -30, so the notice names 30. At 0
    // gold a further loss changes nothing and shows nothing.
    const std::int64_t changed = player.money - before;
    if (changed != 0 && game().notifications_on) {
        const qorString money = get_money_text(changed > 0 ? changed : -changed);
        display_notice(changed > 0 ? "ui_you_got_value" : "ui_you_lost_value", {money});
        play_unplaced_engine_sound(changed > 0 ? snd_money_received : snd_money_paid);
    }
    // Losses and changes without effect stop here; only a gain can earn the achievement.
    if (changed <= 0) return;
    // The script's answer is read from register 0, so the read must come straight after the call,
    // before anything else writes there. A caller must not expect register 0 to survive a gain of
    // gold.
    call_game_script_2(script_game_get_cheat_mode, 0, 0);
    if (game_session().registers[0] == 0 && player.money >= rich_gold)
        achievement_manager.unlock(rich_achievement);
}

// Gives null, with no report, when there is no game or no such troop. The runner's reads turn that
// null into false, and the opcode's body then runs and does the reporting through check_troop_id.
const Troop* troop_read(std::int64_t troop) {
    const Game* const g = current_game;
    // is_troop_id in one test: the count is never negative, and a negative id is a large unsigned one.
    const std::uint32_t id = static_cast<std::uint32_t>(troop);
    return g && id < static_cast<std::uint32_t>(g->troop_count) ? &g->troops[id] : nullptr;
}

namespace {

void add_gold(Opcode_call& call) { // 1528
    const std::int32_t troop = call.int_value(0);
    if (!check_troop_id(troop) || call.value[1] == 0) return;
    // The player is sent to change_player_gold for its notice and achievement; the plain clamp
    // below serves everyone else.
    if (troop == game().player_troop) return change_player_gold(troop_of(troop), call.int_value(1));
    // The sum is made in 64 bits and held between 0 and INT32_MAX before it is narrowed, so 5 gold
    // and an operand of -20 leave 0 rather than a debt.
    const std::int64_t gold = std::clamp<std::int64_t>(troop_of(troop).money + call.value[1], 0, INT32_MAX);
    troop_of(troop).money = static_cast<std::int32_t>(gold);
}

void remove_gold(Opcode_call& call) { // 1529
    const std::int32_t troop = call.int_value(0);
    if (call.value[1] == 0) return;
    // The amount is widened before its sign is turned, because INT32_MIN has no positive
    // counterpart in 32 bits. A negative amount therefore acts as a gain, with the notice and
    // sound of one.
    if (troop == game().player_troop && is_troop_id(troop))
        return change_player_gold(troop_of(troop), -static_cast<std::int64_t>(call.int_value(1)));
    if (!check_troop_id(troop)) return;
    const std::int64_t gold = std::clamp<std::int64_t>(troop_of(troop).money - call.value[1], 0, INT32_MAX);
    troop_of(troop).money = static_cast<std::int32_t>(gold);
}

// ---- Items

int slot_count(const Troop& troop) {
    // A soldier's capacity, get_inventory_capacity's first case, without its call: item walks ask it
    // for every slot.
    const int capacity = troop.is_hero() ? troop.get_inventory_capacity() : troop_non_hero_inventory;
    // Slots are counted in the unified numbering, so the ten equipment slots come on top of the
    // capacity: a capacity of 30 gives 40 slots, numbered 0 to 39.
    return capacity + troop_equipment_size;
}

// The item in a unified slot (equipment 0-9, then the inventory), null outside the troop's slots.
const Item* slot_item(const Troop& troop, std::int32_t slot) {
    // The slot must lie within what the troop may use and also within the arrays themselves. The
    // last test matters if a hero's computed capacity is larger than the inventory array.
    if (slot < 0 || slot >= slot_count(troop) || slot >= troop_equipment_size + troop_inventory_size)
        return nullptr;
    // Inventory slots are shifted down by the equipment size, so unified slot 12 is inventory[2].
    return slot < troop_equipment_size ? &troop.equipment[slot]
                                       : &troop.inventory[slot - troop_equipment_size];
}

Item* slot_item(Troop& troop, std::int32_t slot) {
    // as_const selects the const overload; without it this function would call itself without end.
    // Casting the const away again is allowed because the troop came in as non-const.
    return const_cast<Item*>(slot_item(std::as_const(troop), slot));
}

void add_item(Opcode_call& call) { // 1530
    const std::int32_t troop = call.int_value(0);
    const std::int32_t kind = call.int_value(1);
    if (!check_troop_id(troop) || kind < 0 || kind >= item_kind_count) return;
    // The player's items go through add_item_to_player instead of the plain slot search used for
    // other troops.
    if (troop == game().player_troop) {
        add_item_to_player(kind, call.int_value(2));
        return;
    }
    const int free = troop_of(troop).find_free_inventory_slot();
    // With no free slot the item is dropped and the script is not told.
    if (free < 0) return;
    Item& entry = troop_of(troop).inventory[free];
    // The slot is reset before it is filled, so nothing left from an earlier item stays under the
    // new kind.
    entry = Item();
    entry.set_kind(kind);
    entry.set_modifier(call.int_value(2));
}

// Takes up to n items of the kind, inventory first, then equipment; gives their summed value and count.
std::int64_t take_items(Troop& troop, std::int32_t kind, std::int64_t n, std::int64_t& taken) {
    std::int64_t value = 0;
    taken = 0;
    auto take_from = [&](Item* items, int count) {
        // taken is shared by both passes, so the limit n holds over inventory and equipment
        // together. With n at 3, two matches in the inventory and two worn, both inventory items
        // go and then the first worn one.
        for (int i = 0; i < count && taken < n; ++i)
            if (items[i].kind == kind) {
                // The value must be read before the slot is reset on the next step, since the
                // reset wipes what the value is computed from.
                value += item_value(items[i]);
                items[i] = Item();
                ++taken;
            }
    };
    // The inventory pass stops at the troop's capacity or at the end of the array, whichever comes
    // first. Going through the inventory before the equipment spares worn items while a spare
    // exists.
    take_from(troop.inventory, std::min(troop.get_inventory_capacity(), troop_inventory_size));
    take_from(troop.equipment, troop_equipment_size);
    return value;
}

void remove_item(Opcode_call& call) { // 1531
    const std::int32_t troop = call.int_value(0);
    const std::int32_t kind = call.int_value(1);
    if (!check_troop_id(troop)) return;
    std::int64_t taken = 0;
    const std::int64_t value = take_items(troop_of(troop), kind, 1, taken);
    // The notice needs a summed value of at least 1, so it stays away when nothing was found and
    // also when the item taken was worth 0. The kind was not validated on entry, so its range is
    // tested here before the name lookup.
    if (troop == game().player_troop && value >= 1 && kind >= 0 && kind < item_kind_count)
        queue_notice("ui_lost_item_value", {item_kind_name(kind)});
}

void clear_inventory(Opcode_call& call) { // 1532
    const std::int32_t troop = call.int_value(0);
    if (!check_troop_id(troop)) return;
    // Runs over the whole inventory array, not just the part within the troop's capacity. The
    // equipment slots are left alone.
    for (Item& item : troop_of(troop).inventory)
        item = Item();
}

void choose_equipment(Opcode_call& call) { // 1533
    const std::int32_t troop = call.int_value(0);
    if (check_troop_id(troop)) troop_of(troop).choose_equipment(-1, false, false);
}

void set_slot_quantity(Opcode_call& call) { // 1534
    const std::int32_t troop = call.int_value(0);
    if (!check_troop_id(troop)) return;
    Item* item = slot_item(troop_of(troop), call.int_value(1));
    if (!item) return;
    // A quantity of 0 or less empties the slot altogether instead of leaving an item with nothing
    // in it.
    if (call.value[2] <= 0) {
        *item = Item();
        return;
    }
    // The item is refilled first because the next step works out how much to use up from a full
    // one. For a maximum of 30 and a wanted 12 it uses 18. A wanted 40 clamps to 0 used, so the
    // item stays full.
    item->refill(0);
    const std::int64_t max_quantity = item->get_max_quantity();
    item->use_quantity(
        static_cast<std::int32_t>(std::clamp<std::int64_t>(max_quantity - call.value[2], 0, max_quantity)));
}

void add_items(Opcode_call& call) { // 1535
    const std::int32_t troop = call.int_value(0);
    const std::int32_t kind = call.int_value(1);
    const std::int32_t number = call.int_value(2);
    if (!check_troop_id(troop) || !check_item_kind_id(kind) || number <= 0) return;
    Troop& record = troop_of(troop);
    // Each item takes a slot of its own, and the search is repeated because the last pass filled
    // one. When the inventory is full the loop ends early: with 3 free slots and a number of 5,
    // three items are added.
    for (int i = 0; i < number; ++i) {
        const int free = record.find_free_inventory_slot();
        if (free < 0) break;
        record.inventory[free] = Item();
        record.inventory[free].set_kind(kind);
    }
    if (troop == 0) queue_notice("ui_got_number_value", {number, item_kind_name(kind)});
}

void remove_items(Opcode_call& call) { // 1536
    const std::int32_t troop = call.int_value(0);
    const std::int32_t kind = call.int_value(1);
    const std::int32_t number = call.int_value(2);
    if (!check_troop_id(troop) || !check_item_kind_id(kind) || number <= 0) return;
    std::int64_t taken = 0;
    // Register 0 receives the summed value of the items taken, not how many there were. If fewer
    // than number are found it is the value of those, and 0 if there are none.
    game_session().registers[0] = take_items(troop_of(troop), kind, number, taken);
    if (troop == 0) queue_notice("ui_lost_number_value", {number, item_kind_name(kind)});
}

// The quantity an item holds at most, or what is left of it; the body's and the runner's read.
template <bool maximum> std::int64_t slot_quantity(const Item& item) {
    // An item with a maximum of 30 and 18 used gives 12 for what is left, which undoes the sum
    // made in set_slot_quantity.
    return maximum ? item.get_max_quantity() : item.get_max_quantity() - item.get_used_count();
}

template <bool maximum> void store_slot_quantity(Opcode_call& call) { // 1537, 1538
    // Operand 0 is the destination of a store opcode, so the troop is operand 1 and the slot
    // operand 2.
    const std::int32_t troop = call.int_value(1);
    if (!check_troop_id(troop)) return;
    const Item* item = slot_item(troop_of(troop), call.int_value(2));
    // For a slot outside the troop's range nothing is stored, and the destination keeps its old
    // value. Opcodes 1541 and 1542 differ here: they store -1.
    if (item) call.store(slot_quantity<maximum>(*item));
}

// The runner's read of 1537 and 1538: a slot outside the troop's is left to the body (nothing stored).
template <bool maximum> bool read_slot_quantity(std::int64_t troop, std::int64_t slot, std::int64_t& value) {
    const Troop* record = troop_read(troop);
    const Item* item = record ? slot_item(*record, static_cast<std::int32_t>(slot)) : nullptr;
    if (!item) return false;
    value = slot_quantity<maximum>(*item);
    return true;
}

// The runner's read of 1542: a troop the body would report is left to it; an empty or absent slot
// reads -1, as the body stores it.
bool read_slot_modifier(std::int64_t troop, std::int64_t slot, std::int64_t& value) {
    const Troop* record = troop_read(troop);
    if (!record) return false;
    const Item* item = slot_item(*record, static_cast<std::int32_t>(slot));
    value = item ? item->get_modifier() : -1;
    return true;
}

void copy_troop_merchandise(Opcode_call& call) { // 1539
    const std::int32_t troop = call.int_value(0);
    const std::int32_t source = call.int_value(1);
    // Both troops must be valid and the number positive before anything is copied. The receiving
    // troop is operand 0 and the source operand 1.
    if (!check_troop_id(troop) || !check_troop_id(source) || call.int_value(2) <= 0) return;
    copy_merchandise(troop_of(troop), troop_of(source), call.int_value(2));
}

void store_slot_count(Opcode_call& call) { // 1540
    const std::int32_t troop = call.int_value(1);
    // An invalid troop still stores a count, 0, so a script that loops over the slots makes no
    // passes.
    call.store(check_troop_id(troop) ? slot_count(troop_of(troop)) : 0);
}

template <bool modifier> void store_slot_item(Opcode_call& call) { // 1541, 1542
    const std::int32_t troop = call.int_value(1);
    const Item* item = check_troop_id(troop) ? slot_item(troop_of(troop), call.int_value(2)) : nullptr;
    // The null test has to come first, as both other branches read through the pointer. An invalid
    // troop and a slot out of range both end as -1.
    call.store(!item ? -1 : modifier ? item->get_modifier() : item->kind);
}

// The runner's reads (Object_read) of a troop's slot count and fields (Object_field_reads.h); the item
// in a slot it reads itself (Troop_slot_read.h).
bool read_slot_count(std::int64_t troop, std::int64_t, std::int64_t& value) {
    const Troop* record = troop_read(troop);
    if (!record) return false;
    value = slot_count(*record);
    return true;
}

// Fields of a troop its store opcodes read, the body and the runner alike.
struct Troop_skin { // 1506
    std::int64_t operator()(const Troop& t) const { return t.get_flags_low_nibble(); }
};
struct Troop_hero { // 1507, a condition
    std::int64_t operator()(const Troop& t) const { return t.is_hero(); }
};
struct Troop_xp { // 1515
    std::int64_t operator()(const Troop& t) const { return t.experience; }
};
struct Troop_counter { // 1516
    std::int64_t operator()(const Troop& t) const { return static_cast<std::int32_t>(t.record_word); }
};
// One functor type per index into derived_values. register_troop_fields pairs each with its opcode
// number.
template <int field> struct Troop_derived { // 1579, 1581 ... 1599
    std::int64_t operator()(const Troop& t) const { return t.derived_values[field]; }
};

// dest = a field of the troop (operand 1).
template <class Field> void store_troop_value(Opcode_call& call) {
    const std::int32_t troop = call.int_value(1);
    // Field is a stateless type made on the spot, so the field is chosen at compile time. For an
    // invalid troop nothing is stored.
    if (check_troop_id(troop)) call.store(Field{}(troop_of(troop)));
}

template <class Field> void register_troop_read(int opcode, const char* family) {
    // Body and runner read are built from the same Field, so the two cannot give different values
    // for a valid troop. A new readable field needs only a functor and one registration.
    register_opcode_body(opcode, store_troop_value<Field>, family, handler_read_object,
                         read_troop_field<Field>);
}

template <bool modifier> void set_slot_item(Opcode_call& call) { // 1543, 1544
    const std::int32_t troop = call.int_value(0);
    if (!check_troop_id(troop)) return;
    Item* item = slot_item(troop_of(troop), call.int_value(1));
    // The item is changed in place, without the reset that add_item makes first, so whatever the
    // setter does not touch stays as it was. A slot outside the troop's range is ignored.
    if (!item) return;
    if (modifier)
        item->set_modifier(call.int_value(2));
    else
        item->set_kind(call.int_value(2));
}

// ---- Faction, face, health and troop fields

void set_troop_faction(Opcode_call& call) { // 1550
    const std::int32_t troop = call.int_value(0);
    if (check_troop_id(troop) && check_faction_id(call.int_value(1)))
        troop_of(troop).faction = call.int_value(1);
}

void set_troop_face_age(Opcode_call& call) { // 1555
    const std::int32_t troop = call.int_value(0);
    // The age is a whole number from 0 to 99 turned into a fraction: 45 gives 0.45, and anything
    // above 99 gives 0.99, so 1.0 is never reached.
    if (check_troop_id(troop))
        troop_of(troop).set_face_age(static_cast<float>(std::clamp<std::int64_t>(call.value[1], 0, 99)) *
                                     0.01f);
}

// Operand 2 chooses how operand 1 is read: non-zero means hit points, 0 means a percentage of the
// maximum. The percentage is cut to a whole number, so 50 percent of 55 is 2750 / 100 = 27.
void set_troop_health(Opcode_call& call) { // 1560
    const std::int32_t troop = call.int_value(0);
    if (!check_troop_id(troop)) return;
    Troop& record = troop_of(troop);
    const std::int64_t maximum = record.get_max_hit_points();
    // The product wraps as script arithmetic does; the clamp below bounds the result.
    const std::int64_t health =
        call.value[2] != 0 ? call.value[1] : script_arithmetic::multiply(maximum, call.value[1]) / 100;
    // The inner max keeps the upper bound from falling below 0, as std::clamp needs its bounds in
    // order.
    record.hit_points =
        static_cast<float>(std::clamp<std::int64_t>(health, 0, std::max<std::int64_t>(maximum, 0)));
}

// The troop's scene word (which 0) or its flag (which 1), the body's and the runner's read; no other
// which stores anything.
std::int64_t troop_scene_word(const Troop& t, std::int64_t which) {
    return which == 0 ? static_cast<std::int32_t>(t.site_and_entry) : t.site_and_entry_flag;
}

void store_troop_scene_word(Opcode_call& call) { // 1561
    const std::int32_t troop = call.int_value(1);
    if (!check_troop_id(troop)) return;
    // troop_scene_word takes any non-zero selector for the flag, so 0 and 1 must be singled out
    // here. With another selector the destination is left unchanged.
    if (call.value[2] == 0 || call.value[2] == 1)
        call.store(troop_scene_word(troop_of(troop), call.value[2]));
}

bool read_troop_scene_word(std::int64_t troop, std::int64_t which, std::int64_t& value) {
    const Troop* record = troop_read(troop);
    // Refusing any other selector sends the statement to the body, which stores nothing for it, so
    // both routes end alike.
    if (!record || (which != 0 && which != 1)) return false;
    value = troop_scene_word(*record, which);
    return true;
}

struct Item_kind_type { // 1570, the body's and the runner's read
    std::int64_t operator()(const Item_kind& k) const { return k.get_type(); }
};

void store_item_kind_type(Opcode_call& call) { // 1570
    const std::int32_t kind = call.int_value(1);
    if (check_item_kind_id(kind)) call.store(Item_kind_type{}(item_kinds[kind]));
}

template <int field> void set_troop_field(Opcode_call& call) { // 1580, 1582 ... 1598, 1600
    const std::int32_t troop = call.int_value(0);
    if (check_troop_id(troop)) troop_of(troop).derived_values[field] = call.int_value(1);
}

// Store and set opcodes alternate, which is why each index moves its opcode by two. Field 3 is
// read by 1579 + 6 = 1585 and written by 1580 + 6 = 1586. The folds expand to one registration of
// each sort per index.
template <int... fields>
void register_troop_fields(const char* family, std::integer_sequence<int, fields...>) {
    (register_troop_read<Troop_derived<fields>>(op_store_troop_field_0 + 2 * fields, family), ...);
    (register_opcode_body(op_set_troop_field_0 + 2 * fields, set_troop_field<fields>, family), ...);
}

} // namespace

// Expects a slot of 10 or more: read_troop_slot_item deals with the equipment first, and a smaller
// number would wrap in the subtraction below. Slot 13 reads inventory[3]; with a count of 40, slot
// 40 gives -1. A negative slot arrives as a huge unsigned number and fails the count test as well.
bool read_hero_inventory_item(const Troop& record, std::uint32_t slot, std::int64_t& value) {
    const std::uint32_t count = static_cast<std::uint32_t>(slot_count(record));
    value = slot < count && slot < troop_equipment_size + troop_inventory_size
                ? record.inventory[slot - troop_equipment_size].kind
                : -1;
    return true;
}

// Ties each opcode to its body. Where a read is given too, the handler code says whether the
// runner stores the value it yields or tests it as a condition.
void register_troop_inventory_opcodes() {
    constexpr const char* family = "troop and inventory";
    register_opcode_body(
        op_set_pending_encounter_flag,
        [](Opcode_call&) {
            if (current_game) game().pending_encounter_flags |= 0x1;
        },
        family);
    register_opcode_body(
        op_set_deferred_encounter_flag,
        [](Opcode_call&) {
            if (current_game) game().deferred_encounter_flags |= 0x40;
        },
        family);
    register_opcode_body(op_set_jump_menu, set_jump_menu, family);
    register_opcode_body(
        op_clear_menu_flag, [](Opcode_call&) { meta_mission.menu_flag = 0; }, family);
    register_opcode_body(
        op_set_battle_setup_flag, [](Opcode_call&) { meta_mission.flags |= 0x1; }, family);
    register_opcode_body(op_set_designated_encounter_party, set_designated_encounter_party, family);
    register_opcode_body(op_set_merchandise_quality, set_merchandise_quality, family);
    register_opcode_body(op_set_all_supply_factors, set_all_supply_factors, family);
    register_opcode_body(op_set_supply_factor, set_supply_factor, family);
    register_opcode_body(op_set_troop_name, set_troop_name<false>, family);
    register_opcode_body(op_set_troop_plural_name, set_troop_name<true>, family);
    register_opcode_body(op_set_troop_face_from_local_player, set_troop_face_from_local_player, family);
    register_opcode_body(op_set_troop_skin, set_troop_skin, family);
    register_troop_read<Troop_skin>(op_store_troop_skin, family);
    // The body's result stays true for an invalid troop (reported); the read refuses that case.
    register_opcode_body(op_troop_is_hero, troop_is_hero, family, handler_test_object,
                         read_troop_field<Troop_hero>);
    // This condition has a read function of its own because is_troop_wounded asks for the troop's
    // id, while a field functor is handed only the record.
    register_opcode_body(op_troop_is_wounded, troop_is_wounded, family, handler_test_object,
                         read_troop_wounded);
    register_opcode_body(op_set_merchant_block, set_merchant_block, family);
    register_opcode_body(op_remove_random_inventory, remove_random_inventory, family);
    register_opcode_body(op_sort_inventory, sort_inventory, family);
    register_opcode_body(op_add_merchandise, add_any_merchandise, family);
    register_opcode_body(op_add_faction_merchandise, add_faction_merchandise, family);
    register_troop_read<Troop_xp>(op_store_troop_xp, family);
    register_troop_read<Troop_counter>(op_store_troop_counter, family);
    register_opcode_body(op_set_troop_counter, set_troop_counter, family);
    register_opcode_body(op_add_attribute_points, add_attribute_points, family);
    register_opcode_body(op_add_skill_points, add_skill_points, family);
    register_opcode_body(op_add_proficiency_points, add_proficiency_points<false>, family);
    register_opcode_body(op_add_raw_proficiency, add_proficiency_points<true>, family);
    register_opcode_body(op_add_level_points, add_level_points, family);
    register_opcode_body(op_add_gold, add_gold, family);
    register_opcode_body(op_remove_gold, remove_gold, family);
    register_opcode_body(op_add_item, add_item, family);
    register_opcode_body(op_remove_item, remove_item, family);
    register_opcode_body(op_clear_inventory, clear_inventory, family);
    register_opcode_body(op_choose_equipment, choose_equipment, family);
    register_opcode_body(op_set_slot_quantity, set_slot_quantity, family);
    register_opcode_body(op_add_items, add_items, family);
    register_opcode_body(op_remove_items, remove_items, family);
    register_opcode_body(op_store_slot_quantity, store_slot_quantity<false>, family, handler_read_object,
                         read_slot_quantity<false>);
    register_opcode_body(op_store_slot_max_quantity, store_slot_quantity<true>, family, handler_read_object,
                         read_slot_quantity<true>);
    register_opcode_body(op_copy_merchandise, copy_troop_merchandise, family);
    register_opcode_body(op_store_slot_count, store_slot_count, family, handler_read_object, read_slot_count);
    // No read function is passed here: for handler_slot_item the runner reads the slot itself, by
    // way of read_troop_slot_item.
    register_opcode_body(op_store_slot_item, store_slot_item<false>, family, handler_slot_item);
    register_opcode_body(op_store_slot_modifier, store_slot_item<true>, family, handler_read_object,
                         read_slot_modifier);
    register_opcode_body(op_set_slot_item, set_slot_item<false>, family);
    register_opcode_body(op_set_slot_modifier, set_slot_item<true>, family);
    register_opcode_body(op_set_troop_faction, set_troop_faction, family);
    register_opcode_body(op_set_troop_face_age, set_troop_face_age, family);
    register_opcode_body(op_set_troop_health, set_troop_health, family);
    register_opcode_body(op_store_troop_scene_word, store_troop_scene_word, family, handler_read_object,
                         read_troop_scene_word);
    register_opcode_body(op_store_item_kind_type, store_item_kind_type, family, handler_read_object,
                         read_item_kind_field<Item_kind_type>);
    register_troop_fields(family, std::make_integer_sequence<int, 10>{});
    // Index 10 lies past the 0 to 9 of the sequence above, so its store opcode, 1579 + 20 = 1599,
    // is registered singly.
    register_troop_read<Troop_derived<10>>(op_store_troop_field_0 + 20, family);
    // Uses the same setter template as the other derived values but is filed under a different
    // family name.
    register_opcode_body(op_set_troop_strength_bonus, set_troop_field<troop_strength_check_bonus>, "party");
}
