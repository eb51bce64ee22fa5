/*
 * Checks how one step of the combat AI moves an agent between attack stages in melee and in
 * shooting. Apart from the last case, which has no opponent, the tests build a two-agent duel,
 * preset the stage, timers and weapon state, call think and then read back the stage, the timer or
 * the delayed action flags. Item kinds, troop proficiencies, the level and the configuration are
 * shared by the agents of a test, so a change made inside a loop carries over to its later rounds.
 * Agents and bodies do not carry over: clear_agents must run between rounds.
 */
#include "Ai_think_fixture.h"
#include "program/src/combat/Ai_think.h"
#include "qor/core/Module_settings.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorSkeleton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

class Ai_attacks : public Ai_think_fixture {
  protected:
    // Owns the bodies, while agents hold only raw pointers to them. Whoever empties this list must
    // first set body_entity to null on the agents.
    std::vector<std::unique_ptr<qorStrategic_entity>> bodies;

    void SetUp() override {
        Ai_think_fixture::SetUp();
        item_kinds[kind_bow].leg_armor = 100; // accuracy
        // Skill starts at zero so that a test wanting dependable parries has to raise it itself.
        for (float& p : game.troops[1].proficiencies)
            p = 0.0f;
    }
    void TearDown() override {
        // The pointers go first, then the bodies, and the base fixture last, so no agent is left
        // pointing at a destroyed body while the battle is taken down.
        for (int id = 0; id < battle.agents.capacity; ++id)
            if (Agent* a = battle.agent_at(id)) a->body_entity = nullptr;
        bodies.clear();
        Ai_think_fixture::TearDown();
    }
    // A body whose eyes see everything around (line of sight needs one on both sides).
    qorStrategic_entity& give_body(Agent& a) {
        auto body = std::make_unique<qorStrategic_entity>();
        body->frame.o = a.position;
        // The positions passed in carry w = 0, but a frame's origin is a point and needs w = 1.
        body->frame.o.w = 1.0f;
        a.body_entity = body.get();
        bodies.push_back(std::move(body));
        // The reference stays valid when later bodies are added, because the vector moves the
        // owning pointers and not the bodies.
        return *bodies.back();
    }
    // A duel: the agent at the origin facing +y, its fight target y metres ahead facing it.
    Agent& duel(float y, int right, int left, int x_right, Agent** out_target, int mode = 0x2) {
        Agent& a = soldier(0.0f, 0.0f, 0, right, left);
        Agent& x = soldier(0.0f, y, 1, x_right);
        // Turned round to look back along -y, towards the agent at the origin.
        x.movement_dir = {0.0f, -1.0f, 0.0f, 0.0f};
        give_body(a);
        give_body(x);
        engage(a, x, mode);
        a.motion_flags = 0;
        *out_target = &x;
        return a;
    }
    // Empties the battle between rounds. The grid is cleared along with the agents, so that a
    // search in the next round cannot find an entry of a freed one.
    void clear_agents() {
        for (int id = 0; id < battle.agents.capacity; ++id)
            if (Agent* a = battle.agent_at(id)) a->body_entity = nullptr;
        bodies.clear();
        battle.agents.free_all();
        battle.agent_grid.clear();
    }
};

// ---- Melee ----

