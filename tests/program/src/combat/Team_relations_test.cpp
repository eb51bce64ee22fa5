/*
 * Exercises who may lead a division, how a team hands leadership out, withdraws it and reports it,
 * and how division orders look to scripts. Agents come from soldier(), the tests write division
 * fields directly, and the Division and Team methods are then asked for their answer. The tests
 * work on shared globals (teams, module_settings, battle and the fixture_ variables), so the order
 * of steps within a test matters: later checks build on the leaders and orders that earlier ones
 * left.
 */
#include "Command_fixture.h"
#include "program/src/data/Game.h"
#include "program/src/data/Troop.h"

#include <memory>

namespace {

class Leaders : public Command_fixture {};

} // namespace

TEST_F(Leaders, SinglePlayerPreferenceByLevelHeroAndPlayer) {
    Game game;
    game.troops = std::make_unique<Troop[]>(4);
    game.troop_count = 4;
    game.troops[0].level = 20;
    game.troops[1].level = 31;
    game.troops[2].level = 5;
    game.troops[2].flags = troop_flag_hero; // 55
    game.troops[3].level = 1;
    lend_current_game(&game);
    // By the row notes a score is the level, plus 50 for a hero or 1000 for a player's agent, and
    // the candidate must beat the leader's score by more than 10. The hero of level 5 scores 55,
    // which passes 20 + 10; the player's agent of level 20 scores 1020, which passes 55 + 10.
    const struct {
        int leader_troop, leader_controller, candidate_troop, candidate_controller;
        bool takes;
    } cases[] = {
        {0, controller_ai, 1, controller_ai, true}, // 31 > 20 + 10
        {1, controller_ai, 0, controller_ai, false},
        {0, controller_ai, 2, controller_ai, true},      // a hero: 55
        {2, controller_ai, 0, controller_player, true},  // 1020 against 55
        {3, controller_player, 2, controller_ai, false}, // 1001 against 55
        {0, controller_ai, 3, controller_ai, false},
        {1, controller_ai, 0, controller_ai, false},    // 20 is not 10 above 31
        {0, controller_ai, 9, controller_player, true}, // an unknown troop reads level 0: 1000
    };
    for (const auto& c : cases) {
        Agent& leader = soldier(0, 0, c.leader_controller);
        leader.troop_no = c.leader_troop;
        Agent& candidate = soldier(0, 1, c.candidate_controller);
        candidate.troop_no = c.candidate_troop;
        Division& d = teams[0].divisions[0];
        d.leader = leader.id;
        EXPECT_EQ(d.should_lead(candidate.id), c.takes) << c.leader_troop << " / " << c.candidate_troop;
        // Killing the leader comes after the scored check because it overrides the scores: the row
        // that refuses level 20 against a living 31 must accept the same candidate now.
        leader.life_state = life_killed;
        EXPECT_TRUE(d.should_lead(candidate.id)) << "a dead leader gives way to anyone";
    }
    // With -1 there is no leader to compare against, so agent 0 is accepted.
    teams[0].divisions[0].leader = -1;
    EXPECT_TRUE(teams[0].divisions[0].should_lead(0));
    // The game is a local of this test, so the loan has to end before it is destroyed. The checks
    // above are all EXPECT, so a failed row still reaches this call.
    clear_current_game();
}

TEST_F(Leaders, MultiplayerPreferenceByRankAndTheHostTellsTheSlot) {
    use_records(251);
    fixture_role = 2;
    Agent& ai = soldier(3, 0, controller_ai);
    Agent& player = soldier(3, 0, controller_player);
    Agent& human = soldier(3, 0, controller_player);
    fixture_ready[3] = true;
    fixture_player_agent[3] = player.id;
    // Rank decides here instead of level. The AI leader counts as 0, so rank 4 falls short of the
    // margin of 5 and rank 6 clears it; a rank of exactly 5 is not tried.
    fixture_rank[3] = 4;
    Division& d = teams[3].divisions[0];
    d.leader = ai.id;
    EXPECT_FALSE(d.should_lead(player.id)) << "rank 4 is not 5 above 0";
    fixture_rank[3] = 6;
    EXPECT_TRUE(d.should_lead(player.id));
    // This agent has a player controller but is not the one recorded for slot 3, so it counts 1000
    // and rank 6 cannot displace it.
    d.leader = human.id; // no player: 1000
    EXPECT_FALSE(d.should_lead(player.id));

    // Emptied so that the size check below counts only the next three calls. Just the first may
    // log: the second repeats the same leader, and the one on team 250 sends nothing.
    network_log.clear();
    teams[3].set_division_leader(1, ai.id);
    teams[3].set_division_leader(1, ai.id); // no change, no message
    teams[250].set_division_leader(1, ai.id);
    ASSERT_EQ(network_log.size(), 1u);
    EXPECT_EQ(network_log[0].what, "leader");
    EXPECT_EQ(network_log[0].a, 3);
    EXPECT_EQ(network_log[0].b, 1);
    EXPECT_EQ(network_log[0].c, ai.id);
    EXPECT_EQ(teams[3].divisions[1].followed_agent, ai.id);
    // Removing the leader sets no new agent to follow, so followed_agent keeps the earlier id.
    teams[3].set_division_leader(1, -1);
    EXPECT_EQ(teams[3].divisions[1].followed_agent, ai.id) << "the last valid leader is followed";

    // Only divisions 0-2 are led in multiplayer; leading all three reports everyone.
    teams[4].assign_division_leaders(ai.id, false);
    EXPECT_EQ(teams[4].divisions[2].leader, ai.id);
    EXPECT_EQ(teams[4].divisions[3].leader, -1);
    Order_message m;
    // Leading divisions 0, 1 and 2 is reported as the single entry -1, not as three entries.
    teams[4].report_divisions_led_by(ai.id, m);
    ASSERT_EQ(m.entry_count, 1);
    EXPECT_EQ(m.entries[0], -1);

    EXPECT_TRUE(is_team_record_active(250));
    EXPECT_TRUE(is_team_record_active(3));
    EXPECT_FALSE(is_team_record_active(4));
    EXPECT_FALSE(is_team_record_active(251));
}

