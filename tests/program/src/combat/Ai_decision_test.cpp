// The periodic decision, the order following and the fighting states' rules on a flat floor.
#include "Ai_think_fixture.h"
#include "program/src/combat/Ai_think.h"
#include "program/src/data/Troop.h"
#include "qor/core/Module_settings.h"
#include "qor/scene/qorEntity.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class Ai_decision : public Ai_think_fixture {
  protected:
    int saved_horses_run = module_settings.horses_try_running_away;

    void SetUp() override {
        Ai_think_fixture::SetUp();
        item_kinds[kind_sword].flags |= 0x400000;
        // No spawn picked positions inside a playable rectangle: goals land where they are asked for.
        battle.playable_min_x = battle.playable_min_y = -1000.0f;
        battle.playable_max_x = battle.playable_max_y = 1000.0f;
    }
    void TearDown() override {
        module_settings.horses_try_running_away = saved_horses_run;
        Ai_think_fixture::TearDown();
    }
    // An alarmed soldier carrying the kinds in its weapon slots (the first wielded); a bow's arrows
    // are among the kinds.
    Agent& fighter(float x, float y, int team, std::initializer_list<int> kinds) {
        Agent& a = soldier(x, y, team);
        int slot = 0;
        for (int k : kinds)
            a.items[slot++].set_kind(k);
        a.wielded_item[0] = kinds.size() ? 0 : -1;
        a.ai.alarm_flags = 1;
        return a;
    }
    void clear_agents() {
        for (int id = 0; id < battle.agents.capacity; ++id)
            if (Agent* a = battle.agent_at(id); a && a->grid_entry.node)
                battle.agent_grid.remove(a->grid_entry);
        battle.agents.free_all();
    }
    static float distance_2d(const qorVector& a, float x, float y) { return std::hypot(a.x - x, a.y - y); }
};

// ---- The decision ----

TEST_F(Ai_decision, AnArcherWithASwordShootsFarAndFightsClose) {
    // Before the random factors: 15/45 = 0.33 for state 5 against 7/30 = 0.23 for state 4 at 30 m,
    // 0.83 against 2.33 at 3 m; the factors (0.9 to 1.1) never turn either.
    for (float d : {30.0f, 3.0f}) {
        SCOPED_TRACE(d);
        for (int seed = 0; seed < 20; ++seed) {
            Agent& a = fighter(0.0f, 0.0f, 0, {kind_bow, kind_sword, kind_arrows});
            Agent& enemy = soldier(0.0f, d, 1);
            for (int k = 0; k < seed; ++k)
                random_draw();
            a.decide_ai_state();
            EXPECT_EQ(a.ai.state, d > 10.0f ? 5 : 4);
            EXPECT_EQ(a.ai.target_agent, enemy.id);
            clear_agents();
        }
    }
}

TEST_F(Ai_decision, AChargeInScriptedModeFightsInMeleeWhenItCan) {
    struct Case {
        std::initializer_list<int> kinds;
        int state;
    };
    for (const Case& c : {Case{{kind_bow, kind_sword, kind_arrows}, 4}, Case{{kind_bow, kind_arrows}, 5},
                          Case{{kind_bow}, 4}, Case{{kind_sword}, 4}}) {
        Agent& a = fighter(0.0f, 0.0f, 0, c.kinds);
        soldier(0.0f, 40.0f, 1);
        a.ai.scripted_mode = 5;
        a.decide_ai_state();
        EXPECT_EQ(a.ai.state, c.state);
        clear_agents();
    }
}

TEST_F(Ai_decision, SixteenDrawsEvenInFlightAndNothingChosen) {
    // Not alarmed: one draw for the idle score, then the sixteen factors.
    Agent& a = soldier(0.0f, 0.0f);
    a.ai.state = ai_state_fleeing;
    a.ai.last_attacker = 3;
    a.ai.avoid_ranged = 1;
    a.ai.arrival_distance = 7.0f;
    const std::uint32_t seed = Random_seed;
    a.decide_ai_state();
    const std::uint32_t after = Random_seed;
    Random_seed = seed;
    for (int k = 0; k < 17; ++k)
        random_draw();
    EXPECT_EQ(after, Random_seed);
    EXPECT_EQ(a.ai.state, ai_state_fleeing);
    EXPECT_EQ(a.ai.last_attacker, -1);
    EXPECT_EQ(a.ai.avoid_ranged, 0);
    EXPECT_EQ(a.ai.arrival_distance, 1.5f);
}

