/*
 * Moves an agent that is not riding through one frame and decides what it stands on. move_step
 * adds gravity and pending pushes when the agent lacks ground control; move_with_proxy then builds
 * the velocity, sweeps the proxy and lets the contacts correct the result. settle_on_ground finds
 * the ground under that target, starts or ends a fall, derives the real velocity from the distance
 * covered and commits the position. Flag 1 of motion_flags carries the grounded state from frame
 * to frame, together with ground_face and world_velocity, so these have to stay consistent with
 * the committed position.
 */
#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_blows.h"
#include "program/src/agents/Agent_contacts.h"
#include "program/src/agents/Agent_movement.h"
#include "program/src/agents/Agent_proxy.h"
#include "program/src/agents/Agent_scan_table.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/data/Action_set.h"
#include "program/src/services/Program_context.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Module_settings.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorCharacter_proxy.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The w component is not looked at, so callers clear it themselves where it matters.
bool finite3(const qorVector& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Standing on the ground is not enough: while the control timer is negative the agent is treated
// as thrown, so move_step applies gravity and its speeds do not set the velocity.
bool has_ground_control(const Agent& agent) {
    return (agent.motion_flags & 1) != 0 && agent.control_timer.get_elapsed_time() >= 0.0f;
}

bool is_player_agent(const Agent& agent) {
    return has_current_battle() && current_battle().player_agent == agent.id;
}

void ground_at(const Agent& agent, const qorVector& point, float& height, qorBody_part** face) {
    agent.get_ground_height_at(point, height, face);
    // A wall-like face never reads higher than its highest corner.
    if (*face && (*face)->get_type() == body_part_face) {
        const auto* quad = static_cast<const qorQuad*>(*face);
        if (quad->normal.z < 0.1f && quad->num_edges >= 3) {
            const qorVector* c = quad->corners;
            // A triangle has no fourth corner to read, so it compares three. Of a face with more
            // edges only the first four corners count.
            const float top =
                std::max(std::max(c[0].z, c[1].z), quad->num_edges >= 4 ? std::max(c[2].z, c[3].z) : c[2].z);
            height = std::min(height, top);
        }
    }
}

// Falls back to straight up for a missing face, one of another type or a degenerate normal, so
// callers can use the result without testing it.
qorVector ground_normal(const qorBody_part* face) {
    if (face && face->get_type() == body_part_face) {
        const qorVector& n = static_cast<const qorQuad*>(face)->normal;
        if (finite3(n) && n.length_squared() > 0.5f) return {n.x, n.y, n.z, 0.0f};
    }
    return {0.0f, 0.0f, 1.0f, 0.0f};
}

// A contact counts as footing if it is near enough, flat enough and close to the target in plan.
// Contacts on one side of normal z 0.71 get a wider planar reach than the rest.
struct Footing_rule {
    int count;
    float max_distance;
    // This is compared with a squared distance, so 0.035 means a radius of about 0.19 and the wide
    // reach of 0.15 one of about 0.39.
    float reach;
    bool steep_below; // the steepness bound: normal z above 0.71 (false) or below it (true)
};
constexpr Footing_rule step_down_rule{4, 0.1f, 0.035f, false};
constexpr Footing_rule landing_rule{6, 0.051f, 0.05f, true};

// Any footing among the proxy's closest points; also whether the full answer held a flat point.
bool find_footing(Agent& agent, const qorVector& target, const Footing_rule& rule, int& count,
                  bool& flat_point) {
    count = 0;
    flat_point = false;
    if (!agent.character_proxy) return false;
    // The buffer has to hold the largest count among the rules, which is the 6 of landing_rule.
    qorProxy_contact points[6];
    // The kit's collision tolerance: nothing farther can be footing.
    count = agent.character_proxy->closest_points(points, rule.count, 0.1f);
    bool found = false;
    for (int i = 0; i < count; ++i) {
        const qorProxy_contact& c = points[i];
        // This is noted before the filters, so a flat point that fails as footing still counts for
        // the callers' second test.
        if (c.normal.z >= 0.65f) flat_point = true;
        if (c.shape_kind == shape_kind_mesh_without_triangle) continue;
        if (c.distance < 0.0f || c.distance >= rule.max_distance) continue;
        // When the proxy returned as many points as were asked for, slopes down to normal z 0.4
        // qualify; with fewer contacts the point has to be flatter than 0.6.
        if (c.normal.z <= (count == rule.count ? 0.4f : 0.6f)) continue;
        const float dx = c.position.x - target.x;
        const float dy = c.position.y - target.y;
        const bool bound = rule.steep_below ? c.normal.z < 0.71f : c.normal.z > 0.71f;
        // For a landing, a contact 0.3 away has a squared distance of 0.09: it passes with normal
        // z 0.65, where the bound is 0.15, and fails with 0.9, where it is 0.05.
        if (dx * dx + dy * dy < (bound ? 0.15f : rule.reach)) found = true;
    }
    return found;
}

float fall_damage(float s, const qorVector& normal, const qorVector& velocity) {
    qorVector u = velocity;
    u.w = 0.0f;
    // This is the cosine between the motion and the direction into the surface: 1 for a drop
    // straight onto it, 0 for sliding along it or for no motion.
    const float c = u.normalize() > 0.0f ? -dot_product(normal, u) : 0.0f;
    return fall_blow_damage(s, c);
}

// The ground entity's motion of this frame carried onto a point (the entity's previous frame to its
// current one, scale divided out).
qorFrame unscaled_frame(const qorFrame& frame, const qorVector& scale) {
    qorFrame out = frame;
    if (scale.x == 1.0f && scale.y == 1.0f && scale.z == 1.0f) return out;
    // An axis with zero scale is left as it is, which avoids dividing by zero.
    if (scale.x != 0.0f) out.x_axis = out.x_axis.scaled(1.0f / scale.x);
    if (scale.y != 0.0f) out.y_axis = out.y_axis.scaled(1.0f / scale.y);
    if (scale.z != 0.0f) out.z_axis = out.z_axis.scaled(1.0f / scale.z);
    return out;
}

const qorEntity* moving_ground(const Agent& agent, float dt) {
    const qorBody_part* face = agent.ground_face;
    // Written as a negated comparison, the dt test also rejects a value that is not a number. The
    // caller divides by dt, so it relies on this check.
    if (!face || face->owner_id < 0 || !(dt > 0.0f) || agent.ground_entity_frames > 0 ||
        !has_current_battle())
        return nullptr;
    const qorScene* scene = current_battle().scene;
    const qorEntity* entity = scene ? scene->find_entity_by_id(face->owner_id) : nullptr;
    return entity && entity->is_moving() ? entity : nullptr;
}

// The root displacement per second of the lower channel's action when it moves the body itself.
qorVector root_motion(const Agent& agent, const qorVector& side, const qorVector& forward) {
    const Action_channel& lower = agent.action_channels[lower_channel];
    const Action_set* set = agent.action_set;
    if (!agent.body_entity || !set || lower.action < 0 || lower.action >= set->count) return {};
    const Animation_action& action = set->actions[lower.action];
    if (!(action.flags & 0x4000) || lower.anim_variant < 0 || lower.anim_variant >= action.sequence_count)
        return {};
    const Action_sequence& entry = action.sequences[lower.anim_variant];
    if (!(entry.duration > 0.0f)) return {};
    const float* r = entry.displacement;
    // Displacement over duration gives a speed: 0.9 forward in an action of 0.6 seconds is 1.5 per
    // second. The three entries are side, forward and up.
    const float k = 1.0f / entry.duration;
    qorVector out = side.scaled(r[0] * k).add(forward.scaled(r[1] * k));
    out.z += r[2] * k;
    out.w = 0.0f;
    return finite3(out) ? out : qorVector{};
}

// Shared by all agents, so the warning is written once per run and not once per agent.
bool warned_no_ground = false;

} // namespace

