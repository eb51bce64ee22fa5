// Single properties of a battle agent that scripts scale, flag and read back: the script factors in
// percent, flags, the drive speed and the health ceiling.
#include "program/src/data/Action_set.h"
#include "program/src/agents/Agent_scan_table.h"
#include "program/src/data/Script_variables.h"
#include "program/src/missions/Agent_field_reads.h"
#include "program/src/missions/Battle_opcodes.h"
#include "program/src/missions/Mission.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_numerics.h"
#include "program/src/script/Script_validators.h"
#include "program/src/services/Program_context.h"
#include "qor/scene/AI_mesh.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// The two movement bits set_drive_speed rewrites on a horse. Its clear mask is built from exactly
// these two, so the horse's other movement bits survive a change of speed.
constexpr std::uint32_t drive_forward = 0x10;
constexpr std::uint32_t drive_backward = 0x20;
constexpr int action_flag_raised = 123;
constexpr int action_flag_lowered = 124;

// Getters give the float times 100, truncated toward zero, as a 32-bit value (saturated: a script
// can set a factor far beyond it).
std::int64_t percent(float value) {
    // The clamp works on the 64-bit result, before anything narrows it: 1.5 reads back as 150,
    // -0.259 as -25, and 30000000.0 as INT32_MAX instead of a wrapped number.
    return std::clamp<std::int64_t>(truncate_to_int64(value * 100.0f), INT32_MIN, INT32_MAX);
}
// Scales in double and narrows to float once, at the end: 150 becomes 1.5. There is no range check
// here, so each setter applies its own limits before calling it.
float from_percent(std::int64_t value) {
    return static_cast<float>(static_cast<double>(value) * 0.01);
}

// The script factors by the number their getter (2065-2069) and setter (2091-2095) use; a const
// agent gives its factor to read.
template <class A> auto& factor(A& a, int n) {
    // Every number other than 0 to 3 lands on use_time_multiplier, so a new factor needs its own
    // case above the default.
    switch (n) {
    case 0:
        return a.melee_damage_multiplier;
    case 1:
        return a.aiming_multiplier;
    case 2:
        return a.factor_c;
    case 3:
        return a.reload_speed_multiplier;
    default:
        return a.use_time_multiplier;
    }
}

// A negative percent leaves the factor as it was. Unlike the shared factors there is no upper
// limit and no message to clients: 2500 simply stores 25.0.
void set_damage_factor(Opcode_call& call) { // 2091
    Agent* agent = checked_agent(call, 0);
    if (agent && call.value[1] >= 0) agent->melee_damage_multiplier = from_percent(call.value[1]);
}

void set_shared_factor(Opcode_call& call) { // 2092-2095
    Agent* agent = checked_agent(call, 0);
    // Out-of-range percents are dropped, not clamped, so a factor written here stays between 0.0
    // and 10.0.
    if (!agent || call.value[1] < 0 || call.value[1] > 1000) return;
    // The opcode's distance from the first of the four, 0 to 3. factor() counts the damage factor
    // as 0, hence the + 1 below: 2094 gives kind 2 and factor number 3, reload_speed_multiplier.
    // The message to clients carries kind, not the factor number.
    const int kind = call.op.opcode() - op_set_agent_factor_b;
    float& value = factor(*agent, kind + 1);
    value = from_percent(call.value[1]);
    // Clients hear of it from their host; a client or single player keeps it to itself.
    if (is_host_role(current_network_role()))
        program_context().host_messages().send_agent_factor(kind, agent->id, value);
}

// The speed of channel 0 or 1 in percent; another channel stores nothing.
struct Agent_channel_speed {
    bool operator()(const Agent& a, std::int64_t channel, std::int64_t& value) const {
        // Tested before the array is indexed, because the channel number comes straight from the
        // script.
        if (channel != 0 && channel != 1) return false;
        value = percent(a.action_channels[channel].speed);
        return true;
    }
};

void set_drive_speed(Opcode_call& call) { // 2087
    Agent* agent = checked_agent(call, 0);
    if (!agent) return;
    // Negative percents are accepted on purpose of the sign: -50 stores -0.5, which a horse below
    // turns into the backward bit.
    agent->drive_speed = from_percent(call.value[1]);
    if (agent->is_horse != 1) return;
    std::int32_t& flags = agent->control.movement_flags;
    // Both bits are cleared before one is set, so a change of sign never leaves the two raised
    // together and a speed of zero leaves neither.
    flags &= ~static_cast<std::int32_t>(drive_forward | drive_backward);
    if (agent->drive_speed > 0.0f) flags |= drive_forward;
    if (agent->drive_speed < 0.0f) flags |= drive_backward;
}