TEST_F(Ai_decision, AllScoresZeroChooseStateZero) {
    // Alarmed, no enemy, no orders, no charge: every score is 0 and the lowest code wins.
    Agent& a = fighter(0.0f, 0.0f, 0, {kind_sword});
    a.ai.state = 4;
    a.decide_ai_state();
    EXPECT_EQ(a.ai.state, 0);
    EXPECT_EQ(a.ai.order_interval, 0.0f) << "a new state: the order following runs next";
}

TEST_F(Ai_decision, FleeingIsKeptAndItsIntervalIsTheTicks) {
    Agent& a = fighter(0.0f, 0.0f, 0, {kind_sword});
    soldier(0.0f, 3.0f, 1);
    a.ai.state = ai_state_fleeing;
    a.ai.decision_timer.reset(100.0f);
    float dt = 1.0f / 60.0f;
    a.update_ai(dt);
    EXPECT_EQ(a.ai.state, ai_state_fleeing);
    EXPECT_GE(a.ai.decision_interval, 5.0f);
    EXPECT_LE(a.ai.decision_interval, 7.0f);
}

TEST_F(Ai_decision, ARiderlessHorseLeavesAfterOneToTwoMinutes) {
    Agent& horse = spawn(true);
    horse.rider_left_time = 0.0f;
    module_settings.horses_try_running_away = 1;
    advance(59.0f);
    horse.decide_ai_state();
    EXPECT_EQ(horse.ai.state, 13);
    EXPECT_EQ(horse.is_retreating, 0);
    advance(62.0f); // 121 s: past 60 + 60 r whatever r was
    horse.decide_ai_state();
    EXPECT_EQ(horse.ai.state, 14);
    EXPECT_EQ(horse.is_retreating, 1);
    horse.rider_left_time = 1.0e9f; // from now on the flag decides
    horse.decide_ai_state();
    EXPECT_EQ(horse.ai.state, 14);
    // With the setting off a horse only wanders.
    Agent& other = spawn(true);
    other.rider_left_time = 0.0f;
    module_settings.horses_try_running_away = 0;
    other.decide_ai_state();
    EXPECT_EQ(other.ai.state, 13);
}

TEST_F(Ai_decision, EachStateDrawsItsOwnDecisionInterval) {
    Agent& a = soldier(0.0f, 0.0f);
    const std::pair<int, float> bases[] = {{4, 8.0f},   {5, 10.0f}, {6, 10.0f}, {11, 10.0f}, {13, 10.0f},
                                           {14, 10.0f}, {7, 9.0f},  {8, 2.0f},  {1, 5.0f},   {9, 5.0f}};
    for (const auto& [state, base] : bases) {
        SCOPED_TRACE(state);
        const std::uint32_t seed = Random_seed;
        a.set_ai_state(state);
        Random_seed = seed;
        // The weapon choice of a class change draws only when a wield changes: none here.
        const float r = random_float();
        EXPECT_FLOAT_EQ(a.ai.decision_interval, (0.75f + 0.5f * r) * base);
        EXPECT_EQ(a.ai.state, state);
    }
}

TEST_F(Ai_decision, HoldOrdersSendTheAgentToItsPlace) {
    Agent& a = fighter(0.0f, 0.0f, 0, {kind_sword});
    soldier(0.0f, 60.0f, 1);
    division().movement_order = order_hold;
    division().order_position = {20.0f, 0.0f, 0.0f, 0.0f};
    division().order_direction = {0.0f, 1.0f, 0.0f, 0.0f};
    a.decide_ai_state();
    // 20 m off: 0.25 x 20 = 5 clamps to 4, + 1 = 5 against 7/60 for the far enemy.
    EXPECT_EQ(a.ai.state, 1);
    EXPECT_FLOAT_EQ(a.ai.target_position.x, 20.0f);
    EXPECT_TRUE(a.ai.goal_kind & 0x20);
    EXPECT_EQ(a.ai.arrival_distance, 1.0f);
}

// ---- Formation places ----

TEST_F(Ai_decision, FormationStepsBySpacingAndRiding) {
    Agent& a = soldier(0.0f, 0.0f);
    a.ai.formation_rank = 1.0f;
    division().order_position = {10.0f, 10.0f, 0.0f, 0.0f};
    division().order_direction = {0.0f, 1.0f, 0.0f, 0.0f};
    struct Case {
        int code;
        bool riding;
        float step;
    };
    for (const Case& c :
         {Case{6, true, 4.0f}, Case{1, false, 0.7f}, Case{2, false, 0.7f}, Case{3, false, 0.7f},
          Case{4, false, 1.0f}, Case{5, false, 1.65f}, Case{9, false, 1.0f}, Case{4, true, 1.6f}}) {
        division().spacing_code = c.code;
        a.horse_id = c.riding ? 99 : -1;
        qorVector place;
        ASSERT_TRUE(a.get_formation_position(place));
        EXPECT_FLOAT_EQ(place.y - 10.0f, c.step) << c.code;
        EXPECT_FLOAT_EQ(place.x, 10.0f) << c.code;
    }
    // The file runs to the right of the order direction; the jitter is a tenth of a step.
    a.horse_id = -1;
    division().spacing_code = 4;
    a.ai.formation_rank = 0.0f;
    a.ai.formation_file = 2.0f;
    a.ai.formation_jitter_x = 1.0f;
    qorVector place;
    a.get_formation_position(place);
    EXPECT_FLOAT_EQ(place.x, 12.1f);
    EXPECT_FLOAT_EQ(place.y, 10.0f);
}

