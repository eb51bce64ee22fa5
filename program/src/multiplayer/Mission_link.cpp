/*
 * Connects the network layer to the running mission: it collects what a client sends about its
 * player, applies a remote player's controls to an agent, and passes on team, order and countdown
 * requests. Agent lookups go through the current mission and give null when there is none, so
 * callers get a neutral result instead of a failure. Nothing is kept here; the state belongs to
 * the mission, its agents and its teams.
 */
#include "program/src/multiplayer/Mission_link.h"

#include "program/src/agents/Agent.h"
#include "program/src/combat/Orders.h"
#include "program/src/combat/Team.h"
#include "program/src/combat/Team_relations.h"
#include "program/src/missions/Battle_screen.h"
#include "program/src/missions/Mission.h"
#include "program/src/multiplayer/Network_manager.h"

#include "qor/core/qorClock.h"

#include <algorithm>
#include <cmath>

namespace {

Agent* mission_agent(int agent) {
    return has_current_mission() ? current_mission().agent_at(agent) : nullptr;
}

} // namespace

// Fills the trailer as far as the state allows: defaults without a mission, clock and camera
// without a player agent, and the controls once there is one. A dead agent's controls are still
// copied, with controls_living false.
Client_trailer_state client_trailer() {
    Client_trailer_state t;
    if (!has_current_mission()) return t;
    const Mission& mission = current_mission();
    // A negative clock is raised to 0 first, as the unsigned cast would turn -1 into the largest
    // 64-bit value.
    t.mission_clock = static_cast<std::uint64_t>(std::max<std::int64_t>(Clocks[mission_clock], 0));
    t.camera[0] = mission.camera_point.x;
    t.camera[1] = mission.camera_point.y;
    t.camera[2] = mission.camera_point.z;
    const Agent* a = mission.agent_at(mission.player_agent);
    if (!a) return t;
    t.has_agent = true;
    t.controls_living = a->life_state == life_alive;
    t.control.look[0] = a->control.look_dir.x;
    t.control.look[1] = a->control.look_dir.y;
    t.control.look[2] = a->control.look_dir.z;
    t.control.flags = static_cast<std::uint32_t>(a->control.movement_flags);
    t.control.action_word = static_cast<std::uint32_t>(a->control.action_flags);
    return t;
}

// While the battle screen changes the scene, only a download lets packets out.
bool scene_change_pending() {
    return has_current_mission() && battle_screen_globals().scene_change_pending != 0;
}

// On false, out is left as it was, so the caller must not use it then.
bool fill_agent_position(int agent, Position_record& out) {
    const Agent* a = mission_agent(agent);
    if (!a || a->life_state != life_alive) return false;
    out.v[0] = a->position.x;
    out.v[1] = a->position.y;
    out.v[2] = a->position.z;
    out.v[3] = a->position.w;
    out.speed[0] = a->speed[0];
    out.speed[1] = a->speed[1];
    out.direction = a->movement_dirf;
    return true;
}

// A result of 0 can mean either no such agent or an agent with no flags set.
std::uint32_t agent_control_flags(int agent) {
    const Agent* a = mission_agent(agent);
    return a ? static_cast<std::uint32_t>(a->control.movement_flags) : 0;
}

// A remote player's controls drive its agent on the host; a horse takes its rider's.
void apply_control_record(int agent, const Control_record& record) {
    Agent* a = mission_agent(agent);
    // Only yaw and look[2] are tested because they are the only floating-point values used below;
    // a NaN or infinity would otherwise end up in the agent's aim.
    if (!a || a->is_horse_agent() || !std::isfinite(record.yaw) || !std::isfinite(record.look[2])) return;
    a->set_control_pitch(record.look[2]);
    a->set_control_yaw(record.yaw);
    // Both words replace the agent's old ones, so a bit absent from the record is cleared. The
    // casts undo those in client_trailer and keep the bits unchanged.
    a->control.movement_flags = static_cast<std::int32_t>(record.flags);
    a->control.action_flags = static_cast<std::int32_t>(record.action_word);
}

void reset_team(int slot) {
    if (Team* team = battle_team(slot)) team->reset(slot);
}

// True only when an unfinished countdown was cut short, so a second call after it has finished
// reports false.
bool end_countdown_now() {
    if (!has_current_mission() || current_mission().is_countdown_finished()) return false;
    current_mission().start_countdown(0);
    return true;
}

// One refused division abandons the whole order before it is announced. A count of 0 announces it
// with no divisions added.
bool announce_order(int slot, int order, const std::int32_t* divisions, int count) {
    Order_message message;
    message.set(slot, -1, order);
    for (int i = 0; i < count; ++i)
        if (!message.add_division(divisions[i])) return false;
    return receive_order_announcement(message);
}

void clear_mission_agents_and_objects() {
    if (has_current_mission()) current_mission().remove_all_agents_and_spawned_objects();
}

void bind_player_agent(int slot, int agent) {
    if (has_current_mission()) current_mission().bind_player_agent(slot, agent);
}

bool agent_alive(int agent) {
    const Agent* a = mission_agent(agent);
    return a && a->life_state == life_alive;
}

// Reads the team's entry towards itself in the relation table. The mission check comes first, so
// without a mission even an out-of-range team counts as friendly, whereas during one it does not.
bool team_self_friendly(int team) {
    if (!has_current_mission()) return true;
    if (team < 0 || team >= mission_relation_team_count) return false;
    return current_mission().team_relations[team].relation[team] == 1;
}
