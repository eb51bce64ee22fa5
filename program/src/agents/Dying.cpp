// Bodies after death: the hand-over to the mission's corpses or a fade-out, ragdolls from the
// skeleton model's bone capsules, the death impulse of a killing shot and the pose a ragdoll gives.
#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_animation.h"
#include "program/src/agents/Agent_scan_table.h"
#include "program/src/agents/Agent_sounds.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/data/Item_kind.h"
#include "program/src/shell/Config.h"
#include "program/src/services/Program_context.h"
#include "program/src/shell/Sound_kind_table.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorClock.h"
#include "qor/render/qorSkeleton_model.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorCharacter_proxy.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorPhysics_manager.h"
#include "qor/scene/qorScene.h"
#include "qor/scene/qorSkeleton.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Doubles as a marker: finish_dying takes a proxy out of the world only while its layer is still a
// different one.
constexpr int dead_proxy_layer = 10;
constexpr int saddle_link_layer = 14;
constexpr int snd_body_hits_ground = 91;
constexpr float degrees_to_radians = 0.017453292f;
constexpr float radians_to_degrees = 57.29578f;

Agent* agent_in_use(int id) {
    return has_current_battle() ? current_battle().agent_at(id) : nullptr;
}

// A NaN coordinate fails its comparisons, so it counts as out of range too.
bool within_range(const qorVector& p) {
    return p.x >= -1e6f && p.x <= 1e6f && p.y >= -1e6f && p.y <= 1e6f && p.z >= -1e6f && p.z <= 1e6f;
}

qorSkeleton* skeleton_of(const Agent& agent) {
    return agent_body_skeleton(agent);
}

// The physics model bone record of a skeleton bone, null without one.
const qorBone_record* model_bone(const qorSkeleton& skeleton, int bone) {
    const qorBone& b = skeleton.bones[static_cast<std::size_t>(bone)];
    // A bone without a model index of its own uses its skeleton index; the bounds test below
    // catches one the model does not have.
    const int index = b.model_bone >= 0 ? b.model_bone : bone;
    if (!skeleton.model || index < 0 || index >= static_cast<int>(skeleton.model->bones.size()))
        return nullptr;
    return &skeleton.model->bones[static_cast<std::size_t>(index)];
}

// A bone's frame in the scene, unscaled: the movement frame carries the skeleton frame whose origin
// the agent's scale stretches.
qorFrame bone_scene_frame(const Agent& agent, const qorSkeleton& skeleton, int bone) {
    qorFrame f = skeleton.bones[static_cast<std::size_t>(bone)].skeleton_frame;
    f.o = {f.o.x * agent.scale, f.o.y * agent.scale, f.o.z * agent.scale, 1.0f};
    return agent.movement_frame.transform_frame(f);
}

// Takes degrees and turns about x, then y, then z. The order matters, since rotations about
// different axes do not commute.
qorVector rotate_by_joint_angles(const qorVector& v, const float (&degrees)[3]) {
    qorFrame turn;
    turn.rotate_about_x(degrees[0] * degrees_to_radians);
    turn.rotate_about_y(degrees[1] * degrees_to_radians);
    turn.rotate_about_z(degrees[2] * degrees_to_radians);
    return turn.rotate_to_parent(v);
}

// Limits each component on its own, not the length: with a limit of 50 the result can still be
// about 86.6 long on the diagonal.
qorVector clamped(const qorVector& v, float limit) {
    return {std::clamp(v.x, -limit, limit), std::clamp(v.y, -limit, limit), std::clamp(v.z, -limit, limit),
            0.0f};
}

void add_velocity_to_bodies(const Agent& agent, const qorVector& extra) {
    qorSkeleton* skeleton = skeleton_of(agent);
    if (!skeleton) return;
    for (qorBone& bone : skeleton->bones)
        if (bone.rigid_body)
            physics_manager().set_linear_velocity(
                bone.rigid_body, qorPhysics_manager::get_linear_velocity(bone.rigid_body).add(extra));
}

