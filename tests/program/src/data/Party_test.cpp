// Parties and their troop stacks: the table, the stack list, accounting, skills, speed, attachment
// trees and transfers.
#include "program/src/services/Null_providers.h"
#include "Data_test_support.h"
#include "program/src/data/Faction.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Party_template.h"
#include "program/src/data/Skill.h"
#include "program/src/data/Troop.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorClock.h"

#include <cmath>
#include <memory>
#include <tuple>

namespace {

// Indices into the troop table that SetUp builds. The enum is unscoped so that they pass as plain
// ints, and troop_total must stay last because it sizes the table. The traits noted here are set
// in SetUp, so the two have to change together.
enum Test_troop : int {
    player = 0,
    lord = 1,
    companion = 2,
    recruit = 3, // upgrades
    rider = 4,   // flag 0x400, upgrades
    peasant = 5, // no upgrade
    bandit = 6,
    wounded_hero = 7,
    troop_total = 8,
};

// Steps the generator's linear congruence on a copy, so a test can count draws by comparing seeds.
// The arithmetic wraps modulo 2^32; a seed of 1 becomes 214013 + 2531011 = 2745024 after one draw.
std::uint32_t seed_after(std::uint32_t seed, int draws) {
    for (int i = 0; i < draws; ++i)
        seed = seed * 214013u + 2531011u;
    return seed;
}

// hook_value works in both directions: for the limits it is the script's answer, for the upgrade
// experience it records the value that was passed in. hook_party keeps the party id of the last
// limit question that was answered.
std::int64_t hook_value = 0;
int hook_party = -1;

// The game scripts that answer the limits and the upgrade experience; none runs until a test says so.
class Script_answers : public Null_game_script_service {
  public:
    // Both switches start false, so the built-in formulas apply by default. A return of false
    // tells the caller that no script ran; true means that value holds the answer.
    bool limits_answered = false;
    bool upgrade_xp_answered = false;
    bool party_companion_limit(int party_id, std::int64_t& value) override {
        return answer_limit(party_id, value);
    }
    bool party_prisoner_limit(int party_id, std::int64_t& value) override {
        return answer_limit(party_id, value);
    }
    // Records the incoming value and leaves it as it was while reporting success. This shows what
    // the caller preset and that it then uses whatever value holds.
    bool upgrade_xp(int, std::int64_t& value) override {
        if (!upgrade_xp_answered) return false;
        hook_value = value;
        return true;
    }

  private:
    // The method can be const because what it changes are the two variables outside the class.
    bool answer_limit(int party_id, std::int64_t& value) const {
        if (!limits_answered) return false;
        hook_party = party_id;
        value = hook_value;
        return true;
    }
};

// Builds a small game of eight troops over known skills and settings, so the numbers in the tests
// can be worked out by hand. Skills and settings are shared by the whole program and are put back
// in TearDown.
class Parties : public Data_test {
  protected:
    void SetUp() override {
        Data_test::SetUp();
        reset_clocks();
        reset_random_generators();
        // The settings have to be saved before the assignments below, otherwise TearDown would
        // restore the test's values.
        settings_before = module_settings;
        program_context().set_game_scripts(script_answers);
        // Clearing the flags switches off the leader bonus that flag 0x10 brings; a test that
        // wants it sets the flag itself.
        for (int s = 0; s < skill_count; ++s) {
            skill_before[s] = {skills[s].max_level, skills[s].flags};
            skills[s].max_level = 10;
            skills[s].flags = 0;
        }
        // With these thresholds, a hero at 5 hit points counts as wounded and one at 50 as
        // healthy.
        module_settings.hero_wounded_treshold = 20;
        module_settings.player_wounded_treshold = 10;
        module_settings.skill_leadership_bonus = 5;
        module_settings.base_companion_limit = 10;
        module_settings.skill_prisoner_management_bonus = 5;
        game = std::make_unique<Game>();
        game->troops = std::make_unique<Troop[]>(troop_total);
        game->troop_count = troop_total;
        game->module_data_loaded = 1;
        for (int t : {player, lord, companion, wounded_hero})
            game->troops[t].flags = troop_flag_hero;
        game->troops[rider].flags = 0x400;
        // The recruit's upgrade sits in the first field and the rider's in the second, so code
        // that looked at the first field alone would take the rider for a troop without an
        // upgrade.
        game->troops[recruit].upgrade_troop_1 = rider;
        game->troops[rider].upgrade_troop_2 = peasant;
        for (int t = 0; t < troop_total; ++t)
            game->troops[t].hit_points = 50;
        // This must follow the loop, which gives every troop 50 hit points and would heal the hero
        // again.
        game->troops[wounded_hero].hit_points = 5;
        game->player_troop = player;
    }
    // The game is released here and not left to the fixture's destructor. That would run after
    // Data_test::TearDown, and since members go in reverse order of declaration, script_answers
    // would be gone before the game.
    void TearDown() override {
        game.reset();
        module_settings = settings_before;
        for (int s = 0; s < skill_count; ++s) {
            skills[s].max_level = skill_before[s].first;
            skills[s].flags = skill_before[s].second;
        }
        Data_test::TearDown();
    }

    Party& party(int id) { return game->parties.get(id); }
    // Fills a party through add_troops with the limits ignored. Equal troops merge and members go
    // before prisoners, so the resulting order can differ from the list. A stack is written as
    // count, troop, flags, with the wounded in fifth place.
    int new_party(std::initializer_list<Troop_stack> stacks = {}) {
        const int id = game->create_party();
        for (const Troop_stack& s : stacks)
            party(id).add_troops(*game, s.troop, s.count, s.flags, s.wounded, true);
        return id;
    }
    // Puts the hit points back after the skill is set, so raising a skill cannot change who counts
    // as wounded: wounded_hero stays at 5.
    void set_skill(int troop, int skill, int level) {
        const float hp = game->troops[troop].hit_points;
        game->troops[troop].set_skill(skill, level);
        game->troops[troop].hit_points = hp;
    }