void decay_push_offset(float push_offset[3], float dt) {
    for (int i = 0; i < 3; ++i) {
        float v = std::clamp(push_offset[i], -0.3f, 0.3f);
        // std::clamp passes a value that is not a number straight through, so the check comes
        // after it.
        if (!std::isfinite(v)) v = 0.0f;
        if (v < -0.001f) {
            if (i == 2) {
                // Downward offsets fade in proportion to their size: -0.3 at dt 0.02 becomes -0.3
                // * 0.9 = -0.27. The planar ones move by an almost constant step, here from -0.3
                // to -0.274.
                v = v * (1.0f + dt * 5.0f * (v - 0.7f));
            } else {
                v = v + dt * (1.0f - v);
            }
            if (v > 0.0f) v = 0.0f;
        } else if (v > 0.001f) {
            v = v - (v + 1.0f) * dt;
            // A long frame could carry the step past zero, so the result stops there, and the next
            // frame does not have to pull it back from the other side.
            if (v < 0.0f) v = 0.0f;
        } else {
            v = 0.0f;
        }
        push_offset[i] = v;
    }
}

qorVector collide_velocity_with_normal(qorVector& v, const qorVector& n) {
    const qorVector before = v;
    // g is the speed into the surface and is 0 when moving away, in which case nothing changes.
    // For a velocity of (3, 0, -1) on flat ground g is 1: the fall is removed, friction takes 40
    // percent of the rest, leaving (1.8, 0, 0), and the result is (1.2, 0, -1).
    const float g = std::max(-dot_product(v, n), 0.0f);
    v = v.add(n.scaled(g));
    if (g > 0.0f) v = v.subtract(v.scaled(0.4f * g));
    qorVector change = before.subtract(v);
    change.w = 0.0f;
    return change;
}

