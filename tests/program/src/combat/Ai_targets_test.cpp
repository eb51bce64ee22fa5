#include "../agents/Weapon_fixture.h"
#include "program/src/combat/Ai_targets.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Teams 0 and 1 are enemies; team 2 is allied with 0; team 3 is neutral to all.
std::int32_t relation(const Battle_context&, int own, int other) {
    if (own == other) return 1;
    if (own == 3 || other == 3) return 0;
    if ((own == 0 && other == 2) || (own == 2 && other == 0)) return 1;
    return -1;
}

class Ai_targets : public Weapon_fixture {
  protected:
    std::vector<std::unique_ptr<qorStrategic_entity>> bodies;

    void SetUp() override {
        Weapon_fixture::SetUp();
        battle.team_relation = relation;
        item_kinds[kind_bow].missile_speed = 42; // 50.4 m/s from an unskilled archer
    }
    void TearDown() override {
        for (int id = 0; id < battle.agents.count; ++id)
            if (Agent* a = battle.agent_at(id)) a->body_entity = nullptr;
        Weapon_fixture::TearDown();
    }
    // An agent with a body whose head is the body's origin (no skeleton): the eye 0.2 along the
    // frame's second axis, looking along its third.
    Agent& at(float x, float y, int team = 0, bool horse = false) {
        Agent& a = spawn(horse, team);
        a.reset(); // records are used again after free_all
        a.is_horse = horse ? 1 : 0;
        a.life_state = life_alive;
        a.team = team;
        a.action_set = &actions;
        a.position = {x, y, 0.0f, 0.0f};
        auto body = std::make_unique<qorStrategic_entity>();
        body->frame.o = {x, y, 0.0f, 1.0f};
        a.body_entity = body.get();
        bodies.push_back(std::move(body));
        return a;
    }
    // An archer with its bow drawn: its aim is lifted for the bow's launch speed.
    Agent& shooter(float x, float y) {
        Agent& a = at(x, y);
        a.items[0].set_kind(kind_bow);
        a.wielded_item[0] = 0;
        return a;
    }
    // The eyes turned to look along -y (the second axis up, the third toward -y).
    static void look_south(Agent& a) {
        qorFrame& f = a.body_entity->frame;
        f.x_axis = {1.0f, 0.0f, 0.0f, 0.0f};
        f.y_axis = {0.0f, 0.0f, 1.0f, 0.0f};
        f.z_axis = {0.0f, -1.0f, 0.0f, 0.0f};
    }
};

