// The AI's think step: keeps the path in order, picks the point to walk toward, steers around
// what stands in the way and frees an agent that is stuck, turns toward the goal or the fight
// target (leading and lifting the aim of a missile), and writes the look of the agent's Ai_control.
// The movement keys and the attack rules of the same step live in Ai_movement.cpp and Ai_attacks.cpp.
#include "program/src/combat/Ai_think.h"

#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_movement.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/combat/Ai_targets.h"
#include "program/src/combat/Orders.h"
#include "program/src/combat/Team.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Troop.h"
#include "program/src/shell/Config.h"
#include "qor/core/qorClock.h"
#include "qor/scene/Body_contact.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Compared with an entity's owner_kind before its owner_id is taken for an agent id.
constexpr std::int32_t agent_body_kind = 11;
constexpr std::uint32_t obstacle_mask = 2;

qorVector slot_point(const Path_slot& slot) {
    return {slot.x, slot.y, slot.z, 0.0f};
}

float distance(const qorVector& a, const qorVector& b) {
    return a.subtract(b).length();
}

// True for a horse agent itself as well as for its rider, whereas rides looks only at horse_id.
// Steering uses this one for its decay and probe lengths, and rides where only a rider is meant.
bool on_horseback(const Agent& agent) {
    return agent.is_horse == 1 || agent.horse_id >= 0;
}

bool rides(const Agent& agent) {
    return agent.horse_id != -1;
}

// The point of the path slot under the cursor; the agent's position for a cursor off the path.
qorVector cursor_point(const Agent& agent) {
    const Agent_ai& ai = agent.ai;
    // The capacity test bounds the index even when path_count is larger than the slot array.
    if (ai.path_cursor < 0 || ai.path_cursor >= ai.path_count || ai.path_cursor >= ai_path_capacity)
        return agent.position;
    return slot_point(ai.path_slots[ai.path_cursor]);
}

// Only marks the path as unusable; slots and cursor stay as they are. In the same step think falls
// back to steer_point_without_path and then serves the request if the agent and the goal are on
// different faces.
void drop_path(Agent_ai& ai) {
    ai.path_request = 1;
    ai.path_valid = 0;
}

// Makes three checks in turn, each of which may drop the path, so path_valid is read again before
// the next one.
void keep_path_in_order(Agent& agent) {
    Agent_ai& ai = agent.ai;
    if (ai.path_valid == 0) return;
    if (ai.goal_kind & 0x2) {
        if (Agent* chased = ai_agent_at(ai.goal_agent)) {
            const AI_mesh_face* face = chased->update_ai_mesh_face();
            // The tolerated drift of the goal grows with the distance, so a far chaser replans
            // less often: at 10 m the chased agent must be more than 4 m from the stored goal, at
            // 50 m more than 8 m. It must also have changed its face.
            if (0.1f * distance(agent.position, chased->position) + 3.0f <
                    distance(chased->position, ai.goal_position) &&
                face != ai.goal_face) {
                ai.goal_position = chased->position;
                ai.goal_face = face;
                drop_path(ai);
            }
        }
    }
    if (ai.path_valid == 0) return;
    // Handles an agent whose position lies outside the outline of its own face. If that is still
    // the path's first face, the path is walked again from slot 0; on any other face it no longer
    // fits and is dropped.
    if (const AI_mesh_face* own = agent.update_ai_mesh_face(); own && !own->contains_xy(agent.position)) {
        if (own != ai.path_faces[0])
            drop_path(ai);
        else
            ai.path_cursor = 0;
    }
    if (ai.path_valid == 0) return;
    const qorVector p = cursor_point(agent);
    const float d = std::hypot(p.x - agent.position.x, p.y - agent.position.y);
    const float arrival = std::max(ai.arrival_distance, 1.0f);
    // d is horizontal only, so a point overhead looks reached. With d at 0.5, a point more than
    // 2.0 above the agent drops the path.
    if (arrival > d && d + 1.5f < p.z - agent.position.z) drop_path(ai); // the point lies high above
}

