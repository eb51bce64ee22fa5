/*
 * Tests update_animation, which carries an agent's action channels over to the animation channels
 * of its skeleton. A test fills action records through entries, lends an agent the entity of a Rig
 * through body, queues an action with set_action and steps update_animation, often writing
 * raw_progress and step by hand to reach a chosen moment. Results are read on both sides:
 * next_action or anim_variant on the agent, masks, fades and rotations on the skeleton. The loan
 * ends with detach, which has to come before the rig goes away.
 */
#include "program/src/agents/Agent_animation.h"
#include "program/src/agents/Carry_positions.h"
#include "program/src/agents/Gait_actions.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/data/Item_kind.h"

#include "Battle_fixture.h"
#include "Event_triggers.h"
#include "qor/core/qorError.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/render/qorSkeleton_model.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorSkeleton.h"

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A chain of bones standing up, and an animation with one track per bone.
struct Rig {
    qorSkeleton_model model;
    qorSkeleton_anim anim;
    qorStrategic_entity entity;

    Rig(const char* name, int bones) {
        model.name = name;
        model.bones.resize(static_cast<std::size_t>(bones));
        // Starts at 1, so bone 0 is given no parent and stays the root; the others sit 0.1 above
        // the bone before them.
        for (int b = 1; b < bones; ++b) {
            model.bones[static_cast<std::size_t>(b)].parent = b - 1;
            model.bones[static_cast<std::size_t>(b)].local_frame.o = {0.0f, 0.0f, 0.1f, 1.0f};
        }
        model.finish_bones();
        anim.channels.resize(static_cast<std::size_t>(bones));
        for (qorAnim_channel& c : anim.channels) {
            // A half angle of 0.2 makes the middle key a turn of 0.4 radians about x. The first
            // and last keys are equal, so a loop closes without a jump.
            c.rotations.times = {0, 10, 20};
            const float s = std::sin(0.2f);
            c.rotations.values = {{1, 0, 0, 0}, {std::cos(0.2f), s, 0, 0}, {1, 0, 0, 0}};
        }
        entity.skeleton = new qorSkeleton;
        // Two channels, because the tests play actions on agent channels 0 and 1 and read the
        // skeleton channel of the same number.
        entity.skeleton->set_channel_count(2);
        entity.skeleton->init_from_model(model);
    }
    Animation_channel& channel(int c) { return entity.skeleton->channels[static_cast<std::size_t>(c)]; }
};

std::string fatal_text;
// Throwing instead of returning leaves update_animation at the point of the error, and the kept
// text lets the test compare the message afterwards.
void throw_fatal(const char* message) {
    fatal_text = message;
    throw std::runtime_error(message);
}

class Agent_animation : public Battle_fixture {
  protected:
    Rig human{"skel_human", 20};
    Rig horse_rig{"skel_horse", 28};

    void SetUp() override {
        Battle_fixture::SetUp();
        make_actions(600);
    }
    // The game variables and item kinds are globals that only some tests fill, so they are emptied
    // here for the test that runs next.
    void TearDown() override {
        Game_variables.clear();
        item_kinds.reset();
        item_kind_count = 0;
        Battle_fixture::TearDown();
    }
    // Gives action code `count` entries on the rig's animation.
    void entries(int code, int count, std::int32_t entry_flags, qorSkeleton_anim* anim) {
        Animation_action& a = actions.actions[code];
        a.sequences = std::make_unique<Action_sequence[]>(static_cast<std::size_t>(count));
        a.sequence_count = count;
        for (int i = 0; i < count; ++i) {
            a.sequences[i].sequence_flags = entry_flags;
            // One second for frames up to 20, the time of the last key in a Rig's tracks.
            a.sequences[i].duration = 1.0f;
            a.sequences[i].animation = anim;
            a.sequences[i].end_frame = 20;
        }
    }
    // The entity is a member of the Rig and is only lent to the agent. A rig local to a test dies
    // before TearDown, so a pointer left in the agent would dangle; detach takes it back.
    Agent& body(Rig& rig, bool horse = false) {
        Agent& a = spawn(horse);
        a.body_entity = &rig.entity;
        return a;
    }
    void detach(Agent& a) { a.body_entity = nullptr; }
};

