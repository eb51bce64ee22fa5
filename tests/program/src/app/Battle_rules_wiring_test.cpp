// The battle rules as the program wires them: the server's friendly-fire options, a client's ping in
// the host's block timing, the mount and dismount triggers and what a rider puts away, broken shields,
// the sound listener and the subjects of prop and item events.
#include "program/src/app/Battle_wiring.h"
#include "program/src/app/Mission_wiring.h"
#include "program/src/app/Screen_wiring.h"
#include "program/src/app/Multiplayer_wiring.h"

#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_blows.h"
#include "program/src/agents/Agent_equipment.h"
#include "program/src/agents/Agent_movement.h"
#include "program/src/combat/Blocks.h"
#include "program/src/combat/Blows.h"
#include "program/src/data/Game_session.h"
#include "program/src/services/Program_context.h"
#include "program/src/data/Action_set.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Mission_object.h"
#include "program/src/data/Mission_template.h"
#include "program/src/data/Trigger.h"
#include "program/src/data/Troop.h"
#include "program/src/missions/Mission.h"
#include "program/src/multiplayer/Multiplayer_session.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/screens/Game_window.h"
#include "program/src/screens/Tactical_window.h"
#include "program/src/script/Trigger_events.h"
#include "qor/ui/Presentation_runtime.h"
#include "program/src/shell/Config.h"
#include "program/src/services/Program_context.h"
#include "qor/core/qorVector.h"
#include "tests/program/src/services/Test_network.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorClock.h"
#include "qor/render/Render_context.h"
#include "qor/scene/qorEntity.h"
#include "tests/program/src/script/script_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// These values index the item_kinds table that make_kinds builds, and kind_count gives its length.
// A kind added before kind_count therefore gets a record and a weight, but no flags until
// make_kinds sets them.
enum Kind : int { kind_horse, kind_sword, kind_lance, kind_shield, kind_horse_shield, kind_count };

// The server option words the scripts number 2, 3, 4 and 10.
constexpr int option_friendly_fire = 2;
// The two percentages are separate shares of the same armoured damage and need not add up to 100:
// 25 here with 40 for the attacker leaves 35 percent that nobody takes, while 100 and 100 hurts
// both in full.
constexpr int option_ally_percent = 3;
constexpr int option_attacker_percent = 4;
constexpr int option_melee_friendly_fire = 10;

// The rules under test read process-wide state: the current mission and game, item kinds, server
// options, settings and clocks. SetUp saves what it will disturb and builds a small world in its
// place; TearDown puts the saved values back, so a test may write to these globals freely. State
// that TearDown does not cover must be put back by the test itself.
class Battle_rules : public ::testing::Test {
  protected:
    Mission* previous = nullptr;
    std::unique_ptr<Mission> mission;
    std::unique_ptr<Game> game;
    Action_set actions;
    // A copy of the whole option array, not just the four words the tests change. Both memcpy
    // calls take their size from this member, so its length has to match server_options.
    std::int32_t saved_options[Network_manager::option_count] = {};
    Saved_network_parts saved_network;
    Module_settings saved_settings;
    Config saved_config;

    // The snapshots come first, before the hooks go in and before a test can change an option. The
    // clocks and the random seed start from fixed values, so timings and armour draws do not
    // depend on which test ran earlier.
    void SetUp() override {
        reset_clocks();
        Random_seed = 1;
        reset_script_vm();
        saved_network = Saved_network_parts{};
        saved_settings = module_settings;
        saved_config = config;
        std::memcpy(saved_options, network_context().manager.server_options, sizeof saved_options);
        install_mission_hooks();
        install_battle_hooks();
        install_network_service(); // the server options the combat rules read
        // current_mission() gives a reference, so it is asked for only when a mission exists.
        // Otherwise previous stays null, and that null is what TearDown hands back.
        previous = has_current_mission() ? &current_mission() : nullptr;
        mission = std::make_unique<Mission>();
        set_current_mission(mission.get());
        mission->reset_team_relations();
        game = std::make_unique<Game>();
        lend_current_game(game.get());
        // The table must reach past the highest action number the tests use, 354 for the
        // defender's parry; the shield's unequip action, 170, also lies within its 600 entries.
        actions.actions = std::make_unique<Animation_action[]>(600);
        actions.count = 600;
        make_kinds();
    }

