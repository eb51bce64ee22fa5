/*
 * Turns the actions requested on an agent's two channels into the skeleton's pose for the frame.
 * update_animation drives it: it notes action changes, moves the held item between hands, releases
 * holds, starts requested actions, divides the bones, then shapes aim, torso and root, and last
 * reports the changes to the mission triggers. The order matters, because a difference between
 * next_action and action is the signal the early steps read, and start_requested erases it by
 * copying one into the other. Without a skeleton the action codes still advance, but no pose is
 * built.
 */
#include "program/src/agents/Agent_animation.h"

#include "program/src/agents/Action_codes.h"
#include "program/src/agents/Agent.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/agents/Carry_positions.h"
#include "program/src/data/Action_set.h"
#include "program/src/data/Script_variables.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorError.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/render/qorSkeleton_model.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorSkeleton.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr float pi = 3.14159265f;
// aim_blend_weight holds the doubled look angle to these two limits, while limit_rider_pitch uses
// them for the plain pitch of an attacking rider.
constexpr float aim_up_limit = 1.2566371f;
constexpr float aim_down_limit = -1.3659099f;
constexpr std::int32_t entry_flag_walk_phase = static_cast<std::int32_t>(0x80000000u);
constexpr std::int32_t entry_flag_walk_phase_2 = 0x20000000;
constexpr std::int32_t entry_flag_loop = 0x10000000;
constexpr std::int32_t entry_flag_left_hand_grip = 0x04000000;
constexpr int torso_bones[4] = {7, 8, 9, 15};
constexpr int horse_leg_roots[4] = {8, 13, 18, 22};

// Code -1, an idle channel, gives null like any other code outside the set, so callers can pass a
// channel's action unchecked.
const Animation_action* action_at(const Agent& agent, int code) {
    if (!agent.action_set || code < 0 || code >= agent.action_set->count) return nullptr;
    return &agent.action_set->actions[code];
}

// Only variants the record holds: a record without entries has no playing entry.
const Action_sequence* entry_at(const Agent& agent, int code, int variant) {
    const Animation_action* record = action_at(agent, code);
    if (!record || variant < 0 || variant >= record->sequence_count) return nullptr;
    return &record->sequences[variant];
}

std::int32_t action_flags(const Agent& agent, int code) {
    const Animation_action* record = action_at(agent, code);
    return record ? record->flags : 0;
}

// The top byte of the flags holds the offset: 0x32000000 gives 50, and a zero byte stands for 100.
int aim_frame_offset_of(const Animation_action& record) {
    const int top = static_cast<int>((static_cast<std::uint32_t>(record.flags) >> 24) & 0xff);
    return top != 0 ? top : 100;
}

// A looping channel counts as finished only in the frame it wraps: at progress 0.03 after a step
// of 0.05 it began below zero. Other channels stay finished once they reach the end.
bool finished(const Animation_channel& c) {
    if (c.state == channel_state_looping) return c.raw_progress - c.step < 0.0f;
    return c.raw_progress >= 0.999999f;
}

// The span excludes its start and includes its end, so steady forward progress hits a mark once. A
// step from 0.005 to 0.015 crosses 0.01; a step of 0 crosses nothing.
bool crossed(const Animation_channel& c, float mark) {
    return c.raw_progress - c.step < mark && mark <= c.raw_progress;
}

Agent* horse_of(const Agent& agent) {
    if (agent.horse_id == -1 || !has_current_battle()) return nullptr;
    return current_battle().agent_at(agent.horse_id);
}

bool has_bone(const qorSkeleton& skeleton, int bone) {
    return bone >= 0 && bone < skeleton.bone_count;
}

void move_mesh(qorSkeleton& skeleton, qorMeta_mesh* mesh, int bone, const qorFrame& frame) {
    skeleton.remove_attached_mesh(mesh);
    skeleton.attach_mesh_to_bone_at(bone, mesh, frame);
}

