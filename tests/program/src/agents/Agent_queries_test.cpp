/*
 * Pins down small agent queries and setters at their edges: spare team records, division counts,
 * rounding, timers, ammunition, daytime and attacker counts. The fixture makes its battle the
 * current one and installs a mission service that records division changes, so set_division can be
 * judged by the calls it makes. Item kinds and clocks are globals, which is why they are reset
 * around the tests.
 */
#include "program/src/agents/Agent.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/agents/Battle_helpers.h"
#include "program/src/data/Item_kind.h"
#include "program/src/services/Null_providers.h"
#include "program/src/services/Program_context.h"
#include "tests/support/Fresh_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

namespace {

// The mission's division member counts, by Team record and division.
struct Member_counts : Null_battle_mission_service {
    // A missing key starts at 0, so the map's size also shows which divisions were touched at all.
    std::map<std::pair<int, int>, int> members;
    void change_division_members(int team, int division, int delta) override {
        members[{team, division}] += delta;
    }
};

struct Agent_queries_test : Fresh_context_test {
    std::unique_ptr<Battle_context> battle = std::make_unique<Battle_context>();
    Member_counts counts;
    // Binds to counts, which therefore has to be declared first.
    std::map<std::pair<int, int>, int>& members = counts.members;
    Agent* agent = nullptr;
    void SetUp() override {
        Fresh_context_test::SetUp();
        reset_clocks();
        set_current_battle(battle.get());
        program_context().set_battle_mission(counts);
        agent = battle->agents.record_at(battle->agents.allocate());
        agent->reset();
    }
    void TearDown() override {
        set_current_battle(nullptr);
        item_kinds.reset();
        item_kind_count = 0;
        Fresh_context_test::TearDown();
    }
};

} // namespace

TEST_F(Agent_queries_test, TeamAndTeamRecordIndexFallBackToTheSpareRecord) {
    struct Case {
        int team;
        int group;
        bool multiplayer;
        int expected_team;
        int expected_record;
    };
    // The team comes from team and the record from group_no, as {3, 5} shows. In single player,
    // values outside the table land on 7; in multiplayer the spare record is 250, so 200 stands
    // while 251 and -1 both give 250.
    for (const Case& c : std::vector<Case>{{-1, -1, false, 7, 7},
                                           {3, 5, false, 3, 5},
                                           {8, 8, false, 7, 7},
                                           {0, 200, true, 0, 200},
                                           {0, 251, true, 0, 250},
                                           {0, -1, true, 0, 250}}) {
        battle->is_multiplayer = c.multiplayer;
        agent->team = c.team;
        agent->group_no = c.group;
        EXPECT_EQ(agent->get_team(), c.expected_team);
        EXPECT_EQ(agent->get_team_record_index(), c.expected_record) << c.group;
    }
}

TEST_F(Agent_queries_test, SetDivisionMovesTheMemberCountsAndHoldsTheDivisionFifteenSeconds) {
    agent->group_no = 2;
    // A clock well above zero leaves room for a timer to be set relative to it.
    Clocks[mission_clock] = 700000;
    agent->set_division(4);
    EXPECT_EQ((members[{2, 4}]), 1);
    EXPECT_EQ(members.size(), 1u) << "no division was left";
    agent->set_division(4);
    EXPECT_EQ((members[{2, 4}]), 1) << "lowered and raised again";
    // A negative elapsed time means the timer's start lies ahead: it reads zero only after 15 s
    // have passed.
    EXPECT_NEAR(agent->division_timer.get_elapsed_time(), -15.0f, 1e-6f);
    agent->set_division(1);
    EXPECT_EQ((members[{2, 4}]), 0);
    EXPECT_EQ((members[{2, 1}]), 1);
    EXPECT_EQ(agent->division, 1);
    EXPECT_EQ(agent->get_division(), 1);
    agent->division = -1;
    EXPECT_EQ(agent->get_division(), 0) << "no troop, no division";
}

TEST_F(Agent_queries_test, HealthHeadHeightAndActionDelay) {
    // Rounds up, towards positive infinity: 10.2 gives 11 but -1.5 gives -1. Values too large for
    // an int saturate, and NaN becomes 0.
    for (auto [value, rounded] : std::vector<std::pair<float, int>>{
             {10.2f, 11}, {10.0f, 10}, {-0.5f, 0}, {-1.5f, -1}, {1e30f, 2147483647}, {NAN, 0}}) {
        agent->set_health(value);
        EXPECT_EQ(agent->hit_points_int, rounded) << value;
    }
    agent->is_horse = 0;
    EXPECT_EQ(agent->get_head_height(), 1.5f);
    agent->horse_id = 0;
    EXPECT_EQ(agent->get_head_height(), 2.4f) << "horse 0 is a horse like any other";

    Clocks[mission_clock] = 1000000;
    agent->action_delay_timer.restart();
    agent->delay_next_action(0.5f);
    EXPECT_NEAR(agent->action_delay_timer.get_elapsed_time(), -0.5f, 1e-6f);
    // The deadline 0.5 s ahead outlasts one 0.2 s ahead, so a shorter delay never cuts a longer
    // one.
    agent->delay_next_action(0.2f);
    EXPECT_NEAR(agent->action_delay_timer.get_elapsed_time(), -0.5f, 1e-6f) << "an earlier deadline is kept";

    agent->limit_action_progress(0.4f);
    // The limit only lowers the value: 0.6 after 0.4 changes nothing.
    agent->limit_action_progress(0.6f);
    EXPECT_EQ(agent->couch_readiness, 0.4f);
}