    // Takes the world down in an order that leaves no global pointing at a freed object: the
    // current mission is switched back before the test's mission is destroyed, and the current
    // game is cleared before the game is.
    void TearDown() override {
        // The slots belong to the shared network session and outlive the fixture, so a player
        // bound to a test's agent would carry over to the next test. State, agent and ping are
        // cleared here; a test that changes another slot field puts it back itself.
        for (int s = 0; s < multiplayer_slot_count; ++s) {
            network_context().session.slot(s).state = 0;
            network_context().session.slot(s).agent = -1;
            network_context().session.slot(s).ping = 0;
        }
        std::memcpy(network_context().manager.server_options, saved_options, sizeof saved_options);
        saved_network.restore();
        module_settings = saved_settings;
        config = saved_config;
        // Each table is dropped together with its count, since a count left above zero would let a
        // later lookup index an array that is gone.
        mission_templates.reset();
        mission_template_count = 0;
        item_kinds.reset();
        item_kind_count = 0;
        set_current_mission(previous);
        mission.reset();
        clear_current_game();
        game.reset();
    }

    // Builds the kinds from value-initialised records, setting just the fields the tests depend
    // on. The lance and the horse shield carry kind_not_on_horseback while the sword and the plain
    // shield do not, and the mounting cases are built on that difference.
    static void make_kinds() {
        item_kinds = std::make_unique<Item_kind[]>(kind_count);
        item_kind_count = kind_count;
        item_kinds[kind_horse].flags = item_type_horse;
        item_kinds[kind_sword].flags = item_type_one_handed;
        // The ull suffix makes the shift 64 bits wide: 0x100 moved up by 32 sets bit 40, which a
        // 32-bit int could not hold. The low part sets bits 0 to 3.
        item_kinds[kind_sword].capabilities = 0xF | (0x100ull << 32);
        item_kinds[kind_sword].speed_rating = 100;
        item_kinds[kind_lance].flags = item_type_polearm | kind_not_on_horseback;
        item_kinds[kind_shield].flags = item_type_shield;
        item_kinds[kind_shield].hit_points = 180;
        item_kinds[kind_shield].speed_rating = 100;
        item_kinds[kind_horse_shield].flags = item_type_shield | kind_not_on_horseback;
        item_kinds[kind_horse_shield].hit_points = 60;
        for (int k = 0; k < kind_count; ++k)
            item_kinds[k].weight = 1.0f;
    }

    // Allocates an agent in the current test's mission and fills in the minimum for a living,
    // player-controlled one on the given team. The record belongs to the mission, so the reference
    // ends with it. Tests hold earlier references while they spawn more agents, and so rely on the
    // records staying where they are. Position and troop are left for the test to set.
    Agent& spawn(bool horse = false, int team = 0) {
        const int id = mission->agents.allocate();
        Agent& a = *mission->agents.record_at(id);
        a.in_use = 1;
        a.is_horse = horse ? 1 : 0;
        a.life_state = life_alive;
        a.team = team;
        a.controller = controller_player;
        a.action_set = &actions;
        a.hit_points = 100.0f;
        if (horse) a.horse_item.set_kind(kind_horse);
        return a;
    }
    // Slots 0 (right hand) and 1 (left hand) hold and wield the kinds; -1 leaves a hand empty.
    Agent& armed(int right, int left, int team = 0) {
        // wielded_item holds a slot number, not a kind: the right hand's item goes in slot 0 and
        // the left hand's in slot 1. A kind of -1 skips the block, so the hand keeps whatever a
        // newly allocated agent has.
        Agent& a = spawn(false, team);
        if (right >= 0) {
            a.items[0].set_kind(right);
            a.wielded_item[0] = 0;
        }
        if (left >= 0) {
            a.items[1].set_kind(left);
            // Replaces the low 16 bits of the word and keeps the bits above them. The 180 equals
            // the hit points make_kinds gives kind_shield, and it is written for whichever kind
            // the left hand holds.
            a.items[1].word = (a.items[1].word & ~0xFFFFu) | 180u;
            a.wielded_item[1] = 1;
        }
        return a;
    }

