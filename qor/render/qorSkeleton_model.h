// Skeleton models (the bones of a rig at rest) and skeleton animations (keyed bone rotations and
// translations), as resource packs hold them.
#pragma once

#include "qor/core/qorFrame.h"
#include "qor/core/qorQuaternion.h"
#include "qor/render/qorResource.h"

#include <cstdint>
#include <vector>

class qorIO_Stream;

constexpr int max_skeleton_bones = 32;

// A capsule that stands for a bone in collisions and ragdolls.
struct qorBone_body {
    std::uint32_t flags = 0; // bone_body_ragdoll_only, bone_body_collision_only
    qorVector points[2];
    float radius = 0.05f;
};
constexpr std::uint32_t bone_body_ragdoll_only = 1;
constexpr std::uint32_t bone_body_collision_only = 2;

// The physical description of a bone (Data/skeleton_bodies.xml).
struct qorBone_physics {
    float mass = 2.0f;
    float cone_limits[2] = {-0.01f, 1.0f};
    float twist_limits[2] = {1.0f, -1.0f};
    qorVector socket_direction;
    qorVector plane_direction;
    float plane_limits[2] = {};
    float rotations[3] = {}; // side, forward, up
    std::vector<qorBone_body> bodies;
    std::vector<std::int32_t> ragdoll_bodies;   // indices into bodies
    std::vector<std::int32_t> collision_bodies; // indices into bodies
};

struct qorBone_record {
    std::int32_t parent = -1; // negative for a root; parents come before their children
    std::int32_t flags = 0;
    qorFrame local_frame;
    qorFrame model_frame; // the parent's model frame composed with the local frame
    qorString name;
    qorBone_physics physics;
};

class qorSkeleton_model : public qorResource {
  public:
    std::int32_t bone_count = 0;
    std::vector<qorBone_record> bones;
    qorVector bone_positions[max_skeleton_bones]; // model-space origins, w 0
    std::uint32_t bone_masks[3] = {};             // bit i for bone i

    int get_type() const override { return resource_type_skeleton_model; }
    void read(qorIO_Stream& stream);
    void write(qorIO_Stream& stream) const;
    // Model frames, bone positions and masks from the bones' local frames.
    void finish_bones();
};

// Animation flags.
constexpr std::uint32_t anim_has_translation_flags = 0x10000;

// Key times and their values: quaternions (w, x, y, z) or translations (x, y, z).
template <class T> struct qorAnim_key_list {
    std::vector<std::int32_t> times;
    std::vector<T> values;
    int count() const { return static_cast<int>(times.size()); }
};
using qorRotation_keys = qorAnim_key_list<qorQuaternion>;
using qorTranslation_keys = qorAnim_key_list<qorVector>;

struct qorAnim_channel {
    qorRotation_keys rotations;
    qorTranslation_keys translations;
    std::int32_t translation_flag = 0;
};

class qorSkeleton_anim : public qorResource {
  public:
    std::vector<qorAnim_channel> channels;
    std::int32_t flags = 0;
    qorTranslation_keys root_translations;

    int get_type() const override { return resource_type_skeleton_anim; }
    void read(qorIO_Stream& stream);
    void write(qorIO_Stream& stream) const;
};
