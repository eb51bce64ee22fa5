// The campaign routines over all parties: seeing, the hourly pass with healing, food and weather,
// tracks, restocking; and the growth of troops by shared experience, training and promotion.
#include "program/src/services/Null_providers.h"
#include "Map_fixture.h"

#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Skill.h"
#include "program/src/data/Skill_numbers.h"
#include "program/src/data/Troop.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Script.h"
#include "program/src/script/Opcodes.h"
#include "tests/program/src/script/script_test_support.h"
#include "tests/support/Queued_ui_lines.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorClock.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Render_context.h"
#include "qor/scene/qorEntity.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Experience_journal appends here and SetUp empties it, so a test compares just the calls made
// since the last clear. A test that runs a second pass clears it again itself.
std::vector<std::pair<int, int>> experience_given;

// The experience the routines hand to the battle library's rules, as (troop, points).
class Experience_journal : public Null_combat_rule_service {
  public:
    // Only notes the call and reports success: the troop's own experience and level stay as the
    // test set them, so an expected split of points cannot shift through a level gained midway.
    bool add_troop_experience(int troop, int points) override {
        experience_given.push_back({troop, points});
        return true;
    }
};

// Each test starts at noon on a 40 by 40 map whose cells all hold the same value, with the main
// party at (20, 20) holding one member, troop 0. That member is stack 0, so troops a test adds to
// the main party begin at stack 1.
class Routines : public Campaign_test {
  protected:
    Experience_journal experience_journal;
    Queued_ui_lines ui_lines; // the lines the game tells the player

    void SetUp() override {
        Campaign_test::SetUp();
        load_map_text(grid_map_text(40, 40, std::vector<int>(1600, 3)));
        Clocks[campaign_clock] = 12 * ticks_per_unit; // noon
        game->campaign_timer.start = 0;
        module_settings.seeing_range = 4.0f;
        module_settings.track_spotting_multiplier = 1.0f;
        module_settings.disable_food_slot = 0;
        main = add_party(20.0f, 20.0f, 0);
        game->main_party_id = main;
        game->parties.get(main).add_troops(*game, 0, 1, 0, 0, true);
        game->troops[0].hit_points = 30.0f;
        game->troops[0].attributes[0] = 10;
        experience_given.clear();
        program_context().set_combat_rules(experience_journal);
    }
    // The skill limits, item kinds and module settings are globals that outlive the fixture, so
    // whatever a test changed in them is undone here, before the base class takes down its own
    // part.
    void TearDown() override {
        skills[skill_trainer].max_level = 0;
        // The array and its count go together: a count left at 5 without the array would let a
        // later lookup index into nothing.
        item_kinds.reset();
        item_kind_count = 0;
        module_settings.set_defaults();
        Campaign_test::TearDown();
    }

    Party& get(int id) { return game->parties.get(id); }
    // Item kinds: 1 arrows, 2 arrows spent from the inventory (they do not refill), 3 a shield, 4 food.
    void make_item_kinds() {
        item_kind_count = 5;
        item_kinds = std::make_unique<Item_kind[]>(5);
        item_kinds[1].flags = item_type_arrows;
        item_kinds[2].flags = item_type_arrows | kind_spent_from_inventory;
        item_kinds[2].capabilities = 4; // a swing bit: no part in refills
        item_kinds[3].flags = item_type_shield;
        // Full strength for a shield. The restocking test expects a shield worn down to 20 to come
        // back to this number.
        item_kinds[3].hit_points = 80;
        item_kinds[4].flags = item_type_goods;
        item_kinds[4].max_ammo = 50;
    }

    int main = -1;
    // Parties are lent the address of this entity and do not own it. Each test that lends it sets
    // the party's pointer back to null before it ends.
    qorEntity entity;
};

} // namespace