TEST_F(Leaders, LeadershipUpdatesAndReports) {
    Agent& a = soldier(1, 0, controller_player);
    Team& team = teams[1];
    team.assign_division_leaders(a.id, false);
    Order_message all;
    team.report_divisions_led_by(a.id, all);
    ASSERT_EQ(all.entry_count, 1);
    EXPECT_EQ(all.entries[0], -1) << "the leader of all nine is everyone";

    // With false as the last argument the agent loses its nine divisions before it gets division
    // 4, so the report shrinks from the "everyone" entry to just 4.
    team.update_agent_leadership(a.id, 4, false); // released first, then division 4 only
    Order_message one;
    team.report_divisions_led_by(a.id, one);
    ASSERT_EQ(one.entry_count, 1);
    EXPECT_EQ(one.entries[0], 4);
    // With true the agent keeps division 4 and gains 6. Together with the extra division 9 set
    // below, that makes the three entries expected.
    team.update_agent_leadership(a.id, 6, true);
    team.divisions.emplace_back();
    team.divisions.back().reset();
    // Set after reset(), which could otherwise overwrite it.
    team.divisions[9].leader = a.id;
    Order_message three;
    team.report_divisions_led_by(a.id, three);
    ASSERT_EQ(three.entry_count, 3);
    EXPECT_EQ(three.entries[2], 9) << "single player reports extra divisions too";
    team.update_agent_leadership(a.id, 12, false); // 9 or more: all nine, extra ones dropped
    EXPECT_EQ(team.divisions[9].leader, -1);
    EXPECT_EQ(team.divisions[8].leader, a.id);
    // A division of -1 releases the agent everywhere and assigns nothing, so the loop expects no
    // leader in any division.
    team.update_agent_leadership(a.id, -1, false);
    for (const Division& d : team.divisions)
        EXPECT_EQ(d.leader, -1);
}

TEST_F(Leaders, SpacingAndTheScriptAccessors) {
    Division& d = teams[2].divisions[0];
    d.change_spacing(-5);
    EXPECT_EQ(d.spacing_code, 1);
    // Starts again from 4 to show the other lower limit: a step of -5 stops at 1 without advanced
    // formation but at 3 with it. The upper limit then turns 3 + 9 into 6.
    d.spacing_code = 4;
    module_settings.use_advanced_formation = 1;
    d.change_spacing(-5);
    EXPECT_EQ(d.spacing_code, 3);
    d.change_spacing(9);
    EXPECT_EQ(d.spacing_code, 6);

    // Each row pairs an accessor with the field it reads, so one loop can write a value and check
    // the translated answer. For example, weapon_order 0 answers 2, while the unlisted order 4
    // answers -1.
    const struct {
        int (*accessor)(int, int);
        int Division::*field;
        std::vector<std::pair<int, int>> values; // field value -> answer
    } accessors[] = {
        {get_division_weapon_order, &Division::weapon_order, {{0, 2}, {1, 3}, {2, 1}, {3, 0}, {4, -1}}},
        {get_division_spacing, &Division::spacing_code, {{1, 1}, {6, 6}}},
        {get_division_movement_order,
         &Division::movement_order,
         {{0, 2}, {1, 0}, {2, 1}, {3, 11}, {4, 14}, {5, -1}}},
        {get_division_riding_order, &Division::riding_order, {{0, 0}, {1, 1}, {2, 2}, {3, -1}}},
        {get_division_fire_order, &Division::fire_at_will, {{0, 1}, {1, 0}, {2, -1}}},
    };
    for (const auto& a : accessors)
        for (const auto& [value, answer] : a.values) {
            teams[2].divisions[0].*a.field = value;
            EXPECT_EQ(a.accessor(2, 0), answer) << value;
            EXPECT_EQ(a.accessor(2, 9), answer) << "9 and above read division 0";
            EXPECT_EQ(a.accessor(2, -3), answer) << "a negative division reads division 0";
        }
    module_settings.use_advanced_formation = 0;
    // fire_at_will is still 2 from the last row, which answered -1 with advanced formation on.
    // With it off the answer 1 therefore comes from hold_fire.
    d.hold_fire = 1;
    EXPECT_EQ(get_division_fire_order(2, 0), 1);
    EXPECT_EQ(get_division_fire_order(8, 0), -1) << "no such Team record";

    Agent& player = soldier(2, 0, controller_player);
    battle.player_agent = player.id;
    EXPECT_FALSE(player_team_fires_at_will()) << "nobody leads";
    // Division 3 has kept its own orders throughout this test, so the changes made to division 0
    // do not affect this answer.
    teams[2].divisions[3].leader = player.id;
    EXPECT_TRUE(player_team_fires_at_will());
}
