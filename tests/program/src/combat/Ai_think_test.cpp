/*
 * Runs single AI think steps on hand-placed soldiers and reads the results back from the agent's
 * AI record. A test writes the goal, path, timers or previous movement word straight into a.ai,
 * calls the fixture's think() and then checks the path request, steering bias, movement keys, or
 * wanted direction and speed. The tests do not move the soldiers between steps, and the mission
 * clock advances by hand, so a second think() builds on what the first one stored. Cases looped
 * within one test share one battle: earlier soldiers stay in the pool and grid unless the case
 * removes them.
 */
#include "../agents/Event_triggers.h"
#include "Ai_think_fixture.h"
#include "program/src/combat/Ai_think.h"
#include "program/src/data/Script_variables.h"
#include "qor/core/Module_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class Ai_think : public Ai_think_fixture {
  protected:
    AI_mesh_face elsewhere; // a face of the path or goal that the agent does not stand on

    // Leaves the agent with a valid path of one point and no request pending, so a path_request of
    // 1 after the next think step was raised by that step.
    static void give_path(Agent& a, float x, float y, float z, const AI_mesh_face* last) {
        a.ai.path_valid = 1;
        a.ai.path_request = 0;
        a.ai.path_count = 1;
        a.ai.path_cursor = 0;
        a.ai.path_slots[0] = {x, y, z, nullptr};
        a.ai.path_faces[0] = last;
    }
    // A quad standing upright across +y at y, from x0 to x1 and 3 m high, filed in the scene.
    static void wall(qorScene& into, float y, float x0, float x1) {
        // The corners run round the rectangle, bottom edge first and then the top edge backwards;
        // another order would cross the sides.
        auto* q = new qorQuad({x0, y, 0, 0}, {x1, y, 0, 0}, {x1, y, 3, 0}, {x0, y, 3, 0});
        q->transform(qorFrame{});
        into.add_body_part(q);
    }
};

// The point lies 1 m away on the ground, inside the arrival distance of 1.5 m, so the height alone
// decides: 3 m up the path is given up and a new one requested, 2 m up it is kept.
TEST_F(Ai_think, APathPointHighAboveAndNearIsDropped) {
    struct Case {
        float z;
        bool dropped;
    };
    for (const Case c : {Case{3.0f, true}, Case{2.0f, false}}) {
        SCOPED_TRACE(c.z);
        Agent& a = soldier(0.0f, 0.0f);
        a.ai.goal_kind = 1;
        a.ai.goal_position = {1.0f, 0.0f, c.z, 0.0f};
        a.ai.arrival_distance = 1.5f;
        give_path(a, 1.0f, 0.0f, c.z, &elsewhere);
        think(a);
        EXPECT_EQ(a.ai.path_request, c.dropped ? 1 : 0);
        if (c.dropped) {
            EXPECT_EQ(a.ai.path_valid, 0);
        }
    }
}

// The target stands at (0, 5) and the stored goal at (moved, 5), so the goal is out of date by
// exactly the moved distance. At 4 m the chaser takes a new goal, at 3 m it keeps the old one,
// although the stored face differs from the target's floor in both cases.
TEST_F(Ai_think, AChasedAgentFarFromTheStoredGoalOnAnotherFaceIsChasedAnew) {
    struct Case {
        float moved; // from the stored goal, 5 m from the chaser
        bool repath;
    };
    for (const Case c : {Case{4.0f, true}, Case{3.0f, false}}) {
        SCOPED_TRACE(c.moved);
        Agent& a = soldier(0.0f, 0.0f);
        Agent& b = soldier(0.0f, 5.0f, 1);
        a.ai.goal_kind = 2;
        a.ai.goal_agent = b.id;
        a.ai.goal_position = {c.moved, 5.0f, 0.0f, 0.0f};
        a.ai.goal_face = &elsewhere;
        give_path(a, 0.0f, 3.0f, 0.0f, &elsewhere);
        think(a);
        EXPECT_EQ(a.ai.path_request, c.repath ? 1 : 0);
        // Zero is the target's own x, so this shows that the goal was moved onto the target and
        // not just that a path was requested.
        EXPECT_EQ(a.ai.goal_position.x, c.repath ? 0.0f : c.moved);
    }
}

