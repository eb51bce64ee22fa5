/*
 * Poses a skeleton from animation keys and skins meshes with the result. update advances the
 * channels; blend_channels then turns keys into local rotations and walks the bones in order to
 * build their frames in skeleton space, and pose_and_get_bone_frame does the same on demand while
 * pose_valid is clear. This relies on parents standing before their children in the bone list,
 * which init_from_model ensures. Time gathers in pending_time until a pose uses it up.
 * compute_velocities reads the step that the last blend left behind, and apply_to_mesh builds its
 * bone palette from the current frames.
 */
#include "qor/scene/qorSkeleton.h"

#include "qor/core/Engine_log.h"
#include "qor/render/Mesh_particle_flag.h"
#include "qor/render/Scene_light.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/render/qorShader.h"
#include "qor/render/qorSkeleton_model.h"
#include "qor/scene/qorParticle_system.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace {
constexpr std::int32_t material_normalize_normals = 0x800;
}

// ---- quaternions

void quaternion_to_axis_angle(const qorQuaternion& q, qorVector& axis, float& angle) {
    // Close to w = 1 or -1 there is hardly any turn and its axis cannot be told reliably, so the x
    // axis with angle 0 is returned.
    if (q.w > 0.9999999f || q.w < -0.99999f) {
        axis = {1.0f, 0.0f, 0.0f, 0.0f};
        angle = 0.0f;
        return;
    }
    const float r = 1.0f - q.w * q.w;
    float s = r > 0.00001f ? std::sqrt(r) : 0.0f;
    // For a small turn s falls back to 1 and the axis stays shorter than unit length: w = 0.999999
    // gives r of about 0.000002, below the limit. compute_velocities rescales the axis before
    // using it.
    if (s < 0.0001f) s = 1.0f;
    axis = {q.x / s, q.y / s, q.z / s, 0.0f};
    angle = 2.0f * clamped_acos(q.w);
}

// Rounding can leave w of a unit quaternion just above 1, where acos returns NaN, so the input is
// clamped first.
float clamped_acos(float x) {
    return std::acos(std::clamp(x, -1.0f, 1.0f));
}

namespace {

// parent applied to child.
inline qorFrame compose(const qorFrame& parent, const qorFrame& child) {
    return parent.transform_frame(child);
}

inline qorQuaternion scaled(const qorQuaternion& q, float s) {
    return {q.w * s, q.x * s, q.y * s, q.z * s};
}

inline qorQuaternion added(const qorQuaternion& a, const qorQuaternion& b) {
    return {a.w + b.w, a.x + b.x, a.y + b.y, a.z + b.z};
}

// q and -q are the same rotation, but summing two of opposed sign would cancel them or blend the
// long way round. Flipping q on a negative dot product keeps the blend on the short way.
inline qorQuaternion negated_if_opposed(const qorQuaternion& q, const qorQuaternion& reference) {
    return quaternion_dot(q, reference) < 0.0f ? scaled(q, -1.0f) : q;
}

// Shifting a 64-bit value by a negative count or by 64 and more is undefined, so bones beyond the
// mask count as absent.
inline bool bone_in(std::uint64_t mask, int bone) {
    return bone >= 0 && bone < 64 && ((mask >> bone) & 1u) != 0;
}

} // namespace

namespace {

// The search itself, inline where posing calls it for every bone and channel.
[[gnu::always_inline]] inline float key_interval(const std::int32_t* k, int n, float time, std::int32_t& i) {
    // Finds the two keys around time and answers how far between them it lies; i comes in as a
    // guess and leaves as the index of the lower key. Key times must ascend. For keys 0, 10 and 30
    // and time 15, i becomes 1 and the answer is 5 / 20 = 0.25. One key or none gives index 0 and
    // fraction 0.
    if (n <= 1) {
        i = 0;
        return 0.0f;
    }
    const float t = std::clamp(time, static_cast<float>(k[0]), static_cast<float>(k[n - 1]));
    auto in = [&](int j) { return static_cast<float>(k[j]) <= t && t < static_cast<float>(k[j + 1]); };
    bool found = false;
    // Playback moves a little at a time, so the last interval, the next and the previous one are
    // tried before a full search. A guess out of range, such as -1, is not used as an index.
    if (i >= 0 && i < n - 1) {
        if (in(i)) {
            found = true;
        } else if (i < n - 2 && in(i + 1)) {
            i = i + 1;
            found = true;
        } else if (i > 0 && t < static_cast<float>(k[i]) && t >= static_cast<float>(k[i - 1])) {
            i = i - 1;
            found = true;
        }
    }
    if (!found) {
        int lo = 0;
        int hi = n - 1;
        // The halving keeps k[lo] <= t. At the very last key no half-open interval holds t, so the
        // search ends at n - 2 and the fraction comes out as 1.
        while (lo < hi - 1) {
            const int mid = (lo + hi) / 2;
            if (t < static_cast<float>(k[mid]))
                hi = mid;
            else
                lo = mid;
        }
        i = lo;
    }
    const float span = static_cast<float>(k[i + 1]) - static_cast<float>(k[i]);
    // Two keys at the same time would divide by zero; the lower one is then used alone.
    if (span == 0.0f) return 0.0f;
    return (t - static_cast<float>(k[i])) / span;
}

} // namespace

float find_key_interval_cached(const std::int32_t* k, int n, float time, std::int32_t& i) {
    return key_interval(k, n, time, i);
}

// ---- channels

static_assert(alignof(qorBone) == 64 && sizeof(qorBone) % 64 == 0);

// Not a plain getter: reading a finished channel in the clearing state also resets loop_counter.
// raw_progress can run past 1 on a channel that does not loop, and the answer is then held at 1
// while the raw value stays.
float Animation_channel::get_progress() {
    if (state == channel_state_looping || raw_progress < 1.0f) return raw_progress;
    if (state == channel_state_clears_loop_counter) loop_counter = 0;
    return 1.0f;
}

void Animation_channel::advance(float dt) {
    if (!(duration > 0.0f)) {
        // Nothing to play through: the channel stands at its end.
        step = 0.0f;
        raw_progress = 1.0f;
        return;
    }
    step = dt / duration;
    // The factor runs from 0.5 at weight 0 to 1 at weight 1, so a channel plays slower while it is
    // faded down.
    if (speed_by_weight) step *= weight * 0.5f + 0.5f;
    raw_progress += step;
    // Wrapping keeps the excess: 1.25 becomes 0.25, and a long step to 3.5 becomes 0.5 by way of
    // floor. Exactly 1 is not wrapped, so the last key can be reached.
    if (state == channel_state_looping && raw_progress > 1.0f)
        raw_progress = raw_progress < 2.0f ? raw_progress - 1.0f : raw_progress - std::floor(raw_progress);
}

// ---- bones

qorBone::~qorBone() {
    clear_attachments();
}

// The bone owns what is in both lists. Emptying them after the deletes makes a second call
// harmless, which happens when ~qorSkeleton clears the attachments and the bone destructors run
// afterwards.
void qorBone::clear_attachments() {
    for (qorMesh* mesh : meshes)
        delete mesh;
    meshes.clear();
    for (qorMeta_mesh* meta : meta_meshes)
        delete meta;
    meta_meshes.clear();
}