TEST_F(Ai_attacks, AReadiedSwingInReachGoesAfterTheLevelAndOptionDelay) {
    struct Case {
        int level;
        int option;
        int speed;
        float wait;
    };
    // At rating 100 the wait is 0.07 + 0.6 = 0.67 s, and option 2 adds half a second for 1.17 s.
    // The wait scales with 100 / rating, so a rating of 0 read as 1 gives 67 s instead of a
    // division by zero.
    const Case cases[] = {{30, 0, 100, 4.9f / 70.0f + 0.6f},
                          {30, 2, 100, 4.9f / 70.0f + 0.5f + 0.6f},
                          {30, 0, 0, 100.0f * (4.9f / 70.0f + 0.6f)}}; // a rating of 0 reads as 1
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        set_level(c.level);
        config.reduce_combat_ai = c.option;
        item_kinds[kind_sword].speed_rating = c.speed;
        Agent* x = nullptr;
        Agent& a = duel(1.0f, kind_sword, -1, -1, &x);
        a.ai.attack_stage = 3;
        a.ai.attack_timer.reset(0.1f);
        a.weapon_action_state = 1;
        think(a, 0x1000);
        EXPECT_EQ(a.ai.attack_stage, 4);
        // A timer set to a negative value counts up to zero, so a reading of -0.67 means 0.67 s
        // are still to go.
        const float left = a.ai.attack_timer.get_elapsed_time();
        EXPECT_TRUE(std::isfinite(left));
        // The tolerance is a thousandth of the wait, as the cases range from under a second to
        // over a minute.
        EXPECT_NEAR(left, -c.wait, 1e-3f * c.wait);
        EXPECT_TRUE(a.ai.delayed_action_flags & 0x1000) << "the held direction stays";
        clear_agents();
    }
}

TEST_F(Ai_attacks, AMetreSwordOnFootReachesARiderAtTwoPointEight) {
    item_kinds[kind_sword].weapon_length = 100;
    for (float y : {2.75f, 2.85f}) {
        SCOPED_TRACE(y);
        Agent* x = nullptr;
        Agent& a = duel(y, kind_sword, -1, -1, &x);
        Agent& horse = spawn(true, 1);
        x->horse_id = horse.id;
        a.ai.attack_stage = 3;
        a.ai.attack_timer.reset(0.1f);
        a.weapon_action_state = 1;
        think(a, 0x1000);
        // The two distances lie 5 cm either side of the 2.8 m limit: 2.75 lets the swing go on to
        // stage 4, 2.85 keeps it held at 3.
        EXPECT_EQ(a.ai.attack_stage, y < 2.8f ? 4 : 3);
        clear_agents();
    }
}

TEST_F(Ai_attacks, TheCloseGuardNeedsLevelTwenty) {
    for (int level : {19, 20}) {
        SCOPED_TRACE(level);
        set_level(level);
        Agent* x = nullptr;
        Agent& a = duel(2.0f, kind_sword, kind_shield, -1, &x);
        think(a);
        EXPECT_EQ((a.ai.delayed_action_flags & 0x20000) != 0, level >= 20);
        clear_agents();
    }
}

TEST_F(Ai_attacks, AVeteranShieldRisesAgainstEveryReleaseAndNeverAgainstReadying) {
    set_level(30);
    for (int state : {1, 2}) {
        int blocks = 0;
        // Repeated because a single trial could not tell a certain block from a merely likely one.
        for (int trial = 0; trial < 40; ++trial) {
            Agent* x = nullptr;
            Agent& a = duel(2.0f, kind_sword, kind_shield, kind_sword, &x);
            x->weapon_action_state = state;
            a.ai.defence_timer.reset(1.0f);
            think(a);
            if (a.ai.attack_stage == 7) ++blocks;
            clear_agents();
        }
        EXPECT_EQ(blocks, state == 2 ? 40 : 0) << state;
    }
}

TEST_F(Ai_attacks, AWeaponThatCannotParryNeverParries) {
    for (float& p : game.troops[1].proficiencies)
        p = 90.0f; // parries whenever it may
    for (bool cannot : {false, true}) {
        SCOPED_TRACE(cannot);
        // The flag stays on the shared sword kind once set, so the round that may parry has to
        // come first.
        if (cannot) item_kinds[kind_sword].flags |= 0x4000;
        int parries = 0;
        for (int trial = 0; trial < 20; ++trial) {
            Agent* x = nullptr;
            Agent& a = duel(2.0f, kind_sword, -1, kind_sword, &x);
            x->weapon_action_state = 2;
            a.ai.defence_timer.reset(1.0f);
            think(a);
            if (a.ai.attack_stage == 2) ++parries;
            clear_agents();
        }
        EXPECT_EQ(parries, cannot ? 0 : 20);
    }
}