TEST_F(Ai_targets, SightReachesThreeHundredMetresAndTwoMetresBehindTheEyes) {
    struct Case {
        const char* name;
        float y;
        bool seen;
    };
    const Case cases[] = {
        {"300 m ahead", -300.0f, true},
        {"300.01 m ahead", -300.01f, false},
        {"1.9 m behind", 1.9f, true},
        {"2 m behind", 2.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Agent& a = at(0.0f, 0.0f);
        look_south(a);
        Agent& o = at(0.0f, c.y, 1);
        EXPECT_EQ(a.has_line_of_sight_to(o.id, nullptr), c.seen);
        battle.agents.free(o.id);
        battle.agents.free(a.id);
    }
    Agent& a = at(0.0f, 0.0f);
    Agent& bodiless = at(0.0f, 5.0f, 1);
    bodiless.body_entity = nullptr;
    EXPECT_FALSE(a.has_line_of_sight_to(bodiless.id, nullptr));
}

TEST_F(Ai_targets, ARememberedBlockerRejectsWithoutAskingTheScene) {
    Agent& a = at(0.0f, 0.0f);
    Agent& o = at(0.0f, 10.0f, 1);
    qorSphere between(qorVector{0.0f, 5.0f, 0.2f, 0.0f}, 0.5f);
    qorSphere aside(qorVector{5.0f, 5.0f, 0.2f, 0.0f}, 0.5f);
    EXPECT_FALSE(a.has_line_of_sight_to(o.id, &between));
    EXPECT_TRUE(a.has_line_of_sight_to(o.id, &aside)) << "no scene: nothing else blocks";
}

TEST_F(Ai_targets, TheNearestSixteenEnemiesAreKeptNearestFirst) {
    Agent& a = at(0.0f, 0.0f);
    std::vector<int> ids;
    for (int i = 0; i < 16; ++i)
        ids.push_back(at(10.0f + static_cast<float>(i), 0.0f, 1).id);
    const int same_as_first = at(0.0f, 10.0f, 1).id; // met later, as near as ids[0]
    at(0.0f, 30.0f, 2);                              // an ally
    at(0.0f, 1.0f, 1, true);                         // a horse
    a.collect_nearest_enemies();
    ASSERT_EQ(a.ai.nearest_enemy_count, 16);
    EXPECT_EQ(a.ai.nearest_enemies[0].agent, same_as_first) << "equal distances: the later first";
    EXPECT_EQ(a.ai.nearest_enemies[1].agent, ids[0]);
    EXPECT_EQ(a.find_nearest_enemy_entry(ids[15]), -1) << "the farthest fell off";
    EXPECT_FLOAT_EQ(a.ai.nearest_enemies[2].distance_squared, 121.0f);
    EXPECT_FLOAT_EQ(a.ai.nearest_enemies[2].offset.x, 11.0f);
    const int nearest = at(0.0f, -2.0f, 1).id;
    const int far_away = at(0.0f, -200.0f, 1).id;
    a.collect_nearest_enemies();
    EXPECT_EQ(a.ai.nearest_enemies[0].agent, nearest) << "a 17th nearer than all enters first";
    EXPECT_EQ(a.find_nearest_enemy_entry(far_away), -1);
}

TEST_F(Ai_targets, AFleeingAiTargetIsScoredAFortiethOfItsShare) {
    struct Case {
        const char* name;
        float other_distance;
        bool fleeing_chosen;
    };
    // Fleeing at 0.5 m with one attacker: 100 / 8 x 0.05 = 0.625 (x 1 to 1.2); the other, with no
    // attacker, 100 / (d + 0.5) / 4 (x 1 to 1.2).
    const Case cases[] = {{"the other at 30 m", 30.0f, false}, {"the other at 50 m", 50.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        battle.agents.free_all();
        Agent& a = at(0.0f, 0.0f);
        Agent& fleeing = at(0.5f, 0.0f, 1);
        fleeing.controller = controller_ai;
        fleeing.ai.state = ai_state_fleeing;
        fleeing.attacker_count = 1;
        Agent& other = at(0.0f, c.other_distance, 1);
        a.collect_nearest_enemies();
        for (std::uint32_t seed : {1u, 99u, 12345u}) {
            Random_seed = seed;
            EXPECT_EQ(a.choose_target(), c.fleeing_chosen ? fleeing.id : other.id);
        }
    }
    battle.agents.free_all();
    Agent& a = at(0.0f, 0.0f);
    at(0.0f, 5.0f, 2);
    EXPECT_EQ(a.choose_target(), -1) << "no enemy";
    const int lone = at(0.0f, 400.0f, 1).id;
    EXPECT_EQ(a.choose_target(), lone) << "not listed: the nearest over the pool";
}

TEST_F(Ai_targets, AimLiftFromSpeedDistanceAndHeight) {
    EXPECT_EQ(compute_aim_lift(50.0f, 1.0f, -50.0f), 0.0f);
    EXPECT_EQ(compute_aim_lift(50.0f, 5000.0f, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(compute_aim_lift(50.0f, 100.0f, 0.0f), 100.0f * 5.1f / std::pow(50.0f, 1.95f));
    EXPECT_FLOAT_EQ(compute_aim_lift(50.0f, 0.0f, 25.0f), 0.01f);
    EXPECT_EQ(compute_aim_lift(0.0f, 10.0f, 0.0f), 1.0f) << "no speed";
    EXPECT_EQ(compute_aim_lift(-3.0f, 10.0f, 0.0f), 1.0f);
}

TEST_F(Ai_targets, AlliesInTheLineOfFireAndTheHorsebackArc) {
    struct Case {
        const char* name;
        float angle; // of the ally from the line of fire; < 0: no ally
        int answer;
        bool ally_named;
    };
    const Case cases[] = {
        {"a clear line", -1.0f, 1, false},
        {"an ally in the line at 10 m", 0.0f, 2, true},
        {"an ally 0.3 rad aside at 10 m", 0.3f, 1, false},
        {"an ally behind at 10 m", 3.14159f, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        battle.agents.free_all();
        Agent& a = shooter(0.0f, 0.0f);
        const Agent& t = at(0.0f, 20.0f, 1);
        int ally_id = -1;
        if (c.angle >= 0.0f) ally_id = at(10.0f * std::sin(c.angle), 10.0f * std::cos(c.angle), 2).id;
        int ally = 99;
        EXPECT_EQ(a.evaluate_target(t.id, ally), c.answer);
        EXPECT_EQ(ally, c.ally_named ? ally_id : -1);
    }
    {
        // Shooting nearly straight up, an ally up there just behind the bearing is in the line.
        battle.agents.free_all();
        Agent& a = shooter(0.0f, 0.0f);
        Agent& high = at(0.0f, 0.02f, 1);
        high.position.z = 20.0f;
        Agent& above = at(0.0f, -0.01f, 2);
        above.position.z = 10.0f;
        int ally = 99;
        EXPECT_EQ(a.evaluate_target(high.id, ally), 2);
        EXPECT_EQ(ally, above.id);
    }
    battle.agents.free_all();
    Agent& rider = shooter(0.0f, 0.0f);
    rider.horse_id = at(0.0f, 0.0f, 0, true).id;
    const Agent& t = at(0.0f, 20.0f, 1);
    rider.attack_ready_action = -1;
    int ally = 99;
    EXPECT_EQ(rider.evaluate_target(t.id, ally), 3);
    EXPECT_EQ(ally, -1);
    rider.attack_ready_action = 5; // posture index 0
    EXPECT_EQ(rider.evaluate_target(t.id, ally), 3);
}

// Allies are weighed in blocks: one in the line is found wherever it stands among up to nine
// others, aside or behind, and of two alike in the line the first by id is named.
TEST_F(Ai_targets, AnAllyInTheLineIsFoundAnywhereInALongList) {
    for (int n = 1; n <= 9; ++n) {
        for (int m = 0; m < n; ++m) {
            SCOPED_TRACE(testing::Message() << n << " allies, the " << m << "th in the line");
            battle.agents.free_all();
            Agent& a = shooter(0.0f, 0.0f);
            const Agent& t = at(0.0f, 20.0f, 1);
            int in_line = -1;
            for (int i = 0; i < n; ++i) {
                const float side = i % 2 == 0 ? 0.5f : 3.0f; // aside, or behind
                const Agent& x = i == m
                                     ? at(0.0f, 10.0f, 2)
                                     : at(8.0f * std::sin(side), 8.0f * std::cos(side), i % 3 == 0 ? 0 : 2);
                if (i == m) in_line = x.id;
            }
            int ally = 99;
            EXPECT_EQ(a.evaluate_target(t.id, ally), 2);
            EXPECT_EQ(ally, in_line);
        }
    }
    battle.agents.free_all();
    Agent& a = shooter(0.0f, 0.0f);
    const Agent& t = at(0.0f, 20.0f, 1);
    for (int i = 0; i < 5; ++i)
        at(-3.0f, 5.0f + static_cast<float>(i), 2);
    const int one = at(0.0f, 12.0f, 2).id;
    const int other = at(0.0f, 12.0f, 0).id;
    int ally = 99;
    EXPECT_EQ(a.evaluate_target(t.id, ally), 2);
    EXPECT_EQ(ally, std::min(one, other)) << "the first in id order";
}

// An ally beside the line of fire is named while its offset's sine stays below about
// 0.0256 + (0.4 + 0.4 speed) / (distance + 0.2), and passed over from there on: those passed over
// early for being far aside are never ones the weight would name.
TEST_F(Ai_targets, AnAllyBesideTheLineIsNamedUpToItsWidth) {
    struct Case {
        float distance, speed;
    };
    for (const Case c : {Case{5.0f, 0.0f}, Case{10.0f, 0.0f}, Case{30.0f, 0.0f}, Case{10.0f, 3.0f}}) {
        SCOPED_TRACE(testing::Message() << c.distance << " m ahead, moving at " << c.speed);
        const float predicted = c.distance * (0.0256f + (0.4f + 0.4f * c.speed) / (c.distance + 0.2f));
        float last_named = -1.0f;
        float first_passed = -1.0f;
        for (int cm = 0; cm <= 300; ++cm) {
            battle.agents.free_all();
            Agent& a = shooter(0.0f, 0.0f);
            const Agent& t = at(0.0f, 40.0f, 1);
            const float offset = static_cast<float>(cm) * 0.01f;
            Agent& x = at(offset, c.distance, 2);
            x.smoothed_velocity = {c.speed, 0.0f, 0.0f, 0.0f};
            battle.scan_table.activate(battle.agents);
            int ally = 99;
            a.evaluate_target(t.id, ally);
            battle.scan_table.deactivate();
            if (ally == x.id) {
                last_named = offset;
                ASSERT_LT(first_passed, 0.0f) << "named again at " << offset << " m";
            } else if (first_passed < 0.0f) {
                first_passed = offset;
            }
        }
        EXPECT_GT(last_named, 0.75f * predicted);
        EXPECT_LT(last_named, 1.05f * predicted);
    }
}

TEST_F(Ai_targets, FlagsChooseAmongAllAgents) {
    Agent& a = at(0.0f, 0.0f);
    const int enemy = at(0.0f, 1.0f, 1).id;
    const int ally = at(0.0f, 6.0f, 2).id;
    const int neutral = at(0.0f, 4.0f, 3).id;
    at(0.0f, 0.5f, 3, true); // a neutral horse, nearest of all
    EXPECT_EQ(a.choose_target_by_flags(target_refuse_horses | target_refuse_enemies, -1.0f), neutral);
    EXPECT_EQ(a.choose_target_by_flags(target_refuse_horses | target_refuse_enemies, 3.0f), -1);
    EXPECT_EQ(a.choose_target_by_flags(target_refuse_horses | target_refuse_enemies | target_refuse_neutrals,
                                       -1.0f),
              ally);
    EXPECT_EQ(a.choose_target_by_flags(target_refuse_horses, -1.0f), enemy);
    a.control.look_dir = {0.0f, -1.0f, 0.0f, 0.0f};
    EXPECT_EQ(a.choose_target_by_flags(target_refuse_horses | target_only_in_front, -1.0f), -1);
    float d = 0.0f;
    EXPECT_TRUE(a.is_target_candidate(enemy, 0, -1.0f, d));
    EXPECT_FLOAT_EQ(d, 1.0f);
    EXPECT_FALSE(a.is_target_candidate(a.id, 0, -1.0f, d));
}

// While the mission's agent loop runs the scans read the battle's scan table, not the records: they
// answer alike either way, among enemies, allies and neutrals, horses, the dead, a crouching and
// moving ally, a freed record, and an agent whose relation overrides name agents.
TEST_F(Ai_targets, TheScanTableAnswersAsTheRecordsDo) {
    Agent& a = at(0.0f, 0.0f);
    const Agent& t = at(0.0f, 20.0f, 1);
    for (int i = 0; i < 30; ++i)
        at(3.0f + static_cast<float>(i % 5), -2.0f - static_cast<float>(i), i % 3 == 0 ? 3 : 1);
    at(0.0f, 1.0f, 1).life_state = life_killed;
    at(0.5f, 0.5f, 1, true); // a horse, nearest of all
    battle.agents.free(at(0.2f, 0.2f, 1).id);
    const int in_line = at(0.0f, 12.0f, 2).id;
    Agent& crouching = at(0.05f, 8.0f, 0);
    crouching.crouch_mode = 1;
    crouching.smoothed_velocity = {2.0f, 1.0f, 0.0f, 0.0f}; // moving allies pass as wider
    at(0.0f, -9.0f, 0);

    struct Answers {
        std::vector<int> nearest;
        std::vector<float> distances;
        int evaluation = -1, ally = -1, on_foot = -1, neutral_or_enemy = -1;
        bool operator==(const Answers&) const = default;
    };
    const auto ask = [&] {
        Answers x;
        a.collect_nearest_enemies();
        for (int i = 0; i < a.ai.nearest_enemy_count; ++i) {
            x.nearest.push_back(a.ai.nearest_enemies[i].agent);
            x.distances.push_back(a.ai.nearest_enemies[i].distance_squared);
        }
        x.evaluation = a.evaluate_target(t.id, x.ally);
        x.on_foot = a.choose_target_by_flags(
            target_refuse_allies | target_refuse_neutrals | target_refuse_horses, 300.0f);
        x.neutral_or_enemy = a.choose_target_by_flags(target_refuse_allies | target_refuse_horses, -1.0f);
        return x;
    };
    const auto ask_both_ways = [&](const char* name) {
        SCOPED_TRACE(name);
        const Answers from_records = ask();
        battle.scan_table.activate(battle.agents);
        const Answers from_table = ask();
        battle.scan_table.deactivate();
        EXPECT_EQ(from_table, from_records);
        return from_records;
    };
    const Answers plain = ask_both_ways("by team");
    EXPECT_EQ(plain.nearest.size(), 16u);
    EXPECT_EQ(plain.evaluation, 2);
    EXPECT_EQ(plain.ally, crouching.id) << "the nearer of two allies in the line";
    // The crouching ally named an enemy for this agent alone: the one behind it is named.
    a.set_relation_override(crouching.id, -1);
    const Answers overridden = ask_both_ways("by agent");
    EXPECT_EQ(overridden.evaluation, 2);
    EXPECT_EQ(overridden.ally, in_line);
}

TEST_F(Ai_targets, AnIdleAgentNextToAnAlarmedAllyIsAlarmedAndDecidesAtOnce) {
    Agent& a = at(0.0f, 0.0f);
    Agent& ally = at(0.0f, 9.0f, 2);
    Agent& far_ally = at(0.0f, 11.0f, 0);
    far_ally.ai.alarm_flags = 1;
    a.ai.decision_interval = 5.0f;
    a.update_alarm();
    EXPECT_EQ(a.ai.alarm_flags, 0) << "the alarmed ally is beyond 10 m";
    ally.ai.alarm_flags = 1;
    a.update_alarm();
    EXPECT_EQ(a.ai.alarm_flags & 1, 1);
    EXPECT_EQ(a.ai.decision_interval, 0.0f);
    // Seeing an enemy alarms too.
    Agent& b = at(50.0f, 50.0f);
    at(50.0f, 80.0f, 1);
    EXPECT_TRUE(b.sees_enemy());
    b.update_alarm();
    EXPECT_EQ(b.ai.alarm_flags & 1, 1);
}

} // namespace