// Lights and particle systems hang on a mesh, not on the bone itself: the first plain mesh if
// there is one, else the first mesh in level 0 of the first meta mesh. Null means there is nothing
// to hang them on.
qorMesh* qorBone::attachment_target() const {
    if (!meshes.empty()) return meshes.front();
    if (!meta_meshes.empty() && meta_meshes.front() && !meta_meshes.front()->levels[0].empty())
        return meta_meshes.front()->levels[0].front();
    return nullptr;
}

// Takes ownership in both outcomes: without a target mesh the system is deleted at once, so the
// caller must not use the pointer afterwards.
void qorBone::attach_particle_system(qorParticle_system* system) {
    qorMesh* target = attachment_target();
    if (target) {
        target->particle_systems.push_back(system);
        // update skips its particle pass while any_mesh_particle_system answers false, so an
        // attached system has to be noted here.
        note_mesh_particle_system();
    } else
        delete system;
}

// Takes ownership of the light, deleting it when there is no target. Passing null removes the
// present light, and passing the light already attached leaves it alive.
void qorBone::set_attached_light(Scene_light* light) {
    qorMesh* target = attachment_target();
    if (!target) {
        delete light;
        return;
    }
    if (target->attached_light != light) delete target->attached_light;
    target->attached_light = light;
}

namespace {

// Searches from the back, so the system of this kind that was added last wins; -1 when there is
// none.
int last_of_kind(const qorMesh* mesh, int kind_index) {
    if (!mesh) return -1;
    for (int i = static_cast<int>(mesh->particle_systems.size()) - 1; i >= 0; --i)
        if (mesh->particle_systems[static_cast<std::size_t>(i)] &&
            mesh->particle_systems[static_cast<std::size_t>(i)]->kind_index == kind_index)
            return i;
    return -1;
}

} // namespace

// A match on the meta mesh overrides one on the plain mesh, and on_meta_mesh tells which of the
// two lists index refers to. index is -1 when neither holds the kind.
void qorBone::find_particle_system(int& index, bool& on_meta_mesh, int kind_index) const {
    on_meta_mesh = false;
    index = last_of_kind(meshes.empty() ? nullptr : meshes.front(), kind_index);
    const qorMesh* meta_target = nullptr;
    if (!meta_meshes.empty() && meta_meshes.front() && !meta_meshes.front()->levels[0].empty())
        meta_target = meta_meshes.front()->levels[0].front();
    const int found = last_of_kind(meta_target, kind_index);
    if (found >= 0) {
        index = found;
        on_meta_mesh = true;
    }
}

// ---- skeleton

qorSkeleton::~qorSkeleton() {
    clear();
}

// The model is kept by pointer and not owned, so it must outlive its use here. Clearing the bone
// list destroys the old bones and with them their attachments.
void qorSkeleton::init_from_model(const qorSkeleton_model& source) {
    model = &source;
    bone_count = std::clamp(static_cast<int>(source.bones.size()), 0, max_skeleton_instance_bones);
    bones.clear();
    bones.resize(static_cast<std::size_t>(bone_count));
    for (int i = 0; i < bone_count; ++i) {
        qorBone& bone = bones[static_cast<std::size_t>(i)];
        const qorBone_record& record = source.bones[static_cast<std::size_t>(i)];
        // Parents come before their children; anything else is taken as a root.
        bone.parent = record.parent >= 0 && record.parent < i ? record.parent : -1;
        bone.local_frame = record.local_frame;
        bone.model_bone = i;
        // The parent's bind_frame is ready because its index is lower, so one forward pass is
        // enough.
        bone.bind_frame =
            bone.parent < 0
                ? bone.local_frame
                : bones[static_cast<std::size_t>(bone.parent)].bind_frame.transform_frame(bone.local_frame);
        bone.skeleton_frame = bone.bind_frame;
        bone.local_rotation = matrix_to_quaternion(bone.local_frame);
        bone.skeleton_rotation = matrix_to_quaternion(bone.skeleton_frame);
    }
    for (int i = 0; i < bone_count; ++i) {
        const int parent = bones[static_cast<std::size_t>(i)].parent;
        if (parent >= 0) bones[static_cast<std::size_t>(parent)].children.push_back(i);
    }
    // Channels may have been set up before the model, so their lists of base rotations are resized
    // to the new bone count.
    for (Animation_channel& channel : channels)
        channel.base_rotations.assign(static_cast<std::size_t>(bone_count), qorQuaternion{});
    root_offset = previous_root_offset = qorVector{};
    pose_valid = 0;
}

// Replaces the channels wholesale, so running animations and weights are lost. A negative count is
// taken as 0. The upper limit also matters to sample, whose cache slots are numbered by channel.
void qorSkeleton::set_channel_count(int count) {
    if (count > max_skeleton_channels) {
        Engine_log.write_c_string("WARNING: a skeleton plays at most two animation channels; using two.\n");
        count = max_skeleton_channels;
    }
    count = std::max(count, 0);
    channels.assign(static_cast<std::size_t>(count), Animation_channel{});
    for (Animation_channel& channel : channels)
        channel.base_rotations.assign(static_cast<std::size_t>(bone_count), qorQuaternion{});
    channel_words.assign(static_cast<std::size_t>(count), 0);
}

void qorSkeleton::update(qorEntity*, float dt, const qorFrame& frame) {
    if (frozen || physics_driven) return; // a ragdoll's bodies give the pose
    if (!rest_pose_only) advance_channels(dt);
    // Time is gathered first and a pose then takes all of it and resets it to zero. With nothing
    // pending, a step of 0 keeps the present pose.
    pending_time += dt;
    if (pending_time > 0.0f) {
        pose_valid = 0;
        if (rest_pose_only)
            compute_bone_world_frames();
        else
            blend_channels();
    }
    if (!any_mesh_particle_system()) return;
    for (qorBone& bone : bones) {
        bool any = false;
        for (qorMesh* mesh : bone.meshes)
            any = any || (mesh && !mesh->particle_systems.empty());
        for (qorMeta_mesh* meta : bone.meta_meshes)
            any = any || (meta && !meta->levels[0].empty() && meta->levels[0].front() &&
                          !meta->levels[0].front()->particle_systems.empty());
        if (!any) continue;
        // skeleton_frame is relative to the skeleton, so the caller's frame is applied on the
        // outside to place the particle systems.
        const qorFrame placed = frame.transform_frame(bone.skeleton_frame);
        Bounding_box unused;
        for (qorMesh* mesh : bone.meshes)
            if (mesh) mesh->update_particle_systems(unused, placed, dt);
        for (qorMeta_mesh* meta : bone.meta_meshes)
            if (meta && !meta->levels[0].empty() && meta->levels[0].front())
                meta->levels[0].front()->update_particle_systems(unused, placed, dt);
    }
}