void replicate_position(Agent& agent) {
    if (!is_host_role(current_network_role())) return;
    const float p[3] = {agent.position.x, agent.position.y, agent.position.z};
    int cell[3];
    for (int axis = 0; axis < 3; ++axis) {
        // Rounding down keeps the offset between 0 and 20 for negative places too: -5 lies in cell
        // -1 with offset 15.
        cell[axis] = static_cast<int>(std::floor(p[axis] / 20.0f));
        // A step is sent for every cell passed, so going from cell 0 to 2 sends two steps. The
        // stored cell advances with each message and so matches what has been sent.
        while (agent.coarse_cell[axis] != cell[axis]) {
            const int step = agent.coarse_cell[axis] < cell[axis] ? 1 : -1;
            program_context().host_messages().send_cell_step(agent, axis, step);
            agent.coarse_cell[axis] += step;
        }
    }
    // A rider's cell steps are still sent, but no offset of its own, since its horse carries it.
    if (agent.horse_id >= 0 && !agent.is_horse_agent()) return;
    const qorVector offset{p[0] - 20.0f * static_cast<float>(cell[0]),
                           p[1] - 20.0f * static_cast<float>(cell[1]),
                           p[2] - 20.0f * static_cast<float>(cell[2]), 0.0f};
    program_context().host_messages().set_position_offset(agent, offset);
}