// The engine's hooks pass their scripts two parameters: a script that reads the second one (0) runs
// without the "Invalid Script Parameter ID" error, at each place that calls it.
TEST_F(Routines, HookScriptsReadTheirSecondParameter) {
    const int town = add_party(21.0f, 20.0f, 0);
    get(town).entity = &entity;
    get(main).add_troops(*game, 1, 3, 0, 0, true);
    // Each row pairs a hook's name with the least work that makes the engine call it. One hook may
    // have several rows, because each place that calls it passes its own parameters.
    const struct {
        const char* hook;
        std::function<void()> run;
    } sites[] = {
        {"game_get_party_seeing_range", [&] { get(main).spotting_range(*game); }},
        {"game_get_party_speed_multiplier", [&] { get(town).refresh_speed_multiplier(); }},
        {"game_event_detect_party", [&] { game->update_party_visibility(0.01f); }},
        {"game_event_undetect_party",
         [&] {
             get(town).detected = 1;
             get(town).position[0] = 39.0f;
             // The town, marked as detected, now stands 19 away from the main party at x 20, far
             // beyond the seeing range setting of 4, so this pass has a detected party to lose.
             game->update_party_visibility(0.01f);
         }},
        {"game_get_cheat_mode",
         [&] {
             Statement_block block;
             load_ops(block, {{op_set_party_morale, {main, 50}}});
             block.run(0);
         }},
        {"game_get_money_text",
         [&] {
             Statement_block block;
             load_ops(block, {{op_add_gold, {0, 100}}});
             block.run(0);
         }},
        // The player's gold going up asks whether cheats are on before it counts toward riches.
        {"game_get_cheat_mode",
         [&] {
             Statement_block block;
             load_ops(block, {{op_add_gold, {0, 100}}});
             block.run(0);
         }},
    };
    // The rows share one game and run in order: the detection row needs the town still one unit
    // from the main party, and the row after it moves the town away.
    for (const auto& site : sites) {
        // The row number, found by pointer difference, is needed because one hook name stands in
        // two rows and could not tell which of them failed.
        SCOPED_TRACE(testing::Message() << site.hook << " (row " << &site - sites << ")");
        define_second_parameter_probe(site.hook);
        // Without this an error logged by an earlier row would fail the rows after it.
        Engine_log.clear();
        site.run();
        // A zero in register 9 could also be a register nobody wrote, so the mark in register 8 is
        // what shows that the script ran at all.
        EXPECT_EQ(game_session().registers[8], 1) << "the hook ran its script to the end";
        EXPECT_EQ(game_session().registers[9], 0);
        EXPECT_EQ(std::string(Engine_log.buffer.c_str()).find("Invalid Script Parameter ID"),
                  std::string::npos);
    }
    // Drops the probe scripts, which would otherwise go on answering the engine's hook calls.
    script_table.resize(0);
    get(town).entity = nullptr;
}

TEST_F(Routines, AlwaysDrawnPartiesAreDetectedAtHalfRangeAndForgottenBeyondTwice) {
    const float range = get(main).spotting_range(*game);
    ASSERT_FLOAT_EQ(range, 4.0f);
    const int town = add_party(20.0f, 20.0f, 0);
    get(town).flags = 0x4000;
    get(town).entity = &entity;
    struct Step {
        float distance;
        int detected;
    };
    // The order matters, since the state depends on what came before. With a range of 4 the party
    // is found at 2 or nearer and lost beyond 8. In between it keeps its state: 7.9 stays detected
    // after 2.0, while 3.0 stays undetected after 8.1.
    for (const Step& s :
         std::vector<Step>{{2.5f, 0}, {2.0f, 1}, {7.9f, 1}, {8.0f, 1}, {8.1f, 0}, {3.0f, 0}, {1.0f, 1}}) {
        SCOPED_TRACE(s.distance);
        get(town).position[0] = 20.0f + s.distance;
        game->update_party_visibility(0.01f);
        EXPECT_EQ(get(town).detected, s.detected);
        // Such a party is drawn in full at every distance; the steps change its detected state and
        // not its visibility.
        EXPECT_FLOAT_EQ(get(town).visibility, 1.0f);
    }
    // An attached party keeps its state whatever the distance.
    const int escort = add_party(20.5f, 20.0f, 3);
    get(escort).entity = &entity;
    game->attach_party(escort, town);
    game->update_party_visibility(0.01f);
    // The escort is 0.5 from the main party, well inside half the range, and its host was just
    // detected, so neither its own distance nor the host's state has set the flag.
    EXPECT_EQ(get(escort).detected, 0);
    get(town).entity = nullptr;
    get(escort).entity = nullptr;
}