// Step 5: the steer point without a path.
qorVector steer_point_without_path(Agent& agent) {
    Agent_ai& ai = agent.ai;
    if (ai.goal_kind & 0x2) {
        if (Agent* chased = ai_agent_at(ai.goal_agent)) {
            // Aims ahead of the chased agent by 0.8 of its velocity: one moving at 5 is approached
            // 4 ahead of where it stands.
            qorVector t = chased->position.add(ai_world_movement(*chased).scaled(0.8f));
            if (ai.goal_kind & 0x80) {
                const int code = agent.action_channels[upper_channel].action;
                const float side = code == 275 || code == 276 || code == 280 || code == 285 ? 1.0f : -1.0f;
                const float k = (agent.is_couching_lance() ? 0.25f : 0.4f) * side;
                // Shifts the point at right angles to movement_dir. Facing (0, 1) with side 1, the
                // point moves 0.4 toward +x, the agent's right, or 0.25 when couching; side -1
                // mirrors it.
                t.x += k * agent.movement_dir.y;
                t.y -= k * agent.movement_dir.x;
            }
            // Think compares goal_face with the agent's own face later in the same step, so the
            // goal has to be current before that.
            ai.goal_position = chased->position;
            ai.goal_face = chased->update_ai_mesh_face();
            return t;
        }
        return agent.position;
    }
    if (ai.goal_kind & 0x1) return ai.goal_position;
    return agent.position;
}

// The first scene body the probe capsule touches, with the contact's direction.
qorBody_part* probe_obstacle(const qorScene& scene, qorCapsule& probe, qorVector& normal) {
    // One list for all agents: the think step runs on the main thread and never nests.
    static std::vector<qorBody_part*> parts;
    scene.collect_bodies_in_area(probe.get_bounds_min(), probe.get_bounds_max(), obstacle_mask, parts);
    // Takes the first touching body in the order of the list, which need not be the nearest.
    for (qorBody_part* part : parts) {
        Body_contact contact;
        if (collide_body_parts(probe, *part, 1, &contact) == 0) continue;
        normal = contact.normal;
        return part;
    }
    return nullptr;
}

float obstacle_turn(const Agent& agent, qorBody_part& obstacle, const qorVector& n, const qorVector& d,
                    float bias, bool has_face) {
    const float size =
        (obstacle.bounds_max.x - obstacle.bounds_min.x) + (obstacle.bounds_max.y - obstacle.bounds_min.y);
    if (obstacle.get_type() != body_part_face) {
        // The sign tells on which side of the heading -n points. With d = (0, 1) and -n = (0.5,
        // 0.87), c is -0.5 and the bias moves toward +0.7, to the left.
        const float c = d.x * -n.y - d.y * -n.x;
        const float r = random_float();
        // For an agent on the mesh, an obstacle of size 8 or more gets the left turn whatever the
        // contact's side, so the choice can't alternate between steps.
        if (c <= 0.0f || (has_face && size >= 8.0f)) return (0.5f * r + 0.5f) * (0.7f - bias);
        return (0.5f * r + 0.5f) * (-bias - 0.7f);
    }
    if (size >= (has_face ? 4.0f : 8.0f)) return 0.0f; // a wall or floor too large to walk around
    const float vx = (obstacle.bounds_min.x + obstacle.bounds_max.x) * 0.5f - agent.position.x;
    const float vy = (obstacle.bounds_min.y + obstacle.bounds_max.y) * 0.5f - agent.position.y;
    const float c = vy * d.x - d.y * vx;
    // The wanted angle is 0.03 * q, away from the side of the obstacle's centre: 1.23 with the
    // centre 3 away, 0.75 at 5, near zero at 7. Past about 7.07 it grows again.
    const float q = std::fabs(50.0f - (vx * vx + vy * vy));
    const float r = random_float();
    if (c > 0.0f) return (0.5f * r + 0.5f) * (-0.03f * q - bias);
    return (0.5f * r + 0.5f) * (0.03f * q - bias);
}