    std::unique_ptr<Game> game;
    Module_settings settings_before;
    Script_answers script_answers;
    // One pair for each skill: the maximum level first, then the flags.
    std::pair<std::uint32_t, std::uint32_t> skill_before[skill_count];
};

// Stack troops in order, prisoners negated.
std::vector<int> layout(const Party& p) {
    // Troop 0 has no negative, so the player would look the same as a member or a prisoner.
    std::vector<int> out;
    for (int i = 0; i < p.stack_count; ++i)
        out.push_back(p.stacks[static_cast<std::size_t>(i)].flags & 1
                          ? -p.stacks[static_cast<std::size_t>(i)].troop
                          : p.stacks[static_cast<std::size_t>(i)].troop);
    return out;
}

TEST_F(Parties, TheTableHandsOutSlot15FirstAndEveryConstructionDrawsFour) {
    // The seed has to be read before create_party, because the first party also brings in the
    // first page of records.
    const std::uint32_t before = Random_seed;
    const int id = game->create_party();
    EXPECT_EQ(id, 0);
    EXPECT_EQ(game->parties.find_slot(id), 15) << "a fresh page hands out its highest slot first";
    // The page builds 16 records at 4 draws each, and the reset of the new party draws 4 more: 68
    // in all. A draw added to either place would shift every later random number of a new game.
    EXPECT_EQ(Random_seed, seed_after(before, 16 * 4 + 4)) << "16 constructions and the party's reset";

    const Party& p = party(id);
    EXPECT_EQ(p.in_use, 1);
    EXPECT_EQ(p.faction, -1);
    EXPECT_EQ(p.map_event, -1);
    EXPECT_EQ(p.attached_to, -1);
    EXPECT_EQ(p.truce_sensitive, -1);
    EXPECT_EQ(p.bonus_terrain, -1);
    EXPECT_FLOAT_EQ(p.radius, 0.15f);
    EXPECT_FLOAT_EQ(p.visibility, -1000.0f);
    EXPECT_FLOAT_EQ(p.morale, 0.7f);
    EXPECT_FLOAT_EQ(p.direction[0], 1.0f);
    EXPECT_FLOAT_EQ(p.heading_offset[0], 0.1f);
    EXPECT_FLOAT_EQ(p.speed_multiplier, 1.0f);
    EXPECT_FLOAT_EQ(p.patrol_spread, 10.0f);
    EXPECT_FLOAT_EQ(p.initiative, 1.0f);
    EXPECT_FLOAT_EQ(p.last_followed_position[1], -1000000.0f);
    EXPECT_EQ(p.changed, 1);
    EXPECT_EQ(p.icon_dirty, 1);
    EXPECT_EQ(p.stack_count, 0);
    // The stack array has 32 entries although stack_count is 0, so its size does not tell how many
    // stacks are in use. Spare entries hold troop -1.
    EXPECT_EQ(p.stacks.size(), 32u);
    EXPECT_EQ(p.stacks[31].troop, -1);
    EXPECT_GE(p.track_interval, 0.5f);
    EXPECT_LT(p.track_interval, 1.9f);
    for (float offset : p.follow_offset) {
        EXPECT_GE(offset, -1.0f);
        EXPECT_LT(offset, 1.0f);
    }
    // The timer starts as if it had been set one second ago, not at zero.
    EXPECT_NEAR(p.follow_timer.get_elapsed_time(), 1.0f, 1e-5f);

    // A removed party still resolves until the next save, but is no longer valid or walked.
    const int other = game->create_party();
    game->remove_party(id);
    EXPECT_EQ(party(id).in_use, 2);
    EXPECT_FALSE(game->parties.is_valid_id(id));
    EXPECT_EQ(game->parties.first_valid_id(), other);
    int walk = other;
    // With other the last live party, the walk ends at next_id, the first id not yet handed out. A
    // loop over parties has to stop there.
    EXPECT_EQ(game->parties.next_valid_id(walk), game->parties.next_id);
}

TEST_F(Parties, AMapEventResetDrawsItsDirectionOnce) {
    Map_event_pool& pool = game->map_events;
    const int slot = pool.allocate();
    EXPECT_EQ(slot, 15);
    Map_event& event = pool.record_of_slot(slot);
    EXPECT_EQ(event.slot, 15);
    EXPECT_EQ(event.serial, 0);
    EXPECT_EQ(pool.record_of_slot(pool.allocate()).serial, 1);
    // The event is given a type and a text first, so that the reset has something to clear.
    event.type = 1;
    event.text = "battle";
    const std::uint32_t before = Random_seed;
    event.reset();
    EXPECT_EQ(Random_seed, seed_after(before, 1));
    EXPECT_EQ(event.type, 0);
    EXPECT_TRUE(event.text.is_empty());
    EXPECT_FLOAT_EQ(event.radius, 0.3f);
    EXPECT_FLOAT_EQ(event.visibility, -10000.0f);
    EXPECT_EQ(event.sound, -1);
    // One draw is enough for the direction because it is a unit vector: a single angle settles
    // both components.
    EXPECT_NEAR(std::hypot(event.direction[0], event.direction[1]), 1.0, 1e-6);
}

TEST_F(Parties, AddingTroopsKeepsMembersBeforePrisonersAndRespectsTheCaps) {
    const int id = new_party({{5, bandit, 1}, {3, lord, 1}});
    Party& p = party(id);
    // Building the party has already marked it as changed, so the mark is cleared to see what the
    // next call does.
    p.changed = 0;
    EXPECT_EQ(p.add_troops(*game, recruit, 0, 0, 0, false), 0);
    EXPECT_EQ(p.changed, 0) << "adding nothing changes nothing";

    // The result is the index of the stack that took the troops. The two prisoner stacks move from
    // 0 and 1 to 1 and 2, so an index kept from before an add can be out of date.
    EXPECT_EQ(p.add_troops(*game, recruit, 4, 0, 1, false), 0) << "before the first prisoner stack";
    EXPECT_EQ(p.add_troops(*game, peasant, 2, 0, 0, false), 1);
    EXPECT_EQ(layout(p), (std::vector<int>{recruit, peasant, -bandit, -lord}));
    EXPECT_EQ(p.add_troops(*game, recruit, 3, 0, 2, false), 0) << "an existing stack grows";
    // 4 + 3 soldiers and 1 + 2 wounded. Members come to 7 + 2 = 9 and prisoners to 5 + 3 = 8.
    EXPECT_EQ(p.stacks[0].count, 7);
    EXPECT_EQ(p.stacks[0].wounded, 3);
    EXPECT_EQ(p.num_members(), 9);
    EXPECT_EQ(p.num_prisoners(), 8);
    EXPECT_EQ(p.count_member_stacks(), 2);

    // Counts that scripts drive saturate instead of wrapping.
    EXPECT_EQ(p.add_troops(*game, peasant, INT32_MAX, 0, 0, false), 1);
    EXPECT_EQ(p.stacks[1].count, INT32_MAX);
    // The sum is 2,147,483,654, beyond 32 bits signed: a stack's count saturates, but totals over
    // stacks are taken in 64 bits.
    EXPECT_EQ(p.num_members(), 7ll + INT32_MAX);

    // The 513th stack is refused.
    const int full = new_party();
    // The ids from 100 up lie outside the troop table and differ from one another, so no two merge
    // and each call makes a stack of its own.
    for (int i = 0; i < party_max_stacks; ++i)
        party(full).add_troops(*game, 100 + i, 1, 0, 0, true);
    party(full).changed = 0;
    EXPECT_EQ(party(full).add_troops(*game, 9999, 1, 0, 0, true), -1);
    // The refused add marks the party as changed, unlike the add of zero troops above.
    EXPECT_EQ(party(full).changed, 1);
    EXPECT_EQ(party(full).stack_count, party_max_stacks);
}

TEST_F(Parties, TheLimitsFlagRefusesMembersAtTheCompanionLimitButTakesPrisoners) {
    set_skill(lord, 2, 1); // prisoner limit 5
    const int id = new_party({{1, lord, 0}, {9, recruit, 0}});
    Party& p = party(id);
    p.flags |= party_flag_limits;
    // The base of 10 plus nothing for leadership or allowance. One lord and nine recruits make ten
    // members, so the party is exactly at its limit.
    ASSERT_EQ(p.get_companion_limit(*game), 10);
    EXPECT_EQ(p.add_troops(*game, peasant, 1, 0, 0, false), -1);
    EXPECT_EQ(p.add_troops(*game, peasant, 1, 0, 0, true), 2) << "limits ignored";
    // This call returns how many were taken, not a stack index. The limit is compared with the
    // count before the add: 0 and then 4 are below 5, so 4 and then 3 are taken whole and the
    // party ends with 7; at 7 nothing more is taken.
    EXPECT_EQ(game->add_troops_to_party(id, bandit, 4, true), 4);
    EXPECT_EQ(game->add_troops_to_party(id, bandit, 3, true), 3) << "one below the limit still takes all";
    EXPECT_EQ(game->add_troops_to_party(id, bandit, 1, true), 0) << "at the prisoner limit";
}

TEST_F(Parties, AnEmptiedStackGoesAndThePlayersSeedRowsMoveUp) {
    const int id = new_party({{1, player, 0}, {3, recruit, 0}, {2, peasant, 0}, {1, bandit, 1}});
    game->main_party_id = id;
    // The value tells where a seed began: 205 is row 2, column 5. Seed rows run parallel to the
    // stacks of the main party, so the party must be made the main one first.
    for (int r = 0; r < 32; ++r)
        for (int k = 0; k < 32; ++k)
            game->stack_random_table[r][k] = r * 100 + k;
    Party& p = party(id);
    // Taking 2 of 3 recruits leaves the stack in place, and the result is false. The next removal
    // asks for 5, gets the last one and takes the stack away with it.
    EXPECT_FALSE(p.remove_troops_from_stack(1, 2, &game->stack_random_table, false));
    EXPECT_EQ(p.stacks[1].count, 1);
    EXPECT_EQ(game->remove_troops_from_party(id, recruit, 5, false, false), 1) << "only what the stack holds";
    EXPECT_EQ(layout(p), (std::vector<int>{player, peasant, -bandit}));
    EXPECT_EQ(p.stacks.size(), 32u);
    EXPECT_EQ(p.stacks[3].troop, -1);
    EXPECT_EQ(game->stack_random_table[1][5], 205) << "row 2 moved up";
    EXPECT_EQ(game->stack_random_table[2][0], 300) << "row 3 moved up";
    EXPECT_EQ(game->stack_random_table[3][0], 300) << "rows stop at the new stack count";
    EXPECT_EQ(game->remove_troops_from_party(id, peasant, 1, true, false), 0) << "no prisoner stack of it";
    // An index outside the list answers -1 and does not read past the stacks.
    EXPECT_EQ(p.stack_troop(-1), -1);
    EXPECT_EQ(p.stack_troop(40), -1);
}

TEST_F(Parties, CountMasksExcludeWhatTheyName) {
    game->troops[lord].hit_points = 5; // wounded
    const int id = new_party({{1, player, 0}, {1, lord, 0}, {10, recruit, 0, 0, 4}, {3, bandit, 1}});
    const Party& p = party(id);
    // The whole is 1 + 1 + 10 + 3 = 15. count_healthy takes off the 4 wounded recruits but not the
    // wounded lord, whose state is in his troop record: 15 - 4 = 11. Without prisoners and heroes,
    // 10 - 4 = 6 remain.
    const struct {
        unsigned mask;
        std::int64_t expected;
    } cases[] = {
        {0, 15},
        {count_no_player, 14},
        {count_no_leader, 14},
        {count_no_heroes, 13},
        {count_no_wounded_heroes, 14},
        {count_no_regulars, 2},
        {count_no_prisoners, 12},
        {count_healthy, 11},
        {count_healthy | count_no_prisoners | count_no_heroes, 6},
    };
    for (const auto& c : cases)
        EXPECT_EQ(p.count_members(*game, c.mask), c.expected) << std::hex << c.mask;
    // Positions count soldiers, not stacks, and skip those the mask excludes. The player is 0, the
    // lord 1, and the recruits begin at 2; with heroes masked out they begin at 0. The last
    // position is 14, so 15 answers -1.
    EXPECT_EQ(p.stack_at_member_position(*game, 0, 0), 0);
    EXPECT_EQ(p.stack_at_member_position(*game, 2, 0), 2);
    EXPECT_EQ(p.stack_at_member_position(*game, 0, count_no_heroes), 2);
    EXPECT_EQ(p.stack_at_member_position(*game, 15, 0), -1);
}

TEST_F(Parties, HeroesSortFirstStablyAndAHeroMayPushOutARegularStack) {
    const int id = new_party({{2, recruit, 0},
                              {1, lord, 0},
                              {3, peasant, 0},
                              {1, companion, 0},
                              {1, bandit, 1},
                              {1, wounded_hero, 1}});
    Party& p = party(id);
    p.sort_heroes_first(*game);
    // The sort works within members and within prisoners. Lord stays before companion and recruit
    // before peasant, as they were added.
    EXPECT_EQ(layout(p), (std::vector<int>{lord, companion, recruit, peasant, -wounded_hero, -bandit}));

    EXPECT_EQ(p.add_new_stack(*game, rider, 2, 0, 0), 4) << "a member stack before the prisoners";
    // add_new_stack refuses a troop that already has such a stack, where add_troops would let the
    // stack grow.
    EXPECT_EQ(p.add_new_stack(*game, rider, 2, 0, 0), -1) << "never merged";

    // 256 member stacks: a hero drops the last regular member stack; a regular is refused.
    const int full = new_party({{1, lord, 0}, {1, bandit, 1}});
    // With the lord this makes 256 member stacks, of troops 100 to 354. The companion therefore
    // pushes out 354 and takes index 255, and the prisoner stays at 256.
    for (int i = 0; i < 255; ++i)
        party(full).add_troops(*game, 100 + i, 1, 0, 0, true);
    ASSERT_EQ(party(full).count_member_stacks(), 256);
    EXPECT_EQ(party(full).add_new_stack(*game, 999, 1, 0, 0), -1);
    EXPECT_EQ(party(full).add_new_stack(*game, companion, 1, 0, 0), 255);
    EXPECT_EQ(party(full).count_member_stacks(), 256);
    EXPECT_EQ(game->count_troops_of_kind(full, 354, false), 0) << "the last regular stack went";
    EXPECT_EQ(party(full).stack_troop(256), bandit);

    // Only heroes: nothing to drop, so the hero is refused rather than looping.
    const int heroes = new_party();
    // The stacks are written directly, because add_troops would merge the lords into one stack.
    party(heroes).set_stack_count(256);
    for (int i = 0; i < 256; ++i)
        party(heroes).stacks[static_cast<std::size_t>(i)] = {1, lord, 0, 0, 0, 0, 0};
    EXPECT_EQ(party(heroes).add_new_stack(*game, companion, 1, 0, 0), -1);
}

TEST_F(Parties, SkillsComeFromHealthyHeroesAndFlaggedSkillsAddTheLeaderBonus) {
    set_skill(lord, 3, 2);
    set_skill(companion, 3, 6);
    set_skill(wounded_hero, 3, 9);
    const int id = new_party({{1, lord, 0}, {1, companion, 0}, {1, wounded_hero, 0}, {4, recruit, 0}});
    Party& p = party(id);
    // The party's level is the best among its healthy heroes: 2 from the lord, 6 from the
    // companion. The 9 of the wounded hero does not count.
    EXPECT_EQ(p.get_skill_level(*game, 3), 6);
    p.stacks[1].flags = 0x40; // a flagged hero stack lends nothing
    EXPECT_EQ(p.get_skill_level(*game, 3), 2);
    p.stacks[1].flags = 0;
    game->troops[lord].hit_points = 1; // the leader is wounded
    skills[3].flags = 0x10;
    EXPECT_EQ(p.get_skill_level(*game, 3), 6) << "no leader bonus from a wounded leader";
    game->troops[lord].hit_points = 50;

    // The best level here is the higher of the leader's and the companion's 6, and the leader's
    // own level then adds a bonus. Level 1 adds 0, level 5 adds 2 and level 10 adds 4, so the
    // total may pass the maximum level of 10.
    for (const auto& [level, expected] : {std::pair{10, 10 + 4}, {1, 6}, {5, 6 + 2}}) {
        set_skill(lord, 3, level);
        EXPECT_EQ(p.get_skill_level(*game, 3), expected) << level;
    }
    EXPECT_EQ(p.get_skill_level(*game, -1), 0);
    EXPECT_EQ(p.get_skill_level(*game, 42), 0);

    // A troop outside the table is a regular without skills.
    const int stray = new_party({{3, 500, 0}, {1, companion, 0}});
    EXPECT_EQ(party(stray).get_skill_level(*game, 3), 6);
    EXPECT_EQ(party(stray).count_members(*game, count_no_heroes), 3);
    EXPECT_EQ(game->get_upgrade_xp(500), 1000);
}

TEST_F(Parties, LimitsComeFromTheScriptsWhenTheyRunElseFromSkillsAndSettings) {
    set_skill(lord, 1, 3);
    set_skill(lord, 2, 2);
    game->troops[lord].companion_allowance = 4;
    const int id = new_party({{1, lord, 0}});
    // Skill 1 is weighed by the leadership setting and skill 2 by the prisoner setting: 15 + 10 +
    // 4 = 29 companions and 10 prisoners. The allowance comes from the leader's own record.
    EXPECT_EQ(party(id).get_companion_limit(*game), 3 * 5 + 10 + 4);
    EXPECT_EQ(party(id).get_prisoner_limit(*game), 2 * 5);
    EXPECT_EQ(party(new_party()).get_companion_limit(*game), 10) << "no leader";

    script_answers.limits_answered = true;
    hook_value = 77;
    EXPECT_EQ(party(id).get_companion_limit(*game), 77);
    EXPECT_EQ(hook_party, id);
    // 2^40 does not fit the result and is clamped. Cutting it to its low 32 bits would give a
    // limit of 0.
    hook_value = 1ll << 40;
    EXPECT_EQ(party(id).get_prisoner_limit(*game), INT32_MAX);
}

TEST_F(Parties, UpgradeExperienceFollowsTheLevelTableThreeLevelsOn) {
    for (int level : {1, 10, 60, 61, 62}) {
        game->troops[recruit].level = level;
        // The entry is capped at 63, so levels 60, 61 and 62 share one result; level 1 reads entry
        // 4.
        const int entry = std::min(level + 3, 63);
        EXPECT_EQ(game->get_upgrade_xp(recruit), static_cast<int>(troop_level_experience[entry] * 0.006 + 30))
            << level;
    }
    game->troops[recruit].level = 1;
    // 13.776 + 30 is 43.776, and the fraction is dropped, not rounded.
    EXPECT_EQ(game->get_upgrade_xp(recruit), 43); // 2296 x 0.006 + 30
    EXPECT_EQ(game->get_upgrade_xp(-1), 1000);
    script_answers.upgrade_xp_answered = true;
    EXPECT_EQ(game->get_upgrade_xp(recruit), 1000) << "a script that ran answers with its register";
    EXPECT_EQ(hook_value, 1000) << "preset to 1000";
}

TEST_F(Parties, ExperienceMakesSoldiersReadyUntilAllAre) {
    game->troops[recruit].level = 1; // 43 a soldier
    const int id = new_party({{5, recruit, 0}, {1, lord, 0}, {4, peasant, 0}});
    Party& p = party(id);
    p.stacks[0].upgrade_ready = 3;
    // 50 pays for one soldier at 43 and leaves 7. The next 500 would pay for 11 more, but one
    // soldier is left to make ready, so the count stops at 5 and the remainder is discarded.
    p.add_xp_to_stack(*game, 0, 50);
    EXPECT_EQ(p.stacks[0].upgrade_ready, 4);
    EXPECT_FLOAT_EQ(p.stacks[0].xp, 7.0f);
    p.add_xp_to_stack(*game, 0, 500);
    EXPECT_EQ(p.stacks[0].upgrade_ready, 5);
    EXPECT_FLOAT_EQ(p.stacks[0].xp, 0.0f) << "all ready: nothing is kept";
    p.add_xp_to_stack(*game, 2, 500);
    EXPECT_FLOAT_EQ(p.stacks[2].xp, 0.0f) << "no upgrade target";
    EXPECT_EQ(p.stacks[2].upgrade_ready, 0);
    p.add_xp_to_stack(*game, 1, 120);
    // A hero's experience goes to the troop record and not to the stack.
    EXPECT_EQ(game->troops[lord].experience, 120);
}

TEST_F(Parties, BaseSpeedIsZeroWhenEmptyAndFollowsTheFormula) {
    const int empty = new_party();
    // A value of 3 is planted so that the test sees the empty party's 0 written to base_speed as
    // well as returned.
    party(empty).base_speed = 3;
    EXPECT_FLOAT_EQ(party(empty).compute_base_speed(*game), 0.0f);
    EXPECT_FLOAT_EQ(party(empty).base_speed, 0.0f);

    // A lord on foot (skill 25 at 2, path-finding 3) with 10 recruits, 2 prisoners and a
    // companion attached with 4 riders (riding 1) and a sack of goods.
    set_skill(lord, 25, 2);
    set_skill(lord, 14, 3);
    set_skill(rider, 24, 1);
    item_kinds = std::make_unique<Item_kind[]>(2);
    item_kinds[0].flags = item_type_goods;
    item_kinds[0].weight = 40;
    item_kinds[1].flags = item_type_horse;
    item_kind_count = 2;
    // The goods and the two horses lie in the companion's inventory, not the lord's, so they count
    // only if the calculation takes in attached parties.
    game->troops[companion].inventory[0].kind = 0;
    game->troops[companion].inventory[1].kind = 1;
    game->troops[companion].inventory[2].kind = 1;
    const int id = new_party({{1, lord, 0}, {10, recruit, 0}, {2, bandit, 1}});
    const int escort = new_party({{1, companion, 0}, {4, rider, 0}});
    game->attach_party(escort, id);
    party(id).flags2 = 0x00010000; // one unit of load
    party(id).morale = 0.9f;
    party(id).starvation = 0.5f;
    const float speed = party(id).compute_base_speed(*game);
    // The kinds are released as soon as the speed is known, so that a failing check below cannot
    // leave them behind in the global table.
    item_kinds.reset();
    item_kind_count = 0;

    const double lord_speed = (2 * 0.04 + 1.05) * 6.9, plain = 6.9, mounted = (0.04 + 1.2) * 6.9;
    const double companion_speed = 1.05 * 6.9;
    // The 12 walkers are the 10 recruits and the 2 prisoners. S is 7.797 + 82.8 + 7.245 + 34.224,
    // about 132.07.
    const double S = lord_speed + 12 * plain + companion_speed + 4 * mounted;
    const double T = 18, W = 50 + 40, H = 2, M = 16, R = 2;
    // T counts all 18 heads and M the 16 who are no prisoners. So D = 18 + 8 + 3 = 29 and G = 1 +
    // 1 + 16 + 16 = 34, which gives a speed of about 5.53. Horses raise D, which spreads the load,
    // but also G, which slows the party.
    const double D = T + 4 * H + 3, G = R / 2 + H / 2 + M + 16;
    const double expected = 1 / (0.007 * W / D + 1) * (2.6 * (0.03 * 3 + 1)) * ((0.9 - 0.5) * 0.05 + 1) *
                            (1 - 0.5 * 0.1) * (0.8 * S / T + 0.2 * plain) / std::log(G);
    EXPECT_NEAR(speed, expected, expected * 1e-5);
    EXPECT_FLOAT_EQ(party(id).base_speed, speed);
}

TEST_F(Parties, TheMergedTreeMatchesTheCollectedTreeStackForStack) {
    // The trees hold the hard cases: a troop outside the table (900), recruits in two parties, and
    // the lord as a member in one party and a prisoner in another.
    const int root = new_party({{4, recruit, 0}, {1, lord, 0}, {2, bandit, 1}, {3, 900, 0}});
    const int a = new_party({{1, companion, 0}, {6, recruit, 0, 0, 2}, {1, wounded_hero, 1}, {5, 900, 0}});
    const int b = new_party({{2, bandit, 1}, {7, peasant, 0}, {1, lord, 1}});
    game->attach_party(a, root);
    game->attach_party(b, a);
    Party& collected = game->scratch_party();
    // Two ways to the same result: one fills a party, the other writes to party_tree_stacks and
    // returns the count. A change to how either merges or sorts has to be made in both.
    game->collect_party_tree_troops(root, collected);
    const int n = game->merge_party_tree_troops(root);
    ASSERT_EQ(n, collected.stack_count);
    for (int i = 0; i < n; ++i) {
        const Troop_stack& x = collected.stacks[static_cast<std::size_t>(i)];
        const Troop_stack& y = game->party_tree_stacks[static_cast<std::size_t>(i)];
        EXPECT_EQ(std::tie(x.troop, x.count, x.flags, x.wounded),
                  std::tie(y.troop, y.count, y.flags, y.wounded))
            << i;
    }
    // The lord keeps two stacks, as a member and a prisoner of the same troop do not merge. The
    // heroes come first on both sides, in the order the tree is walked.
    EXPECT_EQ(layout(collected),
              (std::vector<int>{lord, companion, recruit, 900, peasant, -wounded_hero, -lord, -bandit}));
}

TEST_F(Parties, AttachmentsMoveWholeAndNeverCloseACycle) {
    const int a = new_party(), b = new_party(), c = new_party(), d = new_party();
    game->attach_party(c, a);
    game->attach_party(d, a);
    party(a).changed = 0;
    game->attach_party(c, a);
    // Attaching c to its own parent again must not move it to the end of the list.
    EXPECT_EQ(party(a).attached, (std::vector<int>{c, d}));
    EXPECT_EQ(party(a).changed, 0) << "the same parent changes nothing";

    party(c).attached_as_escort = 1;
    game->attach_party(c, b);
    EXPECT_EQ(party(a).attached, (std::vector<int>{d}));
    game->attach_party(a, b);
    EXPECT_EQ(party(b).attached, (std::vector<int>{c, a}));
    // The escort mark belongs to the old attachment and is cleared by the move. Party d was not
    // touched, but it went along with a, so its root is now b.
    EXPECT_EQ(party(c).attached_as_escort, 0);
    EXPECT_EQ(game->root_party(d), b);

    // At this point d hangs from a and a from b. The three refusals are a grandchild as parent,
    // the party itself, and a direct child.
    for (const auto& [child, parent] : {std::pair{b, d}, {b, b}, {a, d}}) {
        // The log is emptied for each pair, so a warning from an earlier pair cannot satisfy the
        // check.
        Engine_log.clear();
        game->attach_party(child, parent);
        EXPECT_NE(log_text().find("would close a cycle"), std::string::npos) << child << " to " << parent;
    }
    EXPECT_EQ(party(b).attached_to, -1);
    EXPECT_EQ(party(d).attached, std::vector<int>{});
    EXPECT_EQ(party(a).attached_to, b);

    // A cycle that a damaged save brings cannot hang the walks, and loading cuts it.
    party(b).attached_to = d;
    party(d).attached.push_back(b);
    int ids[party_tree_max], n = 0;
    game->collect_party_tree(b, ids, n);
    EXPECT_EQ(n, 4);
    // One link is cut, and the four parties then form a single tree with one root again.
    EXPECT_EQ(game->break_attachment_cycles(), 1);
    EXPECT_EQ(game->root_party(d), game->root_party(b));
    n = 0;
    game->collect_party_tree(game->root_party(b), ids, n);
    EXPECT_EQ(n, 4);
}

TEST_F(Parties, SpecialAttachmentsNeedAnEncounterAndSpareItsOwnParties) {
    const int main_party = new_party(), encounter = new_party(), helper = new_party(), other = new_party();
    game->main_party_id = main_party;
    game->encounter_party = encounter;
    game->encounter_helper = helper;
    game->attach_to_special_party(other, 1);
    EXPECT_EQ(party(other).attached_to, -1) << "no encounter in progress";
    game->encounter_flag = 1;
    // The three parties of the encounter cannot be attached through this call, even to one
    // another.
    for (int refused : {main_party, encounter, helper}) {
        game->attach_to_special_party(refused, 0);
        EXPECT_EQ(party(refused).attached_to, -1) << refused;
    }
    // The number selects the parent: 0 is the main party, 1 the encounter and 2 the helper. Each
    // pass moves the same party on, which is why the encounter's own list is empty at the end.
    for (const auto& [which, parent] : {std::pair{0, main_party}, {1, encounter}, {2, helper}}) {
        game->attach_to_special_party(other, which);
        EXPECT_EQ(party(other).attached_to, parent) << which;
        EXPECT_EQ(party(other).attached_as_escort, 1);
    }
    EXPECT_EQ(party(encounter).attached, std::vector<int>{});
}

TEST_F(Parties, EmptyStacksGoAndWhatIsLeftIsClamped) {
    const int id = new_party({{1, player, 0}, {4, recruit, 0, 0, 3}, {2, peasant, 0}, {1, lord, 0}});
    game->main_party_id = id;
    for (int r = 0; r < 4; ++r)
        game->stack_random_table[r][0] = r;
    Party& p = party(id);
    // The counts are written directly to make a state that the normal calls would not leave: two
    // recruits with three wounded and four ready. Both figures are cut down to 2.
    p.stacks[1].count = 2;
    p.stacks[1].upgrade_ready = 4;
    p.stacks[2].count = 0;
    p.stacks[3].wounded = 5; // a hero's wounds live in its record: left alone
    game->remove_empty_stacks(id);
    EXPECT_EQ(layout(p), (std::vector<int>{player, recruit, lord}));
    EXPECT_EQ(p.stacks[1].wounded, 2);
    EXPECT_EQ(p.stacks[1].upgrade_ready, 2);
    EXPECT_EQ(p.stacks[2].wounded, 5);
    // The lord moves from stack 3 to 2, and the seed row with the value 3 moves with him.
    EXPECT_EQ(game->stack_random_table[2][0], 3) << "the seeds follow the stacks";
}

TEST_F(Parties, RelationsComeFromTheFactionsAndFactionMarksReachItsParties) {
    game->factions = std::make_unique<Faction[]>(2);
    game->faction_count = 2;
    game->factions[0].relations = {1.0f, -0.4f};
    const int a = new_party(), b = new_party(), c = new_party();
    party(a).faction = 0;
    party(b).faction = 1;
    party(c).faction = 1;
    EXPECT_FLOAT_EQ(game->party_relation(a, b), -0.4f);
    // The relation of b to itself is 1 although no relations were set for faction 1, so the answer
    // cannot come from that list.
    EXPECT_FLOAT_EQ(game->party_relation(b, b), 1.0f);
    // New parties start with the mark set, so it has to be cleared before the test can tell which
    // ones are marked again.
    for (int id : {a, b, c})
        party(id).icon_dirty = 0;
    game->remove_party(c);
    game->mark_faction_parties(1);
    EXPECT_EQ(party(a).icon_dirty, 0);
    EXPECT_EQ(party(b).icon_dirty, 1);
    EXPECT_EQ(party(c).icon_dirty, 0) << "removed parties are not walked";
}

TEST_F(Parties, ARemovedPartyFreesItsChildrenAndTheTargetsThatNamedIt) {
    const int lord_party = new_party({{1, lord, 0}});
    const int town = new_party(), child_1 = new_party(), child_2 = new_party(), hunter = new_party();
    // Removal counts towards the party's template, as the last test shows; -1 stands for no
    // template, and no template table is loaded here.
    party(lord_party).party_template = -1;
    game->attach_party(lord_party, town);
    game->attach_party(child_1, lord_party);
    game->attach_party(child_2, lord_party);
    party(hunter).behaviour = 4;
    party(hunter).behaviour_target = lord_party;
    party(hunter).default_behaviour = 3;
    party(hunter).default_target = lord_party;
    game->remove_party(lord_party);
    EXPECT_EQ(party(town).attached, std::vector<int>{});
    for (int child : {child_1, child_2}) {
        EXPECT_TRUE(game->parties.is_valid_id(child));
        EXPECT_EQ(party(child).attached_to, -1);
    }
    // Both the present and the default target are cleared, and the hunter's behaviour falls back
    // to 0 with its target gone.
    EXPECT_EQ(party(hunter).behaviour, 0);
    EXPECT_EQ(party(hunter).behaviour_target, -1);
    EXPECT_EQ(party(hunter).default_target, -1);
    EXPECT_TRUE(party(lord_party).flags & party_flag_disabled);
}

TEST_F(Parties, TreesAreCollectedInPreOrderUpTo128AndCountedWhole) {
    const int root = new_party({{1, lord, 0}, {6, recruit, 0, 0, 2}, {3, bandit, 1}});
    const int a = new_party({{1, wounded_hero, 0}}), b = new_party({{4, peasant, 0}});
    const int a1 = new_party({{2, rider, 0, 0, 1}});
    game->attach_party(a, root);
    game->attach_party(b, root);
    game->attach_party(a1, a);
    int ids[party_tree_max], n = 0;
    game->collect_party_tree(root, ids, n);
    // A child's own children come before its next sibling: a1 hangs from a and so precedes b.
    EXPECT_EQ(std::vector<int>(ids, ids + n), (std::vector<int>{root, a, a1, b}));
    std::int64_t members, wounded, prisoners, heroes;
    game->get_party_tree_counts(root, members, wounded, prisoners, heroes);
    // Members are 7 + 1 + 4 + 2 = 14, with the three prisoners counted apart. The wounded hero
    // adds one to the wounded from his record, as his stack lists none.
    EXPECT_EQ(members, 14);
    EXPECT_EQ(wounded, 2 + 1 + 1);
    EXPECT_EQ(prisoners, 3);
    EXPECT_EQ(heroes, 2);
    game->get_party_counts(root, members, wounded, prisoners);
    EXPECT_EQ(members, 7);
    EXPECT_EQ(wounded, 2);

    for (int i = 0; i < 200; ++i)
        game->attach_party(new_party({{1, peasant, 0}}), b);
    n = 0;
    game->collect_party_tree(root, ids, n);
    // The tree now has 204 parties and the list stops at 128, the size of ids. Code that needs the
    // whole tree cannot rely on this list; the counts below reach 14 + 200 = 214.
    EXPECT_EQ(n, party_tree_max);
    game->get_party_tree_counts(root, members, wounded, prisoners, heroes);
    EXPECT_EQ(members, 214) << "counts take the whole tree";
}

TEST_F(Parties, CanJoinComparesBothPartiesAgainstTheLimits) {
    set_skill(lord, 2, 2); // prisoner limit 10; companion limit 10
    const int b = new_party({{1, lord, 0}, {5, recruit, 0}, {4, bandit, 1}});
    const struct {
        int members, prisoners;
        bool limits, swap, expected;
    } cases[] = {
        {4, 6, true, false, true},   {5, 0, true, false, false}, {0, 7, true, false, false},
        {6, 4, true, true, true},    {6, 5, true, true, false},  {50, 50, false, false, true},
        {50, 50, false, true, true},
    };
    for (const auto& c : cases) {
        party(b).flags = c.limits ? party_flag_limits : 0;
        const int a = new_party();
        if (c.members) party(a).add_troops(*game, peasant, c.members, 0, 0, true);
        if (c.prisoners) party(a).add_troops(*game, bandit, c.prisoners, 1, 0, true);
        EXPECT_EQ(game->can_join_party(a, b, c.swap), c.expected)
            << c.members << "/" << c.prisoners << " " << c.swap;
    }
    game->remove_party(b);
    // The last case left b without the limits flag, so the refusal comes from its removal alone.
    EXPECT_FALSE(game->can_join_party(new_party(), b, false));
}

TEST_F(Parties, TransfersArriveHealthyAndPushThePlayersSeedsAlong) {
    const int main_party = new_party({{1, player, 0}, {7, recruit, 0}});
    game->main_party_id = main_party;
    // Values from 1000 up show which of the old seeds survive in the recruits' row, and where they
    // end up.
    for (int k = 0; k < 32; ++k)
        game->stack_random_table[1][k] = 1000 + k;
    const int from = new_party({{5, recruit, 0, 0, 3}, {2, bandit, 1}});
    game->transfer_party_troops(from, main_party, false);
    const Party& p = party(main_party);
    EXPECT_EQ(layout(p), (std::vector<int>{player, recruit, -bandit}));
    EXPECT_EQ(p.stacks[1].count, 12);
    EXPECT_EQ(p.stacks[1].wounded, 0) << "transferred soldiers arrive healthy";
    EXPECT_EQ(party(from).in_use, 2);
    game->transfer_party_troops(from, main_party, false);
    EXPECT_EQ(p.stacks[1].count, 12) << "a removed party has nothing left to give";
    // The five newcomers take the first five columns with seeds derived from the party they came
    // from. The old seeds shift right, and 1027 to 1031 fall off the end of the row.
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(game->stack_random_table[1][k], game->party_stack_seed(from, 0, k, 0));
    for (int k = 5; k < 32; ++k)
        EXPECT_EQ(game->stack_random_table[1][k], 1000 + k - 5) << "the old 27 move to 5..31";

    // With swap, members become prisoners and prisoners members.
    const int captor = new_party();
    const int beaten = new_party({{3, peasant, 0}, {1, rider, 1}});
    game->transfer_party_troops(beaten, captor, true);
    EXPECT_EQ(layout(party(captor)), (std::vector<int>{rider, -peasant}));

    // Seeds wrap as unsigned sums; a stack outside the list has troop -1.
    EXPECT_EQ(game->party_stack_seed(main_party, 1, 2, 3),
              3 + main_party * 31671 + recruit * 447 + 2 + 17883);
    EXPECT_EQ(game->party_stack_seed(main_party, 99, 0, 0), main_party * 31671 - 447 + 17883);
    EXPECT_EQ(game->party_stack_seed(-1, 0, 0, 0), -31671 - 447 + 17883);
    // Ids above 67806 overflow 32 bits in the product: the seed wraps.
    game->parties.next_id = 100001;
    // Mapping the id to the main party's slot gives a party with id 100000 without creating that
    // many. next_id has to lie above it.
    game->parties.insert_index(100000, game->parties.find_slot(main_party));
    EXPECT_EQ(game->party_stack_seed(100000, 1, 0, 0),
              static_cast<std::int32_t>(100000u * 31671u + recruit * 447u + 17883u));
}

TEST_F(Parties, DistributedSoldiersFollowHealthyWeight) {
    const int root = new_party({{30, recruit, 0, 0, 0}});
    const int empty_child = new_party({{10, peasant, 0, 0, 10}});
    const int child = new_party({{10, peasant, 0}});
    game->attach_party(empty_child, root);
    game->attach_party(child, root);
    Party& source = game->scratch_party();
    source.set_stack_count(0);
    source.add_troops(*game, rider, 400, 0, 0, true);
    source.add_troops(*game, lord, 1, 0, 0, true);
    // The weights are the healthy soldiers: 30 at the root, none in the first child and 10 in the
    // second. The root's expected share is 30 / 40 = 0.75, or 300 of the 400 riders, and the
    // tolerance of 0.08 allows 32 either way.
    game->distribute_troops(source, root);
    EXPECT_EQ(game->count_troops_of_kind(empty_child, rider, false), 0) << "no healthy soldiers, no weight";
    const std::int64_t to_root = game->count_troops_of_kind(root, rider, false);
    const std::int64_t to_child = game->count_troops_of_kind(child, rider, false);
    EXPECT_EQ(to_root + to_child, 400);
    EXPECT_NEAR(static_cast<double>(to_root) / 400.0, 0.75, 0.08);
    EXPECT_EQ(game->count_troops_of_kind(root, lord, false), 0) << "heroes stay";

    const int nobody = new_party();
    const std::uint32_t before = Random_seed;
    game->distribute_troops(source, nobody);
    // Leaving the generator alone matters because later random results would otherwise depend on a
    // call that did nothing.
    EXPECT_EQ(Random_seed, before) << "no weight: nothing drawn";
}

TEST_F(Parties, TemplateTroopsTakeTheirDrawnSizes) {
    party_template_count = 1;
    party_templates = std::make_unique<Party_template[]>(1);
    // Minimum and maximum are equal, so the drawn size is certain: 4 recruits and 2 bandits. The
    // stack of 0 to 0 peasants must not leave an empty stack in the party.
    party_templates[0].stacks[0] = {recruit, 4, 4, 0};
    party_templates[0].stacks[1] = {bandit, 2, 2, 1};
    party_templates[0].stacks[2] = {peasant, 0, 0, 0};
    const int id = new_party();
    game->add_template_troops(id, 0, true);
    // The last argument swaps the sides: the template's members arrive as prisoners and its
    // prisoner bandits as members, who stand first.
    EXPECT_EQ(layout(party(id)), (std::vector<int>{bandit, -recruit}));
    EXPECT_EQ(party(id).num_troops(), 6);
    // The party was made without the template, so the link is set by hand for the removal to be
    // counted there.
    party(id).party_template = 0;
    game->remove_party(id);
    EXPECT_EQ(party_templates[0].removed_count, 1);
    party_templates.reset();
    party_template_count = 0;
}

} // namespace
