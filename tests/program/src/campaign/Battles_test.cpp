// Battles between parties and the player's encounter: the advantage, the battle event and who joins
// it, simulated casualties, the encounter record and its flag words, the battle's conclusion, and
// the party operations of the post-battle screens.
#include "Map_fixture.h"
#include "tests/program/src/script/script_test_support.h"
#include "tests/support/Queued_ui_lines.h"

#include "program/src/campaign/Campaign_opcodes.h"
#include "program/src/data/Campaign_start.h"
#include "program/src/data/Faction.h"
#include "program/src/data/Game.h"
#include "program/src/data/Party_template.h"
#include "program/src/data/Skill.h"
#include "program/src/data/Skill_numbers.h"
#include "program/src/data/Troop.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorClock.h"
#include "qor/render/Render_hooks.h"

#include <string>
#include <utility>
#include <vector>

namespace {

// These numbers are both a party's faction and an index into each faction's relations list, so the
// order of the two values in SetUp's relations must match them.
constexpr int friends = 0;
constexpr int enemies = 1;
// Fixture for the whole suite: a ten by ten map of uniform terrain, two factions hostile to each
// other, and a main party holding the player alone. Tests keep party ids and look the record up
// again through get.
class Battles : public Campaign_test {
  protected:
    Queued_ui_lines ui_lines; // the lines the game tells the player
    // The base set-up comes first, because everything after it writes into the game it prepares.
    // The map is loaded before the first party is placed on it.
    void SetUp() override {
        Campaign_test::SetUp();
        load_map_text(grid_map_text(10, 10, std::vector<int>(100, 3)));
        game->factions = std::make_unique<Faction[]>(2);
        game->faction_count = 2;
        // Each faction has 1.0 towards itself and -0.5 towards the other. Which side a party may
        // join, and whom the player's party opposes, follows from these signs.
        game->factions[friends].relations = {1.0f, -0.5f};
        game->factions[enemies].relations = {-0.5f, 1.0f};
        skills[skill_tactics].max_level = 10;
        // The player's threshold differs from the heroes' so that a test can tell which of the two
        // was applied. The health of 60 given below is above both.
        module_settings.player_wounded_treshold = 20.0f;
        module_settings.hero_wounded_treshold = 15.0f;
        game->troops[0].hit_points = 60.0f;
        game->troops[2].hit_points = 60.0f;
        // The party is created empty, so the player takes stack 0 and whatever a test adds to the
        // main party starts at stack 1.
        main = party(2.5f, 2.5f, 0, friends);
        game->parties.get(main).add_troops(*game, 0, 1, 0, 0, true); // the player leads
        game->main_party_id = main;
        meta_mission.init();
    }
    // The skill table, the module settings and the encounter record are globals that outlive the
    // game object. They are put back here so that no later test inherits them, and the base
    // fixture is torn down last.
    void TearDown() override {
        skills[skill_tactics].max_level = 0;
        module_settings.set_defaults();
        meta_mission.init();
        Campaign_test::TearDown();
    }

    // Adds a party on the map with the given number of soldiers in stack 0. A count of 0 leaves it
    // without stacks, so the first troops a test adds become stack 0.
    int party(float x, float y, int count, int faction) {
        const int id = add_party(x, y, count);
        Party& p = game->parties.get(id);
        p.place_on_map();
        p.faction = faction;
        return id;
    }
    Party& get(int id) { return game->parties.get(id); }

    int main = -1;
};

} // namespace

