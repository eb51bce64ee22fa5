// The posed instance of a skeleton model: bones, the animation channels that play skeleton
// animations on them, what is attached to the skeleton or to single bones, and the bone-matrix
// palette of skinned meshes. Posing runs on the processor, so battles without a renderer still have
// bone frames.
#pragma once

#include "qor/core/qorFrame.h"
#include "qor/core/qorQuaternion.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

class qorEntity;
class qorMesh;
class qorMeta_mesh;
class qorParticle_system;
class qorRigid_body;
class qorSkeleton_anim;
class qorSkeleton_model;
struct Scene_light;

// The bone masks are 64-bit; the key cache holds channels 0 and 1.
constexpr int max_skeleton_instance_bones = 64;
constexpr int max_skeleton_channels = 2;

// Channel states and kinds the pose reads.
constexpr std::int32_t channel_state_looping = 20;
constexpr std::int32_t channel_state_clears_loop_counter = 22;
constexpr std::int32_t channel_kind_root_translation = 13;

// ---- quaternion operations (w, x, y, z)

// Posing calls these per bone and channel, so they are kept where the compiler can inline them.
inline float quaternion_dot(const qorQuaternion& a, const qorQuaternion& b) {
    return a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
}
// A quaternion of length 1e-7 or less becomes (0, 1, 0, 0).
inline qorQuaternion quaternion_normalize(const qorQuaternion& q) {
    const float length = std::sqrt(quaternion_dot(q, q));
    if (length <= 1e-7f) return {0.0f, 1.0f, 0.0f, 0.0f};
    const float s = 1.0f / length;
    return {q.w * s, q.x * s, q.y * s, q.z * s};
}
inline qorQuaternion quaternion_multiply(const qorQuaternion& a, const qorQuaternion& b) {
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}
// (conjugate of a) x b.
inline qorQuaternion quaternion_conjugate_multiply(const qorQuaternion& a, const qorQuaternion& b) {
    return quaternion_multiply({a.w, -a.x, -a.y, -a.z}, b);
}
void quaternion_to_axis_angle(const qorQuaternion& q, qorVector& axis, float& angle);
// a (1 - t) + b t, b taken negated across hemispheres; not normalised.
inline qorQuaternion quaternion_blend(const qorQuaternion& a, const qorQuaternion& b, float t) {
    const float u = 1.0f - t;
    const float v = quaternion_dot(a, b) < 0.0f ? -t : t;
    return {a.w * u + b.w * v, a.x * u + b.x * v, a.y * u + b.y * v, a.z * u + b.z * v};
}
// The arc cosine with the argument held to -1..1.
float clamped_acos(float x);

// The cached key search over ascending key times: clamps the time to the keys, keeps `index` when
// it is still right, tries its neighbours, else bisects. Answers the fraction within the interval
// starting at `index`: 0 for equal key times, and 0 with index 0 for a single key.
float find_key_interval_cached(const std::int32_t* times, int count, float time, std::int32_t& index);

// The played range of an animation action: its first and last key time.
struct Animation_key_range {
    std::int32_t first_key = 0;
    std::int32_t last_key = 0;
};

struct Animation_channel {
    float weight = 0.0f; // 0 or less takes no part
    std::uint64_t bone_mask = 0;
    std::uint64_t relative_mask = 0; // bones played on top of their base rotation
    float progress = 0.0f;
    std::uint8_t speed_by_weight = 0;
    std::uint8_t snap = 0; // no smoothing
    float raw_progress = 0.0f;
    float step = 0.0f;
    float target_weight = 0.0f;
    float fade_out_time = 0.0f;
    float fade_in_time = 0.0f;
    std::int32_t pivot_bone = -1; // keeps the animation's skeleton-space orientation of this bone
    float pivot_blend = 0.0f;
    const qorSkeleton_anim* animation = nullptr;
    std::vector<qorQuaternion> base_rotations; // one per bone
    qorVector root_translation;
    Animation_key_range key_range;
    std::int32_t kind = 0;
    float duration = 1.0f;
    std::int32_t state = 0;
    std::int32_t loop_counter = 0;
    float sub_weights[2] = {1.0f, 0.0f};
    float sub_key_offset = 0.0f; // of sub-animation 1
    std::uint8_t restarted = 0;  // set by a restart, for the owner to notice
    std::uint8_t marker = 0;     // the owner's per-action byte

    // The effective position: raw while looping or below 1, else 1.
    float get_progress();
    void advance(float dt);
};

// A bone record starts on a cache line and is seven lines long: posing reads and writes the fields
// up to skeleton_frame for every bone each frame, and they fill the first four lines and no more
// (posed_bone_bytes).
class alignas(64) qorBone {
  public:
    qorQuaternion local_rotation;
    qorQuaternion skeleton_rotation;
    qorQuaternion rotation_delta; // the change of local_rotation in the last pose
    float response = 1.0f;        // how far the bone follows its channel this frame
    float response_rate = 1.0f;
    std::int32_t parent = -1;
    std::int32_t apply_extra_rotation = 0;
    // Per channel (0, 1) and sub-animation (0, 1): where the key search starts, the interval found
    // last time. Only a starting point: the interval that holds a time is unique, so an index left by
    // another animation costs a search and changes no pose.
    std::int32_t cached_key[4] = {-1000, -1000, -1000, -1000};
    qorFrame local_frame;                   // relative to the parent
    qorFrame skeleton_frame;                // current, in skeleton space
    std::vector<qorMesh*> meshes;           // owned
    std::vector<qorMeta_mesh*> meta_meshes; // owned
    qorFrame bind_frame;                    // rest frame in skeleton space
    qorVector angular_velocity;
    qorFrame extra_rotation;
    std::vector<std::int32_t> children;
    std::int32_t model_bone = -1; // index of the bone's record in the model
    std::int32_t word = 0;
    qorRigid_body* rigid_body = nullptr; // of a ragdoll, owned by the physics manager's slot

