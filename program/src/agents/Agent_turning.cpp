/*
 * Turns a soldier's body heading once per update, in one of two ways. update_facing first rules
 * out the states in which the body must hold still, then picks the method by controller and
 * network role. The yaw method limits each step by a rate taken from the agent's state and eased
 * in turn_rate_limit and turn_inertia, which carry over between frames. The look method blends the
 * heading with the look direction and keeps no state. Both write the heading through set_yaw, and
 * update_facing reports the difference.
 */
#include "program/src/agents/Agent_turning.h"

#include "program/src/agents/Action_codes.h"
#include "program/src/agents/Agent.h"
#include "program/src/agents/Battle_context.h"
#include "qor/core/Module_settings.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float pi = 3.1415927f;
constexpr float two_pi = 6.2831855f;

int priority(const Action_channel& channel) {
    return static_cast<int>(channel.held_flags & 0xfffu);
}

bool is_player_agent(const Agent& agent) {
    return has_current_battle() && current_battle().player_agent == agent.id;
}

} // namespace

// Starts from 40 and only ever lowers it, so the strictest condition wins whatever the order of
// the tests.
float turn_rate_for_state(const Agent& agent) {
    const int role = current_network_role();
    float r = 40.0f;
    if (role == role_client && !is_player_agent(agent)) r = 20.0f;
    if (agent.action_channels[lower_channel].action == 24) r = std::min(r, 7.0f);
    if ((agent.motion_flags & 1) == 0) r = std::min(r, 16.0f);
    const Attack_action_direction attack =
        get_attack_action_direction(agent.action_channels[upper_channel].action);
    const bool sideways = attack.direction == 1 || attack.direction == 2;
    const float straight = module_settings.restrict_attacks_more_in_multiplayer != 0 ? 11.0f : 16.0f;
    if (attack.phase == 1)
        r = std::min(r, sideways ? 7.0f : straight);
    else if (attack.phase == 0)
        r = std::min(r, sideways ? 14.0f : straight);
    if (agent.controller == controller_ai) r = std::min(r, 15.0f);
    const float speed_sq = agent.speed[0] * agent.speed[0] + agent.speed[1] * agent.speed[1];
    // Faster movement turns more slowly: at speed 5 the cap is 60 / 5.1, about 11.8 rad/s. Below
    // speed 1.4 it exceeds 40 and has no effect.
    if (speed_sq > 0.01f) r = std::min(r, 60.0f / (std::sqrt(speed_sq) + 0.1f));
    return r;
}

void turn_towards_yaw(Agent& agent, float target, float dt) {
    // An infinite target would never leave the wrapping loops below.
    if (!std::isfinite(target)) return;
    float d = target - agent.movement_dirf;
    while (d > pi)
        d -= two_pi;
    while (d < -pi)
        d += two_pi;
    agent.turn_inertia = std::max(agent.turn_inertia - 4.0f * dt, 0.0f);
    const float r = turn_rate_for_state(agent);
    // A stricter limit holds at once, a looser one returns gradually: from 7 towards 40 with dt
    // 0.02 the next limit is 7 * 0.9 + 40 * 0.1 = 10.3.
    if (r < agent.turn_rate_limit)
        agent.turn_rate_limit = r;
    else
        agent.turn_rate_limit = agent.turn_rate_limit * (1.0f - 5.0f * dt) + r * 5.0f * dt;
    // While the limit is below 30 the gain of 13 outruns the decay of 4 above, so inertia climbs
    // to 0.5; otherwise it drains to zero.
    if (agent.turn_rate_limit < 30.0f) agent.turn_inertia = std::min(agent.turn_inertia + 13.0f * dt, 0.5f);
    const float limit = agent.turn_rate_limit * dt;
    d = std::clamp(d, -limit, limit);
    // Inertia shrinks the step: at 0.5 with dt 0.02 the factor is 0.2 * 0.5 + 0.5 = 0.6. At zero
    // the whole limited step is taken.
    const float c = d * (std::min(10.0f * dt, 1.0f) * agent.turn_inertia + (1.0f - agent.turn_inertia));
    agent.set_yaw(agent.movement_dirf + c);
    agent.recent_turn = (1.0f - 4.0f * dt) * agent.recent_turn + c;
}

void turn_towards_look(Agent& agent, float dt) {
    const float k = agent.controller == controller_ai ? 3.0f : 6.0f;
    const qorVector& look = agent.control.look_dir;
    const float s = std::max(dot_product(agent.movement_dir, look), 0.0f);
    // The pull grows with alignment: for a player it is 11 * dt when already facing the look
    // direction and 6 * dt at a right angle or beyond.
    qorVector f = agent.movement_dir.add(look.scaled((5.0f * s + k) * dt));
    if (f.normalize() <= 0.0f) return;
    f.z = 0.0f;
    f.w = 0.0f;
    // Flattening shortens the vector, so it is normalized again; with no horizontal part left
    // there is no heading to take and the old one stays.
    if (f.normalize() <= 0.0f || !std::isfinite(f.x) || !std::isfinite(f.y)) return;
    agent.set_yaw(std::atan2(-f.x, f.y));
}

float update_facing(Agent& agent, float dt) {
    const Action_channel& lower = agent.action_channels[lower_channel];
    if (agent.is_human() && priority(lower) > 32) return 0.0f;
    if (agent.life_state == 4 || agent.life_state == 5 || lower.action == 141 || lower.next_action == 141 ||
        agent.control_timer.get_elapsed_time() < 0.0f || is_kick_prepare_action(lower.action))
        return 0.0f;
    if (!agent.is_human() || agent.horse_id != -1) return 0.0f;
    const float before = agent.movement_dirf;
    const int role = current_network_role();
    if (agent.controller == controller_player) {
        if (role != role_single_player) {
            turn_towards_yaw(agent, agent.control.look_dirf, dt);
        } else if (agent.control.instant_turn != 0) {
            // In single player a standing player who does nothing falls through all three
            // branches, so the look can move while the body stays.
            if (std::isfinite(agent.control.look_dirf)) agent.set_yaw(agent.control.look_dirf);
        } else if (agent.weapon_action_state != 0 || (agent.control.movement_flags & ~move_walk) != 0 ||
                   agent.crouch_mode != 0) {
            turn_towards_look(agent, dt);
        }
    } else if (role == role_single_player || (is_host_role(role) && agent.controller != controller_none)) {
        turn_towards_look(agent, dt);
    } else {
        turn_towards_yaw(agent, agent.control.look_dirf, dt);
    }
    // Across the -pi..pi seam the change is the short way round, not a near-full turn.
    float change = agent.movement_dirf - before;
    // From 3.1 to -3.1 the raw change is -6.2, which becomes about 0.083.
    if (change > pi)
        change -= two_pi;
    else if (change < -pi)
        change += two_pi;
    return change;
}