// Shifts every body by the same offset, so the ragdoll keeps its pose and its joints are not
// strained.
void move_bodies(const Agent& agent, const qorVector& offset) {
    qorSkeleton* skeleton = skeleton_of(agent);
    if (!skeleton) return;
    for (qorBone& bone : skeleton->bones) {
        if (!bone.rigid_body) continue;
        qorFrame f = qorPhysics_manager::get_rigid_body_frame(bone.rigid_body);
        f.o = f.o.add(offset);
        physics_manager().set_rigid_body_frame(bone.rigid_body, f);
    }
}

// The saddle link follows the horse's root bone; a rider's ragdoll rides on with the horse.
void serve_saddle_link(Agent& agent) {
    Agent* horse = agent_in_use(agent.death_horse);
    // A horse id is noted but that agent is gone, so there is no root bone to follow. The bodies
    // get the horizontal part of the velocity stored by create_ragdoll instead.
    if (agent.death_horse >= 0 && !horse) {
        add_velocity_to_bodies(agent, {agent.inherited_velocity.x, agent.inherited_velocity.y, 0.0f, 0.0f});
        return;
    }
    auto* link = static_cast<qorRigid_body*>(agent.saddle_link);
    qorSkeleton* horse_skeleton = horse ? skeleton_of(*horse) : nullptr;
    if (!link || !horse_skeleton || horse_skeleton->bone_count < 1) return;
    qorFrame root = horse->body_frame.transform_frame(horse_skeleton->get_bone_frame(0));
    // body_frame carries the agent's scale in its axes, while a rigid body needs a pure rotation.
    root.x_axis.normalize();
    root.y_axis.normalize();
    root.z_axis.normalize();
    // Must be read before the link moves: its old height decides whether the rider is still on
    // top, and its old origin gives the distance travelled.
    const qorFrame before = qorPhysics_manager::get_rigid_body_frame(link);
    physics_manager().set_rigid_body_frame(link, root);
    if (horse->life_state != life_alive) physics_manager().set_rigid_body_layer(link, dead_proxy_layer);
    qorSkeleton* skeleton = skeleton_of(agent);
    const qorRigid_body* pelvis =
        skeleton && skeleton->bone_count > 0 ? skeleton->bones[0].rigid_body : nullptr;
    // Without a pelvis body the height falls far below any link, so the rider counts as off the
    // horse.
    const float pelvis_height = pelvis ? qorPhysics_manager::get_rigid_body_frame(pelvis).o.z : -1e9f;
    // While the pelvis is above the link's old position the whole ragdoll is carried along: a link
    // moving 0.1 m forward moves each body 0.1 m. Once it is lower, the bodies get the horse's
    // horizontal velocity a single time and then move on their own.
    if (pelvis_height > before.o.z) {
        move_bodies(agent, root.o.subtract(before.o));
    } else if (agent.horse_velocity_pending) {
        agent.horse_velocity_pending = 0;
        add_velocity_to_bodies(agent, {horse->world_velocity.x, horse->world_velocity.y, 0.0f, 0.0f});
    }
}

// A dead or downed body comes to rest: held items above the ground, the pose frozen into the meshes,
// and (where the host decides) the wielded items dropped.
void settle_body(Agent& agent) {
    // Has to come before the freeze, since it still changes bone frames.
    if (agent.is_human()) agent.keep_held_items_above_ground();
    if (qorSkeleton* skeleton = skeleton_of(agent)) skeleton->set_frozen(true);
    const Battle_context& battle = current_battle();
    // In single player the player's own agent keeps its wielded items; a client never drops them
    // itself.
    const bool local_player = current_network_role() == role_single_player && agent.id == battle.player_agent;
    if (current_network_role() == role_client || local_player || !agent.body_entity) return;
    const qorVector& o = agent.body_entity->frame.o;
    if (o.x >= -1.0f && o.y >= -1.0f && o.z >= -1.0f)
        program_context().battle_mission().drop_wielded_items(agent);
}

