// The mission's multiplayer rows on a real Mission: the entry point choice with a seeded generator
// (its terms, its draws and a golden choice), the team markers, a player's agent, clearing the mission
// and the team relations.
#include "tests/program/src/missions/Current_mission_pools.h"
#include "tests/program/src/script/script_test_support.h"

#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_network.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/missions/Battle_opcodes.h"
#include "program/src/missions/Entry_point_choice.h"
#include "program/src/missions/Mission.h"
#include "qor/core/qorClock.h"
#include "tests/program/src/services/Test_network.h"

#include <memory>
#include <vector>

namespace {

// Runs battle script rows and the entry point functions on a real Mission, with a recording
// network session in place of a live one. The variables below are shared by the session and the
// tests: tests write the role and the slot's agent, the session's callbacks read them at call
// time, and its overrides append what the mission reports. SetUp puts them back before each test,
// so nothing recorded carries over. Entry point choices are checked by their terms, by the
// register a row stores into, and by the generator's seed afterwards, which shows how many draws
// were made.
int role = 0;
int slot_agent = -1;
std::vector<std::pair<int, int>> agents_set;
std::vector<std::pair<int, int>> agents_told;
int clear_broadcasts = 0;

// The session of the test's role, players 0-7 active and every slot's agent the test's: the slots'
// new agents and what the host tells every player, recorded.
class Slot_recording : public Test_network {
  public:
    // Records the pair without changing slot_agent, so a script that sets a slot's agent does not
    // alter what the session later answers for that slot.
    void set_player_slot_agent(int player, int agent) override { agents_set.emplace_back(player, agent); }
    void send_player_agent(int player, int agent) override { agents_told.emplace_back(player, agent); }
    void send_clear_mission() override { ++clear_broadcasts; }
};

class Multiplayer_mission_rows : public Script_test {
  protected:
    std::unique_ptr<Mission> mission;
    Current_mission_pools pools;
    Slot_recording slots;

    void SetUp() override {
        Script_test::SetUp();
        register_battle_opcodes();
        reset_random_generators();
        // The tests rely on this role acting as a server: clearing the mission under it broadcasts
        // once, while under role 1 it does not.
        role = 2;
        slot_agent = -1;
        agents_set.clear();
        agents_told.clear();
        clear_broadcasts = 0;
        // Reads the variable when asked, so a test can switch role between two runs without
        // installing the session again.
        slots.role = [] { return role; };
        slots.player_active = [](int player) { return player >= 0 && player < 8; };
        slots.slot_agent = [](int) { return slot_agent; };
        program_context().set_network(slots);
        program_context().set_mission(pools);
        game_session().set_game(std::make_unique<Game>());
        mission = std::make_unique<Mission>();
        // Script rows act on the current mission, while the fixture keeps ownership of it; the
        // entry points are filled in after its reset below.
        set_current_mission(mission.get());
        mission->reset_for_start();
        // Entry points 0-63 on an 8 x 8 grid 10 m apart; 66 beyond one corner.
        for (int i = 0; i < mission_entry_count; ++i)
            mission->entry_points[i].current.o = {static_cast<float>(i % 8) * 10.0f,
                                                  static_cast<float>(i / 8 % 8) * 10.0f, 0.0f, 1.0f};
        // The grid formula gives index 66 the place (20, 0), from 66 % 8 = 2 and 66 / 8 % 8 = 0,
        // so this has to follow the loop.
        mission->entry_points[66].current.o = {120.0f, 120.0f, 0.0f, 1.0f};
    }
    void TearDown() override {
        mission.reset();
        // Some tests raise this global count without creating any kinds, so it must not reach the
        // next test.
        scene_prop_kind_count = 0;
        Script_test::TearDown();
    }

