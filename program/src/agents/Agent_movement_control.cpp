/*
 * Turns one frame of control input into speeds, yaw, gaits and channel actions, and leaves the
 * actual displacement to the movement step. update_movement_control drives the rest: it damps the
 * turn, stops early under a high-priority lower action, sets the turn, acceleration and strafe
 * states, then runs soldier_control or horse_control, followed by crouching and jumping or
 * kicking. Getting off or on a horse and cheering come last and are skipped in a replay. Flag 1 of
 * motion_flags and the control timer gate the steering. A rider and a horse are tied by horse_id
 * and rider_id, which have to agree.
 */
#include "program/src/agents/Action_codes.h"
#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_blows.h"
#include "program/src/agents/Agent_body.h"
#include "program/src/agents/Agent_contacts.h"
#include "program/src/agents/Agent_equipment.h"
#include "program/src/agents/Agent_movement.h"
#include "program/src/agents/Agent_scan_table.h"
#include "program/src/agents/Agent_turning.h"
#include "program/src/agents/Gait_actions.h"
#include "program/src/agents/Riding.h"
#include "qor/scene/qorCharacter_proxy.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/agents/Battle_helpers.h"
#include "program/src/agents/Target_velocity.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Troop.h"
#include "program/src/services/Program_context.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorClock.h"

#include <algorithm>
#include <cmath>