    // Writes straight into the shared manager's live options, so the next rule that reads them
    // sees the change at once. TearDown copies the saved words back.
    static void set_options(int friendly_fire, int ally_percent, int attacker_percent, int melee) {
        std::int32_t* options = network_context().manager.server_options;
        options[option_friendly_fire] = friendly_fire;
        options[option_ally_percent] = ally_percent;
        options[option_attacker_percent] = attacker_percent;
        options[option_melee_friendly_fire] = melee;
    }
};

// Each case works out the armoured damage on a copy of the blow, then sends the original through
// resolve_blow and compares the two sides' shares with it. Both agents are on team 0, which makes
// them allies. In the case 1, 25, 40 an armoured damage D must give the victim 0.25 D and store
// 0.4 D on the attacker.
TEST_F(Battle_rules, AnAllysBlowFollowsTheServersFriendlyFireOptions) {
    mission->is_multiplayer = 1;
    Agent& attacker = armed(kind_sword, -1);
    Agent& victim = armed(kind_sword, -1);
    ASSERT_TRUE(attacker.is_ally_of(victim));
    struct Case {
        int friendly_fire, ally_percent, attacker_percent;
        float victim_share, attacker_share; // of the blow's damage through the victim's armour
    } cases[] = {
        {0, 100, 100, 0.0f, 0.0f}, // off: nobody is hurt
        {1, 100, 0, 1.0f, 0.0f},   // the ally takes all
        {1, 50, 0, 0.5f, 0.0f},    // and half
        {1, 0, 100, 0.0f, 1.0f},   // all turned back on the attacker
        {1, 25, 40, 0.25f, 0.4f},  // shared
        {1, 0, 0, 0.0f, 0.0f},     // on, but nobody takes a share
        {1, 100, 100, 1.0f, 1.0f}, // both take it whole
    };
    for (const Case& c : cases) {
        set_options(c.friendly_fire, c.ally_percent, c.attacker_percent, 0);
        // A blow stored by the previous case would still be flagged here, and a case that expects
        // no blow on one side would then fail.
        attacker.has_stored_blow = 0;
        victim.has_stored_blow = 0;
        Blow blow;
        blow.attacker = attacker.id;
        blow.raw_damage = 40.0f;
        blow.bone = 7;
        // The armour step draws from the shared generator: the same draws give the armoured damage.
        Random_seed = 77;
        // The armour step works on a copy, because resolve_blow has to be given the blow before
        // armour; armouring it twice would make the expected share wrong.
        Blow armoured = blow;
        apply_armour(victim, armoured);
        Random_seed = 77;
        const float received = resolve_blow(attacker.id, victim.id, blow);
        const std::string label = std::to_string(c.friendly_fire) + " " + std::to_string(c.ally_percent) +
                                  " " + std::to_string(c.attacker_percent);
        EXPECT_NEAR(received, armoured.damage * c.victim_share, 1e-4f) << label;
        EXPECT_EQ(victim.has_stored_blow != 0, c.victim_share > 0.0f) << label;
        if (victim.has_stored_blow) {
            EXPECT_NEAR(victim.stored_blow.damage, received, 1e-4f) << label;
        }
        // The attacker's share is checked apart from the victim's, since either can be zero alone:
        // 1, 0, 100 stores a blow on the attacker and none on the victim.
        EXPECT_EQ(attacker.has_stored_blow != 0, c.attacker_share > 0.0f) << label;
        if (attacker.has_stored_blow) {
            EXPECT_NEAR(attacker.stored_blow.damage, armoured.damage * c.attacker_share, 1e-4f) << label;
            // The blow was aimed at bone 7, but the share turned back on the attacker is stored
            // against bone 0 and does not keep the victim's bone.
            EXPECT_EQ(attacker.stored_blow.bone, 0) << label;
        }
    }
    // In single player the options do not matter: the ally takes the blow.
    mission->is_multiplayer = 0;
    // With these options a multiplayer ally would receive nothing, as the first case shows, so any
    // damage above zero proves that they were not consulted.
    set_options(0, 0, 0, 0);
    victim.has_stored_blow = 0;
    Blow blow;
    blow.attacker = attacker.id;
    blow.raw_damage = 40.0f;
    EXPECT_GT(resolve_blow(attacker.id, victim.id, blow), 0.0f);
}