// Back from the left hand to the right with the kind's wield frame.
void restore_right_hand_grip(Agent& agent, qorSkeleton& skeleton) {
    qorMeta_mesh* mesh = right_hand_item_mesh(agent);
    // Only an item now on the left-hand bone is moved, so calling this again after it has gone
    // back changes nothing.
    if (!mesh || !skeleton.is_mesh_attached_to_bone(bone_left_hand_item, mesh) ||
        !has_bone(skeleton, bone_right_hand_item))
        return;
    qorFrame frame;
    right_hand_wield_frame(agent, frame);
    move_mesh(skeleton, mesh, bone_right_hand_item, frame);
}

// An action with the left-hand flag takes the item over as it passes 0.01 and gives it back at
// 0.99, or as soon as another action is requested. grip_restored remembers that such an action
// ran, so the first upper-channel update without the flag makes one last attempt to bring the item
// back.
void update_grip(Agent& agent, int channel, qorSkeleton& skeleton, Animation_channel& sc) {
    const Action_channel& ch = agent.action_channels[channel];
    const Action_sequence* playing = entry_at(agent, ch.action, ch.anim_variant);
    if (playing && (playing->sequence_flags & entry_flag_left_hand_grip) != 0) {
        agent.grip_restored = 0;
        if (crossed(sc, 0.01f)) {
            qorMeta_mesh* mesh = right_hand_item_mesh(agent);
            if (mesh && skeleton.is_mesh_attached_to_bone(bone_right_hand_item, mesh) &&
                has_bone(skeleton, bone_left_hand_item)) {
                // The mesh keeps its own axes; only the origin is replaced by the musket offset.
                qorFrame frame = mesh->frame;
                qorVector offset;
                musket_left_hand_offset(offset);
                frame.o = {offset.x, offset.y, offset.z, 1.0f};
                move_mesh(skeleton, mesh, bone_left_hand_item, frame);
            }
        } else if (ch.next_action != ch.action || crossed(sc, 0.99f)) {
            restore_right_hand_grip(agent, skeleton);
        }
    } else if (channel == upper_channel && agent.grip_restored == 0) {
        // An item wielded on some other bone is left alone, but the flag is set either way, so
        // this test isn't repeated every frame.
        if (right_hand_wield_bone(agent) == bone_right_hand_item) restore_right_hand_grip(agent, skeleton);
        agent.grip_restored = 1;
    }
}

// Bit 0x02000000 holds an action until its animation finishes, 0x04000000 holds it for as long as
// the bit is set, and with neither the release is immediate. On release bit 0x80000000 chains to
// the action with the next code.
void hold_and_release(Agent& agent, int channel, Animation_channel* sc) {
    Action_channel& ch = agent.action_channels[channel];
    if (sc && (ch.held_flags & 0x100000) != 0) {
        // Progress is read before the new duration is set and written back after it, so a changed
        // cycle length alters the pace and not the pose. With step 0, finished sees no wrap on a
        // looping channel in this frame.
        float q = sc->get_progress();
        if (sc->state != channel_state_looping) q = std::min(q, 1.0f);
        sc->duration = ch.cycle_duration;
        sc->raw_progress = sc->progress = q;
        sc->step = 0.0f;
    }
    const std::uint32_t f = ch.held_flags;
    const bool holds = (f & 0x02000000) != 0;
    const bool holds_hard = (f & 0x04000000) != 0;
    // Without a skeleton nothing plays, so a soft hold counts as finished.
    const bool released = (!holds && !holds_hard) || (holds && !holds_hard && (!sc || finished(*sc)));
    // A pending request for another action goes first and leaves the flags as they are. They are
    // cleared before set_action, so flags it may write survive; the chain bit is tested in the
    // copy f.
    if (released && ch.next_action == ch.action) {
        ch.held_flags = 0;
        if ((f & 0x80000000u) != 0) agent.set_action(channel, ch.action + 1);
    }
}

