/*
 * Edits a skeleton's animation channels and the lists of meshes hung on its bones. The operations
 * check the channel or bone index first and change nothing when it is out of range. Assigning an
 * animation leaves weight and progress alone, while restarting resets those but keeps the
 * animation and its key range.
 */
#include "qor/render/qorMeta_mesh.h"
#include "qor/render/qorSkeleton_model.h"
#include "qor/scene/qorSkeleton.h"

#include <algorithm>

bool qorSkeleton::set_channel_animation(int channel, const qorSkeleton_anim* animation, int start_frame,
                                        int end_frame) {
    if (channel < 0 || channel >= channel_count() || !animation) return false;
    // The animation may carry more channels than the skeleton has bones, but not fewer.
    if (static_cast<int>(animation->channels.size()) < bone_count) return false;
    Animation_channel& c = channels[static_cast<std::size_t>(channel)];
    c.animation = animation;
    c.key_range.first_key = start_frame;
    c.key_range.last_key = end_frame;
    return true;
}

void qorSkeleton::restart_channel(int channel) {
    if (channel < 0 || channel >= channel_count()) return;
    Animation_channel& c = channels[static_cast<std::size_t>(channel)];
    // A frozen skeleton keeps its present weight; otherwise the channel starts again from 0 with a
    // target of 1.
    if (!frozen) c.weight = 0.0f;
    c.target_weight = 1.0f;
    c.progress = 0.0f;
    c.raw_progress = 0.0f;
    c.step = 0.0f;
    c.restarted = 1;
    c.relative_mask = 0;
    c.root_translation = {};
    // The root's override rotation back to identity; other bones are off with the mask.
    if (!c.base_rotations.empty()) c.base_rotations.front() = qorQuaternion{};
}

bool qorSkeleton::is_mesh_attached_to_bone(int bone, const qorMeta_mesh* meta_mesh) const {
    if (!meta_mesh || bone < 0 || bone >= bone_count) return false;
    const std::vector<qorMeta_mesh*>& list = bones[static_cast<std::size_t>(bone)].meta_meshes;
    return std::find(list.begin(), list.end(), meta_mesh) != list.end();
}

void qorSkeleton::attach_mesh_to_bone_at(int bone, qorMeta_mesh* meta_mesh, const qorFrame& frame) {
    if (!meta_mesh || bone < 0 || bone >= bone_count) return;
    meta_mesh->frame = frame;
    bones[static_cast<std::size_t>(bone)].meta_meshes.push_back(meta_mesh);
}
