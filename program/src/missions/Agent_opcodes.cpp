// Scripts read and set the plain state of the battle's agents: the player's agent, life, kind,
// origin, health, counts, team, division and actions, where an agent stands and looks, and the
// agents it remembers for a while.
#include "program/src/combat/Team_relations.h"
#include "program/src/agents/Agent_scan_table.h"
#include "program/src/data/Game.h"
#include "program/src/data/Script_variables.h"
#include "program/src/missions/Agent_field_reads.h"
#include "program/src/missions/Battle_opcodes.h"
#include "program/src/missions/Multiplayer_mission_opcodes.h"
#include "program/src/missions/Mission.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_numerics.h"
#include "program/src/script/Script_validators.h"
#include "qor/core/qorMath.h"
#include "qor/scene/qorEntity.h"

#include <algorithm>
#include <cmath>

namespace {

Agent* player_agent() {
    return has_current_mission() ? current_mission().agent_at(current_mission().player_agent) : nullptr;
}

// dest (operand 0) = a value of the agent of operand 1.
template <class Read> void store_field(Opcode_call& call, Read read) {
    if (const Agent* agent = checked_agent(call, 1)) call.store(read(*agent));
}

// The agent of operand 0 takes operand 1.
template <class Write> void set_field(Opcode_call& call, Write write) {
    if (Agent* agent = checked_agent(call, 0)) write(*agent, call.value[1]);
}

// Fields of an agent its store and test opcodes read, the body and the runner alike (Agent_field_reads.h).
struct Agent_team {
    // get_team's answer without its call: a team outside 0-7 reads as 7.
    std::int64_t operator()(const Agent& a) const { return a.team >= 0 && a.team <= 7 ? a.team : 7; }
};
struct Agent_troop {
    std::int64_t operator()(const Agent& a) const { return a.troop_no; }
};
struct Agent_alive {
    std::int64_t operator()(const Agent& a) const { return a.life_state == life_alive; }
};
struct Agent_wounded {
    std::int64_t operator()(const Agent& a) const { return a.life_state == life_unconscious; }
};
struct Agent_human {
    std::int64_t operator()(const Agent& a) const { return a.is_horse == 0; }
};
struct Agent_left_battle {
    std::int64_t operator()(const Agent& a) const { return a.left_battle != 0; }
};
struct Agent_ai_controlled {
    std::int64_t operator()(const Agent& a) const { return a.controller == controller_ai; }
};
struct Agent_scripted_destination {
    std::int64_t operator()(const Agent& a) const { return a.ai.scripted_mode != 0; }
};
struct Agent_horse {
    std::int64_t operator()(const Agent& a) const { return a.horse_id; }
};
struct Agent_rider {
    std::int64_t operator()(const Agent& a) const { return a.rider_id; }
};
struct Agent_party {
    std::int64_t operator()(const Agent& a) const { return a.party_no; }
};
struct Agent_spawn_record {
    std::int64_t operator()(const Agent& a) const { return a.spawn_record; }
};
struct Agent_item_kind {
    std::int64_t operator()(const Agent& a) const { return a.horse_item.kind; }
};
struct Agent_player_slot {
    std::int64_t operator()(const Agent& a) const { return a.player_no; }
};
struct Agent_ai_state {
    std::int64_t operator()(const Agent& a) const { return a.ai.state; }
};
struct Agent_ai_mode {
    std::int64_t operator()(const Agent& a) const { return a.ai.movement_mode; }
};
struct Agent_carried_object {
    std::int64_t operator()(const Agent& a) const { return a.carried_object; }
};
struct Agent_team_record {
    std::int64_t operator()(const Agent& a) const { return a.group_no; }
};
struct Agent_division {
    std::int64_t operator()(const Agent& a) const { return a.get_division(); }
};
struct Agent_default_division {
    std::int64_t operator()(const Agent& a) const { return a.get_default_division(); }
};
struct Agent_attack_action {
    std::int64_t operator()(const Agent& a) const { return a.get_attack_action(); }
};
struct Agent_defend_action {
    std::int64_t operator()(const Agent& a) const { return a.get_defend_action(); }
};
// Seconds on the mission clock since the agent's death timer started (its fall), rounded.
struct Agent_life_time {
    std::int64_t operator()(const Agent& a) const { return round_to_int64(a.death_timer.get_elapsed_time()); }
};
// The hit points (mode 1) or their percent of the maximum, which an agent without one does not give.
struct Agent_health {
    bool operator()(const Agent& a, std::int64_t mode, std::int64_t& value) const {
        if (mode == 1)
            value = truncate_to_int64(a.hit_points);
        else if (a.max_hit_points != 0.0f)
            value = truncate_to_int64(a.hit_points * 100.0f / a.max_hit_points);
        else
            return false;
        return true;
    }
};
// Kills with 0, knockouts with any other value.
struct Agent_kill_count {
    bool operator()(const Agent& a, std::int64_t knockouts, std::int64_t& value) const {
        value = knockouts == 0 ? a.kill_count : a.knockout_count;
        return true;
    }
};
// The action of channel 0 or 1; another channel stores nothing.
struct Agent_action {
    bool operator()(const Agent& a, std::int64_t channel, std::int64_t& value) const {
        if (channel != 0 && channel != 1) return false;
        value = a.action_channels[channel].action;
        return true;
    }
};
// Any agent in use holds the validity test; the runner leaves every other id to the body, which
// answers false without a report.
struct Agent_in_use {
    std::int64_t operator()(const Agent&) const { return 1; }
};

void store_movement_vector(Opcode_call& call) { // 1689
    const int reg = call.int_value(0);
    if (!check_register_id(reg)) return;
    const Agent* agent = checked_agent(call, 1);
    if (!agent) return;
    position_registers()[reg].o = {agent->ai.movement_vector[0], agent->ai.movement_vector[1], 0.0f, 1.0f};
}

// The player's and the allies' kills (mode 0) or knockouts (any other mode); without a game the runner
// leaves the statement to the body, which stores nothing. The bodies' and the runner's reads.
template <bool allies>
bool read_player_count(std::int64_t mode, std::int64_t, std::int64_t& value) { // 1701, 1705
    if (!current_game) return false;
    const Game& game = *current_game;
    const bool kills = mode == 0;
    if (allies)
        value = kills ? game.player_ally_kills : game.player_ally_knockouts;
    else
        value = kills ? game.player_kills : game.player_knockouts;
    return true;
}

template <bool allies> void store_player_count(Opcode_call& call) {
    std::int64_t value = 0;
    if (read_player_count<allies>(call.value[1], 0, value)) call.store(value);
}

// Whether the player agent holds the agent an ally; with no player agent, never.
struct Agent_ally_of_player {
    bool operator()(const Agent& a) const {
        const Agent* player = player_agent();
        return player && player->is_ally_of(a);
    }
};

// The mission's side mode is its attacker side, its side flag the player's side code: with mode 0,
// or mode 2 and flag 1, the test is alliance with the player agent, otherwise enmity. Both are read
// anew at each test.
struct Agent_enemy_of_player {
    bool operator()(const Agent& a) const {
        const Agent* player = player_agent();
        if (!player) return false;
        const Mission& mission = current_mission();
        const bool ally_test =
            mission.attacker_side == 0 || (mission.attacker_side == 2 && mission.player_side_code == 1);
        return ally_test ? player->is_ally_of(a) : player->is_enemy_of(a);
    }
};

void store_position(Opcode_call& call) { // 1709, 1710
    const int reg = call.int_value(0);
    if (!check_register_id(reg)) return;
    const Agent* agent = checked_agent(call, 1);
    if (!agent) return;
    qorFrame& frame = position_registers()[reg];
    if (call.op.opcode() == op_store_agent_frame && agent->body_entity) {
        frame = agent->body_entity->frame;
        return;
    }
    make_identity_frame(frame);
    frame.o = agent->position;
    frame.o.w = 1.0f;
    if (call.op.opcode() == op_store_agent_position && agent->body_entity) {
        frame.y_axis = agent->control.look_dir;
        frame.y_axis.w = 0.0f;
        frame.orthonormalize();
    }
}

void set_position(Opcode_call& call) { // 1711
    const int reg = call.int_value(1);
    if (!check_register_id(reg)) return;
    Agent* agent = checked_agent(call, 0);
    if (!agent) return;
    const qorFrame& frame = position_registers()[reg];
    agent->position = frame.o;
    agent->position.w = 0.0f;
    note_agent_scan_fields(*agent);
    float x = frame.y_axis.x;
    float y = frame.y_axis.y;
    const float length = std::sqrt(x * x + y * y);
    if (length > 0.0f) {
        x /= length;
        y /= length;
        agent->set_yaw(std::atan2(-x, y));
    }
    agent->set_position(false);
}

void set_health(Opcode_call& call) { // 1721
    Agent* agent = checked_agent(call, 0);
    if (!agent) return;
    const std::int64_t value = call.value[1];
    const float wanted = call.value[2] == 1
                             ? static_cast<float>(value)
                             : std::trunc(agent->max_hit_points * static_cast<float>(value) / 100.0f);
    const float top = std::trunc(agent->max_hit_points + 1.0f) - 1.0f;
    agent->set_health(std::clamp(wanted, 0.0f, std::max(top, 0.0f)));
}

void store_scripted_destination(Opcode_call& call) { // 1731
    Agent* agent = checked_agent(call, 1);
    if (!agent || !check_register_id(call.int_value(0))) return;
    position_registers()[call.int_value(0)] = agent->ai.scripted_destination_frame;
}

void set_team(Opcode_call& call) { // 1771
    Agent* agent = checked_agent(call, 0);
    if (!agent) return;
    const int team = call.int_value(1);
    agent->set_team(team);
    if (current_network_role() != role_single_player) return;
    // A team outside the records changes no record index: the agent would follow a Team that
    // does not exist.
    if (team >= 0 && team < single_player_team_record_count) {
        agent->set_team_record_index(team);
        current_mission().team_records[team].assign_division_leaders(agent->id, false);
    }
}

float mission_seconds() {
    return static_cast<float>(static_cast<double>(Clocks[mission_clock]) / ticks_per_unit);
}

void add_timed_agent(Opcode_call& call) { // 1777
    Agent* agent = checked_agent(call, 0);
    if (!agent || !checked_agent(call, 1)) return;
    const int other = call.int_value(1);
    const float now = mission_seconds();
    const std::int64_t ms = call.value[2];
    const float until = now + (ms == 0 ? 100000.0f : static_cast<float>(ms) * 0.001f);
    bool rewritten = false;
    for (std::size_t i = 0; i < agent->timed_agents.size(); ++i) {
        float& time = agent->timed_agent_until[i];
        if (agent->timed_agents[i] == other) {
            time = std::max(time, until);
            rewritten = true;
        } else if (time < now) {
            agent->timed_agents[i] = other;
            time = until;
            rewritten = true;
        }
    }
    if (!rewritten) {
        agent->timed_agents.push_back(other);
        agent->timed_agent_until.push_back(until);
    }
}

void has_timed_agent(Opcode_call& call) { // 1778
    const Agent* agent = checked_agent(call, 0);
    if (!agent || !checked_agent(call, 1)) return;
    const int other = call.int_value(1);
    const float now = mission_seconds();
    bool found = false;
    for (std::size_t i = 0; i < agent->timed_agents.size(); ++i)
        found = found || (agent->timed_agents[i] == other && agent->timed_agent_until[i] >= now);
    call.result = found;
}

// The mission's player agent; without a mission the runner leaves the statement to the body, which
// stores nothing. The body's and the runner's read.
bool read_player_agent(std::int64_t, std::int64_t, std::int64_t& value) {
    if (!has_current_mission()) return false;
    value = current_mission().player_agent;
    return true;
}

void store_player_agent(Opcode_call& call) {
    std::int64_t value = 0;
    if (read_player_agent(0, 0, value)) call.store(value);
}

} // namespace