// A rider whose probe meets another horse veers to the side where the two would part.
void veer_from_horses(const Agent& agent, const Battle_context& battle, qorCapsule& probe, float& bias) {
    if (!agent.body_entity) return;
    static std::vector<qorEntity*> entities;
    battle.scene->collect_entities_in_box(probe.get_bounds_min(), probe.get_bounds_max(), entities);
    const qorVector& f = agent.body_entity->frame.y_axis;
    const qorVector& up = agent.body_entity->frame.z_axis;
    // The heading turned left by 0.01 radians, used as a trial to see which way changes the angle
    // to the other horse.
    const qorVector turned = f.scaled(std::cos(0.01f)).add(cross_product(up, f).scaled(std::sin(0.01f)));
    const Agent_scan_table& table = battle.scan_table;
    // Bounds the scan lines that may be read; an owner id outside falls through to the agent's
    // record.
    const int scan_count = std::min(battle.agents.count, battle.agents.capacity);
    for (qorEntity* entity : entities) {
        if (entity->owner_kind != agent_body_kind || !entity->body_part) continue;
        // Only horses count: a living agent that is no horse is passed over on its scan line, its
        // record unread.
        const int owner = entity->owner_id;
        if (table.active() && owner >= 0 && owner < scan_count && table.line(owner).living_human()) continue;
        const Agent* other = battle.agent_at(owner);
        // The rider's own horse is left out because the probe starts close in front of the rider
        // and could touch it at every step.
        if (!other || other == &agent || other->id == agent.horse_id || other->id == agent.rider_id ||
            !other->is_horse_agent() || !other->body_entity)
            continue;
        Body_contact contact;
        if (collide_body_parts(probe, *entity->body_part, 1, &contact) == 0) continue;
        const qorVector& g = other->body_entity->frame.y_axis;
        // If the trial left turn lowers the alignment, the bias goes right, otherwise left, so the
        // heading swings toward the other horse's axis. The absolute values make an oncoming horse
        // count like one going the same way.
        const float a = dot_product(f, g);
        const float b = std::fabs(dot_product(turned, g));
        bias += 0.1f * (b < std::fabs(a) ? -1.0f : 1.0f);
    }
}

// Whether a stuck rider would rather walk: it stands well inside the scene on open terrain and its
// division was not told to ride.
bool rider_may_get_off(const Agent& agent, const Battle_context& battle) {
    if ((battle.mission_flags & 0x1) || !battle.scene || !battle.scene->terrain_height_grid) return false;
    const qorVector& p = agent.position;
    if (!(p.x > battle.scene_min_x + 5.0f && p.x < battle.scene_max_x - 5.0f &&
          p.y > battle.scene_min_y + 5.0f && p.y < battle.scene_max_y - 5.0f))
        return false;
    const int record = agent.get_team_record_index();
    if (battle.team_records && record < battle.team_record_count)
        if (const Division* d = battle.team_records[record].division_at(agent.get_division()))
            return d->riding_order != 1;
    // With no team record or division found, no riding order holds the rider in the saddle.
    return true;
}

// Keeps a meter from -1 (stuck) to 1 (moving freely). A step in motion adds 0.2 and a blocked one
// takes 0.03, so from 1 it takes 37 blocked steps to fall below the -0.1 at which steer reacts,
// and a few moving ones to recover.
void update_retreat_measure(Agent& agent, const Battle_context& battle) {
    Agent_ai& ai = agent.ai;
    float m = ai.retreat_measure;
    const float w = agent.smoothed_velocity.length();
    if (w >= 0.3f) {
        m += 0.2f;
    } else if (rides(agent)) {
        // A rider that wants little speed is slow by intent, so standing still must not count as
        // being stuck.
        if (ai.desired_speed <= 0.9f) {
            m += 0.2f;
        } else {
            m -= 0.03f;
            // Reached only while voice_timer is still below zero, since steer otherwise sets the
            // meter back to 1 soon after it passes -0.1.
            if (m < -0.95f && rider_may_get_off(agent, battle)) ai.state = 3;
        }
    } else if (agent.is_horse_agent() || (ai.think_movement & 0x1) == 0) {
        m += 0.2f;
    } else {
        m -= 0.03f;
    }
    ai.retreat_measure = std::clamp(m, -1.0f, 1.0f);
}