TEST_F(Agent_animation, LoopingVariantsSwitchAtLoopEndsByTheDraw) {
    entries(0, 3, 0x10000001, &human.anim);
    entries(1, 1, 0x10000001, &human.anim);
    Agent& a = body(human);
    ASSERT_TRUE(a.set_action(0, 0));
    update_animation(a, 0.016f);
    ASSERT_GE(a.action_channels[0].anim_variant, 0);
    int switches = 0;
    const int loops = 300;
    for (int i = 0; i < loops; ++i) {
        // The test makes the draw first and then puts the seed back, so update_animation draws the
        // same number. With three variants a draw of 0.5 gives 1.5, hence variant 1; min keeps a
        // draw of 1.0 at the last variant, 2.
        const std::uint32_t seed = Random_seed;
        const int expected = std::min(2, static_cast<int>(random_float() * 3.0f));
        Random_seed = seed;
        const int before = a.action_channels[0].anim_variant;
        // Progress smaller than the step tells that the loop end was crossed: 0.01 - 0.02 lies
        // before the start.
        human.channel(0).raw_progress = 0.01f; // wrapped in the last step
        human.channel(0).step = 0.02f;
        human.channel(0).restarted = 0;
        update_animation(a, 0.016f);
        EXPECT_EQ(a.action_channels[0].anim_variant, expected);
        EXPECT_EQ(human.channel(0).restarted, expected != before ? 1 : 0);
        switches += expected != before;
    }
    // A draw among three variants differs from the current one two times in three, and drawing the
    // same one again is no switch.
    EXPECT_NEAR(static_cast<double>(switches) / loops, 2.0 / 3.0, 0.1);

    ASSERT_TRUE(a.set_action(0, 1));
    update_animation(a, 0.016f);
    for (int i = 0; i < 20; ++i) {
        human.channel(0).raw_progress = 0.01f;
        human.channel(0).step = 0.02f;
        human.channel(0).restarted = 0;
        update_animation(a, 0.016f);
        EXPECT_EQ(human.channel(0).restarted, 0) << "a single variant never restarts";
    }
    detach(a);
}

TEST_F(Agent_animation, StartBlendForcedProgressAndAimOffset) {
    entries(2, 1, 0x1, &human.anim);
    entries(3, 1, 0x0, &human.anim);
    // The offset sits in the top byte, where 0x2a is 42. Action 2 is given no such byte and comes
    // out with 100.
    actions.actions[3].flags = 0x2a000000; // aim frame offset 42
    Agent& a = body(human);
    a.set_action(0, 2);
    update_animation(a, 0.016f);
    EXPECT_FLOAT_EQ(human.channel(0).fade_in_time, 0.01f);
    EXPECT_EQ(human.channel(0).state, 21);
    EXPECT_EQ(a.action_channels[0].aim_frame_offset, 100);
    a.set_action(1, 3);
    a.action_channels[1].speed = 2.0f;
    // Beyond the range of progress on purpose: 1.7 has to arrive as 1.0, and the request then goes
    // back to -1 so that it acts in one update only.
    a.action_channels[1].forced_progress = 1.7f;
    update_animation(a, 0.016f);
    // The speed of 2 halves the 1.5 but not the added 0.01, which gives 0.76; it also halves the
    // one second of the entry to 0.5.
    EXPECT_FLOAT_EQ(human.channel(1).fade_in_time, 1.5f / 2.0f + 0.01f);
    EXPECT_FLOAT_EQ(human.channel(1).duration, 0.5f);
    EXPECT_EQ(human.channel(1).raw_progress, 1.0f);
    EXPECT_EQ(a.action_channels[1].forced_progress, -1.0f);
    EXPECT_EQ(a.action_channels[1].aim_frame_offset, 42);
    human.channel(1).raw_progress = 0.3f;
    update_animation(a, 0.016f);
    EXPECT_FLOAT_EQ(human.channel(1).raw_progress, 0.3f) << "-1 leaves the progress alone";
    detach(a);
}

TEST_F(Agent_animation, BoneMasksPartitionTheBones) {
    entries(4, 1, 0x10000001, &human.anim);
    entries(5, 1, 0x10000001, &human.anim);
    actions.actions[4].flags = 0x100;
    actions.actions[5].flags = 0x200;
    Agent& a = body(human);
    update_animation(a, 0.016f);
    EXPECT_EQ(human.channel(0).bone_mask | human.channel(1).bone_mask, 0u) << "idle channels drive no bone";
    a.set_action(0, 4);
    update_animation(a, 0.016f);
    // Alone, channel 0 holds the full 32-bit mask, including bits beyond the 20 bones of this rig.
    EXPECT_EQ(human.channel(0).bone_mask, 0xffffffffu);
    EXPECT_EQ(human.channel(1).bone_mask, 0u);
    a.set_action(1, 5);
    update_animation(a, 0.016f);
    // Channel 0 keeps bones 0 to 6 and channel 1 takes bone 7 and up. The two masks share no bit
    // and leave none out, so a bone is driven by exactly one channel.
    EXPECT_EQ(human.channel(0).bone_mask, 0x7Fu);
    EXPECT_EQ(human.channel(1).bone_mask, ~0x7Fu);
    EXPECT_EQ(a.action_channels[1].bone_mask, ~0x7Fu);
    detach(a);
}