TEST_F(Agent_queries_test, AmmunitionTotalsAndRefill) {
    item_kind_count = 3;
    item_kinds = std::make_unique<Item_kind[]>(3);
    for (int k = 0; k < 3; ++k) {
        item_kinds[k].flags = 5; // arrows
        item_kinds[k].max_ammo = 30;
    }
    agent->items[0].kind = 1;
    agent->items[2].kind = 1;
    agent->items[3].kind = 0;
    // For ammunition the word holds the rounds used, so what is left is max_ammo less the word.
    agent->items[0].word = 25; // 5 left
    agent->items[2].word = 28; // 2 left
    agent->items[3].word = 30;
    // From 7 rounds to 40 is 33 more: slot 0 takes 25 and is full, slot 2 takes the other 8 and
    // goes from 28 used to 20.
    agent->set_total_ammo(1, 40);
    EXPECT_EQ(agent->items[0].get_used_count(), 0) << "the first slot takes what it can";
    EXPECT_EQ(agent->items[2].get_used_count(), 20);
    // Going down, slot 0 also comes first: of the 37 rounds to remove it gives all 30 and slot 2
    // gives 7, which leaves the 3 there.
    agent->set_total_ammo(1, 3);
    EXPECT_EQ(agent->items[0].get_used_count(), 30);
    EXPECT_EQ(agent->items[2].get_used_count(), 27);
    agent->refill_ammunition();
    EXPECT_EQ(agent->items[0].get_used_count(), 0);
    EXPECT_EQ(agent->items[3].get_used_count(), 30) << "kind 0 is left alone";

    // Rounds spent from the owner's inventory are not the script's to refill; a swing capability is
    // no bar.
    item_kinds[1].flags |= kind_spent_from_inventory;
    item_kinds[2].capabilities = 0x4;
    agent->items[0].word = 25;
    // Kind 2 has the capability but not the inventory flag, so slot 1 is refilled while slot 0
    // keeps its 25 used.
    agent->items[1].kind = 2;
    agent->items[1].word = 25;
    agent->refill_ammunition();
    EXPECT_EQ(agent->items[0].get_used_count(), 25);
    EXPECT_EQ(agent->items[1].get_used_count(), 0);
}

TEST(Battle_helpers_time, DaytimeRunsFromFourUpToTwenty) {
    // The range includes 4 and excludes 20, and whole days drop out: 84 hours is noon. A negative
    // clock is not wrapped into the day before, as -6 would then be 18 and count as day.
    for (auto [hour, day] : std::vector<std::pair<double, bool>>{{4.0, true},
                                                                 {3.99, false},
                                                                 {19.99, true},
                                                                 {20.0, false},
                                                                 {24.0 * 3 + 12.0, true},
                                                                 {-6.0, false}}) {
        Clocks[campaign_clock] = static_cast<std::int64_t>(hour * ticks_per_unit);
        EXPECT_EQ(is_daytime(), day) << hour;
        EXPECT_EQ(is_night(), !day);
    }
    reset_clocks();
    EXPECT_EQ(floor_to_int(2.7f), 2);
    // Truncation would give -2; the floor is -3.
    EXPECT_EQ(floor_to_int(-2.2f), -3);
    EXPECT_EQ(floor_to_int(0.0f), 0);
    EXPECT_EQ(floor_to_int(NAN), 0);
    // Out-of-range values clamp to the int limits.
    EXPECT_EQ(floor_to_int(-1e20f), std::numeric_limits<int>::min());
}

TEST_F(Agent_queries_test, AttackersAreEnemiesTargetingTheAgentAndRidersCountTwice) {
    battle->team_relation = [](const Battle_context&, int own, int other) { return own == other ? 1 : -1; };
    agent->is_horse = 0;
    agent->team = 0;
    auto add = [&](int team, int target, bool riding, int is_horse) {
        Agent& other = *battle->agents.record_at(battle->agents.allocate());
        other.reset();
        other.is_horse = is_horse;
        other.team = team;
        other.ai.target_agent = target;
        // Any id from 0 up marks a rider; no horse 99 is created here.
        other.horse_id = riding ? 99 : -1;
        return &other;
    };
    add(1, agent->id, false, 0);      // 1
    add(2, agent->id, true, 0);       // 2: a rider
    add(0, agent->id, false, 0);      // an ally
    add(1, agent->id + 50, false, 0); // another target
    add(1, agent->id, false, 1);      // a horse
    // 1 for the enemy on foot plus 2 for the rider; the ally, the one with another target and the
    // horse add nothing.
    EXPECT_EQ(agent->count_attackers(), 3);
}
