// The slot arrays of objects by kind, for the slot opcodes' bodies and the block runner's inline form
// of them (internal header). The kind is the opcode minus its family's first (the troop's).
#pragma once

#include "program/src/data/Faction.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Party.h"
#include "program/src/data/Party_template.h"
#include "program/src/data/Quest.h"
#include "program/src/data/Site.h"
#include "program/src/data/Slot_array.h"
#include "program/src/data/Troop.h"
#include "program/src/services/Program_context.h"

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

// Team records scripts address by number in a single-player battle.
constexpr int slot_team_record_count = 8;

// The slot array of an object its kind's validator accepts, found without a report; null for any
// other id and for a valid object whose record keeps none. A caller that gets null takes the body's
// path, whose validator reports.
Slot_array* find_object_slots(int kind, int id);

// The same without a call for the kinds held in the campaign's and the module's tables, and with the
// mission's one call for its agents, team records and scene props (that call refuses the ids their
// validators refuse). Slot statements run this in the block runner's loop.
inline Slot_array* find_object_slots_inline(int kind, int id) {
    Game* const game = current_game;
    switch (kind) {
    case slot_troop:
        if (!game || id < 0 || id >= game->troop_count) return nullptr;
        return &game->troops[id].slots;
    case slot_party: {
        // Hash_vector::is_valid_id with the record it finds kept.
        if (!game || static_cast<unsigned>(id) >= static_cast<unsigned>(game->parties.next_id))
            return nullptr;
        const int slot = game->parties.find_slot(id);
        if (slot < 0) return nullptr;
        Party& party = game->parties.record_of_slot(slot);
        return party.in_use == 1 ? &party.slots : nullptr;
    }
    case slot_faction:
        if (!game || id < 0 || id >= game->faction_count) return nullptr;
        return &game->factions[id].slots;
    case slot_scene:
        if (!game || id < 0 || id >= game->scene_count) return nullptr;
        return &game->scenes[id].slots;
    case slot_quest:
        if (!game || id < 0 || id >= game->quest_count) return nullptr;
        return &game->quests[id].slots;
    case slot_item_kind:
        if (id < 0 || id >= item_kind_count || !item_kinds) return nullptr;
        return &item_kinds[id].slots;
    case slot_party_template:
        if (id < 0 || id >= party_template_count || !party_templates) return nullptr;
        return &party_templates[id].slots;
    case slot_team:
        if (id < 0 || id >= slot_team_record_count) return nullptr;
        [[fallthrough]];
    case slot_agent:
    case slot_prop_instance:
        return program_context().mission().object_slots(kind, id);
    default:
        return find_object_slots(kind, id);
    }
}

// Slot numbers the slot opcodes accept; any other makes them do nothing, read 0 or fail.
inline bool is_slot_number(std::int64_t slot) {
    return slot >= 0 && slot <= max_slot_index;
}
