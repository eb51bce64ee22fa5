// The mission's side of the multiplayer player opcodes: a player's agent, clearing the mission between
// rounds, the team relations, and the team markers with the entry point choice they feed.
#include "program/src/agents/Agent.h"
#include "program/src/missions/Battle_opcodes.h"
#include "program/src/missions/Entry_point_choice.h"
#include "program/src/missions/Mission.h"
#include "program/src/missions/Multiplayer_mission_opcodes.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_validators.h"
#include "program/src/services/Program_context.h"

void Mission::set_player_agent(int player, int agent) {
    if (!agents.is_valid(agent)) return;
    Agent& a = *agents.record_at(agent);
    a.player_no = player;
    const int local = program_context().session().local_player_slot();
    if (player >= 0 && player == local) {
        player_agent = agent;
        face_player_heading = 1;
        camera_point = a.position;
    }
    // The slot's record; a server also tells every player.
    program_context().session().set_player_slot_agent(player, agent);
    program_context().host_messages().send_player_agent(player, agent);
}

namespace {

constexpr int neutral_row_word = 7;

bool is_live_agent(const Mission& mission, int id) {
    return mission.agents.is_valid(id) && mission.agents.record_at(id)->life_state == life_alive;
}

void store_player_agent(Opcode_call& call) { // 406
    const int player = call.int_value(1);
    if (!check_player_id(player)) return;
    Session_service& slots = program_context().session();
    const int agent = slots.player_agent(player);
    if (has_current_mission() && is_live_agent(current_mission(), agent)) {
        call.store(agent);
        return;
    }
    call.store(-1);
    slots.set_player_slot_agent(player, -1);
}

void clear_mission(Opcode_call&) { // 416
    if (has_current_mission()) current_mission().remove_all_agents_and_spawned_objects();
    if (is_host_role(current_network_role())) program_context().host_messages().send_clear_mission();
}

// Every relation of a row hostile, or neutral for a row whose team word is 7.
void reset_team_relations(Opcode_call&) { // 420
    if (!has_current_mission()) return;
    for (Team_relation& row : current_mission().team_relations)
        for (std::int32_t& relation : row.relation)
            relation = row.team == neutral_row_word ? 0 : -1;
}

void set_player_agent(Opcode_call& call) { // 421
    const int player = call.int_value(0);
    const int agent = call.int_value(1);
    if (!check_player_id(player) || !check_agent_id(agent)) return;
    current_mission().set_player_agent(player, agent);
}

void choose_entry_point(Opcode_call& call) { // 425
    const int team = call.int_value(1);
    if (!check_team_id(team)) return;
    if (!has_current_mission()) {
        call.store(-1);
        return;
    }
    call.store(
        choose_entry_point(current_mission(), call.value[1], static_cast<std::uint32_t>(call.value[2])));
}

void set_team_marker_kind(Opcode_call& call) { // 426
    const int team = call.int_value(0);
    const int kind = call.int_value(1);
    if (!check_team_id(team) || (kind != -1 && !check_scene_prop_id(kind))) return;
    if (has_current_mission()) current_mission().team_marker_kinds[team] = kind;
}

void set_team_marker(Opcode_call& call) { // 427
    const std::int64_t index = call.value[0];
    if (index < 0 || index >= mission_team_marker_count) return;
    const int instance = call.int_value(1);
    if (instance != -1 && !check_prop_instance_id(instance)) return;
    if (has_current_mission()) current_mission().team_markers[index] = instance;
}

} // namespace

void register_multiplayer_mission_opcodes() {
    constexpr const char* family = "multiplayer mission";
    // Clears the slot's agent in the session service when it is not live in the mission: a read would
    // skip that change. It stays with its body.
    register_opcode_body(op_store_player_slot_agent, store_player_agent, family);
    register_opcode_body(op_clear_mission, clear_mission, family);
    register_opcode_body(op_reset_team_relations, reset_team_relations, family);
    register_opcode_body(op_set_player_slot_agent, set_player_agent, family);
    register_opcode_body(op_choose_entry_point, choose_entry_point, family);
    register_opcode_body(op_set_team_marker_kind, set_team_marker_kind, family);
    register_opcode_body(op_set_team_marker, set_team_marker, family);
}