namespace {

// The proxy's collision layer: 10 while riding (the horse's proxy stands for both), 3 for an AI agent
// and 2 for a player on foot.
void set_proxy_layer(Agent& agent, int layer) {
    // An agent without a proxy is skipped. The position is set together with the layer, so the
    // proxy stands at the agent's place when it starts colliding on the new layer.
    if (!agent.character_proxy) return;
    agent.character_proxy->set_layer(layer);
    agent.character_proxy->set_position(agent.position);
}

constexpr float pi = 3.1415927f;
constexpr float two_pi = 6.2831855f;

// The low twelve bits of the held flags are the priority, so held flags of 0x1021 read as 33 and
// the higher bits never disturb the comparison in update_movement_control.
int priority(const Action_channel& channel) {
    return static_cast<int>(channel.held_flags & 0xfffu);
}

bool is_player_agent(const Agent& agent) {
    return has_current_battle() && current_battle().player_agent == agent.id;
}

// An agent of an id named by a field, when the record is in use.
Agent* agent_of(int id) {
    return has_current_battle() ? current_battle().agent_at(id) : nullptr;
}

// Without a game or with a troop number out of range the skill reads as 0, so the formulas that
// use it fall back to their base value.
int troop_skill(const Agent& agent, int skill, bool with_modifier) {
    if (!current_game || agent.troop_no < 0 || agent.troop_no >= current_game->troop_count) return 0;
    return current_game->get_troop_skill_level(agent.troop_no, skill, with_modifier);
}

// The troop number is checked but the attribute index is not, so a caller has to pass one that
// exists.
int troop_attribute(const Agent& agent, int attribute) {
    if (!current_game || agent.troop_no < 0 || agent.troop_no >= current_game->troop_count) return 0;
    return current_game->troops[agent.troop_no].attributes[attribute];
}

// The division is done in double and narrowed afterwards, so a large tick count keeps its fraction
// as far as a float can hold it.
float mission_seconds() {
    return static_cast<float>(static_cast<double>(Clocks[mission_clock]) /
                              static_cast<double>(ticks_per_unit));
}

// Moves each speed component towards the wanted one by at most limit per frame, so a change of
// direction takes time and a heavy load makes it slower.
void soldier_control(Agent& agent, float dt, bool replaying, int role) {
    float target[2];
    compute_desired_velocity(agent, target);
    agent.desired_speed[0] = target[0];
    agent.desired_speed[1] = target[1];
    const float w = agent.carried_weight;
    const float a1 = static_cast<float>(troop_attribute(agent, 1));
    const float s25 = static_cast<float>(troop_skill(agent, 25, false));
    // With no load, attribute 13 and skill 0 the limit is 5 * (15/15 + 1) = 10 per second, or 0.2
    // in a frame of 0.02 s. A load of 40 lowers it to about 4.8 per second.
    const float limit = dt * 5.0f * (70.0f / (w + 70.0f)) *
                        ((40.0f / (w + 40.0f)) * ((a1 + 2.0f) / 15.0f + s25 / 6.0f) + 1.0f);
    qorVector normal;
    std::uint32_t flags = 0;
    read_ground(agent.ground_face, normal, flags);
    for (int i = 0; i < 2; ++i) {
        float delta = target[i] - agent.speed[i];
        if (delta > limit) delta = limit;
        // The downward limit holds only on ground with a normal z above 0.4. On anything steeper a
        // negative change is applied whole, in a single frame.
        if (delta < -limit && normal.z > 0.4f) delta = -limit;
        agent.speed[i] += delta;
        // A speed that is not finite would feed into every later frame, since each new speed is
        // built on the last one.
        if (!std::isfinite(agent.speed[i])) agent.speed[i] = 0.0f;
    }
    if (!replaying && role != role_client) {
        const qorVector velocity{agent.speed[0], agent.speed[1], 0.0f, 0.0f};
        update_gait_action(agent, velocity, agent.smoothed_turn);
    }
}

// Works in a fixed order: turn, drive or brake, limit by ground and condition, then pick the gait
// from the resulting speed. The gait actions and their cycle time depend on that final speed.
void horse_control(Agent& agent, float dt, bool replaying, float condition) {
    // Riding factor and skill: a rider whose record is not in use counts as none.
    float r = 1.0f;
    // Without a rider the speed formulas use skill 5, while r stays at 1, the value a rider of
    // skill 2 would give: (2 + 25) / 27.
    float k = 5.0f;
    const Agent* rider = agent.rider_id >= 0 ? agent_of(agent.rider_id) : nullptr;
    if (rider) {
        k = static_cast<float>(troop_skill(*rider, 24, true));
        r = (k + 25.0f) / 27.0f;
    }
    float n = 0.0f;
    switch (agent.horse_turn_state) {
    case 1:
        n = 0.7f;
        break;
    case 2:
        n = 1.0f;
        break;
    case -1:
        n = -0.7f;
        break;
    case -2:
        n = -1.0f;
        break;
    default:
        break;
    }
    const int maneuver = agent.horse_item.get_maneuver(nullptr);
    const float m = static_cast<float>(maneuver);
    float v = agent.speed[1];
    // The turn gain falls with speed, and the divisor never drops below 4, which also covers a
    // horse at rest or backing. With maneuver 39, full turn, factors of 1 and dt 0.02, a frame
    // adds 0.1 at speed 8 and 0.2 at rest. Against the damping of 0.9 per frame in
    // update_movement_control, the first case settles at a yaw rate of 1.
    agent.yaw_rate += (m + 1.0f) * dt * n * agent.maneuver_multiplier * r / std::max(v, 4.0f);
    agent.lean_rate -= v * agent.yaw_rate * 0.007f * dt;
    float yaw = agent.yaw_rate * dt + agent.movement_dirf;
    // One wrap is enough as long as the old heading was within -pi to pi and the frame's turn is
    // less than a full circle.
    if (yaw > pi)
        yaw -= two_pi;
    else if (yaw < -pi)
        yaw += two_pi;
    agent.set_yaw(yaw);

    const std::int32_t bits = agent.control.movement_flags;
    // Flag 0x10 means driving forward and 0x20 backing. They outlast the frame and decide whether
    // the same input starts, speeds up or brakes the horse.
    const bool forward = (agent.walk_state & 0x10) != 0;
    const bool backing = (agent.walk_state & 0x20) != 0;
    if (bits & 0x10) {
        if (!forward && !backing) {
            agent.walk_state |= 0x10;
            v = horse_start_speed(maneuver, r);
        } else if (forward) {
            // The gain shrinks to nothing as the speed nears 18. With maneuver 40, skill 5 and
            // speed 8 it is 40 * 8 * 10 * 0.0006 = 1.92 per second.
            v += m * (k + 3.0f) * (18.0f - v) * 0.0006f * dt;
        } else {
            v += dt;
            // Forward input first brakes a backing horse to a stop. Once v is exactly 0 the drive
            // flags are cleared below, and the next frame can start it forward.
            if (v > -0.9f) v = 0.0f;
        }
    } else if (bits & 0x20) {
        // The backing or braking action is not started while the horse turns or stands, because
        // those cases have upper actions of their own.
        if (!replaying && std::fabs(agent.yaw_rate) <= 0.1f && (agent.walk_state & 7) != 1)
            agent.set_action(upper_channel, 566);
        if (!forward && !backing) {
            v = -0.9f;
            agent.walk_state |= 0x20;
        } else if (backing) {
            v -= 0.5f * dt;
        } else {
            // Back input on a horse going forward is a brake: maneuver 40 takes off 3.2 per
            // second, and below 0.9 the horse stops instead of sliding into reverse.
            v -= m * 0.08f * dt;
            if (v < 0.9f) v = 0.0f;
        }
    } else {
        // Without drive input the horse coasts with very little loss, so a gallop goes on until it
        // is braked. Only a speed below 0.9 either way falls to rest.
        v *= 1.0f - 0.01f * dt;
        if (std::fabs(v) < 0.9f) v = 0.0f;
    }
    // The exact comparison works because the branches above assign 0 itself when they stop the
    // horse. A flag left set here would make the next input speed up or brake instead of starting
    // from rest.
    if (v == 0.0f) agent.walk_state &= ~0x30;

    // Horse speed 40, condition 1 and skill 5 give 41 * 0.19 * 1.1, about 8.57.
    float top = static_cast<float>(agent.horse_item.get_horse_speed(nullptr) + 1) * 0.19f * condition *
                (1.0f + k * 0.02f);
    if (rider) top *= rider->riding_speed_factor;
    qorVector normal;
    std::uint32_t flags = 0;
    read_ground(agent.ground_face, normal, flags);
    qorVector d = agent.movement_frame.y_axis.scaled(v);
    d.w = 0.0f;
    // The double cross product keeps the part of the motion that lies in the ground plane, so
    // after normalizing its z is the sine of the slope in the direction of travel. It is built
    // from v, so a backing horse reads the slope behind it, and a horse at rest gets 0.
    qorVector p = cross_product(normal, cross_product(d, normal));
    const float s = p.normalize() > 0.0f ? p.z : 0.0f;
    // Uphill a slope sine of 0.5 leaves 55 percent of the top speed. On flagged steep ground a
    // second factor falls to 0 at normal z 0.5; at 0.77 it is one half.
    if (s > 0.01f) {
        top *= 1.0f - 0.9f * s;
        if (normal.z < 0.9f && (flags & 0x80010u)) top *= std::max(normal.z - 0.5f, 0.0f) * 1.8518518f;
    } else if (s < -0.27f) {
        // Gentle descents cost nothing. At a sine of -0.57 the factor is 1 - 0.3 * 1.3 = 0.61. The
        // steep factor keeps at least 0.05, so a horse can still creep down where it could not
        // climb.
        top *= 1.0f - (-0.27f - s) * 1.3f;
        if (normal.z < 0.8f && (flags & 0x80010u))
            top *= std::max(normal.z - 0.25f, 0.0f) * 1.6666666f + 0.05f;
    }
    // This has to come before the clamp, which would let a value that is not a number through.
    if (!std::isfinite(v)) v = 0.0f;
    // The upper bound is raised to -1 at least because std::clamp needs its bounds in order. The
    // lower bound also limits backing to speed 1.
    v = std::clamp(v, -1.0f, std::max(top, -1.0f));
    agent.speed[1] = v;

    const int gait = next_horse_gait(agent.walk_state & 7, v);
    // The entry for gait 1 is a placeholder: standing takes the branch below, which picks 553 or
    // one of the two turning actions.
    static constexpr int gait_actions[6] = {558, -1, 554, 555, 556, 557};
    static constexpr float gait_factors[6] = {1.0f, 1.0f, 1.7f, 2.0f, 3.0f, 4.8f};
    const float nominal = agent.scale * gait_factors[gait];
    if (!replaying) {
        if (gait == 1) {
            int code = 553;
            if (agent.yaw_rate < -0.1f)
                code = 562;
            else if (agent.yaw_rate > 0.1f)
                code = 563;
            agent.set_action(lower_channel, code);
            const float waited = agent.horse_sound_timer.get_elapsed_time();
            // A standing horse rolls for its sound about every 1.2 seconds with a chance of 1 in
            // 20, and the timer restarts whether or not it sounds. A wait of over 30.2 seconds,
            // possible after time spent in other gaits, makes the sound certain.
            if (waited > 1.2f) {
                if (waited > 30.2f || random_float() < 0.05f) agent.play_sound(false, 108, -1, 0.0f);
                agent.horse_sound_timer.restart();
            }
        } else {
            agent.set_action(lower_channel, gait_actions[gait]);
            if (gait == 5 && agent.horse_sound_timer.get_elapsed_time() > 1.2f && rider &&
                is_player_agent(*rider))
                agent.horse_sound_timer.restart();
        }
    }
    // The ratio fits the leg cycle to the real speed: at scale 1 in gait 4 the nominal speed is 3,
    // so a speed of 4.5 gives 1.5 and a cycle of about 0.67. Backing uses the absolute speed.
    agent.gait_speed_ratio = nominal > 0.0f ? std::fabs(v) / nominal : 0.0f;
    if (!replaying)
        agent.action_channels[lower_channel].cycle_duration =
            agent.gait_speed_ratio > 0.001f ? 1.0f / agent.gait_speed_ratio : 1.0f;
    // Only the low three bits hold the gait. The drive flags beside them have to survive into the
    // next frame.
    agent.walk_state = (agent.walk_state & ~7) | gait;

    if (!replaying) {
        if (agent.yaw_rate < -0.1f) {
            agent.set_action(upper_channel, 564);
            // The step is per frame and not scaled by dt. Repeated, it settles at 0.006 / 0.03 =
            // 0.2 to that side, and fades by 3 percent a frame once the turn ends.
            agent.head_turn = agent.head_turn * 0.97f - 0.006f;
        } else if (agent.yaw_rate > 0.1f) {
            agent.set_action(upper_channel, 565);
            agent.head_turn = agent.head_turn * 0.97f + 0.006f;
        } else {
            agent.head_turn *= 0.97f;
            // While back input is held on a moving horse the upper channel is left alone, or the
            // action 566 set earlier in this frame would be wiped out.
            if ((bits & 0x20) == 0 || gait == 1) agent.set_action(upper_channel, -1);
        }
    }
}

// One timer spaces out the jumps: it is reset to a negative time, and a jump has to wait until it
// reads 0 or more again. A kick on the host resets the same timer, so it delays the next jump too.
void jump_or_kick(Agent& agent, bool replaying, int role, bool riding) {
    const std::int32_t actions = agent.control.action_flags;
    const bool host = is_host_role(role);
    const bool player = is_player_agent(agent);
    const bool in_water = has_current_battle() && current_battle().water_level > agent.position.z;
    if ((actions & 0x10) && agent.jump_timer.get_elapsed_time() >= 0.0f) {
        if (agent.is_horse_agent()) {
            const float v = agent.speed[1];
            const bool fast =
                v > 3.5f || (v > 3.0f && (role == 1 || role == 3) && agent.controller != controller_player);
            if (fast) {
                // Clearing flag 1 puts the agent in the air. The push goes into free_velocity,
                // which move_step adds to the velocity once and then clears.
                agent.motion_flags &= ~1;
                agent.free_velocity.z += 6.0f;
                const Agent* rider = agent.rider_id >= 0 ? agent_of(agent.rider_id) : nullptr;
                if (host) {
                    program_context().host_messages().send_jump(agent);
                    agent.jump_timer.reset(rider && is_player_agent(*rider) ? -4.0f : -3.6f);
                } else {
                    agent.jump_timer.reset(-4.0f);
                }
                if (!replaying) {
                    agent.set_action(lower_channel, 560);
                    agent.play_sound(false, in_water ? 35 : 33, -1, 0.1f);
                }
            }
        } else if (!riding) {
            agent.motion_flags &= ~1;
            // The planar push follows the current speeds, with backward motion counted as 0.1 at
            // most, and is cut to a length of 0.6. A run at 5 therefore adds only 0.6 to the
            // velocity the agent already carries.
            qorVector push = agent.movement_frame.x_axis.scaled(agent.speed[0])
                                 .add(agent.movement_frame.y_axis.scaled(std::max(-0.1f, agent.speed[1])));
            push.z = 0.0f;
            push.w = 0.0f;
            const float length = push.length();
            if (length > 0.6f) push = push.scaled(0.6f / length);
            agent.free_velocity.x += push.x;
            agent.free_velocity.y += push.y;
            agent.free_velocity.z += 4.5f;
            if (host) {
                program_context().host_messages().send_jump(agent);
                agent.jump_timer.reset(player ? -2.0f : -1.7f);
            } else {
                agent.jump_timer.reset(-2.0f);
            }
            if (!replaying) {
                agent.set_action(lower_channel, 3);
                if (module_settings.disable_attack_while_jumping != 0) agent.weapon_action_state = 0;
                agent.play_sound(false, in_water ? 31 : 29, -1, 0.1f);
            }
        }
    }
    if (((actions & 0x10) == 0 || agent.jump_timer.get_elapsed_time() < 0.0f) && agent.kick_enabled != 0 &&
        (actions & 0x10000000) && role != role_client && agent.is_human() && !riding && agent.can_kick()) {
        if (host) {
            program_context().host_messages().send_kick(agent);
            agent.jump_timer.reset(player ? -1.8f : -1.6f);
        }
        if (!replaying) {
            agent.start_kick();
            agent.kick_pending = 1;
        }
    }
    if (!replaying && agent.is_horse_agent() && (actions & 0x4)) {
        agent.play_step_sound(4, false);
        agent.set_action(lower_channel, 559);
    }
}

// The same action bit, 0x20000000, crouches and stands up again. Moving, jumping or kicking also
// ends the crouch, but only the crouch bit plays the stand-up action 124.
void crouch(Agent& agent, bool riding, int stance) {
    const std::int32_t moves = agent.control.movement_flags;
    const std::int32_t actions = agent.control.action_flags;
    const bool player = is_player_agent(agent);
    if (agent.crouch_mode != 0) {
        if ((moves & 0x14000f) || (actions & 0x30000013) || (!player && stance == 1)) {
            agent.crouch_mode = 0;
            // Each change of crouch_mode is followed by this call, so that the scan table does not
            // keep the old value.
            note_agent_scan_fields(agent);
            if (actions & 0x20000000) agent.set_action(lower_channel, 124);
        }
    } else if (agent.is_human() && !riding && (actions & 0x20000000) && (moves & 0x14000f) == 0 &&
               (actions & 0x10000013) == 0 && (player || stance > 1)) {
        agent.crouch_mode = 1;
        note_agent_scan_fields(agent);
        agent.set_action(lower_channel, 123);
    }
}

// A client only clears the agent's own side of the link here; the horse's rider_id and its AI are
// left untouched on that role.
void get_off(Agent& agent, Agent& horse, int role) {
    agent.rider_steering = 0.0f;
    agent.weapon_action_state = 0;
    agent.get_off_guard.arm_once(2.0f);
    if (role != role_client) {
        // The trigger fires before the link is cut, so its handler still finds rider and horse
        // joined. get_on fires its trigger after joining them for the same result.
        fire_rider_trigger(-56, agent.id, horse.id);
        agent.set_action(lower_channel, 141);
        agent.set_action(upper_channel, -static_cast<int>(0x01000021));
        horse.ai.decision_timer.restart();
        horse.ai.decision_interval = 10.0f;
        horse.ai.state = 0;
        // Without this the freed horse would carry on with the last input it was given.
        horse.control.movement_flags = 0;
        horse.rider_id = -1;
        horse.rider_left_time = mission_seconds();
        if (is_host_role(role)) program_context().host_messages().send_rider_link(agent, horse);
    }
    set_proxy_layer(agent, agent.controller == controller_ai ? 3 : 2);
    agent.movement_frame = horse.movement_frame;
    // The body takes over the horse's heading, but its axes are scaled by the agent's own scale,
    // while the movement frame stays as the horse had it.
    qorFrame body = horse.movement_frame;
    body.x_axis = body.x_axis.scaled(agent.scale);
    body.y_axis = body.y_axis.scaled(agent.scale);
    body.z_axis = body.z_axis.scaled(agent.scale);
    agent.body_frame = body;
    agent.horse_id = -1;
    program_context().combat().update_agent_label(agent);
}

// Does nothing but reset the weapon state if no horse qualifies, so the caller checks horse_id to
// learn whether the agent was mounted.
void get_on(Agent& agent, int role) {
    agent.weapon_action_state = 0;
    if (role == role_client) return;
    const int candidate =
        agent.controller == controller_player ? agent.ai.fight_target : find_horse_to_ride(agent);
    Agent* horse = candidate != agent.id ? agent_of(candidate) : nullptr;
    // A fight target may be a person or a dead horse: only a free, living, active horse is mounted.
    if (!horse || !horse->is_horse_agent() || horse->rider_id != -1 || horse->life_state != life_alive ||
        horse->body_state != body_state_active)
        return;
    // Both ends of the link are set before the message, the trigger, the label and the layer
    // change, which all come after a complete pair.
    agent.horse_id = horse->id;
    horse->rider_id = agent.id;
    if (horse->is_retreating > 0) {
        horse->is_retreating = 0;
        horse->ai.state = 0;
    }
    if (is_host_role(role)) program_context().host_messages().send_rider_link(agent, *horse);
    fire_rider_trigger(-55, agent.id, horse->id);
    agent.set_action(lower_channel, 140);
    agent.set_action(upper_channel, -static_cast<int>(0x01000021));
    program_context().combat().update_agent_label(agent);
    stow_for_riding(agent);
    set_proxy_layer(agent, 10);
}

} // namespace

