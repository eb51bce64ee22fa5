// The mission camera entering the scene: the agents' drawing detail, the view point, the listener and
// the sky around the camera.
#include "program/src/agents/Agent.h"
#include "program/src/missions/Mission.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Sound_manager.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/qorUI_manager.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The scene belongs to the fixture, and the member initialisers save the shared settings before
// SetUp changes them, so TearDown can put them back.
struct Mission_camera_frame : ::testing::Test {
    std::unique_ptr<Mission> mission = std::make_unique<Mission>();
    std::unique_ptr<qorScene> scene = std::make_unique<qorScene>(-200.0f, -200.0f, 200.0f, 200.0f, 4, 4, 0);
    float detail_before = config.character_detail;
    float shadow_detail_before = config.character_shadow_detail;
    int width_before = UI_manager.screen_width, height_before = UI_manager.screen_height;

    void SetUp() override {
        mission->scene = scene.get();
        // s = 1: (700 + 1600) / 2 / 1150.
        UI_manager.screen_width = 700;
        UI_manager.screen_height = 1600;
        config.character_detail = 0.5f;
        config.character_shadow_detail = 1.0f;
    }
    void TearDown() override {
        // The bodies and the scene belong to the fixture, so the Mission must let go of both
        // before it is destroyed; the scene's own pointer frees it afterwards.
        for (int id = mission->agents.first_used(); id < mission->agents.count; mission->agents.next_used(id))
            mission->agents.record_at(id)->body_entity = nullptr;
        mission->scene = nullptr;
        mission.reset();
        config.character_detail = detail_before;
        config.character_shadow_detail = shadow_detail_before;
        UI_manager.screen_width = width_before;
        UI_manager.screen_height = height_before;
    }
    // An agent whose body stands at (x, y, 0).
    Agent& agent_at(float x, float y, int* made_id = nullptr) {
        const int id = mission->agents.allocate();
        if (made_id) *made_id = id;
        Agent& agent = *mission->agents.record_at(id);
        agent.body_entity = scene->create_entity(0);
        qorFrame at;
        at.o = {x, y, 0.0f, 1.0f};
        agent.body_entity->set_frame(at);
        return agent;
    }
    float detail(const Agent& agent) const { return agent.body_entity->lod_value; }
};

TEST_F(Mission_camera_frame, DetailFallsWithDistanceAndInACrowd) {
    Agent& near = agent_at(2.0f, 0.0f);
    Agent& far = agent_at(35.0f, 0.0f);
    mission->update_agent_detail({0.0f, 0.0f, 0.0f, 1.0f}, 2.0f);
    // The second argument scales this scene-wide factor and leaves the bodies' own detail alone:
    // near still gets 1.
    EXPECT_FLOAT_EQ(scene->character_detail_factor, 1.0f * 2.0f);
    EXPECT_FLOAT_EQ(detail(near), 1.0f) << "full detail within 3.5 m";
    // Beyond 3.5 m the detail falls with the square of the distance: 3.5 * 3.5 over 35 * 35 is
    // 0.01.
    EXPECT_FLOAT_EQ(detail(far), 12.25f / 1225.0f);

    // The crowd counts only with more than 60 agents: n near the camera (planar, within 15 m).
    struct Case {
        int near_count;
        // Up to 8 agents nearby leave the detail alone, and each further one takes off 0.4 / 16,
        // so 16 give 1 - 8 * 0.025 = 0.8. From 24 on it stays at 0.6.
        float crowd;
    } cases[] = {{8, 1.0f}, {9, 1.0f - 0.4f / 16.0f}, {16, 0.8f}, {24, 0.6f}, {25, 0.6f}, {40, 0.6f}};
    for (const Case& c : cases) {
        for (int id = mission->agents.first_used(); id < mission->agents.count; mission->agents.next_used(id))
            mission->agents.record_at(id)->body_entity = nullptr;
        mission->agents.free_all();
        const Agent* first = nullptr;
        // 61 is the smallest number for which the crowd counts; those not meant to be near stand
        // 100 m away.
        for (int i = 0; i < 61; ++i) {
            Agent& made = agent_at(i < c.near_count ? 1.0f : 100.0f, 0.0f);
            if (!first) first = &made;
        }
        // The camera is 50 m up, yet the agents 1 m off in the plane still count as near. The
        // detail itself uses the full distance, squared 1 + 2500.
        mission->update_agent_detail({0.0f, 0.0f, 50.0f, 1.0f}, 1.0f);
        EXPECT_FLOAT_EQ(detail(*first), c.crowd * 12.25f / (1.0f + 2500.0f)) << c.near_count;
    }
    // Sixty agents all near, in a table of sixty: no crowd.
    for (int id = mission->agents.first_used(); id < mission->agents.count; mission->agents.next_used(id))
        mission->agents.record_at(id)->body_entity = nullptr;
    mission->scene = nullptr; // the test's
    // A new Mission instead of free_all, so that its agent table has not held 61 before.
    mission = std::make_unique<Mission>();
    mission->scene = scene.get();
    const Agent* one = nullptr;
    for (int i = 0; i < 60; ++i)
        one = &agent_at(1.0f, 0.0f);
    mission->update_agent_detail({0.0f, 0.0f, 0.0f, 1.0f}, 1.0f);
    EXPECT_FLOAT_EQ(detail(*one), 1.0f);
}

// Horse and rider are linked both ways, and all three agents stand about 100 m off, where the
// distance alone would give 12.25 / 10000. The third agent has no tie to the player and shows that
// low value.
TEST_F(Mission_camera_frame, ThePlayerAndThePlayersHorseKeepFullDetail) {
    int player_id = -1, horse_id = -1;
    Agent& player = agent_at(100.0f, 0.0f, &player_id);
    Agent& horse = agent_at(100.0f, 1.0f, &horse_id);
    Agent& other = agent_at(100.0f, 2.0f);
    mission->player_agent = player_id;
    horse.rider_id = player_id;
    player.horse_id = horse_id;
    mission->update_agent_detail({0.0f, 0.0f, 0.0f, 1.0f}, 1.0f);
    EXPECT_FLOAT_EQ(detail(player), 1.0f);
    EXPECT_FLOAT_EQ(detail(horse), 1.0f);
    EXPECT_LT(detail(other), 0.01f);
}

TEST_F(Mission_camera_frame, MovesTheViewPointTheListenerAndTheSky) {
    qorEntity* sky = scene->create_entity(9);
    qorFrame turned;
    // Gives the sky a turn of its own, so that the check below can tell moving it from replacing
    // its whole frame.
    turned.rotate_about_z(0.5f);
    sky->set_frame(turned);
    mission->sky_entity = sky;
    // Looking straight down: axis 2 points up.
    qorFrame camera;
    camera.o = {10.0f, 20.0f, 30.0f, 1.0f};
    mission->set_camera_frame(camera, 1.0f);
    EXPECT_FLOAT_EQ(scene->camera_position.z, 30.0f);
    EXPECT_FLOAT_EQ(mission->camera_frame.o.y, 20.0f);
    if (!config.disable_sound) {
        // The listener sits 0.4 behind the camera along axis 2, which is up here: 30 - 0.4.
        EXPECT_FLOAT_EQ(sound_manager.listener.o.z, 29.6f) << "0.4 m back";
    }
    EXPECT_FLOAT_EQ(sky->frame.o.x, 10.0f);
    EXPECT_FLOAT_EQ(sky->frame.x_axis.y, turned.x_axis.y) << "the sky keeps its turn";
    // The sky is an entity of the fixture's scene, so the Mission drops it before it is destroyed.
    mission->sky_entity = nullptr;
}

} // namespace