TEST_F(Ai_decision, AMergedDivisionTakesItsRootsPlaceAndALoopEnds) {
    Agent& a = soldier(0.0f, 0.0f);
    a.ai.formation_rank = 1.0f;
    Team& team = teams[0];
    team.divisions[0].merge_link = 1;
    team.divisions[1].merge_link = 2;
    team.divisions[2].order_position = {50.0f, 40.0f, 0.0f, 0.0f};
    team.divisions[2].order_direction = {1.0f, 0.0f, 0.0f, 0.0f};
    team.divisions[2].spacing_code = 6;
    qorVector place;
    ASSERT_TRUE(a.get_formation_position(place));
    EXPECT_FLOAT_EQ(place.x, 52.5f);
    EXPECT_FLOAT_EQ(place.y, 40.0f);
    // Links that close a circle: the walk stops and a place still comes out.
    team.divisions[2].merge_link = 0;
    EXPECT_TRUE(a.get_formation_position(place));
}

// ---- Order following ----

TEST_F(Ai_decision, AnAttackerNearerThanTheTargetIsTakenOn) {
    for (float attacker_distance : {3.0f, 4.5f}) {
        SCOPED_TRACE(attacker_distance);
        Agent& a = fighter(0.0f, 0.0f, 0, {kind_sword});
        Agent& target = soldier(0.0f, 5.0f, 1);
        Agent& attacker = soldier(attacker_distance, 0.0f, 1);
        a.ai.fight_target = target.id;
        a.ai.last_attacker = attacker.id;
        a.follow_orders();
        EXPECT_EQ(a.ai.fight_target, attacker_distance < 4.0f ? attacker.id : target.id);
        EXPECT_EQ(a.ai.think_interval, 0.0f);
        clear_agents();
    }
}

TEST_F(Ai_decision, NextToAFreeHorseTheAgentGetsOnAtOnce) {
    Agent& a = fighter(0.0f, 0.0f, 0, {kind_sword});
    Agent& horse = spawn(true);
    horse.position = {0.9f, 0.0f, 0.0f, 0.0f};
    a.ai.state = 2;
    a.ai.target_agent = horse.id;
    a.follow_orders();
    EXPECT_TRUE(a.ai.immediate_action_flags & action_get_on_horse);
    EXPECT_EQ(a.ai.fight_target, horse.id);
    EXPECT_EQ(a.ai.movement_mode, 2);
    EXPECT_EQ(a.ai.arrival_distance, 0.15f);
    // Farther away it walks to the horse's side first.
    a.ai.immediate_action_flags = 0;
    horse.position = {3.0f, 0.0f, 0.0f, 0.0f};
    a.follow_orders();
    EXPECT_FALSE(a.ai.immediate_action_flags & action_get_on_horse);
    EXPECT_EQ(a.ai.goal_kind, 0x21);
}

TEST_F(Ai_decision, ALeavingHorseHeadsForTheNearestEdge) {
    battle.scene_min_x = battle.scene_min_y = 0.0f;
    battle.scene_max_x = battle.scene_max_y = 80.0f;
    Agent& horse = spawn(true);
    horse.position = {40.0f, 0.5f, 0.0f, 0.0f}; // 0.5 m from the south edge, 40 m from the others
    horse.ai.state = 14;
    int south = 0, ahead = 0;
    for (int k = 0; k < 3000; ++k) {
        horse.ai.goal_position = horse.position;
        horse.follow_orders();
        const qorVector& g = horse.ai.goal_position;
        if (g.y < -15.0f) {
            ++south;
            EXPECT_LE(distance_2d(g, 40.0f, -24.5f), 5.0f * std::sqrt(2.0f));
        } else if (g.y > 1.0f) {
            ++ahead;
        }
    }
    EXPECT_GT(south, 5);
    EXPECT_GT(ahead, 50);
}

// ---- Engagement ----