// Checks the size term alone first, then the tactics term on sides of equal size, where the size
// term is 0 and only the skills show.
TEST_F(Battles, AdvantageBySizeRatioAndTactics) {
    const int player = party(1.5f, 1.5f, 8, friends);
    struct Case {
        int enemies;
        int expected;
    };
    // The player's side has 8 men throughout. The scale is not symmetric: twice the enemy's number
    // (8 v 4) still gives 0, while half of it (8 v 16) already gives -1. The last row reaches the
    // lower limit of -20.
    for (const Case& c : std::vector<Case>{{4, 0}, {2, 1}, {16, -1}, {8, 0}, {1, 3}, {400, -20}}) {
        SCOPED_TRACE(c.enemies);
        const int enemy = party(3.5f, 3.5f, c.enemies, enemies);
        EXPECT_EQ(game->battle_advantage(player, enemy, -1), c.expected);
    }
    // An ally's healthy members fight on the player's side; wounded soldiers do not.
    const int four = party(3.5f, 3.5f, 4, enemies);
    // The ally adds 8 - 4 = 4 healthy men to the player's 8, and the resulting 12 against 4 score
    // 1 where 8 against 4 scored 0 above.
    const int ally = party(3.5f, 3.5f, 8, friends);
    get(ally).stacks[0].wounded = 4;
    EXPECT_EQ(game->battle_advantage(player, four, ally), 1); // 12 v 4: size 0.5, g 2

    // Skill 15 of each side's best hero, halved.
    game->troops[2].set_skill(skill_tactics, 5);
    get(player).add_troops(*game, 2, 1, 0, 0, true); // 9 v 9 then
    // The hero made the player's side 9 strong, so the enemy needs 9 as well to keep the size term
    // at 0. What remains is the skill of 5, halved in whole numbers to 2.
    const int nine = party(3.5f, 3.5f, 9, enemies);
    EXPECT_EQ(game->battle_advantage(player, nine, -1), 2);
    // A leader's skill counts only while he is fit, so the enemy's hero gets health above the
    // threshold of 15 along with the flag and the skill.
    game->troops[3].flags = troop_flag_hero;
    game->troops[3].set_skill(skill_tactics, 7);
    game->troops[3].hit_points = 60.0f;
    get(nine).set_stack_count(0);
    get(nine).add_troops(*game, 3, 1, 0, 0, true);
    get(nine).add_troops(*game, 1, 8, 0, 0, true);
    // One hero and 8 soldiers are 9 again, so sizes still cancel. The enemy's 7 / 2 = 3 is taken
    // from the player's 5 / 2 = 2, which leaves -1.
    EXPECT_EQ(game->battle_advantage(player, nine, -1), 2 - 3);
}

// A side with no healthy member would put a zero into the size ratio. The result is then fixed: 20
// or -20 when one side can still fight, 0 when neither can.
TEST_F(Battles, AdvantageWithoutHealthyTroopsIsDecidedAndNeverDivides) {
    const int player = party(1.5f, 1.5f, 5, friends);
    const int beaten = party(3.5f, 3.5f, 5, enemies);
    get(beaten).stacks[0].wounded = 5;
    const int empty = party(3.5f, 3.5f, 0, enemies);
    EXPECT_EQ(game->battle_advantage(player, beaten, -1), 20);
    EXPECT_EQ(game->battle_advantage(empty, player, -1), -20);
    EXPECT_EQ(game->battle_advantage(empty, beaten, -1), 0);
    // Skills still count, inside the clamp.
    game->troops[2].set_skill(skill_tactics, 6);
    get(empty).add_troops(*game, 2, 1, 0, 0, true);
    game->troops[2].hit_points = 0.0f; // a wounded hero still stands, without his skill
    // The hero is one standing member against five wounded soldiers, which decides the matter for
    // his side.
    EXPECT_EQ(game->battle_advantage(empty, beaten, -1), 20);
    game->troops[2].hit_points = 60.0f;
    get(beaten).stacks[0].wounded = 0;
    get(empty).stacks[0].count = 0; // the hero stack emptied: only its skill is left
    // The first side has nobody against five healthy men, hence -20. The emptied stack still names
    // the hero, whose skill of 6 adds 3, giving -17.
    EXPECT_EQ(game->battle_advantage(empty, beaten, -1), -20 + 3);
    // A dead enemy id has no members.
    EXPECT_EQ(game->battle_advantage(player, 9999, -1), 20);
}