const Agent* agent_read_in_use(std::int64_t id) {
    const Mission* mission = running_mission();
    const int agent = static_cast<int>(static_cast<std::int32_t>(id));
    if (!mission || static_cast<unsigned>(agent) >= static_cast<unsigned>(mission->agents.count))
        return nullptr;
    const Agent* record = mission->agents.record_at(agent);
    return record->in_use ? record : nullptr;
}

Agent* checked_agent(const Opcode_call& call, int i) {
    const int id = call.int_value(i);
    // The validator's own test, straight on the pool: agent rows run in every battle frame. The count
    // never passes the records made, so one unsigned comparison bounds the id.
    if (const Mission* mission = running_mission();
        mission && static_cast<unsigned>(id) < static_cast<unsigned>(mission->agents.count)) {
        Agent* agent = mission->agents.record_at(id);
        if (agent->in_use) return agent;
    }
    check_agent_id(id); // reports
    return nullptr;
}

void register_agent_opcodes() {
    constexpr const char* family = "agent";
    register_opcode_body(op_store_agent_movement_vector, store_movement_vector, family);
    register_agent_test<Agent_scripted_destination>(op_agent_has_scripted_destination, family);
    register_opcode_body(op_store_player_agent, store_player_agent, family, handler_read_object,
                         read_player_agent);
    register_opcode_body(op_store_player_kill_count, store_player_count<false>, family, handler_read_object,
                         read_player_count<false>);
    register_opcode_body(op_store_player_ally_kill_count, store_player_count<true>, family,
                         handler_read_object, read_player_count<true>);
    register_agent_test<Agent_alive>(op_agent_is_alive, family);
    register_agent_test<Agent_wounded>(op_agent_is_wounded, family);
    register_agent_test<Agent_human>(op_agent_is_human, family);
    register_agent_test<Agent_left_battle>(op_agent_post_update_flag_set, family);
    register_agent_test<Agent_ally_of_player>(op_agent_is_ally, family);
    register_agent_test<Agent_enemy_of_player>(op_agent_is_enemy, family);
    register_agent_test<Agent_ai_controlled>(op_agent_is_ai, family);
    register_opcode_body(op_store_agent_position, store_position, family);
    register_opcode_body(op_store_agent_frame, store_position, family);
    register_opcode_body(op_set_agent_position, set_position, family);
    register_opcode_body(
        op_agent_is_valid, [](Opcode_call& c) { c.result = is_agent_id(c.int_value(0)); }, family,
        handler_test_object, read_agent_field<Agent_in_use>);
    register_agent_read<Agent_horse>(op_store_agent_horse, family);
    register_agent_read<Agent_rider>(op_store_agent_rider, family);
    register_agent_read<Agent_party>(op_store_agent_party, family);
    register_agent_read<Agent_spawn_record>(op_store_agent_spawn_record, family);
    register_agent_read<Agent_troop>(op_store_agent_troop, family);
    register_agent_read<Agent_item_kind>(op_store_agent_item_kind, family);
    register_agent_indexed_read<Agent_health>(op_store_agent_health, family);
    register_opcode_body(op_set_agent_health, set_health, family);
    register_agent_indexed_read<Agent_kill_count>(op_store_agent_kill_count, family);
    register_agent_read<Agent_player_slot>(op_store_agent_player_slot, family);
    register_opcode_body(
        op_set_agent_no_shield_damage,
        [](Opcode_call& c) { set_field(c, [](Agent& a, std::int64_t v) { a.items_unbreakable = v != 0; }); },
        family);
    register_opcode_body(op_store_agent_scripted_destination, store_scripted_destination, family);
    register_opcode_body(
        op_set_agent_no_death,
        [](Opcode_call& c) { set_field(c, [](Agent& a, std::int64_t v) { a.knock_down_only = v != 0; }); },
        family);
    register_opcode_body(
        op_set_agent_speed_factor,
        [](Opcode_call& c) {
            set_field(c, [](Agent& a, std::int64_t v) {
                if (v >= 0) a.speed_multiplier = static_cast<float>(v) * 0.01f;
            });
        },
        family);
    register_opcode_body(
        op_clear_agent_scripted_destination,
        [](Opcode_call& c) { set_field(c, [](Agent& a, std::int64_t) { a.ai.scripted_mode = 0; }); }, family);
    register_opcode_body(
        op_set_agent_speed_limit,
        [](Opcode_call& c) {
            set_field(c, [](Agent& a, std::int64_t v) { a.ai.speed_limit = static_cast<float>(v) / 3.6f; });
        },
        family);
    register_opcode_body(
        op_set_agent_order_value,
        [](Opcode_call& c) {
            set_field(c, [](Agent& a, std::int64_t v) { a.order_value = static_cast<std::int32_t>(v); });
        },
        family);
    register_agent_read<Agent_ai_state>(op_store_agent_ai_state, family);
    register_agent_read<Agent_ai_mode>(op_store_agent_ai_mode, family);
    register_opcode_body(
        op_set_agent_stand_action,
        [](Opcode_call& c) {
            set_field(c, [](Agent& a, std::int64_t v) { a.stand_action = static_cast<std::int32_t>(v); });
        },
        family);
    register_opcode_body(
        op_set_agent_walk_action,
        [](Opcode_call& c) {
            set_field(c, [](Agent& a, std::int64_t v) { a.walk_action = static_cast<std::int32_t>(v); });
        },
        family);
    register_agent_read<Agent_carried_object>(op_store_agent_carried_object, family);
    register_opcode_body(
        op_set_agent_carried_object,
        [](Opcode_call& c) {
            set_field(c, [](Agent& a, std::int64_t v) { a.carried_object = static_cast<std::int32_t>(v); });
        },
        family);
    register_opcode_body(
        op_set_agent_carry_offset_x,
        [](Opcode_call& c) {
            set_field(c,
                      [](Agent& a, std::int64_t v) { a.carried_object_offset[0] = static_cast<float>(v); });
        },
        family);
    register_opcode_body(
        op_set_agent_carry_offset_z,
        [](Opcode_call& c) {
            set_field(c,
                      [](Agent& a, std::int64_t v) { a.carried_object_offset[2] = static_cast<float>(v); });
        },
        family);
    register_agent_read<Agent_life_time>(op_store_agent_life_time, family);
    // A scan of every agent in the battle for those attacking this one, not a field: it stays with its body.
    register_opcode_body(
        op_store_agent_attacker_count,
        [](Opcode_call& c) { store_field(c, [](const Agent& a) { return a.count_attackers(); }); }, family);
    register_opcode_body(
        op_set_agent_update_switch,
        [](Opcode_call& c) { set_field(c, [](Agent& a, std::int64_t v) { a.update_switch = v != 0; }); },
        family);
    register_agent_read<Agent_attack_action>(op_store_agent_attack_action, family);
    register_agent_read<Agent_defend_action>(op_store_agent_defend_action, family);
    register_agent_read<Agent_team_record>(op_store_agent_team_record, family);
    register_opcode_body(
        op_set_agent_team_record,
        [](Opcode_call& c) {
            set_field(c, [](Agent& a, std::int64_t v) { a.set_team_record_index(static_cast<int>(v)); });
        },
        family);
    register_agent_indexed_read<Agent_action>(op_store_agent_action, family);
    register_opcode_body(
        op_store_agent_team,
        [](Opcode_call& c) { store_field(c, [](const Agent& a) { return a.get_team(); }); }, family,
        handler_read_object, read_agent_field<Agent_team>);
    register_opcode_body(op_set_agent_team, set_team, family);
    register_agent_read<Agent_default_division>(op_store_agent_default_division, family);
    register_agent_read<Agent_division>(op_store_agent_division, family);
    register_opcode_body(op_add_timed_agent, add_timed_agent, family);
    // Two agents, each checked and reported apart, and a walk of the first's timed list against the mission
    // time: no one-object read.
    register_opcode_body(op_agent_has_timed_agent, has_timed_agent, family);
}

void register_battle_opcodes() {
    // The program wires the mission more than once in a run (tests do); bodies go in once.
    static bool registered = false;
    if (registered) return;
    registered = true;
    register_agent_opcodes();
    register_agent_property_opcodes();
    register_agent_ai_opcodes();
    register_agent_combat_opcodes();
    register_team_opcodes();
    register_tableau_figure_opcodes();
    register_prop_instance_opcodes();
    register_mission_camera_opcodes();
    register_mission_look_opcodes();
    register_prop_mesh_opcodes();
    register_position_scene_opcodes();
    register_mission_spawn_opcodes();
    register_multiplayer_mission_opcodes();
}
