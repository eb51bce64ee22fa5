// The bundled module's soldiers and horses driven headless: movement control chooses the gaits, the
// animation update plays the module's actions on its skeletons, and the skeletons advance and pose,
// 60 frames a second.
#include "program/src/agents/Agent_animation.h"
#include "program/src/agents/Agent_movement.h"
#include "program/src/agents/Gait_actions.h"
#include "program/src/agents/Riding.h"

#include "Battle_fixture.h"
#include "program/src/data/Item_kind.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorSkeleton_model.h"
#include "qor/scene/qorCharacter_proxy.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorSkeleton.h"
#include "tests/program/src/data/Bundled_packs_support.h"

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// A fixed step makes each run repeat exactly; 600 frames are ten seconds.
constexpr float dt = 1.0f / 60.0f;
constexpr int frames_per_phase = 600;

// Owns the bodies while agents hold plain pointers to them. The kind table, action set, resource
// manager and clocks are shared state, set up here for each test.
class Headless : public Battle_fixture {
  protected:
    std::vector<std::unique_ptr<qorStrategic_entity>> bodies;
    const qorFrame identity{};

    void SetUp() override {
        Battle_fixture::SetUp();
#ifndef SORV_GENERATED_DIR
        // The skip returns from SetUp at once, but TearDown still runs and must cope with no
        // bodies and no loaded content.
        GTEST_SKIP() << "the content generator is not part of this build";
#else
        load_bundled_packs();
        qorInput_text_file_stream stream;
        ASSERT_TRUE(stream.open(SORV_DATA_DIR "/Modules/Duzeza/actions.txt"));
        action_set.read(stream);
#endif
        item_kinds = std::make_unique<Item_kind[]>(1);
        item_kind_count = 1;
        // A single kind serves as the mount, so kind 0 is valid for horses in these tests.
        item_kinds[0].flags = 1; // a horse
        item_kinds[0].speed_rating = 40;
        item_kinds[0].missile_speed = 40;
        Clocks[campaign_clock] = 12 * ticks_per_unit; // noon
    }
    void TearDown() override {
        // Agents drop their body pointers before the bodies are destroyed. An id without an agent
        // yields null and is passed over.
        for (int id = 0; id < battle.agents.capacity; ++id)
            if (Agent* a = battle.agent_at(id)) a->body_entity = nullptr;
        bodies.clear();
        item_kinds.reset();
        item_kind_count = 0;
        action_set = Action_set{};
        // Cleared after the bodies, whose skeletons were set up from models held by the manager.
        resource_manager.clear();
        Battle_fixture::TearDown();
    }

    Agent& add(bool horse) {
        Agent& a = spawn(horse);
        a.action_set = &action_set;
        // The walk state is written after the reset so that the starting gait is the one chosen
        // here: 0 for a soldier, 1 for a horse.
        reset_movement(a);
        a.walk_state = 0;
        if (horse) {
            a.horse_item.set_kind(0);
            a.walk_state = 1; // a horse's standing gait
        }
        const qorSkeleton_model* model =
            resource_manager.get_skeleton_model(horse ? "skel_horse" : "skel_human");
        auto body = std::make_unique<qorStrategic_entity>();
        body->skeleton = new qorSkeleton;
        body->skeleton->set_channel_count(2);
        body->skeleton->init_from_model(*model);
        // The plain pointer is taken before the move. It stays valid because moving a unique_ptr,
        // or growing the vector, does not move the body itself.
        a.body_entity = body.get();
        bodies.push_back(std::move(body));
        return a;
    }

    // The post-update's share: the animation update, then the skeleton advances and poses; every bone
    // frame stays finite and every channel's progress within 0..1.
    void animate(Agent& a, int frame) {
        // The action is chosen first so that the skeleton poses with this frame's animation, not
        // the last one.
        update_animation(a, dt);
        qorSkeleton& s = *agent_body_skeleton(a);
        s.update(a.body_entity, dt, identity);
        for (int b = 0; b < s.bone_count; ++b) {
            const qorFrame& f = s.get_bone_frame(b);
            // One sum covers twelve components: a NaN or an infinity in any of them makes the
            // total non-finite. A failed ASSERT leaves only this helper, not the calling test's
            // loop.
            ASSERT_TRUE(std::isfinite(f.o.x + f.o.y + f.o.z + f.x_axis.x + f.x_axis.y + f.x_axis.z +
                                      f.y_axis.x + f.y_axis.y + f.y_axis.z + f.z_axis.x + f.z_axis.y +
                                      f.z_axis.z))
                << "agent " << a.id << " bone " << b << " frame " << frame;
        }
        for (const Animation_channel& c : s.channels)
            ASSERT_TRUE(c.progress >= 0.0f && c.progress <= 1.0f) << "agent " << a.id << " frame " << frame;
    }

    static void advance_clock() {
        // The product is cut to whole ticks, so the clock may run slightly behind the sum of the
        // steps.
        Clocks[mission_clock] += static_cast<std::int64_t>(dt * static_cast<float>(ticks_per_unit));
    }

    static void record_change(std::vector<int>& codes, int code) {
        // Repeats in a row collapse into one entry, so a list shows the sequence of actions and
        // not how long each lasted.
        if (codes.empty() || codes.back() != code) codes.push_back(code);
    }
};