TEST_F(Agent_animation, HeldReleaseChainsTheNextActionOnce) {
    entries(6, 1, 0x1, &human.anim);
    entries(7, 1, 0x1, &human.anim);
    // Only action 6 is given these flags, so the chain has one link: 6 leads to 7, and 7 leads
    // nowhere.
    actions.actions[6].master_flags = static_cast<std::int32_t>(0x82000001u);
    Agent& a = body(human);
    ASSERT_TRUE(a.set_action(1, 6));
    update_animation(a, 0.016f);
    human.channel(1).raw_progress = 0.5f;
    update_animation(a, 0.016f);
    EXPECT_EQ(a.action_channels[1].next_action, 6) << "held until the animation finishes";
    human.channel(1).raw_progress = 1.0f;
    update_animation(a, 0.016f);
    EXPECT_EQ(a.action_channels[1].next_action, 7);
    // This update makes the pending 7 the current action. Only then is its progress set to the
    // end, to show that finishing 7 queues nothing new.
    update_animation(a, 0.016f);
    human.channel(1).raw_progress = 1.0f;
    update_animation(a, 0.016f);
    EXPECT_EQ(a.action_channels[1].action, 7);
    EXPECT_EQ(a.action_channels[1].next_action, 7) << "chained once";
    detach(a);
}

TEST_F(Agent_animation, AimBlendWeightsAndTheAsinClamp) {
    int sign = 0;
    // The same amount up and down gives different weights, 0.485 and 0.446, so a weight has
    // meaning only together with the sign written through the reference.
    EXPECT_NEAR(aim_blend_weight(0.3f, sign), 0.485f, 0.001f);
    EXPECT_EQ(sign, 1);
    EXPECT_NEAR(aim_blend_weight(-0.3f, sign), 0.446f, 0.001f);
    EXPECT_EQ(sign, -1);
    EXPECT_EQ(aim_blend_weight(1.3f, sign), 1.0f) << "look z plus smoothing past 1";
    EXPECT_EQ(aim_blend_weight(-7.0f, sign), 1.0f);

    entries(8, 1, 0x10000001, &human.anim);
    actions.actions[8].flags = 0x1000 | 0x200000;
    Agent& a = body(human);
    // Look z 0.9 plus smoothing 0.3 makes 1.2, which has no arcsine. The clamp must turn it into
    // the full weight of 1, or NaN would spread into the bone rotations checked below.
    a.control.look_dir = {0.0f, 0.5f, 0.9f, 0.0f};
    a.look_pitch_smoothing = 0.3f;
    a.look_weight = 0.5f;
    a.set_action(1, 8);
    update_animation(a, 0.016f);
    EXPECT_EQ(human.channel(1).sub_weights[1], 1.0f);
    EXPECT_EQ(human.channel(1).sub_key_offset, 100.0f);
    for (int bone : {7, 8, 9, 15}) {
        const qorFrame& f = human.entity.skeleton->bones[static_cast<std::size_t>(bone)].extra_rotation;
        // A NaN or infinity in one addend carries over into the sum, so a single check covers the
        // three axes.
        EXPECT_TRUE(std::isfinite(f.x_axis.x + f.y_axis.y + f.z_axis.z)) << bone;
        EXPECT_EQ(human.entity.skeleton->bones[static_cast<std::size_t>(bone)].apply_extra_rotation, 1);
    }
    detach(a);
}