void qorSkeleton::advance_channels(float dt) {
    float r = 1.0f;
    for (Animation_channel& channel : channels) {
        channel.advance(dt);
        if (channel.target_weight > 0.5f) r = channel.fade_in_time;
        // Weights move in a straight line, and the fade time is the time for a full change from 0
        // to 1: dt = 0.1 with fade_in_time = 0.5 adds 0.2. min and max stop the weight at its
        // target, and a fade time of 0 jumps there.
        if (channel.weight < channel.target_weight) {
            channel.weight = channel.fade_in_time > 0.0f
                                 ? std::min(channel.weight + dt / channel.fade_in_time, channel.target_weight)
                                 : channel.target_weight;
        } else if (channel.weight > channel.target_weight) {
            channel.weight =
                channel.fade_out_time > 0.0f
                    ? std::max(channel.weight - dt / channel.fade_out_time, channel.target_weight)
                    : channel.target_weight;
        }
    }
    // r is the fade-in time of the last channel whose target weight is above 0.5, or 1 without
    // one. Short fades quicken the bones: r = 0 gives c = 2, r = 0.25 gives about 1.33, and 0.5 or
    // more gives 1.
    const float c = std::max(1.0f / (r + 0.5f), 1.0f);
    // The response closes a part of its remaining gap to 1: from 0.5, with response_rate 2, dt 0.1
    // and c = 1, it rises to 0.6. The clamp catches a long step that would overshoot.
    for (qorBone& bone : bones)
        bone.response =
            std::clamp(bone.response + bone.response_rate * dt * c * (1.0f - bone.response), 0.0f, 1.0f);
}

// An index out of range yields a shared identity frame. Otherwise the reference points into bones,
// so its contents change with the next pose, and it dangles once init_from_model rebuilds the
// list.
const qorFrame& qorSkeleton::pose_and_get_bone_frame(int bone) {
    static const qorFrame identity;
    if (bone < 0 || bone >= bone_count) return identity;
    if (!pose_valid) {
        if (rest_pose_only)
            compute_bone_world_frames();
        else
            blend_channels();
    }
    return bones[static_cast<std::size_t>(bone)].skeleton_frame;
}

// Composes the local frames as they stand and reads no channel. Rotations, rotation deltas and
// last_pose_time stay as they were.
void qorSkeleton::compute_bone_world_frames() {
    for (qorBone& bone : bones)
        bone.skeleton_frame =
            bone.parent < 0 ? bone.local_frame
                            : bones[static_cast<std::size_t>(bone.parent)].skeleton_frame.transform_frame(
                                  bone.local_frame);
    pose_valid = 1;
    pending_time = 0.0f;
}

// Keys 10 to 30 at progress 0.25 give 15. The second sub-animation is shifted by sub_key_offset
// and may leave the range; the key search then clamps to the ends of the track. progress must be
// fresh, which blend_channels sees to first.
float qorSkeleton::channel_time(const Animation_channel& channel, int sub) const {
    const float first = static_cast<float>(channel.key_range.first_key);
    const float last = static_cast<float>(channel.key_range.last_key);
    float t = first + (last - first) * channel.progress;
    if (sub == 1) t += channel.sub_key_offset;
    return t;
}

// Inline: the pose calls it for every bone, channel and sub-animation.
[[gnu::always_inline]] inline bool qorSkeleton::sample(int c, int sub, int b, float time,
                                                       qorQuaternion& out) {
    // Answers false when the channel has no keys for bone b, so that the caller can turn to
    // another source and must not read out.
    const Animation_channel& channel = channels[static_cast<std::size_t>(c)];
    if (!channel.animation) {
        // The order is w, x, y, z, so this is a half turn about y. It has to match
        // no_animation_key, which serves the same case in blend_channels.
        out = {0.0f, 0.0f, 1.0f, 0.0f};
        return true;
    }
    if (b >= static_cast<int>(channel.animation->channels.size())) return false;
    const qorRotation_keys& keys = channel.animation->channels[static_cast<std::size_t>(b)].rotations;
    // Times and values are separate lists, so the shorter one bounds the search.
    const int n = std::min(keys.count(), static_cast<int>(keys.values.size()));
    if (n <= 0) return false;
    qorBone& bone = bones[static_cast<std::size_t>(b)];
    // Two slots a channel, so two channels use slots 0 to 3. The sub-animations play at different
    // times, and sharing a slot would spoil each other's guess.
    const int slot = c * 2 + sub;
    // The keys themselves are read where the animation keeps them.
    std::int32_t index = bone.cached_key[slot];
    const float fraction = key_interval(keys.times.data(), n, time, index);
    bone.cached_key[slot] = index;
    // With a single key, index + 1 would step past the end; min then makes both ends of the blend
    // the same key.
    out = quaternion_blend(keys.values[static_cast<std::size_t>(index)],
                           keys.values[static_cast<std::size_t>(std::min(index + 1, n - 1))], fraction);
    return true;
}

// Blends in a straight line between two keys, and w is 0 because the result is an offset, not a
// point. index is a search hint that the caller keeps: blend_channels passes root_key_index,
// compute_bone_frame_from_animation a fresh -1.
qorVector qorSkeleton::root_translation_at(const qorSkeleton_anim& animation, float time,
                                           std::int32_t& index) const {
    const qorTranslation_keys& keys = animation.root_translations;
    const int n = std::min(keys.count(), static_cast<int>(keys.values.size()));
    if (n <= 0) return {};
    const float f = key_interval(keys.times.data(), n, time, index);
    const qorVector& a = keys.values[static_cast<std::size_t>(index)];
    const qorVector& b = keys.values[static_cast<std::size_t>(std::min(index + 1, n - 1))];
    return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f, 0.0f};
}

