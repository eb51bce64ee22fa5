/*
 * Fills a battle object's record, moves it and keeps its entity in step. The record's frame is the
 * source: timed moves, following a parent, settling and direct placement change it first, and
 * show_frame then hands it to the entity with the scale. The one exception is an entity with a
 * carrier, whose origin is copied back into the record. Starting or stopping a move first brings
 * the running one up to the present, because the new state is built from the frame and angles
 * reached by then.
 */
#include "program/src/agents/Mission_object_record.h"

#include "program/src/agents/Battle_context.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/data/Script_variables.h"
#include "program/src/shell/Sound_kind_table.h"
#include "program/src/shell/Sound_manager.h"
#include "program/src/script/Script_numerics.h"
#include "program/src/services/Program_context.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"
#include "qor/core/qorFrame_blend.h"

#include <algorithm>
#include <cmath>

Mission_object_record::Mission_object_record() {
    reset_fields();
}

void Mission_object_record::reset_fields() {
    slots.resize(0);
    origin = 0;
    word = -1;
    scale[0] = scale[1] = scale[2] = 1.0f;
    animation_marker = -1;
    animation_duration = 1.0f;
    team = -1;
    attached.clear();
    entity = nullptr;
    meta_type = 0;
    sub_kind_id = 0;
    variation_id = 0;
    variation_2 = 0;
    do_prune = 0;
    make_identity_frame(animation_target_frame);
    sound_handle = -1;
    parent = -1;
    script_word = counter_a = counter_b = 0;
    item_word = 0;
    hit_points = hit_points_max = 0.0f;
    timer.restart();
}

// The reset comes first because it would wipe the numbers set after it. Types other than 0 and 10,
// and kinds outside the prop table, keep its zero hit points.
void Mission_object_record::fill(int type, int kind, int variation, const qorFrame& start,
                                 const char* kind_name) {
    reset_fields();
    // Entry numbers, plain objects and passages' target entries name one of the 128 entry points.
    if (type == 1 || type == 3 || type == 5) variation = std::clamp(variation, 0, 127);
    variation_id = variation;
    name = kind_name != nullptr ? kind_name : "";
    frame = start;
    // A second copy of the start: later moves change frame, while this one keeps the place the
    // object was given.
    placed_frame = start;
    meta_type = type;
    sub_kind_id = kind;
    // A prop starts with its kind's hit points (its set-up trigger may change them).
    if ((type == 0 || type == 10) && kind >= 0 && kind < scene_prop_kind_count)
        hit_points = hit_points_max = static_cast<float>(scene_prop_kinds[kind].hit_points);
}

void Mission_object_record::set_body_collision(bool on) {
    if (!entity) return;
    // This list is a copy, so adding the main body part leaves the entity's own list as it was.
    // Either kind of entry may be null.
    std::vector<qorBody_part*> parts = entity->extra_body_parts;
    parts.push_back(entity->body_part);
    for (qorBody_part* part : parts) {
        if (!part) continue;
        if (on)
            part->clear_flags(0x2, true);
        else
            part->add_flags(0x2, true);
    }
}

void Mission_object_record::set_lifetime(float seconds) {
    do_prune = 1;
    // The clock read is the timer's own, so the removal time is counted in the same ticks the
    // timer uses.
    lifetime_timer.start = Clocks[lifetime_timer.clock_index] + seconds_to_ticks(seconds);
}

namespace {

constexpr float degrees_to_radians = 0.017453292519943295f;
// Elapsed-over-duration of a move with no duration: past its end at once.
constexpr float ended_progress = 1.001f;

qorFrame turned_about_first_axis(const qorFrame& frame, float degrees) {
    qorFrame out = frame;
    out.rotate_about_x(degrees * degrees_to_radians);
    return out;
}

} // namespace

void Mission_object_record::show_frame() {
    if (entity) entity->set_frame_and_scale(frame, {scale[0], scale[1], scale[2], 0.0f});
}

// The event's parameters go through trigger_parameters, which the caller fills beforehand. A kind
// outside the table fires nothing.
void Mission_object_record::fire_kind_triggers(int event) const {
    // Every meta type reads its kind number in the prop kind table, as the module expects.
    if (sub_kind_id < 0 || sub_kind_id >= scene_prop_kind_count) return;
    scene_prop_kinds[sub_kind_id].triggers.fire(event);
}

