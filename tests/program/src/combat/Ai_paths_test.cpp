/*
 * Exercises how an agent gets, shares, follows and drops a path across a mesh of square faces 2 m
 * wide. A goal set for a point, a chased agent or a random place either is walked to straight or
 * raises path_request; compute_path then fills the faces and slots, and advance_path_cursor moves
 * along them. Raising path_valid is left to compute_path's caller, so tests that go on to use a
 * path set it by hand. The joining tests add a second agent whose finished path can be taken over
 * instead of searching.
 */
#include "../agents/Ai_mesh_battle.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class Ai_paths : public Ai_mesh_battle {};

TEST_F(Ai_paths, AChasedAgentThatMovedLittleKeepsThePath) {
    lay_mesh(16, 6);
    struct Case {
        const char* name;
        float x, y; // where the chased agent goes from (21, 5)
        bool kept;
    };
    // Face (10, 2) covers x 20 to 22 and y 4 to 6. The first move, (0.6, 0.8), is 1 m long and
    // stays on it; the second, (2.4, 1.8), is 3 m long and ends on face (11, 3).
    const Case cases[] = {
        {"1 m at 20 m", 21.6f, 5.8f, true},
        {"3 m onto another face", 23.4f, 6.8f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Agent& chaser = spawn_at(1.0f, 5.0f);
        Agent& chased = spawn_at(21.0f, 5.0f, 1);
        chaser.update_path_to_agent(chased.id);
        EXPECT_EQ(chaser.ai.path_request, 1);
        EXPECT_EQ(chaser.ai.goal_kind, 2);
        EXPECT_EQ(chaser.ai.goal_face, grid->face(10, 2));
        ASSERT_TRUE(chaser.compute_path());
        chaser.ai.path_valid = 1; // as the think step does
        chaser.ai.path_request = 0;
        chased.position = at(c.x, c.y);
        chaser.update_path_to_agent(chased.id);
        EXPECT_EQ(chaser.ai.path_valid, c.kept ? 1 : 0);
        EXPECT_EQ(chaser.ai.path_request, c.kept ? 0 : 1);
        // The goal point follows the chased agent even when the old path is kept.
        EXPECT_EQ(chaser.ai.goal_position.x, c.x);
    }
}

TEST_F(Ai_paths, AGoalOnTheOwnFaceWalksStraight) {
    lay_mesh(4, 4);
    Agent& a = spawn_at(1.0f, 1.0f);
    a.update_ai_mesh_face();
    // Both starting values are tried, since one alone could not tell a flag left untouched from
    // one being written.
    for (int request : {0, 1}) {
        a.ai.path_valid = 1;
        a.ai.path_request = request;
        a.set_movement_goal(at(1.5f, 1.5f), grid->face(0, 0));
        EXPECT_EQ(a.ai.path_valid, 0);
        EXPECT_EQ(a.ai.path_request, request) << "left as it was";
        EXPECT_EQ(a.ai.goal_kind, 1);
        EXPECT_EQ(a.ai.goal_agent, -1);
    }
    // Elsewhere without a path: one is asked for.
    a.set_movement_goal(at(7.0f, 7.0f), grid->face(3, 3));
    EXPECT_EQ(a.ai.path_request, 1);
}

TEST_F(Ai_paths, APathlessGoalFailsAndTheAgentWalksStraight) {
    lay_mesh(4, 4);
    // Switches off the goal's corner face and both neighbours that share a side with it, so no
    // route leads there.
    grid->face(3, 3)->enabled = 0;
    grid->face(2, 3)->enabled = 0;
    grid->face(3, 2)->enabled = 0;
    Agent& a = spawn_at(1.0f, 1.0f);
    a.set_movement_goal(at(7.0f, 7.0f), grid->face(3, 3));
    EXPECT_FALSE(a.compute_path());
    EXPECT_EQ(a.ai.path_failed, 1);
    a.set_movement_goal(at(5.0f, 3.0f), grid->face(2, 1));
    EXPECT_EQ(a.ai.path_failed, 0) << "a new goal clears it";
    EXPECT_TRUE(a.compute_path());
    EXPECT_EQ(a.ai.path_goal_face, grid->face(2, 1));
    EXPECT_EQ(a.ai.path_faces[0], grid->face(0, 0));
}

// A donor's path runs along row 1 of a 20 x 3 strip from face (0, 1) to face (16, 1); the joiner at
// (9, 3) heads for (34, 3), 25 m away: reach 5, budget 9.
class Ai_path_joining : public Ai_mesh_battle {
  protected:
    // Both point into the battle's agent pool and go stale at free_all; make sets them again for
    // each case.
    Agent* joiner = nullptr;
    Agent* donor = nullptr;

    void SetUp() override {
        Ai_mesh_battle::SetUp();
        lay_mesh(20, 3);
    }
    void make(int records, float donor_x, int donor_from = 0, int joiner_horse = -1, int donor_horse = -1) {
        joiner = &spawn_at(9.0f, 3.0f);
        donor = &spawn_at(donor_x, 3.0f);
        joiner->horse_id = joiner_horse;
        donor->horse_id = donor_horse;
        // Fillers bring the number of agents up to records, counting the joiner and the donor.
        // They are given no path, so the donor's is the only one to join.
        for (int n = 2; n < records; ++n)
            spawn_at(39.0f, 5.0f);
        donor->ai.path_valid = 1;
        // The donor's path is written straight into its arrays, without compute_path, so it is a
        // full search result whatever the joining rules say.
        ASSERT_TRUE(battle.ai_mesh.find_path(grid->face(donor_from, 1), grid->face(16, 1),
                                             donor->ai.path_faces, donor->ai.path_slots, donor->ai.path_count,
                                             donor->ai.search_expansions, 0, 0.5f));
        joiner->ai.formation_file = 3.0f;
        joiner->set_movement_goal(at(34.0f, 3.0f), grid->face(17, 1));
    }
};

TEST_F(Ai_path_joining, JoinsWithinTheBudgetAndEndsOnTheDonorsLastEdgeAtItsOwnLane) {
    struct Case {
        const char* name;
        int records;
        float donor_x; // the donor's distance to the goal beyond the joiner's counts against the budget
        int donor_from;
        bool joined;
        // -1 means on foot; 0 is a valid horse id, so a rider on horse 0 must still count as
        // riding.
        int joiner_horse = -1;
        int donor_horse = -1;
    };
    const Case cases[] = {
        {"13 records, 1 + 7.8 < 9", 13, 1.2f, 0, true},
        {"12 records never join", 12, 1.2f, 0, false},
        {"1 + 8 is not below 9", 13, 1.0f, 0, false},
        {"a donor of 2 slots", 13, 1.2f, 15, false},
        {"two riders, one on horse 0", 13, 1.2f, 0, true, 0, 7},
        {"a rider and a man on foot", 13, 1.2f, 0, false, 7, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Agents left from the previous case would add to the record count and break the limit
        // between 12 and 13.
        battle.agents.free_all();
        make(c.records, c.donor_x, c.donor_from, c.joiner_horse, c.donor_horse);
        ASSERT_TRUE(joiner->compute_path());
        const float lane = joiner->get_lane_fraction();
        // 103 x 0.09 = 9.27; less its whole part that leaves 0.27, so the lane is 0.2 + 0.6 x 0.27
        // = 0.362 and the crossings lie at y = 2.724.
        EXPECT_FLOAT_EQ(lane, 0.2f + 0.6f * (std::fabs(103.0f) * 0.09f - 9.0f));
        const Path_slot& last = joiner->ai.path_slots[joiner->ai.path_count - 1];
        if (c.joined) {
            // From the crossing just behind the joiner (slot 3, into face (4, 1)) to the donor's end.
            EXPECT_EQ(joiner->ai.path_count, 14);
            EXPECT_EQ(joiner->ai.path_faces[0], grid->face(3, 1));
            EXPECT_FLOAT_EQ(joiner->ai.path_slots[0].x, 8.0f);
            EXPECT_FLOAT_EQ(joiner->ai.path_slots[0].y, 2.0f + 2.0f * lane);
            // The donor's slots 3 to 16 make the 14. Its last one would be the centre of face (16,
            // 1) at x = 33; the joiner gets that face's entry edge at x = 32 instead.
            EXPECT_EQ(last.edge, grid->side(16, 1, 3));
            EXPECT_FLOAT_EQ(last.x, 32.0f) << "the donor's last edge, not its goal face's centre";
            EXPECT_FLOAT_EQ(last.y, 2.0f + 2.0f * lane);
        } else {
            EXPECT_EQ(joiner->ai.path_faces[0], grid->face(4, 1)) << "searched from its own face";
            EXPECT_EQ(joiner->ai.path_faces[joiner->ai.path_count - 1], grid->face(17, 1));
            // An own search ends at the centre of face (17, 1), which spans x 34 to 36, not at the
            // goal point (34, 3).
            EXPECT_FLOAT_EQ(last.x, 35.0f);
            EXPECT_FLOAT_EQ(last.y, 3.0f);
        }
    }
}

TEST_F(Ai_paths, TheCursorInNearModeSkipsOnlyPointsWithinSixteenMetresCountingHeightTenfold) {
    lay_mesh(10, 3);
    struct Case {
        const char* name;
        float z;
        bool near_mode;
        int cursor;
    };
    // The height is added to the flat distance: 15 + 10 x 0.2 = 17 is over 16. As a root of
    // squares it would be about 15.1 and the point would be skipped.
    const Case cases[] = {
        {"15 m on flat ground", 0.0f, true, 1},
        {"15 m and 0.2 m higher", 0.2f, true, 0},
        {"far mode reaches 50", 0.2f, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Agent& a = spawn_at(0.5f, 3.0f);
        a.update_ai_mesh_face();
        a.ai.goal_kind = 1;
        a.ai.goal_position = at(19.0f, 3.0f);
        a.ai.goal_face = grid->face(9, 1);
        a.ai.path_faces[0] = grid->face(0, 1);
        a.ai.path_faces[1] = grid->face(7, 1);
        a.ai.path_faces[2] = grid->face(9, 1);
        // Slot 1 lies 15 m ahead of the agent at x = 0.5, so a cursor of 1 means this point was
        // judged within reach.
        a.ai.path_slots[1] = {15.5f, 3.0f, c.z, nullptr};
        a.ai.path_count = 3;
        a.ai.path_cursor = 0;
        a.ai.path_valid = 1;
        a.advance_path_cursor(c.near_mode);
        EXPECT_EQ(a.ai.path_cursor, c.cursor);
        EXPECT_EQ(a.ai.path_valid, 1);
    }
}

TEST_F(Ai_paths, ThePathEndsOnItsLastFace) {
    lay_mesh(4, 1);
    Agent& a = spawn_at(1.0f, 1.0f);
    a.set_movement_goal(at(7.0f, 1.0f), grid->face(3, 0));
    ASSERT_TRUE(a.compute_path());
    a.ai.path_valid = 1;
    EXPECT_EQ(a.ai.path_count, 4);
    a.position = at(7.0f, 1.0f);
    a.advance_path_cursor(true);
    // Arriving on the last face ends the path without asking for a new one.
    EXPECT_EQ(a.ai.path_valid, 0);
    EXPECT_EQ(a.ai.path_request, 0);
}

TEST_F(Ai_paths, RandomGoalsStayInThePlayableAreaAndOnReachableFaces) {
    lay_mesh(6, 6);
    Agent& a = spawn_at(1.0f, 1.0f);
    Random_seed = 7;
    a.find_random_position_near(at(5.0f, 5.0f), 0.0f);
    EXPECT_EQ(a.ai.goal_position.x, 5.0f) << "radius 0: the centre";
    EXPECT_EQ(a.ai.goal_face, grid->face(2, 2));
    for (int i = 0; i < 20; ++i) {
        // The radius is far larger than the 12 m mesh and the centre is near its edge, so many
        // points in range lie outside and must not become goals.
        a.find_random_position_near(at(11.0f, 1.0f), 30.0f);
        EXPECT_GE(a.ai.goal_position.x, 0.0f);
        EXPECT_LT(a.ai.goal_position.x, 12.0f);
        ASSERT_NE(a.ai.goal_face, nullptr);
        EXPECT_TRUE(a.ai.goal_face->holds_point(a.ai.goal_position));
    }
    // Walls of switched-off faces around (0, 0): no goal near (11, 11) is within 3 steps of it.
    grid->face(1, 0)->enabled = 0;
    grid->face(0, 1)->enabled = 0;
    grid->face(1, 1)->enabled = 0;
    const std::uint32_t seed = Random_seed;
    a.set_goal_near_point(at(11.0f, 11.0f), 0.5f, grid->face(0, 0), 3);
    // Confirms that even the final goal was unreachable; an earlier success would have ended the
    // attempts with fewer draws than counted below.
    ASSERT_FALSE(battle.ai_mesh.is_reachable_within(grid->face(0, 0), a.ai.goal_face, 3));
    const std::uint32_t draws_after = Random_seed;
    // 8 attempts of two draws and 7 moves of the centre with one draw each.
    Random_seed = seed;
    for (int i = 0; i < 8 * 2 + 7; ++i)
        random_float();
    EXPECT_EQ(draws_after, Random_seed);
}

} // namespace
