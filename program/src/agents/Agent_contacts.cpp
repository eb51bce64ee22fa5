/*
 * Tests an agent's movement capsule against the agents and scene props near it and corrects the
 * step it is about to make. The capsule is built at the agent's position and shifted by the wanted
 * step d; the pass then goes through the entities found one by one, changing d, the turn, the
 * position correction and the blocked flag, and moving the capsule along so that later entities
 * meet the corrected place. Contacts between agents may also store blows for charges, falls and
 * bumped archers. A client resolves the movement but leaves the blows to the host.
 */
#include "program/src/agents/Agent_contacts.h"

#include "program/src/agents/Agent.h"
#include "program/src/agents/Battle_helpers.h"
#include "program/src/agents/Agent_animation.h"
#include "program/src/agents/Agent_blows.h"
#include "program/src/agents/Agent_movement.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/data/Action_set.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Troop.h"
#include "qor/core/Module_settings.h"
#include "qor/scene/Body_contact.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"
#include "qor/scene/qorSkeleton.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr float pi = 3.14159265f;
constexpr std::int32_t agent_body_kind = 11;
constexpr std::int32_t scene_prop_kind = 0;

float mission_seconds() {
    // Divided as doubles and narrowed last, so that a large tick count does not lose its low
    // digits first.
    return static_cast<float>(static_cast<double>(Clocks[mission_clock]) /
                              static_cast<double>(ticks_per_unit));
}

const Troop* troop_of(const Agent& agent) {
    return agent_troop(agent);
}

int riding_skill(const Agent& rider) {
    if (!troop_of(rider)) return 0;
    return current_game->get_troop_skill_level(rider.troop_no, 24, true);
}

bool is_supported(const Agent& agent) {
    return (agent.motion_flags & 1) != 0;
}

bool on_foot(const Agent& agent) {
    return agent.is_human() && agent.horse_id < 0;
}

qorVector facing_of(const Agent& agent) {
    return {agent.movement_dir.x, agent.movement_dir.y, 0.0f, 0.0f};
}

void move_capsule(qorCapsule& capsule, const qorVector& by) {
    capsule.set_segment(capsule.end_a.add(by), capsule.end_b.add(by), capsule.radius);
}

// Folds an angle difference by steps of pi into [-pi/2, pi/2].
float fold_half_turn(float a) {
    if (!std::isfinite(a)) return 0.0f;
    // Headings along the same line count as parallel whichever way they point: 3.0 folds to about
    // -0.14. The sign of the facings' product tells the two cases apart later.
    a = std::remainder(a, pi);
    return std::clamp(a, -pi * 0.5f, pi * 0.5f);
}

bool is_ranged_type(int type) {
    return type == 8 || type == 9 || type == 10 || type == 16 || type == 17;
}

int right_hand_type(const Agent& agent) {
    Item item;
    item.kind = agent.get_wielded_item_kind(0);
    const Item_kind* kind = item.get_kind();
    // An empty hand gives -1, which is no ranged type.
    return kind ? kind->get_type() : -1;
}

// Whether a soldier runs into an enemy archer who is aiming at it, face to face.
bool bumps_aiming_archer(const Agent& agent, const Agent& archer) {
    return is_ranged_type(right_hand_type(archer)) && archer.attack_ready_action >= 0 &&
           archer.ranged_ready_timer.get_elapsed_time() > 0.0f && agent.weapon_action_state == 1;
}

void bump_archer(Agent& agent, Agent& archer) {
    Blow blow;
    // The raw damage is only 1; the point of this blow is to break off the aim, and the delay
    // after it holds back the next action.
    blow.always_interrupts = 1;
    blow.attacker = agent.id;
    const qorVector facing = facing_of(agent);
    blow.position = agent.position.add(facing.scaled(0.2f));
    blow.position.w = 0.0f;
    blow.push_direction = facing;
    blow.direction = facing;
    blow.bone = 8;
    blow.raw_damage = 1.0f;
    blow.damage_type = 2;
    blow.kill_icon = 2;
    archer.store_received_blow(blow, true);
    archer.delay_next_action(0.6f);
}