namespace {

// Four bones at once: each lane does the scalar operations of one bone in their order (no
// contraction; packed multiplies, adds, divisions and square roots round as the scalar ones), so every
// lane's result is the scalar code's bit for bit. Branches become selections between both outcomes.
namespace lanes {

inline __m128 splat(float v) {
    return _mm_set1_ps(v);
}
// Each lane of the mask must be all ones or all zeros, as comparisons yield; anything else would
// mix the bits of a and b.
inline __m128 pick(__m128 mask, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}
inline __m128 mul(__m128 a, __m128 b) {
    return _mm_mul_ps(a, b);
}
inline __m128 add(__m128 a, __m128 b) {
    return _mm_add_ps(a, b);
}
inline __m128 sub(__m128 a, __m128 b) {
    return _mm_sub_ps(a, b);
}
// Flipping the sign bit turns 0 into -0 just as the scalar minus does, which subtracting from zero
// would not.
inline __m128 negated(__m128 a) {
    return _mm_xor_ps(a, splat(-0.0f));
}

// Four quaternions, one a lane.
struct Quads {
    __m128 w, x, y, z;
};

// The additions must stay in the order w, x, y, z: regrouping them would change the rounding and
// break the match with the scalar code.
inline __m128 dot(const Quads& a, const Quads& b) {
    return add(add(add(mul(a.w, b.w), mul(a.x, b.x)), mul(a.y, b.y)), mul(a.z, b.z));
}
inline Quads scaled(const Quads& q, __m128 s) {
    return {mul(q.w, s), mul(q.x, s), mul(q.y, s), mul(q.z, s)};
}
inline Quads added(const Quads& a, const Quads& b) {
    return {add(a.w, b.w), add(a.x, b.x), add(a.y, b.y), add(a.z, b.z)};
}
inline Quads picked(__m128 mask, const Quads& a, const Quads& b) {
    return {pick(mask, a.w, b.w), pick(mask, a.x, b.x), pick(mask, a.y, b.y), pick(mask, a.z, b.z)};
}
// quaternion_normalize.
inline Quads normalized(const Quads& q) {
    const __m128 length = _mm_sqrt_ps(dot(q, q));
    // A lane of zero length divides to infinity here and its products are useless. Lanes no longer
    // than 1e-7 are replaced below by (0, 1, 0, 0), a half turn about x.
    const __m128 s = _mm_div_ps(splat(1.0f), length);
    const Quads r = scaled(q, s);
    const __m128 short_one = _mm_cmple_ps(length, splat(1e-7f));
    if (_mm_movemask_ps(short_one) == 0) return r;
    return picked(short_one, {splat(0.0f), splat(1.0f), splat(0.0f), splat(0.0f)}, r);
}
// quaternion_multiply.
inline Quads multiplied(const Quads& a, const Quads& b) {
    return {sub(sub(sub(mul(a.w, b.w), mul(a.x, b.x)), mul(a.y, b.y)), mul(a.z, b.z)),
            sub(add(add(mul(a.w, b.x), mul(a.x, b.w)), mul(a.y, b.z)), mul(a.z, b.y)),
            add(add(sub(mul(a.w, b.y), mul(a.x, b.z)), mul(a.y, b.w)), mul(a.z, b.x)),
            add(sub(add(mul(a.w, b.z), mul(a.x, b.y)), mul(a.y, b.x)), mul(a.z, b.w))};
}
// negated_if_opposed.
inline Quads negated_if_opposed(const Quads& q, const Quads& reference) {
    return picked(_mm_cmplt_ps(dot(q, reference), splat(0.0f)), scaled(q, splat(-1.0f)), q);
}

// quaternion_multiply of one pair, its four components in the lanes: each lane's sum or difference
// is the scalar one, in its order.
inline __m128 product(__m128 a, __m128 b) {
    auto sum_or_difference = [](__m128 r, __m128 p, __m128 differences) {
        return pick(differences, sub(r, p), add(r, p));
    };
    const __m128 lanes_0_2 = _mm_castsi128_ps(_mm_setr_epi32(-1, 0, -1, 0));
    const __m128 lanes_0_3 = _mm_castsi128_ps(_mm_setr_epi32(-1, 0, 0, -1));
    const __m128 lanes_0_1 = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, 0, 0));
    // Each step spreads one component of a over the lanes (0x00 is w, 0x55 x, 0xAA y, 0xFF z) and
    // multiplies it by b, shuffled to suit. The masks mark the lanes where the product formula
    // subtracts, such as lanes 0 and 2 for the x of a.
    __m128 r = mul(_mm_shuffle_ps(a, a, 0x00), b);
    r = sum_or_difference(r, mul(_mm_shuffle_ps(a, a, 0x55), _mm_shuffle_ps(b, b, _MM_SHUFFLE(2, 3, 0, 1))),
                          lanes_0_2);
    r = sum_or_difference(r, mul(_mm_shuffle_ps(a, a, 0xAA), _mm_shuffle_ps(b, b, _MM_SHUFFLE(1, 0, 3, 2))),
                          lanes_0_3);
    r = sum_or_difference(r, mul(_mm_shuffle_ps(a, a, 0xFF), _mm_shuffle_ps(b, b, _MM_SHUFFLE(0, 1, 2, 3))),
                          lanes_0_1);
    return r;
}

// Four 4-float records (quaternions, frame axes) to lanes and back.
inline Quads load_rows(const float* r0, const float* r1, const float* r2, const float* r3) {
    // After the transpose, lane i of the four registers holds w, x, y and z of record i. The loads
    // are unaligned because the records lie inside bones and key lists.
    __m128 a = _mm_loadu_ps(r0), b = _mm_loadu_ps(r1), c = _mm_loadu_ps(r2), d = _mm_loadu_ps(r3);
    _MM_TRANSPOSE4_PS(a, b, c, d);
    return {a, b, c, d};
}
inline void rows(const Quads& q, __m128 (&out)[4]) {
    out[0] = q.w;
    out[1] = q.x;
    out[2] = q.y;
    out[3] = q.z;
    _MM_TRANSPOSE4_PS(out[0], out[1], out[2], out[3]);
}

} // namespace lanes

// What one pose keeps per bone between its passes. Only the bones posed (and the lanes up to the
// next group of four) are written and read: nothing here is initialised.
struct alignas(16) Pose_scratch {
    // Per sub-animation: the keys the rotation lies between, the fraction and whether it is sampled
    // (a lane mask).
    const float* from[2][max_skeleton_instance_bones];
    const float* to[2][max_skeleton_instance_bones];
    alignas(16) float fraction[2][max_skeleton_instance_bones];
    alignas(16) std::int32_t sampled[2][max_skeleton_instance_bones];
    alignas(16) std::int32_t channel[max_skeleton_instance_bones];  // the supplying channel, -1 for none
    alignas(16) std::int32_t settled[max_skeleton_instance_bones];  // supplied and not a pivot (lane mask)
    alignas(16) std::int32_t relative[max_skeleton_instance_bones]; // lane mask
    const float* base[max_skeleton_instance_bones];                 // of relative bones
    std::uint8_t deferred[max_skeleton_instance_bones];             // a pivot: needs its posed parents
    alignas(16) float target[max_skeleton_instance_bones][4];       // of pivots only
    float root_follow;                                              // u of the root
};

// A channel without an animation supplies (0, 0, 1, 0): blending this key with itself at fraction 0
// gives exactly that.
alignas(16) const float no_animation_key[4] = {0.0f, 0.0f, 1.0f, 0.0f};
alignas(16) const float identity_quaternion[4] = {1.0f, 0.0f, 0.0f, 0.0f};

} // namespace

// From the supplied rotation to the bone's new local rotation: pivot, relative bones, the response.
// Answers u. Four bones at a time below does these same steps for bones other than pivots.
[[gnu::always_inline]] inline float qorSkeleton::settle_bone(int b, int c, qorQuaternion q,
                                                             qorQuaternion& local) {
    // Runs for pivots in the last pass of blend_channels, when the parent's skeleton_rotation is
    // already new. Its steps and their order must stay the same as in the lanes there, or pivots
    // would follow their targets differently from other bones.
    const qorBone& bone = bones[static_cast<std::size_t>(b)];
    const Animation_channel& channel = channels[static_cast<std::size_t>(c)];
    qorQuaternion t = q;
    if (b == channel.pivot_bone && bone.parent >= 0) {
        // The animation's own orientation of the pivot in skeleton space, against the parent's
        // orientation as it is now posed.
        int chain[max_skeleton_instance_bones];
        int length = 0;
        // The climb stores the nearest parent first, so the loop below runs backwards to multiply
        // from the root down. The length test keeps the walk inside the array.
        for (int a = bone.parent; a >= 0 && length < max_skeleton_instance_bones;
             a = bones[static_cast<std::size_t>(a)].parent)
            chain[length++] = a;
        qorQuaternion product;
        const float time = channel_time(channel, 0);
        for (int k = length - 1; k >= 0; --k) {
            qorQuaternion s;
            // A parent without keys counts with its current local rotation, which this pose has
            // already updated.
            if (!sample(c, 0, chain[k], time, s))
                s = bones[static_cast<std::size_t>(chain[k])].local_rotation;
            product = quaternion_multiply(product, s);
        }
        product = quaternion_normalize(product);
        // Multiplying by the conjugate of the parent's posed rotation cancels it, so p is the
        // local rotation that gives the pivot the animation's own orientation however the parent
        // now stands. pivot_blend 0 keeps q, and 1 takes p.
        const qorQuaternion p = quaternion_conjugate_multiply(
            bones[static_cast<std::size_t>(bone.parent)].skeleton_rotation, quaternion_multiply(product, q));
        t = added(scaled(q, 1.0f - channel.pivot_blend), scaled(p, channel.pivot_blend));
    }
    t = quaternion_normalize(t);
    // For a relative bone the animated rotation is applied on top of the channel's base rotation.
    // The sign is then matched to the animated rotation, as in the lanes.
    if (bone_in(channel.relative_mask, b) && static_cast<std::size_t>(b) < channel.base_rotations.size())
        t = negated_if_opposed(quaternion_multiply(channel.base_rotations[static_cast<std::size_t>(b)], t),
                               t);
    // u is the share of the way covered by this pose: f = 0.5 and pending_time = 0.02 give 0.5 *
    // 0.02 * 30 = 0.3. From f = 0.99 the target is taken outright, yet u is still worked out and
    // returned.
    const float f = bone.response * channel.weight;
    float u = f * pending_time * 30.0f;
    if (channel.speed_by_weight) u *= channel.weight;
    u = channel.snap ? 1.0f : std::clamp(u, 0.0f, 1.0f);
    if (f >= 0.99f) {
        local = t;
    } else {
        // d is the bone's last turn, so applying it again carries the motion on. Pushing w away
        // from zero before normalising shrinks that turn: at pending_time = 0.02 the push is 1.0,
        // so w = 0.9 becomes 1.9 and the turn is about halved.
        qorQuaternion d = bone.rotation_delta;
        const float push = pending_time * 40.0f + 0.2f;
        d.w += d.w > 0.0f ? push : -push;
        d = quaternion_normalize(d);
        const qorQuaternion r = negated_if_opposed(quaternion_multiply(bone.local_rotation, d), t);
        local = quaternion_normalize(added(scaled(r, 1.0f - u), scaled(t, u)));
    }
    return u;
}