// A kick: the movement control starts it, the agent update tests its hit.
bool Agent::can_kick() const {
    // Only an idle weapon lets the leg go: no attack readied or released, no reload under way.
    return weapon_action_state == 0;
}

void Agent::start_kick() {
    float v = std::hypot(speed[0], speed[1]);
    if (speed[1] > 0.3f) v += 0.5f * speed[1];
    const int upper = action_channels[1].action;
    int code = act_kick_right_leg;
    if (upper >= 0 &&
        (get_attack_action_direction(upper).phase >= 0 || get_defend_action_direction(upper).stage >= 0))
        code = act_prepare_kick_0;
    else if (v > 3.5f)
        code = act_prepare_kick_0 + 1;
    else if (v > 2.3f)
        code = act_prepare_kick_0 + 2;
    else if (v > 1.1f)
        code = act_prepare_kick_0 + 3;
    set_action(0, code);
}

int next_horse_gait(int gait, float speed) {
    gait = std::clamp(gait, 0, 5);
    // Neighbouring moving gaits overlap, so a speed near a bound does not flicker: gait 3 goes up
    // above 3.9, but gait 4 comes down only below 3.8. Each call moves one step at most.
    if (speed > horse_gait_bounds[gait][1])
        ++gait;
    else if (speed < horse_gait_bounds[gait][0])
        --gait;
    return std::clamp(gait, 0, 5);
}

