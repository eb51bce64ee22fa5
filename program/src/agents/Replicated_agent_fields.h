// The agent fields a host replicates to its clients, one named row each: the only place a field's
// index, selection weight, cost, codec, re-application period and client handler are written. The
// host's writer and the client's reader take the codec from here, the selection its weight and cost,
// the client its handler and period, and the debug print its name; none keeps a copy.
#pragma once

#include "qor/core/qorVector.h"

#include <climits>
#include <cstdint>

class Agent;

// Field indexes of the table (28 fields without crouching, 29 with it).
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

// A client's handler of one field; false when it dropped a value no host could have sent.
using Agent_field_handler = bool (*)(Agent& agent, const Replicated_field_value& value);

// How a field goes on the wire. vector3: three truncated floats of `bits` each (min, step);
// real: one rounded float; integer: `bits` of the value minus offset, or two's complement when the
// offset is agent_field_signed_32.
enum class Agent_field_codec_kind : std::uint8_t { vector3, real, integer };
constexpr std::int32_t agent_field_signed_32 = INT32_MIN;
struct Agent_field_codec {
    Agent_field_codec_kind kind;
    int bits;
    float min = 0.0f;
    float step = 0.0f;
    std::int32_t offset = 0;
};

struct Replicated_agent_field {
    const char* name;
    int index;
    std::int32_t weight;     // the selection's priority weight
    std::int32_t cost_bits;  // what the selection counts the field at
    bool skip_own;           // never sent to a client about its own agent or the horse it rides
    float reapply_seconds;   // a client applies the last value again after this long without one; 0 never
    Agent_field_codec codec; // how the value goes on the wire
    std::int32_t initial;    // the integer of a fresh table entry
    Agent_field_handler handler;
};

// The handlers the table names; Agent_state_handlers.cpp has their bodies.
namespace agent_field_handler {
bool position(Agent& a, const Replicated_field_value& v);
bool direction(Agent& a, const Replicated_field_value& v);
bool speed(Agent& a, const Replicated_field_value& v);
bool walk_state(Agent& a, const Replicated_field_value& v);
bool lower_action(Agent& a, const Replicated_field_value& v);
bool upper_action(Agent& a, const Replicated_field_value& v);
bool look_yaw(Agent& a, const Replicated_field_value& v);
bool look_pitch(Agent& a, const Replicated_field_value& v);
template <int hand> bool wielded(Agent& a, const Replicated_field_value& v);
bool acceleration(Agent& a, const Replicated_field_value& v);
bool strafe(Agent& a, const Replicated_field_value& v);
bool horse_turn(Agent& a, const Replicated_field_value& v);
bool health(Agent& a, const Replicated_field_value& v);
template <int slot> bool item_flags(Agent& a, const Replicated_field_value& v);
template <int slot> bool item_kind(Agent& a, const Replicated_field_value& v);
template <int slot> bool alternate(Agent& a, const Replicated_field_value& v);
bool couched_lance(Agent& a, const Replicated_field_value& v);
bool group(Agent& a, const Replicated_field_value& v);
bool crouch(Agent& a, const Replicated_field_value& v);
} // namespace agent_field_handler