void set_max_health(Opcode_call& call) { // 2090
    Agent* agent = checked_agent(call, 0);
    if (!agent) return;
    const float value = static_cast<float>(call.value[1]);
    // With value 2 equal to 1 the number is the new ceiling itself; otherwise it is a percentage
    // of the present one. For a ceiling of 80, 50 gives 50 in the first case and 40 in the second,
    // and repeating the percentage call compounds to 20.
    agent->max_hit_points = call.value[2] == 1 ? value : agent->max_hit_points * value / 100.0f;
    // Must follow the write above, since it passes on the new ceiling as the agent's health.
    agent->set_health(agent->max_hit_points);
}

void set_flag_c(Opcode_call& call) { // 2098
    Agent* agent = checked_agent(call, 0);
    if (!agent) return;
    // Reduced to 0 or 1 first, so that 1 and 5 count as the same state in the comparison below. An
    // unchanged state returns early and does not start the action again.
    const std::uint8_t flag = call.value[1] != 0;
    if (flag == agent->flag_c) return;
    agent->flag_c = flag;
    const int action = flag ? action_flag_raised : action_flag_lowered;
    // An action set without these actions has nothing to play.
    if (agent->action_set && action < agent->action_set->count) agent->set_action(0, action);
}

// The face's first integer is its search mark.
void store_ai_mesh_face(Opcode_call& call) { // 2078
    // The agent is argument 1 here, while the setters in this group take it from argument 0.
    Agent* agent = checked_agent(call, 1);
    if (!agent) return;
    const AI_mesh_face* face = agent->update_ai_mesh_face();
    // An agent without a face stores -1, so the script's variable is written either way.
    call.store(face ? face->search_mark : -1);
}

constexpr float pi_f = 3.1415927f;
constexpr float two_pi_f = 6.2831855f;
constexpr int placement_tries = 20;

// Moves the agent to a position register. A bad agent or register number leaves everything
// untouched, because both are checked before the register is read.
void place_agent(Opcode_call& call) { // 2088
    Agent* agent = checked_agent(call, 0);
    const int reg = call.int_value(1);
    if (!agent || !check_register_id(reg)) return;
    const qorFrame& frame = position_registers()[reg];
    // This block measures from the agent's old position and heading, so it has to run before
    // position is overwritten below; afterwards the offset would be zero.
    if (call.value[2] != 0) {
        // The agent looks toward where it is going, then its body turns to the register's heading.
        qorVector offset = frame.o.subtract(agent->position);
        offset.w = 0.0f;
        agent->control.set_look_vector(offset);
        // Heading zero is a y axis along world +y; a y axis of (-1, 0) gives a quarter turn,
        // +1.57.
        const float wanted = std::atan2(-frame.y_axis.x, frame.y_axis.y);
        float turn = wanted - agent->movement_dirf;
        // Takes the short way round: from -3.0 to 3.0 is a difference of 6.0, which becomes about
        // -0.28. A single correction is enough while movement_dirf itself stays within half a turn
        // of zero.
        if (turn > pi_f)
            turn -= two_pi_f;
        else if (turn <= -pi_f)
            turn += two_pi_f;
        // Added rather than assigned, so whatever smoothed_turn already holds is kept.
        agent->smoothed_turn += turn;
    }
    agent->position = frame.o;
    agent->position.w = 0.0f;
    note_agent_scan_fields(*agent);
    agent->set_heading_from_frame(frame);
    agent->set_position(false, placement_tries);
}

// Holds the agent check for the small setters: write runs only with a valid agent, and gets the
// script's raw number, so any range test or conversion belongs in the lambda.
template <class Write> void set_field(Opcode_call& call, Write write) {
    if (Agent* agent = checked_agent(call, 0)) write(*agent, call.value[1]);
}