TEST_F(Battle_rules, TheCombatHooksReadTheServerOptionWords) {
    // The last case has melee friendly fire on while general friendly fire is off. The two
    // switches are thus shown to be read from separate words, neither implied by the other.
    struct Case {
        int friendly_fire, ally_percent, attacker_percent, melee;
    } cases[] = {{0, 0, 100, 0}, {1, 0, 100, 0}, {1, 80, 20, 1}, {0, 100, 0, 1}};
    for (const Case& c : cases) {
        set_options(c.friendly_fire, c.ally_percent, c.attacker_percent, c.melee);
        EXPECT_EQ(program_context().session().friendly_fire(), c.friendly_fire != 0);
        EXPECT_EQ(program_context().session().melee_friendly_fire(), c.melee != 0);
        EXPECT_EQ(program_context().session().ally_damage_percent(), c.ally_percent);
        EXPECT_EQ(program_context().session().attacker_damage_percent(), c.attacker_percent);
    }
    // A fresh session's defaults: friendly fire on, the ally spared, the attacker taking it all.
    Network_manager fresh;
    // The defaults are read from a newly made manager, because the shared one holds whatever the
    // last case wrote.
    EXPECT_EQ(fresh.server_options[option_friendly_fire], 1);
    EXPECT_EQ(fresh.server_options[option_ally_percent], 0);
    EXPECT_EQ(fresh.server_options[option_attacker_percent], 100);
    EXPECT_EQ(fresh.server_options[option_melee_friendly_fire], 0);
}

// Steps the mission clock by hand and asks check_block whether the defence has been up long
// enough; 6 means the parry counts and 0 that it came too late. With mode 2 and a 40 ms ping,
// 0.032 s comes off the 0.05 s wait and 0.018 s remains, so 0.01 s of defending fails and 0.02 s
// succeeds.
TEST_F(Battle_rules, AHostForgivesAClientsPingInTheBlockTime) {
    Network_manager& manager = network_context().manager;
    Agent& defender = armed(kind_sword, -1, 0);
    Agent& attacker = armed(kind_sword, -1, 1);
    // Relations are kept per team and per direction, so both rows are set to make the two teams
    // hostile whichever side is asked.
    mission->team_relations[0].relation[1] = -1;
    mission->team_relations[1].relation[0] = -1;
    attacker.position = {0.0f, 1.5f, 0.0f, 0.0f};
    attacker.horse_id = 60; // rated by its swing's progress, not by its facing
    attacker.action_channels[upper_channel].progress = 0.6f;
    attacker.attack.direction = 2;
    // The ping is found from the agent through its player slot, so the slot has to be active and
    // name the defender. The attacker gets no slot, which the last check relies on to read 0.
    Multiplayer_player& player = network_context().session.slot(3);
    player.state = slot_active;
    player.agent = defender.id;
    struct Case {
        int role, ping_ms;
        float defended_for;
        int expected;
    } cases[] = {
        {2, 0, 0.01f, 0},                       // the block time is 0.05 s at speed 100
        {2, 0, 0.06f, 6},                       // then it parries
        {2, 200, 0.01f, 6},                     // 0.8 x 0.2 s forgiven: at once
        {2, 40, 0.01f, 0},                      // 0.05 - 0.032 s still to wait
        {2, 40, 0.02f, 6},  {1, 200, 0.01f, 0}, // only a host forgives
    };
    for (const Case& c : cases) {
        manager.mode = c.role;
        player.ping = static_cast<std::uint16_t>(c.ping_ms);
        // The defending action and its progress are set again for every case, so that nothing an
        // earlier check_block did to the channel can affect this one.
        defender.action_channels[upper_channel].action = 354;
        defender.action_channels[upper_channel].progress = 0.5f;
        // The timer restarts before the clock moves, so the time defended is exactly the step
        // added next. In the opposite order it would be zero in every case.
        defender.defence_family_timer.restart();
        Clocks[mission_clock] +=
            static_cast<std::int64_t>(c.defended_for * static_cast<float>(ticks_per_unit));
        float recoil = 1.0f;
        float extent = 0.0f;
        EXPECT_EQ(check_block(attacker.id, defender.id, nullptr, {}, {}, attacker.attack, extent, recoil),
                  c.expected)
            << c.role << " " << c.ping_ms << " " << c.defended_for;
    }
    // The last case left a ping of 200 ms in the slot and a mode other than 2, so this also shows
    // that the ping is reported in seconds whatever the role; forgiving it is a separate decision.
    EXPECT_FLOAT_EQ(program_context().session().player_ping_seconds(defender.id), 0.2f);
    EXPECT_EQ(program_context().session().player_ping_seconds(attacker.id), 0.0f) << "no player's agent";
    manager.mode = network_mode_none;
}