TEST_F(Battles, SizeClassAndShownAdvantage) {
    // The pairs sit on both sides of each boundary: up to 3 members is class 0, 4 to 10 class 1,
    // 11 to 50 class 2, and 51 or more class 3. Were the 40 prisoners counted, even the party of 3
    // would land in class 2.
    for (const auto& [members, size_class] :
         std::vector<std::pair<int, int>>{{3, 0}, {4, 1}, {10, 1}, {11, 2}, {50, 2}, {51, 3}, {60, 3}}) {
        SCOPED_TRACE(members);
        meta_mission.init();
        meta_mission.side_parties[0] = party(3.5f, 3.5f, members, enemies);
        get(meta_mission.side_parties[0]).add_troops(*game, 3, 40, 1, 0, true); // prisoners do not count
        // The code is the index in side_parties of the enemy's entry, so 0 rates the party stored
        // just above.
        meta_mission.player_side_code = 0;
        meta_mission.rate_encounter();
        EXPECT_EQ(meta_mission.size_class, size_class);
    }
    get(main).add_troops(*game, 1, 300, 0, 0, true);
    meta_mission.side_parties[0] = party(3.5f, 3.5f, 1, enemies);
    meta_mission.rate_encounter();
    // The main party now has 301 men against one. battle_advantage itself can go up to 20, but the
    // encounter record keeps no more than 6.
    EXPECT_EQ(meta_mission.battle_advantage, 6);
}

// The comparison is strict: a troop is wounded only below its threshold, so exactly 15 for a hero
// and exactly 20 for the player still count as fit.
TEST_F(Battles, HealthAtTheThresholdIsNotWounded) {
    game->troops[2].hit_points = 15.0f;
    EXPECT_FALSE(game->is_troop_wounded(2));
    game->troops[2].hit_points = 14.99f;
    EXPECT_TRUE(game->is_troop_wounded(2));
    game->troops[0].hit_points = 20.0f; // the player's own threshold
    EXPECT_FALSE(game->is_troop_wounded(0));
}

TEST_F(Battles, StartOrJoinBattle) {
    struct Case {
        const char* what;
        bool player_attacks;
        bool player_attacked;
        bool resting_protected;
        bool expected;
        // The value expected in encounter_player_attacked: 0 when the player attacks, 1 when he is
        // attacked, and -1 when the call must leave the field alone.
        int attacked_flag;
    };
    for (const Case& c : std::vector<Case>{{"the player attacks", true, false, false, true, 0},
                                           {"the player is attacked", false, true, false, true, 1},
                                           {"attacked while resting", false, true, true, false, -1},
                                           {"a fight of others", false, false, false, true, -1}}) {
        SCOPED_TRACE(c.what);
        // Fresh parties are made in each round, so nothing from the previous battle clings to
        // them. Only the main party is reused.
        const int raiders = party(4.5f, 2.5f, 5, enemies);
        const int farmers = party(2.5f, 4.5f, 3, friends);
        game->rest_hours = c.resting_protected ? 5.0f : 0.0f;
        game->rest_protected = c.resting_protected ? 1 : 0;
        // A value the call does not write itself, so an untouched field can be told from one set
        // to 0 or 1.
        game->encounter_player_attacked = -1;
        // Taken before the call, to show that a refused battle does not even reserve an event
        // slot.
        const int before = game->map_events.used_slot_end();
        const int attacker = c.player_attacks ? main : raiders;
        // The raiders defend when the player attacks, the player defends when he is attacked, and
        // otherwise the farmers do.
        const int defender =
            c.player_attacks || c.player_attacked ? (c.player_attacks ? raiders : main) : farmers;
        EXPECT_EQ(game->start_or_join_battle(attacker, defender), c.expected);
        EXPECT_EQ(game->encounter_player_attacked, c.attacked_flag);
        if (!c.expected) {
            EXPECT_EQ(game->map_events.used_slot_end(), before);
            EXPECT_EQ(get(main).map_event, -1);
            continue;
        }
        const int slot = get(attacker).map_event;
        // A slot of -1 means the party is in no event. The test must stop here, since the slot is
        // used as an index next.
        ASSERT_GE(slot, 0);
        const Map_event& event = game->map_events.record_of_slot(slot);
        EXPECT_EQ(event.type, Map_event::battle_type);
        EXPECT_EQ(get(defender).map_event, slot);
        EXPECT_EQ(get(attacker).behaviour, behaviour_in_battle);
        EXPECT_EQ(get(defender).behaviour, behaviour_in_battle);
        if (c.player_attacks || c.player_attacked) {
            // This holds in the round where the raiders attack too: the event's attacker is then
            // not the party that opened the fight.
            EXPECT_EQ(event.attacker, main) << "the player's party stands first";
            EXPECT_EQ(game->encounter_party, raiders);
            // The value that stands for no helper, as this battle has only two parties.
            EXPECT_EQ(game->encounter_helper, -100000);
            EXPECT_EQ(event.start_troops, 1 + 5);
        } else {
            EXPECT_EQ(event.attacker, raiders);
            EXPECT_EQ(event.defender, farmers);
            EXPECT_EQ(event.start_troops, 8);
        }
        EXPECT_FLOAT_EQ(event.position[0], 3.5f);
        // The event lies halfway between the two parties. Raiders at (4.5, 2.5) and the player at
        // (2.5, 2.5) give (3.5, 2.5); with the farmers at (2.5, 4.5) it is (3.5, 3.5).
        EXPECT_FLOAT_EQ(event.position[1], c.player_attacks || c.player_attacked ? 2.5f : 3.5f);
        // The main party must leave this event before the next round, or that round's call would
        // find it already in a battle.
        game->map_events.record_of_slot(slot).finish(*game);
    }
}