void settle_on_ground(Agent& agent, float dt, qorVector& target, const qorVector& correction,
                      float turn_after, float turn_before, bool blocked, bool replaying,
                      const qorVector& requested) {
    const int role = current_network_role();
    const qorVector position = agent.position;
    float height = no_ground_height;
    qorBody_part* face = nullptr;
    ground_at(agent, target, height, &face);
    // Each try takes 5 percent off the move. After 30 tries about a fifth of it is left, so the
    // search ends close to, but not at, the old position.
    for (int tries = 0; !face && tries < 30; ++tries) {
        target = position.add(target.subtract(position).scaled(0.95f));
        ground_at(agent, target, height, &face);
    }
    if (!face) {
        // With still no ground, the last known face is used, then the scene's fallback face, and
        // the target jumps to the first corner of whichever was found.
        face = agent.ground_face;
        if (!face && has_current_battle() && current_battle().scene)
            face = current_battle().scene->find_fallback_ground_face();
        if (face && face->get_type() == body_part_face) {
            const qorVector corner = static_cast<const qorQuad*>(face)->corners[0];
            target = {corner.x, corner.y, std::max(corner.z, 10.0f), 0.0f};
            height = corner.z;
        } else {
            // Nothing known to stand on: the agent stays where it is.
            if (!warned_no_ground) {
                warned_no_ground = true;
                char line[128];
                std::snprintf(line, sizeof line, "WARNING: no ground under agent %d, kept in place\n",
                              agent.id);
                Engine_log.write_c_string(line);
            }
            // The early return skips the commit, so the position and ground face stay as they
            // were, and the cleared velocities keep the agent from drifting.
            target = position;
            agent.world_velocity = {};
            agent.speed[0] = agent.speed[1] = 0.0f;
            return;
        }
    }
    const bool human = agent.is_human();
    const float forward = agent.speed[1];
    if (agent.motion_flags & 1) {
        // Positive p means the ground at the target lies below the agent, negative p that it lies
        // above.
        float p = position.z - height;
        bool grounded = false;
        qorVector move = target.subtract(position);
        move.z = 0.0f;
        move.w = 0.0f;
        // An agent that does not move in plan still needs a direction to probe, so it uses the one
        // it faces.
        if (move.normalize() <= 0.0f) move = agent.movement_dir;
        if (p > 0.0f) {
            float ahead_height = no_ground_height;
            qorBody_part* ahead_face = nullptr;
            ground_at(agent, target.add(move.scaled(0.4f)), ahead_height, &ahead_face);
            // Another face a little ahead, from 0.75 below to 0.25 above the agent, means it is
            // crossing a gap or a step. It then stays grounded and keeps the height the sweep gave
            // it instead of dropping in.
            if (ahead_face && ahead_face != agent.ground_face && position.z > ahead_height - 0.25f &&
                position.z < ahead_height + 0.75f) {
                grounded = true;
            } else {
                int count = 0;
                bool flat = false;
                // Otherwise the proxy's own contacts may hold the agent up, as on the rim of an
                // edge where the ground probe already reads the lower level. Clearing p then rules
                // out a fall.
                if (find_footing(agent, target, step_down_rule, count, flat) ||
                    (count == step_down_rule.count && flat && target.z >= position.z)) {
                    grounded = true;
                    p = 0.0f;
                }
            }
        }
        bool cancelled = false;
        // The check covers climbing and entering such a slope. A horse already on flagged ground
        // that is not going up passes without it.
        if (agent.is_horse_agent() && face && (face->flags & 0x80000u) && ground_normal(face).z < 0.8f &&
            (p < 0.0f || !agent.ground_face || !(agent.ground_face->flags & 0x80000u))) {
            // A horse steps onto a steep slope only where the ground goes on at about the same height.
            float ahead_height = no_ground_height;
            qorBody_part* ahead_face = nullptr;
            ground_at(agent, target.add(move.scaled(0.8f)), ahead_height, &ahead_face);
            if (!(ahead_face && ahead_height > height - 0.25f && ahead_height <= height + 0.2f)) {
                target = position;
                face = agent.ground_face;
                height = position.z;
                p = 0.0f;
                cancelled = true;
            }
        }
        if (human && face && (face->flags & 0x80000u)) {
            // On normal z 0.5 the cap is 0.8 + 0.6 = 1.4 when level or climbing and 2.8 when going
            // down. The forward speed cut off is added to blocked_speed.
            const float cap = ground_normal(face).z * 1.6f + (p > 0.0f ? 2.0f : 0.6f);
            const float planar = std::hypot(agent.speed[0], agent.speed[1]);
            if (planar > cap && planar > 0.0f) {
                const float k = cap / planar;
                agent.blocked_speed += agent.speed[1] * (1.0f - k);
                agent.speed[0] *= k;
                agent.speed[1] *= k;
            }
        }
        if (cancelled) {
            // Kept in place on the slope's edge.
        } else if (p > forward * dt + 0.5f && !grounded) {
            const float water = has_current_battle() ? current_battle().water_level : -1e9f;
            // An AI agent moving slower than 5 refuses a drop of more than 2.5 or ground more than
            // 1.5 under water, and stays put. Without a battle the water level is so low that the
            // second test does not apply.
            if (agent.controller == controller_ai && (p > 2.5f || height < water - 1.5f) && forward < 5.0f) {
                cancelled = true;
            } else {
                const Agent* rider = agent.rider_id >= 0 && has_current_battle()
                                         ? current_battle().agent_at(agent.rider_id)
                                         : nullptr;
                // A client starts falls only for its own player and the horse that player rides;
                // for the others it leaves the grounded flag alone.
                if (role != role_client || is_player_agent(agent) || (rider && is_player_agent(*rider))) {
                    agent.motion_flags &= ~1;
                    if (human && p > 1.5f && !replaying) agent.set_action(lower_channel, 4);
                    if (is_host_role(role))
                        program_context().host_messages().send_fall(agent, p > 1.5f && human);
                }
            }
        } else if (p < -1.5f) {
            cancelled = true;
        } else if (!grounded) {
            target.z = height;
            // The snap to the ground is instant, so a larger height change goes into push_offset,
            // which decay_push_offset then eases out over the following frames.
            if (std::fabs(p) > 0.06f) agent.push_offset[2] += p;
        }
        if (cancelled) {
            // Place and face go back together, because the commit below stores them as a pair.
            target = position;
            face = agent.ground_face;
        }
    } else {
        if (height > target.z) {
            target.z = height;
            // Ground above the target always ends the fall, whatever the vertical speed.
            agent.motion_flags |= 1;
        } else if (agent.world_velocity.z < 3.0f) {
            int count = 0;
            bool flat = false;
            if (find_footing(agent, target, landing_rule, count, flat) ||
                (count > 4 && flat && target.z >= position.z))
                agent.motion_flags |= 1;
        }
        if (agent.motion_flags & 1) {
            // This reads the velocity of the approach, so it has to come before world_velocity is
            // rebuilt from the distance covered.
            const float s = std::min(agent.world_velocity.length(), 50.0f);
            const bool in_water = has_current_battle() && current_battle().water_level > target.z;
            if (!replaying) {
                if (agent.is_horse_agent()) {
                    agent.set_action(lower_channel, 561);
                    agent.play_sound(false, in_water ? 36 : 34, -1, 0.1f);
                } else {
                    agent.set_action(lower_channel, s > 10.0f ? 6 : 5);
                    agent.play_sound(false, in_water ? 32 : 30, -1, 0.1f);
                }
            }
            // Both the speed and the smoothed fall speed have to be high. The smoothed value lags
            // behind, so a single fast frame does not hurt the agent.
            const bool hurt = human ? s > 10.5f && agent.smoothed_velocity.z < -7.5f
                                    : s > 9.0f && agent.smoothed_velocity.z < -6.5f;
            if (role != role_client && hurt) {
                const qorVector normal = ground_normal(face);
                float damage = fall_damage(s, normal, agent.world_velocity);
                if (!human) damage *= 1.5f;
                // The blow to a ridden horse is credited to its rider. A recorded pusher whose
                // agent is still in use takes precedence over both.
                int source = agent.is_horse_agent() && agent.rider_id >= 0 ? agent.rider_id : agent.id;
                if (agent.pushed_by >= 0 && has_current_battle() &&
                    current_battle().agent_at(agent.pushed_by))
                    source = agent.pushed_by;
                const qorVector where = target.add({0.0f, 0.0f, 0.01f, 0.0f});
                agent.store_received_blow(make_fall_blow(source, where, normal, damage, human ? 2 : 9), true);
                agent.play_step_sound(5, false);
            }
        }
    }

    if (dt > 0.00001f && finite3(target)) {
        qorVector d = target.subtract(position);
        d.w = 0.0f;
        if (agent.control_timer.get_elapsed_time() >= 0.0f || (agent.motion_flags & 1)) {
            // The velocity comes from the distance really covered, so anything that walls,
            // contacts or the settling took away is gone from it as well.
            agent.world_velocity = d.scaled(1.0f / dt);
        } else {
            // Thrown through the air: what a wall took away is gone, gravity's part carries on.
            agent.world_velocity = {d.x / dt, d.y / dt, requested.z, 0.0f};
        }
        // At dt 0.02 the new velocity makes up a tenth of the smoothed one.
        agent.smoothed_velocity =
            agent.smoothed_velocity.scaled(1.0f - 5.0f * dt).add(agent.world_velocity.scaled(5.0f * dt));
        note_agent_scan_fields(agent);
        const bool zero = d.length_squared() == 0.0f;
        // The speeds are reduced only when contacts changed the move in plan; height changes alone
        // do not slow the agent.
        if (correction.x != 0.0f || correction.y != 0.0f) {
            float v = zero ? 0.0f : d.length() / dt;
            float fwd = agent.speed[1];
            if (fwd > v) {
                agent.blocked_speed += fwd - v;
                // A horse that keeps running into something stops dead and plays 559.
                // blocked_speed has to build up past 5.2 first, so a brief touch is not enough.
                if (agent.is_horse_agent() && fwd > 3.0f && v < 4.1f && agent.blocked_speed > 5.2f &&
                    blocked) {
                    v = 0.0f;
                    if (!replaying && role != role_client) {
                        agent.set_action(lower_channel, 559);
                        agent.play_step_sound(4, false);
                    }
                }
                // A soldier loses speed gradually: going 5 but achieving 3 at dt 0.02 gives 5 -
                // 0.02 * 2 * 9.9, about 4.6. A horse drops to the achieved speed at once.
                agent.speed[1] = human ? fwd - dt * (fwd - v) * 9.9f : v;
            }
        }
        if (zero) agent.speed[0] = agent.speed[1] = 0.0f;
    }
    // horse_control has already applied the turn to the heading, so when the contacts reduce it to
    // 0 the same angle is taken back here.
    if (turn_after == 0.0f && turn_before != 0.0f) agent.set_yaw(agent.movement_dirf - turn_before);
    // A target that is not finite or lies beyond 9000 in height is not committed; the last good
    // position and its ground face stay.
    if (finite3(target) && target.z > -9000.0f && target.z < 9000.0f) {
        agent.position = {target.x, target.y, target.z, agent.position.w};
        note_agent_scan_fields(agent);
        replicate_position(agent);
        agent.ground_face = face;
    }
}

