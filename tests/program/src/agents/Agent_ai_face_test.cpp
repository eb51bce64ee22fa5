/*
 * Tests how an agent keeps track of the AI mesh face under it and what losing that face does to
 * its path. Most tests place an agent on a 4 by 4 mesh, change its position or empty the mesh,
 * then compare the face from update_ai_mesh_face and the path fields with what is expected. The
 * last test leaves the mesh aside and follows control yaw into the look smoothing.
 */
#include "Ai_mesh_battle.h"
#include "program/src/agents/Battle_ai_mesh.h"

#include <gtest/gtest.h>

namespace {

// The battle's agents let go of a removed face.
struct Forgetting_agents : Null_ai_mesh_host {
    void face_removed(const AI_mesh_face* face) override { forget_ai_mesh_face(current_battle(), face); }
};

class Agent_ai_face : public Ai_mesh_battle {
  protected:
    void SetUp() override {
        Ai_mesh_battle::SetUp();
        lay_mesh(4, 4);
    }
};

TEST_F(Agent_ai_face, FoundOnceAndKeptUntestedWhileTheAgentStandsStill) {
    Agent& a = spawn_at(1.0f, 1.0f);
    EXPECT_EQ(a.update_ai_mesh_face(), grid->face(0, 0));
    // The face under the agent changes, the agent does not move: nothing is looked at.
    const AI_mesh_face* kept = a.ai_mesh_face;
    // A wrong face is planted: getting (3, 3) back at position (1, 1) shows that no search ran,
    // since a search would return (0, 0).
    a.ai_mesh_face = grid->face(3, 3);
    EXPECT_EQ(a.update_ai_mesh_face(), grid->face(3, 3));
    a.ai_mesh_face = kept;
    a.position = at(3.0f, 1.0f);
    EXPECT_EQ(a.update_ai_mesh_face(), grid->face(1, 0)) << "a neighbour";
    a.position = at(7.0f, 7.0f);
    EXPECT_EQ(a.update_ai_mesh_face(), grid->face(3, 3)) << "beyond the neighbourhood: the scene's search";
    a.position = at(7.0f, 7.0f, 1.6f);
    EXPECT_EQ(a.update_ai_mesh_face(), grid->face(3, 3)) << "still inside the old face seen from above";
    a.position = at(40.0f, 40.0f);
    EXPECT_EQ(a.update_ai_mesh_face(), nullptr);
}

TEST_F(Agent_ai_face, LeavingThePathForAFaceThatSharesNoCornerAsksForANewPath) {
    struct Case {
        const char* name;
        float x, y;
        bool dropped;
    };
    // Faces are 2 wide and the agent starts in (0, 0). Position (3, 3) lies in face (1, 1), which
    // meets it at one corner, while (5, 1) lies in (2, 0), a whole face away.
    const Case cases[] = {
        {"a neighbour across an edge", 3.0f, 1.0f, false},
        {"a face touching at a corner", 3.0f, 3.0f, false},
        {"a face sharing no corner", 5.0f, 1.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Agent& a = spawn_at(1.0f, 1.0f);
        a.update_ai_mesh_face();
        a.ai.path_valid = 1;
        a.ai.path_request = 0;
        a.position = at(c.x, c.y);
        a.update_ai_mesh_face();
        EXPECT_EQ(a.ai.path_valid, c.dropped ? 0 : 1);
        EXPECT_EQ(a.ai.path_request, c.dropped ? 1 : 0);
    }
}

TEST_F(Agent_ai_face, EmptyingTheMeshLetsEveryHolderGo) {
    Agent& a = spawn_at(1.0f, 1.0f);
    a.update_ai_mesh_face();
    a.ai.goal_face = grid->face(2, 2);
    a.ai.path_goal_face = grid->face(2, 2);
    a.ai.path_faces[0] = grid->face(0, 0);
    a.ai.path_count = 1;
    a.ai.path_valid = 1;
    {
        // The host must be in place before clear(), as its face_removed is what passes a removed
        // face on to the agents.
        Forgetting_agents forgetting;
        const Scoped_ai_mesh_host scoped(forgetting);
        battle.ai_mesh.clear();
    }
    EXPECT_EQ(a.ai_mesh_face, nullptr);
    EXPECT_EQ(a.ai.goal_face, nullptr);
    EXPECT_EQ(a.ai.path_goal_face, nullptr);
    EXPECT_EQ(a.ai.path_faces[0], nullptr);
    EXPECT_EQ(a.ai.path_count, 0);
    EXPECT_EQ(a.ai.path_valid, 0);
    EXPECT_EQ(a.ai.path_request, 1) << "the path followed is asked for again";
    // A new mesh: the agent, unmoved, finds its face in it.
    lay_mesh(2, 2);
    EXPECT_EQ(a.update_ai_mesh_face(), grid->face(0, 0));
}

TEST_F(Agent_ai_face, ControlYawChangesGoIntoTheLookSmoothing) {
    Agent& a = spawn_at(1.0f, 1.0f);
    a.control.set_yaw(3.0f);
    a.set_control_yaw(-3.0f);
    EXPECT_FLOAT_EQ(a.control.look_dirf, -3.0f);
    // The smoothing adds up old yaw minus new yaw: 3 - (-3) = 6 wraps to about -0.283, and the
    // next change adds -3 - (-2.5) = -0.5.
    EXPECT_NEAR(a.look_yaw_smoothing, 6.0f - 6.2831855f, 1e-5f) << "the short way round";
    a.set_control_yaw(-2.5f);
    EXPECT_NEAR(a.look_yaw_smoothing, 6.0f - 6.2831855f - 0.5f, 1e-5f);
}

} // namespace
