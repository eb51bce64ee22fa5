/*
 * Checks a skeleton's channel and attachment calls on a two-bone rig, mostly at their edges: too
 * few tracks, a null animation, and channel or bone indices that do not exist. Each test builds
 * its own rig, acts through the skeleton and then reads the results back from its fields, its
 * queries or the mesh.
 */
#include "qor/render/qorMeta_mesh.h"
#include "qor/render/qorSkeleton_model.h"
#include "qor/scene/qorSkeleton.h"

#include <gtest/gtest.h>

namespace {

struct Two_bone_rig {
    qorSkeleton_model model;
    qorSkeleton skeleton;

    Two_bone_rig() {
        model.bones.resize(2);
        model.bones[1].parent = 0;
        model.finish_bones();
        skeleton.set_channel_count(2);
        skeleton.init_from_model(model);
    }
};

TEST(Skeleton_channel_ops, SetAnimationRefusesTooFewTracksAndMissingChannels) {
    Two_bone_rig rig;
    qorSkeleton_anim one_track, two_tracks;
    one_track.channels.resize(1);
    two_tracks.channels.resize(2);
    // One track cannot cover two bones, and channels 0 and 1 are the ones that exist, so index 2
    // is refused even with enough tracks.
    EXPECT_FALSE(rig.skeleton.set_channel_animation(0, &one_track, 0, 10));
    EXPECT_FALSE(rig.skeleton.set_channel_animation(0, nullptr, 0, 10));
    EXPECT_FALSE(rig.skeleton.set_channel_animation(2, &two_tracks, 0, 10));
    EXPECT_EQ(rig.skeleton.channels[0].animation, nullptr);
    ASSERT_TRUE(rig.skeleton.set_channel_animation(1, &two_tracks, 5, 25));
    EXPECT_EQ(rig.skeleton.channels[1].animation, &two_tracks);
    EXPECT_EQ(rig.skeleton.channels[1].key_range.first_key, 5);
    EXPECT_EQ(rig.skeleton.channels[1].key_range.last_key, 25);
}

TEST(Skeleton_channel_ops, RestartClearsStateButKeepsWeightWhileFrozen) {
    Two_bone_rig rig;
    Animation_channel& c = rig.skeleton.channels[0];
    // The values are dirtied again on each pass, since the first restart has cleared them.
    for (int frozen : {0, 1}) {
        rig.skeleton.frozen = frozen;
        c.weight = 0.7f;
        c.raw_progress = c.progress = 0.6f;
        c.step = 0.1f;
        c.relative_mask = 0x3;
        c.root_translation = {1.0f, 2.0f, 3.0f, 0.0f};
        // A half turn about x has w = 0, so the check for w = 1 below shows that the identity was
        // put back.
        c.base_rotations[0] = {0.0f, 1.0f, 0.0f, 0.0f};
        rig.skeleton.restart_channel(0);
        EXPECT_FLOAT_EQ(c.weight, frozen ? 0.7f : 0.0f);
        EXPECT_FLOAT_EQ(c.target_weight, 1.0f);
        EXPECT_EQ(c.raw_progress, 0.0f);
        EXPECT_EQ(c.step, 0.0f);
        EXPECT_EQ(c.relative_mask, 0u);
        EXPECT_EQ(c.root_translation.x + c.root_translation.y + c.root_translation.z, 0.0f);
        EXPECT_EQ(c.base_rotations[0].w, 1.0f);
        EXPECT_EQ(c.restarted, 1);
    }
    rig.skeleton.restart_channel(5); // no such channel: nothing happens
}

TEST(Skeleton_channel_ops, AttachAtFrameAndQuery) {
    Two_bone_rig rig;
    qorMeta_mesh mesh;
    qorFrame frame;
    frame.o = {0.1f, 0.2f, 0.3f, 1.0f};
    EXPECT_FALSE(rig.skeleton.is_mesh_attached_to_bone(1, nullptr));
    EXPECT_FALSE(rig.skeleton.is_mesh_attached_to_bone(1, &mesh));
    rig.skeleton.attach_mesh_to_bone_at(1, &mesh, frame);
    EXPECT_TRUE(rig.skeleton.is_mesh_attached_to_bone(1, &mesh));
    EXPECT_FALSE(rig.skeleton.is_mesh_attached_to_bone(0, &mesh));
    EXPECT_FALSE(rig.skeleton.is_mesh_attached_to_bone(7, &mesh));
    EXPECT_FLOAT_EQ(mesh.frame.o.y, 0.2f);
    rig.skeleton.attach_mesh_to_bone_at(9, &mesh, frame); // beyond the skeleton: ignored
    // The mesh is a local declared after the rig and so is destroyed first; detaching it keeps the
    // skeleton from holding a dead pointer.
    rig.skeleton.remove_attached_mesh(&mesh);
    EXPECT_FALSE(rig.skeleton.is_mesh_attached_to_bone(1, &mesh));
}

} // namespace
