// A client's handlers of the agent fields its host replicates, by field index. The replication
// reader asks Agent::accepts_message_kind first and then hands each received value to the handler of
// its field; a handler answers false when it dropped a value no host could have sent.
#pragma once

#include "qor/core/qorVector.h"

#include <cstdint>

class Agent;

// Field indexes of the replicated agent table (28 fields without crouching, 29 with it).
constexpr int agent_field_position = 0;
constexpr int agent_field_movement_dirf = 1;
constexpr int agent_field_speed_y = 2;
constexpr int agent_field_walk_state = 3;
constexpr int agent_field_lower_action = 4;
constexpr int agent_field_upper_action = 5;
constexpr int agent_field_look_yaw = 6;
constexpr int agent_field_look_pitch = 7;
constexpr int agent_field_wielded_right = 8;
constexpr int agent_field_wielded_left = 9;
constexpr int agent_field_acceleration_state = 10;
constexpr int agent_field_strafe_state = 11;
constexpr int agent_field_horse_turn_state = 12;
constexpr int agent_field_hit_points = 13;
constexpr int agent_field_item_flags_0 = 14; // 14-17
constexpr int agent_field_item_kind_0 = 18;  // 18-21
constexpr int agent_field_alternate_0 = 22;  // 22-25
constexpr int agent_field_couched_lance = 26;
constexpr int agent_field_group_no = 27;
constexpr int agent_field_crouch_mode = 28;
constexpr int agent_replicated_field_count = 29;

// One received value: integer fields use integer, float fields real, the position vector.
struct Replicated_field_value {
    std::int32_t integer = 0;
    float real = 0.0f;
    qorVector vector;
};

using Agent_field_handler = bool (*)(Agent& agent, const Replicated_field_value& value);
extern const Agent_field_handler agent_field_handlers[agent_replicated_field_count];

// The handler of the field; false for an index outside the table or a dropped value.
bool apply_agent_field(Agent& agent, int field, const Replicated_field_value& value);