// Each case mounts and dismounts a new rider through update_movement_control, then reads the
// registers to see which trigger fired and for whom. The lance and the horse shield must leave the
// hands on mounting, while the sword and the plain shield stay wielded.
TEST_F(Battle_rules, MountingAndDismountingFireTheirTriggersAndStowWhatCannotBeUsedRiding) {
    // The template's -55 keeps the rider and the horse in registers 1 and 2, its -56 in 3 and 4.
    mission_templates = std::make_unique<Mission_template[]>(1);
    // The count and the mission's template index go with the array: the mission finds its triggers
    // through template 0, so without them neither trigger would be reached.
    mission_template_count = 1;
    mission->template_index = 0;
    Trigger_list& triggers = mission_templates[0].triggers;
    triggers.triggers = std::make_unique<Trigger[]>(2);
    triggers.count = 2;
    // A negative check_interval names an event instead of a period, so this trigger runs when the
    // mounting event is raised and not by the clock.
    triggers.triggers[0].check_interval = -55.0f;
    load_ops(triggers.triggers[0].consequences,
             {{op_store_trigger_parameter_1, {reg(1)}}, {op_store_trigger_parameter_2, {reg(2)}}});
    triggers.triggers[1].check_interval = -56.0f;
    load_ops(triggers.triggers[1].consequences,
             {{op_store_trigger_parameter_1, {reg(3)}}, {op_store_trigger_parameter_2, {reg(4)}}});

    struct Case {
        int right, left;
        int right_after, left_after; // wielded slots once mounted
        bool unequips_shield;
    } cases[] = {
        {kind_lance, -1, -1, -1, false},
        {kind_lance, kind_horse_shield, -1, -1, true},
        {kind_sword, kind_shield, 0, 1, false},
        {kind_sword, kind_horse_shield, 0, -1, true},
    };
    for (const Case& c : cases) {
        // Registers are cleared for each case, so an agent id left by the previous one cannot pass
        // for a trigger that did not fire. Register 3 must still be 0 after mounting.
        for (std::int64_t& r : game_session().registers)
            r = 0;
        Agent& rider = armed(c.right, c.left);
        Agent& horse = spawn(true);
        // The horse to mount is taken from the rider's fight target, so it is set before the
        // mounting flag is acted on.
        rider.ai.fight_target = horse.id;
        rider.control.action_flags = action_get_on_horse;
        update_movement_control(rider, 0.01f, false, 0);
        ASSERT_EQ(rider.horse_id, horse.id);
        EXPECT_EQ(game_session().registers[1], rider.id) << "the rider is the trigger's subject";
        EXPECT_EQ(game_session().registers[2], horse.id);
        EXPECT_EQ(game_session().registers[3], 0) << "no dismount yet";
        EXPECT_EQ(rider.wielded_item[0], c.right_after) << c.right << " " << c.left;
        EXPECT_EQ(rider.wielded_item[1], c.left_after) << c.right << " " << c.left;
        // The unequip action is queued on the upper channel only when a horse shield was in the
        // left hand; putting the lance away queues none.
        EXPECT_EQ(rider.action_channels[upper_channel].next_action == 170, c.unequips_shield)
            << c.right << " " << c.left;
        EXPECT_EQ(rider.items[0].kind, c.right) << "put away, not dropped";

        rider.control.action_flags = action_get_off_horse;
        horse.speed[1] = 0.0f;
        update_movement_control(rider, 0.01f, false, 0);
        EXPECT_EQ(rider.horse_id, -1);
        EXPECT_EQ(game_session().registers[3], rider.id);
        EXPECT_EQ(game_session().registers[4], horse.id);
        rider.get_off_guard.armed = 0;
    }
}

