// The item kind in a troop's unified slot (equipment 0-9, then the inventory up to its capacity) as
// opcode 1541 stores it, read in place: the block runner makes this read for every slot of an item
// walk, so a soldier's slots and any equipment slot take no call.
#pragma once

#include "program/src/data/Game.h"
#include "program/src/data/Troop.h"

#include <cstdint>

// A hero's inventory slot (slot 10 and up, as an unsigned number): its capacity takes a skill.
[[gnu::noinline]] bool read_hero_inventory_item(const Troop& record, std::uint32_t slot, std::int64_t& value);

// The kind in a soldier's (not a hero's) unified slot n, 10 and up; -1 past its inventory.
[[gnu::always_inline]] inline std::int64_t soldier_inventory_item(const Troop& record, std::uint32_t n) {
    static_assert(troop_non_hero_inventory <= troop_inventory_size);
    const std::uint32_t k = n - troop_equipment_size;
    return k < troop_non_hero_inventory ? record.inventory[k].kind : -1;
}

// The kind in a soldier's unified slot `slot` (its low 32 bits), as read_troop_slot_item reads it.
[[gnu::always_inline]] inline std::int64_t soldier_slot_item(const Troop& record, std::int64_t slot) {
    const std::uint32_t n = static_cast<std::uint32_t>(static_cast<std::int32_t>(slot));
    if (n < troop_equipment_size) return record.equipment[n].kind;
    return soldier_inventory_item(record, n);
}

// The kind in slot `slot` (its low 32 bits) of troop `troop` into value, -1 for an empty slot or one
// past the troop's slots (a negative slot is a large unsigned one, past any count). False, touching
// nothing, when there is no such troop, which the opcode's body reports.
[[gnu::always_inline]] inline bool read_troop_slot_item(std::int64_t troop, std::int64_t slot,
                                                        std::int64_t& value) {
    const Game* const g = current_game;
    // A negative id is a large unsigned one, past any count.
    const std::uint32_t id = static_cast<std::uint32_t>(troop);
    if (!g || id >= static_cast<std::uint32_t>(g->troop_count)) [[unlikely]]
        return false;
    const Troop& record = g->troops[id];
    const std::uint32_t n = static_cast<std::uint32_t>(static_cast<std::int32_t>(slot));
    if (n < troop_equipment_size) {
        value = record.equipment[n].kind;
        return true;
    }
    if (record.is_hero()) [[unlikely]]
        return read_hero_inventory_item(record, n, value);
    value = soldier_inventory_item(record, n);
    return true;
}