// The goal lies 4 m ahead with the obstacle across the way at 1 m. A wall 10 m wide leaves the
// bias at exactly 0, while a block 2 m wide pushes it past 0.03, the size from which a bias turns
// the steer point.
TEST_F(Ai_think, AWallTooLargeToWalkAroundGivesNoTurnASmallBlockDoes) {
    struct Case {
        float half_width;
        bool turns;
    };
    for (const Case c : {Case{5.0f, false}, Case{1.0f, true}}) {
        SCOPED_TRACE(c.half_width);
        qorScene walls{-50.0f, -50.0f, 50.0f, 50.0f, 3, 3, mission_clock};
        wall(walls, 1.0f, -c.half_width, c.half_width);
        battle.scene = &walls;
        Agent& a = soldier(0.0f, 0.0f);
        a.ai.goal_kind = 1;
        a.ai.goal_position = {0.0f, 4.0f, 0.0f, 0.0f};
        think(a);
        if (c.turns)
            EXPECT_GT(std::fabs(a.ai.steering_bias), 0.03f);
        else
            EXPECT_EQ(a.ai.steering_bias, 0.0f);
        // The scene is local to this iteration, so the battle must let go of it before it is
        // destroyed.
        battle.scene = nullptr;
    }
}

// A negative retreat measure on a walker that wants to move marks it as stuck. The first time,
// this requests a path, puts the measure back to 1 and starts a wait of a minute; within that wait
// the steering bias has to help instead.
TEST_F(Ai_think, AStuckWalkerRepathsAtOnceAndThenNotForAMinute) {
    Agent& a = soldier(0.0f, 0.0f);
    a.ai.goal_kind = 1;
    a.ai.goal_position = {0.0f, 10.0f, 0.0f, 0.0f};
    a.ai.path_valid = 0;
    a.ai.retreat_measure = -0.2f;
    a.ai.think_movement = 1; // it wants to walk but does not move
    think(a);
    EXPECT_EQ(a.ai.retreat_measure, 1.0f);
    EXPECT_EQ(a.ai.path_request, 1);
    // The wait is held as a negative reading that climbs to zero: after the 59 s below it stands
    // at about -1, so a new path is still refused.
    EXPECT_FLOAT_EQ(a.voice_timer.get_elapsed_time(), -60.0f);
    // Stuck again 59 s later: the bias is pushed instead.
    advance(59.0f);
    a.ai.retreat_measure = -0.2f;
    // Cleared by hand because the first step left it at 1, which would hide whether the second
    // step asks again.
    a.ai.path_request = 0;
    a.ai.think_movement = 1;
    think(a);
    EXPECT_EQ(a.ai.path_request, 0);
    EXPECT_LT(a.ai.retreat_measure, -0.1f);
    EXPECT_GT(std::fabs(a.ai.steering_bias), 0.03f);
}

TEST_F(Ai_think, ASmallBiasLeavesTheSteerPointALargerOneTurnsIt) {
    for (float bias : {0.02f, 0.05f}) {
        SCOPED_TRACE(bias);
        Agent& a = soldier(0.0f, 0.0f);
        a.motion_flags = 0; // no probe
        a.ai.goal_kind = 1;
        a.ai.goal_position = {0.0f, 10.0f, 0.0f, 0.0f};
        a.ai.steering_bias = bias;
        think(a);
        if (bias < 0.03f)
            EXPECT_EQ(a.ai.movement_vector[0], 0.0f);
        else
            EXPECT_LT(a.ai.movement_vector[0], -0.3f); // counter-clockwise: toward -x
        // The steer point is turned about the agent and keeps its distance. A plain sideways shift
        // of 0.5 m would lengthen the vector to about 10.012 and fail here.
        EXPECT_NEAR(std::hypot(a.ai.movement_vector[0], a.ai.movement_vector[1]), 10.0f, 1e-4f);
    }
}