int find_horse_to_ride(const Agent& agent) {
    if (!has_current_battle()) return -1;
    const Battle_context& battle = current_battle();
    const int skill = troop_skill(agent, 24, true);
    const int bonus = current_game && agent.troop_no >= 0 && agent.troop_no < current_game->troop_count
                          ? current_game->troops[agent.troop_no].derived_values[troop_riding_check_bonus]
                          : 0;
    int best = -1;
    float best_score = 0.5f;
    for (int i = 0; i < battle.agents.capacity; ++i) {
        const Agent* horse = battle.agent_at(i);
        if (!horse || !horse->is_horse_agent() || horse->rider_id != -1 || horse->life_state != life_alive ||
            horse->body_state != body_state_active || horse->horse_item.get_difficulty() > skill + bonus)
            continue;
        qorVector to = horse->position.subtract(agent.position);
        to.z = 0.0f;
        to.w = 0.0f;
        const float d = to.length();
        if (d > 0.0f) to = to.scaled(1.0f / d);
        const float c = to.x * agent.control.look_dir.x + to.y * agent.control.look_dir.y;
        // A horse straight ahead on a level look scores 4 / d and one to the side 1 / d. With the
        // starting score of 0.5 that means less than 8 away ahead, less than 2 at the side, and
        // never directly behind. Distances under 1 count as 1.
        const float score = (c + 1.0f) * (c + 1.0f) / std::max(d, 1.0f);
        if (score > best_score) {
            best_score = score;
            best = i;
        }
    }
    return best;
}