// Sets both the state and the body_handed_over flag. The flag is what stops finish_dying from
// handing over again or starting a ragdoll afterwards.
void hand_over(Agent& agent, bool snap, bool force) {
    program_context().battle_mission().add_corpse(agent, snap, force);
    agent.body_state = body_state_handed_over;
    agent.body_state_timer.restart();
    agent.body_handed_over = 1;
}

// Fades the body instead of adding a corpse, which is how a retreating agent or its mount
// disappears.
void leave_battle(Agent& agent) {
    agent.fade_out_body();
    agent.life_state = life_left_battle;
    note_agent_scan_fields(agent);
}

} // namespace

void Agent::free_character_proxy() {
    delete character_proxy; // takes its phantom out of the world
    // The null pointer makes later proxy tests fail, and deleting null does nothing, so a second
    // call is harmless.
    character_proxy = nullptr;
}

void Agent::fade_out_body() {
    Battle_context& battle = current_battle();
    if (body_entity) {
        // This id is the record's index and hides the agent's own id inside the block. The message
        // after the block sends the agent's id.
        const int id = battle.fading_out_entities.allocate();
        Fading_out_entity* record = battle.fading_out_entities.record_at(id);
        record->reset();
        record->take_entity(body_entity, true);
        // The fade record has taken the entity over, so the agent must let go of it here.
        detach_body_entity();
        body_state = body_state_handed_over;
        body_state_timer.restart();
    }
    if (is_host_role(current_network_role())) program_context().host_messages().send_agent_faded(id);
}

// Ends the simulation, rests the body and hands it over. The force argument pushes a hand-over
// through even when the body was already handed over; finish_dying uses it for a ragdoll that has
// left the valid range.
void Agent::end_ragdoll(bool force) {
    physics_manager().free_ragdoll_slot(ragdoll_group);
    if (qorSkeleton* skeleton = skeleton_of(*this)) {
        // The bodies belong to the freed slot, so each bone must drop its pointer before anything
        // reads the skeleton again.
        for (qorBone& bone : skeleton->bones)
            bone.rigid_body = nullptr;
        skeleton->physics_driven = 0;
    }
    saddle_link = nullptr; // the slot's extras went with it
    // Marks that the agent holds no ragdoll slot.
    ragdoll_group = -1000;
    ragdoll_active = 0;
    if (life_state != life_alive) settle_body(*this);
    if (body_handed_over && !force) return;
    hand_over(*this, true, force);
}

