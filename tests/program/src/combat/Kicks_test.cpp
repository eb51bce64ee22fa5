// Kicks: the kick chosen by speed and by what the upper body does, and the hit test's reach.
#include "Ai_think_fixture.h"
#include "program/src/agents/Action_codes.h"
#include "program/src/data/Troop.h"

#include <gtest/gtest.h>

namespace {

class Kicks : public Ai_think_fixture {
  protected:
    void SetUp() override {
        Ai_think_fixture::SetUp();
        game.troops[1].attributes[0] = 12;
        // The faces' normals come with their world copies.
        floor.transform(qorFrame{});
        steep.transform(qorFrame{});
    }
    qorQuad steep{{-100, -100, 0, 0}, {100, -100, 0, 0}, {100, 100, 2100, 0}, {-100, 100, 2100, 0}};
};

TEST_F(Kicks, TheKickFollowsTheSpeedUnlessTheUpperBodyIsBusy) {
    struct Case {
        float side, forward;
        int upper;
        int code;
    };
    // Walking forward at 1 m/s counts 1.5; the upper body's ready code always gives 20.
    const Case cases[] = {{0.0f, 0.0f, -1, act_kick_right_leg},
                          {0.0f, 1.0f, -1, 23},
                          {1.2f, 0.0f, -1, 23},
                          {0.0f, 1.6f, -1, 22},
                          {0.0f, 2.4f, -1, 21},
                          {0.0f, 2.4f, 240, 20},
                          {0.0f, 0.0f, 240, 20}};
    for (const Case& c : cases) {
        Agent& a = soldier(10.0f, 10.0f);
        a.speed[0] = c.side;
        a.speed[1] = c.forward;
        a.action_channels[1].action = c.upper;
        a.start_kick();
        EXPECT_EQ(a.action_channels[0].next_action, c.code) << c.side << " " << c.forward << " " << c.upper;
        battle.agents.free_all();
        battle.agent_grid.clear();
    }
}

TEST_F(Kicks, AKickReachesAVictimUpToAboutAMetreAbove) {
    struct Case {
        float height;
        bool ally;
        bool steep_ground;
        bool struck;
    };
    // Flat ground: k = 2 x 0.25 + 0.55 = 1.05. Ground whose normal is nearly level reads as 0.1:
    // k = 10 x 0.25 + 0.55 = 3.05, finite.
    const Case cases[] = {{0.5f, false, false, true},  {1.1f, false, false, false},
                          {-1.2f, false, false, true}, {-1.4f, false, false, false},
                          {0.5f, true, false, false},  {2.0f, false, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        Agent& kicker = soldier(10.0f, 10.0f, 0);
        if (c.steep_ground) kicker.ground_face = &steep;
        // In front of the right leg: 0.1 m to the side, 0.6 m ahead.
        Agent& victim = soldier(10.1f, 10.6f, c.ally ? 0 : 1);
        victim.position.z = c.height;
        kicker.kick_pending = 1;
        kicker.test_kick_hit();
        EXPECT_EQ(kicker.kick_pending, 0);
        EXPECT_EQ(victim.has_stored_blow != 0, c.struck);
        if (c.struck) {
            const Blow& blow = victim.stored_blow;
            EXPECT_FLOAT_EQ(blow.raw_damage, (12.0f + 10.0f) * 0.35f);
            EXPECT_EQ(blow.damage_type, 2);
            EXPECT_EQ(blow.knock_back, 1);
            EXPECT_EQ(blow.always_interrupts, 1);
            EXPECT_EQ(blow.attacker, kicker.id);
        }
        for (int id = 0; id < battle.agents.capacity; ++id)
            if (Agent* a = battle.agent_at(id); a && a->grid_entry.node)
                battle.agent_grid.remove(a->grid_entry);
        battle.agents.free_all();
    }
}

} // namespace