void stow_for_riding(Agent& agent) {
    constexpr int act_unequip_shield = 170;
    // Both hands as they were on foot: once the rider is counted as mounted, a left-hand item that
    // cannot be used riding makes the hands read as two-handed and hides it.
    const Item_kind* right = agent.get_wielded_item(0).get_kind();
    const Item_kind* left = agent.get_wielded_item(1).get_kind();
    if (right && (right->flags & kind_not_on_horseback)) {
        agent.set_wielded_slot(0, -1);
        agent.refresh_wielded_items();
    }
    if (left && left->get_type() == item_type_shield && (left->flags & kind_not_on_horseback)) {
        agent.set_wielded_slot(1, -1);
        agent.refresh_wielded_items();
        agent.set_action(upper_channel, act_unequip_shield);
    }
}

void reset_movement(Agent& agent) {
    agent.speed[0] = agent.speed[1] = 0.0f;
    agent.desired_speed[0] = agent.desired_speed[1] = 0.0f;
    agent.yaw_rate = 0.0f;
    agent.lean_angle = agent.lean_rate = 0.0f;
    agent.head_turn = 0.0f;
    // Gait 1 is standing, and writing the whole field also clears the drive flags.
    agent.walk_state = 1;
    agent.gait_speed_ratio = 0.0f;
    agent.free_velocity = {};
    agent.motion_flags |= 1;
}

