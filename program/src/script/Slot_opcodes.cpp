// Object slots: set, get, test equal and test at least, each for every kind of object; the kind is the
// opcode minus the family's first (the troop's).
#include "program/src/data/Faction.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Party_template.h"
#include "program/src/data/Quest.h"
#include "program/src/data/Site.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Script_tables.h"
#include "program/src/script/Script_validators.h"
#include "program/src/script/Slot_lookup.h"
#include "program/src/script/Script_vm.h"
#include "program/src/services/Program_context.h"

namespace {

// The shared bodies recover the kind by subtracting their family's first opcode, so each family
// must hold its opcodes in Slot_kind order. A kind added to the enum without its four opcodes
// stops the build here. The assert compares only the distance between first and last, so the order
// in between has to be kept by hand.
static_assert(op_scene_prop_set_slot - op_troop_set_slot == slot_kind_count - 1 &&
              op_scene_prop_get_slot - op_troop_get_slot == slot_kind_count - 1 &&
              op_scene_prop_slot_eq - op_troop_slot_eq == slot_kind_count - 1 &&
              op_scene_prop_slot_ge - op_troop_slot_ge == slot_kind_count - 1);
bool is_team_record(int id) {
    return id >= 0 && id < slot_team_record_count;
}

// Each kind's validator, and its test without the report.
struct Object_check {
    bool (*exists)(int id);
    bool (*check)(int id);
};
// Indexed by Slot_kind, so the rows must follow the enum's order; a row left out at the end would
// leave null function pointers that the first lookup of that kind calls.
const Object_check object_checks[slot_kind_count] = {
    {is_troop_id, check_troop_id},
    {is_party_in_use, check_party_id},
    {is_faction_id, check_faction_id},
    {is_scene_id, check_scene_id},
    {is_party_template_id, check_party_template_id},
    {is_agent_id, check_agent_id},
    {is_quest_id, check_quest_id},
    {is_item_kind_id, check_item_kind_id},
    {is_player_id, check_player_id},
    {is_team_record, is_team_record}, // no message
    {is_prop_instance_id, check_prop_instance_id},
};

bool is_valid_object(int kind, int id) {
    return object_checks[kind].check(id);
}

// The slot array of a validated object; null when its record keeps none.
Slot_array* slots_of(int kind, int id) {
    // Most cases index their table with no bounds test of their own, so the id must have passed
    // its kind's check or exists test first.
    Game* game = current_game;
    switch (kind) {
    case slot_troop:
        return game ? &game->troops[id].slots : nullptr;
    case slot_party:
        return game ? &game->parties.get(id).slots : nullptr;
    case slot_faction:
        return game ? &game->factions[id].slots : nullptr;
    case slot_scene:
        return game ? &game->scenes[id].slots : nullptr;
    case slot_quest:
        return game ? &game->quests[id].slots : nullptr;
    case slot_item_kind:
        return item_kinds && id < item_kind_count ? &item_kinds[id].slots : nullptr;
    case slot_party_template:
        return party_templates && id < party_template_count ? &party_templates[id].slots : nullptr;
    // Players' slots belong to the session, not the mission; find_object_slots_inline has no case
    // for this kind and reaches it through find_object_slots.
    case slot_player:
        return program_context().session_scripts().player_slots(id);
    default:
        return program_context().mission().object_slots(kind, id);
    }
}

// The object's array when the object is valid (reported otherwise) and the slot number in range.
const Slot_array* readable_slots(const Opcode_call& c, int kind, int object_operand) {
    if (!is_valid_object(kind, c.int_value(object_operand))) return nullptr;
    // The slot number is the operand right after the object: operands 1 and 2 for a get, whose
    // operand 0 is the destination, and 0 and 1 for the tests.
    if (!is_slot_number(c.value[object_operand + 1])) return nullptr;
    return slots_of(kind, c.int_value(object_operand));
}

void set_slot(Opcode_call& c) {
    const int kind = c.op.opcode() - op_troop_set_slot;
    if (!is_valid_object(kind, c.int_value(0))) return;
    if (Slot_array* slots = slots_of(kind, c.int_value(0))) slots->set(c.value[1], c.value[2]);
}

void get_slot(Opcode_call& c) {
    const Slot_array* slots = readable_slots(c, c.op.opcode() - op_troop_get_slot, 1);
    // The destination is written in every case, so a refused object or slot number leaves 0 there
    // and not an older value.
    c.store(slots ? slots->get(c.value[2]) : 0);
}

void slot_equals(Opcode_call& c) {
    const Slot_array* slots = readable_slots(c, c.op.opcode() - op_troop_slot_eq, 0);
    // Without a readable array the test fails even against 0, although get_slot would store 0 for
    // the same operands.
    c.result = slots && slots->get(c.value[1]) == c.value[2];
}

void slot_at_least(Opcode_call& c) {
    const Slot_array* slots = readable_slots(c, c.op.opcode() - op_troop_slot_ge, 0);
    // Likewise a refused object fails here even against a negative number.
    c.result = slots && slots->get(c.value[1]) >= c.value[2];
}

} // namespace

Slot_array* find_object_slots(int kind, int id) {
    // The quiet test must come first, because slots_of relies on a valid id.
    return object_checks[kind].exists(id) ? slots_of(kind, id) : nullptr;
}

void register_slot_opcodes() {
    for (int kind = 0; kind < slot_kind_count; ++kind) {
        register_opcode_body(op_troop_set_slot + kind, set_slot, "slots", handler_set_slot);
        register_opcode_body(op_troop_get_slot + kind, get_slot, "slots", handler_get_slot);
        register_opcode_body(op_troop_slot_eq + kind, slot_equals, "slots", handler_slot_equal);
        register_opcode_body(op_troop_slot_ge + kind, slot_at_least, "slots", handler_slot_at_least);
    }
}