// Turns step.steer around the agent by steering_bias, which lasts from step to step. The bias
// first decays, then obstacles, other horses and being stuck add to it, and the sum is applied at
// the end.
void steer(Agent& agent, Think_step& step) {
    Agent_ai& ai = agent.ai;
    // The bias fades by a random few percent to 15 percent a step, so a detour dies out smoothly
    // once nothing renews it. At a factor of 0.9, a bias of 0.5 becomes 0.45.
    ai.steering_bias *= (on_horseback(agent) ? 0.85f : 0.88f) + 0.1f * random_float();
    qorVector d = step.steer.subtract(agent.position);
    const float length = d.normalize();
    Battle_context& battle = current_battle();
    // Without somewhere to go, both the probe and the stuck meter are skipped, so an agent
    // standing at its goal doesn't count as stuck.
    if ((agent.motion_flags & 0x1) && length > 0.1f && !step.near) {
        if (battle.scene) {
            const bool horseback = on_horseback(agent);
            const float offset = horseback ? 0.5f : 0.3f;
            // The probe looks as far as the steer point, within limits: a point 12 away is probed
            // to 5, one 0.4 away to 1 on foot or 2 mounted.
            const float reach = std::min(std::max(horseback ? 2.0f : 1.0f, length), 5.0f);
            const qorVector lift{0.0f, 0.0f, 1.3f, 0.0f};
            qorCapsule probe(0.25f, agent.position.add(d.scaled(offset)).add(lift),
                             agent.position.add(d.scaled(reach)).add(lift));
            qorVector n;
            if (qorBody_part* obstacle = probe_obstacle(*battle.scene, probe, n))
                ai.steering_bias += obstacle_turn(agent, *obstacle, n, d, ai.steering_bias,
                                                  agent.update_ai_mesh_face() != nullptr);
            if (rides(agent)) veer_from_horses(agent, battle, probe, ai.steering_bias);
        }
        update_retreat_measure(agent, battle);
        if (ai.retreat_measure < -0.1f) {
            if (agent.voice_timer.get_elapsed_time() >= 0.0f) {
                // Stuck for a while: a new path, and the next one by this rule not within a minute.
                ai.path_valid = 0;
                ai.retreat_measure = 1.0f;
                ai.path_request = 1;
                agent.voice_timer.reset(-60.0f);
            } else {
                // Pushes further to the side already taken, harder the longer the agent is stuck:
                // at -0.5 with a random 0.5 the push is 0.7. The rare flip below lets it try the
                // other side.
                const float push = (random_float() + 0.5f) * (0.2f - ai.retreat_measure);
                ai.steering_bias += ai.steering_bias < 0.0f ? -push : push;
                if (random_float() < 0.01f) ai.steering_bias = -ai.steering_bias;
            }
        }
    }
    const float bias = ai.steering_bias;
    if (std::fabs(bias) > 0.03f) {
        const float c = std::cos(bias);
        const float s = std::sin(bias);
        // Rotates in the ground plane and keeps height and length: d = (0, 1) with bias 0.5
        // becomes about (-0.48, 0.88).
        const qorVector turned{d.x * c - d.y * s, d.x * s + d.y * c, d.z, 0.0f};
        step.steer = agent.position.add(turned.scaled(length));
    }
}

float missile_speed_of(const Agent& agent) {
    return agent.get_missile_speed();
}

