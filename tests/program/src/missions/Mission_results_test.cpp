// The end of a battle written back: experience of the player's soldiers, health of heroes and the
// player, killed and wounded soldiers, the player's soldier seeds, and what is skipped.
#include "program/src/data/Campaign_start.h"
#include "program/src/data/Game.h"
#include "program/src/data/Mission_template.h"
#include "program/src/data/Skill.h"
#include "program/src/data/Skill_numbers.h"
#include "program/src/data/Troop.h"
#include "program/src/missions/Mission.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <string>

namespace {

// Checks how apply_agent_results carries the state of a mission's agents back into the game. The
// fixture builds a game of four troops, with a level 13 hero as the player, and a main party whose
// stack numbers equal the troop numbers. A test adds agents with the outcome it needs, applies the
// results once, and reads the party's stacks, the troops and the seed table. An agent stays in its
// mission after that, so a second round within a test starts with a new Mission.
class Mission_results : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_clocks();
        reset_random_generators();
        Engine_log.clear();
        game = std::make_unique<Game>();
        game->troops = std::make_unique<Troop[]>(4);
        game->troop_count = 4;
        game->module_data_loaded = 1;
        game->player_troop = 0;
        game->troops[0].flags = troop_flag_hero;
        game->troops[0].level = 13;
        game->troops[0].hit_points = 50.0f;
        game->troops[1].level = 20;
        game->troops[1].upgrade_troop_1 = 2;
        game->troops[2].level = 5;
        game->troops[2].upgrade_troop_1 = 3;
        game->troops[3].flags = troop_flag_hero;
        skills[skill_first_aid].max_level = 10;
        // The game is lent, not handed over: the fixture's pointer still owns it, and TearDown
        // clears the current game before that pointer goes.
        lend_current_game(game.get());
        main = game->create_party();
        game->main_party_id = main;
        Party& p = game->parties.get(main);
        p.add_troops(*game, 0, 1, 0, 0, true);
        p.add_troops(*game, 1, 10, 0, 0, true);
        p.add_troops(*game, 2, 10, 0, 0, true);
        // Each seed gives away its first index, as 103 starts at index 3, so a shifted entry can
        // be recognised by its value.
        for (int k = 0; k < soldier_seed_rows; ++k)
            game->stack_random_table[1][k] = 100 + k;
    }
    void TearDown() override {
        clear_current_game();
        skills[skill_first_aid].max_level = 0;
        module_settings.set_defaults();
        Engine_log.clear();
    }

    Agent& agent(int troop, int party, int stack, int life = life_alive) {
        Agent& a = *mission->agents.record_at(mission->agents.allocate());
        a.is_horse = 0;
        a.troop_no = troop;
        a.party_no = party;
        a.party_stack = stack;
        a.life_state = life;
        return a;
    }
    Party& party() { return game->parties.get(main); }

    std::unique_ptr<Mission> mission = std::make_unique<Mission>();
    std::unique_ptr<Game> game;
    int main = -1;
};

} // namespace

// The veterans are above the player's level, so half of their 100 points count; the recruits keep
// their full 40. Points that were already turned into members ready for an upgrade are multiplied
// back, so the sum holds whichever way the stack stores them.
TEST_F(Mission_results, ExperienceOfThePlayersSoldiersByLevel) {
    agent(1, main, 1).regular_xp = 100; // level 20 under a level-13 player: 7 / 14
    agent(2, main, 2).regular_xp = 40;  // below the player: all of it
    mission->apply_agent_results();
    const Troop_stack& veterans = party().stacks[1];
    const Troop_stack& recruits = party().stacks[2];
    EXPECT_EQ(static_cast<int>(veterans.xp) + veterans.upgrade_ready * game->get_upgrade_xp(1), 50);
    EXPECT_EQ(static_cast<int>(recruits.xp) + recruits.upgrade_ready * game->get_upgrade_xp(2), 40);
}