void fall_against_body(Agent& agent, const qorVector& n) {
    // The cap at 50 bounds the damage, which grows with the square of the speed.
    const float s = std::min(agent.world_velocity.length(), 50.0f);
    const bool human = agent.is_human();
    // Both the speed now and the smoothed downward speed must be high, so a single fast frame or a
    // fast level run does not hurt. Horses are hurt from slightly lower speeds.
    const bool hurt = human ? s > 10.5f && agent.smoothed_velocity.z < -7.5f
                            : s > 9.5f && agent.smoothed_velocity.z < -7.0f;
    if (!hurt) return;
    qorVector u = agent.world_velocity;
    u.w = 0.0f;
    // The normal points from the body hit towards the faller: dropping straight down on (0, 0, 1)
    // gives c 1, a grazing contact about 0.
    const float c = u.normalize() > 0.0f ? -dot_product(n, u) : 0.0f;
    float damage = fall_blow_damage(s, c);
    // A fall worth 21 to a soldier costs a horse 31.5.
    if (!human) damage *= 1.5f;
    // A horse's fall is put down to its rider if it has one, otherwise to the horse itself.
    const int source = agent.is_horse_agent() && agent.rider_id >= 0 ? agent.rider_id : agent.id;
    agent.play_step_sound(5, false);
    const qorVector where = agent.position.add({0.0f, 0.0f, 0.01f, 0.0f});
    agent.store_received_blow(make_fall_blow(source, where, n, damage, human ? 2 : 9), true);
}

void charge(Agent& horse, Agent& victim, const Body_contact& contact, bool client, bool window_open) {
    const qorVector n = contact.normal;
    // The closing speed, positive when the horse moves against the contact normal.
    const float k = -dot_product(horse.world_velocity, n);
    const float v = (k + 0.1f) * horse.speed[1] * 0.007f;
    const Agent* rider = horse.rider_id >= 0 ? current_battle().agent_at(horse.rider_id) : nullptr;
    const float charge_value =
        static_cast<float>(horse.horse_item.get_charge(rider ? troop_of(*rider) : nullptr));
    // With closing speed 8, forward speed 8 and charge 20, v is 8.1 * 8 * 0.007 = 0.45 and the
    // damage about 11.3 before the setting's multiplier.
    const float damage = (charge_value + 5.0f) * v * module_settings.horse_charge_damage_multiplier;
    if (client) {
        // The host deals the damage; the client only stops taking this soldier for a moment. An
        // open window is not opened again, or its one contact would never be the last.
        if (damage > 10.0f && !window_open) {
            // The window lasts 0.3 seconds. Clearing the reported mark lets touch_agent take one
            // more contact with this soldier before it ignores the rest.
            horse.bumped_agent = victim.id;
            horse.bump_reported = 0;
            horse.bump_until = mission_seconds() + 0.3f;
        }
        return;
    }
    Blow blow;
    blow.flags = blow_flag_couched;
    blow.attacker = horse.id;
    blow.position = {contact.point.x, contact.point.y, contact.point.z, 0.0f};
    blow.push_direction = n.scaled(-1.0f);
    blow.push_direction.w = 0.0f;
    blow.direction = blow.push_direction;
    blow.bone = 7;
    // A horse moving away from the contact gives a negative value, which would otherwise reach the
    // victim as negative damage.
    blow.raw_damage = std::max(damage, 0.0f);
    blow.damage_type = 2;
    blow.kill_icon = 3;
    victim.store_received_blow(blow, true);
}

// Horse against horse: steer around the one ahead, or be blocked by it.
void horse_meets_horse(Agent& agent, const Agent& other, const Body_contact& contact, qorVector& push,
                       bool& blocked, bool client) {
    if (std::fabs(agent.speed[1]) <= 0.5f) return;
    const qorVector facing = facing_of(agent);
    const qorVector other_facing = facing_of(other);
    // Only a horse ahead matters; one beside or behind adds nothing to the correction.
    if (dot2(other.position.subtract(agent.position), facing) <= 0.0f) {
        push = {};
        return;
    }
    // A standing horse will not get out of the way, so there is no steering around it.
    if (std::fabs(other.speed[1]) < 0.5f) {
        blocked = true;
        return;
    }
    const float difference = fold_half_turn(other.movement_dirf - agent.movement_dirf);
    const float q = std::fabs(difference);
    const float facings = dot2(facing, other_facing);
    const qorVector& n = contact.normal;
    bool steer = false;
    // Within 9 degrees of parallel, in either direction. A contact nearly straight ahead blocks
    // horses that meet head on, while a glancing one is steered past.
    if (q < 0.15707964f) {
        if (dot2(facing, n) < -0.9f) {
            if (facings >= 0.0f) {
                if (std::fabs(dot2(n, other_facing)) > 0.8f) steer = true;
            } else {
                blocked = true;
            }
        } else {
            steer = true;
        }
    } else if (q < 0.7853982f) {
        // Up to 45 degrees the place of the contact along the other horse decides. Steering is
        // chosen at its front half when both go the same way and at its rear half when they go
        // opposite ways.
        const float p = dot2(contact.point.subtract(other.position), other_facing);
        if ((p > 0.0f && facings > 0.0f) || (p < 0.0f && facings < 0.0f))
            steer = true;
        else if (facings < 0.0f)
            blocked = true;
    } else {
        // Beyond 45 degrees the other horse stands across the path.
        blocked = true;
    }
    if (!steer) return;
    push = {};
    if (!client) {
        // Turns towards the other's heading: headings 1.1 and 1.2 differ by 0.1 and give 1. A
        // client drops the push but gives no turn command.
        agent.ai_turn_command = difference > 0.0f ? 1 : -1;
        agent.ai_turn_timer.reset(-0.21f);
    }
}