// Call it after update_animation(0): a move without a duration has ended there and left the marker
// at -1, so the division is not reached, and a finished move's angle is not added twice. With base
// 30, a turn of 90 and half the time gone, part is 45, current_angle 75, and accumulated_angle
// grows by 45.
void Mission_object_record::bank_rotation() {
    if (animation_marker < 0) return;
    const float part = rotation_angle * animation_timer.get_elapsed_time() / animation_duration;
    current_angle = base_angle + part;
    accumulated_angle += part;
}

void Mission_object_record::animate_to_frame(const qorFrame& target, float duration, int marker,
                                             float rotation) {
    // Brings the old move up to now, so that the new one starts where the object really is. If the
    // old move's time has run out, it ends here and its event -46 fires inside this call.
    update_animation(0.0f);
    bank_rotation();
    // Script values: a move that cannot be timed or turned ends at once, on the target.
    if (!std::isfinite(duration) || !std::isfinite(rotation)) {
        duration = 0.0f;
        rotation = 0.0f;
    }
    if (rotation == 0.0f) {
        base_angle = 0.0f;
        rotating = 0;
    } else {
        rotating = 1;
        // A turning move goes on from the angle reached so far, which bank_rotation has just
        // brought up to date.
        base_angle = current_angle;
    }
    animation_start_frame = frame;
    animation_target_frame = target;
    animation_marker = marker;
    animation_duration = duration;
    animation_timer.restart();
    last_progress = 0.0f;
    rotation_angle = rotation;
}

void Mission_object_record::stop_animation() {
    // The frame must be current before it is frozen as both start and target below. If this call
    // ends the move, bank_rotation finds the marker at -1 and adds nothing.
    update_animation(0.0f);
    if (rotating) {
        bank_rotation();
        base_angle = current_angle;
    }
    animation_start_frame = frame;
    animation_target_frame = frame;
    animation_marker = -1;
    animation_timer.restart();
    last_progress = 0.0f;
}

// Progress s is elapsed time over duration. Up to 1 the frame is blended from the stored start and
// target, not from the last frame shown, so errors do not build up from update to update. Past 1
// the object is put on the target itself. A dt of 0 advances the move without event -45.
void Mission_object_record::update_animation(float dt) {
    bool finished = false;
    if (animation_marker >= 0) {
        const float elapsed = animation_timer.get_elapsed_time();
        if (dt > 0.0f) {
            trigger_parameters()[0] = id;
            // With a duration of 2 s and 0.5 s elapsed this is 200 - 50 = 150. It is negative on
            // an update that comes after the end, since the event fires before the end is tested.
            trigger_parameters()[1] = truncate_to_int64(animation_duration * 100.0f - elapsed * 100.0f);
            fire_kind_triggers(-45);
        }
        const float s = animation_duration > 0.0f ? elapsed / animation_duration : ended_progress;
        // At exactly 1 the move is still blended; it ends at a later update.
        if (s > 1.0f) {
            animation_marker = -1;
            if (rotating) {
                current_angle = base_angle + rotation_angle;
                frame = turned_about_first_axis(animation_target_frame,
                                                base_angle - accumulated_angle + rotation_angle);
                // Added only after the frame is built, because the turn above needs the sum
                // without this move.
                accumulated_angle += rotation_angle;
            } else {
                frame = animation_target_frame;
            }
            frame.orthonormalize();
            show_frame();
            // Equal progress means the clock has not advanced since the last blend, so the frame
            // is still right.
            finished = true;
        } else if (s != last_progress) {
            if (rotating) {
                // In a first move of 90 degrees, s = 0.5 gives 0 - 0 + 45. If another turning move
                // follows its end, base and accumulated are both 90 and cancel out, so the turn
                // again counts from 0. Start and target get the same turn, which leaves the blend
                // only the way between them.
                const float turn = base_angle - accumulated_angle + rotation_angle * s;
                frame = blend_frames(turned_about_first_axis(animation_start_frame, turn),
                                     turned_about_first_axis(animation_target_frame, turn), s);
                current_angle = rotation_angle * s + base_angle;
            } else {
                frame = blend_frames(animation_start_frame, animation_target_frame, s);
            }
            frame.orthonormalize();
            show_frame();
            last_progress = s;
        }
    }
    if (entity) {
        const auto* carried = dynamic_cast<const qorStrategic_entity*>(entity);
        // A carried entity's place wins over the record's, whether or not a move is running. The
        // sound channel then follows the entity.
        if (carried && carried->carrier) frame.o = entity->frame.o;
        if (sound_handle >= 0) sound_manager.set_channel_position(sound_handle, entity->frame.o);
    }
    // Fired last, with the marker cleared and the frame settled: a move that a script starts here
    // is not overwritten by the code above.
    if (finished) {
        trigger_parameters()[0] = id;
        fire_kind_triggers(-46);
    }
}