// Whoever attacks a party already in battle enters on the opposite side, and only if he is not
// hostile to the party leading it.
TEST_F(Battles, AThirdPartyJoinsTheSideAgainstTheRoot) {
    const int raiders = party(4.5f, 2.5f, 5, enemies);
    const int farmers = party(2.5f, 4.5f, 3, friends);
    ASSERT_TRUE(game->start_or_join_battle(raiders, farmers));
    // A guard friendly to the farmers attacks the raiders: it escorts the farmers.
    const int guard = party(3.0f, 3.0f, 4, friends);
    EXPECT_TRUE(game->start_or_join_battle(guard, raiders));
    // The guard attacked the raiders, yet what it is attached to is the other root of the event,
    // the farmers.
    EXPECT_EQ(get(guard).attached_to, farmers);
    EXPECT_EQ(get(guard).attached_as_escort, 1);
    // A raider attacking the raiders' own root would help the farmers, whom it hates: refused.
    const int outlaw = party(3.0f, 3.0f, 4, enemies);
    EXPECT_FALSE(game->start_or_join_battle(outlaw, raiders));
    EXPECT_EQ(get(outlaw).attached_to, -1);
    // The player's party joins as a helper of the battle.
    EXPECT_TRUE(game->start_or_join_battle(main, raiders));
    const int slot = get(raiders).map_event;
    EXPECT_EQ(get(main).map_event, slot);
    // Joining names both roots: the farmers, who are the event's defender, and the raiders the
    // player attacked. The helper field therefore holds a real party here, not -100000.
    EXPECT_EQ(game->encounter_party, farmers);
    EXPECT_EQ(game->encounter_helper, raiders);
    EXPECT_EQ(game->encounter_player_attacked, 0);
}