void qorSkeleton::blend_channels() {
    using namespace lanes;
    // The root blend below starts from this value, and compute_velocities measures the root's step
    // against it.
    previous_root_offset = root_offset;
    // Fixed once for the whole pose: channel_time reads progress, and get_progress may reset
    // loop_counter.
    for (Animation_channel& channel : channels)
        channel.progress = channel.get_progress();
    const int cached_channels = std::min(static_cast<int>(channels.size()), max_skeleton_channels);
    const qorVector root_rest = model && !model->bones.empty() ? model->bones.front().local_frame.o
                                                               : qorVector{0.0f, 0.0f, 0.0f, 1.0f};
    float times[max_skeleton_channels][2] = {};
    for (int i = 0; i < cached_channels; ++i)
        for (int sub = 0; sub < 2; ++sub)
            times[i][sub] = channel_time(channels[static_cast<std::size_t>(i)], sub);

    // Each bone's rotation depends on its own keys and state alone, except a pivot's, which needs its
    // parents posed. First the key search of every bone, then the rest four bones at a time.
    Pose_scratch scratch;
    // Rounds up: 21 bones make 6 groups, and lanes 21 to 23 are padding. The scratch arrays must
    // hold the padded count, so max_skeleton_instance_bones has to be a multiple of four.
    const int group_count = (bone_count + 3) / 4;
    bool any_second_sub = false;
    bool any_relative = false;
    bool any_deferred = false;
    // What each channel offers, read once: the bones it may supply (none at weight 0), its tracks and
    // its sub-animations.
    struct Supply {
        std::uint64_t bones = 0;
        const qorAnim_channel* tracks = nullptr;
        int track_count = 0;
        bool sub_on[2] = {};
    } supply[max_skeleton_channels];
    for (int i = 0; i < cached_channels; ++i) {
        const Animation_channel& channel = channels[static_cast<std::size_t>(i)];
        Supply& s = supply[i];
        s.bones = channel.weight > 0.0f ? channel.bone_mask : 0;
        if (channel.animation) {
            s.tracks = channel.animation->channels.data();
            s.track_count = static_cast<int>(channel.animation->channels.size());
        }
        for (int sub = 0; sub < 2; ++sub)
            s.sub_on[sub] = channel.sub_weights[sub] > 0.001f;
    }
    // Padding lanes and bones without a supplier keep these neutral values, so the group loads
    // below find valid pointers, a fraction of 0 and cleared masks.
    for (int b = 0; b < group_count * 4; ++b) {
        for (int sub = 0; sub < 2; ++sub) {
            scratch.from[sub][b] = scratch.to[sub][b] = no_animation_key;
            scratch.fraction[sub][b] = 0.0f;
            scratch.sampled[sub][b] = 0;
        }
        scratch.relative[b] = 0;
        scratch.base[b] = identity_quaternion;
        scratch.channel[b] = -1;
        scratch.settled[b] = 0;
        if (b >= bone_count) continue;
        qorBone& bone = bones[static_cast<std::size_t>(b)];
        // The last channel that animates the bone supplies it.
        int c = -1;
        // A channel whose mask holds the bone but which has no keys for it leaves c at -1, and the
        // search goes on to the lower channel. Both sub-animations of the chosen channel are
        // gathered before the loop ends.
        for (int i = cached_channels - 1; i >= 0 && c < 0; --i) {
            const Supply& s = supply[i];
            // This shift has no check of its own: b stays below bone_count, so
            // max_skeleton_instance_bones may not exceed the 64 bits of the mask.
            if (((s.bones >> b) & 1u) == 0) continue;
            for (int sub = 0; sub < 2; ++sub) {
                if (!s.sub_on[sub]) continue;
                if (s.tracks) {
                    // As sample(): the keys themselves are read where the animation keeps them.
                    if (b >= s.track_count) continue;
                    const qorRotation_keys& keys = s.tracks[b].rotations;
                    const int n = std::min(keys.count(), static_cast<int>(keys.values.size()));
                    if (n <= 0) continue;
                    // Numbered like the slot in sample, so both start from the same remembered
                    // key.
                    std::int32_t& index = bone.cached_key[i * 2 + sub];
                    scratch.fraction[sub][b] = key_interval(keys.times.data(), n, times[i][sub], index);
                    scratch.from[sub][b] = &keys.values[static_cast<std::size_t>(index)].w;
                    scratch.to[sub][b] = &keys.values[static_cast<std::size_t>(std::min(index + 1, n - 1))].w;
                }
                scratch.sampled[sub][b] = -1;
                any_second_sub = any_second_sub || sub == 1;
                c = i;
            }
        }
        scratch.channel[b] = c;
        const Animation_channel* channel = c >= 0 ? &channels[static_cast<std::size_t>(c)] : nullptr;
        // A pivot without a parent has no orientation to correct against and goes through the
        // lanes like other bones.
        const bool deferred = channel && b == channel->pivot_bone && bone.parent >= 0;
        scratch.deferred[b] = deferred;
        any_deferred = any_deferred || deferred;
        scratch.settled[b] = channel && !deferred ? -1 : 0;
        if (channel && bone_in(channel->relative_mask, b) &&
            static_cast<std::size_t>(b) < channel->base_rotations.size()) {
            scratch.relative[b] = -1;
            scratch.base[b] = &channel->base_rotations[static_cast<std::size_t>(b)].w;
            any_relative = true;
        }
    }

    // The channels' values, picked by each lane's channel.
    __m128 channel_weight[max_skeleton_channels];
    __m128 channel_by_weight[max_skeleton_channels];
    __m128 channel_snap[max_skeleton_channels];
    __m128 channel_sub_weight[max_skeleton_channels][2];
    // Slots without a channel are filled as well, because the lanes read both entries before
    // picking one.
    for (int i = 0; i < max_skeleton_channels; ++i) {
        const Animation_channel* channel =
            i < cached_channels ? &channels[static_cast<std::size_t>(i)] : nullptr;
        channel_weight[i] = splat(channel ? channel->weight : 0.0f);
        channel_by_weight[i] = _mm_castsi128_ps(_mm_set1_epi32(channel && channel->speed_by_weight ? -1 : 0));
        channel_snap[i] = _mm_castsi128_ps(_mm_set1_epi32(channel && channel->snap ? -1 : 0));
        for (int sub = 0; sub < 2; ++sub)
            channel_sub_weight[i][sub] = splat(channel ? channel->sub_weights[sub] : 0.0f);
    }

    // sample()'s blend, the sum of the sub-animations and settle_bone, four bones at a time; then the
    // change of each bone's local rotation and its local axes.
    const __m128 pending = splat(pending_time);
    const __m128 one = splat(1.0f), zero = splat(0.0f);
    for (int g = 0; g < group_count; ++g) {
        const int first = g * 4;
        const __m128i lane_channel =
            _mm_load_si128(reinterpret_cast<const __m128i*>(&scratch.channel[first]));
        // Lanes with channel -1 also take the values of channel 0 here. That has no effect, since
        // their settled mask is clear and the old rotation is kept.
        const __m128 second = _mm_castsi128_ps(_mm_cmpeq_epi32(lane_channel, _mm_set1_epi32(1)));
        const __m128 settled = _mm_load_ps(reinterpret_cast<const float*>(&scratch.settled[first]));

        // quaternion_blend of the keys, scaled by the sub-animation's weight and added to the sum.
        Quads sum{zero, zero, zero, zero};
        for (int part = 0; part < (any_second_sub ? 2 : 1); ++part) {
            const Quads from = load_rows(scratch.from[part][first], scratch.from[part][first + 1],
                                         scratch.from[part][first + 2], scratch.from[part][first + 3]);
            const Quads to = load_rows(scratch.to[part][first], scratch.to[part][first + 1],
                                       scratch.to[part][first + 2], scratch.to[part][first + 3]);
            const __m128 t = _mm_load_ps(&scratch.fraction[part][first]);
            const __m128 u = sub(one, t);
            // Where the keys have opposed signs, negating t flips the second key and the blend
            // takes the short way.
            const __m128 v = pick(_mm_cmplt_ps(dot(from, to), zero), negated(t), t);
            const Quads s = added(scaled(from, u), scaled(to, v));
            const __m128 weight = pick(second, channel_sub_weight[1][part], channel_sub_weight[0][part]);
            const __m128 sampled = _mm_load_ps(reinterpret_cast<const float*>(&scratch.sampled[part][first]));
            sum = picked(sampled, added(sum, scaled(s, weight)), sum);
        }
        // Kept before normalising, because settle_bone applies the pivot step to the raw sum
        // first.
        if (any_deferred) {
            __m128 target_rows[4];
            rows(sum, target_rows);
            for (int l = 0; l < 4; ++l)
                _mm_store_ps(scratch.target[first + l], target_rows[l]);
        }

        const float* row[4];
        const float* delta_row[4];
        float response[4];
        for (int l = 0; l < 4; ++l) {
            // Padding lanes reread the last bone so that the pointers stay valid; what they yield
            // is dropped at the store.
            const qorBone& bone = bones[static_cast<std::size_t>(std::min(first + l, bone_count - 1))];
            row[l] = &bone.local_rotation.w;
            delta_row[l] = &bone.rotation_delta.w;
            response[l] = bone.response;
        }
        const Quads old_local = load_rows(row[0], row[1], row[2], row[3]);

        Quads t = normalized(sum);
        if (any_relative) {
            const __m128 relative = _mm_load_ps(reinterpret_cast<const float*>(&scratch.relative[first]));
            if (_mm_movemask_ps(relative) != 0) {
                const Quads base = load_rows(scratch.base[first], scratch.base[first + 1],
                                             scratch.base[first + 2], scratch.base[first + 3]);
                t = picked(relative, negated_if_opposed(multiplied(base, t), t), t);
            }
        }
        const __m128 weight = pick(second, channel_weight[1], channel_weight[0]);
        const __m128 f = mul(_mm_loadu_ps(response), weight);
        __m128 u = mul(mul(f, pending), splat(30.0f));
        u = pick(pick(second, channel_by_weight[1], channel_by_weight[0]), mul(u, weight), u);
        // Written as two selections to give the same outcome as std::clamp in settle_bone. snap is
        // applied after it and so overrides the clamped value.
        u = pick(_mm_cmplt_ps(u, zero), zero, pick(_mm_cmplt_ps(one, u), one, u));
        u = pick(pick(second, channel_snap[1], channel_snap[0]), one, u);
        // Lane 0 of the first group is the root, whose translation in the last pass follows at the
        // same rate as its rotation.
        if (g == 0) scratch.root_follow = _mm_cvtss_f32(u);
        Quads local = t;
        const __m128 full = _mm_cmpge_ps(f, splat(0.99f));
        // When each supplied lane takes its target outright the blend would be thrown away, so the
        // whole group skips it.
        if (_mm_movemask_ps(_mm_andnot_ps(full, settled)) != 0) {
            Quads d = load_rows(delta_row[0], delta_row[1], delta_row[2], delta_row[3]);
            const __m128 push = add(mul(pending, splat(40.0f)), splat(0.2f));
            d.w = add(d.w, pick(_mm_cmpgt_ps(d.w, zero), push, negated(push)));
            d = normalized(d);
            const Quads r = negated_if_opposed(multiplied(old_local, d), t);
            local = picked(full, t, normalized(added(scaled(r, sub(one, u)), scaled(t, u))));
        }
        // Pivots and unsupplied bones keep the old rotation here. For the unsupplied, the delta
        // below then comes out as no turn, so their carried motion ends.
        local = picked(settled, local, old_local);

        // quaternion_conjugate_multiply(old, new).
        const Quads delta = multiplied(
            {old_local.w, negated(old_local.x), negated(old_local.y), negated(old_local.z)}, local);
        // quaternion_to_matrix.
        const __m128 n = dot(local, local);
        const __m128 turns = _mm_cmpgt_ps(n, splat(1e-12f));
        // Dividing by the squared length gives proper axes even when the rotation is not exactly
        // of unit length. A length of 0 makes s infinite, and turns masks those lanes out below.
        const __m128 s = _mm_div_ps(splat(2.0f), n);
        const __m128 xx = mul(mul(local.x, local.x), s), yy = mul(mul(local.y, local.y), s),
                     zz = mul(mul(local.z, local.z), s);
        const __m128 xy = mul(mul(local.x, local.y), s), xz = mul(mul(local.x, local.z), s),
                     yz = mul(mul(local.y, local.z), s);
        const __m128 wx = mul(mul(local.w, local.x), s), wy = mul(mul(local.w, local.y), s),
                     wz = mul(mul(local.w, local.z), s);
        Quads x_axis{sub(one, add(yy, zz)), add(xy, wz), sub(xz, wy), zero};
        Quads y_axis{sub(xy, wz), sub(one, add(xx, zz)), add(yz, wx), zero};
        Quads z_axis{add(xz, wy), sub(yz, wx), sub(one, add(xx, yy)), zero};
        if (_mm_movemask_ps(turns) != 0xF) {
            // Too short to have a direction: the identity.
            x_axis = picked(turns, x_axis, {one, zero, zero, zero});
            y_axis = picked(turns, y_axis, {zero, one, zero, zero});
            z_axis = picked(turns, z_axis, {zero, zero, one, zero});
        }

        __m128 local_rows[4], delta_rows[4], x_rows[4], y_rows[4], z_rows[4];
        rows(local, local_rows);
        rows(delta, delta_rows);
        rows(x_axis, x_rows);
        rows(y_axis, y_rows);
        rows(z_axis, z_rows);
        for (int l = 0; l < 4; ++l) {
            const int b = first + l;
            // The bound must be tested first: deferred is not written for padding lanes.
            if (b >= bone_count || scratch.deferred[b]) continue;
            qorBone& bone = bones[static_cast<std::size_t>(b)];
            _mm_storeu_ps(&bone.local_rotation.w, local_rows[l]);
            _mm_storeu_ps(&bone.rotation_delta.w, delta_rows[l]);
            // The axes are written and the origin is left alone, so a bone keeps its offset from
            // the parent.
            _mm_storeu_ps(&bone.local_frame.x_axis.x, x_rows[l]);
            _mm_storeu_ps(&bone.local_frame.y_axis.x, y_rows[l]);
            _mm_storeu_ps(&bone.local_frame.z_axis.x, z_rows[l]);
        }
    }

    // This pass has to go one bone at a time in index order, because a child reads the finished
    // skeleton_rotation and skeleton_frame of its parent.
    for (int b = 0; b < bone_count; ++b) {
        qorBone& bone = bones[static_cast<std::size_t>(b)];
        const int c = scratch.channel[b];
        if (scratch.deferred[b]) {
            // settle_bone reads the old local_rotation from the bone, so the new one is stored
            // after the call, and r0 keeps the old one for the delta.
            const qorQuaternion r0 = bone.local_rotation;
            const float* q = scratch.target[b];
            qorQuaternion local;
            settle_bone(b, c, {q[0], q[1], q[2], q[3]}, local);
            bone.local_rotation = local;
            bone.rotation_delta = quaternion_conjugate_multiply(r0, bone.local_rotation);
            quaternion_to_matrix(bone.local_rotation, bone.local_frame);
        }
        if (b == 0 && c >= 0) {
            // The root is never deferred: it has no parent.
            const Animation_channel& channel = channels[static_cast<std::size_t>(c)];
            const float u = scratch.root_follow;
            qorVector root_candidate;
            if (channel.kind == channel_kind_root_translation && channel.animation)
                root_candidate = root_translation_at(*channel.animation, times[c][0], root_key_index);
            if (bone_in(channel.relative_mask, b))
                root_candidate = root_candidate.add(channel.root_translation);
            // The offset covers the share u of the way to the candidate: from 2 towards 4 with u =
            // 0.25 it becomes 2.5.
            root_offset = previous_root_offset.scaled(1.0f - u).add(root_candidate.scaled(u));
            root_offset.w = 0.0f;
        }
        const qorBone* parent = bone.parent >= 0 ? &bones[static_cast<std::size_t>(bone.parent)] : nullptr;
        if (parent)
            _mm_storeu_ps(&bone.skeleton_rotation.w, product(_mm_loadu_ps(&parent->skeleton_rotation.w),
                                                             _mm_loadu_ps(&bone.local_rotation.w)));
        else
            bone.skeleton_rotation = bone.local_rotation;
        if (b == 0)
            bone.local_frame.o = {root_rest.x + root_offset.x, root_rest.y + root_offset.y,
                                  root_rest.z + root_offset.z, 1.0f};
        bone.skeleton_frame = parent ? compose(parent->skeleton_frame, bone.local_frame) : bone.local_frame;
        // The extra turn is applied in skeleton space after the bone's own pose. Children composed
        // later inherit it through the frame, while skeleton_rotation stays without it. Input and
        // output are the same frame, which multiply_rotation has to allow.
        if (bone.apply_extra_rotation)
            bone.extra_rotation.multiply_rotation(bone.skeleton_frame, bone.skeleton_frame);
    }
    // pending_time is cleared below, so its length is kept for compute_velocities to divide by.
    last_pose_time = pending_time;
    pose_valid = 1;
    pending_time = 0.0f;
}