// The contact with another agent's body; false when the pass ends here.
bool touch_agent(Agent& agent, Agent& other, qorBody_part& body, qorCapsule& capsule, qorVector& d,
                 float& turn, const qorVector& side, qorVector& correction, bool& blocked, bool client) {
    const bool window_open = client && agent.bumped_agent == other.id && mission_seconds() < agent.bump_until;
    if (other.life_state != life_alive) return true;
    // A mounted soldier is met through the horse, which is an entity of its own.
    if (other.horse_id >= 0 && is_supported(agent)) return true;
    if (other.control_timer.get_elapsed_time() < 0.0f) return true;
    // Tested before the collision, so that after its one contact the soldier is passed through
    // until the window closes.
    if (window_open && agent.bump_reported) return true;
    Body_contact contact;
    if (collide_body_parts(capsule, body, 1, &contact) == 0) return true;
    // Marked only on a real contact; a near miss does not use up the window.
    if (window_open) agent.bump_reported = 1;
    // For a while after the guard is armed a soldier passes through horses, so that one getting
    // off is not pushed away by the horse beside it.
    if (agent.is_human() && other.is_horse_agent() && agent.get_off_guard.armed &&
        !(agent.get_off_guard.timer.get_elapsed_time() > -1.0f))
        return true;
    const qorVector n = contact.normal;
    // The step before the contact is kept so that the cases below can take back part of the change
    // to d.
    const qorVector before = d;
    qorVector push = collide_velocity_with_normal(d, n);
    if (turn != 0.0f) {
        const float k = side.x * n.x + side.y * n.y;
        const float limit = other.is_horse_agent() ? 0.75f : 0.9f;
        // The turn is dropped only when the contact lies squarely on the side named by its sign. A
        // k of 0.8 stops it at a horse, limit 0.75, but not at a soldier, limit 0.9.
        if (std::fabs(k) > limit && (k > 0.0f) == (turn > 0.0f)) turn = 0.0f;
    }
    if (agent.is_horse_agent() && on_foot(other)) {
        if (agent.speed[1] > 0.0f) {
            const Agent* rider = agent.rider_id >= 0 ? current_battle().agent_at(agent.rider_id) : nullptr;
            if (!rider || rider->is_enemy_of(other)) {
                const float keep = 1.0f - horse_ride_through_share(agent);
                push = push.scaled(keep);
                // Only the kept share of the slowing remains: with keep 0.5, a step cut from 0.10
                // to 0.02 comes out as 0.06.
                d = before.add(d.subtract(before).scaled(keep));
            } else {
                // A soldier on the rider's own side does not block the horse, and this also lifts
                // a block set by an entity earlier in the pass.
                blocked = false;
                push = push.scaled(0.8f);
                d = before.add(d.subtract(before).scaled(0.4f));
            }
        }
    } else if (agent.is_horse_agent() && other.is_horse_agent()) {
        horse_meets_horse(agent, other, contact, push, blocked, client);
    } else if (on_foot(agent) && on_foot(other)) {
        if (!client && agent.is_enemy_of(other)) {
            const qorVector towards = other.position.subtract(agent.position);
            // Each must look towards the other; running into an enemy's back neither bumps nor
            // marks anyone.
            if (dot2(agent.control.look_dir, towards) > 0.0f &&
                dot2(other.control.look_dir, towards) < 0.0f) {
                if (bumps_aiming_archer(agent, other)) {
                    bump_archer(agent, other);
                    // Ends the whole pass: the remaining entities are not tested this time, and
                    // this contact's push does not enter the correction.
                    return false;
                }
                agent.touching_enemy = 1;
                other.touching_enemy = 1;
            }
        }
        // Soldiers on foot do not shove each other: the correction stays as it was, while d keeps
        // the change made by the collision.
        push = {};
    }
    // The normal must point upwards enough for the body hit to lie below the faller.
    if (!client && agent.world_velocity.z < -8.0f && n.z > 0.2f) fall_against_body(agent, n);
    correction = correction.subtract(push);
    correction.w = 0.0f;
    // Below this speed a horse only pushes; above it the contact also counts as a charge, unless
    // the rider is on the victim's side.
    if (agent.is_horse_agent() && on_foot(other) && agent.speed[1] > 3.5f &&
        other.control_timer.get_elapsed_time() >= 0.0f) {
        const Agent* rider = agent.rider_id >= 0 ? current_battle().agent_at(agent.rider_id) : nullptr;
        if (!rider || rider->is_enemy_of(other)) charge(agent, other, contact, client, window_open);
    }
    return true;
}

} // namespace