// Takes the direction from saved_destination, else the fight target, else the steer point. The
// first two are measured from step.head, the last from the agent's position.
void choose_desired_direction(Agent& agent, const Think_step& step) {
    Agent_ai& ai = agent.ai;
    const bool aiming = (ai.movement_mode & 0x20) != 0;
    const float speed = aiming ? missile_speed_of(agent) : 0.0f;
    const float level = static_cast<float>(step.level);
    qorVector w;
    const Agent* target = (ai.movement_mode & 0x2) ? ai_agent_at(ai.fight_target) : nullptr;
    if (ai.movement_mode & 0x1) {
        w = ai.saved_destination.subtract(step.head);
    } else if (target) {
        qorVector a = target->position;
        a.z += target->get_head_height() - 0.2f;
        if ((rides(*target) || target->defence_state != 0) && aiming && (ai.order_random & 0x1)) a.z -= 0.4f;
        if (aiming && speed > 0.1f) {
            // Troop level sharpens the lead. The random error is up to 20 percent at level 0 and
            // none from 40; the share k grows from 0.6 to 1 at level 20. At level 10, distance 40,
            // speed 50 and a target moving at 5, the lead is 0.8 * 0.8 * 5 = 3.2, give or take 15
            // percent.
            const float e = std::max(0.0f, 40.0f - level);
            const float u = 1.0f + (random_float() - 0.5f) * 0.01f * e;
            const float k = std::min(0.6f + 0.02f * level, 1.0f);
            const float flight = a.subtract(agent.position).length() / speed;
            a = a.add(target->smoothed_velocity.scaled(k * flight * u));
        }
        w = a.subtract(step.head);
    } else {
        w = step.steer.subtract(agent.position);
        // Standing on the steer point leaves no direction to normalize, so the agent keeps facing
        // the way it moves.
        if (w.length() < 0.001f) w = agent.movement_dir;
    }
    // Must be read before normalize, which scales the height difference away.
    const float rise = w.z;
    const float aim_distance = w.normalize();
    if (aiming) {
        // The lift is off by up to 10 percent at level 0 and exact from level 40.
        const float e = std::max(0.0f, 0.2f - 0.005f * level);
        w.z += compute_aim_lift(speed, aim_distance, rise) * ((random_float() - 0.5f) * e + 1.0f);
        w.normalize();
    }
    w.w = ai.desired_direction.w;
    ai.desired_direction = w;
}

void write_look(Agent& agent, const Think_step& step) {
    Agent_ai& ai = agent.ai;
    // Works on a copy, so the turn below never gets into desired_direction.
    qorVector w = ai.desired_direction;
    const float q = step.turn_value;
    if (std::fabs(q) >= 0.001f && (ai.control.movement_flags & 0xf) &&
        (ai.delayed_action_flags & ai_attack_keys) == 0 && (step.previous_delayed & ai_attack_keys) == 0 &&
        ai.attack_stage != 4) {
        // The eight-way keys then carry the agent the way it wanted to go.
        const float angle = -std::asin(std::clamp(q, -1.0f, 1.0f));
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        w = {w.x * c - w.y * s, w.x * s + w.y * c, w.z, w.w};
    }
    w.normalize();
    ai.control.look = w;
    const float yaw = std::atan2(-w.x, w.y);
    Agent_control turn;
    // Loads the previous yaw, so control.yaw may be overwritten only after update_turn_rate has
    // run.
    turn.look_dirf = ai.control.yaw;
    turn.turn_rate = ai.control.value_a;
    turn.turn_rate_time = ai.control.value_b;
    turn.update_turn_rate(yaw);
    ai.control.value_a = turn.turn_rate;
    ai.control.value_b = turn.turn_rate_time;
    ai.control.yaw = yaw;
}

} // namespace

// Filters out agents not yet spawned but still returns dead ones; ai_agent_alive tests for those.
Agent* ai_agent_at(int id) {
    if (!has_current_battle()) return nullptr;
    Agent* a = current_battle().agent_at(id);
    return a && a->life_state != life_not_spawned ? a : nullptr;
}

// Level 0, the fallback for an unknown troop, gives the widest aiming errors.
int ai_troop_level(const Agent& agent) {
    if (!current_game || agent.troop_no < 0 || agent.troop_no >= current_game->troop_count) return 0;
    return current_game->troops[agent.troop_no].level;
}

// Needs a current battle, which the caller has to make sure of, as ai_division_stance does.
Division* ai_division_of(const Agent& agent) {
    Battle_context& battle = current_battle();
    const int record = agent.get_team_record_index();
    if (!battle.team_records || record >= battle.team_record_count) return nullptr;
    return battle.team_records[record].division_at(agent.get_division());
}

int ai_division_stance(const Agent& agent) {
    const Division* division = has_current_battle() ? ai_division_of(agent) : nullptr;
    return division ? static_cast<int>(division->riding_order) : 0;
}

Division* ai_head_division_of(const Agent& agent) {
    Division* division = ai_division_of(agent);
    if (!division) return nullptr;
    // A division was found, so the team records exist and the index is below their count.
    return &head_division(current_battle().team_records[agent.get_team_record_index()], *division);
}