TEST_F(Ai_decision, MeleePressureGrowsWithInexperienceAndSendsBack) {
    struct Case {
        int level;
        float fixed;
    };
    for (const Case& c : {Case{10, 0.36f}, Case{40, 0.0f}}) {
        SCOPED_TRACE(c.level);
        set_level(c.level);
        Agent& a = fighter(0.0f, 0.0f, 0, {kind_sword});
        Agent& enemy = soldier(0.0f, 2.0f, 1);
        a.ai.state = 4;
        a.ai.fight_target = enemy.id;
        float low = 100.0f, high = 0.0f;
        for (int k = 0; k < 200; ++k) {
            a.ai.melee_pressure = 1.0f;
            a.ai.melee_retreat_mode = 0;
            a.follow_orders();
            const float gain = a.ai.melee_pressure - 1.0f;
            low = std::min(low, gain);
            high = std::max(high, gain);
        }
        // An even fight: the random term is r x 0.05 x 20 = r.
        EXPECT_GE(low, c.fixed - 1e-5f);
        EXPECT_LT(low, c.fixed + 0.05f);
        EXPECT_LE(high, c.fixed + 1.0f);
        EXPECT_GT(high, c.fixed + 0.9f);
        // At ten times the scale the agent falls back.
        a.ai.melee_pressure = 9.99f;
        a.ai.melee_retreat_mode = 0;
        a.ai.previous_melee_retreat_mode = 0;
        a.follow_orders();
        EXPECT_EQ(a.ai.melee_retreat_mode, 1);
        EXPECT_FLOAT_EQ(a.ai.melee_pressure, 10.0f);
        // The next following picks a point back among its friends (unless the switch's own
        // following already took the fall-back as seen).
        a.ai.previous_melee_retreat_mode = 0;
        a.follow_orders();
        EXPECT_EQ(a.ai.previous_melee_retreat_mode, 1);
        EXPECT_EQ(a.ai.goal_kind & 0x3, 1) << "a point, not the enemy";
        clear_agents();
    }
}

TEST_F(Ai_decision, AnArcherHitFromCloseForcesADecision) {
    Agent& a = fighter(0.0f, 0.0f, 0, {kind_bow, kind_arrows});
    Agent& enemy = soldier(0.0f, 3.0f, 1);
    Agent& far = soldier(0.0f, 40.0f, 1);
    a.ai.state = 5;
    a.ai.fight_target = far.id;
    a.ai.last_attacker = enemy.id;
    a.follow_orders();
    EXPECT_GE(a.ai.decision_timer.get_elapsed_time(), 9999.0f);
}

TEST_F(Ai_decision, AHorseArcherCirclesItsTarget) {
    Agent& a = fighter(0.0f, 0.0f, 0, {kind_bow, kind_arrows});
    a.horse_id = 99; // rides; its horse is not in the battle
    Agent& enemy = soldier(0.0f, 60.0f, 1);
    a.ai.state = 6;
    a.ai.fight_target = enemy.id;
    int circled = 0;
    for (int k = 0; k < 40; ++k) {
        a.ai.goal_position = a.position;
        a.follow_orders();
        const qorVector& g = a.ai.goal_position;
        if (g.z != a.position.z + 100.0f) continue;
        ++circled;
        // 20 m short of the target and 13 m to the side, within the search radius.
        EXPECT_LE(std::fabs(g.x - 13.0f), 10.0f);
        EXPECT_LE(std::fabs(g.y - 40.0f), 10.0f);
    }
    EXPECT_GT(circled, 5);
    EXPECT_EQ(a.ai.movement_mode, 34);
}

TEST_F(Ai_decision, ARiderPastAFootEnemyRidesOn) {
    for (float speed : {0.5f, 3.0f}) {
        SCOPED_TRACE(speed);
        Agent& a = fighter(0.0f, 0.0f, 0, {kind_sword});
        a.horse_id = 99;
        a.speed[1] = speed;
        Agent& enemy = soldier(0.0f, -5.0f, 1); // behind it
        a.ai.state = 7;
        a.ai.target_agent = enemy.id;
        a.follow_orders();
        EXPECT_EQ(a.ai.state, 8);
        EXPECT_GE(a.ai.decision_interval, 1.5f);
        EXPECT_LE(a.ai.decision_interval, 2.5f);
        a.ai.goal_kind = 0;
        a.follow_orders();
        const float on = speed > 2.0f ? 25.0f : 20.0f;
        EXPECT_LE(distance_2d(a.ai.goal_position, 0.0f, on), 10.0f * std::sqrt(2.0f));
        clear_agents();
    }
}

} // namespace