TEST_F(Battles, CasualtiesSpareThePlayerAndFollowTheirRules) {
    // The player alone, or with wounded soldiers only, takes nothing.
    get(main).add_troops(*game, 1, 5, 0, 5, true);
    // An unchanged seed proves that no random number was drawn, so a call without possible victims
    // leaves later random results as they were.
    const std::uint32_t seed = Random_seed;
    game->inflict_casualties(main, 100, nullptr);
    EXPECT_EQ(Random_seed, seed);
    EXPECT_EQ(get(main).stacks[1].count, 5);
    EXPECT_FLOAT_EQ(game->troops[0].hit_points, 60.0f);

    // With healthy soldiers beside him the player is never hit.
    get(main).stacks[1].wounded = 0;
    Party& record = game->scratch_party();
    Random_seed = 7;
    // 1000 is far more than five soldiers can absorb, so all of them fall whatever the draws are.
    // Only the split between dead and wounded depends on the seed.
    game->inflict_casualties(main, 1000, &record);
    EXPECT_FLOAT_EQ(game->troops[0].hit_points, 60.0f);
    EXPECT_EQ(get(main).stacks[0].troop, 0);
    const Troop_stack& soldiers = get(main).stacks[1];
    // The dead leave the count while the wounded stay in it, so count minus wounded is the number
    // still able to fight.
    EXPECT_EQ(soldiers.count - soldiers.wounded, 0) << "every healthy soldier went down";
    std::int64_t listed = 0, listed_wounded = 0;
    for (int i = 0; i < record.stack_count; ++i) {
        listed += record.stacks[static_cast<std::size_t>(i)].count;
        listed_wounded += record.stacks[static_cast<std::size_t>(i)].wounded;
    }
    // The record lists dead and wounded together, five in all, and its wounded part matches those
    // still in the stack.
    EXPECT_EQ(listed, 5);
    EXPECT_EQ(listed_wounded, soldiers.wounded);

    // Counts below 1 change nothing and draw nothing.
    const int raiders = party(4.5f, 4.5f, 5, enemies);
    Random_seed = 9;
    for (int n : {0, -3})
        game->inflict_casualties(raiders, n, nullptr);
    EXPECT_EQ(Random_seed, 9u);
    EXPECT_EQ(get(raiders).stacks[0].count, 5);

    // Troops with flag 0x80 always die, in every party of the tree.
    game->troops[3].flags = 0x80;
    const int zealots = party(4.5f, 4.5f, 0, enemies);
    get(zealots).add_troops(*game, 3, 30, 0, 0, true);
    const int escort = party(4.5f, 4.5f, 0, enemies);
    get(escort).add_troops(*game, 3, 30, 0, 0, true);
    // Attached, the escort belongs to the zealots' tree, so casualties inflicted on the root reach
    // it as well.
    game->attach_party(escort, zealots);
    game->inflict_casualties(zealots, 10000, &record);
    EXPECT_EQ(get(zealots).stacks[0].count, 0);
    EXPECT_EQ(get(escort).stacks[0].count, 0);
    EXPECT_EQ(get(zealots).stacks[0].wounded + get(escort).stacks[0].wounded, 0);
    // The same record held the five soldiers' losses before. One stack of 30 + 30 = 60 shows that
    // the call starts the list anew and merges equal troops from different parties.
    ASSERT_EQ(record.stack_count, 1);
    EXPECT_EQ(record.stacks[0].count, 60);
}