TEST_F(Ai_attacks, ASwingHeldEightSecondsOutOfReachIsGivenUpWithAGuard) {
    for (float held : {7.5f, 8.5f}) {
        SCOPED_TRACE(held);
        Agent* x = nullptr;
        // At 3 m the target is out of reach, so the swing cannot simply be released and only the
        // time held decides.
        Agent& a = duel(3.0f, kind_sword, -1, -1, &x);
        a.ai.attack_stage = 3;
        a.ai.attack_timer.reset(held);
        a.weapon_action_state = 1;
        think(a, 0x400);
        EXPECT_EQ(a.ai.attack_stage, held > 8.0f ? 0 : 3);
        EXPECT_EQ((a.ai.delayed_action_flags & 0x20000) != 0, held > 8.0f);
        clear_agents();
    }
}

// ---- Shooting ----

TEST_F(Ai_attacks, TheFirstAimStartsInOneStepOfFiveAtLevelZeroAndEveryStepFromLevelFour) {
    for (int level : {0, 4}) {
        set_level(level);
        int attempts = 0;
        for (int trial = 0; trial < 500; ++trial) {
            Agent* x = nullptr;
            Agent& a = duel(30.0f, kind_bow, -1, -1, &x);
            // -99 is a marker that the step overwrites when it tries for an aim, so an untouched
            // value means no attempt was made.
            a.ai.last_target_evaluation = -99;
            think(a);
            if (a.ai.last_target_evaluation != -99) ++attempts;
            clear_agents();
        }
        if (level == 0) {
            // One step in five gives 100 attempts expected in 500, with a standard deviation of
            // about 9. The bounds lie more than three deviations away, so chance alone rarely
            // fails the test.
            EXPECT_GT(attempts, 70);
            EXPECT_LT(attempts, 130);
        } else {
            EXPECT_EQ(attempts, 500);
        }
    }
}

TEST_F(Ai_attacks, AimingTimeGrowsWithDistanceAndFallsWithLevel) {
    struct Case {
        const char* name;
        float distance;
        int type;
        float low, high;
    };
    // At level 10 the base range is scaled by 35/45, so a bow at 30 m aims for 1.94 to 2.72 s and
    // a thrown weapon for half that. At 100 m the capped factor gives 2.33 to 3.27 s.
    const Case cases[] = {
        {"bow at 30 m", 30.0f, item_type_bow, 2.5f * 35.0f / 45.0f, 3.5f * 35.0f / 45.0f},
        {"thrown at 30 m", 30.0f, item_type_thrown, 1.25f * 35.0f / 45.0f, 1.75f * 35.0f / 45.0f},
        {"bow at 100 m: the factor stops at 1.2", 100.0f, item_type_bow, 2.5f * 1.2f * 35.0f / 45.0f,
         3.5f * 1.2f * 35.0f / 45.0f},
    };
    set_missile_speed(kind_bow, 100); // 120 m/s: 100 m is in reach
    set_level(10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the whole flag word, so the bow's slot also serves as the thrown weapon and
        // keeps no other flag.
        item_kinds[kind_bow].flags = static_cast<std::uint64_t>(c.type);
        for (int trial = 0; trial < 20; ++trial) {
            Agent* x = nullptr;
            Agent& a = duel(c.distance, kind_bow, -1, -1, &x);
            think(a);
            ASSERT_EQ(a.ai.attack_stage, 1);
            const float aim = -a.ai.attack_timer.get_elapsed_time();
            EXPECT_GE(aim, c.low - 1e-4f);
            EXPECT_LE(aim, c.high + 1e-4f);
            clear_agents();
        }
    }
}

TEST_F(Ai_attacks, AFoeOnFootClosingInEndsTheAimAndAsksForADecision) {
    Agent* x = nullptr;
    Agent& a = duel(1.9f, kind_bow, -1, -1, &x);
    a.ai.attack_stage = 1;
    // The aim still has a second to run, so leaving stage 1 comes from the foe's distance and not
    // from the timer.
    a.ai.attack_timer.reset(-1.0f);
    a.ai.decision_interval = 5.0f;
    think(a);
    EXPECT_EQ(a.ai.attack_stage, 3);
    EXPECT_EQ(a.ai.decision_interval, 0.0f);
}