TEST_F(Routines, AResetPartySnapsInAndOutOfSight) {
    const int band = add_party(21.0f, 20.0f, 50); // spotting size 1.0: seen within the range
    get(band).entity = &entity;
    // A newly added party carries this reset value, which makes the next pass set the final
    // visibility at once instead of fading towards it.
    ASSERT_FLOAT_EQ(get(band).visibility, -1000.0f);
    // The step is kept tiny on purpose: a fade of 30 an hour would move only 0.03 in 0.001 hours,
    // so reaching 1.0 can only be a snap.
    game->update_party_visibility(0.001f);
    EXPECT_FLOAT_EQ(get(band).visibility, 1.0f);
    EXPECT_EQ(get(band).detected, 1);
    get(band).visibility = -1000.0f;
    get(band).position[0] = 30.0f;
    game->update_party_visibility(0.001f);
    EXPECT_FLOAT_EQ(get(band).visibility, 0.0f);
    EXPECT_EQ(get(band).detected, 0);
    // A battle within range fades in at 30 a campaign hour.
    const int slot = game->map_events.allocate();
    Map_event& battle = game->map_events.record_of_slot(slot);
    battle.reset();
    battle.position[0] = 22.0f;
    battle.position[1] = 20.0f;
    battle.visibility = 0.0f;
    // The battle is 2 away, within the range of 4, and 0.01 hours at 30 an hour give 0.3.
    game->update_party_visibility(0.01f);
    EXPECT_FLOAT_EQ(battle.visibility, 0.3f);
    get(band).entity = nullptr;
}

TEST_F(Routines, WeatherDrawsFourTimesInTheHourBands) {
    game->parties.get(main).flags |= party_flag_disabled; // skipped? The main party is always updated,
    game->parties.get(main).set_stack_count(0);           // but without troops it draws nothing
    // The hours sit on both sides of each band's edge: the fourth draw comes in hours 1 to 7 and
    // 11 to 17. Hour 25 is hour 1 of the next day, so the day must be taken off first.
    for (const auto& [hour, draws] : std::vector<std::pair<int, int>>{
             {0, 3}, {1, 4}, {7, 4}, {8, 3}, {10, 3}, {11, 4}, {17, 4}, {18, 3}, {25, 4}}) {
        SCOPED_TRACE(hour);
        Clocks[campaign_clock] = static_cast<std::int64_t>(hour) * ticks_per_unit + ticks_per_unit / 2;
        // Middle values leave the haze room to grow; a haze already at its limit would suppress
        // the fourth draw, as the last part of this test shows.
        game->campaign_values.cloud_cover = 0.5f;
        game->campaign_values.haze_density = 0.5f;
        Random_seed = 99;
        game->hourly_routine();
        // Draws cannot be counted directly, so the generator's own step is repeated the expected
        // number of times from the same seed. One draw more or less leaves a different seed. The
        // 32-bit unsigned type matters, as the arithmetic relies on wrapping.
        std::uint32_t expected = 99;
        for (int i = 0; i < draws; ++i)
            expected = expected * 214013u + 2531011u;
        EXPECT_EQ(Random_seed, expected);
        EXPECT_GE(game->campaign_values.haze_density, 0.0f);
        EXPECT_LE(game->campaign_values.cloud_cover, 1.0f);
    }
    // The haze band stops at 0.9 in the morning.
    Clocks[campaign_clock] = 3 * ticks_per_unit;
    // Hour 3 lies in the morning band and would draw four times, but 0.95 is above the limit, so
    // only three draws are expected.
    game->campaign_values.haze_density = 0.95f;
    Random_seed = 99;
    game->hourly_routine();
    EXPECT_EQ(Random_seed, ((99u * 214013u + 2531011u) * 214013u + 2531011u) * 214013u + 2531011u);
}

