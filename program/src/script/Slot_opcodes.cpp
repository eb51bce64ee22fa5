// Object slots: set, get, test equal and test at least, each for every kind of object; the kind is the
// opcode minus the family's first (the troop's).
#include "program/src/data/Faction.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Party_template.h"
#include "program/src/data/Quest.h"
#include "program/src/data/Site.h"
#include "program/src/data/Troop.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Script_validators.h"
#include "program/src/script/Script_vm.h"
#include "program/src/shell/Shell_services.h"

namespace {

enum Slot_kind {
    slot_troop,
    slot_party,
    slot_faction,
    slot_scene,
    slot_party_template,
    slot_agent,
    slot_quest,
    slot_item_kind,
    slot_player,
    slot_team,
    slot_prop_instance,
    slot_kind_count
};

static_assert(op_scene_prop_set_slot - op_troop_set_slot == slot_kind_count - 1 &&
              op_scene_prop_get_slot - op_troop_get_slot == slot_kind_count - 1 &&
              op_scene_prop_slot_eq - op_troop_slot_eq == slot_kind_count - 1 &&
              op_scene_prop_slot_ge - op_troop_slot_ge == slot_kind_count - 1);
constexpr int mission_team_count = 8;

bool is_valid_object(int kind, int id) {
    switch (kind) {
    case slot_troop:
        return check_troop_id(id);
    case slot_party:
        return check_party_id(id);
    case slot_faction:
        return check_faction_id(id);
    case slot_scene:
        return check_scene_id(id);
    case slot_party_template:
        return check_party_template_id(id);
    case slot_agent:
        return check_agent_id(id);
    case slot_quest:
        return check_quest_id(id);
    case slot_item_kind:
        return check_item_kind_id(id);
    case slot_player:
        return check_player_id(id);
    case slot_team:
        return id >= 0 && id < mission_team_count;
    default:
        return check_prop_instance_id(id);
    }
}

// The slot array of a validated object; null when its record keeps none.
Slot_array* slots_of(int kind, int id) {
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
    default:
        return mission_service.object_slots ? mission_service.object_slots(kind, id) : nullptr;
    }
}

bool is_slot_number(std::int64_t slot) {
    return slot >= 0 && slot <= max_slot_index;
}

// The object's array when the object is valid (reported otherwise) and the slot number in range.
const Slot_array* readable_slots(const Opcode_call& c, int kind, int object_operand) {
    if (!is_valid_object(kind, c.int_value(object_operand))) return nullptr;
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
    c.store(slots ? slots->get(c.value[2]) : 0);
}

void slot_equals(Opcode_call& c) {
    const Slot_array* slots = readable_slots(c, c.op.opcode() - op_troop_slot_eq, 0);
    c.result = slots && slots->get(c.value[1]) == c.value[2];
}

void slot_at_least(Opcode_call& c) {
    const Slot_array* slots = readable_slots(c, c.op.opcode() - op_troop_slot_ge, 0);
    c.result = slots && slots->get(c.value[1]) >= c.value[2];
}

} // namespace

void register_slot_opcodes() {
    for (int kind = 0; kind < slot_kind_count; ++kind) {
        register_opcode_body(op_troop_set_slot + kind, set_slot, "slots");
        register_opcode_body(op_troop_get_slot + kind, get_slot, "slots");
        register_opcode_body(op_troop_slot_eq + kind, slot_equals, "slots");
        register_opcode_body(op_troop_slot_ge + kind, slot_at_least, "slots");
    }
}