float horse_ride_through_share(const Agent& horse) {
    const Agent* rider = horse.rider_id >= 0 ? current_battle().agent_at(horse.rider_id) : nullptr;
    const Troop* troop = rider ? troop_of(*rider) : nullptr;
    // Charge 20 with riding skill 4 gives 0.28 + 0.25 + 0.056 = 0.586, so the soldier in the way
    // still has about 41 percent of its stopping effect. The upper limit of 0.7 leaves at least 30
    // percent.
    float e = static_cast<float>(horse.horse_item.get_charge(troop)) * 0.014f + 0.25f;
    if (rider) e += static_cast<float>(riding_skill(*rider)) * 0.014f;
    if (!std::isfinite(e)) return 0.0f;
    return std::clamp(e, 0.0f, 0.7f);
}

void build_movement_capsule(const Agent& agent, qorCapsule& capsule) {
    const float s = agent.scale;
    const qorVector p = agent.position;
    if ((agent.is_human() && agent.body_state != body_state_active) ||
        (agent.is_horse_agent() && agent.life_state != life_alive)) {
        // Far below the world: it touches nothing.
        capsule.set_segment({p.x, p.y, -1000.0f, 0.0f}, {p.x, p.y, -1000.1f, 0.0f}, 0.0f);
        return;
    }
    // An armed guard narrows the capsule for soldiers and horses alike; a negative value means
    // that the usual radius holds.
    const float guard_radius = agent.get_off_guard.armed ? 0.25f : -1.0f;
    if (agent.is_horse_agent()) {
        const qorVector f = facing_of(agent);
        auto place = [&](float y, float z) {
            // y runs along the horse's heading and z straight up, so the capsule turns with the
            // horse but does not tilt with the slope.
            return qorVector{p.x + f.x * y * s, p.y + f.y * y * s, p.z + z * s, 0.0f};
        };
        capsule.set_segment(place(-0.3f, 1.05f), place(0.67f, 1.15f),
                            guard_radius > 0.0f ? guard_radius : 0.4f);
        return;
    }
    const float radius = guard_radius > 0.0f ? guard_radius : 0.37f;
    const Action_channel& lower = agent.action_channels[lower_channel];
    // Actions with this flag take the capsule from the posed bones, since the body may then be far
    // from upright. The index is checked first because the action set may be shorter.
    if (agent.body_entity && agent.action_set && lower.action >= 0 &&
        lower.action < agent.action_set->count &&
        (agent.action_set->actions[lower.action].flags & 0x800000)) {
        if (qorSkeleton* skeleton = agent_body_skeleton(agent); skeleton && skeleton->bone_count > 9) {
            const qorVector hip_a = skeleton->get_bone_frame(2).o;
            const qorVector hip_b = skeleton->get_bone_frame(5).o;
            const qorVector head = skeleton->get_bone_frame(9).o;
            qorVector a = hip_a.add(hip_b).scaled(0.5f);
            a.w = 1.0f;
            qorVector b = head;
            b.w = 1.0f;
            const qorFrame& frame = agent.body_entity->frame;
            qorVector wa = transform_point_by_frame(frame, a);
            qorVector wb = transform_point_by_frame(frame, b);
            wa.w = wb.w = 0.0f;
            capsule.set_segment(wa, wb, radius);
            return;
        }
    }
    // At scale 1 the segment runs from 0.75 to 1.45 above the position on foot and from 1.3 to 2.0
    // when mounted, less the push offset.
    const float h = (agent.horse_id >= 0 ? 1.5f : 0.95f) * s;
    const float* o = agent.push_offset;
    capsule.set_segment({p.x - o[0], p.y - o[1], p.z + h - o[2] - 0.2f * s, 0.0f},
                        {p.x - o[0], p.y - o[1], p.z + h - o[2] + 0.5f * s, 0.0f}, radius);
}

