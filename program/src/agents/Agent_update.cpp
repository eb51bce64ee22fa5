// The agent's own small steps of its frame: the position correction's decay, the sprint flag, the
// horse's pitch, a client's velocity estimate and the carried object. The frame's order and gating
// are the driver's (program/src/missions/Agent_frame.cpp).
#include "program/src/agents/Agent.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/data/Item_kind.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"
#include "qor/scene/qorSkeleton.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float horse_pitch_limit = 0.34f;
constexpr std::uint32_t face_flag_steep_pitch = 0x10;
constexpr std::uint64_t kind_flag_alternate_mode = 0x20000000u;

// The scene entity the agent stands on, when it exists and moves this frame.
const qorEntity* moving_ground_entity(const Agent& agent) {
    if (!agent.ground_face || agent.ground_face->owner_id < 0 || !has_current_battle()) return nullptr;
    const qorScene* scene = current_battle().scene;
    const qorEntity* entity = scene ? scene->find_entity_by_id(agent.ground_face->owner_id) : nullptr;
    return entity && entity->is_moving() ? entity : nullptr;
}

// Divides each axis by its scale. An axis with zero scale is left as it is, since dividing would
// make it infinite.
qorFrame unscaled(const qorFrame& frame, const qorVector& scale) {
    if (scale.x == 1.0f && scale.y == 1.0f && scale.z == 1.0f) return frame;
    qorFrame out = frame;
    for (int i = 0; i < 3; ++i) {
        qorVector& axis = i == 0 ? out.x_axis : i == 1 ? out.y_axis : out.z_axis;
        const float s = i == 0 ? scale.x : i == 1 ? scale.y : scale.z;
        if (s != 0.0f) {
            axis.x /= s;
            axis.y /= s;
            axis.z /= s;
        }
    }
    return out;
}

const Item_kind* kind_at(int kind) {
    Item item;
    item.kind = kind;
    return item.get_kind();
}

} // namespace

// Answers -1 for an empty hand, and for hand 1 while a two-handed grip occupies it. A weapon in
// its alternate mode counts as the next item kind, 121 for 120, so that kind's record must
// directly follow its base kind.
int Agent::get_wielded_item_kind(int hand) const {
    if (hand != 0 && hand != 1) return -1;
    const int slot = wielded_item[hand];
    if (slot < 0 || slot >= agent_item_slots) return -1;
    if (hand == 1 && two_handed) return -1;
    const int kind = items[slot].kind;
    if (kind < 0) return -1;
    if (slot < agent_weapon_slots && item_alternative_usages[slot] != 0) {
        const Item_kind* record = kind_at(kind);
        if (record && (record->flags & kind_flag_alternate_mode) != 0) return kind + 1;
    }
    return kind;
}

void Agent::decay_position_correction(float dt) {
    qorVector& c = position_correction;
    const float length = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
    // Beyond 5 units gliding would take too long to look right, so the agent is shown at its real
    // position at once.
    if (length > 5.0f) {
        c.x = c.y = c.z = 0.0f;
        correction_budget = 0.0f;
    } else {
        const bool horse = is_horse == 1;
        const float cap = horse ? dt : 3.0f * dt;
        const float paced = horse ? 5.0f * dt + correction_budget : 3.0f * dt + correction_budget;
        // Without a correction the quotient is infinite and the cap holds.
        const float k = length > 0.0f ? std::min(cap, paced / length) : cap;
        correction_budget = k * length;
        c.x *= 1.0f - k;
        c.y *= 1.0f - k;
        c.z *= 1.0f - k;
    }
    if ((motion_flags & 1) != 0) {
        // On a moving entity a vertical remainder would show the agent above or below the surface
        // that carries it.
        if (ground_entity_frames < 1 && dt > 0.0f && moving_ground_entity(*this)) c.z = 0.0f;
        const float planar = c.x * c.x + c.y * c.y;
        // Keeps the vertical part no larger than the horizontal one: a planar length of 0.3 cuts a
        // z of -0.8 to -0.3.
        if (planar < c.z * c.z) c.z = c.z > 0.0f ? std::sqrt(planar) : -std::sqrt(planar);
    }
}

// Only raises the flag, so it has to be cleared elsewhere before each frame's test. Riders,
// horses, walkers and agents with an action on the upper channel do not sprint.
void Agent::update_sprint_flag() {
    if (is_horse != 0 || acceleration_state <= 0 || horse_id >= 0) return;
    if (action_channels[upper_channel].action != -1) return;
    const int lower = action_channels[lower_channel].action;
    if (lower >= 3 && lower <= 6) return;
    if ((control.movement_flags & move_walk) != 0) return;
    sprinting = 1;
    // Restarts only on the first sprinting frame; later ones leave the timer running.
    if (sprinting_before == 0) sprint_timer.reset(-2.0f);
}