// Scripts keep their numbers on a multiplayer player (kind 8); a player who takes a freed slot finds
// none of the last one's.
TEST_F(Battle_rules, AMultiplayerPlayersSlotsHoldUntilTheSlotIsFreed) {
    // Only player 4 counts as active in the test network, so player + 1 stands for someone who is
    // not there, and a slot comparison on that player fails.
    constexpr int player = 4;
    test_network().role = [] { return 2; };
    test_network().player_active = [](int p) { return p == player; };
    // The session keeps them, as the program's session answers the scripts.
    test_network().player_slot_arrays = [](int p) {
        // Hands the script operations a pointer to the session's own arrays, so a script's write
        // lands in the slot that reset() later clears. A number outside the slots gets null.
        return Multiplayer_session::valid_slot(p) ? &network_context().session.slot(p).slots : nullptr;
    };
    // Runs the operations as one block and returns its result, which turns false when a condition
    // among them does not hold. A fresh block is loaded for each call.
    const auto run = [](const std::vector<Op>& ops) {
        Statement_block block;
        load_ops(block, ops);
        return block.run(0);
    };
    EXPECT_TRUE(run({{op_player_set_slot, {player, 3, 77}}, {op_player_get_slot, {reg(1), player, 3}}}));
    EXPECT_EQ(game_session().registers[1], 77);
    EXPECT_TRUE(run({{op_player_slot_eq, {player, 3, 77}}, {op_player_slot_ge, {player, 3, 70}}}));
    EXPECT_FALSE(run({{op_player_slot_ge, {player, 3, 78}}}));
    EXPECT_FALSE(run({{op_player_slot_eq, {player + 1, 3, 77}}})) << "another player holds none";

    network_context().session.slot(player).reset(); // freed, then taken again
    // The registers start at -1, a value the freed slot does not hold, so the zeros expected below
    // must come from the two reads. Reading twice in one block also catches an old 77 kept between
    // operations.
    game_session().registers[1] = game_session().registers[2] = -1;
    EXPECT_TRUE(run({{op_player_get_slot, {reg(1), player, 3}}, {op_player_get_slot, {reg(2), player, 3}}}));
    EXPECT_EQ(game_session().registers[1], 0);
    EXPECT_EQ(game_session().registers[2], 0) << "the second read, from the runner's lookups";
    EXPECT_FALSE(run({{op_player_slot_eq, {player, 3, 77}}}));
}

// Both agents start at 30 of 120, and the one operation must bring the player to 120 in the float
// and the integer copy of its hit points alike, leaving the other agent at 30.
TEST_F(Battle_rules, HealingThePartyInABattleHealsThePlayerAgentToo) {
    Agent& player = spawn();
    Agent& other = spawn();
    player.max_hit_points = other.max_hit_points = 120.0f;
    player.set_health(30.0f);
    other.set_health(30.0f);
    mission->player_agent = player.id;
    Statement_block block;
    load_ops(block, {{op_heal_main_party, {}}});
    EXPECT_TRUE(block.run(0));
    EXPECT_EQ(player.hit_points, 120.0f);
    EXPECT_EQ(player.hit_points_int, 120);
    EXPECT_EQ(other.hit_points, 30.0f) << "only the player agent";
}

// The horse stands 2 m ahead along the seeker's look, so only the riding check can rule it out.
// Riding 0 fails against difficulty 2; with a bonus of 2 the sum equals the difficulty, and that
// is enough.
TEST_F(Battle_rules, ARiderSeeksOnlyHorsesItsRidingAndItsTroopsBonusAllow) {
    game->troops = std::make_unique<Troop[]>(1);
    game->troop_count = 1;
    Agent& seeker = spawn();
    seeker.troop_no = 0;
    seeker.controller = controller_ai;
    seeker.control.look_dir = {0.0f, 1.0f, 0.0f, 0.0f};
    Agent& horse = spawn(true);
    horse.position = {0.0f, 2.0f, 0.0f, 0.0f};
    item_kinds[kind_horse].difficulty = 2;
    EXPECT_EQ(find_horse_to_ride(seeker), -1) << "riding 0 against difficulty 2";
    game->troops[0].derived_values[troop_riding_check_bonus] = 2;
    EXPECT_EQ(find_horse_to_ride(seeker), horse.id);
}