// The rows, written with the codec kinds by their plain names.
namespace agent_field_table {
using enum Agent_field_codec_kind;
namespace h = agent_field_handler;
constexpr Agent_field_codec direction_codec{real, 10, -4.0f, 0.01f};
constexpr Agent_field_codec item_flags_codec{integer, 32, 0.0f, 0.0f, 0};
constexpr Agent_field_codec item_kind_codec{integer, 14, 0.0f, 0.0f, -1};
constexpr Agent_field_codec one_bit_codec{integer, 1, 0.0f, 0.0f, 0};

// name, index, weight, cost bits, skip own, re-apply period (s), codec, initial integer, handler.
inline constexpr Replicated_agent_field replicated_agent_fields[agent_replicated_field_count] = {
    // clang-format off
    {"position", agent_field_position, 95, 39, true, 3.0f, {vector3, 11, -0.2f, 0.01f}, 0, h::position},
    {"movement_dirf", agent_field_movement_dirf, 90, 15, true, 0.0f, direction_codec, 0, h::direction},
    {"speed_y", agent_field_speed_y, 80, 15, true, 2.0f, {real, 10, -5.0f, 0.05f}, 0, h::speed},
    {"walk_state", agent_field_walk_state, 100, 13, true, 0.0f, {integer, 8, 0.0f, 0.0f, agent_field_signed_32}, 1, h::walk_state},
    {"lower_action", agent_field_lower_action, 50, 15, false, 0.0f, {integer, 10, 0.0f, 0.0f, -200}, -2, h::lower_action},
    {"upper_action", agent_field_upper_action, 10, 15, false, 0.0f, {integer, 10, 0.0f, 0.0f, -200}, -2, h::upper_action},
    {"look_yaw", agent_field_look_yaw, 90, 15, true, 0.0f, direction_codec, 0, h::look_yaw},
    {"look_pitch", agent_field_look_pitch, 10, 14, true, 0.0f, {real, 9, -1.01f, 0.005f}, 0, h::look_pitch},
    {"wielded_right", agent_field_wielded_right, 150, 8, false, 3.0f, {integer, 3, 0.0f, 0.0f, agent_field_signed_32}, -1, h::wielded<0>},
    {"wielded_left", agent_field_wielded_left, 150, 8, false, 3.0f, {integer, 3, 0.0f, 0.0f, agent_field_signed_32}, -1, h::wielded<1>},
    {"acceleration_state", agent_field_acceleration_state, 100, 7, true, 0.0f, {integer, 2, 0.0f, 0.0f, -1}, 0, h::acceleration},
    {"strafe_state", agent_field_strafe_state, 100, 7, true, 0.0f, {integer, 2, 0.0f, 0.0f, -1}, 0, h::strafe},
    {"horse_turn_state", agent_field_horse_turn_state, 100, 8, true, 0.0f, {integer, 3, 0.0f, 0.0f, -2}, 0, h::horse_turn},
    {"hit_points", agent_field_hit_points, 10, 16, false, 0.0f, {integer, 11, 0.0f, 0.0f, -1}, 0, h::health},
    {"item_flags_0", agent_field_item_flags_0, 30, 37, false, 2.0f, item_flags_codec, 0, h::item_flags<0>},
    {"item_flags_1", agent_field_item_flags_0 + 1, 30, 37, false, 2.0f, item_flags_codec, 0, h::item_flags<1>},
    {"item_flags_2", agent_field_item_flags_0 + 2, 30, 37, false, 2.0f, item_flags_codec, 0, h::item_flags<2>},
    {"item_flags_3", agent_field_item_flags_0 + 3, 30, 37, false, 2.0f, item_flags_codec, 0, h::item_flags<3>},
    {"item_kind_0", agent_field_item_kind_0, 200, 19, false, 2.0f, item_kind_codec, -1, h::item_kind<0>},
    {"item_kind_1", agent_field_item_kind_0 + 1, 200, 19, false, 2.0f, item_kind_codec, -1, h::item_kind<1>},
    {"item_kind_2", agent_field_item_kind_0 + 2, 200, 19, false, 2.0f, item_kind_codec, -1, h::item_kind<2>},
    {"item_kind_3", agent_field_item_kind_0 + 3, 200, 19, false, 2.0f, item_kind_codec, -1, h::item_kind<3>},
    {"alternate_0", agent_field_alternate_0, 100, 6, false, 0.0f, one_bit_codec, 0, h::alternate<0>},
    {"alternate_1", agent_field_alternate_0 + 1, 100, 6, false, 0.0f, one_bit_codec, 0, h::alternate<1>},
    {"alternate_2", agent_field_alternate_0 + 2, 100, 6, false, 0.0f, one_bit_codec, 0, h::alternate<2>},
    {"alternate_3", agent_field_alternate_0 + 3, 100, 6, false, 0.0f, one_bit_codec, 0, h::alternate<3>},
    {"couched_lance", agent_field_couched_lance, 100, 6, false, 1.0f, one_bit_codec, 0, h::couched_lance},
    {"group_no", agent_field_group_no, 100, 13, false, 0.0f, {integer, 8, 0.0f, 0.0f, -1}, -1, h::group},
    {"crouch_mode", agent_field_crouch_mode, 500, 6, false, 0.0f, one_bit_codec, 0, h::crouch},
    // clang-format on
};
} // namespace agent_field_table
using agent_field_table::replicated_agent_fields;

// Every row stands at its own index, so a field's number and its row cannot part.
constexpr bool replicated_agent_rows_in_order() {
    for (int i = 0; i < agent_replicated_field_count; ++i)
        if (replicated_agent_fields[i].index != i) return false;
    return true;
}
static_assert(replicated_agent_rows_in_order());