TEST_F(Agent_animation, HorsePitchRiderRootAndTheChangeReport) {
    entries(553, 1, 0x10000001, &horse_rig.anim);
    entries(125, 1, 0x10000001, &human.anim);
    Agent& horse = body(horse_rig, true);
    Agent& rider = body(human);
    rider.horse_id = horse.id;
    horse.rider_id = rider.id;
    horse.scale = 1.2f;
    horse.horse_pitch = 0.4f;
    horse.set_action(0, 553);
    update_animation(horse, 0.016f);
    const Animation_channel& h = horse_rig.channel(0);
    // A pitch of 0.4 becomes a turn of -0.4 about x, stored as the half angle -0.2. Bone 13 gets
    // the opposite x and so turns back by the same amount.
    EXPECT_NEAR(h.base_rotations[0].w, std::cos(-0.2f), 1e-6f);
    EXPECT_NEAR(h.base_rotations[0].x, std::sin(-0.2f), 1e-6f);
    EXPECT_NEAR(h.base_rotations[13].x, -std::sin(-0.2f), 1e-6f);
    EXPECT_EQ(h.relative_mask, 0x1u | 1u << 8 | 1u << 13 | 1u << 18 | 1u << 22);
    EXPECT_NEAR(h.root_translation.y, (1.0f - std::cos(0.4f)) * -0.99f, 1e-6f);

    // A change runs the battle's template triggers of event -73 with (agent, channel, old code, new
    // code).
    Event_triggers triggers(battle, {-73});
    update_animation(rider, 0.016f);
    EXPECT_EQ(triggers.runs(-73), 0) << "reported only when the agent asks";
    rider.report_action_changes = 1;
    rider.set_action(0, 125);
    update_animation(rider, 0.016f);
    EXPECT_EQ(triggers.runs(-73), 1);
    EXPECT_EQ(triggers.parameter(-73, 1), rider.id);
    EXPECT_EQ(triggers.parameter(-73, 2), 0);
    // The rider had no action before 125 was set, and the old code of such a channel is reported
    // as -1.
    EXPECT_EQ(triggers.parameter(-73, 3), -1);
    EXPECT_EQ(triggers.parameter(-73, 4), 125);
    // The rider's root rises with the size of the horse: its scale of 1.2 is 0.2 above 1, and 1.6
    // times that gives 0.32.
    EXPECT_NEAR(human.channel(0).root_translation.z, 1.6f * 0.2f, 1e-6f);
    EXPECT_EQ(human.channel(0).relative_mask & 1u, 1u);

    // A human animation on the horse's skeleton.
    entries(554, 1, 0x10000001, &human.anim);
    horse.set_action(0, 554);
    // The throwing handler is installed for one call only. EXPECT_THROW goes on after a failure,
    // so the line that puts the old handler back is reached either way.
    const Fatal_error_handler old = set_fatal_error_handler(throw_fatal);
    EXPECT_THROW(update_animation(horse, 0.016f), std::runtime_error);
    set_fatal_error_handler(old);
    EXPECT_EQ(fatal_text, "Incorrect skeleton type for anim 554");
    detach(horse);
    detach(rider);
}

TEST_F(Agent_animation, SmallModuleSkeletonsAndEmptyRecords) {
    // Five bones, 0 to 4, are fewer than the bone numbers met on a human, such as 6 for a foot or
    // 7, 8, 9 and 15 for the aim, so the update has to cope with bones that do not exist.
    Rig small{"skel_small", 5};
    entries(9, 1, static_cast<std::int32_t>(0x90000001u), &small.anim); // walk-phase match on feet 3 and 6
    actions.actions[9].flags = 0x200000 | 0x4000;
    Agent& a = body(small);
    a.rider_steering = 0.5f;
    a.look_weight = 1.0f;
    a.set_action(0, 9);
    update_animation(a, 0.016f);
    EXPECT_EQ(a.action_channels[0].anim_variant, 0);
    // A record without entries starts nothing and leaves no variant to look up.
    a.set_action(0, 10);
    update_animation(a, 0.016f);
    EXPECT_EQ(a.action_channels[0].action, 10);
    EXPECT_EQ(a.action_channels[0].anim_variant, -1);
    EXPECT_EQ(small.channel(0).bone_mask, 0u);
    detach(a);
}