// Answers where the bone would stand in the animation alone, without blending and without changing
// the skeleton. It climbs from the bone to its root and applies each ancestor on the outside. A
// bone out of range or a missing model gives a default frame.
void qorSkeleton::compute_bone_frame_from_animation(qorFrame& out, const qorSkeleton_anim* animation,
                                                    const Animation_key_range& range, int bone,
                                                    float progress) const {
    out = qorFrame{};
    if (bone < 0 || bone >= bone_count || !model) return;
    const float first = static_cast<float>(range.first_key);
    const float t = first + (static_cast<float>(range.last_key) - first) * progress;
    for (int a = bone; a >= 0; a = bones[static_cast<std::size_t>(a)].parent) {
        const qorBone_record& record = model->bones[static_cast<std::size_t>(a)];
        qorFrame f;
        const qorRotation_keys* keys = animation && a < static_cast<int>(animation->channels.size())
                                           ? &animation->channels[static_cast<std::size_t>(a)].rotations
                                           : nullptr;
        const int n = keys ? std::min(keys->count(), static_cast<int>(keys->values.size())) : 0;
        qorQuaternion q;
        if (n > 0) {
            // With -1 there is no usable guess, so a full search runs, and the cached keys of the
            // playing channels stay untouched.
            std::int32_t index = -1;
            const float fraction = key_interval(keys->times.data(), n, t, index);
            q = quaternion_blend(keys->values[static_cast<std::size_t>(index)],
                                 keys->values[static_cast<std::size_t>(std::min(index + 1, n - 1))],
                                 fraction);
        } else {
            // A bone the animation has no keys for stands at rest.
            q = matrix_to_quaternion(record.local_frame);
        }
        quaternion_to_matrix(q, f);
        f.o = record.local_frame.o;
        // The translation track belongs to bone 0; other bones without a parent stay at their rest
        // position.
        if (bones[static_cast<std::size_t>(a)].parent < 0 && a == 0 && animation) {
            std::int32_t index = -1;
            const qorVector root = root_translation_at(*animation, t, index);
            f.o = {f.o.x + root.x, f.o.y + root.y, f.o.z + root.z, 1.0f};
        }
        out = f.transform_frame(out);
    }
}