// An animation starts for one of two reasons: another action was requested, or a looping one has
// just wrapped and the new draw gave a different variant. If the draw gives the same variant, the
// loop runs on without a restart or blend.
void start_requested(Agent& agent, int channel, qorSkeleton* skeleton, Animation_channel* sc) {
    Action_channel& ch = agent.action_channels[channel];
    bool start = false;
    int v = -1;
    if (ch.next_action != -1 && ch.next_action != ch.action) {
        v = choose_action_variant(agent, channel);
        start = true;
    } else if (sc && finished(*sc) && ch.action != -1 && ch.anim_variant != -1 && ch.next_action != -1) {
        const Action_sequence* playing = entry_at(agent, ch.action, ch.anim_variant);
        if (playing && (playing->sequence_flags & entry_flag_loop) != 0) {
            v = choose_action_variant(agent, channel);
            start = v != ch.anim_variant;
        }
    }
    if (start) {
        const Action_sequence* playing = entry_at(agent, ch.action, ch.anim_variant);
        // An action cut off before 0.99 would otherwise leave the item in the left hand.
        if (skeleton && playing && (playing->sequence_flags & entry_flag_left_hand_grip) != 0)
            restore_right_hand_grip(agent, *skeleton);
        const Action_sequence* e = entry_at(agent, ch.next_action, v);
        if (e) {
            // The animation needs one channel per bone of this skeleton, so a different count is a
            // data error and not something to play in part.
            if (skeleton &&
                (!e->animation || static_cast<int>(e->animation->channels.size()) != skeleton->bone_count))
                fatal_error("Incorrect skeleton type for anim %d", ch.next_action);
            start_channel_animation(agent, channel, *e);
            ch.anim_variant = v;
            // The record can't be null here, because entry_at has just found an entry in it.
            ch.aim_frame_offset = aim_frame_offset_of(*action_at(agent, ch.next_action));
            if (channel == lower_channel) agent.previous_lower_progress = 1.0f;
        } else if (ch.next_action != ch.action) {
            // A record without entries starts nothing; the old variant number would name an entry
            // the new record lacks.
            ch.anim_variant = -1;
        }
    }
    // Runs even when nothing was started, so a request of -1 makes the channel idle. The variant
    // may keep its old number then, which is why other code tests the action as well.
    ch.action = ch.next_action;
    // A forced progress is used once; a negative value means there is none. Step 0 keeps the jump
    // from counting as a crossed mark or a wrap.
    if (sc && ch.forced_progress >= 0.0f) {
        sc->raw_progress = sc->progress = std::clamp(ch.forced_progress, 0.0f, 1.0f);
        sc->step = 0.0f;
        ch.forced_progress = -1.0f;
    }
    if (sc) {
        const Animation_action* record = action_at(agent, ch.action);
        sc->marker = record && (record->master_flags & 0x10000) != 0 ? 1 : 0;
    }
}

// Channel 0 claims its bones first and channel 1 gets what it wants of the rest. If channel 0 asks
// for 0xFF and channel 1 for 0xFF0, channel 1 gets 0xF00, and the unclaimed bones bring it to
// 0xFFFFFF00. No bone ends up in both masks.
void divide_bones(Agent& agent, qorSkeleton* skeleton) {
    std::uint32_t model_masks[3] = {0, 0, 0};
    if (skeleton && skeleton->model)
        for (int i = 0; i < 3; ++i)
            model_masks[i] = skeleton->model->bone_masks[i];
    std::uint32_t free = 0xffffffffu;
    std::uint32_t masks[2] = {0, 0};
    bool active[2] = {false, false};
    for (int c = 0; c < 2; ++c) {
        const Action_channel& ch = agent.action_channels[c];
        active[c] = ch.action != -1 && ch.anim_variant != -1;
        if (!active[c]) continue;
        const std::int32_t f = action_flags(agent, ch.action);
        // The first flag found decides the mask. An action with none of them claims nothing and
        // can only receive leftover bones.
        const std::uint32_t m = (f & 0x100)   ? model_masks[0]
                                : (f & 0x200) ? model_masks[1]
                                : (f & 0x400) ? model_masks[2]
                                              : 0u;
        masks[c] = m & free;
        free &= ~m;
    }
    if (active[1])
        masks[1] |= free;
    else if (active[0])
        masks[0] |= free;
    for (int c = 0; c < 2; ++c) {
        Action_channel& ch = agent.action_channels[c];
        if (skeleton && c < skeleton->channel_count()) {
            // The exclusive or finds bones that joined or left this channel, and their response
            // starts again from 0. The masks have 32 bits, so the loop stops there even for a
            // larger skeleton.
            const std::uint32_t changed = ch.bone_mask ^ masks[c];
            for (int b = 0; b < std::min(skeleton->bone_count, 32); ++b)
                if ((changed >> b) & 1u) skeleton->bones[static_cast<std::size_t>(b)].response = 0.0f;
            Animation_channel& sc = skeleton->channels[static_cast<std::size_t>(c)];
            sc.bone_mask = masks[c];
            if (ch.base_bone != -1) sc.pivot_bone = ch.base_bone;
        }
        ch.bone_mask = masks[c];
    }
}

