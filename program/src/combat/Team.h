// The Team records of a battle (one per team in single player, one per player slot in multiplayer)
// and their divisions: groups of agents under one leader and one set of orders.
#pragma once

#include "program/src/data/Slot_array.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorVector.h"

#include <cstdint>
#include <vector>

struct AI_mesh_face;

constexpr int default_division_count = 9;
constexpr int division_fire_rows = 5;
constexpr int division_formation_data_size = 4096;

// Movement orders.
constexpr std::int32_t order_charge = 0;
constexpr std::int32_t order_hold = 1;
constexpr std::int32_t order_follow = 2;
constexpr std::int32_t order_stand_ground = 3;
constexpr std::int32_t order_retreat = 4;

struct Division {
    std::int32_t leader = -1;
    std::int32_t movement_order = order_charge;
    std::int32_t riding_order = 0; // 0 none, 1 mount, 2 dismount
    std::int32_t weapon_order = 3; // 0 melee only, 1 ranged only, 2 blunt only, 3 any
    std::int32_t fire_at_will = 1;
    qorTimer fire_now_timer{mission_clock};
    qorTimer row_fire_now_timers[division_fire_rows] = {qorTimer{mission_clock}, qorTimer{mission_clock},
                                                        qorTimer{mission_clock}, qorTimer{mission_clock},
                                                        qorTimer{mission_clock}};
    std::int32_t hold_fire = 0;
    std::int32_t followed_agent = -1;
    qorVector order_position{20.0f, 20.0f, 20.0f, 0.0f};
    qorVector goal_vector;
    const AI_mesh_face* order_face = nullptr;
    qorVector order_direction{0.0f, 0.001f, 0.0f, 0.0f};
    std::int32_t member_count = 0;
    std::int32_t spacing_code = 4; // 1-6
    std::int32_t rows = 2;         // 1-5
    qorVector saved_position{20.0f, 20.0f, 20.0f, 0.0f};
    std::int32_t merge_link = -1;
    qorVector centre;          // of the members at the last division update
    float depth_cursor = 0.0f; // the formation's depth reached by the last placed soldier
    std::vector<std::uint8_t> formation_data = std::vector<std::uint8_t>(division_formation_data_size);

    // The defaults; the timers and the formation work area are left alone.
    void reset();

    // Leadership and formation; see Team_relations.cpp.
    void set_order_position(const qorVector& position, const AI_mesh_face* face, const qorVector& goal);
    // Within 3..6 with advanced formations, else 1..6.
    void change_spacing(int delta);
    // Whether the candidate agent should take over from the current leader.
    bool should_lead(int candidate) const;
};

struct Order_message;

struct Team {
    std::int32_t number = 0;
    std::vector<Division> divisions;
    Slot_array slots; // scripts' slots of the team; emptied by reset

    // number, and nine fresh divisions in place of whatever it had.
    void reset(int team_number);
    // The division of an index, null outside the team's divisions.
    Division* division_at(int index) {
        return index >= 0 && index < static_cast<int>(divisions.size()) ? &divisions[index] : nullptr;
    }

    // The order position of a division, division 0 standing for 9 or more; null below 0 or for a
    // division the team lacks.
    const qorVector* get_division_position(int division) {
        const Division* d = division_at(division >= default_division_count ? 0 : division);
        return d ? &d->order_position : nullptr;
    }

    // Leadership; see Team_relations.cpp.
    void set_division_leader(int division, int agent);
    void assign_division_leaders(int agent, bool keep_extra);
    void update_agent_leadership(int agent, int division, bool keep);
    void release_agent(int agent);
    void report_divisions_led_by(int agent, Order_message& message) const;
};