// Meant to be called repeatedly while a body lies out. It separates a retreating horse from its
// rider, fades retreating agents, and takes other bodies through an optional ragdoll to the
// hand-over. The timers and flags on the agent carry the progress between calls.
void Agent::finish_dying() {
    const int role = current_network_role();
    Agent* rider = agent_in_use(rider_id);
    if (is_retreating == 1 && is_horse_agent() && rider && body_state_timer.get_elapsed_time() > 3.0f) {
        if (is_host_role(role)) {
            program_context().host_messages().send_rider_change(rider->id, -1, rider->coarse_cell);
            program_context().host_messages().send_rider_change(id, -1, nullptr);
        }
        // A client leaves the link alone here; the host announces the change with the two messages
        // above. Moving is_retreating on to 2 keeps this from running again.
        if (role != role_client) {
            rider->horse_id = -1;
            rider_id = -1;
            is_retreating = 2;
        }
    }
    if (body_state != body_state_out) return;

    // Out of the world once: the body no longer blocks anybody.
    if (character_proxy && character_proxy->get_layer() != dead_proxy_layer) {
        character_proxy->set_layer(dead_proxy_layer);
        physics_manager().take_phantom_out_of_world(character_proxy->phantom());
    }

    if (is_retreating != 0) {
        leave_battle(*this);
        // A horse takes its rider along only if the rider is not retreating on his own, while a
        // retreating rider always takes his horse.
        if (is_horse_agent()) {
            if (Agent* r = agent_in_use(rider_id); r && r->is_retreating == 0) leave_battle(*r);
        } else if (Agent* horse = agent_in_use(horse_id)) {
            leave_battle(*horse);
        }
        return;
    }

    if (!ragdoll_active) {
        // After 3 seconds without a ragdoll the body is handed over in the pose it has. Testing
        // this first means that a body handed over now no longer qualifies for a ragdoll below.
        if (!body_handed_over && body_state_timer.get_elapsed_time() > 3.0f) {
            if (life_state != life_alive) settle_body(*this);
            hand_over(*this, false, false);
        }
        if (!body_handed_over && physics_manager().ragdoll_count < config.ragdoll_limit &&
            body_state_timer.get_elapsed_time() > 0.0f && ragdoll_timer.get_elapsed_time() > 0.0f)
            create_ragdoll();
        // Tested again because create_ragdoll leaves the flag unset when the agent has no skeleton
        // or model.
        if (!ragdoll_active) {
            if (character_proxy && body_state == body_state_handed_over) free_character_proxy();
            return;
        }
    }

    const float t = ragdoll_timer.get_elapsed_time();
    qorSkeleton* skeleton = skeleton_of(*this);
    if (impulse_bone >= 0 && t < 0.35f && skeleton) {
        if (physics_manager().ragdoll_count > 0 && impulse_countdown < 0.025f) {
            // The push fades in a straight line from 85 at the start to 0 at 0.35 seconds;
            // halfway, at 0.175, it is 42.5.
            const float f = (0.35f - t) / 0.35f * 85.0f;
            // Walks from the struck bone up to the root. Since apply_death_impulse also passes a
            // share down to the children, bones below several of these ancestors are pushed more
            // than once.
            for (int bone = impulse_bone; bone >= 0 && bone < skeleton->bone_count;
                 bone = skeleton->bones[static_cast<std::size_t>(bone)].parent)
                if (skeleton->bones[static_cast<std::size_t>(bone)].rigid_body)
                    apply_death_impulse(impulse_direction.scaled(0.85f * f), bone);
            impulse_countdown = 0.025f;
        }
        const int watched[2] = {0, 6};
        for (int bone : watched) {
            if (bone >= skeleton->bone_count || !skeleton->bones[static_cast<std::size_t>(bone)].rigid_body)
                continue;
            if (!within_range(qorPhysics_manager::get_rigid_body_frame(
                                  skeleton->bones[static_cast<std::size_t>(bone)].rigid_body)
                                  .o)) {
                end_ragdoll(true);
                // end_ragdoll has already cleared the bodies, so there is nothing left to watch.
                break;
            }
        }
        impulse_countdown -= last_frame_time;
    }
    // The flag is tested again because the range check above may have ended the ragdoll. It ends
    // when at rest after the first second, 10 seconds in if the ground sound was played, and after
    // 30 seconds in every case.
    if (ragdoll_active && ((ground_sound_played && t > 10.0f) || t > 30.0f ||
                           (t > 1.0f && physics_manager().is_ragdoll_at_rest(ragdoll_group))))
        end_ragdoll(false);
    if (character_proxy && body_state == body_state_handed_over) free_character_proxy();
}

// Pushes one bone at its centre and recurses into its children with a weakened impulse. A bone
// without a body passes the push on without taking any itself.
void Agent::apply_death_impulse(const qorVector& impulse, int bone) {
    qorSkeleton* skeleton = skeleton_of(*this);
    if (!skeleton || bone < 0 || bone >= skeleton->bone_count) return;
    qorBone& b = skeleton->bones[static_cast<std::size_t>(bone)];
    if (b.rigid_body) {
        const qorBone_record* record = model_bone(*skeleton, bone);
        // Half the bone's mass, kept between 1 and 10: a mass of 8 gives 4, one of 30 gives 10,
        // and a bone without a record gives 1.
        const float m = std::clamp((record ? record->physics.mass : 2.0f) * 0.5f, 1.0f, 10.0f);
        // Frames shorter than 0.025 seconds count as that long, so a high frame rate does not
        // shrink a single push to nothing.
        const float dt = std::max(last_frame_time, 0.025f);
        const qorVector centre = qorPhysics_manager::get_rigid_body_frame(b.rigid_body).o;
        physics_manager().apply_point_impulse(b.rigid_body, impulse.scaled(m * dt), centre);
    }
    for (int child : b.children) {
        // A bone listed as its own child would otherwise recurse without end.
        if (child == bone) continue;
        apply_death_impulse(impulse.scaled(0.4f + 0.3f * random_float()), child);
    }
}