    Agent& spawn(std::int32_t team, float x, float y, float z = 0.0f) {
        Agent& agent = *mission->agents.record_at(mission->agents.allocate());
        // Records come from a pool and may have been used before free_all, so the record is reset
        // first and the fields that matter to the tests are set afterwards.
        agent.reset();
        agent.is_horse = 0;
        agent.life_state = life_alive;
        agent.team = team;
        agent.position = {x, y, z, 0.0f};
        return agent;
    }
    // Fills in just the kind and the place, with no entity. The id is returned because the
    // mission's team markers hold ids, with -1 for none.
    int marker(int kind, float x, float y) {
        const int id = mission->mission_objects.allocate();
        Mission_object_record& object = *mission->mission_objects.record_at(id);
        object.sub_kind_id = kind;
        object.frame.o = {x, y, 0.0f, 1.0f};
        return id;
    }
    const qorVector& entry(int i) const { return mission->entry_points[i].current.o; }
    // Runs the rows as one block with event 0. Most checks read registers or mission state
    // afterwards, so callers here ignore the result.
    static bool run(const std::vector<Op>& ops) {
        Statement_block block;
        load_ops(block, ops);
        return block.run(0);
    }
    static bool shown(const std::string& line) {
        // Compares the start of the text, since a message goes on after the part given. A line
        // ending in a number would therefore also match a longer number that begins with it.
        for (const std::string& text : shown_texts())
            if (text.rfind(line, 0) == 0) return true;
        return false;
    }
};

// The generator's draws of a choice whose scores all lie on one side of 0.2 (above: one pass; below,
// all equal: a second pass that skips the first's best); the index chosen.
int simulate_draws(int k, bool second_pass) {
    int best = -1;
    auto pass = [&] {
        for (int i = 0; i < 64; ++i) {
            // The test for the best comes first and skips the draw. In a second pass the first
            // pass's best thus leaves the generator untouched, which the seed comparisons depend
            // on.
            if (i == best || random_int(k) != 0) continue;
            // The value is dropped; the call is here to advance the generator as scoring a sampled
            // entry point does.
            random_float();
            // Among equal scores a later one does not replace an earlier one, so the first index
            // sampled stays the best. Where scores differ, just the number of draws is meaningful,
            // not this index.
            if (best < 0) best = i;
        }
    };
    pass();
    // If the first pass sampled nothing, a second one runs whatever the scores are, and with best
    // still -1 it starts without an index to skip.
    if (second_pass || best < 0) pass();
    return best;
}

TEST_F(Multiplayer_mission_rows, NothingAroundScoresEveryEntryPointAlike) {
    for (int i = 0; i < 64; ++i)
        EXPECT_FLOAT_EQ(entry_point_terms(*mission, i, 0, 0), 0.68f) << i;
    // The choice is random, so for arbitrary seeds just its range is checked; GoldenChoice pins
    // exact results.
    for (std::uint32_t seed : {1u, 77u, 123456u}) {
        Random_seed = seed;
        run({{op_choose_entry_point, {reg(1), 1, 0}}});
        EXPECT_GE(game_session().registers[1], 0);
        EXPECT_LT(game_session().registers[1], 64);
    }
}

TEST_F(Multiplayer_mission_rows, AgentsCloseToAnEntryPointBlockIt) {
    struct Case {
        std::int32_t team;
        float offset;
        std::uint32_t flags;
        float terms;
    };
    const Case cases[] = {
        {1, 1.9f, 0, 0.0f},                 // an enemy within 2 m
        {0, 0.7f, 0, 0.12f},                // an own agent within 0.8 m
        {0, 0.7f, entry_all_enemies, 0.0f}, // every agent an enemy
    };
    for (const Case& c : cases) {
        // Without this the enemy of the first case would still stand by the point and hold the
        // later terms at 0.
        mission->agents.free_all();
        // Entry 9 is at (10, 10) and its neighbours are 10 m away, so an offset below 2 m concerns
        // this point alone.
        spawn(c.team, entry(9).x + c.offset, entry(9).y);
        EXPECT_FLOAT_EQ(entry_point_terms(*mission, 9, 0, c.flags), c.terms) << c.team << " " << c.offset;
    }
}

TEST_F(Multiplayer_mission_rows, TermsOfMarkersDistancesAndHeight) {
    // Own marker 170 m away or more and no enemy marker: A = 0.8; an enemy marker on the point: A lowered
    // by 0.6 more.
    scene_prop_kind_count = 8;
    // These kinds have to agree with the ones given to marker() below, 3 for team 0 and 4 for team
    // 1.
    mission->team_marker_kinds[0] = 3;
    mission->team_marker_kinds[1] = 4;
    mission->team_markers[0] = marker(3, 1000.0f, 0.0f);
    EXPECT_NEAR(entry_point_terms(*mission, 0, 0, 0), 0.68f * 0.8f, 1e-6f);
    // Team 0's far marker is still set, so both reductions apply: 0.8 - 0.6 = 0.2.
    mission->team_markers[1] = marker(4, 0.0f, 0.0f);
    EXPECT_NEAR(entry_point_terms(*mission, 0, 0, 0), 0.68f * 0.2f, 1e-6f);
    // Takes both markers out, so that the terms below start again from the plain 0.68.
    mission->team_markers[0] = mission->team_markers[1] = -1;

    // Height: 4 m up costs H = 1 - 3.9 x 0.5 -> 0.001 with bit 1; a point on the ground for team 0
    // with bit 9 gives H = 0.5.
    mission->entry_points[5].current.o.z = 4.0f;
    // 1 - 3.9 x 0.5 is -0.95, which is raised to the floor of 0.001 and not left negative or 0.
    EXPECT_NEAR(entry_point_terms(*mission, 5, 0, entry_height_above_ground), 0.68f * 0.001f, 1e-6f);
    EXPECT_NEAR(entry_point_terms(*mission, 6, 0, entry_team_0_not_low), 0.68f * 0.5f, 1e-6f);
    EXPECT_NEAR(entry_point_terms(*mission, 6, 1, entry_team_0_not_low), 0.68f, 1e-6f)
        << "team 1 ignores bit 9";

    // E for team 0 from entry point 32 (at 0, 40): entry 32 itself is below the floor 4252.
    EXPECT_NEAR(entry_point_terms(*mission, 32, 0, entry_team_0_far_from_32),
                0.68f * (1.0f - (7225.0f - 4252.0f) / 3000.0f), 1e-6f);
    // F for team 1 near entry point 32: 70 m away (4900) gives 1 - 2400 x 0.8 / 3900.
    EXPECT_NEAR(entry_point_terms(*mission, 39, 1, entry_team_1_near_32),
                0.68f * (1.0f - 2400.0f * 0.8f / 3900.0f), 1e-5f);
}

TEST_F(Multiplayer_mission_rows, SecondPassSkipsTheFirstPassesBest) {
    // An enemy on every entry point: every score is 0, below 0.2, so a second pass runs.
    for (int i = 0; i < 64; ++i)
        spawn(1, entry(i).x, entry(i).y);
    Random_seed = 4242;
    // 64 agents are alive, which gives the divisor 6, as in the last case of
    // SamplingDivisorFollowsTheAgentCount.
    const int expected = simulate_draws(6, true);
    const std::uint32_t seed_after = Random_seed;
    // The simulation has moved the seed on, so it is put back for the real choice to start from
    // the same state.
    Random_seed = 4242;
    EXPECT_EQ(choose_entry_point(*mission, 0, 0), expected);
    EXPECT_EQ(Random_seed, seed_after) << "the best index costs no draw in the second pass";
}

TEST_F(Multiplayer_mission_rows, SamplingDivisorFollowsTheAgentCount) {
    struct Case {
        int agents;
        int k;
    };
    // The cases sit on both sides of each step: the divisor is 2 below 8 agents and grows by one
    // at 8, 16, 32 and 64.
    for (const Case c : {Case{0, 2}, Case{7, 2}, Case{8, 3}, Case{15, 3}, Case{16, 4}, Case{31, 4},
                         Case{32, 5}, Case{63, 5}, Case{64, 6}}) {
        mission->agents.free_all();
        // The agents stand about 1000 m out, far from the grid, so they change the count without
        // blocking an entry point.
        for (int a = 0; a < c.agents; ++a)
            spawn(a % 2, 1000.0f + static_cast<float>(a), 1000.0f);
        Random_seed = 99;
        simulate_draws(c.k, false);
        const std::uint32_t seed_after = Random_seed;
        Random_seed = 99;
        choose_entry_point(*mission, 0, 0);
        // Equal seeds mean equal numbers of draws. Another divisor would sample other points and
        // leave the generator elsewhere.
        EXPECT_EQ(Random_seed, seed_after) << c.agents << " agents sample with k = " << c.k;
    }
}

TEST_F(Multiplayer_mission_rows, GoldenChoice) {
    scene_prop_kind_count = 8;
    mission->team_marker_kinds[0] = 1;
    mission->team_marker_kinds[1] = 2;
    mission->team_markers[0] = marker(1, 5.0f, 5.0f);
    mission->team_markers[1] = marker(2, 65.0f, 65.0f);
    // Twenty agents are spawned and one is dead, so 19 count and the divisor is 4.
    for (int a = 0; a < 10; ++a) {
        // A dead agent does not count.
        spawn(0, 3.0f + static_cast<float>(a), 12.0f).life_state = a == 3 ? 0 : life_alive;
        spawn(1, 60.0f, 52.0f + static_cast<float>(a));
    }
    struct Case {
        std::int64_t team;
        std::uint32_t flags;
        std::uint32_t seed;
        std::int64_t chosen;
    };
    const Case cases[] = {
        {0, 0, 1, 16},
        {1, 0, 1, 53},
        {0, entry_far_enemy_penalty | entry_half_crowding, 5, 11},
        {1, entry_team_1_far_from_66 | entry_team_1_near_32, 5, 50},
        {0, entry_all_enemies | entry_team_0_near_0, 9, 12},
    };
    // Agents and markers stay the same for all cases; team, flags and seed vary. The expected
    // indices also depend on the order of draws, so a change there alters them even if the terms
    // stay equal.
    for (const Case& c : cases) {
        Random_seed = c.seed;
        run({{op_choose_entry_point, {reg(1), c.team, static_cast<std::int64_t>(c.flags)}}});
        EXPECT_EQ(game_session().registers[1], c.chosen) << c.team << " " << c.flags << " " << c.seed;
    }
}

// ---- the rows

TEST_F(Multiplayer_mission_rows, ChoiceNeedsAValidTeam) {
    // 50 is a mark: finding it again shows that the row stored nothing.
    game_session().registers[1] = 50;
    run({{op_choose_entry_point, {reg(1), 2, 0}}});
    EXPECT_EQ(game_session().registers[1], 50);
    EXPECT_TRUE(shown("SCRIPT WARNING ON OPCODE 425: Invalid Team ID: 2"));
    role = 0;
    run({{op_choose_entry_point, {reg(1), 0, 0}}});
    EXPECT_EQ(game_session().registers[1], 50) << "single player has no teams";
}

TEST_F(Multiplayer_mission_rows, MarkerRows) {
    // With five kinds the valid ids are 0 to 4, so 4 is taken below and 5 is refused.
    scene_prop_kind_count = 5;
    const int prop = marker(1, 0.0f, 0.0f);
    run({{op_set_team_marker_kind, {1, 4}},
         {op_set_team_marker_kind, {0, -1}},
         {op_set_team_marker, {19, prop}},
         {op_set_team_marker, {20, prop}},
         {op_set_team_marker, {3, -1}}});
    EXPECT_EQ(mission->team_marker_kinds[1], 4);
    EXPECT_EQ(mission->team_marker_kinds[0], -1);
    EXPECT_EQ(mission->team_markers[19], prop);
    // Checked before the next run, which does produce messages. It covers the row for slot 20 as
    // well, which passes without a report, and the two that give -1 to clear a setting.
    EXPECT_TRUE(shown_texts().empty());
    // Both rows fail their checks, so the kind stays 4 from the run above and marker 2 stays at
    // -1.
    run({{op_set_team_marker_kind, {1, 5}}, {op_set_team_marker, {2, 999}}});
    EXPECT_EQ(mission->team_marker_kinds[1], 4);
    EXPECT_EQ(mission->team_markers[2], -1);
    EXPECT_TRUE(shown("SCRIPT WARNING ON OPCODE 426: Invalid Scene_prop ID: 5"));
    EXPECT_TRUE(shown("SCRIPT WARNING ON OPCODE 427: Invalid Scene_prop Instance ID: 999"));
}

TEST_F(Multiplayer_mission_rows, PlayerAgentIsKeptOnlyWhileAlive) {
    Agent& a = spawn(0, 0.0f, 0.0f);
    slot_agent = a.id;
    run({{op_store_player_slot_agent, {reg(1), 2}}});
    EXPECT_EQ(game_session().registers[1], a.id);
    EXPECT_TRUE(agents_set.empty());
    a.life_state = 0;
    // With the agent no longer alive, the same row stores -1 and also clears the slot on the
    // session, without sending it to the players.
    run({{op_store_player_slot_agent, {reg(1), 2}}});
    EXPECT_EQ(game_session().registers[1], -1);
    EXPECT_EQ(agents_set, (std::vector<std::pair<int, int>>{{2, -1}})) << "the slot forgets its agent";
    EXPECT_TRUE(agents_told.empty()) << "nobody is told of it";
}

TEST_F(Multiplayer_mission_rows, SettingAPlayerAgentBindsTheLocalPlayer) {
    const int a = spawn(0, 0.0f, 0.0f).id;
    Agent& b = spawn(1, 7.0f, 8.0f);
    slots.local_slot = 3; // the session this fixture installs plays slot 3
    // Slot 3 is the local one, so its agent becomes the mission's player agent and the camera
    // point moves to it. Slot 4 is set and announced but leaves both alone.
    run({{op_set_player_slot_agent, {3, b.id}}, {op_set_player_slot_agent, {4, a}}});
    EXPECT_EQ(b.player_no, 3);
    EXPECT_EQ(mission->player_agent, b.id);
    EXPECT_FLOAT_EQ(mission->camera_point.x, 7.0f);
    EXPECT_EQ(agents_set, (std::vector<std::pair<int, int>>{{3, b.id}, {4, a}}));
    EXPECT_EQ(agents_told, agents_set) << "every player is told of each slot's agent";
    // Two agents were spawned and 9 is the id of neither, so the row reports it.
    run({{op_set_player_slot_agent, {4, 9}}});
    EXPECT_TRUE(shown("SCRIPT WARNING ON OPCODE 421: Invalid Agent ID: 9"));
}

TEST_F(Multiplayer_mission_rows, ClearingTheMissionTellsClientsOnlyFromAServer) {
    // The id is copied because clearing the mission frees the record it came from.
    const int a = spawn(0, 0.0f, 0.0f).id;
    run({{op_clear_mission, {}}});
    EXPECT_FALSE(mission->agents.is_valid(a));
    EXPECT_EQ(clear_broadcasts, 1);
    role = 1;
    run({{op_clear_mission, {}}});
    // The count is still 1 from the first run, so the second clearing, under role 1, sent nothing.
    EXPECT_EQ(clear_broadcasts, 1);
}

TEST_F(Multiplayer_mission_rows, RelationResetMakesEveryRowHostileButTheNeutralOne) {
    // Set to a value the reset does not produce, so the loop shows that it was overwritten. The
    // diagonal is no exception: a team's relation to itself becomes -1 too, except in row 7, which
    // is all 0.
    mission->team_relations[2].relation[2] = 1;
    run({{op_reset_team_relations, {}}});
    for (int row = 0; row < mission_relation_team_count; ++row)
        for (int col = 0; col < mission_relation_team_count; ++col)
            EXPECT_EQ(mission->team_relations[row].relation[col], row == 7 ? 0 : -1) << row << "," << col;
}

} // namespace