TEST_F(Routines, TracksWithoutTrackingLiveFourToSevenAndThreeQuarterHours) {
    // The upper 16 bits of a track's info lengthen its life by a quarter of an hour per step: 0
    // gives 4 hours and 15 gives 4 + 15 * 0.25 = 7.75.
    for (std::uint32_t r : {0u, 15u}) {
        Map_track track;
        std::copy(std::begin(get(main).position), std::end(get(main).position), track.position);
        track.info = r << 16;
        game->map_tracks.push_back(track);
    }
    float age = 0.0f;
    // Small steps make some 400 updates, so a track under the party's feet would have many
    // occasions to be spotted by mistake.
    while (age < 3.99f) {
        game->update_tracks(0.01f);
        age += 0.01f;
    }
    ASSERT_EQ(game->map_tracks.size(), 2u);
    for (const Map_track& track : game->map_tracks)
        EXPECT_EQ(track.info & map_track_spotted, 0u) << "skill 0 spots nothing, even underfoot";
    // The age passes 4 hours here, which ends the first track. The next two steps take it to about
    // 7.7 and then 7.8, on either side of the second track's 7.75.
    game->update_tracks(0.02f);
    ASSERT_EQ(game->map_tracks.size(), 1u);
    EXPECT_EQ(game->map_tracks[0].info >> 16, 15u);
    game->update_tracks(3.70f);
    EXPECT_EQ(game->map_tracks.size(), 1u);
    game->update_tracks(0.1f);
    EXPECT_TRUE(game->map_tracks.empty());
}

TEST_F(Routines, RestockingKeepsThePlayersArrowsThatDoNotRefill) {
    make_item_kinds();
    // The player's troop 0 and the ordinary troop 1 get the same items, so a difference afterwards
    // comes from who carries them.
    for (int t : {0, 1}) {
        Troop& troop = game->troops[t];
        troop.inventory[0] = Item{2, 7}; // flag 4 arrows, 7 shot
        troop.inventory[1] = Item{1, 5};
        troop.equipment[2] = Item{3, 20}; // a battered shield
    }
    game->restock_troop_items();
    EXPECT_EQ(game->troops[0].inventory[0].word, 7u);
    EXPECT_EQ(game->troops[0].inventory[1].word, 0u);
    // The same word is read in two ways: for arrows it counts those shot, so 0 is a full quiver,
    // while for a shield it is the strength left, so full is 80.
    EXPECT_EQ(game->troops[0].equipment[2].word, 80u);
    EXPECT_EQ(game->troops[1].inventory[0].word, 0u);
    EXPECT_EQ(game->troops[1].inventory[1].word, 0u);
    EXPECT_EQ(game->troops[1].equipment[2].word, 80u);
}

TEST_F(Routines, HealingStopsInABattleEventAboveZero) {
    game->troops[2].hit_points = 20.0f;
    game->troops[2].attributes[0] = 10;
    // Troop 2's hit points belong to the game and not to a party, so both passes share them. Event
    // 3 runs first and must leave them at 20, which leaves the pass with event 0 something to
    // heal.
    for (int event : {3, 0}) {
        SCOPED_TRACE(event);
        const int band = add_party(5.0f, 5.0f, 50);
        get(band).stacks[0].wounded = 20;
        get(band).add_troops(*game, 2, 1, 0, 0, true);
        get(band).map_event = event;
        const float health = game->troops[2].hit_points;
        // Wounded soldiers recover by chance, so a few hours might heal nobody; 200 make a
        // recovery all but certain.
        for (int h = 0; h < 200; ++h)
            get(band).hourly_update(*game);
        if (event > 0) {
            EXPECT_EQ(get(band).stacks[0].wounded, 20);
            EXPECT_FLOAT_EQ(game->troops[2].hit_points, health);
        } else {
            EXPECT_LT(get(band).stacks[0].wounded, 20);
            EXPECT_GT(game->troops[2].hit_points, health);
        }
    }
    // A hero never ends above his maximum.
    game->troops[2].hit_points = 500.0f;
    const int lord = add_party(5.0f, 5.0f, 0);
    get(lord).add_troops(*game, 2, 1, 0, 0, true);
    get(lord).hourly_update(*game);
    EXPECT_FLOAT_EQ(game->troops[2].hit_points, static_cast<float>(game->troops[2].get_max_hit_points()));
}