// The bow shoots at 1.2 x 42 = 50.4 m/s, so 30 m take about 0.595 s and a runner at 2 m/s gets
// about 1.19 m further. The aim varies by a random factor, hence twenty trials, with leads
// accepted from about 1.13 to 1.26 m.
TEST_F(Ai_think, AnArcherLeadsASidewaysRunnerByItsFlightTime) {
    set_level(30);
    const float flight = 30.0f / launch_speed(kind_bow); // about 0.6 s
    for (int trial = 0; trial < 20; ++trial) {
        Agent& a = soldier(0.0f, 0.0f, 0, kind_bow);
        Agent& x = soldier(0.0f, 30.0f, 1);
        x.smoothed_velocity = {2.0f, 0.0f, 0.0f, 0.0f};
        engage(a, x, 0x22);
        think(a);
        const qorVector& d = a.ai.desired_direction;
        // Aim point 30 m ahead, led sideways by 2 m/s x the flight time x u.
        const float lead = d.x / d.y * (30.0f - 0.0f);
        EXPECT_GE(lead, 2.0f * flight * 0.95f - 1e-3f);
        EXPECT_LE(lead, 2.0f * flight * 1.05f + 0.01f);
        EXPECT_GT(d.z, 0.0f) << "lifted";
        // Both leave the grid while their records are still in use. The next trial gets the
        // records again, and entries left behind would point at the new soldiers.
        battle.agent_grid.remove(a.grid_entry);
        battle.agent_grid.remove(x.grid_entry);
        battle.agents.free_all();
    }
}

TEST_F(Ai_think, AnAgentWithoutGroundDoesNothing) {
    Agent& a = soldier(0.0f, 0.0f);
    a.ground_face = nullptr;
    a.ai.goal_kind = 1;
    a.ai.goal_position = {0.0f, 10.0f, 0.0f, 0.0f};
    // An unchanged seed shows that the step ended without drawing a random number; the empty keys
    // alone would prove little, since think() clears them beforehand.
    const std::uint32_t seed = Random_seed;
    think(a);
    EXPECT_EQ(a.ai.control.movement_flags, 0);
    EXPECT_EQ(Random_seed, seed);
}

// ---- Movement keys ----