void set_override(qorSkeleton& skeleton, Animation_channel& sc, int bone, const qorQuaternion& q) {
    if (!has_bone(skeleton, bone) || static_cast<std::size_t>(bone) >= sc.base_rotations.size()) return;
    sc.base_rotations[static_cast<std::size_t>(bone)] = q;
    // The one is widened to 64 bits before the shift, because a plain int can't be shifted to the
    // higher bones.
    sc.relative_mask |= std::uint64_t{1} << bone;
}

// Aim blend, horse pitch and horse-synchronised progress of an active channel; answers its look mode.
std::int32_t shape_channel(Agent& agent, int channel, qorSkeleton& skeleton, Animation_channel& sc) {
    const Action_channel& ch = agent.action_channels[channel];
    const std::int32_t f = action_flags(agent, ch.action);
    // The rider's animation takes the progress the horse stored at its latest update, so the two
    // move in step.
    if ((f & 0x0001) != 0)
        if (const Agent* horse = horse_of(agent)) {
            sc.raw_progress = sc.progress =
                std::clamp(horse->action_channels[lower_channel].progress, 0.0f, 1.0f);
            sc.step = 0.0f;
        }
    if ((f & 0x1000) == 0) {
        sc.sub_weights[0] = 1.0f;
        sc.sub_weights[1] = 0.0f;
    } else {
        int sign = 1;
        const float w2 = aim_blend_weight(agent.control.look_dir.z + agent.look_pitch_smoothing, sign);
        // The sign selects the keys above or below the base ones: an offset of 100 becomes 100
        // when looking up and -100 when looking down. The two weights add up to 1.
        sc.sub_key_offset = static_cast<float>(sign * ch.aim_frame_offset);
        sc.sub_weights[1] = w2;
        sc.sub_weights[0] = 1.0f - w2;
    }
    // The whole body is pitched at bone 0 and the leg roots are turned back by the same angle, so
    // the legs don't tilt with the trunk. Both rotations are built from the half angle, as
    // quaternions require.
    if (agent.is_horse_agent() && (f & 0x8000) == 0) {
        const float b = agent.horse_pitch;
        const float h = -b * 0.5f;
        set_override(skeleton, sc, 0, {std::cos(h), std::sin(h), 0.0f, 0.0f});
        for (int bone : horse_leg_roots)
            set_override(skeleton, sc, bone, {std::cos(h), -std::sin(h), 0.0f, 0.0f});
        // Uphill and downhill use different factors, yet both terms are 0 at level, so the root
        // doesn't jump when the sign changes. A pitch of 0.3 moves it by about -0.044 in y and
        // 0.263 in z.
        const float c1 = b >= 0.0f ? -0.99f : 1.59f;
        const float c2 = b >= 0.0f ? 0.89f : 0.79f;
        sc.root_translation = {0.0f, (1.0f - std::cos(b)) * c1, std::sin(b) * c2, 0.0f};
        sc.relative_mask |= 1u;
    }
    return f & 0x300000;
}

float clamped_asin(float x) {
    return std::asin(std::clamp(x, -1.0f, 1.0f));
}