// The shield is set up almost spent, with 5 in the low bits of its word, and then takes 100
// damage. It must leave the hand and appear among the mission objects as an item of the same kind
// and modifier.
TEST_F(Battle_rules, ABrokenShieldLeavesItsItemInTheScene) {
    module_settings.mission_object_prune_time = 120;
    Agent& agent = armed(kind_sword, kind_shield);
    agent.items[1].set_modifier(5);
    agent.items[1].word = (agent.items[1].word & ~0xFFFFu) | 5u;
    const int before = mission->mission_objects.count;
    damage_shield(agent, 100.0f, {1.0f, 2.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f});
    EXPECT_EQ(agent.wielded_item[1], -1);
    Mission_object_record* left = nullptr;
    // Walks the used records, next_used moving id on, and keeps the last item prop found. The test
    // expects one such object, the shield just broken.
    for (int id = mission->mission_objects.first_used(); id < mission->mission_objects.count;
         mission->mission_objects.next_used(id))
        if (mission->mission_objects.record_at(id)->meta_type == static_cast<int>(meta_type_item_prop))
            left = mission->mission_objects.record_at(id);
    ASSERT_NE(left, nullptr) << "objects before: " << before;
    EXPECT_EQ(left->sub_kind_id, static_cast<int>(kind_shield));
    EXPECT_EQ(left->variation_id, 5) << "the shield's modifier";
}

TEST_F(Battle_rules, WornPlayerItemsReachTheMirroredInventory) {
    mission->mission_flags = 0x10000; // the player's items are mirrored
    Item shield;
    shield.set_kind(kind_shield);
    shield.set_modifier(5);
    mission->player_inventory_copy[4] = shield;
    Item cracked = shield;
    cracked.set_modifier(1);
    // No index is passed, so the entry must be found by matching the old item against the copy.
    // Slot 4 then keeps its kind and takes the new modifier.
    program_context().battle_mission().replace_player_item(shield, cracked);
    EXPECT_EQ(mission->player_inventory_copy[4].kind, static_cast<int>(kind_shield));
    EXPECT_EQ(mission->player_inventory_copy[4].get_modifier(), 1);
    // Without the mirror flag the inventory copy is left alone.
    mission->mission_flags = 0;
    // The old item passed here is the entry itself, so a failed match cannot explain the unchanged
    // modifier; the cleared mirror flag must.
    program_context().battle_mission().replace_player_item(mission->player_inventory_copy[4], shield);
    EXPECT_EQ(mission->player_inventory_copy[4].get_modifier(), 1);
}

TEST_F(Battle_rules, MissileSoundsAndBloodHearAtTheCameraListener) {
    qorFrame camera;
    camera.o = {10.0f, 20.0f, 5.0f, 1.0f};
    camera.z_axis = {0.0f, -1.0f, 0.0f, 0.0f}; // axis 2 points back from the view
    mission->set_camera_frame(camera, 1.0f);
    // The listener lies 0.4 m from the camera against its z axis: 20 - 0.4 x (-1) = 20.4 in y,
    // with x and z unchanged. The camera's own w of 1 is not carried over.
    const qorVector heard = mission->listener_position();
    EXPECT_FLOAT_EQ(heard.x, 10.0f);
    EXPECT_FLOAT_EQ(heard.y, 20.4f) << "0.4 m behind the camera";
    EXPECT_FLOAT_EQ(heard.z, 5.0f);
    EXPECT_EQ(heard.w, 0.0f);
}