// Divides the turn of the last pose by its time: 0.1 radians in 0.05 seconds give 2 radians a
// second. Without a timed pose the velocities are zero, which avoids dividing by 0. It describes
// the latest blend_channels, so it belongs after that call.
void qorSkeleton::compute_velocities() {
    const bool timed = last_pose_time > 0.0f;
    for (qorBone& bone : bones) {
        qorVector axis;
        float angle = 0.0f;
        quaternion_to_axis_angle(bone.rotation_delta, axis, angle);
        const float length = axis.length();
        if (length > 0.0f) axis = axis.scaled(1.0f / length);
        bone.angular_velocity = timed ? axis.scaled(angle / last_pose_time) : qorVector{};
    }
    root_velocity =
        timed ? root_offset.subtract(previous_root_offset).scaled(1.0f / last_pose_time) : qorVector{};
}

// Acts on the change into the frozen state: the skeleton's own meshes are skinned once more, since
// update stops posing as soon as the flag is set. Meshes hung on bones are not skinned here.
void qorSkeleton::set_frozen(bool freeze) {
    if (!frozen && freeze) {
        if (bone_count > 0) get_bone_frame(0);
        for (qorMesh* mesh : meshes)
            if (mesh) apply_to_mesh(*mesh, false);
        for (qorMeta_mesh* meta : meta_meshes) {
            if (!meta) continue;
            for (auto& level : meta->levels)
                for (qorMesh* mesh : level)
                    if (mesh) apply_to_mesh(*mesh, false);
        }
    }
    frozen = freeze ? 1 : 0;
}