// A firearm wielded in the right hand whose other mode is wielded in the left, with the module's
// left-hand offset of two-handed firearm animations.
TEST_F(Agent_animation, TwoHandedGripMovesTheFirearmBetweenTheHands) {
    item_kinds = std::make_unique<Item_kind[]>(2);
    item_kind_count = 2;
    item_kinds[0].flags = item_type_musket | 0x200 | 0x20000000;
    item_kinds[1].flags = item_type_musket | 0x100;
    const char* keys[3] = {"musket_left_hand_x_dif", "musket_left_hand_y_dif", "musket_left_hand_z_dif"};
    const char* values[3] = {"1", "2", "3"};
    // The three offsets differ so that mixed-up axes would show: the left-hand frame must have 2
    // in y.
    for (int i = 0; i < 3; ++i) {
        Game_variables.pairs[i].key = keys[i];
        Game_variables.pairs[i].value = values[i];
    }
    Game_variables.count = 3;
    entries(20, 1, 0x04000001, &human.anim); // a left-hand grip
    entries(21, 1, 0x1, &human.anim);
    qorSkeleton& skeleton = *human.entity.skeleton;
    qorMeta_mesh* grip_mesh = new qorMeta_mesh; // the skeleton owns what hangs on its bones
    qorFrame held;
    // A quarter turn about z marks this attachment. Finding x_axis.y at 1 later means the turn was
    // kept, while x_axis.x at 1 means the kind's own wield frame replaced it.
    held.x_axis = {0.0f, 1.0f, 0.0f, 0.0f};
    held.y_axis = {-1.0f, 0.0f, 0.0f, 0.0f};
    skeleton.attach_mesh_to_bone_at(bone_right_hand_item, grip_mesh, held);
    Agent& a = body(human);
    a.items[0].kind = 0;
    a.wielded_item[0] = 0;
    a.lance_offset = 0.3f; // moves the kind's wield frame along y
    a.body_meshes[item_mesh_entry] = grip_mesh;
    a.set_action(1, 20);
    update_animation(a, 0.016f);
    update_animation(a, 0.016f); // the grip is seen once the action plays
    EXPECT_EQ(a.grip_restored, 0);
    EXPECT_TRUE(skeleton.is_mesh_attached_to_bone(bone_right_hand_item, grip_mesh));

    // Past 0.01 the left hand holds it: the attachment turned as before, at the module's offset.
    human.channel(1).raw_progress = 0.02f;
    human.channel(1).step = 0.015f;
    update_animation(a, 0.016f);
    ASSERT_TRUE(skeleton.is_mesh_attached_to_bone(bone_left_hand_item, grip_mesh));
    EXPECT_FALSE(skeleton.is_mesh_attached_to_bone(bone_right_hand_item, grip_mesh));
    EXPECT_EQ(grip_mesh->frame.x_axis.y, 1.0f);
    EXPECT_EQ(grip_mesh->frame.o.y, 2.0f);
    // Past 0.99 back to the right hand at the kind's wield frame.
    human.channel(1).raw_progress = 0.995f;
    human.channel(1).step = 0.01f;
    update_animation(a, 0.016f);
    ASSERT_TRUE(skeleton.is_mesh_attached_to_bone(bone_right_hand_item, grip_mesh));
    EXPECT_EQ(grip_mesh->frame.o.y, 0.3f);
    EXPECT_EQ(grip_mesh->frame.o.z, 0.0f);
    EXPECT_EQ(grip_mesh->frame.x_axis.x, 1.0f);

    // A new action without the grip: a mesh left in the left hand goes back once, for a kind
    // wielded in the right hand.
    skeleton.remove_attached_mesh(grip_mesh);
    skeleton.attach_mesh_to_bone_at(bone_left_hand_item, grip_mesh, held);
    a.set_action(1, 21);
    update_animation(a, 0.016f);
    EXPECT_TRUE(skeleton.is_mesh_attached_to_bone(bone_right_hand_item, grip_mesh))
        << "a new action is pending";
    skeleton.remove_attached_mesh(grip_mesh);
    skeleton.attach_mesh_to_bone_at(bone_left_hand_item, grip_mesh, held);
    // The flag limits the check to one run, so it is cleared by hand to ask again. It ends at 1
    // even when the mesh stays in the left hand, as the first of these two passes shows.
    a.grip_restored = 0;
    a.item_alternative_usages[0] = 1; // the other mode
    update_animation(a, 0.016f);
    EXPECT_TRUE(skeleton.is_mesh_attached_to_bone(bone_left_hand_item, grip_mesh)) << "wielded in the left";
    EXPECT_EQ(a.grip_restored, 1);
    a.item_alternative_usages[0] = 0;
    a.grip_restored = 0;
    update_animation(a, 0.016f);
    EXPECT_TRUE(skeleton.is_mesh_attached_to_bone(bone_right_hand_item, grip_mesh));
    EXPECT_EQ(a.grip_restored, 1);
    // The skeleton owns the mesh, so the agent must not keep a pointer to it.
    a.body_meshes[item_mesh_entry] = nullptr;
    detach(a);
}

} // namespace