namespace {

// Builds the velocity, sweeps the proxy, corrects by contacts, sweeps again if needed, settles,
// and finally puts the proxy where the agent ended up. The order matters, because each stage
// starts from the result of the one before it.
void move_with_proxy(Agent& agent, float dt, bool replaying) {
    // The proxy is made on first use and dereferenced below without a further test.
    if (!agent.character_proxy) create_physics_proxy(agent);
    qorVector forward{agent.movement_dir.x, agent.movement_dir.y, 0.0f, 0.0f};
    if (forward.normalize() <= 0.0f) forward = {0.0f, 1.0f, 0.0f, 0.0f};
    // This is forward turned a quarter to the right: (0, 1) gives (1, 0).
    const qorVector side{forward.y, -forward.x, 0.0f, 0.0f};
    const qorVector root = root_motion(agent, side, forward);
    qorFrame frame;
    frame.x_axis = side;
    frame.y_axis = forward;
    frame.z_axis = {0.0f, 0.0f, 1.0f, 0.0f};
    frame.o = {agent.position.x, agent.position.y, agent.position.z, 1.0f};

    const bool controlled = has_ground_control(agent);
    if (controlled) {
        const qorVector n = ground_normal(agent.ground_face);
        const std::uint32_t flags = agent.ground_face ? agent.ground_face->flags : 0u;
        qorVector along = forward;
        if (flags & 0x80010u) {
            // On flagged ground the forward speed follows the surface instead of pressing into it
            // or leaving it.
            along = cross_product(n, cross_product(forward, n));
            along.w = 0.0f;
            // On steep faces the full planar part is put back before normalizing. Facing up a
            // slope with normal (0, -0.8, 0.6), the direction becomes about (0, 0.90, 0.43)
            // instead of (0, 0.6, 0.8), so more of the speed goes forward.
            if (n.z < 0.8f) {
                along.x = forward.x;
                along.y = forward.y;
            }
            if (along.normalize() <= 0.0f) along = forward;
        }
        agent.world_velocity = side.scaled(agent.speed[0]).add(along.scaled(agent.speed[1]));
        agent.world_velocity.w = 0.0f;
        if (const qorEntity* ground = moving_ground(agent, dt)) {
            const qorFrame before = unscaled_frame(ground->previous_frame, ground->scale);
            const qorFrame now = unscaled_frame(ground->frame, ground->scale);
            // The agent's place is taken into the ground's previous frame and brought back out
            // through its current one. The difference is how far the ground carried it, turning
            // included, and it is added as a velocity.
            qorVector local = before.world_to_local(agent.position);
            local.w = 1.0f;
            const qorVector carried = transform_point_by_frame(now, local);
            qorVector ride = carried.subtract(agent.position).scaled(1.0f / dt);
            ride.w = 0.0f;
            if (finite3(ride)) agent.world_velocity = agent.world_velocity.add(ride);
        }
    }
    // Running uphill can already give upward speed when a jump starts. This limits the total to
    // one and a half times the push.
    if (agent.free_velocity.z > 0.0f && agent.world_velocity.z > 1.5f * agent.free_velocity.z)
        agent.world_velocity.z = 1.5f * agent.free_velocity.z;
    agent.blocked_speed *= 1.0f - dt;
    qorVector& v = agent.world_velocity;
    if ((agent.motion_flags & 1) == 0) {
        float q = v.length_squared();
        const bool under_water = has_current_battle() && current_battle().water_level > agent.position.z;
        // Air drag grows with the square of the speed and is slight: at speed 10 it takes 20
        // percent per second. Under water the square is capped at 10, so at dt 0.02 at most 8
        // percent goes in a frame.
        v = under_water ? v.scaled(1.0f - 0.4f * std::min(q, 10.0f) * dt) : v.scaled(1.0f - 0.002f * q * dt);
    } else {
        v = v.scaled(1.0f - 0.4f * dt);
        // A thrown agent touching the ground keeps its velocity from frame to frame, so it needs
        // this extra loss to slide to a stop.
        if (agent.control_timer.get_elapsed_time() < 0.0f)
            v = v.scaled(agent.is_horse_agent() ? 1.0f - 0.2f * dt : 1.0f - 0.75f * dt);
    }
    if (!finite3(v)) v = {};
    // The action's own motion joins only the sweep. It is subtracted again at the end, or it would
    // pile up in world_velocity from frame to frame.
    const qorVector requested = v.add(root);
    const qorVector target = agent.position.add(requested.scaled(dt));

    qorCharacter_proxy& proxy = *agent.character_proxy;
    if (agent.is_horse_agent())
        proxy.set_transform(frame);
    else
        proxy.set_position(agent.position);
    proxy.velocity = requested;
    // Both collectors are emptied first, so the contacts gathered belong to this frame's sweep.
    agent.cast_collector.reset();
    agent.start_collector.reset();
    Agent_proxy_collector cast(agent, agent.cast_collector);
    Agent_proxy_collector start(agent, agent.start_collector);
    const qorVector gravity{0.0f, 0.0f, -9.8f, 0.0f};
    proxy.integrate(dt, 1.0f / dt, gravity, &cast, &start);

    qorVector delta = proxy.position.subtract(agent.position);
    delta.w = 0.0f;
    if (!finite3(delta)) delta = {};
    // Limits how far contacts can lift the agent in one frame: 0.09 at dt 0.02 when no upward push
    // is pending.
    delta.z = std::min(delta.z, 4.5f * dt + std::max(agent.free_velocity.z, 0.0f));

    float turn = agent.is_horse_agent() ? agent.yaw_rate * dt : 0.0f;
    const float turn_before = turn;
    qorVector correction{};
    bool blocked = false;
    qorVector final_target = agent.position.add(delta);
    {
        const qorVector asked = delta;
        resolve_contacts_at_target(agent, delta, turn, side, correction, blocked);
        // If the contacts leave a move that is not finite, the swept one is used instead.
        if (!finite3(delta)) delta = asked;
        final_target = agent.position.add(delta);
        const qorVector moved = final_target.subtract(proxy.position);
        if ((delta.x != asked.x || delta.y != asked.y || delta.z != asked.z) &&
            moved.length_squared() > 0.0f) {
            // Once more from the corrected place, recovering faster from what it was pushed into.
            proxy.set_position(final_target);
            proxy.velocity = {};
            // Multiplying by 4 and later by 0.25 restores the old value without rounding error.
            // The two have to stay a pair, or the proxy would recover faster with each corrected
            // frame.
            proxy.penetration_recovery_speed *= 4.0f;
            agent.start_collector.reset();
            proxy.integrate(dt, 1.0f / dt, gravity, &cast, &start);
            proxy.penetration_recovery_speed *= 0.25f;
            const qorVector pushed = proxy.position.subtract(final_target);
            if (finite3(pushed)) {
                // The distance of the second push goes into push_offset as well, so it is eased
                // out by decay_push_offset.
                agent.push_offset[0] += pushed.x;
                agent.push_offset[1] += pushed.y;
                agent.push_offset[2] += pushed.z;
                final_target = proxy.position;
            }
        }
    }
    (void)target;
    settle_on_ground(agent, dt, final_target, correction, turn, turn_before, blocked, replaying, requested);

    // Settling may have moved the agent away from the proxy, so the proxy is brought back to the
    // committed position before the next sweep.
    frame.o = {agent.position.x, agent.position.y, agent.position.z, 1.0f};
    if (agent.is_horse_agent())
        proxy.set_transform(frame);
    else
        proxy.set_position(agent.position);
    if (agent.motion_flags & 1) proxy.velocity = agent.world_velocity;
    agent.world_velocity = agent.world_velocity.subtract(root);
}

} // namespace

void move_step(Agent& agent, float dt, bool replaying) {
    if (!(dt > 0.0f) || !std::isfinite(dt)) return;
    if (!has_ground_control(agent)) {
        // Gravity passes through free_velocity into world_velocity, which lasts between frames, so
        // the fall speeds up by 9.8 per second.
        agent.free_velocity.z -= 9.8f * dt;
        agent.world_velocity = agent.world_velocity.add(agent.free_velocity);
        agent.world_velocity.w = 0.0f;
    }
    move_with_proxy(agent, dt, replaying);
    // Cleared only after the sweep, which still reads the upward push for its limits. Leaving it
    // set would apply the same push again in the next frame.
    agent.free_velocity = {};
    decay_push_offset(agent.push_offset, dt);
}
