/*
 * Exercises skeletal animation from the quaternion helpers and the key search up to channel
 * timing, posing, skinning, freezing and mesh collection. Most tests set up channels on a small
 * three-bone rig, mark the pose invalid and let get_bone_frame() work it out, then compare
 * rotations and frames with values derived by hand. A second, plain implementation of the pose
 * runs on a skeleton of its own, and its results must equal the real ones to the last bit over
 * several steps. State carries over between poses: remembered key indices, the last rotation
 * change, the root offset and the pending time, so the order of calls on one skeleton matters.
 */
#include "qor/core/Engine_log.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/render/qorShader.h"
#include "qor/render/qorSkeleton_model.h"
#include "qor/scene/qorSkeleton.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include <string>

namespace {

// The w of 0 marks a direction. Expected positions are written with it too, which works because
// expect_vector() does not look at w.
qorVector v(float x, float y, float z) {
    return {x, y, z, 0.0f};
}

// Components run w, x, y, z and hold half the angle: 0.8 gives (cos 0.4, sin 0.4, 0, 0), about
// (0.921, 0.389, 0, 0).
qorQuaternion about_x(float angle) {
    return {std::cos(angle * 0.5f), std::sin(angle * 0.5f), 0.0f, 0.0f};
}

qorQuaternion about_z(float angle) {
    return {std::cos(angle * 0.5f), 0.0f, 0.0f, std::sin(angle * 0.5f)};
}

void expect_vector(const qorVector& a, const qorVector& b, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

void expect_frame(const qorFrame& a, const qorFrame& b, float tolerance = 1e-5f) {
    expect_vector(a.x_axis, b.x_axis, tolerance);
    expect_vector(a.y_axis, b.y_axis, tolerance);
    expect_vector(a.z_axis, b.z_axis, tolerance);
    expect_vector(a.o, b.o, tolerance);
}

void expect_same_rotation(const qorQuaternion& a, const qorQuaternion& b, float tolerance = 1e-5f) {
    // q and -q are one rotation.
    const float s = a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(a.w, s * b.w, tolerance);
    EXPECT_NEAR(a.x, s * b.x, tolerance);
    EXPECT_NEAR(a.y, s * b.y, tolerance);
    EXPECT_NEAR(a.z, s * b.z, tolerance);
}

// Three bones in a chain standing up the z axis: a root at (0, 0, 1) and two children 1 above.
struct Rig {
    // Declared before the skeleton and so destroyed after it; the skeleton keeps a pointer to its
    // model, which the reference pose below reads for the root's rest position.
    qorSkeleton_model model;
    qorSkeleton_anim bend; // bone 0 turns about z, bones 1 and 2 about x; frames 0-10
    qorSkeleton skeleton;

    Rig() {
        model.bones.resize(3);
        model.bones[0].local_frame.o = {0.0f, 0.0f, 1.0f, 1.0f};
        model.bones[1].parent = 0;
        model.bones[1].local_frame.o = {0.0f, 0.0f, 1.0f, 1.0f};
        model.bones[2].parent = 1;
        model.bones[2].local_frame.o = {0.0f, 0.0f, 1.0f, 1.0f};
        model.finish_bones();
        bend.channels.resize(3);
        bend.channels[0].rotations.times = {0, 10};
        // Two keys at frames 0 and 10 make expected values easy: progress 0.5 is frame 5, which is
        // about_z(0.5) here, about_x(0.4) for the other bones and a root shift of 1.
        bend.channels[0].rotations.values = {about_z(0.0f), about_z(1.0f)};
        for (int b = 1; b < 3; ++b) {
            bend.channels[b].rotations.times = {0, 10};
            bend.channels[b].rotations.values = {about_x(0.0f), about_x(0.8f)};
        }
        bend.root_translations.times = {0, 10};
        bend.root_translations.values = {v(0, 0, 0), v(2, 0, 0)};
        skeleton.set_channel_count(2);
        skeleton.init_from_model(model);
    }

    // A channel that plays `bend` at a fixed progress, fully weighted.
    Animation_channel& play(int index, const qorSkeleton_anim* anim, float progress) {
        // Hands back the channel itself, so a test can go on to change its mask, snapping or kind
        // before posing. Mask 0x7 covers bones 0, 1 and 2.
        Animation_channel& c = skeleton.channels[static_cast<std::size_t>(index)];
        c.animation = anim;
        c.key_range = {0, 10};
        c.weight = c.target_weight = 1.0f;
        c.bone_mask = 0x7;
        c.raw_progress = progress;
        c.duration = 1.0f;
        return c;
    }

    // Poses once with the channels' current progress (no advance: dt 0 then a pose forced by time).
    void pose(float pending = 0.1f) {
        // A pose uses up the pending time, so it is set anew on each call. At the default 0.1 a
        // bone with response 1 and weight 1 has a share of 0.1 x 30 = 3, clamped to 1, and reaches
        // its target in one pose.
        skeleton.pending_time = pending;
        skeleton.pose_valid = 0;
        (void)skeleton.get_bone_frame(0);
    }
};

} // namespace

TEST(Quaternion, Operations) {
    // A length of 1e-8 is too short to divide by; the result is then the fixed unit quaternion (0,
    // 1, 0, 0).
    const qorQuaternion degenerate = quaternion_normalize({1e-8f, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(degenerate.w, 0.0f);
    EXPECT_EQ(degenerate.x, 1.0f);
    const qorQuaternion n = quaternion_normalize({2.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_FLOAT_EQ(n.w, 1.0f);

    // Two quarter turns about z make a half turn; conj(a) x (a x b) gives b back.
    const qorQuaternion half = quaternion_multiply(about_z(1.5707964f), about_z(1.5707964f));
    expect_same_rotation(half, about_z(3.1415927f));
    const qorQuaternion a = about_x(0.3f), b = about_z(0.7f);
    expect_same_rotation(quaternion_conjugate_multiply(a, quaternion_multiply(a, b)), b);

    struct Axis_case {
        qorQuaternion q;
        qorVector axis;
        float angle;
    };
    // In the last case s = sqrt(1 - w x w) is about 0.002. Dividing z = 0.0001 by it would give
    // 0.05, far outside the tolerance, so the case proves that the axis comes back undivided.
    const Axis_case axis_cases[] = {
        {{1.0f, 0.0f, 0.0f, 0.0f}, v(1, 0, 0), 0.0f},                                      // identity
        {{-0.999995f, 0.0f, 0.003f, 0.0f}, v(1, 0, 0), 0.0f},                              // below -0.99999
        {about_z(1.0f), v(0, 0, 1), 1.0f},                                                 // an ordinary turn
        {{0.999998f, 0.0f, 0.0f, 0.0001f}, v(0, 0, 0.0001f), 2.0f * std::acos(0.999998f)}, // s counts as 1
    };
    for (const Axis_case& c : axis_cases) {
        qorVector axis;
        // Starts at a value no case expects, so an angle left unwritten fails.
        float angle = -1.0f;
        quaternion_to_axis_angle(c.q, axis, angle);
        expect_vector(axis, c.axis, 1e-4f);
        EXPECT_NEAR(angle, c.angle, 1e-4f);
    }

    // Across hemispheres the blend takes the near copy of b: the midpoint of q and -q is q.
    const qorQuaternion q = about_x(0.4f);
    // Blending the raw components half and half would cancel to zero here.
    const qorQuaternion blended = quaternion_blend(q, {-q.w, -q.x, -q.y, -q.z}, 0.5f);
    EXPECT_FLOAT_EQ(blended.w, q.w);
    EXPECT_FLOAT_EQ(blended.x, q.x);
    // 1.5 lies outside the domain of acos, where the library function gives NaN; clamped to 1 it
    // gives 0.
    EXPECT_FLOAT_EQ(clamped_acos(1.5f), 0.0f);
}

TEST(Skeleton, CachedKeySearch) {
    const std::int32_t k[] = {0, 10, 20, 30, 40};
    struct Case {
        std::int32_t cached;
        float time;
        std::int32_t index;
        float fraction;
    };
    // The index is both a hint and a result. Whatever it held before, the search must end in the
    // interval that contains the time: 15 lies between keys 10 and 20, so index 1 and fraction 0.5
    // come out from a hint of 1 as well as from 2.
    const Case cases[] = {
        {1, 15.0f, 1, 0.5f},    // kept
        {1, 25.0f, 2, 0.5f},    // the next interval
        {2, 15.0f, 1, 0.5f},    // the one before
        {0, 35.0f, 3, 0.5f},    // searched
        {-1000, 5.0f, 0, 0.5f}, // never cached
        {3, 99.0f, 3, 1.0f},    // past the last key: the last interval, fraction 1
        {2, -5.0f, 0, 0.0f},    // before the first
        {3, 40.0f, 3, 1.0f},    // exactly on the last key
    };
    for (const Case& c : cases) {
        std::int32_t index = c.cached;
        const float f = find_key_interval_cached(k, 5, c.time, index);
        EXPECT_EQ(index, c.index) << c.time;
        EXPECT_FLOAT_EQ(f, c.fraction) << c.time;
    }
    // Here the interval has no width, and a plain (time - first) / width would be 0 / 0.
    const std::int32_t same[] = {5, 5, 5};
    std::int32_t index = -1;
    EXPECT_EQ(find_key_interval_cached(same, 3, 5.0f, index), 0.0f); // equal times: fraction 0
    const std::int32_t one[] = {7};
    // A leftover index of 4 lies outside a one-key track and must be brought back to 0.
    index = 4;
    EXPECT_EQ(find_key_interval_cached(one, 1, 100.0f, index), 0.0f); // one key holds
    EXPECT_EQ(index, 0);

    int lower = 0, upper = 0;
    // With no keys there is no interval, which both bounds report as -1.
    find_animation_key_interval(k, 0, 3.0f, lower, upper);
    EXPECT_EQ(lower, -1);
    EXPECT_EQ(upper, -1);
}

TEST(Skeleton, ChannelProgressAndWeights) {
    struct Case {
        std::int32_t state;
        float raw, dt, raw_after, progress;
    };
    // State 20 wraps and keeps the fraction, while state 0 lets the raw progress run past 1 and
    // limits what it reports.
    const Case cases[] = {
        {20, 0.5f, 2.0f, 0.5f, 0.5f}, // 2.5 continues at 0.5
        {20, 0.9f, 0.3f, 0.2f, 0.2f}, // passes 1 once
        {0, 0.9f, 0.5f, 1.4f, 1.0f},  // stays at 1
    };
    for (const Case& c : cases) {
        Animation_channel channel;
        channel.state = c.state;
        channel.raw_progress = c.raw;
        channel.advance(c.dt);
        EXPECT_NEAR(channel.raw_progress, c.raw_after, 1e-5f);
        EXPECT_NEAR(channel.get_progress(), c.progress, 1e-5f);
    }
    Animation_channel ending;
    ending.state = 22;
    ending.loop_counter = 3;
    ending.raw_progress = 1.2f;
    // Asking for the progress is not a pure read: in state 22 it also clears the loop counter,
    // which the next line checks.
    EXPECT_EQ(ending.get_progress(), 1.0f);
    EXPECT_EQ(ending.loop_counter, 0);
    Animation_channel weighted;
    weighted.speed_by_weight = 1;
    weighted.weight = 0.5f;
    weighted.duration = 2.0f;
    weighted.advance(1.0f);
    EXPECT_FLOAT_EQ(weighted.step, 0.375f); // 0.5 x (0.5 x 0.5 + 0.5)
    Animation_channel instant;
    instant.duration = 0.0f;
    instant.advance(0.1f);
    EXPECT_EQ(instant.get_progress(), 1.0f); // at its end, never NaN

    // Fades and the response rule, through the skeleton's update.
    Rig rig;
    Animation_channel& in = rig.skeleton.channels[0];
    in.target_weight = 1.0f;
    in.fade_in_time = 0.5f;
    Animation_channel& out = rig.skeleton.channels[1];
    out.weight = 1.0f;
    out.target_weight = 0.0f;
    out.fade_out_time = 0.25f;
    rig.skeleton.bones[1].response = 0.5f;
    rig.skeleton.update(nullptr, 0.1f, qorFrame{});
    // A step of 0.1 is a fifth of the 0.5 fade-in, so 0.2; the fade-out loses 0.1 / 0.25 = 0.4 of
    // its 1.0.
    EXPECT_NEAR(in.weight, 0.2f, 1e-6f);
    EXPECT_NEAR(out.weight, 0.6f, 1e-6f);
    // r = the fading-in channel's 0.5, c = 1 / (0.5 + 0.5) = 1.
    EXPECT_NEAR(rig.skeleton.bones[1].response, 0.55f, 1e-6f);
    // A shorter fade restores the response faster: 0.5 + 0.1 / 0.6 x 0.5 is about 0.583, against
    // 0.55 above. The response is set back to 0.5 because the first update has already raised it.
    in.fade_in_time = 0.1f; // c = 1 / 0.6
    rig.skeleton.bones[1].response = 0.5f;
    rig.skeleton.update(nullptr, 0.1f, qorFrame{});
    EXPECT_NEAR(rig.skeleton.bones[1].response, 0.5f + 0.1f / 0.6f * 0.5f, 1e-5f);
}

TEST(Skeleton, ChannelCountIsAtMostTwo) {
    // The log is shared by the whole program. Emptying it first means the text found below comes
    // from this call, and emptying it afterwards leaves nothing behind for other tests.
    Engine_log.reset();
    qorSkeleton skeleton;
    skeleton.set_channel_count(3);
    EXPECT_EQ(skeleton.channel_count(), 2);
    std::string text(Engine_log.buffer.c_str(), static_cast<std::size_t>(Engine_log.buffer.length()));
    EXPECT_NE(text.find("at most two"), std::string::npos);
    Engine_log.reset();
}

TEST(Skeleton, InitialisationFromTheModel) {
    Rig rig;
    const qorSkeleton& s = rig.skeleton;
    ASSERT_EQ(s.bone_count, 3);
    EXPECT_EQ(s.bones[2].parent, 1);
    ASSERT_EQ(s.bones[0].children.size(), 1u);
    EXPECT_EQ(s.bones[0].children[0], 1);
    // The bind frame adds up the offsets along the chain, 1 + 1 + 1 = 3, and the skeleton starts
    // out in that bind pose before anything is posed.
    expect_vector(s.bones[2].bind_frame.o, v(0, 0, 3));
    expect_vector(s.bones[2].skeleton_frame.o, v(0, 0, 3));
    EXPECT_EQ(s.channels[0].base_rotations.size(), 3u);
    // -1000 is the "never cached" hint from the key search test; it lies outside any track, so the
    // first search starts afresh.
    EXPECT_EQ(s.bones[1].cached_key[0], -1000);
}

TEST(Skeleton, AKeyIndexLeftByAnotherAnimationChangesNoPose) {
    // Five keys, played near their end: every bone's search stops in the last interval (index 3),
    // past the end of the two-key animation played next, and inside the three-key one's range but
    // in the wrong interval.
    qorSkeleton_anim many;
    many.channels = Rig().bend.channels;
    for (auto& channel : many.channels) {
        // Progress 0.9 is frame 9, between the keys at 6 and 10, which leaves index 3 behind.
        channel.rotations.times = {0, 2, 4, 6, 10};
        channel.rotations.values = {about_x(0.1f), about_x(0.2f), about_x(0.3f), about_x(0.4f),
                                    about_x(0.5f)};
    }
    qorSkeleton_anim three;
    three.channels = Rig().bend.channels;
    for (auto& channel : three.channels) {
        channel.rotations.times = {0, 8, 10};
        channel.rotations.values = {about_x(-0.2f), about_x(0.6f), about_x(0.9f)};
    }
    Rig rig;
    for (const qorSkeleton_anim* next : {&rig.bend, &three}) {
        // On the three-key track these are frames 1, 4.5 and 9.5: twice the first interval, then
        // the second.
        for (const float progress : {0.1f, 0.45f, 0.95f}) {
            rig.play(0, &many, 0.9f);
            rig.pose();
            rig.play(0, next, progress);
            rig.pose();
            // The fresh rig has no remembered index and so gives the expected pose. Response and
            // weight are 1, so the earlier pose of the reused rig cannot show through; a
            // difference can then come from the key index alone.
            Rig fresh;
            fresh.play(0, next, progress);
            fresh.pose();
            for (int b = 0; b < 3; ++b)
                expect_frame(rig.skeleton.bones[static_cast<std::size_t>(b)].skeleton_frame,
                             fresh.skeleton.bones[static_cast<std::size_t>(b)].skeleton_frame);
        }
    }
}

TEST(Skeleton, BlendingChoosesTheSupplyingChannel) {
    qorSkeleton_anim other;
    other.channels = Rig().bend.channels;
    // Both keys hold the same rotation, so this animation gives about_x(-0.5) at any progress and
    // cannot be mistaken for the bend.
    for (auto& channel : other.channels)
        channel.rotations.values = {about_x(-0.5f), about_x(-0.5f)};

    // The later channel wins; response 1 and weight 1 take the target at once.
    Rig rig;
    rig.play(0, &rig.bend, 0.5f);
    rig.play(1, &other, 0.5f);
    rig.pose();
    expect_same_rotation(rig.skeleton.bones[1].local_rotation, about_x(-0.5f));

    // A weight-0 channel never supplies, even as the last one.
    rig.skeleton.channels[1].weight = 0.0f;
    rig.pose();
    expect_same_rotation(rig.skeleton.bones[1].local_rotation, about_x(0.4f));
    expect_same_rotation(rig.skeleton.bones[0].local_rotation, about_z(0.5f));
    // Bone frames chain: bone 2's origin is bone 1's turned by its rotation.
    const qorFrame& f2 = rig.skeleton.get_bone_frame(2);
    EXPECT_NEAR(f2.o.z, 2.0f + std::cos(0.4f), 1e-5f);
    expect_same_rotation(
        rig.skeleton.bones[2].skeleton_rotation,
        quaternion_multiply(about_z(0.5f), quaternion_multiply(about_x(0.4f), about_x(0.4f))));

    // A bone without keys, or past the animation's channels, keeps its rotation.
    qorSkeleton_anim short_anim;
    short_anim.channels = rig.bend.channels;
    short_anim.channels.resize(1);
    // Bone 0 now has a track without keys and bone 2 has no track at all; both must stay at the
    // identity they started with.
    short_anim.channels[0].rotations = {};
    Rig partial;
    partial.play(0, &short_anim, 0.5f);
    partial.pose();
    expect_same_rotation(partial.skeleton.bones[0].local_rotation, qorQuaternion{});
    expect_same_rotation(partial.skeleton.bones[2].local_rotation, qorQuaternion{});

    // With a low response the bone moves only part of the way.
    Rig slow;
    slow.play(0, &slow.bend, 1.0f);
    for (qorBone& bone : slow.skeleton.bones)
        bone.response = 0.5f;
    slow.pose(0.01f); // u = 0.5 x 0.01 x 30 = 0.15
    qorVector axis;
    float angle = 0.0f;
    // With a share of 0.15 the bone gets about 0.12 of the 0.8 it is heading for, so the bounds
    // below leave room for the blend's curve while ruling out both no movement and a jump.
    quaternion_to_axis_angle(slow.skeleton.bones[1].local_rotation, axis, angle);
    EXPECT_GT(angle, 0.0f);
    EXPECT_LT(angle, 0.4f);
}

TEST(Skeleton, RelativePivotAndRootTranslation) {
    // Relative: the base rotation is put before the channel's.
    Rig relative;
    Animation_channel& c = relative.play(0, &relative.bend, 0.5f);
    // Bits 0 and 1: bone 0 needs its bit for the root translation to be added, bone 1 for its base
    // rotation to be used.
    c.relative_mask = 0x3;
    c.base_rotations[1] = about_z(0.25f);
    c.root_translation = v(0, 5, 0);
    c.kind = channel_kind_root_translation;
    c.snap = 1;
    relative.pose();
    expect_same_rotation(relative.skeleton.bones[1].local_rotation,
                         quaternion_multiply(about_z(0.25f), about_x(0.4f)));
    // Kind 13 moves the root by the animation's translation (1 at half way) plus the relative one.
    expect_vector(relative.skeleton.root_offset, v(1, 5, 0));
    expect_vector(relative.skeleton.bones[0].skeleton_frame.o, v(1, 5, 1));

    // The pivot bone keeps the animation's skeleton-space orientation against the posed parent.
    Rig pivot;
    qorSkeleton_anim pivot_anim;
    pivot_anim.channels = pivot.bend.channels;
    Animation_channel& p = pivot.play(1, &pivot_anim, 0.5f);
    // Channel 1 is asked before channel 0, so without this mask it would pose the parents too and
    // nothing would be left to correct.
    p.bone_mask = 0x4; // only bone 2 from this channel
    p.pivot_bone = 2;
    // At 1 the pivot orientation replaces the channel's own rotation; lower values mix the two.
    p.pivot_blend = 1.0f;
    Animation_channel& base = pivot.play(0, &pivot.bend, 0.0f); // the parents at rest
    base.bone_mask = 0x3;
    pivot.pose();
    // A = rot(0) x rot(1) of the pivot channel = about_z(0.5) x about_x(0.4); parents are at rest,
    // so bone 2 takes A x Q in the parents' frame.
    const qorQuaternion expected =
        quaternion_multiply(quaternion_multiply(about_z(0.5f), about_x(0.4f)), about_x(0.4f));
    expect_same_rotation(pivot.skeleton.bones[2].local_rotation, expected);
}

namespace {

// The pose worked out one bone at a time, rule by rule: the reference the pose must match bit for bit.
struct Reference_pose {
    qorSkeleton& s;

    // Turns progress into a frame number: with range 0 to 10, progress 0.25 is frame 2.5, and the
    // second sub-animation with an offset of 2.5 reads frame 5. The result may pass the last key;
    // the key search then holds the end.
    float channel_time(const Animation_channel& channel, int sub) const {
        const float first = static_cast<float>(channel.key_range.first_key);
        const float last = static_cast<float>(channel.key_range.last_key);
        float t = first + (last - first) * channel.progress;
        if (sub == 1) t += channel.sub_key_offset;
        return t;
    }
    bool sample(int c, int sub, int b, float time, qorQuaternion& out) {
        const Animation_channel& channel = s.channels[static_cast<std::size_t>(c)];
        // A channel without an animation still supplies a rotation, a half turn about y, and
        // returns true. Lower channels are therefore not asked for that bone.
        if (!channel.animation) {
            out = {0.0f, 0.0f, 1.0f, 0.0f};
            return true;
        }
        if (b >= static_cast<int>(channel.animation->channels.size())) return false;
        const qorRotation_keys& keys = channel.animation->channels[static_cast<std::size_t>(b)].rotations;
        const int n = std::min(keys.count(), static_cast<int>(keys.values.size()));
        if (n <= 0) return false;
        // Each bone remembers an index per channel and sub-animation: channel 1, second
        // sub-animation, uses slot 3. It is taken by reference because the search updates it and
        // the test compares the slots afterwards.
        std::int32_t& index = s.bones[static_cast<std::size_t>(b)].cached_key[c * 2 + sub];
        const float fraction = find_key_interval_cached(keys.times.data(), n, time, index);
        // In a one-key track the index is 0 and the upper key is clamped to 0 too, so the key is
        // blended with itself.
        out = quaternion_blend(keys.values[static_cast<std::size_t>(index)],
                               keys.values[static_cast<std::size_t>(std::min(index + 1, n - 1))], fraction);
        return true;
    }
    static qorQuaternion scaled(const qorQuaternion& q, float f) {
        return {q.w * f, q.x * f, q.y * f, q.z * f};
    }
    static qorQuaternion added(const qorQuaternion& a, const qorQuaternion& b) {
        return {a.w + b.w, a.x + b.x, a.y + b.y, a.z + b.z};
    }
    // Opposite signs describe the same rotation, but a weighted sum of two opposed quaternions
    // goes the long way round or nearly cancels, so the sign is matched before mixing.
    static qorQuaternion negated_if_opposed(const qorQuaternion& q, const qorQuaternion& reference) {
        return quaternion_dot(q, reference) < 0.0f ? scaled(q, -1.0f) : q;
    }
    // Bit b stands for bone b, so 0x53 means bones 0, 1, 4 and 6. The bone index has to stay below
    // 64 for the shift to be defined.
    static bool in(std::uint64_t mask, int b) { return ((mask >> b) & 1u) != 0; }

    // Turns the supplied rotation q into the bone's new local rotation in three steps: pivot
    // correction, base rotation, then movement towards the target by the response. It returns the
    // share u so that pose() can move the root offset by the same amount.
    float settle(int b, int c, qorQuaternion q, qorQuaternion& local) {
        const qorBone& bone = s.bones[static_cast<std::size_t>(b)];
        const Animation_channel& channel = s.channels[static_cast<std::size_t>(c)];
        qorQuaternion t = q;
        if (b == channel.pivot_bone && bone.parent >= 0) {
            // Ancestors are collected from the parent upwards and multiplied in reverse, root
            // first. In Tree_rig bone 3 collects 2, 1, 0 and the product is rot(0) x rot(1) x
            // rot(2).
            std::vector<int> chain;
            for (int a = bone.parent; a >= 0; a = s.bones[static_cast<std::size_t>(a)].parent)
                chain.push_back(a);
            qorQuaternion product;
            for (auto a = chain.rbegin(); a != chain.rend(); ++a) {
                qorQuaternion r;
                // Ancestors are sampled from the pivot's own channel, even where another channel
                // poses them. One without keys falls back to its local rotation, which this pose
                // has already settled because parents come first.
                if (!sample(c, 0, *a, channel_time(channel, 0), r))
                    r = s.bones[static_cast<std::size_t>(*a)].local_rotation;
                product = quaternion_multiply(product, r);
            }
            product = quaternion_normalize(product);
            // Undoes the parent's posed rotation, so that parent x p equals product x q: the bone
            // faces where the animation alone would have turned it, however the parents are really
            // posed.
            const qorQuaternion p = quaternion_conjugate_multiply(
                s.bones[static_cast<std::size_t>(bone.parent)].skeleton_rotation,
                quaternion_multiply(product, q));
            // The mix is not of unit length, which is why normalising comes after it. Away from
            // the pivot bone the same step normalises the sum of the sub-animations, whose weights
            // need not add up to 1.
            t = added(scaled(q, 1.0f - channel.pivot_blend), scaled(p, channel.pivot_blend));
        }
        t = quaternion_normalize(t);
        if (in(channel.relative_mask, b))
            t = negated_if_opposed(
                quaternion_multiply(channel.base_rotations[static_cast<std::size_t>(b)], t), t);
        // Response 0.5 at weight 1 over a step of 1/60 gives u = 0.5 x 30 / 60 = 0.25; a step of
        // 0.3 gives 4.5, clamped to 1.
        const float f = bone.response * channel.weight;
        float u = f * s.pending_time * 30.0f;
        // The weight is already in f, so it counts twice here: 0.4 scales the share by 0.16.
        if (channel.speed_by_weight) u *= channel.weight;
        u = channel.snap ? 1.0f : std::clamp(u, 0.0f, 1.0f);
        // Near full response the rotation takes the target whole even when u is smaller. The root
        // offset still follows u: at response 1 and a step of 1/60 the rotation arrives at once
        // while the offset covers half the way.
        if (f >= 0.99f) {
            local = t;
        } else {
            // The bone's last change is used as momentum. Raising the size of w before normalising
            // pulls the change towards no rotation, more strongly for longer steps: 0.05 x 40 +
            // 0.2 = 2.2. The sign of w is kept, since pushing against it would enlarge the turn.
            qorQuaternion d = bone.rotation_delta;
            const float push = s.pending_time * 40.0f + 0.2f;
            d.w += d.w > 0.0f ? push : -push;
            d = quaternion_normalize(d);
            const qorQuaternion r = negated_if_opposed(quaternion_multiply(bone.local_rotation, d), t);
            local = quaternion_normalize(added(scaled(r, 1.0f - u), scaled(t, u)));
        }
        return u;
    }

    void pose() {
        // Kept before bone 0 overwrites the offset, because the new offset is mixed from this one.
        s.previous_root_offset = s.root_offset;
        // Progress is settled once per pose, before any sampling: channel_time() reads the stored
        // value, and get_progress() can change the channel's state.
        for (Animation_channel& channel : s.channels)
            channel.progress = channel.get_progress();
        // Index order matters: a bone uses its parent's finished rotation and frame, so a parent
        // must have a lower index than its children.
        for (int b = 0; b < s.bone_count; ++b) {
            qorBone& bone = s.bones[static_cast<std::size_t>(b)];
            int c = -1;
            qorQuaternion q{0.0f, 0.0f, 0.0f, 0.0f};
            // Runs from the last channel down and stops at the first that supplies the bone. A
            // channel with weight and mask but no keys for it lets the search go on.
            for (int i = s.channel_count() - 1; i >= 0 && c < 0; --i) {
                const Animation_channel& channel = s.channels[static_cast<std::size_t>(i)];
                // Written as a negated comparison, which turns away a NaN weight as well as zero.
                if (!(channel.weight > 0.0f) || !in(channel.bone_mask, b)) continue;
                qorQuaternion sum{0.0f, 0.0f, 0.0f, 0.0f};
                bool supplied = false;
                for (int sub = 0; sub < 2; ++sub) {
                    qorQuaternion r;
                    // The weight is tested before sampling, so a silent sub-animation does not
                    // touch its remembered key index.
                    if (!(channel.sub_weights[sub] > 0.001f) ||
                        !sample(i, sub, b, channel_time(channel, sub), r))
                        continue;
                    sum = added(sum, scaled(r, channel.sub_weights[sub]));
                    supplied = true;
                }
                if (supplied) {
                    c = i;
                    q = sum;
                }
            }
            // Saved before settle() writes through its reference to local_rotation; the change
            // recorded further down is measured from it.
            const qorQuaternion r0 = bone.local_rotation;
            if (c >= 0) {
                const Animation_channel& channel = s.channels[static_cast<std::size_t>(c)];
                const float u = settle(b, c, q, bone.local_rotation);
                // The root offset moves only when some channel supplied bone 0; otherwise it stays
                // where it was.
                if (b == 0) {
                    qorVector root;
                    if (channel.kind == channel_kind_root_translation && channel.animation) {
                        const qorTranslation_keys& keys = channel.animation->root_translations;
                        const float f = find_key_interval_cached(keys.times.data(), keys.count(),
                                                                 channel_time(channel, 0), s.root_key_index);
                        const qorVector& a = keys.values[static_cast<std::size_t>(s.root_key_index)];
                        const qorVector& e = keys.values[static_cast<std::size_t>(
                            std::min(s.root_key_index + 1, keys.count() - 1))];
                        root = {a.x + (e.x - a.x) * f, a.y + (e.y - a.y) * f, a.z + (e.z - a.z) * f, 0.0f};
                    }
                    if (in(channel.relative_mask, b)) root = root.add(channel.root_translation);
                    // Eases from the old offset by the same share as the rotation: at u = 0.25
                    // three quarters of the old offset remain.
                    s.root_offset = s.previous_root_offset.scaled(1.0f - u).add(root.scaled(u));
                    s.root_offset.w = 0.0f;
                }
            }
            // Computed for bones without a supplier too. Their rotation has not changed, so their
            // old momentum is replaced by no rotation.
            bone.rotation_delta = quaternion_conjugate_multiply(r0, bone.local_rotation);
            const qorBone* parent =
                bone.parent >= 0 ? &s.bones[static_cast<std::size_t>(bone.parent)] : nullptr;
            bone.skeleton_rotation = parent
                                         ? quaternion_multiply(parent->skeleton_rotation, bone.local_rotation)
                                         : bone.local_rotation;
            quaternion_to_matrix(bone.local_rotation, bone.local_frame);
            // Bone 0's origin is rebuilt from the model's rest position each time. Adding the
            // offset to the current origin would let it pile up from pose to pose.
            if (b == 0) {
                const qorVector rest = s.model->bones.front().local_frame.o;
                bone.local_frame.o = {rest.x + s.root_offset.x, rest.y + s.root_offset.y,
                                      rest.z + s.root_offset.z, 1.0f};
            }
            bone.skeleton_frame =
                parent ? parent->skeleton_frame.transform_frame(bone.local_frame) : bone.local_frame;
            // Applied after the frame is chained, so children inherit it through their parent's
            // frame, while skeleton_rotation does not contain it.
            if (bone.apply_extra_rotation)
                bone.extra_rotation.multiply_rotation(bone.skeleton_frame, bone.skeleton_frame);
        }
        // The elapsed time has to be copied before it is cleared at the end.
        s.last_pose_time = s.pending_time;
        s.pose_valid = 1;
        s.pending_time = 0.0f;
    }
};

// Seven bones in two branches, so that a group of four holds bones of both and one is left short.
struct Tree_rig {
    qorSkeleton_model model;
    qorSkeleton_anim full;   // every bone; four keys, one of them facing the other way, bone 5 all zero
    qorSkeleton_anim short_; // five tracks, bone 3 without keys
    qorSkeleton skeleton;

    Tree_rig() {
        // The chains are 0-1-2-3, 0-1-4-5 and 0-6, and each parent comes before its children.
        const int parents[7] = {-1, 0, 1, 2, 1, 4, 0};
        model.bones.resize(7);
        for (int b = 0; b < 7; ++b) {
            model.bones[static_cast<std::size_t>(b)].parent = parents[b];
            model.bones[static_cast<std::size_t>(b)].local_frame.o = {0.1f * static_cast<float>(b), 0.0f,
                                                                      0.5f, 1.0f};
        }
        model.finish_bones();
        full.channels.resize(7);
        short_.channels.resize(5);
        for (int b = 0; b < 7; ++b) {
            const float a = 0.3f + 0.17f * static_cast<float>(b);
            qorRotation_keys& keys = full.channels[static_cast<std::size_t>(b)].rotations;
            keys.times = {0, 3, 7, 10};
            const qorQuaternion back = about_z(-a);
            // The third key is the negated form of about_z(-a), the same rotation with opposite
            // signs, so the key blend has to take the near copy on both sides of it.
            keys.values = {about_x(a), about_z(a), {-back.w, -back.x, -back.y, -back.z}, about_x(-a)};
            // All-zero keys give a sum without length, which drives this bone into the normalising
            // fallback.
            if (b == 5) keys.values.assign(4, qorQuaternion{0.0f, 0.0f, 0.0f, 0.0f});
            if (b < 5 && b != 3) {
                short_.channels[static_cast<std::size_t>(b)].rotations.times = {0, 5, 10};
                short_.channels[static_cast<std::size_t>(b)].rotations.values = {about_z(-a), about_x(a),
                                                                                 about_z(a)};
            }
        }
        full.root_translations.times = {0, 10};
        full.root_translations.values = {v(0, 0, 0), v(1.5f, -0.5f, 0)};
        skeleton.set_channel_count(2);
        skeleton.init_from_model(model);
        // The values lie on both sides of the 0.99 threshold, with 0.97 just under it, so
        // neighbouring bones take different branches of the same rule.
        const float responses[7] = {1.0f, 0.5f, 0.2f, 1.0f, 0.97f, 0.3f, 1.0f};
        for (int b = 0; b < 7; ++b) {
            skeleton.bones[static_cast<std::size_t>(b)].response = responses[b];
            skeleton.bones[static_cast<std::size_t>(b)].response_rate = 0.5f + 0.25f * static_cast<float>(b);
            for (Animation_channel& channel : skeleton.channels)
                channel.base_rotations[static_cast<std::size_t>(b)] =
                    about_z(0.1f * static_cast<float>(b + 1));
        }
        // Bone 4 has a child, bone 5, so the comparison also covers how the extra rotation is
        // passed down.
        skeleton.bones[4].apply_extra_rotation = 1;
        skeleton.bones[4].extra_rotation.rotate_about_y(0.3f);
        for (int i = 0; i < 2; ++i) {
            Animation_channel& channel = skeleton.channels[static_cast<std::size_t>(i)];
            channel.animation = i == 0 ? &full : &short_;
            channel.key_range = {0, 10};
            channel.weight = channel.target_weight = 1.0f;
            // 0x7F is all seven bones and 0x1C is bones 2, 3 and 4. Bone 3 has no keys in
            // `short_`, so it falls through to channel 0 while its neighbours take channel 1.
            channel.bone_mask = i == 0 ? 0x7F : 0x1C;
            channel.duration = 0.7f + 0.4f * static_cast<float>(i);
            channel.state = channel_state_looping;
        }
    }
};

} // namespace

TEST(Skeleton, PosesBitForBitAsOneBoneAtATime) {
    struct Case {
        const char* name;
        void (*set_up)(Tree_rig&);
    };
    const Case cases[] = {
        {"two channels, responses below and above full", [](Tree_rig&) {}},
        {"sub-animations",
         [](Tree_rig& r) {
             r.skeleton.channels[1].sub_weights[0] = 0.7f;
             r.skeleton.channels[1].sub_weights[1] = 0.3f;
             r.skeleton.channels[1].sub_key_offset = 2.5f;
             r.skeleton.channels[0].sub_weights[0] = 0.0f; // only the second sub-animation
             // The sum has length 0.6 rather than 1, which only the later normalising evens out.
             r.skeleton.channels[0].sub_weights[1] = 0.6f;
         }},
        {"relative bones, snapping, speed by weight",
         [](Tree_rig& r) {
             r.skeleton.channels[0].relative_mask = 0x53;
             r.skeleton.channels[0].root_translation = v(0.25f, 0, 0);
             r.skeleton.channels[0].snap = 1;
             r.skeleton.channels[1].relative_mask = 0x08;
             r.skeleton.channels[1].speed_by_weight = 1;
             r.skeleton.channels[1].weight = 0.4f;
             r.skeleton.channels[1].fade_in_time = 0.5f;
         }},
        {"no animation, a silent channel and bones nobody animates",
         [](Tree_rig& r) {
             // Bones 2, 3 and 4 get the half turn of a channel without animation; the others have
             // no supplier and keep their rotation.
             r.skeleton.channels[1].animation = nullptr;
             r.skeleton.channels[0].weight = r.skeleton.channels[0].target_weight = 0.0f;
         }},
        {"a pivot under posed parents",
         [](Tree_rig& r) {
             // `short_` has no keys for the pivot bone 3. The masks leave bones 0 and 1 to channel
             // 0, so the pivot is corrected against parents posed by another channel.
             r.skeleton.channels[1].animation = &r.full;
             r.skeleton.channels[1].pivot_bone = 3;
             r.skeleton.channels[1].pivot_blend = 0.6f;
             r.skeleton.channels[1].bone_mask = 0x0C;
             r.skeleton.channels[0].bone_mask = 0x77;
         }},
        {"the root moved by its animation",
         [](Tree_rig& r) {
             r.skeleton.channels[1].bone_mask = 0x01;
             // `full` is the animation given root translation keys, which this kind of channel
             // reads.
             r.skeleton.channels[1].animation = &r.full;
             r.skeleton.channels[1].kind = channel_kind_root_translation;
             r.skeleton.channels[1].relative_mask = 0x01;
             r.skeleton.channels[1].root_translation = v(0, 0.5f, 0);
             // Below the threshold and slow, so the root offset lags behind: a step of 1/60 covers
             // 0.4 x 30 / 60 = 0.2 of the way.
             r.skeleton.bones[0].response = 0.4f;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two complete rigs, since remembered indices, momentum and offsets must develop
        // separately on each side.
        Tree_rig posed, reference;
        c.set_up(posed);
        c.set_up(reference);
        Reference_pose by_rule{reference.skeleton};
        // Uneven steps reach both ends of the share: at response 1 the 0.001 step gives u = 0.03,
        // and the 0.3 step is clamped to 1.
        const float steps[] = {1.0f / 60.0f, 0.05f, 1.0f / 60.0f, 0.3f, 0.001f, 1.0f / 30.0f, 0.02f};
        for (const float dt : steps) {
            posed.skeleton.update(nullptr, dt, qorFrame{});
            // The channels advance before this step's weights are copied in: with speed_by_weight
            // the step depends on the weight, which here must still be that of the previous step.
            reference.skeleton.channels[0].advance(dt);
            reference.skeleton.channels[1].advance(dt);
            // The rest of update(): weights and responses, as posed.skeleton's were advanced.
            for (int i = 0; i < 2; ++i)
                reference.skeleton.channels[static_cast<std::size_t>(i)].weight =
                    posed.skeleton.channels[static_cast<std::size_t>(i)].weight;
            for (int b = 0; b < 7; ++b)
                reference.skeleton.bones[static_cast<std::size_t>(b)].response =
                    posed.skeleton.bones[static_cast<std::size_t>(b)].response;
            reference.skeleton.pending_time += dt;
            by_rule.pose();
            for (int b = 0; b < 7; ++b) {
                const qorBone& a = posed.skeleton.bones[static_cast<std::size_t>(b)];
                const qorBone& e = reference.skeleton.bones[static_cast<std::size_t>(b)];
                // Comparing bytes is stricter than ==: it tells 0 from -0, a difference that a
                // changed order of operations can produce.
                EXPECT_EQ(std::memcmp(&a.local_rotation, &e.local_rotation, sizeof(qorQuaternion)), 0)
                    << "bone " << b << ", dt " << dt;
                EXPECT_EQ(std::memcmp(&a.skeleton_rotation, &e.skeleton_rotation, sizeof(qorQuaternion)), 0)
                    << "bone " << b;
                EXPECT_EQ(std::memcmp(&a.rotation_delta, &e.rotation_delta, sizeof(qorQuaternion)), 0)
                    << "bone " << b;
                // The remembered indices must agree too, so the pose has to search the same tracks
                // as the reference, including those of a pivot's ancestors.
                EXPECT_EQ(std::memcmp(a.cached_key, e.cached_key, sizeof a.cached_key), 0) << "bone " << b;
                EXPECT_EQ(std::memcmp(&a.local_frame, &e.local_frame, sizeof a.local_frame), 0)
                    << "bone " << b;
                EXPECT_EQ(std::memcmp(&a.skeleton_frame, &e.skeleton_frame, sizeof a.skeleton_frame), 0)
                    << "bone " << b;
            }
            EXPECT_EQ(
                std::memcmp(&posed.skeleton.root_offset, &reference.skeleton.root_offset, sizeof(qorVector)),
                0);
        }
    }
}

TEST(Skeleton, BoneFrameFromAnimationMatchesASnappedPose) {
    for (float progress : {0.0f, 0.3f, 0.75f, 1.0f}) {
        Rig rig;
        Animation_channel& c = rig.play(0, &rig.bend, progress);
        // The direct computation includes the root's movement, so the posed channel has to be of
        // the kind that applies it: at progress 0.75 the root is shifted by 1.5.
        c.kind = channel_kind_root_translation;
        c.snap = 1;
        rig.pose();
        for (int b = 0; b < 3; ++b) {
            qorFrame direct;
            rig.skeleton.compute_bone_frame_from_animation(direct, &rig.bend, c.key_range, b, progress);
            expect_frame(direct, rig.skeleton.get_bone_frame(b), 1e-5f);
        }
    }
}

TEST(Skeleton, UpdateWithoutTimePosesNothing) {
    Rig rig;
    rig.play(0, &rig.bend, 0.5f);
    // Claims a valid pose that was never worked out. With no time passed the update must leave it,
    // so bone 1 keeps the identity although the channel stands at half way.
    rig.skeleton.pose_valid = 1;
    rig.skeleton.update(nullptr, 0.0f, qorFrame{});
    EXPECT_EQ(rig.skeleton.pose_valid, 1);
    expect_same_rotation(rig.skeleton.bones[1].local_rotation, qorQuaternion{});
    rig.skeleton.frozen = 1;
    rig.skeleton.update(nullptr, 0.5f, qorFrame{});
    // Time spent frozen is not saved up; otherwise the first update after thawing would pose with
    // a large step.
    EXPECT_EQ(rig.skeleton.pending_time, 0.0f);
    rig.skeleton.frozen = 0;
    rig.skeleton.update(nullptr, 0.05f, qorFrame{});
    // Zero again, but this time because the pose has used the time up and moved it to
    // last_pose_time.
    EXPECT_EQ(rig.skeleton.pending_time, 0.0f);
    EXPECT_NEAR(rig.skeleton.last_pose_time, 0.05f, 1e-7f);
    rig.skeleton.compute_velocities();
    // The bone went from the identity towards a positive turn about x, so its velocity about x has
    // to be positive.
    EXPECT_GT(rig.skeleton.bones[1].angular_velocity.x, 0.0f);
}

TEST(Skeleton, PaletteAndProcessorSkinning) {
    Rig rig;
    rig.play(0, &rig.bend, 1.0f).snap = 1;
    rig.pose();

    // Vertex 0 on bone 1 alone, vertex 1 half on bone 1 and half on bone 2.
    qorShader shader;
    qorMaterial material;
    material.shader = &shader;
    qorMesh mesh;
    mesh.add_position({0.0f, 0.0f, 2.5f, 1.0f});
    mesh.add_position({0.0f, 1.0f, 3.0f, 1.0f});
    mesh.add_vertex(0, 0, 0, 0xFFFFFFFF, v(0, 1, 0));
    mesh.add_vertex(1, 0, 0, 0xFFFFFFFF, v(0, 0, 1));
    // A weight naming a bone outside the palette is skipped.
    mesh.skin_weights = {{{1.0f, 0.5f, 0.0f, 0.0f}, {1, 40, 0, 0}}, {{0.5f, 0.5f, 0.0f, 0.0f}, {1, 2, 0, 0}}};
    mesh.set_material(&material);
    rig.skeleton.apply_to_mesh(mesh, false);

    // The palette: skeleton rotation x bind rotation transposed, origin minus the turned bind position.
    ASSERT_EQ(mesh.bone_palette.size(), 32u);
    for (int b = 0; b < 3; ++b) {
        const qorFrame& s = rig.skeleton.bones[b].skeleton_frame;
        const qorFrame& m = mesh.bone_palette[static_cast<std::size_t>(b)];
        // The bind rotations are the identity here, so the palette rotation is the skeleton's.
        expect_vector(m.x_axis, s.x_axis);
        expect_vector(m.z_axis, s.z_axis);
        // A palette frame maps rest positions straight to posed ones: R x (p - bind) + origin.
        // Subtracting the turned bind position here folds the (p - bind) part into the
        // translation.
        const qorVector turned = s.rotate_to_parent(v(0, 0, static_cast<float>(b + 1)));
        expect_vector(m.o, s.o.subtract(turned));
        EXPECT_EQ(m.o.w, 1.0f);
    }
    expect_frame(mesh.bone_palette[31], qorFrame{}); // a bone the skeleton lacks stays identity

    // By hand: bone 1 at (0, 0, 2) turned by z 1.0 then x 0.8; the rest point 0.5 above it.
    qorFrame r1;
    quaternion_to_matrix(quaternion_multiply(about_z(1.0f), about_x(0.8f)), r1);
    const qorVector bone1 = rig.skeleton.bones[1].skeleton_frame.o;
    const qorVector p0 = bone1.add(r1.rotate_to_parent(v(0, 0, 0.5f)));
    expect_vector(mesh.positions[0].current, p0);
    expect_vector(mesh.vertices[0].current_normal, r1.rotate_to_parent(v(0, 1, 0)));
    qorFrame r2;
    quaternion_to_matrix(
        quaternion_multiply(quaternion_multiply(about_z(1.0f), about_x(0.8f)), about_x(0.8f)), r2);
    const qorVector bone2 = rig.skeleton.bones[2].skeleton_frame.o;
    // The same rest point (0, 1, 3) seen from each bone: less bone 1's bind origin (0, 0, 2) it is
    // (0, 1, 1), less bone 2's (0, 0, 3) it is (0, 1, 0).
    const qorVector by1 = bone1.add(r1.rotate_to_parent(v(0, 1, 1)));
    const qorVector by2 = bone2.add(r2.rotate_to_parent(v(0, 1, 0)));
    expect_vector(mesh.positions[1].current, by1.scaled(0.5f).add(by2.scaled(0.5f)));
    // The blended normal is expected as the plain weighted sum, shorter than 1 where the two bones
    // differ, so skinning must not normalise it.
    expect_vector(
        mesh.vertices[1].current_normal,
        r1.rotate_to_parent(v(0, 0, 1)).scaled(0.5f).add(r2.rotate_to_parent(v(0, 0, 1)).scaled(0.5f)));
    EXPECT_EQ(mesh.draw_state.vertex_dynamic, 1);
    EXPECT_TRUE(material.flags & 0x800);

    // A shader that skins on the graphics card leaves the vertices alone.
    qorShader gpu;
    gpu.flags = static_cast<std::int32_t>(shader_skinned);
    qorMaterial gpu_material;
    gpu_material.shader = &gpu;
    qorMesh card;
    card.add_position({0.0f, 0.0f, 2.5f, 1.0f});
    card.add_vertex(0, 0, 0, 0xFFFFFFFF, v(0, 1, 0));
    card.skin_records = {{1, {{0, 1.0f}}}};
    card.set_material(&gpu_material);
    rig.skeleton.apply_to_mesh(card, false);
    expect_vector(card.positions[0].current, v(0, 0, 2.5f));
    EXPECT_EQ(card.draw_state.vertex_dynamic, 0);
    // The palette is still filled, since the shader needs it to do the skinning itself.
    EXPECT_EQ(card.bone_palette.size(), 32u);
    mesh.set_material(nullptr);
    card.set_material(nullptr);
}

TEST(Skeleton, FreezingWritesThePoseOnceAndStopsTheAnimation) {
    qorShader shader; // outlives the rig, whose meshes let go of the material when it goes
    qorMaterial material;
    material.shader = &shader;
    Rig rig;
    rig.play(0, &rig.bend, 1.0f).snap = 1;
    auto* skinned = new qorMesh;
    skinned->add_position({0.0f, 0.0f, 2.5f, 1.0f});
    skinned->add_vertex(0, 0, 0, 0xFFFFFFFF, v(0, 1, 0));
    skinned->skin_weights = {{{1.0f, 0.0f, 0.0f, 0.0f}, {1, 0, 0, 0}}};
    skinned->set_material(&material);
    rig.skeleton.meshes.push_back(skinned);
    auto* meta = new qorMeta_mesh;
    auto* level_mesh = new qorMesh;
    level_mesh->add_position({0.0f, 0.0f, 3.5f, 1.0f});
    level_mesh->add_vertex(0, 0, 0, 0xFFFFFFFF, v(0, 1, 0));
    level_mesh->skin_weights = {{{1.0f, 0.0f, 0.0f, 0.0f}, {2, 0, 0, 0}}};
    level_mesh->set_material(&material);
    // Placed at level 2 rather than the first, so the palette check below shows that the other
    // levels are written as well.
    meta->add_mesh(2, level_mesh);
    rig.skeleton.add_meta_mesh(meta);

    // Gives the freeze some time to pose with; snapping then takes the bones all the way to the
    // bend in that one pose.
    rig.skeleton.pending_time = 0.1f;
    rig.skeleton.set_frozen(true);
    EXPECT_TRUE(rig.skeleton.frozen);
    const qorVector posed = skinned->positions[0].current;
    // At rest the vertex lies on the z axis. The bend tilts it by 0.8 at 0.5 from bone 1, about
    // 0.36 sideways, so any clear x or y comes from the pose.
    EXPECT_GT(std::fabs(posed.y) + std::fabs(posed.x), 0.1f) << "the bent pose, not the rest";
    EXPECT_EQ(level_mesh->bone_palette.size(), 32u) << "every level of the meta meshes";
    // A copy, not a reference, so that it can show a later change. The channel is then set to
    // progress 0, which would straighten the bone if the frozen skeleton were still posing.
    const qorFrame bone = rig.skeleton.bones[2].skeleton_frame;
    rig.play(0, &rig.bend, 0.0f);
    rig.skeleton.update(nullptr, 0.5f, qorFrame{});
    expect_frame(rig.skeleton.bones[2].skeleton_frame, bone);
    // Frozen again: nothing is written a second time.
    skinned->positions[0].current = v(9, 9, 9);
    rig.skeleton.set_frozen(true);
    expect_vector(skinned->positions[0].current, v(9, 9, 9));
    rig.skeleton.set_frozen(false);
    EXPECT_FALSE(rig.skeleton.frozen);
}

TEST(Skeleton, CollectsAtMost32MetaMeshesOwnFirst) {
    Rig rig;
    std::vector<qorMeta_mesh*> made;
    for (int i = 0; i < 40; ++i)
        made.push_back(new qorMeta_mesh); // the skeleton owns each once attached
    rig.skeleton.add_meta_mesh(made[0]);
    rig.skeleton.add_meta_mesh(made[1]);
    // Attached first but to the highest bone, which separates bone order from the order of
    // attaching.
    rig.skeleton.attach_mesh_to_bone(2, made[2]);
    for (int i = 3; i < 40; ++i)
        rig.skeleton.attach_mesh_to_bone(0, made[static_cast<std::size_t>(i)]);
    std::vector<qorMeta_mesh*> out;
    EXPECT_EQ(rig.skeleton.collect_meshes(out), 32);
    EXPECT_EQ(out[0], made[0]);
    EXPECT_EQ(out[1], made[1]);
    EXPECT_EQ(out[2], made[3]) << "then the bones' in bone order";
    // Two own meshes leave 30 places, which bone 0 fills with made[3] to made[32]. The limit is
    // reached before bone 2 is visited.
    EXPECT_EQ(out.back(), made[32]);
    EXPECT_EQ(std::find(out.begin(), out.end(), made[2]), out.end()) << "past the limit";
}