// The gait the bands and the run rule give for the speed movement control left this frame.
int expected_gait(int gait, const Agent& a) {
    const float s = std::hypot(a.speed[0], a.speed[1]);
    const float wanted = std::hypot(a.desired_speed[0], a.desired_speed[1]);
    int n = gait;
    // The thresholds for going up (0.3 and 2.32) lie above those for going down (0.27 and 2.27),
    // which stops flicker at a boundary. At 2.30 m/s a walk stays a walk and a run stays a run.
    while (n < 2 && s > (n == 0 ? 0.3f : 2.32f))
        ++n;
    while (n > 0 && s < (n == 1 ? 0.27f : 2.27f))
        --n;
    // A walker who wants more than 2.32 m/s already counts as running if the wish points roughly
    // along the motion. The quotient is the cosine of the angle between them, and the 0.001 keeps
    // it defined at zero speed.
    if (n == 1 && wanted > 2.32f &&
        (a.speed[0] * a.desired_speed[0] + a.speed[1] * a.desired_speed[1]) / (s * wanted + 0.001f) > 0.1f)
        n = 2;
    return n;
}

TEST_F(Headless, SoldierWalksRunsAndStopsOnTheBundledSkeleton) {
    Agent& soldier = add(false);
    ASSERT_EQ(agent_body_skeleton(soldier)->bone_count, 20);
    // Ten seconds each of walking, running and no key at all.
    const std::int32_t phases[3] = {move_forward | move_walk, move_forward, 0};
    int gait = 0;
    std::vector<int> changes; // frame numbers
    std::vector<int> codes;
    float top_speed = 0.0f;
    for (int frame = 0; frame < 3 * frames_per_phase; ++frame) {
        soldier.control.movement_flags = phases[frame / frames_per_phase];
        // Movement control must run before the expected gait is worked out, because that reads the
        // speed just set.
        update_movement_control(soldier, dt, false, 0);
        const int expected = expected_gait(gait, soldier);
        ASSERT_EQ(soldier.walk_state & 7, expected) << "frame " << frame;
        if (expected != gait) changes.push_back(frame);
        gait = expected;
        top_speed = std::max(top_speed, soldier.speed[1]);
        animate(soldier, frame);
        record_change(codes, soldier.action_channels[0].action);
        advance_clock();
    }
    // Up to a walk, straight into a run (it wants more than 2.32 m/s where it goes), down through a
    // walk to a stand.
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_LT(changes[0], 30);
    // The run begins on the very frame the walk key is released: the wish passes 2.32 m/s before
    // the speed does.
    EXPECT_EQ(changes[1], frames_per_phase);
    EXPECT_GT(changes[2], 2 * frames_per_phase);
    EXPECT_GT(changes[3], changes[2]);
    EXPECT_GT(top_speed, 2.32f);
    // Four gait changes give five actions, with the walk appearing again on the way down.
    EXPECT_EQ(codes, (std::vector<int>{soldier.stand_action, soldier.walk_action, 26, soldier.walk_action,
                                       soldier.stand_action}));
    EXPECT_EQ(soldier.speed[1], 0.0f);
    // The module's animations played: the last is one of the idle variants.
    ASSERT_NE(agent_body_skeleton(soldier)->channels[0].animation, nullptr);
    // rfind with position 0 can match only at the start, so a result of 0 means the name begins
    // with this prefix.
    EXPECT_EQ(
        std::string(agent_body_skeleton(soldier)->channels[0].animation->name.c_str()).rfind("anim_idle_", 0),
        0u);
}

TEST_F(Headless, RiderSpurredThroughItsHorsesGaits) {
    Agent& horse = add(true);
    Agent& rider = add(false);
    ASSERT_EQ(agent_body_skeleton(horse)->bone_count, 28);
    // Both links are set by hand, since no mounting code runs in this test.
    rider.horse_id = horse.id;
    horse.rider_id = rider.id;
    // Supplies the proxy whose height is compared with the horse's in the loop below.
    rider.character_proxy = new qorKinematic_proxy;
    std::vector<int> horse_codes, rider_codes;
    int gait = 1;
    for (int frame = 0; frame < frames_per_phase + 60; ++frame) {
        horse.control.movement_flags = frame < 60 ? 0 : 0x10; // a second at rest, then spurred
        // The horse goes first so that the rider's update sees the horse's speed from this frame.
        update_movement_control(horse, dt, false, 0);
        update_movement_control(rider, dt, false, 0);
        gait = next_horse_gait(gait, horse.speed[1]);
        ASSERT_EQ(horse.walk_state & 7, gait) << "frame " << frame;
        animate(horse, frame);
        animate(rider, frame);
        // Placed after both animations. The checks that follow compare floats exactly, so the
        // rider must take the horse's values as they are and not drift towards them.
        place_rider_on_horse(rider);
        ASSERT_EQ(rider.position.x, horse.position.x);
        ASSERT_EQ(rider.speed[1], horse.speed[1]);
        ASSERT_EQ(rider.character_proxy->position.z, horse.position.z + 2.6f);
        record_change(horse_codes, horse.action_channels[0].action);
        record_change(rider_codes, rider.action_channels[0].action);
        advance_clock();
    }
    // The horse is never slowed, so its five gaits appear once each in rising order, and the
    // rider's list has one action for each of them.
    EXPECT_EQ(horse_codes, (std::vector<int>{553, 554, 555, 556, 557}));
    EXPECT_EQ(rider_codes, (std::vector<int>{125, 126, 129, 130, 131}));
    EXPECT_STREQ(agent_body_skeleton(horse)->channels[0].animation->name.c_str(), "horse_gallop");
}

} // namespace