TEST_F(Ai_think, AWalkerStartsBeyondNineTenthsOfArrivalAndStopsWithinSixTenths) {
    struct Case {
        float distance;
        bool was_moving;
        bool moves;
    };
    // With an arrival distance of 1 m the distances are also the fractions. Between 0.6 and 0.9
    // the walker goes on with what it was doing: at 0.85 a standing one stays, at 0.65 a moving
    // one continues. The gap keeps it from starting and stopping in turn near the goal.
    const Case cases[] = {
        {0.95f, false, true}, {0.85f, false, false}, {0.65f, true, true}, {0.55f, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        Agent& a = soldier(0.0f, 0.0f);
        a.motion_flags = 0;
        a.ai.goal_kind = 1;
        a.ai.goal_position = {0.0f, c.distance, 0.0f, 0.0f};
        a.ai.arrival_distance = 1.0f;
        a.ai.think_movement = c.was_moving ? 0x3 : 0;
        think(a);
        EXPECT_EQ((a.ai.control.movement_flags & 0xf) != 0, c.moves);
        EXPECT_EQ(a.ai.think_movement != 0, c.moves);
        EXPECT_TRUE(a.ai.control.movement_flags & 0x100) << "walks";
    }
}

TEST_F(Ai_think, EightWayKeysHoldTheirDirectionWithHysteresis) {
    struct Case {
        const char* name;
        float angle; // of the steer point, left of the facing, degrees
        std::int32_t word;
        std::int32_t keys;
    };
    // The direction splits into a forward part, the cosine, and a left part, the sine. A key
    // already held survives down to 0.35, a fresh one needs more: at 69 degrees the forward part
    // is 0.358, enough to hold but not to start. For a left step in progress, 20 degrees gives
    // 0.342 and drops it, 24 degrees gives 0.407 and keeps it.
    const Case cases[] = {
        {"40 degrees left", 40.0f, 0, 0x1 | 0x8},
        {"20 degrees left, fresh", 20.0f, 0, 0x1},
        {"20 degrees left, stepping left", 20.0f, 0x1 | 0x2 | 0x10, 0x1},
        {"24 degrees left, stepping left", 24.0f, 0x1 | 0x2 | 0x10, 0x1 | 0x8},
        {"69 degrees: forward held down to f 0.35", 69.0f, 0x1 | 0x2, 0x1 | 0x8},
        {"69 degrees: a standing walker needs 0.45", 69.0f, 0x1 | 0x10, 0x8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Agent& a = soldier(0.0f, 0.0f);
        a.motion_flags = 0;
        a.ai.goal_kind = 1;
        a.ai.movement_mode = 1; // faces +y whatever it walks to
        a.ai.saved_destination = {0.0f, 100.0f, 1.5f, 0.0f};
        const float r = c.angle * 3.14159265f / 180.0f;
        // Left of a soldier facing +y is -x, hence the minus sign; the goal stays 10 m away at any
        // angle.
        a.ai.goal_position = {-10.0f * std::sin(r), 10.0f * std::cos(r), 0.0f, 0.0f};
        a.ai.think_movement = c.word;
        think(a);
        EXPECT_EQ(a.ai.control.movement_flags & 0xf, c.keys);
    }
}

// The enemy is 0.3 m ahead, too close, and the forward step timer reads 1 s. The back key 0x2 is
// expected unless a friend stands 0.8 m behind, where the step would run into him.
TEST_F(Ai_think, AFighterThatJustClosedInStepsBackUnlessAFriendStandsBehind) {
    for (bool friend_behind : {false, true}) {
        SCOPED_TRACE(friend_behind);
        Agent& a = soldier(0.0f, 0.0f);
        a.movement_dir = {0.0f, 1.0f, 0.0f, 0.0f};
        Agent& x = soldier(0.0f, 0.3f, 1);
        if (friend_behind) soldier(0.0f, -0.8f);
        engage(a, x);
        a.motion_flags = 0;
        a.ai.forward_step_timer.reset(1.0f);
        think(a);
        EXPECT_EQ((a.ai.control.movement_flags & 0x2) != 0, !friend_behind);
        // Records and grid are both emptied because the next case puts its soldiers on the same
        // spots.
        battle.agents.free_all();
        battle.agent_grid.clear();
    }
}

TEST_F(Ai_think, ARiderAsksForSpeedByDistanceAndSlowsForTurns) {
    Agent& rider = soldier(0.0f, 0.0f);
    Agent& horse = spawn(true);
    rider.horse_id = horse.id;
    rider.motion_flags = 0;
    rider.ai.goal_kind = 1;
    rider.ai.arrival_distance = 1.0f;
    rider.ai.speed_limit = 15.0f;
    rider.ai.goal_position = {0.0f, 10.0f, 0.0f, 0.0f};
    think(rider);
    EXPECT_FLOAT_EQ(rider.ai.desired_speed, 6.8f);
    EXPECT_EQ(rider.ai.slow, 0);
    EXPECT_TRUE(rider.ai.control.movement_flags & 0x10) << "the horse stands: faster";
    // 0.5 rad to the left.
    rider.ai.goal_position = {-10.0f * std::sin(0.5f), 10.0f * std::cos(0.5f), 0.0f, 0.0f};
    think(rider);
    // The turn scales the speed for the distance: 6.8 x 0.6 = 4.08.
    EXPECT_NEAR(rider.ai.desired_speed, 6.8f * 0.6f, 1e-4f);
    EXPECT_EQ(rider.ai.slow, 1);
    EXPECT_TRUE(rider.ai.control.movement_flags & 0x80) << "turns counter-clockwise";
    // A horse at 6 wanting 6.1 presses neither key.
    rider.ai.speed_limit = 6.1f;
    rider.ai.goal_position = {0.0f, 10.0f, 0.0f, 0.0f};
    // The turn before set this flag and it carries over between steps, so it is cleared to test
    // the straight ride alone.
    rider.ai.slow = 0;
    horse.speed[1] = 6.0f;
    think(rider);
    EXPECT_FLOAT_EQ(rider.ai.desired_speed, 6.1f);
    EXPECT_EQ(rider.ai.control.movement_flags & 0x30, 0);
}

TEST_F(Ai_think, TheDestinationTriggerFiresOnceOnArrival) {
    Event_triggers triggers(battle, {-72});
    Agent& a = soldier(0.0f, 0.0f);
    a.motion_flags = 0;
    a.ai.goal_kind = 1;
    a.ai.goal_position = {0.0f, 0.2f, 0.0f, 0.0f};
    a.ai.destination_trigger = 1;
    // The second step finds the agent still at its goal, so a count of 1 shows that arrival is
    // reported once and not on each step spent there.
    think(a);
    think(a);
    EXPECT_EQ(triggers.runs(-72), 1);
    EXPECT_EQ(triggers.parameter(-72, 1), a.id);
}

TEST_F(Ai_think, TheFormationCrouchTogglesAtMostOnceInTwoSeconds) {
    module_settings.can_crouch = 1;
    battle.scene = &scene;
    scene.terrain_height_grid = new Terrain_height_grid;
    scene.terrain_height_grid->resize(4, 4);
    scene.terrain_height_grid->origin_x = -10.0f;
    scene.terrain_height_grid->origin_y = -10.0f;
    scene.terrain_height_grid->cell_size = 10.0f;
    for (auto& column : scene.terrain_height_grid->samples)
        for (Terrain_height_sample& s : column)
            s.face0 = s.face1 = 7;
    // The floor takes the id stored in the grid's samples, so the face under the soldier is the
    // one the terrain grid reports there.
    floor.id = 7;
    Agent& a = soldier(0.0f, 0.0f, 0, kind_crossbow);
    division(0).movement_order = order_hold;
    division(0).order_direction = {0.0f, 1.0f, 0.0f, 0.0f};
    a.ai.goal_kind = 1;
    a.ai.goal_position = a.position;
    // Its place in the held formation (the division's order position: first rank, first file) 3.2 m
    // off: it stands.
    division(0).order_position = {3.2f, 0.0f, 0.0f, 0.0f};
    for (int step = 0; step < 10; ++step) {
        // think() does not clear this word, so a toggle left from the step before would be counted
        // twice.
        a.ai.immediate_action_flags = 0;
        think(a);
        EXPECT_EQ(a.ai.immediate_action_flags & ai_toggle_crouch, 0) << step;
        advance(0.1f);
    }
    division(0).order_position = {3.1f, 0.0f, 0.0f, 0.0f};
    int toggles = 0;
    for (int step = 0; step < 50; ++step) {
        a.ai.immediate_action_flags = 0;
        think(a);
        if (a.ai.immediate_action_flags & ai_toggle_crouch) {
            ++toggles;
            // The test carries out the toggle itself, as only the think step runs here. Otherwise
            // the soldier would still appear to stand and would ask again once the two seconds
            // were over.
            a.crouch_mode = a.crouch_mode ? 0 : 1;
        }
        // Step 25 comes 2.5 s into the loop, and 24 more steps follow, which leaves time for the
        // second toggle in spite of the two-second limit.
        if (step == 25) division(0).movement_order = order_charge; // no longer wanted: stands up
        advance(0.1f);
    }
    EXPECT_EQ(toggles, 2) << "down once, up once";
    EXPECT_EQ(a.crouch_mode, 0);
    floor.id = -1;
}

} // namespace
