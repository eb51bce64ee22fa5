// The banner label: friends of the player's agent see it, the player's own divisions are
// highlighted, and its alpha grows with the camera's distance.
#include "Ai_think_fixture.h"
#include "program/src/combat/Agent_label.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class Agent_label : public Ai_think_fixture {
  protected:
    qorMeta_mesh label;
    qorMesh* banner = new qorMesh;
    qorMesh* highlight = new qorMesh;

    void SetUp() override {
        Ai_think_fixture::SetUp();
        label.add_mesh(0, banner);
        label.add_mesh(0, highlight);
    }
    void TearDown() override {
        for (int id = 0; id < battle.agents.capacity; ++id)
            if (Agent* a = battle.agent_at(id)) a->body_meshes[26] = nullptr;
        Ai_think_fixture::TearDown();
    }
    Agent& labelled(float x, int team) {
        Agent& a = soldier(x, 0.0f, team);
        a.body_meshes[26] = &label;
        return a;
    }
};

TEST_F(Agent_label, FriendsSeeTheBannerAndLedDivisionsTheHighlight) {
    Agent& player = soldier(0.0f, 0.0f, 0);
    battle.player_agent = player.id;
    Agent& friend_agent = labelled(3.0f, 0);
    battle.camera_frame.o = {3.0f, 0.0f, 0.0f, 1.0f};
    update_agent_label_visibility(friend_agent);
    EXPECT_EQ(banner->visibility_mask, 1u);
    EXPECT_EQ(highlight->visibility_mask, 0u);
    EXPECT_EQ(banner->colour, 0xa5ffffffu); // 165 up close
    EXPECT_FLOAT_EQ(label.frame.o.z, 2.05f);
    // The alpha: 165 + (h - 400) / 200 x 90 between 400 and 600, 255 beyond.
    const std::pair<float, std::uint32_t> alphas[] = {{20.0f, 165}, {std::sqrt(500.0f), 210}, {25.0f, 255}};
    for (const auto& [d, alpha] : alphas) {
        battle.camera_frame.o.x = 3.0f + d;
        update_agent_label_visibility(friend_agent);
        EXPECT_EQ(banner->colour >> 24, alpha) << d;
    }
    // In a division the player leads: white at 0xd7 and the green highlight.
    division().leader = player.id;
    update_agent_label_visibility(friend_agent);
    EXPECT_EQ(banner->colour, banner_led_colour);
    EXPECT_EQ(highlight->visibility_mask, 1u);
    EXPECT_EQ(highlight->colour, banner_highlight_colour);
    // On a horse of scale 1.1: 1.1 x 2.9.
    Agent& horse = spawn(true);
    horse.scale = 1.1f;
    friend_agent.horse_id = horse.id;
    update_agent_label_visibility(friend_agent);
    EXPECT_FLOAT_EQ(label.frame.o.z, 1.1f * 2.9f);
    // An enemy shows nothing.
    Agent& enemy = labelled(6.0f, 1);
    update_agent_label_visibility(enemy);
    EXPECT_EQ(banner->visibility_mask, 0u);
    EXPECT_EQ(highlight->visibility_mask, 0u);
}

} // namespace