// Pitch limits of a rider's torso during lance and attack actions.
float limit_rider_pitch(const Agent& agent, float pitch) {
    const Agent* horse = horse_of(agent);
    if (!horse) return pitch;
    const int code = agent.action_channels[upper_channel].action;
    const bool lance = code == act_lancer_ride_4 || code == act_lancer_ride_4_no_shield;
    const Attack_action_direction attack = get_attack_action_direction(code);
    const bool attacking = attack.phase == 0 || attack.phase == 1;
    if (!lance && !attacking) return pitch;
    // lo and hi bound the range of torso turn in which the lower pitch limit is raised, and a sets
    // how far. A lance keeps these defaults; an attack replaces them by direction.
    float a = 0.45f, lo = -0.5f, hi = 0.5f;
    if (attacking) {
        switch (attack.direction) {
        case 3:
            a = 1.0f;
            break;
        case 2:
            lo = -1.4f, hi = 1.3f, a = 0.55f;
            break;
        case 1:
            lo = -1.3f, hi = 0.9f, a = 0.55f;
            break;
        case 0:
            a = 0.67f;
            break;
        default:
            break;
        }
    }
    float pmin = lance ? -0.8f : aim_down_limit;
    const float pmax = lance ? 1.0f : aim_up_limit;
    const float t = agent.rider_steering - 0.2f - horse->head_turn;
    // Stays -1 outside the range. Inside, f climbs from 0 at either edge to 1 half a unit further
    // in, so with -0.5 and 0.5 the full value is reached only at t = 0.
    float f = -1.0f;
    if (lo < t && t <= 0.0f)
        f = std::min(1.0f, 2.0f * (t - lo));
    else if (0.0f < t && t < hi)
        f = std::min(1.0f, 2.0f * (hi - t));
    if (f >= 0.0f) {
        // The cosine eases the limit in: at f = 0 nothing is added, at f = 1 it rises by twice a,
        // less the horse's pitch. For a lance on a level horse that is -0.8 + 0.9 = 0.1, so the
        // rider can't aim lower there.
        const float c = std::cos((1.0f - f) * pi);
        const float k = std::min(1.0f, 4.0f * (c + 1.0f));
        pmin = std::max(pmin, pmin - horse->horse_pitch * k + a * (1.0f + c));
    }
    if (agent.control.instant_turn == 0 && attacking && (attack.direction == 1 || attack.direction == 2))
        pitch -= 0.5f;
    // The raised lower limit can pass pmax, and clamp is undefined when its bounds are reversed,
    // so the upper bound follows it.
    return std::clamp(pitch, pmin, std::max(pmin, pmax));
}

// Spreads the turn over several bones so that none bends by the whole angle. Mode 0x100000 gives
// bones 7 and 8 half each; mode 0x200000 gives a third each to 7, 8 and 15, and bone 9 the yaw
// alone. A steering of 0.6 is thus 0.3 or 0.2 per bone.
void turn_torso(Agent& agent, qorSkeleton& skeleton, std::int32_t look_mode) {
    const float tau = agent.rider_steering;
    auto set_bone = [&](int bone, const qorFrame* frame) {
        if (!has_bone(skeleton, bone)) return;
        qorBone& b = skeleton.bones[static_cast<std::size_t>(bone)];
        b.apply_extra_rotation = frame ? 1 : 0;
        if (frame) b.extra_rotation = *frame;
    };
    // With almost nothing to apply, the extra rotation is switched off on all four bones, or they
    // would keep the last one set.
    if (agent.look_weight <= 0.01f && std::fabs(tau) <= 0.001f) {
        for (int bone : torso_bones)
            set_bone(bone, nullptr);
        return;
    }
    float pitch = clamped_asin(agent.control.look_dir.z + agent.look_pitch_smoothing);
    pitch = limit_rider_pitch(agent, pitch);
    const float k = look_mode == 0x100000 ? 0.5f : 0.33333f;
    qorFrame y;
    const float yaw = k * tau;
    y.x_axis = {std::cos(yaw), std::sin(yaw), 0.0f, 0.0f};
    y.y_axis = {-std::sin(yaw), std::cos(yaw), 0.0f, 0.0f};
    y.z_axis = {0.0f, 0.0f, 1.0f, 0.0f};
    y.o = {0.0f, 0.0f, 0.0f, 1.0f};
    qorFrame r;
    // The pitch axis is turned by the full steering angle, not a bone's share, so the torso tips
    // along its final heading. look_weight fades the pitch only; the yaw stays.
    make_axis_rotation(r, {std::cos(tau), std::sin(tau), 0.0f, 0.0f}, k * pitch * agent.look_weight);
    qorFrame t = y;
    // Rotates a vector by r. Applied to the axes of y, it gives the yaw first and the pitch after
    // it.
    auto turned = [&r](const qorVector& u) {
        return qorVector{u.x * r.x_axis.x + u.y * r.y_axis.x + u.z * r.z_axis.x,
                         u.x * r.x_axis.y + u.y * r.y_axis.y + u.z * r.z_axis.y,
                         u.x * r.x_axis.z + u.y * r.y_axis.z + u.z * r.z_axis.z, 0.0f};
    };
    t.x_axis = turned(y.x_axis);
    t.y_axis = turned(y.y_axis);
    t.z_axis = turned(y.z_axis);
    set_bone(7, &t);
    set_bone(8, &t);
    if (look_mode == 0x200000) {
        set_bone(15, &t);
        set_bone(9, &y);
    } else {
        set_bone(15, nullptr);
        set_bone(9, nullptr);
    }
}