// Works in order: reserve a slot, work out each bone's velocity from the animation, build one
// capsule per bone joined to its nearest ancestor with a body, then add the whole system to the
// world. A dead rider also gets a capsule standing in for the horse's back.
void Agent::create_ragdoll() {
    qorSkeleton* skeleton = skeleton_of(*this);
    if (!skeleton || !skeleton->model) return;
    ragdoll_group = physics_manager().get_free_ragdoll_slot();
    physics_manager().create_ragdoll_system(ragdoll_group);
    // Replaces an interval that is too small before the velocities are computed; the negated test
    // catches NaN as well.
    if (!(skeleton->last_pose_time >= 0.001f)) skeleton->last_pose_time = 0.1f;
    skeleton->compute_velocities();

    const int n = skeleton->bone_count;
    std::vector<qorVector> velocity(static_cast<std::size_t>(n));
    std::vector<qorFrame> scene(static_cast<std::size_t>(n));
    const qorVector root_velocity = movement_frame.rotate_to_parent(skeleton->root_velocity);
    for (int i = 0; i < n; ++i) {
        scene[static_cast<std::size_t>(i)] = bone_scene_frame(*this, *skeleton, i);
        qorVector v = root_velocity;
        const qorVector at = scene[static_cast<std::size_t>(i)].o;
        // A bone moves with the root plus the turning of each ancestor about its own origin: an
        // ancestor turning at 2 radians per second 0.5 m away adds up to 1 m/s. Ancestors' scene
        // frames must already be filled, so a parent needs a lower index than its children.
        for (int a = i; a >= 0; a = skeleton->bones[static_cast<std::size_t>(a)].parent) {
            const qorVector w = movement_frame.rotate_to_parent(
                skeleton->bones[static_cast<std::size_t>(a)].angular_velocity);
            v = v.add(cross_product(w, at.subtract(scene[static_cast<std::size_t>(a)].o)));
        }
        velocity[static_cast<std::size_t>(i)] = v;
    }
    qorVector base;
    // A rider's bodies start without the horse's speed, which serve_saddle_link deals with later.
    // An agent on foot starts with its own smoothed velocity in base.
    if (Agent* horse = agent_in_use(horse_id)) {
        inherited_velocity = horse->world_velocity;
    } else {
        inherited_velocity = qorVector{};
        base = smoothed_velocity;
    }
    for (int i = 0; i < n; ++i) {
        qorBone& bone = skeleton->bones[static_cast<std::size_t>(i)];
        bone.rigid_body = nullptr;
        const qorBone_record* record = model_bone(*skeleton, i);
        // Such a bone gets no body; pose_from_ragdoll later places it from its parent and local
        // frame.
        if (!record || record->physics.ragdoll_bodies.empty()) continue;
        const qorBone_physics& p = record->physics;
        const qorBone_body& capsule = p.bodies[static_cast<std::size_t>(p.ragdoll_bodies.front())];
        const qorVector a = capsule.points[0].scaled(scale);
        const qorVector b = capsule.points[1].scaled(scale);
        qorVector axis = b.subtract(a);
        axis.w = 0.0f;
        const float length = axis.normalize();
        qorFrame shape;
        // A capsule whose two points coincide has no direction, so its shape keeps the default
        // axes.
        if (length > 0.0f) {
            shape.x_axis = axis;
            // The helper axis must not be parallel to the capsule, or the cross product would
            // vanish. A capsule along z therefore uses y.
            shape.y_axis = std::fabs(axis.z) < 0.9f ? qorVector{0.0f, 0.0f, 1.0f, 0.0f}
                                                    : qorVector{0.0f, 1.0f, 0.0f, 0.0f};
            shape.z_axis = cross_product(shape.x_axis, shape.y_axis);
            shape.z_axis.normalize();
            shape.y_axis = cross_product(shape.z_axis, shape.x_axis);
        }
        shape.o = {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f, 1.0f};
        qorRigid_body* parent = nullptr;
        // Skips ancestors without a body so that the joint chain has no gap. It relies on parents
        // being built earlier in this loop.
        for (int up = bone.parent; up >= 0 && !parent;
             up = skeleton->bones[static_cast<std::size_t>(up)].parent)
            parent = skeleton->bones[static_cast<std::size_t>(up)].rigid_body;
        const qorFrame& world = scene[static_cast<std::size_t>(i)];
        // A jointed body is given relative to its parent's body, the first one in scene space.
        const qorFrame frame =
            parent ? qorPhysics_manager::get_rigid_body_frame(parent).frame_to_local(world) : world;
        const qorVector twist =
            world.rotate_to_parent(rotate_by_joint_angles(p.socket_direction, p.rotations));
        const qorVector plane =
            world.rotate_to_parent(rotate_by_joint_angles(p.plane_direction, p.rotations));
        // The record's limits are in radians and are converted to degrees here, while its joint
        // rotations above are already in degrees.
        bone.rigid_body = physics_manager().create_ragdoll(
            ragdoll_group, parent, p.mass, frame, capsule.radius * scale, length, shape, twist,
            p.cone_limits[0] * radians_to_degrees, p.cone_limits[1] * radians_to_degrees, plane,
            p.plane_limits[0] * radians_to_degrees, p.plane_limits[1] * radians_to_degrees,
            p.twist_limits[0] * radians_to_degrees, p.twist_limits[1] * radians_to_degrees, false);
        if (!bone.rigid_body) continue;
        // The clamps keep a jump in the animation from throwing the ragdoll apart at the start.
        physics_manager().set_linear_velocity(
            bone.rigid_body, clamped(velocity[static_cast<std::size_t>(i)].add(base), 50.0f));
        physics_manager().set_angular_velocity(
            bone.rigid_body, clamped(movement_frame.rotate_to_parent(bone.angular_velocity), 10.0f));
    }
    physics_manager().add_ragdoll_to_world(ragdoll_group);

    Agent* horse = agent_in_use(death_horse);
    qorSkeleton* horse_skeleton = horse ? skeleton_of(*horse) : nullptr;
    if (horse && horse->body_entity && horse_skeleton && horse_skeleton->bone_count > 0) {
        // The capsule starts on the horse's root bone, where serve_saddle_link then keeps it.
        const qorFrame root = horse->body_frame.transform_frame(horse_skeleton->get_bone_frame(0));
        qorFrame shape;
        shape.x_axis = {0.0f, 1.2887f, 0.06f, 0.0f};
        // normalize returns the former length, about 1.29, which becomes the capsule's length at
        // scale 1.
        const float length = shape.x_axis.normalize() * horse->scale;
        shape.y_axis = {0.0f, 0.0f, 1.0f, 0.0f};
        shape.z_axis = cross_product(shape.x_axis, shape.y_axis);
        shape.z_axis.normalize();
        shape.y_axis = cross_product(shape.z_axis, shape.x_axis);
        shape.o = {0.0f, 0.5443f * horse->scale, 0.0f, 1.0f};
        qorRigid_body* link = physics_manager().create_capsule_rigid_body(
            ragdoll_group, 0.2414f * horse->scale, length, 0.0f, root, shape, false);
        physics_manager().set_rigid_body_layer(link, saddle_link_layer);
        // Created in the rider's own ragdoll slot, so freeing that slot also removes it; the agent
        // must not free it separately.
        saddle_link = link;
    }
    ragdoll_active = 1;
    ground_sound_played = 0;
    // On the first frame there is no earlier bone height to compare with, so pose_from_ragdoll
    // plays no ground sound then.
    ragdoll_first_frame = 1;
    horse_velocity_pending = 1;
    skeleton->physics_driven = 1;
}

