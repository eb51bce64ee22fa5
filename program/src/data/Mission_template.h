// The module's mission templates (mission_templates.txt): which agents spawn where, with which
// item overrides, and the triggers that run during the mission.
#pragma once

#include "program/src/data/Trigger.h"
#include "qor/core/qorString.h"

#include <cstdint>
#include <memory>

class qorIO_Stream;

constexpr int max_item_overrides = 10;
constexpr int max_entry_point = 127;   // entry points are numbered 0..127
constexpr int max_spawn_records = 128; // a mission keeps one exhausted flag per record
// Template flag: the player's items of the mission are its own (what it wears goes into the player
// troop for the inventory, and the inventory it entered with comes back at the end).
constexpr std::uint32_t template_keeps_inventory = 0x10000;

struct Mission_template_group {
    std::int32_t entry_point = 0;      // clamped to 0..127 on reading
    std::uint32_t flags_a = 0;         // spawn flags: where the troops come from
    std::uint32_t current_flags_b = 0; // working copies the spawning code may change
    std::uint32_t troop_count = 0;
    std::uint32_t flags_c = 0; // AI flags handed to the agents
    // Working counts of the running mission: agents still to place and agents placed.
    std::int32_t agents_left = 0;
    std::int32_t agents_placed = 0;
    std::int32_t current_override_count = 0;
    std::int32_t current_overrides[max_item_overrides];
    std::uint32_t flags_b = 0; // alter flags as read: overridden slots and equipment choices
    std::int32_t override_count = 0;
    std::int32_t overrides[max_item_overrides]; // item kinds; -1 for unused slots

    Mission_template_group();
    void read(qorIO_Stream& stream);
    // The working flags and overrides back to those read.
    void restore();
};

struct Mission_template {
    qorString id;
    qorString name;
    std::uint32_t flags = 0;
    std::uint32_t type = 0;
    qorString description;
    std::int32_t group_count = 0;
    std::unique_ptr<Mission_template_group[]> groups;
    Trigger_list triggers; // "Mission Template %s", on the mission clock

    void read(qorIO_Stream& stream);
    void destroy();
};

inline std::int32_t mission_template_count = 0;
inline std::unique_ptr<Mission_template[]> mission_templates;

// The whole of mission_templates.txt; the old table is freed.
void read_mission_templates(qorIO_Stream& stream);