// Runs the same casualties through the script operation, whose operands are the party, the number
// and the party that receives the list of losses.
TEST_F(Battles, TheCasualtyRowListsLossesInAnyPartyButTheMain) {
    register_campaign_opcodes();
    // Builds a block from the given operations and runs it once. The returned value tells whether
    // the block ran through.
    auto run = [](const std::vector<Op>& ops) {
        Statement_block block;
        load_ops(block, ops);
        return block.run(0);
    };
    const int raiders = party(4.5f, 4.5f, 80, enemies);
    const int list = party(4.5f, 4.5f, 0, enemies);
    auto healthy = [&] { return get(raiders).stacks[0].count - get(raiders).stacks[0].wounded; };
    Random_seed = 3;
    EXPECT_TRUE(run({{op_inflict_party_casualties, {raiders, 30, list}}}));
    std::int64_t listed = 0;
    for (int i = 0; i < get(list).stack_count; ++i)
        listed += get(list).stacks[static_cast<std::size_t>(i)].count;
    EXPECT_GT(listed, 0);
    // All 80 began healthy, so each one no longer healthy, dead or wounded, must be on the list.
    // The 30 is not expected to be the exact number of losses.
    EXPECT_EQ(listed, 80 - healthy());

    // The main party, or a list that is no party, lists nothing; the losses still happen.
    const struct {
        std::int64_t list;
        bool message;
    } cases[] = {{main, false}, {9999, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        // Cleared in each round, so that a message found below can only come from this round's
        // operation.
        Engine_log.clear();
        const int main_stacks = get(main).stack_count;
        const int before = healthy();
        EXPECT_TRUE(run({{op_inflict_party_casualties, {raiders, 40, c.list}}}));
        EXPECT_LT(healthy(), before);
        EXPECT_EQ(get(main).stack_count, main_stacks);
        EXPECT_EQ(std::string(Engine_log.buffer.c_str()).find("Invalid Party ID: 9999") != std::string::npos,
                  c.message);
    }

    // Counts below 1 change nothing, not even the list; an invalid party reports and does nothing.
    const std::uint32_t seed = Random_seed;
    // The three operations share one block, and the block still succeeds: an invalid party id is
    // logged without stopping the script.
    EXPECT_TRUE(run({{op_inflict_party_casualties, {raiders, 0, list}},
                     {op_inflict_party_casualties, {raiders, -4, list}},
                     {op_inflict_party_casualties, {777, 5, list}}}));
    EXPECT_EQ(Random_seed, seed);
    // The list still holds the losses of the first run, so a count of 0 returns before the list is
    // cleared.
    EXPECT_GT(get(list).stack_count, 0);
    EXPECT_NE(std::string(Engine_log.buffer.c_str()).find("Invalid Party ID: 777"), std::string::npos);
}

TEST_F(Battles, AHitHeroFallsBelowTheThreshold) {
    // Health 60 and 18 both end below the threshold of 15. The third row takes the early branch
    // because 10 is already below it, so its second value is not read.
    for (const auto& [health, after] :
         std::vector<std::pair<float, float>>{{60.0f, 5.0f}, {18.0f, 3.0f}, {10.0f, 0.0f}}) {
        SCOPED_TRACE(health);
        const int lord = party(4.5f, 4.5f, 0, enemies);
        get(lord).add_troops(*game, 2, 1, 0, 0, true);
        // Health belongs to the troop, not to the party's stack, so it is set again in each round
        // after the previous hit.
        game->troops[2].hit_points = health;
        if (health < module_settings.hero_wounded_treshold) {
            game->inflict_casualties(lord, 1000, nullptr); // already wounded: not a casualty
            EXPECT_FLOAT_EQ(game->troops[2].hit_points, health);
            continue;
        }
        game->inflict_casualties(lord, 1000, nullptr);
        EXPECT_FLOAT_EQ(game->troops[2].hit_points, after);
        EXPECT_EQ(get(lord).stacks[0].count, 1) << "a hero is wounded, never killed";
    }
}

// Follows one encounter from the map event into the record, through the start without a menu, to
// the flag words that adjust and end it.
TEST_F(Battles, EncounterOfThePlayersOwnBattle) {
    const int raiders = party(4.5f, 2.5f, 6, enemies);
    ASSERT_TRUE(game->start_or_join_battle(raiders, main));
    const int slot = get(main).map_event;
    meta_mission.setup_battle_event(slot);
    EXPECT_EQ(game->encounter_flag, 1);
    // The record is seen from the player's side: the enemy stands in entry 0, and with nobody else
    // in the battle entry 1 stays -1.
    EXPECT_EQ(meta_mission.side_parties[0], raiders);
    EXPECT_EQ(meta_mission.side_parties[1], -1);
    EXPECT_EQ(meta_mission.player_side, 1); // the main party stands as the event's attacker
    EXPECT_EQ(meta_mission.encounter_type, 3);
    meta_mission.begin_encounter(-1);
    EXPECT_EQ(meta_mission.pending_actions & 1u, 1u) << "no menu: the encounter action";
    EXPECT_EQ(meta_mission.encounter_flags & encounter_player_attacks, encounter_player_attacks);
    // Six raiders fall in the range from 4 to 10.
    EXPECT_EQ(meta_mission.size_class, 1);
    const int base = meta_mission.battle_advantage;
    EXPECT_EQ(base, game->battle_advantage(main, raiders, -1));

    // Bits 8-11 move the advantage: 12 stands for -4, 8 for +8, cut to 6.
    meta_mission.apply_encounter_flags(12u << 8);
    // The field has four bits, and 12 is read as 12 - 16 = -4.
    EXPECT_EQ(meta_mission.battle_advantage, base - 4);
    EXPECT_EQ(meta_mission.advantage_change, -4);
    meta_mission.apply_encounter_flags(8u << 8);
    // The second change is applied to the original rating and not on top of the first: base + 8,
    // not base - 4 + 8.
    EXPECT_EQ(meta_mission.battle_advantage, std::min(base + 8, 6));
    meta_mission.apply_encounter_flags(0x1000);
    EXPECT_EQ(meta_mission.encounter_flags & encounter_player_defends, 0u);

    // The end goes to the dispatcher once.
    meta_mission.pending_actions = 0;
    meta_mission.apply_encounter_flags(0x1);
    // Ending posts the action bit 0x200 and clears the game's encounter flag. The second ending
    // flag below finds the encounter over and posts nothing.
    EXPECT_EQ(meta_mission.pending_actions, 0x200u);
    EXPECT_EQ(game->encounter_flag, 0);
    meta_mission.pending_actions = 0;
    meta_mission.apply_encounter_flags(0x2);
    EXPECT_EQ(meta_mission.pending_actions, 0u);
}

TEST_F(Battles, AJoinedBattleTakesASideByHostility) {
    const int raiders = party(4.5f, 2.5f, 6, enemies);
    const int farmers = party(2.5f, 4.5f, 3, friends);
    ASSERT_TRUE(game->start_or_join_battle(raiders, farmers));
    ASSERT_TRUE(game->start_or_join_battle(main, raiders));
    const int slot = get(main).map_event;
    meta_mission.setup_battle_event(slot);
    EXPECT_EQ(meta_mission.encounter_type, 4);
    // Side 2 marks a battle the player has joined without having picked a side, which is why the
    // open flag is set as well.
    EXPECT_EQ(meta_mission.player_side, 2);
    EXPECT_EQ(meta_mission.encounter_flags, encounter_side_open | 1u);
    meta_mission.begin_encounter(-1);
    // The player is hostile to the raiders and friendly to the farmers, so only one side is
    // possible and the start chooses it without asking.
    EXPECT_EQ(meta_mission.side_chosen, 1);
    EXPECT_EQ(meta_mission.player_side_code, 1) << "the attacking raiders are the enemy";
    EXPECT_EQ(meta_mission.encounter_flags & encounter_side_open, 0u);

    // Both sides hostile: the side stays open and nothing is rated.
    get(farmers).faction = enemies;
    // Setting the event up again discards the side chosen before, so the changed hostility is
    // judged from scratch.
    meta_mission.setup_battle_event(slot);
    // No size class goes beyond 3, so a 7 that survives shows that the rating was skipped, and its
    // disappearance later shows that it was made.
    meta_mission.size_class = 7;
    meta_mission.begin_encounter(-1);
    EXPECT_EQ(meta_mission.encounter_flags & encounter_side_open, encounter_side_open);
    EXPECT_EQ(meta_mission.side_chosen, 0);
    EXPECT_EQ(meta_mission.size_class, 7);
    EXPECT_EQ(meta_mission.pending_actions, 0u);
    // Flag 0x20: the player takes side 1; the defender at side 0 becomes the enemy.
    meta_mission.apply_encounter_flags(0x20);
    EXPECT_EQ(meta_mission.player_side_code, 0);
    EXPECT_EQ(meta_mission.side_chosen, 1);
    // Once a side is chosen there is an enemy to measure, so the rating put off at the start is
    // made now.
    EXPECT_NE(meta_mission.size_class, 7);
    // An ally joins and no menu runs: the encounter resolves by itself.
    meta_mission.encounter_menu = -1;
    meta_mission.apply_encounter_flags(0x40);
    EXPECT_EQ(meta_mission.state_word, 0x143u);
    EXPECT_EQ(meta_mission.result_word, 1);
    EXPECT_EQ(meta_mission.ended, 1);
    EXPECT_EQ(meta_mission.pending_actions & 0x200u, 0x200u);
}

// Covers what the start repairs and prepares in the parties, and what the conclusion removes,
// releases and reports.
TEST_F(Battles, PreparingAndConcludingTheEncounter) {
    // Gives the soldiers something to upgrade to, which the upgrade message at the end of the
    // battle depends on.
    game->troops[1].upgrade_troop_1 = 3;
    get(main).add_troops(*game, 1, 6, 0, 0, true);
    get(main).add_troops(*game, 2, 3, 0, 2, true); // a hero stack with a bad count
    const int raiders = party(4.5f, 2.5f, 6, enemies);
    get(raiders).add_troops(*game, 2, 1, 1, 1, true);
    ASSERT_TRUE(game->start_or_join_battle(main, raiders));
    const int slot = get(main).map_event;
    meta_mission.setup_battle_event(slot);
    meta_mission.begin_encounter(5);
    EXPECT_EQ(meta_mission.encounter_menu, 5);
    EXPECT_EQ(meta_mission.pending_actions, 0u) << "a menu decides";
    const Troop_stack& hero = get(main).stacks[2];
    // A hero exists once, so the start cuts the stack of 3 with 2 wounded to one man and no
    // wounded. The raiders' hero prisoner gets the same treatment.
    EXPECT_EQ(hero.count, 1);
    EXPECT_EQ(hero.wounded, 0);
    EXPECT_EQ(get(raiders).stacks[1].count, 1);
    EXPECT_EQ(get(raiders).stacks[1].wounded, 0);
    // The seed stored for the sixth man of the first enemy stack equals the one computed directly
    // from the party, so his looks can be reproduced.
    EXPECT_EQ(game->enemy_seeds[0][5], game->party_stack_seed(raiders, 0, 5, 0));

    // The battle's losses; then soldiers become ready to upgrade.
    get(raiders).stacks[0].count = 0;
    get(raiders).stacks[1].count = 0;
    get(main).stacks[1].upgrade_ready = 2;
    // The raiders have nobody left, neither member nor prisoner, when the battle is concluded;
    // that is the state in which their party is removed.
    meta_mission.conclude_battle();
    EXPECT_FALSE(game->parties.is_valid_id(raiders)) << "the beaten party is gone with the event";
    EXPECT_FALSE(game->map_events.record_of_slot(slot).in_use);
    EXPECT_EQ(get(main).map_event, -1);
    EXPECT_EQ(get(main).behaviour, behaviour_hold);
    // Taking the lines also empties the queue, so the check at the end sees only what a second
    // conclusion would add.
    const std::vector<Queued_ui_lines::Line> messages = ui_lines.take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].colour, 0xFFBBFFBBu);
    EXPECT_NE(messages[0].text.find("ready_to_upgrade"), std::string::npos);
    // Concluding again does nothing.
    get(main).behaviour = behaviour_follow;
    // The first conclusion set the main party to hold. The behaviour was changed by hand, so it
    // would be overwritten if the work were done again.
    meta_mission.conclude_battle();
    EXPECT_EQ(get(main).behaviour, behaviour_follow);
    EXPECT_TRUE(ui_lines.take().empty());
}