const Item_kind* ai_wielded_kind(const Agent& agent) {
    const Item item = agent.get_wielded_item(0);
    int kind = item.kind;
    const int slot = agent.wielded_item[0];
    // A weapon in its alternative usage is described by the entry right after its own in
    // item_kinds.
    if (kind >= 0 && slot >= 0 && slot < agent_weapon_slots && agent.item_alternative_usages[slot] != 0)
        ++kind;
    return kind >= 0 && kind < item_kind_count ? &item_kinds[kind] : nullptr;
}

bool ai_wields_ranged(const Agent& agent) {
    const Item_kind* kind = agent.get_wielded_item(0).get_kind();
    return kind && kind->is_ranged_weapon();
}

bool ai_agent_alive(const Agent* agent) {
    return agent && agent->life_state == life_alive;
}

float ai_mission_seconds() {
    return static_cast<float>(static_cast<double>(Clocks[mission_clock]) /
                              static_cast<double>(ticks_per_unit));
}

// A rider moves with its horse's speed, but side and forward are laid out along the rider's own
// movement_frame. Without a body entity they are returned unrotated.
qorVector ai_world_movement(const Agent& agent) {
    const Agent* mover = &agent;
    if (agent.horse_id >= 0)
        if (const Agent* horse = ai_agent_at(agent.horse_id)) mover = horse;
    const float side = mover->speed[0];
    const float forward = mover->speed[1];
    if (!agent.body_entity) return {side, forward, 0.0f, 0.0f};
    const qorFrame& f = agent.movement_frame;
    return f.x_axis.scaled(side).add(f.y_axis.scaled(forward));
}

void Agent::think(std::int32_t previous_delayed) {
    // ground_face is dereferenced below, and the helpers read the current battle.
    if (!ground_face || !has_current_battle()) return;
    Think_step step;
    step.previous_delayed = previous_delayed;
    step.level = ai_troop_level(*this);
    step.option = config.reduce_combat_ai;
    keep_path_in_order(*this);

    const Battle_context& battle = current_battle();
    if (battle.scene && battle.scene->terrain_height_grid) {
        battle.scene->terrain_height_grid->sample(position.x, position.y, &step.terrain_face);
        step.near = ground_face->id != step.terrain_face;
    }
    if (ai.path_valid) {
        advance_path_cursor(step.near);
        step.steer = cursor_point(*this);
    } else {
        step.steer = steer_point_without_path(*this);
    }
    // On the goal's own face no path is computed and the request stays set while the agent walks
    // straight on. If compute_path fails, the steer point found above still holds.
    if (ai.path_request && update_ai_mesh_face() != ai.goal_face) {
        ai.path_valid = compute_path() ? 1 : 0;
        ai.path_request = 0;
        if (ai.path_valid) {
            advance_path_cursor(step.near);
            if (ai.path_valid) step.steer = cursor_point(*this);
        }
    }
    step.head = position;
    step.head.z += rides(*this) ? 2.4f : 1.5f;
    steer(*this, step);
    choose_desired_direction(*this, step);
    // Taken after steer, so the movement follows the detour and not the raw path point.
    ai.movement_vector[0] = step.steer.x - position.x;
    ai.movement_vector[1] = step.steer.y - position.y;

    step.engaging = is_ai_engaging(*this);
    update_ai_movement_bits(*this, step);
    if (step.engaging) {
        const Item_kind* kind = get_wielded_item(0).get_kind();
        if (kind && kind->is_ranged_weapon())
            run_ai_ranged_rules(*this, step);
        else
            run_ai_melee_rules(*this, step);
    } else {
        // A swing still held is let go into a guard.
        if ((previous_delayed & ai_attack_keys) && (previous_delayed & ai_defence_keys) == 0)
            ai.delayed_action_flags |= ai_defend_key;
        ai.attack_stage = 0;
    }
    update_ai_formation_crouch(*this, step);
    // Comes last because it reads the attack keys, attack stage, movement keys and turn_value as
    // the rules above have left them.
    write_look(*this, step);
}
