/*
 * Makes an agent's body entity, places it in the world and derives capsules and bone frames from
 * it. The pose step first turns heading, tilt, lean and scale into the agent's movement and body
 * frames, then copies the body frame to the entity, and last moves the collision capsule, which
 * therefore depends on the entity frame being current. The hit-test capsule is computed separately
 * from the posed bones, with fixed shapes for horses and for agents without a usable skeleton.
 */
#include "program/src/agents/Agent_body.h"

#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_animation.h"
#include "program/src/agents/Agent_movement.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/shell/Config.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"
#include "qor/scene/qorSkeleton.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int banner_label_mesh = 26;
constexpr int name_label_mesh = 27;

qorVector bone_in_world(qorSkeleton& skeleton, int bone, const qorFrame& frame) {
    qorVector p = skeleton.get_bone_frame(bone).o;
    p.w = 1.0f;
    qorVector out = transform_point_by_frame(frame, p);
    out.w = 0.0f;
    return out;
}

qorVector midpoint(const qorVector& a, const qorVector& b) {
    return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f, 0.0f};
}

// The fallback also covers a length that is not a number, since the comparison is then false.
qorVector unit_or(qorVector v, const qorVector& fallback) {
    v.w = 0.0f;
    return v.normalize() > 0.0f ? v : fallback;
}

// The capsule is built at the agent's scale already, so a frame with scaled axes would apply the
// scale twice. A scale that is zero, negative or not a number leaves the frame as it is.
qorFrame without_scale(const qorFrame& frame, float s) {
    if (s == 1.0f || !(s > 0.0f)) return frame;
    qorFrame out = frame;
    out.x_axis = out.x_axis.scaled(1.0f / s);
    out.y_axis = out.y_axis.scaled(1.0f / s);
    out.z_axis = out.z_axis.scaled(1.0f / s);
    return out;
}

// Where the body stands while the agent's own placement drives it.
void place_body(Agent& agent) {
    const float a = agent.movement_dirf + agent.direction_smoothing;
    // Angle 0 faces along +y, and growing angles turn towards -x.
    const qorVector forward0{-std::sin(a), std::cos(a), 0.0f, 0.0f};
    qorVector up{0.0f, 0.0f, 1.0f, 0.0f};
    if (agent.life_state != life_alive) {
        // Outside a battle the tilt stands still, as no time is added.
        const float step = has_current_battle() ? agent.last_frame_time : 0.0f;
        agent.death_tilt = std::clamp(agent.death_tilt + step, 0.0f, 1.0f);
        const float t = agent.death_tilt;
        qorVector n{0.0f, 0.0f, 1.0f, 0.0f};
        if (agent.ground_face && agent.ground_face->get_type() == body_part_face)
            n = static_cast<const qorQuad*>(agent.ground_face)->normal;
        // Blends from upright to the ground normal: t 0.5 on normal (0.6, 0, 0.8) gives (0.3, 0,
        // 0.9) before normalizing.
        up = {t * n.x, t * n.y, t * n.z + 1.0f - t, 0.0f};
        // On steep faces this floor keeps the body from leaning further than about 57 degrees with
        // a unit normal.
        up.z = std::max(up.z, 0.65f);
        up = unit_or(up, {0.0f, 0.0f, 1.0f, 0.0f});
    }
    const qorVector side = unit_or(cross_product(forward0, up), {std::cos(a), std::sin(a), 0.0f, 0.0f});
    // The forward axis is rebuilt from up and side, so on a tilted body the heading follows the
    // slope instead of staying level.
    const qorVector forward = unit_or(cross_product(up, side), forward0);
    qorFrame frame;
    frame.x_axis = side;
    frame.y_axis = forward;
    frame.z_axis = up;
    frame.orthonormalize();
    if (agent.lean_angle != 0.0f && std::isfinite(agent.lean_angle)) {
        // The lean turns the frame about its forward axis.
        const float c = std::cos(agent.lean_angle), s = std::sin(agent.lean_angle);
        // Both old axes are copied first because each new axis needs the two of them.
        const qorVector x = frame.x_axis, z = frame.z_axis;
        frame.x_axis = x.scaled(c).add(z.scaled(s));
        frame.z_axis = z.scaled(c).subtract(x.scaled(s));
    }
    // The animation's root offset lives in the skeleton's channel; the body adds only the smoothing.
    frame.o = {agent.position.x + agent.position_correction.x, agent.position.y + agent.position_correction.y,
               agent.position.z + agent.position_correction.z, 1.0f};
    // The movement frame is kept without scale; only the body frame below carries the scale in its
    // axes.
    agent.movement_frame = frame;
    qorFrame body = frame;
    body.x_axis = body.x_axis.scaled(agent.scale);
    body.y_axis = body.y_axis.scaled(agent.scale);
    body.z_axis = body.z_axis.scaled(agent.scale);
    agent.body_frame = body;
}

} // namespace