// Copies the bodies' frames back into the skeleton: the root moves the whole agent, the other
// bones get local frames relative to their parent. Does nothing unless create_ragdoll has set
// physics_driven.
void Agent::pose_from_ragdoll() {
    qorSkeleton* skeleton = skeleton_of(*this);
    if (!skeleton || !skeleton->physics_driven) return;
    const int n = skeleton->bone_count;
    // Keeps its storage between calls to avoid an allocation per body, with one buffer per thread.
    thread_local std::vector<qorFrame> scene;
    scene.assign(static_cast<std::size_t>(n), qorFrame{});
    const bool human = is_human();
    const qorScene* ground = has_current_battle() ? current_battle().scene : nullptr;
    for (int i = 0; i < n; ++i) {
        qorBone& bone = skeleton->bones[static_cast<std::size_t>(i)];
        const qorFrame* parent = bone.parent >= 0 ? &scene[static_cast<std::size_t>(bone.parent)] : nullptr;
        // A bone without a body keeps its last local frame and simply follows its parent; a root
        // without one stays at the movement frame.
        if (!bone.rigid_body) {
            scene[static_cast<std::size_t>(i)] =
                parent ? parent->transform_frame(bone.local_frame) : movement_frame;
            continue;
        }
        qorFrame f = qorPhysics_manager::get_rigid_body_frame(bone.rigid_body);
        scene[static_cast<std::size_t>(i)] = f;
        if (i == 0) {
            if (!within_range(f.o) || !std::isfinite(f.o.x) || !std::isfinite(f.o.y) ||
                !std::isfinite(f.o.z)) {
                Engine_log.write_c_string("\nWarning: Invalid ragdoll status!");
                // Later calls return at the top, so a broken simulation no longer moves the agent.
                // The agent's frames are left as they were.
                skeleton->physics_driven = 0;
                break;
            }
            // The movement frame stays unscaled, while the body and entity frames carry the scale
            // in their axes.
            movement_frame = f;
            body_frame = f;
            body_frame.x_axis = body_frame.x_axis.scaled(scale);
            body_frame.y_axis = body_frame.y_axis.scaled(scale);
            body_frame.z_axis = body_frame.z_axis.scaled(scale);
            body_entity->frame = body_frame;
            body_entity->moved = 1;
            // The entity's frame now holds the root's whole placement, so a local frame here would
            // apply it twice.
            make_identity_frame(bone.local_frame);
        } else if (parent) {
            qorFrame local = parent->frame_to_local(f);
            // The entity frame stretches the skeleton by the scale, so the offset is divided by it
            // first: at scale 1.1 an offset of 0.44 m is stored as 0.4.
            local.o = local.o.scaled(1.0f / (scale > 0.0f ? scale : 1.0f));
            local.o.w = 1.0f;
            bone.local_frame = local;
        }
        const bool sounding = human ? (i == 8 || i == 10 || i == 15) : i == 2;
        if (!sounding) continue;
        const float tolerance = human ? (i == 8 ? 0.35f : 0.15f) : 0.4f;
        // Plays once per ragdoll, when a sounding bone is near the ground and higher than the last
        // stored one. The flag also lets finish_dying end the ragdoll after 10 seconds instead of
        // 30.
        if (!ragdoll_first_frame && !ground_sound_played && f.o.z > ground_sound_frame.o.z && ground &&
            f.o.z - ground->get_ground_height_at(f.o) < tolerance) {
            const float pitch = 0.8f + 0.4f * random_float();
            play_engine_sound(snd_body_hits_ground, f.o, pitch, nullptr);
            ground_sound_played = 1;
        }
        ground_sound_frame = f;
    }
    // Has to run before the held items are adjusted, since that step reads the skeleton frames
    // made from the new local frames.
    skeleton->compute_bone_world_frames();
    keep_held_items_above_ground();
    serve_saddle_link(*this);
    ragdoll_first_frame = 0;
}