TEST_F(Battles, WeeklyWageAndTheHoldingPartyReleased) {
    EXPECT_EQ(game->total_weekly_wage(), 0) << "the player alone";
    get(main).add_troops(*game, 1, 4, 0, 0, true);
    get(main).add_troops(*game, 3, 2, 1, 0, true); // prisoners are paid nothing
    // In whole numbers 1 * 1 / 20 is 0, so each of the four soldiers costs 25 and the total is
    // 100. The player himself adds nothing.
    EXPECT_EQ(game->total_weekly_wage(), 4 * (1 * 1 / 20 + 25));

    // Prisoners alone: no group party, one party for the hero prisoner.
    party_templates[2].stacks[0] = {-1, 0, 0, 0};
    // The template's first stack was emptied, so whatever the released party holds must come from
    // this holding party.
    const int holding = party(2.5f, 2.5f, 0, friends);
    game->holding_party = holding;
    get(holding).add_troops(*game, 1, 5, 1, 0, true);
    get(holding).add_troops(*game, 2, 1, 1, 0, true);
    // New parties take consecutive ids from here, so this value is the id of the next party and
    // also counts how many were made.
    const int before = game->parties.next_id;
    game->release_holding_party();
    // Exactly one new party: the five ordinary prisoners do not get one.
    ASSERT_EQ(game->parties.next_id, before + 1);
    const Party& prisoner = get(before);
    EXPECT_EQ(prisoner.party_template, 2);
    EXPECT_STREQ(prisoner.name.c_str(), "Hero_Stored_Name");
    EXPECT_EQ(game->count_troops_of_kind(before, 2, false), 1);
    EXPECT_EQ(get(holding).stack_count, 0);

    // Members: the group party takes the regular soldiers; the hero gets a party of his own only.
    party_templates[1].stacks[0] = {-1, 0, 0, 0};
    get(holding).add_troops(*game, 2, 1, 0, 0, true);
    get(holding).add_troops(*game, 1, 7, 0, 2, true);
    const int next = game->parties.next_id;
    game->release_holding_party();
    // Two parties this time: the group takes the first id and the hero's own party the second.
    ASSERT_EQ(game->parties.next_id, next + 2);
    EXPECT_EQ(game->count_troops_of_kind(next, 1, false), 7);
    // Two of the seven were wounded in the holding party; they are released healthy.
    EXPECT_EQ(get(next).stacks[0].wounded, 0);
    EXPECT_EQ(game->count_troops_of_kind(next, 2, false), 0) << "a hero stands on the map once";
    EXPECT_EQ(game->count_troops_of_kind(next + 1, 2, false), 1);
}