TEST_F(Ai_attacks, WithoutFireAtWillAWalkerNeitherAimsNorKeepsAiming) {
    // At this level an aim is tried in every step, so a marker left at -99 shows that the order
    // held it back.
    set_level(30);
    division(0).fire_at_will = 0;
    for (int stage : {0, 1}) {
        SCOPED_TRACE(stage);
        Agent* x = nullptr;
        Agent& a = duel(30.0f, kind_bow, -1, -1, &x);
        a.speed[1] = 1.0f;
        a.ai.attack_stage = stage;
        a.ai.attack_timer.reset(-2.0f);
        a.ai.last_target_evaluation = -99;
        think(a);
        EXPECT_EQ(a.ai.attack_stage, 0);
        EXPECT_EQ(a.ai.last_target_evaluation, -99);
        EXPECT_EQ((a.ai.delayed_action_flags & 0x20000) != 0, stage == 1) << "an aim is cancelled";
        clear_agents();
    }
}

TEST_F(Ai_attacks, ACrossbowmanDropsAReloadThatWouldNotEndBeforeTheEnemyArrives) {
    for (float left : {4.0f, 3.0f}) {
        SCOPED_TRACE(left);
        Agent* x = nullptr;
        Agent& a = duel(10.0f, kind_crossbow, -1, -1, &x);
        x->smoothed_velocity = {0.0f, -5.0f, 0.0f, 0.0f};
        auto* skeleton = new qorSkeleton;
        skeleton->channels.resize(2);
        skeleton->channels[1].duration = left;
        static_cast<qorStrategic_entity*>(a.body_entity)->skeleton = skeleton;
        a.ai.attack_stage = 4;
        a.ai.attack_timer.reset(-1.0f);
        think(a);
        // The enemy is 10 m away and closes at 5 m/s; 100 and 25 are the squares of these. The
        // limit comes to about 3.5 s, so a reload with 4 s left is dropped and one with 3 s left
        // goes on.
        const bool dropped = left > 100.0f / 25.01f - 0.5f;
        EXPECT_EQ(a.ai.attack_stage, dropped ? 0 : 4);
        EXPECT_EQ(a.ai.avoid_ranged, dropped ? 1 : 0);
        clear_agents();
    }
}

TEST_F(Ai_attacks, ACrossbowShotAsAFirearmIsHeldBeyondItsAccuracy) {
    module_settings.use_crossbow_as_firearm = 1;
    set_missile_speed(kind_crossbow, 200); // 240 m/s
    item_kinds[kind_crossbow].leg_armor = 72;
    for (float distance : {50.0f, 60.0f}) {
        SCOPED_TRACE(distance);
        Agent* x = nullptr;
        Agent& a = duel(distance, kind_crossbow, -1, -1, &x);
        a.ai.attack_stage = 3;
        a.ai.attack_timer.reset(-0.3f);
        think(a);
        // With an accuracy of 72 the limit falls between the two distances: at 50 m the shot stays
        // at stage 3, at 60 m it goes to 7.
        EXPECT_EQ(a.ai.attack_stage, distance > 55.0f ? 7 : 3);
        clear_agents();
    }
}

TEST_F(Ai_attacks, NotEngagingLetsAHeldSwingGoIntoAGuard) {
    Agent& a = soldier(0.0f, 0.0f, 0, kind_sword);
    a.ai.attack_stage = 3;
    think(a, 0x400);
    EXPECT_EQ(a.ai.delayed_action_flags & 0x20000, 0x20000);
    EXPECT_EQ(a.ai.attack_stage, 0);
    // The second step starts with the guard already among the held flags and must drop it, so the
    // guard is a short press and does not stay up.
    think(a, 0x400 | 0x20000);
    EXPECT_EQ(a.ai.delayed_action_flags & 0x20000, 0);
}

} // namespace