void offset_root(Agent& agent, qorSkeleton& skeleton) {
    // Horses leave here because shape_channel sets their root translation, which the assignment
    // below would overwrite.
    if (agent.is_horse_agent() || skeleton.channel_count() < 1) return;
    Animation_channel& sc = skeleton.channels[0];
    qorVector o;
    if (const Agent* horse = horse_of(agent)) {
        // Lifts or lowers the rider to fit the horse's size: scales of 1.2 and 1.0 give 0.32.
        o.z = 1.6f * (horse->scale - agent.scale);
        if (horse->horse_pitch > -0.05f && horse->scale > 1.0f)
            o.y = std::min(0.16f, (horse->horse_pitch + 0.05f) * 0.35f * horse->speed[1]);
    }
    const Action_channel& lower = agent.action_channels[lower_channel];
    if ((action_flags(agent, lower.action) & 0x4000) != 0)
        if (const Action_sequence* e = entry_at(agent, lower.action, lower.anim_variant)) {
            // Takes the sequence's displacement out of the root in proportion to progress, half of
            // it at 0.5.
            o.x -= e->displacement[0] * sc.raw_progress;
            o.y -= e->displacement[1] * sc.raw_progress;
            o.z -= e->displacement[2] * sc.raw_progress;
        }
    sc.root_translation = {o.x, o.y, o.z, 0.0f};
    sc.relative_mask |= 1u;
}

} // namespace

qorSkeleton* agent_body_skeleton(const Agent& agent) {
    // The type test must come before the cast, since only a strategic entity has this skeleton
    // member. Callers have to expect null.
    if (!agent.body_entity || agent.body_entity->get_type_id() != entity_type_strategic) return nullptr;
    return static_cast<qorStrategic_entity*>(agent.body_entity)->skeleton;
}

// Rodrigues' formula. The axis must have unit length, or the result also scales. For the x axis
// the y axis becomes {0, cos, sin}, so a positive angle turns y towards z.
void make_axis_rotation(qorFrame& out, const qorVector& axis, float angle) {
    const float c = std::cos(angle), s = std::sin(angle), u = 1.0f - c;
    const float x = axis.x, y = axis.y, z = axis.z;
    out.x_axis = {c + u * x * x, u * x * y + s * z, u * x * z - s * y, 0.0f};
    out.y_axis = {u * x * y - s * z, c + u * y * y, u * y * z + s * x, 0.0f};
    out.z_axis = {u * x * z + s * y, u * y * z - s * x, c + u * z * z, 0.0f};
    out.o = {0.0f, 0.0f, 0.0f, 1.0f};
}

float aim_blend_weight(float look_z, int& offset_sign) {
    // The sum may pass 1 with the smoothing: asin is held to its domain.
    const float a = std::clamp(2.0f * clamped_asin(look_z), aim_down_limit, aim_up_limit);
    float w2 = 0.0f;
    if (a > 0.0f) {
        offset_sign = 1;
        w2 = a / aim_up_limit;
    } else {
        offset_sign = -1;
        w2 = a / aim_down_limit;
    }
    return std::clamp(w2, 0.0f, 1.0f);
}