void Mission_object_record::follow_parent(const Battle_context& battle) {
    if (parent < 0 || !battle.mission_objects.is_valid(parent)) return;
    const qorEntity* leader = battle.mission_objects.record_at(parent)->entity;
    if (!leader || !leader->moved) return;
    // The place is taken relative to the parent's previous frame and put back relative to its
    // present one. Without turning, a parent going from x = 10 to 12 takes an object at 13 to 15.
    frame = leader->frame.transform_frame(leader->previous_frame.frame_to_local(frame));
    frame.orthonormalize();
    show_frame();
}

void Mission_object_record::settle_on_ground(bool do_settle, const qorScene* scene) {
    // This happens even when the object is not to be settled. Without a maximum the object gets
    // 100, and the maximum itself stays as it is.
    hit_points = hit_points_max > 0.0f ? hit_points_max : 100.0f;
    if (!do_settle || !entity || !scene) return;
    qorVector probe = entity->frame.o;
    // Starting 1 m higher lets the probe find ground that lies slightly above the object's origin.
    probe.z += 1.0f;
    float height = 0.0f;
    qorBody_part* ground = nullptr;
    scene->get_ground_height(probe, height, &ground);
    // Ground that belongs to no entity leaves the object at its present height.
    if (!ground || ground->owner_id < 0) return;
    qorEntity* owner = scene->find_entity_by_id(ground->owner_id);
    if (!owner) return;
    if (owner->has_special_first_body_part())
        if (auto* rider = dynamic_cast<qorStrategic_entity*>(entity)) rider->carrier = owner;
    frame.o.z = height + 0.1f;
    show_frame();
}

void Mission_object_record::set_position(const qorFrame& new_frame, Battle_context& battle) {
    frame = new_frame;
    if (!entity) return;
    // The entity and its bodies are moved before the agents are looked at, because the ground
    // probes below must meet the platform at its new place.
    show_frame();
    entity->update_placement();
    // The collision bodies beside the entity's own and its rigid body go along at once: only a moving
    // entity takes its frame into them.
    if (auto* strategic = dynamic_cast<qorStrategic_entity*>(entity)) {
        strategic->moved = 1;
        strategic->sync_with_physics(0.0f);
    }
    const bool platform = sub_kind_id >= 0 && sub_kind_id < scene_prop_kind_count &&
                          (scene_prop_kinds[sub_kind_id].flags & prop_kind_moving_platform) != 0;
    if (!platform || !battle.scene) return;
    for (int a = battle.agents.first_used(); a < battle.agents.count; battle.agents.next_used(a)) {
        Agent& agent = *battle.agents.record_at(a);
        // Only agents whose last ground face belongs to this entity are probed again; where the
        // probe finds nothing, the agent keeps its old face.
        if (!agent.ground_face || agent.ground_face->owner_id != entity->id) continue;
        float height = 0.0f;
        qorBody_part* ground = nullptr;
        battle.scene->get_ground_height(agent.position, height, &ground);
        if (!ground) continue;
        agent.ground_face = ground;
        agent.ground_entity_frames = 5;
        // What the client predicted stood on the platform where it was.
        if (a == battle.player_agent && current_network_role() == role_client)
            program_context().client_link().empty_prediction_rings();
    }
}

void Mission_object_record::play_sound(int sound, int sound_flags) {
    // Forgets the earlier channel, so update_animation stops placing it. This happens even without
    // an entity; a negative sound number keeps the handle.
    if (sound >= 0) sound_handle = -1;
    if (!entity) return;
    Sound_play_request request;
    request.init(static_cast<std::uint32_t>(sound_flags));
    request.position = entity->frame.o;
    // The player writes the new channel straight into the record, which can be pointed at because
    // pooled records never move.
    request.channel_out = &sound_handle;
    sound_kind_table.play(sound, request, 0);
}