TEST_F(Routines, EveryoneWoundedHealsAtAQuarterChance) {
    const int band = add_party(5.0f, 5.0f, 2000);
    get(band).stacks[0].wounded = 2000;
    Random_seed = 4242;
    int expected = 0;
    // Replays the draws hourly_update is to make, one for each wounded soldier, at 0.02 * 0.25 =
    // 0.005, or about 10 of 2000. The seed is then set back, so the match also requires that
    // nothing else draws before the healing is done.
    for (int i = 0; i < 2000; ++i)
        expected += random_float() < 0.02f * 0.25f;
    Random_seed = 4242;
    get(band).hourly_update(*game);
    EXPECT_EQ(2000 - get(band).stacks[0].wounded, expected);
    // Guards against a seed that heals nobody, with which the equality above would prove little.
    EXPECT_GT(expected, 0);
}

TEST_F(Routines, TheMainPartyEatsByItsSize) {
    make_item_kinds();
    get(main).add_troops(*game, 1, 99, 0, 0, true);
    // A reference to the slot itself, so the assignments below refill or empty what the party eats
    // from.
    Item& food = game->troops[0].equipment[9];
    for (const auto& [starving, eaten] : std::vector<std::pair<float, int>>{{0.0f, 2}, {0.5f, 6}}) {
        SCOPED_TRACE(starving);
        food = Item{4, 0};
        get(main).starvation = starving;
        // The same seed for both rows, so that only the starvation can explain why 100 members eat
        // 6 instead of 2.
        Random_seed = 5;
        get(main).hourly_update(*game);
        EXPECT_EQ(food.get_used_count(), eaten);
    }
    // An empty slot starves the party; with the food slot disabled nothing moves.
    food = Item();
    get(main).starvation = 0.0f;
    get(main).morale = 0.7f;
    get(main).hourly_update(*game);
    EXPECT_FLOAT_EQ(get(main).starvation, 0.03f);
    module_settings.disable_food_slot = 1;
    // At 0.03 an hour ten more hungry hours would bring the starvation to 0.33, so an unchanged
    // 0.03 shows that the setting stops the whole food step.
    for (int h = 0; h < 10; ++h)
        get(main).hourly_update(*game);
    EXPECT_FLOAT_EQ(get(main).starvation, 0.03f);
    EXPECT_FLOAT_EQ(get(main).morale, 0.7f);
}

TEST_F(Routines, SharingExperienceByWeight) {
    game->troops[1].upgrade_troop_1 = 3;
    const int band = add_party(5.0f, 5.0f, 0);
    get(band).add_troops(*game, 2, 1, 0, 0, true);
    get(band).add_troops(*game, 1, 10, 0, 0, true);
    // The lone troop 2 and the ten recruits together weigh the same here, so each stack gets 50 of
    // the 100 points.
    game->share_party_experience(band, 100);
    EXPECT_EQ(experience_given, (std::vector<std::pair<int, int>>{{2, 50}}));
    const Troop_stack& recruits = get(band).stacks[1];
    // A stack turns experience into ready upgrades once it has the price of one, so the points
    // received are the rest plus the price of each ready upgrade.
    EXPECT_EQ(static_cast<int>(recruits.xp) + recruits.upgrade_ready * game->get_upgrade_xp(1), 50);
    EXPECT_TRUE(ui_lines.take().empty()) << "only the player's party is told";
}