// Fields the store opcodes read, the body and the runner alike (Agent_field_reads.h).
template <int N> struct Agent_factor {
    // N is the number factor() takes, so a read here and set_shared_factor reach the same field
    // only while their numbering agrees.
    std::int64_t operator()(const Agent& a) const { return percent(factor(a, N)); }
};
struct Agent_ai_target {
    std::int64_t operator()(const Agent& a) const { return a.ai.target_agent; }
};
struct Agent_counter_b {
    std::int64_t operator()(const Agent& a) const { return a.counter_b; }
};
struct Agent_counter_c {
    std::int64_t operator()(const Agent& a) const { return a.counter_c; }
};
struct Agent_drive_speed {
    std::int64_t operator()(const Agent& a) const { return percent(a.drive_speed); }
};
struct Agent_flag_c {
    std::int64_t operator()(const Agent& a) const { return a.flag_c; }
};

} // namespace

// Pure reads are registered as functor types through register_agent_read, and opcodes that change
// something as bodies. An opcode that starts to alter the agent has to move to the second kind.
void register_agent_property_opcodes() {
    constexpr const char* family = "agent property";
    register_agent_read<Agent_factor<0>>(op_store_agent_damage_factor, family);
    register_agent_read<Agent_factor<1>>(op_store_agent_factor_b, family);
    register_agent_read<Agent_factor<2>>(op_store_agent_factor_c, family);
    register_agent_read<Agent_factor<3>>(op_store_agent_factor_d, family);
    register_agent_read<Agent_factor<4>>(op_store_agent_factor_e, family);
    register_opcode_body(
        op_set_agent_flag_a,
        [](Opcode_call& c) { set_field(c, [](Agent& a, std::int64_t v) { a.flag_a = v != 0; }); }, family);
    register_agent_read<Agent_ai_target>(op_store_agent_ai_target, family);
    // Moves the agent's AI mesh face on before answering: a read must change nothing, so it stays with its
    // body.
    register_opcode_body(op_store_agent_ai_mesh_face, store_ai_mesh_face, family);
    register_agent_read<Agent_counter_b>(op_store_agent_counter_b, family);
    register_agent_read<Agent_counter_c>(op_store_agent_counter_c, family);
    register_opcode_body(
        op_set_agent_flag_b,
        [](Opcode_call& c) { set_field(c, [](Agent& a, std::int64_t v) { a.flag_b = v != 0; }); }, family);
    register_agent_indexed_read<Agent_channel_speed>(op_store_agent_channel_value, family);
    // Writes only 2 or 0: a script's 1 is stored as 2.
    register_opcode_body(
        op_set_agent_mode_a,
        [](Opcode_call& c) { set_field(c, [](Agent& a, std::int64_t v) { a.mode_a = v != 0 ? 2 : 0; }); },
        family);
    register_agent_read<Agent_drive_speed>(op_store_agent_drive_speed, family);
    register_opcode_body(op_set_agent_drive_speed, set_drive_speed, family);
    // Same limits as the shared factors, 0 to 1000 percent, with other values ignored, but nothing
    // is sent to clients.
    register_opcode_body(
        op_set_agent_factor_g,
        [](Opcode_call& c) {
            set_field(c, [](Agent& a, std::int64_t v) {
                if (v >= 0 && v <= 1000) a.maneuver_multiplier = from_percent(v);
            });
        },
        family);
    register_opcode_body(op_place_agent, place_agent, family);
    register_opcode_body(op_set_agent_max_health, set_max_health, family);
    register_opcode_body(op_set_agent_damage_factor, set_damage_factor, family);
    // Relies on the four opcodes being consecutive, as does the subtraction in set_shared_factor
    // that tells them apart.
    for (int op = op_set_agent_factor_b; op <= op_set_agent_factor_e; ++op)
        register_opcode_body(op, set_shared_factor, family);
    register_agent_read<Agent_flag_c>(op_store_agent_flag_c, family);
    register_opcode_body(op_set_agent_flag_c, set_flag_c, family);
    // The flag lands on the agent's companion rather than the agent, and an agent without one is
    // left alone.
    register_opcode_body(
        op_set_agent_companion_flag,
        [](Opcode_call& c) {
            Agent* a = checked_agent(c, 0);
            if (a && a->companion) a->companion->flag = c.value[1] != 0;
        },
        family);
    // Like the damage factor, this rejects negative percents but sets no upper limit.
    register_opcode_body(
        op_set_agent_factor_f,
        [](Opcode_call& c) {
            set_field(c, [](Agent& a, std::int64_t v) {
                if (v >= 0) a.missile_damage_multiplier = from_percent(v);
            });
        },
        family);
}