// The pointers stay owned by the skeleton and its bones. The skeleton's own meta meshes come
// first, so they win when the limit cuts the list.
int qorSkeleton::collect_meshes(std::vector<qorMeta_mesh*>& out) const {
    constexpr std::size_t limit = 32;
    out.clear();
    for (qorMeta_mesh* meta : meta_meshes)
        if (meta && out.size() < limit) out.push_back(meta);
    for (const qorBone& bone : bones)
        for (qorMeta_mesh* meta : bone.meta_meshes)
            if (meta && out.size() < limit) out.push_back(meta);
    return static_cast<int>(out.size());
}

// Fills the palette in either mode, then moves the vertices here unless the mesh's shader is a
// skinned one. Passing hardware as true does not skip that work by itself; it keeps the vertices
// from being marked dynamic.
void qorSkeleton::apply_to_mesh(qorMesh& mesh, bool hardware) {
    mesh.ensure_skin_weights();
    if (mesh.bone_palette.size() != static_cast<std::size_t>(max_mesh_bones))
        mesh.bone_palette.assign(static_cast<std::size_t>(max_mesh_bones), qorFrame{});
    const int posed = std::min(bone_count, max_mesh_bones);
    for (int i = 0; i < posed; ++i) {
        const qorBone& bone = bones[static_cast<std::size_t>(i)];
        qorFrame& m = mesh.bone_palette[static_cast<std::size_t>(i)];
        // skeleton rotation x transposed bind rotation
        qorFrame bind_inverse;
        // Transposing a rotation inverts it. In the bind pose the product below is therefore the
        // identity and the vertices stay where they are.
        const qorFrame& bind = bone.bind_frame;
        bind_inverse.x_axis = {bind.x_axis.x, bind.y_axis.x, bind.z_axis.x, 0.0f};
        bind_inverse.y_axis = {bind.x_axis.y, bind.y_axis.y, bind.z_axis.y, 0.0f};
        bind_inverse.z_axis = {bind.x_axis.z, bind.y_axis.z, bind.z_axis.z, 0.0f};
        bone.skeleton_frame.multiply_rotation(bind_inverse, m);
        const qorVector bind_position = model ? model->bone_positions[i] : bind.o;
        const qorVector turned =
            m.rotate_to_parent({bind_position.x, bind_position.y, bind_position.z, 0.0f});
        // Chosen so that the bone's bind position lands on its posed one: bind position (0, 0, 2),
        // no turn and a posed origin of (1, 0, 2) give an offset of (1, 0, 0).
        m.o = {bone.skeleton_frame.o.x - turned.x, bone.skeleton_frame.o.y - turned.y,
               bone.skeleton_frame.o.z - turned.z, 1.0f};
    }

    const qorShader* shader = mesh.get_shader();
    const bool gpu_skinned = shader && shader->has_flag(shader_skinned);
    const std::uint8_t per_frame = (!hardware && !gpu_skinned) ? 1 : 0;
    // Compared first, so that an unchanged state does not invalidate the sort key on each call.
    if (mesh.draw_state.vertex_dynamic != per_frame) {
        mesh.draw_state.vertex_dynamic = per_frame;
        mesh.invalidate_sort_key();
    }
    if (gpu_skinned) return;

    // The positions and normals below are written in place, so the mesh needs geometry of its own
    // before the loop starts.
    mesh.make_geometry_unique();
    const std::size_t vertex_count = std::min(mesh.vertices.size(), mesh.skin_weights.size());
    for (std::size_t v = 0; v < vertex_count; ++v) {
        qorMesh_vertex& vertex = mesh.vertices[v];
        if (vertex.position >= mesh.positions.size()) continue;
        const qorVertex_skin_weight& w = mesh.skin_weights[v];
        // Reading base and writing current makes each skinning start from the rest shape, so
        // errors do not pile up. Vertices that share a position write the same slot, and the last
        // one stands.
        const qorVector rest = mesh.positions[vertex.position].base;
        qorVector position{0.0f, 0.0f, 0.0f, rest.w};
        qorVector normal{0.0f, 0.0f, 0.0f, vertex.normal.w};
        for (int k = 0; k < 4; ++k) {
            // The weights are taken to sum to one and are not rescaled, so skipping the tiny ones
            // costs next to nothing. The bone number indexes the palette and has to be checked
            // against its size.
            if (!(w.weights[k] > 0.00001f) || w.bones[k] >= max_mesh_bones) continue;
            const qorFrame& m = mesh.bone_palette[w.bones[k]];
            const qorVector p = transform_point_by_frame(m, {rest.x, rest.y, rest.z, 1.0f});
            const qorVector n = m.rotate_to_parent({vertex.normal.x, vertex.normal.y, vertex.normal.z, 0.0f});
            position.x += w.weights[k] * p.x;
            position.y += w.weights[k] * p.y;
            position.z += w.weights[k] * p.z;
            normal.x += w.weights[k] * n.x;
            normal.y += w.weights[k] * n.y;
            normal.z += w.weights[k] * n.z;
        }
        mesh.positions[vertex.position].current = position;
        vertex.current_normal = normal;
    }
    // Blended normals are shorter than one; the material renormalises them when drawn. Set once: the
    // render thread reads the flags of the frame it draws meanwhile.
    if (mesh.material && !(mesh.material->flags & material_normalize_normals))
        mesh.material->flags |= material_normalize_normals;
    mesh.draw_state.vertex_dirty = 1;
}

// Once stored, the meta mesh is owned by the bone and deleted with it. An index out of range
// stores nothing, and the meta mesh stays with the caller.
void qorSkeleton::attach_mesh_to_bone(int bone, qorMeta_mesh* meta_mesh) {
    if (bone < 0 || bone >= bone_count) return;
    bones[static_cast<std::size_t>(bone)].meta_meshes.push_back(meta_mesh);
}

// Takes the meta mesh out without deleting it, so ownership passes to the caller. The skeleton's
// own list is searched before the bones, and the first match ends the search.
void qorSkeleton::remove_attached_mesh(qorMeta_mesh* meta_mesh) {
    if (!meta_mesh) return;
    auto take_out = [meta_mesh](std::vector<qorMeta_mesh*>& list) {
        auto it = std::find(list.begin(), list.end(), meta_mesh);
        if (it == list.end()) return false;
        list.erase(it);
        return true;
    };
    if (take_out(meta_meshes)) return;
    for (qorBone& bone : bones)
        if (take_out(bone.meta_meshes)) return;
}

// Deletes the attached meshes but keeps bones, channels and pose, so the skeleton can go on and be
// given new meshes.
void qorSkeleton::clear() {
    for (qorBone& bone : bones)
        bone.clear_attachments();
    for (qorMesh* mesh : meshes)
        delete mesh;
    meshes.clear();
    for (qorMeta_mesh* meta : meta_meshes)
        delete meta;
    meta_meshes.clear();
}