void resolve_movement_contacts(Agent& agent, qorCapsule& capsule, qorVector& d, float& turn,
                               const qorVector& side, qorVector& correction, bool& blocked) {
    // An agent that neither moves nor turns skips the query altogether.
    if (d.length_squared() <= 1e-10f && std::fabs(turn) <= 0.00001f) return;
    if (!has_current_battle()) return;
    Battle_context& battle = current_battle();
    if (!battle.scene) return;
    const bool client = current_network_role() == role_client;
    const qorVector grow{0.1f, 0.1f, 0.1f, 0.0f};
    // One list for all agents: the pass runs on the main thread and never nests.
    static std::vector<qorEntity*> entities;
    battle.scene->collect_entities_in_box(capsule.get_bounds_min().subtract(grow),
                                          capsule.get_bounds_max().add(grow), entities);
    // Each entity found (its lines asked for by the query) leads to its body part and, for an agent's
    // body, to the agent: asked for while the ones before are weighed, so that the chain is not
    // waited for link by link.
    constexpr std::size_t ahead = 2;
    const auto prefetch_targets = [&](const qorEntity& entity) {
        if (entity.body_part) __builtin_prefetch(entity.body_part, 0, 3);
        if (entity.owner_kind == agent_body_kind) {
            // The record's place alone: whether it is in use is read when its turn comes.
            if (const Agent* other = battle.agents.checked_record_at(entity.owner_id)) {
                __builtin_prefetch(other, 0, 3);
                __builtin_prefetch(&other->position, 0, 3);
                __builtin_prefetch(&other->control_timer, 0, 3);
            }
        }
    };
    for (std::size_t k = 0; k < ahead && k < entities.size(); ++k)
        prefetch_targets(*entities[k]);
    for (std::size_t i = 0; i < entities.size(); ++i) {
        qorEntity* const entity = entities[i];
        if (i + ahead < entities.size()) prefetch_targets(*entities[i + ahead]);
        if (!entity->body_part) continue;
        if (entity->owner_kind == agent_body_kind) {
            Agent* other = battle.agent_at(entity->owner_id);
            // An agent, its horse and its rider overlap by design and must not push each other
            // apart.
            if (!other || other == &agent || other->id == agent.horse_id || other->id == agent.rider_id)
                continue;
            const qorVector before = d;
            if (!touch_agent(agent, *other, *entity->body_part, capsule, d, turn, side, correction, blocked,
                             client))
                return;
            const qorVector moved = d.subtract(before);
            // The capsule takes only the change made by this contact, as it already stands at the
            // step as it was before.
            if (moved.x != 0.0f || moved.y != 0.0f || moved.z != 0.0f) move_capsule(capsule, moved);
        } else if (entity->owner_kind == scene_prop_kind) {
            Body_contact contact;
            if (collide_body_parts(capsule, *entity->body_part, 1, &contact) == 0) continue;
            const qorVector out = contact.normal.scaled(contact.depth);
            // A contact that is not finite is dropped here, since it would otherwise spoil d, the
            // capsule and the correction for the rest of the pass.
            if (!std::isfinite(out.x) || !std::isfinite(out.y) || !std::isfinite(out.z)) continue;
            // Props push out by the full depth: depth 0.05 along (1, 0, 0) adds 0.05 to the x of
            // d, capsule and correction alike.
            d = d.add(out);
            d.w = 0.0f;
            move_capsule(capsule, out);
            correction = correction.add(out);
            correction.w = 0.0f;
        }
    }
}

void resolve_contacts_at_target(Agent& agent, qorVector& d, float& turn, const qorVector& side,
                                qorVector& correction, bool& blocked) {
    qorCapsule capsule;
    build_movement_capsule(agent, capsule);
    // The capsule is built at the present position, so it must be shifted by d before the pass;
    // contacts are then found where the step ends.
    move_capsule(capsule, d);
    resolve_movement_contacts(agent, capsule, d, turn, side, correction, blocked);
}