// Both agents have party -1, so their health is written back by troop and not through a party
// stack. The player lacks 30 of 60 points and regains 0.3 of that, which makes 39.
TEST_F(Mission_results, HeroesKeepTheirHealthAndThePlayerHeals) {
    game->troops[0].set_skill(skill_first_aid, 4);
    Agent& player = agent(0, -1, -1);
    player.max_hit_points = 60.0f;
    player.hit_points = 30.0f;
    Agent& hero = agent(3, -1, -1);
    hero.hit_points = 12.0f;
    hero.max_hit_points = 40.0f;
    mission->apply_agent_results();
    EXPECT_FLOAT_EQ(game->troops[0].hit_points, 30.0f + 9.0f); // (0.05 x 4 + 0.1) x 30
    EXPECT_FLOAT_EQ(game->troops[3].hit_points, 12.0f) << "only the player heals";
}

TEST_F(Mission_results, KilledAndWoundedLeaveTheirStacksAndTheSeedsFollow) {
    agent(1, main, 1, life_killed).face_variant = 103; // found at index 3
    mission->apply_agent_results();
    EXPECT_EQ(party().stacks[1].count, 9);
    const std::int32_t* row = game->stack_random_table[1];
    EXPECT_EQ(row[2], 102);
    EXPECT_EQ(row[3], 104) << "the later seeds move down";
    EXPECT_EQ(row[30], 131);
    EXPECT_NE(row[31], 131) << "the last entry is drawn anew";
    EXPECT_LT(row[31], 32768);

    // A seed not among the first count entries changes nothing.
    std::int32_t before[soldier_seed_rows];
    std::copy(row, row + soldier_seed_rows, before);
    // A new mission keeps the soldier killed above from being counted again; the party and the
    // seeds carry on from the first round.
    mission = std::make_unique<Mission>();
    agent(1, main, 1, life_killed).face_variant = 120; // beyond the 8 left after this kill
    mission->apply_agent_results();
    EXPECT_TRUE(std::equal(row, row + soldier_seed_rows, before));
    EXPECT_EQ(party().stacks[1].count, 8);

    // A wounded soldier's seed goes to the end of the members.
    mission = std::make_unique<Mission>();
    // Seed 100 stands at index 0 and moves to index 7, the last of the 8 members, while those
    // between move down by one. The stack's count stays at 8, as the wounded remain members.
    agent(1, main, 1, life_unconscious).face_variant = 100;
    mission->apply_agent_results();
    EXPECT_EQ(party().stacks[1].wounded, 1);
    EXPECT_EQ(row[0], 101);
    EXPECT_EQ(row[7], 100);
}

// A result is written only if party, stack and troop fit together. The two stacks of the main
// party keep their 10 members although three killed agents name that party or a missing one.
TEST_F(Mission_results, AgentsWithoutAFittingStackAreSkipped) {
    agent(1, main, 2, life_killed);  // stack 2 holds another troop
    agent(1, main, 40, life_killed); // outside the stacks
    agent(1, 77, 1, life_killed);    // no such party
    const int gone = game->create_party();
    game->parties.get(gone).add_troops(*game, 1, 1, 0, 0, true);
    agent(1, gone, 0, life_killed);
    agent(1, gone, 0, life_killed); // a second kill in a stack of one: no count below 0
    mission->apply_agent_results();
    EXPECT_EQ(party().stacks[1].count, 10);
    EXPECT_EQ(party().stacks[2].count, 10);
    EXPECT_EQ(game->parties.get(gone).stacks[0].count, 0);
}

TEST_F(Mission_results, NegativeHeroHealthIsClearedForThePartiesOfTheEncounter) {
    game->troops[3].hit_points = -4.0f;
    party().add_troops(*game, 3, 1, 0, 0, true);
    Meta_mission::clear_negative_hero_health(main);
    EXPECT_FLOAT_EQ(game->troops[3].hit_points, 0.0f);
}
