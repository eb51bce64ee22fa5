// The slot arrays of objects by kind, for the slot opcodes' bodies and the block runner's inline form
// of them (internal header). The kind is the opcode minus its family's first (the troop's).
#pragma once

#include "program/src/data/Game.h"
#include "program/src/data/Slot_array.h"
#include "program/src/data/Troop.h"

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

// The slot array of an object its kind's validator accepts, found without a report; null for any
// other id and for a valid object whose record keeps none. A caller that gets null takes the body's
// path, whose validator reports.
Slot_array* find_object_slots(int kind, int id);

// The same, with the two kinds module scripts use most found without a call.
inline Slot_array* find_object_slots_inline(int kind, int id) {
    Game* const game = current_game;
    if (kind == slot_troop) {
        if (!game || id < 0 || id >= game->troop_count) return nullptr;
        return &game->troops[id].slots;
    }
    if (kind == slot_party) {
        // Hash_vector::is_valid_id with the record it finds kept.
        if (!game || static_cast<unsigned>(id) >= static_cast<unsigned>(game->parties.next_id))
            return nullptr;
        const int slot = game->parties.find_slot(id);
        if (slot < 0) return nullptr;
        Party& party = game->parties.record_of_slot(slot);
        return party.in_use == 1 ? &party.slots : nullptr;
    }
    return find_object_slots(kind, id);
}

// Slot numbers the slot opcodes accept; any other makes them do nothing, read 0 or fail.
inline bool is_slot_number(std::int64_t slot) {
    return slot >= 0 && slot <= max_slot_index;
}