    virtual ~qorBone();
    qorBone() = default;
    qorBone(const qorBone&) = delete;
    qorBone& operator=(const qorBone&) = delete;
    qorBone(qorBone&&) = default;

    // To the first attached mesh, else the first mesh of the first level of the first meta mesh;
    // with neither the system is not attached (and is deleted, as nobody owns it).
    virtual void attach_particle_system(qorParticle_system* system);
    // The same target takes the light (its previous one deleted); without a target it is deleted.
    virtual void set_attached_light(Scene_light* light);
    virtual void find_particle_system(int& index, bool& on_meta_mesh, int kind_index) const;

    void clear_attachments();

  private:
    qorMesh* attachment_target() const;
};

// The bytes at the head of a bone record that posing reads and writes.
constexpr std::size_t posed_bone_bytes = 4 * 64;

class qorSkeleton {
  public:
    std::int32_t bone_count = 0;
    std::vector<qorBone> bones;
    const qorSkeleton_model* model = nullptr;
    qorVector root_offset; // the root bone away from its rest position
    qorVector previous_root_offset;
    std::int32_t root_key_index = 0;
    std::vector<qorMesh*> meshes;           // skinned, owned
    std::vector<qorMeta_mesh*> meta_meshes; // owned
    std::vector<Animation_channel> channels;
    std::vector<std::int32_t> channel_words;
    std::uint8_t pose_valid = 0;
    float pending_time = 0.0f;   // seconds since the last pose
    float last_pose_time = 0.0f; // consumed by the last pose
    std::int32_t frozen = 0;
    std::int32_t word = 0;
    std::int32_t rest_pose_only = 0; // channels stand still; frames from the local frames as they are
    std::uint8_t physics_driven = 0; // a ragdoll's bodies give the bones' frames
    qorVector root_velocity;

    qorSkeleton() = default;
    ~qorSkeleton();
    qorSkeleton(const qorSkeleton&) = delete;
    qorSkeleton& operator=(const qorSkeleton&) = delete;

    void init_from_model(const qorSkeleton_model& source);
    // At most two channels (the key cache); more keeps two and logs a warning.
    void set_channel_count(int count);
    int channel_count() const { return static_cast<int>(channels.size()); }

    // Advances the channels, poses when time passed and moves the attachments' particle systems.
    void update(qorEntity* entity, float dt, const qorFrame& frame);
    // Poses first when the pose is stale; the identity for a bone the skeleton lacks.
    const qorFrame& get_bone_frame(int bone) {
        if (pose_valid && bone >= 0 && bone < bone_count)
            return bones[static_cast<std::size_t>(bone)].skeleton_frame;
        return pose_and_get_bone_frame(bone);
    }
    void compute_bone_world_frames();
    // One bone's skeleton-space frame at a point of an animation, leaving the instance alone.
    void compute_bone_frame_from_animation(qorFrame& out, const qorSkeleton_anim* animation,
                                           const Animation_key_range& range, int bone, float progress) const;
    void compute_velocities();
    // Freezing poses once more and writes that pose into the skinned meshes and every level of the
    // meta meshes; a frozen skeleton is no longer animated.
    void set_frozen(bool freeze);
    // At most 32 meta meshes: the skeleton's own, then each bone's in bone order.
    int collect_meshes(std::vector<qorMeta_mesh*>& out) const;
    // Fills the mesh's palette; a mesh whose shader does not skin on the graphics card is skinned here.
    void apply_to_mesh(qorMesh& mesh, bool hardware);

    void add_meta_mesh(qorMeta_mesh* meta_mesh) { meta_meshes.push_back(meta_mesh); }
    void attach_mesh_to_bone(int bone, qorMeta_mesh* meta_mesh);
    // Takes it out of the skeleton's list, else of the first bone holding it; it is not deleted.
    void remove_attached_mesh(qorMeta_mesh* meta_mesh);
    void clear();

    // Channel and attachment operations (qorSkeleton_channel_ops.cpp).
    // Plays frames start..end of the animation on the channel; refused (false) for no animation or
    // one with fewer bone tracks than the skeleton has bones, or a channel the skeleton lacks.
    bool set_channel_animation(int channel, const qorSkeleton_anim* animation, int start_frame,
                               int end_frame);
    // From the start, unblended, without overrides or root offset.
    void restart_channel(int channel);
    bool is_mesh_attached_to_bone(int bone, const qorMeta_mesh* meta_mesh) const;
    void attach_mesh_to_bone_at(int bone, qorMeta_mesh* meta_mesh, const qorFrame& frame);

  private:
    const qorFrame& pose_and_get_bone_frame(int bone);
    void advance_channels(float dt);
    void blend_channels();
    // The channel's rotation of a bone; false when the channel does not animate it.
    bool sample(int channel, int sub, int bone, float time, qorQuaternion& out);
    float settle_bone(int bone, int channel, qorQuaternion supplied, qorQuaternion& local);
    float channel_time(const Animation_channel& channel, int sub) const;
    qorVector root_translation_at(const qorSkeleton_anim& animation, float time, std::int32_t& index) const;
};