void update_movement_control(Agent& agent, float dt, bool replaying, int stance) {
    // A bad frame time leaves the agent untouched; a dt of 0 is let through.
    if (!std::isfinite(dt) || dt < 0.0f) return;
    const int role = current_network_role();
    // At dt 0.02 this keeps 90 percent of the turn. The factor is positive only for a dt under
    // 0.2.
    agent.yaw_rate *= 1.0f - 5.0f * dt;
    agent.lean_rate = (agent.lean_rate - agent.lean_angle * 0.2f * dt) * (1.0f - 4.0f * dt) * 0.9f;
    agent.lean_angle += agent.lean_rate;
    if (!replaying && !agent.is_horse_agent() && priority(agent.action_channels[upper_channel]) == 0)
        agent.set_action(upper_channel, -static_cast<int>(0x01000001));
    // A strong enough lower action owns the body: the agent is stopped, and nothing below runs,
    // neither steering nor mounting nor the host's speed message.
    if (priority(agent.action_channels[lower_channel]) > (agent.is_horse_agent() ? 33 : 32)) {
        agent.yaw_rate = 0.0f;
        agent.speed[0] = agent.speed[1] = 0.0f;
        return;
    }
    Agent* horse = agent.horse_id >= 0 ? agent_of(agent.horse_id) : nullptr;
    // riding can be true while horse is null, when the horse's record is gone, so the code below
    // tests the two separately.
    const bool riding = agent.horse_id != -1;
    const bool controlled = (agent.motion_flags & 1) != 0 && agent.control_timer.get_elapsed_time() >= 0.0f;
    if (!controlled) {
        if (riding && !replaying && role != role_client) update_riding_actions(agent);
    } else {
        // Regaining control ends the blame for a push. A fall that starts and lands before that is
        // still credited to the pusher by settle_on_ground.
        agent.pushed_by = -1;
        float condition = 1.0f;
        if (agent.is_horse_agent()) {
            const float water = has_current_battle() ? current_battle().water_level : 0.0f;
            if (water > agent.position.z) {
                // Water half a unit above the horse's position gives 0.7, and from about 1.17 on
                // the floor of 0.3 holds. On dry ground rain and night together give 0.81.
                condition = std::max(1.0f - (water - agent.position.z) * 0.6f, 0.3f);
            } else {
                condition = has_current_battle() && current_battle().raining() ? 0.9f : 1.0f;
                if (!is_daytime()) condition *= 0.9f;
            }
        }
        const Agent* rider = agent.rider_id >= 0 ? agent_of(agent.rider_id) : nullptr;
        // A client reads input only for its own player and the horse that player rides. For the
        // others the three state fields keep the values they already have.
        const bool reads_input =
            role != role_client || is_player_agent(agent) || (rider && is_player_agent(*rider));
        if (reads_input) {
            agent.horse_turn_state = agent.acceleration_state = agent.strafe_state = 0;
            const std::int32_t bits = agent.control.movement_flags;
            if (agent.is_horse_agent()) {
                if (agent.ai_turn_timer.get_elapsed_time() < 0.0f)
                    agent.horse_turn_state = 2 * agent.ai_turn_command;
                else if (bits & 0x40)
                    agent.horse_turn_state = -2;
                else if (bits & 0x80)
                    agent.horse_turn_state = 2;
                // The halving turns 2 into 1, so horse_control uses a turn strength of 0.7 instead
                // of 1.
                if (rider && rider->is_couching_lance()) agent.horse_turn_state /= 2;
            } else {
                agent.acceleration_state = (bits & move_forward) ? 1 : (bits & move_backward) ? -1 : 0;
                agent.strafe_state = ((bits & move_left) ? 1 : 0) - ((bits & move_right) ? 1 : 0);
            }
        }
        if (agent.is_human() && !riding) soldier_control(agent, dt, replaying, role);
        if (agent.is_horse_agent()) horse_control(agent, dt, replaying, condition);
        // crouch comes before jumping because the jump bit also ends a crouch, so the agent is
        // already standing when jump_or_kick starts the leap.
        if (module_settings.can_crouch != 0 && role != role_client) crouch(agent, riding, stance);
        jump_or_kick(agent, replaying, role, riding);
        if (riding && !replaying && role != role_client) update_riding_actions(agent);
    }
    if (is_host_role(role))
        program_context().host_messages().replicate_agent_float(
            agent.id, 2, agent.is_horse_agent() ? agent.speed[1] : 0.0f);
    // A replay recomputes the motion only; mounting, getting off and cheering must not happen a
    // second time.
    if (replaying) return;

    const std::int32_t actions = agent.control.action_flags;
    if (agent.is_human() && horse && (actions & 0x8) && (agent.walk_state & 0x10) && horse->speed[1] < 5.2f)
        agent.set_action(lower_channel, 135);
    if (agent.life_state == life_alive) {
        if ((actions & action_get_off_horse) && riding && agent.get_off_guard.armed == 0) {
            // A rider whose horse record is gone may always get off.
            if (!horse || std::fabs(horse->speed[1]) < 0.0001f) {
                if (horse) {
                    get_off(agent, *horse, role);
                } else {
                    agent.horse_id = -1;
                }
                return;
            }
        } else if ((actions & action_get_on_horse) && !riding && agent.is_human()) {
            get_on(agent, role);
            if (agent.horse_id != -1) return;
        }
    }
    if (agent.is_human() && (agent.control.movement_flags & 0x100000) &&
        agent.action_channels[upper_channel].action != 442 && agent.cheer_count < 3) {
        agent.set_action(upper_channel, 442);
        ++agent.cheer_count;
        agent.play_skin_voice(false, 6);
    }
    // The guard drops once its timer is no longer negative, and until then a further request to
    // get off is ignored.
    agent.get_off_guard.armed =
        agent.get_off_guard.armed && agent.get_off_guard.timer.get_elapsed_time() < 0.0f;
}