// Keeps the variants with the best score at weight 1 and sets the others to 0. A met stance
// condition gives 2, an unmet one -10, and a variant without conditions 0, so scores 0, 2, 2, -10
// become weights 0, 1, 1, 0. The array needs room for every sequence of the record.
void score_action_variants(const Agent& agent, float* weights, int code) {
    const Animation_action* record = action_at(agent, code);
    if (!record) return;
    int best = -100;
    for (int i = 0; i < record->sequence_count; ++i) {
        const std::int32_t f = record->sequences[i].sequence_flags;
        int score = 0;
        if (f & 0x01000000) score = (agent.stance_flags & 0x4) ? 2 : -10;
        if (f & 0x02000000) score += (agent.stance_flags & 0x8) && agent.horse_id != -1 ? 2 : -10;
        if (score == best) {
            weights[i] = 1.0f;
        } else if (score > best) {
            for (int j = 0; j < i; ++j)
                weights[j] = 0.0f;
            weights[i] = 1.0f;
            best = score;
        } else {
            weights[i] = 0.0f;
        }
    }
}

// Draws at random among the variants of the requested action, in proportion to weight. With
// weights 0, 1, 1, 0 the sum is 2, and r = 1.3 is first reached at index 2. The answer is -1 when
// the record has no entries.
int choose_action_variant(Agent& agent, int channel) {
    const int code = agent.action_channels[channel].next_action;
    const Animation_action* record = action_at(agent, code);
    if (!record || record->sequence_count <= 0) return -1;
    std::vector<float> weights(static_cast<std::size_t>(record->sequence_count), 0.0f);
    score_action_variants(agent, weights.data(), code);
    float sum = 0.0f;
    for (float w : weights)
        sum += w;
    const float r = random_float() * sum;
    float running = 0.0f;
    for (int i = 0; i < record->sequence_count; ++i) {
        const float w = weights[static_cast<std::size_t>(i)];
        running += w;
        // A draw of exactly 0 must not pick a variant scored out.
        if (w > 0.0f && running >= r) return i;
    }
    return -1;
}

void start_channel_animation(Agent& agent, int channel, const Action_sequence& e) {
    qorSkeleton* skeleton = agent_body_skeleton(agent);
    if (!skeleton || channel < 0 || channel >= skeleton->channel_count()) return;
    Animation_channel& sc = skeleton->channels[static_cast<std::size_t>(channel)];
    sc.get_progress();
    float duration = e.duration;
    const int n = e.sequence_flags & 0xff;
    // The low byte codes the blend time: 0 means 1.5, otherwise tenths counted from 1, so 4 gives
    // 0.3.
    float blend = n == 0 ? 1.5f : static_cast<float>(n - 1) * 0.1f;
    const float speed = agent.action_channels[channel].speed;
    // Double speed halves both the duration and the blend. A speed of 0 or less is ignored, which
    // also avoids a division by zero.
    if (speed != 1.0f && speed > 0.0f) {
        duration /= speed;
        blend /= speed;
    }
    sc.duration = duration;
    if (!skeleton->set_channel_animation(channel, e.animation, static_cast<int>(e.start_frame),
                                         static_cast<int>(e.end_frame)))
        return;
    if (static_cast<std::size_t>(channel) < skeleton->channel_words.size())
        skeleton->channel_words[static_cast<std::size_t>(channel)] = 53;
    // The added hundredth keeps the fade time above zero when the coded blend is 0.
    sc.fade_in_time = blend + 0.01f;
    sc.speed_by_weight = 0;
    skeleton->restart_channel(channel);
    sc.state = (e.sequence_flags & entry_flag_loop) != 0 ? channel_state_looping : 21;

    if ((e.sequence_flags & (entry_flag_walk_phase | entry_flag_walk_phase_2)) != 0 &&
        !agent.is_horse_agent() && has_bone(*skeleton, bone_left_foot) &&
        has_bone(*skeleton, bone_right_foot)) {
        // Tries nine phases from 0 to 1 and keeps the one whose feet lie nearest, by summed
        // squared distance, to where they are now, so a new walk picks up the present stride. On a
        // tie the earlier phase stays.
        float best = 100.0f;
        int best_k = 0;
        for (int k = 0; k <= 8; ++k) {
            float d = 0.0f;
            for (int bone : {bone_left_foot, bone_right_foot}) {
                qorFrame f;
                skeleton->compute_bone_frame_from_animation(f, e.animation, sc.key_range, bone,
                                                            static_cast<float>(k) * 0.125f);
                const qorVector& now = skeleton->bones[static_cast<std::size_t>(bone)].skeleton_frame.o;
                const float dx = f.o.x - now.x, dy = f.o.y - now.y, dz = f.o.z - now.z;
                d += dx * dx + dy * dy + dz * dz;
            }
            if (d < best) {
                best = d;
                best_k = k;
            }
        }
        sc.raw_progress = sc.progress = std::clamp(static_cast<float>(best_k) * 0.125f, 0.0f, 1.0f);
        sc.step = 0.0f;
    }
}

