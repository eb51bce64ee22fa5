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

struct qorBone_record {
    std::int32_t parent = -1; // negative for a root; parents come before their children
    std::int32_t flags = 0;
    qorFrame local_frame;
    qorFrame model_frame; // the parent's model frame composed with the local frame
    qorString name;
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