TEST_F(Routines, DailyTrainingByHeroesOfHigherLevel) {
    skills[skill_trainer].max_level = 10;
    game->troops[0].level = 5;
    game->troops[0].set_skill(skill_trainer, 2); // 10 a trainee
    game->troops[2].level = 5;                   // no lower than the trainer: untrained
    game->troops[3].flags = troop_flag_hero;
    game->troops[3].level = 4;
    game->troops[3].hit_points = 100.0f;
    game->troops[1].upgrade_troop_1 = 0; // no first path, even with a second
    game->troops[1].upgrade_troop_2 = 3;
    game->troops[2].hit_points = 100.0f;
    Party& p = get(main);
    p.add_troops(*game, 2, 1, 0, 0, true);
    p.add_troops(*game, 3, 1, 0, 0, true);
    // The order of adding fixes the stack numbers used below: 0 is the trainer, 1 is troop 2, 2 is
    // troop 3 and 3 holds these five soldiers.
    p.add_troops(*game, 1, 5, 0, 0, true);
    game->daily_training();
    // Only troop 3, at level 4, is below the trainer's level 5; troop 2 at level 5 gets nothing.
    EXPECT_EQ(experience_given, (std::vector<std::pair<int, int>>{{3, 10}}));
    EXPECT_FLOAT_EQ(p.stacks[3].xp, 0.0f);
    const std::vector<Queued_ui_lines::Line> messages = ui_lines.take();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0].text.find("training_is_complete"), std::string::npos);
    // A first path trains the healthy soldiers.
    game->troops[1].upgrade_troop_1 = 3;
    // Two of the five are wounded and do not train, so three get 10 points each, which makes the
    // 30 expected below.
    p.stacks[3].wounded = 2;
    experience_given.clear();
    game->daily_training();
    const int cost = game->get_upgrade_xp(1);
    EXPECT_EQ(static_cast<int>(p.stacks[3].xp) + p.stacks[3].upgrade_ready * cost, 30);
}

TEST_F(Routines, PromotionInPlaceIntoAnExistingOrANewStack) {
    game->troops[1].upgrade_troop_1 = 3;
    struct Case {
        const char* what;
        int existing; // soldiers of troop 3 already there
        int ready;
        int stacks_after;
        int troop_at_1;
    };
    // With all six ready the stack itself becomes troop 3. If troop 3 already has a stack, the six
    // join it, their emptied stack goes and the other moves up to index 1. With two ready, four
    // stay at index 1 and a third stack opens.
    for (const Case& c : std::vector<Case>{{"in place", 0, 6, 2, 3},
                                           {"into an existing stack", 4, 6, 2, 3},
                                           {"into a new stack", 0, 2, 3, 1}}) {
        SCOPED_TRACE(c.what);
        Party& p = get(main);
        // Cuts the party back to the hero in stack 0, so that each case starts without the
        // soldiers of the one before.
        p.set_stack_count(1);
        // Six soldiers of troop 1, three of them wounded.
        p.add_troops(*game, 1, 6, 0, 3, true);
        if (c.existing) p.add_troops(*game, 3, c.existing, 0, 0, true);
        p.stacks[1].upgrade_ready = c.ready;
        game->train_party(main, 0, 1);
        EXPECT_EQ(p.stack_count, c.stacks_after);
        EXPECT_EQ(p.stacks[1].troop, c.troop_at_1);
        EXPECT_EQ(game->count_troops_of_kind(main, 3, false), c.existing + c.ready);
        EXPECT_EQ(game->count_troops_of_kind(main, 1, false), 6 - c.ready);
        // Summed over the whole party, because a promotion may leave the wounded in either stack
        // but must neither lose nor add any.
        std::int64_t wounded = 0;
        for (int i = 0; i < p.stack_count; ++i)
            wounded += p.stacks[static_cast<std::size_t>(i)].wounded;
        EXPECT_EQ(wounded, 3) << "wounds move with the soldiers that cannot keep them";
    }
    // A new stack the limits refuse leaves the soldiers where they were.
    Party& p = get(main);
    p.set_stack_count(1);
    p.add_troops(*game, 1, 6, 0, 0, true);
    // Set only after the six have joined, so that the limits bear on the promotion alone.
    p.flags |= party_flag_limits;
    // Two of six need a stack of their own, as in the last case above. With that stack refused,
    // all six must still be troop 1: nobody may be taken out before there is a place for him.
    p.stacks[1].upgrade_ready = 2;
    game->train_party(main, 0, 1);
    EXPECT_EQ(game->count_troops_of_kind(main, 1, false), 6);
    EXPECT_EQ(game->count_troops_of_kind(main, 3, false), 0);
}