TEST_F(Battle_rules, PropAndItemEventsFindTheirSubjects) {
    const int id = mission->mission_objects.allocate();
    Mission_object_record& object = *mission->mission_objects.record_at(id);
    qorEntity entity;
    object.entity = &entity;
    game->event_prop_instance = id;
    EXPECT_EQ(event_entity(-42), &entity);
    EXPECT_EQ(event_entity(-43), &entity);
    game->event_prop_instance = id + 50;
    EXPECT_EQ(event_entity(-42), nullptr) << "no such instance";
    // The entity is a local that dies with the test body, before TearDown destroys the mission, so
    // the record must let go of it here.
    object.entity = nullptr;

    Agent& agent = armed(kind_lance, -1);
    item_kinds[kind_lance].capabilities = 0; // its wield bone comes from the kind
    EXPECT_EQ(program_context().mission().agent_item_wield_bone(agent.id, 0),
              item_kinds[kind_lance].get_wield_bone());
    EXPECT_EQ(program_context().mission().agent_item_wield_bone(agent.id, 2), -1) << "an empty slot";
    EXPECT_EQ(program_context().mission().agent_item_wield_bone(agent.id, 12), -1) << "no such slot";
    EXPECT_EQ(program_context().mission().agent_item_wield_bone(agent.id + 40, 0), -1) << "no such agent";
}

// The session answers only for its own map change; the game's next mission is the mission frame's to
// read.
TEST_F(Battle_rules, TheNextMissionHoldsReinforcementsBack) {
    EXPECT_FALSE(program_context().session().map_change_pending());
    game->screen_template = 3;
    EXPECT_FALSE(program_context().session().map_change_pending()) << "the game's own next mission";
    // Starting a mission takes the game's next mission.
    mission->reset_for_start();
    EXPECT_EQ(game->screen_template, 0);
    EXPECT_EQ(game->screen_scene, -1);
    network_context().session.map_change_pending = true;
    EXPECT_TRUE(program_context().session().map_change_pending());
    // The flag lives in the shared session and not in this test's mission or game, so it is put
    // back to false before the test ends.
    network_context().session.map_change_pending = false;
    EXPECT_FALSE(program_context().session().map_change_pending());
}

TEST_F(Battle_rules, ThePlayerSlotsTeam) {
    Multiplayer_player& player = network_context().session.slot(5);
    // TearDown does not itself clear a slot's team, so the old value is kept and written back at
    // the end.
    const std::int32_t team = player.team;
    player.team = 1;
    EXPECT_EQ(program_context().session().player_team(5), 1);
    EXPECT_EQ(program_context().session().player_team(-1), -1);
    EXPECT_EQ(program_context().session().player_team(multiplayer_slot_count), -1);
    player.team = team;
}

TEST(Mission_presentations, TheBattlesPresentationsAnswerWhileItsWindowIsOnTop) {
    // This test runs without the fixture, so it saves what it changes itself: the window service
    // from before the screen hooks go in, and a copy of the window stack.
    Game_window_service& windows_before = program_context().game_windows();
    install_screen_hooks();
    if (!window_manager.window(window_tactical)) create_all_windows();
    auto* window = static_cast<Tactical_window*>(window_manager.window(window_tactical));
    ASSERT_NE(window, nullptr);
    const std::deque<std::int32_t> stack = window_manager.window_stack;
    // The back of the stack is the window on top. Three answers are told apart: -1 while another
    // window covers the battle, 0 when the battle is on top but the presentation is not running,
    // and 1 when it is.
    window_manager.window_stack = {window_menu};
    EXPECT_EQ(program_context().game_windows().mission_presentation_shown(4), -1) << "another window on top";
    window_manager.window_stack.push_back(window_tactical);
    EXPECT_EQ(program_context().game_windows().mission_presentation_shown(4), 0);
    Presentation_runtime shown;
    shown.presentation = 4;
    window->presentations.push_back(&shown);
    EXPECT_EQ(program_context().game_windows().mission_presentation_shown(4), 1);
    EXPECT_EQ(program_context().game_windows().mission_presentation_shown(5), 0);
    // The window holds a plain pointer to the local runtime, so it is taken off the list before
    // that local goes out of scope.
    window->presentations.pop_back();
    window_manager.window_stack = stack;
    program_context().set_game_windows(windows_before);
}

} // namespace