void update_animation(Agent& agent, float dt) {
    // Requests made while the ragdoll is active stay in next_action, since nothing here copies
    // them.
    if (agent.ragdoll_active != 0) return;
    qorSkeleton* skeleton = agent_body_skeleton(agent);
    auto channel_of = [skeleton](int c) -> Animation_channel* {
        return skeleton && c < skeleton->channel_count() ? &skeleton->channels[static_cast<std::size_t>(c)]
                                                         : nullptr;
    };

    struct Change {
        int channel, old_code, new_code;
    } changes[2];
    // The old codes are saved now, because start_requested overwrites them before the triggers
    // run.
    int change_count = 0;
    for (int c = 0; c < 2; ++c) {
        const Action_channel& ch = agent.action_channels[c];
        if (agent.report_action_changes == 1 && ch.action != ch.next_action)
            changes[change_count++] = {c, ch.action, ch.next_action};
        else if (agent.report_action_changes == 2)
            agent.report_action_changes = 1;
    }
    for (int c = 0; c < 2; ++c)
        if (Animation_channel* sc = channel_of(c)) update_grip(agent, c, *skeleton, *sc);
    for (int c = 0; c < 2; ++c)
        hold_and_release(agent, c, channel_of(c));
    for (int c = 0; c < 2; ++c)
        start_requested(agent, c, skeleton, channel_of(c));
    divide_bones(agent, skeleton);

    std::int32_t look_mode = 0;
    if (skeleton)
        for (int c = 0; c < 2; ++c) {
            const Action_channel& ch = agent.action_channels[c];
            Animation_channel* sc = channel_of(c);
            if (!sc || ch.action == -1 || ch.anim_variant == -1) continue;
            // If both channels have a look mode, the one of channel 1 counts.
            if (const std::int32_t l = shape_channel(agent, c, *skeleton, *sc)) look_mode = l;
        }

    // The weight closes a tenfold share of dt each frame, a fifth of the remaining distance at
    // 0.02. Above 0.1 the fade is stopped at 0 by max, and the rise would overshoot 1 without the
    // clamp.
    if (look_mode == 0)
        agent.look_weight *= std::max(0.0f, 1.0f - 10.0f * dt);
    else
        agent.look_weight += (1.0f - agent.look_weight) * 10.0f * dt;
    agent.look_weight = std::clamp(agent.look_weight, 0.0f, 1.0f);
    agent.look_weight_target = std::clamp(agent.look_weight_target, 0.0f, 1.0f);

    if (skeleton) {
        turn_torso(agent, *skeleton, look_mode);
        offset_root(agent, *skeleton);
        // Stored for readers outside the skeleton, such as a rider whose animation follows the
        // horse's.
        for (int c = 0; c < 2; ++c)
            if (Animation_channel* sc = channel_of(c)) agent.action_channels[c].progress = sc->get_progress();
    }

    // The mission's triggers of event -73 with (agent, channel, old code, new code).
    for (int i = 0; i < change_count; ++i) {
        trigger_parameters()[0] = agent.id;
        trigger_parameters()[1] = changes[i].channel;
        trigger_parameters()[2] = changes[i].old_code;
        trigger_parameters()[3] = changes[i].new_code;
        check_mission_triggers(-73);
    }
}