qorEntity* create_agent_body_entity(Agent& agent, qorScene& scene, const qorSkeleton_model* model) {
    auto* entity = static_cast<qorStrategic_entity*>(scene.create_entity(entity_type_strategic));
    entity->owner_id = agent.id;
    entity->owner_kind = agent_body_entity_kind;
    if (model) {
        entity->skeleton = new qorSkeleton;
        entity->skeleton->init_from_model(*model);
        // One skeleton channel for each of the agent's two action channels.
        entity->skeleton->set_channel_count(2);
    }
    const float s = agent.scale > 0.0f && std::isfinite(agent.scale) ? agent.scale : 1.0f;
    if (agent.is_horse_agent())
        entity->body_part =
            new qorCapsule(0.4f * s, {0.0f, -0.3f * s, 0.7f * s, 0.0f}, {0.0f, 0.8f * s, 0.8f * s, 0.0f});
    else
        entity->body_part =
            new qorCapsule(0.3f * s, {0.0f, 0.01f * s, 2.3f * s, 0.0f}, {0.0f, 0.0f, 1.3f * s, 0.0f});
    // The body part names the entity and the entity names the agent, so a hit on the part leads
    // back to the agent in two steps.
    entity->body_part->set_owner_id(entity->id);
    agent.body_entity = entity;
    return entity;
}

void body_capsule_ends(const Agent& agent, qorVector& end_a, qorVector& end_b, float& radius) {
    const qorVector p = agent.position;
    if (agent.is_horse_agent()) {
        // Along the world's y axis whatever the heading.
        end_a = {p.x, p.y - 0.3f, p.z + 0.8f, 0.0f};
        end_b = {p.x, p.y + 0.8f, p.z + 0.85f, 0.0f};
        radius = 0.6f;
        return;
    }
    // Bone 9 is the highest one read, hence the count test. A skeleton also implies a body entity,
    // so its frame can be read without another test.
    if (qorSkeleton* skeleton = agent_body_skeleton(agent); skeleton && skeleton->bone_count > 9) {
        const qorFrame& frame = agent.body_entity->frame;
        end_a = midpoint(bone_in_world(*skeleton, 3, frame), bone_in_world(*skeleton, 6, frame));
        end_b = bone_in_world(*skeleton, 9, frame);
        radius = 0.38f * agent.scale;
        return;
    }
    // The segment is one unit long: from 0.3 to 1.3 above the position on foot, from 1.0 to 2.0
    // when mounted.
    const float h = agent.horse_id >= 0 ? 1.5f : 0.8f;
    end_a = {p.x, p.y, p.z + h - 0.5f, 0.0f};
    end_b = {p.x, p.y, p.z + h + 0.5f, 0.0f};
    radius = 0.4f;
    UI_manager.queue_message(qorString("WARNING:CHECK INVALID ENTITY"), 0xFFFFFFFFu);
}

void update_body_capsule(const Agent& agent, qorCapsule& capsule) {
    qorVector end_a, end_b;
    float radius = 0.0f;
    body_capsule_ends(agent, end_a, end_b, radius);
    capsule.set_segment(end_a, end_b, radius);
}

bool update_ragdoll(Agent& agent) {
    qorEntity* entity = agent.body_entity;
    if (!entity) return false;
    if (agent.ragdoll_active) {
        // The ragdoll's bodies pose the skeleton; that is the dying code's.
        agent.pose_from_ragdoll();
    } else if (!agent.body_handed_over) {
        // The frame must be placed before it is copied to the entity. Once the body is handed
        // over, both are left alone and only the capsule below still follows the entity.
        place_body(agent);
        entity->frame = agent.body_frame;
        entity->scale = {agent.scale, agent.scale, agent.scale, 0.0f};
        entity->moved = 1;
    }
    // The collision capsule goes along now: the contact pass of later agents this frame sees it.
    if (entity->body_part) {
        entity->body_part->transform(without_scale(entity->frame, agent.scale));
        // The entity's bounds are taken from the capsule after its move; taken earlier they would
        // describe the last place.
        entity->set_body_bounds(entity->body_part->get_bounds_min(), entity->body_part->get_bounds_max());
    }
    // Labels: the name label stays hidden here; the banner shows over living agents other than the
    // local player's when the options ask for labels.
    if (qorMeta_mesh* name = agent.body_meshes[name_label_mesh]) name->visibility_mask = 0;
    if (qorMeta_mesh* banner = agent.body_meshes[banner_label_mesh]) {
        banner->visibility_mask = 0;
        if (config.display_labels && agent.label_flag && !(agent.agent_flags & 1) &&
            agent.life_state == life_alive) {
            banner->visibility_mask = 0xFFFF;
            return true;
        }
    }
    return false;
}

// The bone's frame is relative to the body, so it is carried through the entity's frame, scale
// included.
bool agent_bone_world_frame(const Agent& agent, int bone, qorFrame& out) {
    qorSkeleton* skeleton = agent_body_skeleton(agent);
    if (!skeleton || bone < 0 || bone >= skeleton->bone_count) return false;
    out = agent.body_entity->frame.transform_frame(skeleton->get_bone_frame(bone));
    return true;
}
