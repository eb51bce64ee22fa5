/*
 * Checks how set_position settles an agent on the ground: the height and face it picks, the motion
 * state it clears, the grid node it files the agent under and the random numbers it uses up. SetUp
 * resets the generators, so a test can replay the same draws afterwards and compare exact floats.
 * That works only while nothing else draws between the reset and the call.
 */
#include "program/src/agents/Agent.h"
#include "program/src/agents/Battle_context.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorScene.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The quad is level along x and climbs from z0 at y0 to z1 at y1, so equal heights give flat
// ground.
qorQuad* face(float x0, float y0, float x1, float y1, float z0, float z1) {
    auto* q = new qorQuad({x0, y0, z0, 0}, {x1, y0, z0, 0}, {x1, y1, z1, 0}, {x0, y1, z1, 0});
    q->transform(qorFrame{});
    return q;
}

struct Placement_test : ::testing::Test {
    std::unique_ptr<Battle_context> battle = std::make_unique<Battle_context>();
    qorScene scene{0.0f, 0.0f, 200.0f, 200.0f, 3, 3, 2};
    Agent* agent = nullptr;

    void SetUp() override {
        reset_clocks();
        reset_random_generators();
        set_current_battle(battle.get());
        battle->scene = &scene;
        agent = battle->agents.record_at(battle->agents.allocate());
        agent->reset();
        agent->is_horse = 0;
        agent->life_state = life_alive;
    }
    void TearDown() override { set_current_battle(nullptr); }
};

} // namespace

TEST_F(Placement_test, GroundUnderThePointIsTakenAtOnceWithoutDraws) {
    qorQuad* ground = face(0, 0, 200, 200, 3, 3);
    scene.add_body_part(ground);
    agent->position = {50.0f, 60.0f, 3.5f, 0.0f};
    agent->yaw_rate = 2.0f;
    agent->acceleration_state = 1;
    // An unchanged seed proves that no number was drawn.
    const std::uint32_t seed = Random_seed;
    agent->set_position(false);
    EXPECT_EQ(Random_seed, seed);
    EXPECT_EQ(agent->position.x, 50.0f);
    EXPECT_EQ(agent->position.z, 3.0f);
    EXPECT_EQ(agent->ground_face, ground);
    EXPECT_EQ(agent->yaw_rate, 0.0f);
    EXPECT_EQ(agent->acceleration_state, 0);
    EXPECT_EQ(agent->displayed_position.z, 3.0f);
    ASSERT_NE(agent->grid_entry.node, nullptr);
    Agent_grid_node* node = agent->grid_entry.node;
    agent->set_position(false);
    EXPECT_EQ(agent->grid_entry.node, node) << "the agent keeps its node in its cell";
}

TEST_F(Placement_test, WithoutGroundTheJitterStartsOverTwiceAndEndsAtHeightTenOnTheFallbackFace) {
    // Rises 500 over 10 m and lies about 100 m from the agent. As the scene's only face it is also
    // the one the fallback ends on.
    qorQuad* wall = face(150, 150, 160, 160, 0, 500); // too steep to stand on
    scene.add_body_part(wall);
    const qorVector start{50.0f, 60.0f, 0.0f, 0.0f};
    agent->position = start;
    agent->set_position(false);

    // Replays the draws: tries 59..99 wander from the start again.
    reset_random_generators();
    // The sums must run in the same order as the agent's, from the same start, because the
    // comparison is exact.
    qorVector expected = start;
    for (int i = 0; i < 100; ++i) {
        // Only tries 59 to 99 shape the result: 41 steps of at most 0.005 on each axis, so the
        // agent ends within 0.205 of its start.
        if (i == 29 || i == 59) expected = start;
        const float dx = (random_float() - 0.5f) * 0.01f;
        const float dy = (random_float() - 0.5f) * 0.01f;
        EXPECT_LE(std::abs(dx), 0.005f);
        expected.x += dx;
        expected.y += dy;
    }
    EXPECT_EQ(agent->position.x, expected.x);
    EXPECT_EQ(agent->position.y, expected.y);
    EXPECT_EQ(agent->position.z, 10.0f);
    EXPECT_EQ(agent->ground_face, wall);
}

TEST_F(Placement_test, NoMoveStepKeepsHeightAndANewSpawnDrawsFourMore) {
    qorQuad* ground = face(0, 0, 200, 200, 3, 3);
    scene.add_body_part(ground);
    // With this set the ground face is still looked up, but the agent stays at 7.5 instead of
    // dropping to 3.
    agent->no_move_step = 1;
    agent->position = {50.0f, 60.0f, 7.5f, 0.0f};
    const std::uint32_t seed = Random_seed;
    agent->set_position(false);
    EXPECT_EQ(agent->position.z, 7.5f);
    EXPECT_EQ(agent->ground_face, ground);
    EXPECT_EQ(Random_seed, seed);

    agent->no_move_step = 0;
    agent->skin_no = 1;
    agent->stand_action = 9;
    agent->set_position(true);
    reset_random_generators();
    // The first call drew nothing, so the spawn began at the generator's first number; this scales
    // it to -1..1.
    const float first = (random_float() - 0.5f) * 2.0f;
    for (int i = 0; i < 3; ++i)
        random_float();
    EXPECT_EQ(Random_seed, [] {
        reset_random_generators();
        for (int i = 0; i < 4; ++i)
            random_float();
        return Random_seed;
    }());
    EXPECT_EQ(agent->ai.formation_jitter_x, first);
    EXPECT_EQ(agent->ai.spare_value, 5.0f);
    EXPECT_EQ(agent->stand_action, 0) << "a skin other than 0 stands with action 0";
    EXPECT_EQ(agent->walk_action, 74);
}