// Tilts the bone that holds an item toward the slope of the ground as it gets close, so the item
// lies along the surface instead of sinking in. Only the bone's rotation changes, not its
// position.
void Agent::keep_held_items_above_ground() {
    qorSkeleton* skeleton = skeleton_of(*this);
    const qorScene* scene = has_current_battle() ? current_battle().scene : nullptr;
    if (!skeleton || !scene) return;
    for (int hand = 0; hand < 2; ++hand) {
        const Item_kind* kind = get_wielded_item(hand).get_kind();
        if (!kind) continue;
        int bone = kind->get_wield_bone();
        // For these two bones the parent is turned instead, and the item follows as its child.
        if (bone == 14 || bone == 19) bone = skeleton->bones[static_cast<std::size_t>(bone)].parent;
        if (bone < 0 || bone >= skeleton->bone_count) continue;
        skeleton->get_bone_frame(bone);
        const qorFrame& placed = body_entity->frame;
        const qorFrame world =
            placed.transform_frame(skeleton->bones[static_cast<std::size_t>(bone)].skeleton_frame);
        float height = no_ground_height;
        qorBody_part* face = nullptr;
        scene->get_ground_height(world.o, height, &face);
        // The cast to qorQuad below is valid only for a face. A null face means no ground was
        // found.
        if (!face || face->get_type() != body_part_face) continue;
        // Bone 18 reacts earlier for long items: a length of 1.5 m gives a margin of 0.75 m, while
        // one of up to 1 m keeps 0.5.
        const float margin = bone == 18 ? std::max(0.5f, kind->get_length_m() * 0.5f) : 0.5f;
        if (!(world.o.z < height + margin)) continue;
        // Rises from 0 at the margin to 1 at the ground: with a margin of 0.5 and the bone 0.2 m
        // up, the tilt is 0.6 of the way.
        const float e = std::min(1.0f, (height + margin - world.o.z) / margin);
        const qorVector normal = static_cast<const qorQuad*>(face)->normal;
        auto onto_plane = [&](const qorVector& a) {
            return a.subtract(normal.scaled(dot_product(a, normal)));
        };
        qorFrame flat = world;
        flat.y_axis = onto_plane(world.y_axis);
        flat.z_axis = normal;
        // A y axis standing along the normal leaves nothing in the plane, and no direction could
        // be made from it.
        if (!(flat.y_axis.length() > 1e-4f)) continue;
        flat.orthonormalize();
        qorFrame blended = world;
        blended.x_axis = world.x_axis.scaled(1.0f - e).add(flat.x_axis.scaled(e));
        blended.y_axis = world.y_axis.scaled(1.0f - e).add(flat.y_axis.scaled(e));
        blended.z_axis = world.z_axis.scaled(1.0f - e).add(flat.z_axis.scaled(e));
        // A linear mix of two rotations is no longer orthogonal or of unit length, so it must be
        // repaired before it is used as a frame.
        blended.orthonormalize();
        qorBone& b = skeleton->bones[static_cast<std::size_t>(bone)];
        // Back into skeleton space (the entity frame carries the scale), then relative to the parent.
        qorFrame unscaled = placed;
        const float s = scale > 0.0f ? scale : 1.0f;
        unscaled.x_axis = unscaled.x_axis.scaled(1.0f / s);
        unscaled.y_axis = unscaled.y_axis.scaled(1.0f / s);
        unscaled.z_axis = unscaled.z_axis.scaled(1.0f / s);
        qorFrame in_skeleton = unscaled.frame_to_local(blended);
        // Puts the old origin back, so the hand stays attached to the arm.
        in_skeleton.o = b.skeleton_frame.o;
        b.local_frame =
            b.parent >= 0 ? skeleton->bones[static_cast<std::size_t>(b.parent)].skeleton_frame.frame_to_local(
                                in_skeleton)
                          : in_skeleton;
        // Done per hand, so that the second hand reads frames that already include the change made
        // for the first.
        skeleton->compute_bone_world_frames();
    }
}