void Agent::update_horse_pitch(float dt) {
    if (is_horse == 0 || ground_face == nullptr || ground_face->get_type() != body_part_face) return;
    // The type test above is what makes this cast valid.
    const qorVector& n = static_cast<const qorQuad*>(ground_face)->normal;
    const qorVector& d = movement_dir;
    // Two cross products, (n x d) x n, lay the heading into the plane of the face. For heading (0,
    // 1, 0) and normal (0, -0.6, 0.8) the result is (0, 0.64, 0.48) with length 0.8, so the
    // slope's sine is 0.6 and the target pitch about 0.64 rad.
    const float ax = n.y * d.z - n.z * d.y;
    const float ay = n.z * d.x - n.x * d.z;
    const float az = n.x * d.y - n.y * d.x;
    float bx = ay * n.z - az * n.y;
    float by = az * n.x - ax * n.z;
    float bz = ax * n.y - ay * n.x;
    const float length = std::sqrt(bx * bx + by * by + bz * bz);
    if (length <= 0.0f) return; // heading along the normal: no pitch to follow
    bz /= length;
    const float target = std::asin(std::clamp(bz, -1.0f, 1.0f));
    // Closes 16 percent of the gap per frame at dt 0.02, so crossing from one face to the next
    // does not snap the horse.
    horse_pitch += (target - horse_pitch) * 8.0f * dt;
    if ((ground_face->flags & face_flag_steep_pitch) == 0)
        horse_pitch = std::clamp(horse_pitch, -horse_pitch_limit, horse_pitch_limit);
}

void Agent::estimate_client_velocity(float* previous_dt) {
    const float pdt = *previous_dt;
    // Written as a negated comparison so that a NaN time is turned away along with zero and tiny
    // ones, before the divisions below.
    if (!(pdt > 0.0001f)) return;
    // Measures what the player sees, position plus correction, so a host's jump that the
    // correction hides does not show up as speed.
    const qorVector c{position.x + position_correction.x, position.y + position_correction.y,
                      position.z + position_correction.z, position.w};
    qorVector raw{c.x - displayed_position.x, c.y - displayed_position.y, c.z - displayed_position.z, 0.0f};
    if (const qorEntity* platform = moving_ground_entity(*this)) {
        // The platform's own motion is not the agent's.
        const qorFrame before = unscaled(platform->previous_frame, platform->scale);
        const qorFrame now = unscaled(platform->frame, platform->scale);
        // Takes the agent's place in the platform's previous frame and carries it along with the
        // current one. If the platform moved 0.1 along x and the agent stood still on it, raw.x is
        // 0.1 - 0.1 = 0. Turning of the platform is covered too.
        const qorVector carried = transform_point_by_frame(now, before.world_to_local(position));
        raw.x -= carried.x - position.x;
        raw.y -= carried.y - position.y;
        raw.z -= carried.z - position.z;
    }
    raw.x /= pdt;
    raw.y /= pdt;
    raw.z /= pdt;
    if (std::fabs(raw.x + raw.y + raw.z) < 500.0f) {
        // The new sample weighs 0.2 at a time of 0.02 and replaces the old estimate entirely from
        // 0.1 upwards; the cap keeps the weight from overshooting.
        const float k = std::min(1.0f, 10.0f * pdt);
        client_velocity.x = (1.0f - k) * client_velocity.x + k * raw.x;
        client_velocity.y = (1.0f - k) * client_velocity.y + k * raw.y;
        client_velocity.z = (1.0f - k) * client_velocity.z + k * raw.z;
    }
    // Runs even when the sample was rejected, so one big jump is not measured again next frame.
    displayed_position.x = c.x;
    displayed_position.y = c.y;
    displayed_position.z = c.z;
}

// Needs a current battle and a body entity. An index that is no longer valid leaves everything
// untouched.
void Agent::move_carried_object() {
    Battle_context& battle = current_battle();
    if (!battle.mission_objects.is_valid(carried_object)) return;
    Mission_object_record& object = *battle.mission_objects.record_at(carried_object);
    qorVector offset;
    // With a skeleton the object hangs from the origin of bone 0, so it follows the body's
    // animation and not just its position.
    if (body_entity->get_type_id() == entity_type_strategic)
        if (qorSkeleton* skeleton = static_cast<qorStrategic_entity*>(body_entity)->skeleton)
            offset = skeleton->get_bone_frame(0).o;
    // The stored offsets are hundredths of a unit: 150 means 1.5.
    offset.x += carried_object_offset[0] / 100.0f;
    offset.y += carried_object_offset[1] / 100.0f;
    offset.z += carried_object_offset[2] / 100.0f;
    offset.w = 1.0f;
    qorFrame placed = body_entity->frame;
    // The offset is in the body's own axes, so the object swings round with the agent as it turns.
    placed.o = transform_point_by_frame(body_entity->frame, offset);
    // The record gets the same frame as the entity, so the two agree; a record without an entity
    // is still moved.
    object.frame.x_axis = placed.x_axis;
    object.frame.y_axis = placed.y_axis;
    object.frame.z_axis = placed.z_axis;
    object.frame.o = placed.o;
    if (object.entity) object.entity->set_frame_and_mark_moved(placed);
}
