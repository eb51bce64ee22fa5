// The campaign opcode families run as blocks through the virtual machine on a small game: a main
// party of 3 members and 1 prisoner under limits of 4 and 1, and a second party of 2.
#include "program/src/services/Null_providers.h"
#include "program/src/data/Game_session.h"
#include "script_test_support.h"

#include "program/src/data/Campaign_start.h"
#include "program/src/data/Conversation.h"
#include "program/src/data/Faction.h"
#include "program/src/data/Info_page.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Tableau_material_table.h"
#include "program/src/data/Party.h"
#include "program/src/data/Quest.h"
#include "program/src/data/String_tables.h"
#include "program/src/data/Troop.h"
#include "program/src/shell/Config.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/ui/qorUI_manager.h"

#include <functional>
#include <memory>

namespace {

// Runs short lists of script operations as one block, then checks the block's result, the global
// state it left and the log text. The fixture builds a small game before each test, and the larger
// tables tear it down and rebuild it between rows so that no row sees another's changes. Settings
// the operations look up elsewhere, such as party limits, the battle and the local player, come
// from small stub services installed through the program context. Game, config, conversation,
// strings and UI are all globals, so the order is to set the state, run the block, read the
// result, and put back what outlives the test.
constexpr int troop_count = 4;

// The game scripts allow 4 companions and 1 prisoner.
class Script_limits : public Null_game_script_service {
  public:
    // Ignores its argument, so whichever party is asked about gets a limit of 4. The main party
    // starts with 3 members, which leaves room for exactly one more.
    bool party_companion_limit(int, std::int64_t& value) override {
        value = 4;
        return true;
    }
    // One prisoner is already held when a test starts, so this limit of 1 is reached from the
    // outset and a further prisoner is refused.
    bool party_prisoner_limit(int, std::int64_t& value) override {
        value = 1;
        return true;
    }
};

// Fixture whose fixed numbers the tables rely on: troop ids 0 to 3, quest, faction and info page
// ids 0 and 1, tableau ids 0 to 2, party 0 as the main party and party 1 as the second one.
// Changing a count or the order of creation here changes which literal ids in the rows are valid.
class Campaign_opcodes : public Script_test {
  protected:
    // A member rather than a local of SetUp, so that the service is still alive while the test
    // body runs its blocks.
    Script_limits limits;

    // Besides the framework, the row loops call this by hand after TearDown, so it has to build
    // everything from scratch and depend on nothing left by an earlier row.
    void SetUp() override {
        Script_test::SetUp();
        game_session().set_game(std::make_unique<Game>());
        // Read only after set_game, which puts the new game in place; a reference taken earlier
        // would not be to this game.
        Game& game = *current_game;
        // Value-initialised by make_unique, then paired with its count. The operations check ids
        // against the count, so with 4 troops the ids 4, 9 and -2 are the invalid ones used in the
        // rows.
        game.troops = std::make_unique<Troop[]>(troop_count);
        game.troop_count = troop_count;
        game.quests = std::make_unique<Quest[]>(2);
        game.quest_count = 2;
        game.factions = std::make_unique<Faction[]>(2);
        game.faction_count = 2;
        game.info_pages = std::make_unique<Info_page[]>(2);
        game.info_page_count = 2;
        // Only the count is set, with no materials behind it. That is enough because the note
        // operations under test store the tableau id after checking its range: 2 is accepted, 3
        // and -1 are reported.
        tableau_material_table.count = 3;
        meta_mission.init();
        game.module_data_loaded = 1;
        program_context().set_game_scripts(limits);
        game.main_party_id = game.create_party();
        Party& main = game.parties.get(game.main_party_id);
        // Three of troop 1 join as members. They form stack 0, and the prisoner added next forms
        // stack 1, the one a row empties through stacks[1].
        main.add_troops(game, 1, 3, 0, 0, true);
        // The fourth argument being 1 makes this troop a prisoner. It still counts as present for
        // operation 110, which finds troop 2 as well as troop 1.
        main.add_troops(game, 2, 1, 1, 0, true);
        // Without this flag the main party has no size limits at all: the rows that clear it
        // expect a join to succeed whatever the counts are.
        main.flags |= party_flag_limits;
        // The second party created gets id 1, which the rows write as a literal. Its two members
        // are one too many for the main party: 3 + 2 = 5 against a limit of 4.
        other = game.create_party();
        game.parties.get(other).add_troops(game, 3, 2, 0, 0, true);
        conversation.partner_party = -1;
    }
    // Undoes the globals that rows change, since they would otherwise leak into the next row or
    // test. The string array and its count are reset together, so that no count remains for an
    // array that is gone. The base class comes last, mirroring SetUp, where it comes first.
    void TearDown() override {
        tableau_material_table.count = 0;
        string_tables.quick_strings.reset();
        string_tables.quick_string_count = 0;
        meta_mission.init();
        conversation.partner_party = -1;
        conversation.partner_troop = -1;
        conversation.current_text = qorString();
        Script_test::TearDown();
    }
    // Loads the operations into a fresh block and returns what the block returns: false once a
    // condition fails, true when a block of plain commands reaches its end, even if one of them
    // logged an invalid id. The caller number tells the operations where the script runs from; the
    // note rows use 4 for a conversation.
    static bool run(const std::vector<Op>& ops, int caller = 0) {
        Statement_block block;
        load_ops(block, ops);
        return block.run(caller);
    }
    // Id of the second party, -1 until SetUp has created it.
    int other = -1;
};

// The room checks compare the sum with the limit, and a sum equal to the limit fits. Joining party
// 1 as members gives 3 + 2 = 5 over 4 and fails; cut to one troop it gives 3 + 1 = 4 and holds. As
// prisoners it gives 1 + 2 = 3 over 1 and fails. A request for 0 more holds even when the party is
// already over its limit at 3 + 5 = 8.
TEST_F(Campaign_opcodes, ConditionsHoldFailOrReport) {
    // An invalid id is logged, but the answer depends on the operation: 200, 204, 101 and 130 then
    // hold, while 107, 151 and 154 fail. Operation 132 fails without logging. Scripts can depend
    // on either answer, so these rows pin both.
    const struct {
        const char* what;
        // Changes the fresh game before the run; the second argument is the main party. Null means
        // the row uses the game just as SetUp built it.
        std::function<void(Game&, Party&)> set_up;
        Op op;
        // Expected result of the one-operation block, which is the condition's own answer.
        bool holds;
        const char* message; // part of the log line a failed check writes, or null
    } cases[] = {
        {"200 started",
         [](Game& game, Party&) { game.quests[1].state_words[0] = 0x100; },
         {op_quest_started, {1}},
         true,
         nullptr},
        {"200 not started",
         [](Game& game, Party&) { game.quests[1].state_words[0] = 0x200; },
         {op_quest_started, {1}},
         false,
         nullptr},
        {"201 completed",
         [](Game& game, Party&) { game.quests[1].state_words[0] = 0x200; },
         {op_quest_completed, {1}},
         true,
         nullptr},
        {"202 succeeded",
         [](Game& game, Party&) { game.quests[0].state_words[0] = 0x400; },
         {op_quest_succeeded, {0}},
         true,
         nullptr},
        {"203 failed",
         [](Game& game, Party&) { game.quests[0].state_words[0] = 0x400; },
         {op_quest_failed, {0}},
         false,
         nullptr},
        {"204 concluded",
         [](Game& game, Party&) { game.quests[0].state_words[0] = 0x1000; },
         {op_quest_concluded, {0}},
         true,
         nullptr},
        {"200 invalid quest holds", nullptr, {op_quest_started, {2}}, true, "Invalid Quest ID: 2"},
        {"204 invalid quest holds", nullptr, {op_quest_concluded, {-1}}, true, "Invalid Quest ID: -1"},
        {"255 off", nullptr, {op_edit_mode_enabled, {}}, false, nullptr},
        {"255 on",
         [](Game&, Party&) { config.enable_edit_mode = 1; },
         {op_edit_mode_enabled, {}},
         true,
         nullptr},
        {"256 off", nullptr, {op_edit_mode_active, {}}, false, nullptr},
        {"256 on",
         [](Game& game, Party&) { game.edit_mode_on = 1; },
         {op_edit_mode_active, {}},
         true,
         nullptr},
        {"256 dialog flag",
         [](Game& game, Party&) { game.edit_mode_on = game.edit_mode_dialog_flag = 1; },
         {op_edit_mode_active, {}},
         false,
         nullptr},
        {"101 main party has room", nullptr, {op_party_has_member_room, {0}}, true, nullptr},
        {"101 main party full",
         [](Game& game, Party& main) { main.add_troops(game, 1, 1, 0, 0, true); },
         {op_party_has_member_room, {0}},
         false,
         nullptr},
        {"101 any other party holds",
         [](Game& game, Party& main) { main.add_troops(game, 1, 5, 0, 0, true); },
         {op_party_has_member_room, {1}},
         true,
         nullptr},
        {"101 invalid party holds", nullptr, {op_party_has_member_room, {5}}, true, "Invalid Party ID: 5"},
        {"102 prisoners full", nullptr, {op_party_has_prisoner_room, {0}}, false, nullptr},
        {"103 no conversation party", nullptr, {op_conversation_party_can_join, {}}, false, nullptr},
        {"103 two more members overflow",
         [](Game&, Party&) { conversation.partner_party = 1; },
         {op_conversation_party_can_join, {}},
         false,
         nullptr},
        {"104 two prisoners overflow",
         [](Game&, Party&) { conversation.partner_party = 1; },
         {op_conversation_party_can_join_as_prisoners, {}},
         false,
         nullptr},
        {"103 fits",
         [](Game& game, Party&) { conversation.partner_party = 1, game.parties.get(1).stacks[0].count = 1; },
         {op_conversation_party_can_join, {}},
         true,
         nullptr},
        {"103 no limits",
         [](Game&, Party& main) { conversation.partner_party = 1, main.flags &= ~party_flag_limits; },
         {op_conversation_party_can_join, {}},
         true,
         nullptr},
        {"105 count 0 holds over the limit",
         [](Game& game, Party& main) { main.add_troops(game, 1, 5, 0, 0, true); },
         {op_main_party_has_room_for, {0}},
         true,
         nullptr},
        {"105 one fits", nullptr, {op_main_party_has_room_for, {1}}, true, nullptr},
        {"105 two do not", nullptr, {op_main_party_has_room_for, {2}}, false, nullptr},
        {"105 ignores full prisoners",
         [](Game& game, Party& main) { main.add_troops(game, 2, 3, 1, 0, true); },
         {op_main_party_has_room_for, {1}},
         true,
         nullptr},
        {"106 none fits", nullptr, {op_main_party_has_prisoner_room_for, {1}}, false, nullptr},
        {"106 negative", nullptr, {op_main_party_has_prisoner_room_for, {-3}}, true, nullptr},
        {"107 limits", nullptr, {op_party_can_join_party, {1, 0, 0}}, false, nullptr},
        {"107 without 0x100000 regardless of counts",
         [](Game& game, Party& main) {
             // The party grows to 3 + 50 = 53 members against a limit of 4, and the join still
             // holds. So the flag is tested before any counting, and the counts do not matter once
             // it is clear.
             main.flags &= ~party_flag_limits, main.add_troops(game, 1, 50, 0, 0, true);
         },
         {op_party_can_join_party, {1, 0, 0}},
         true,
         nullptr},
        {"107 as prisoners",
         [](Game&, Party& main) { main.stacks[1].count = 0; },
         {op_party_can_join_party, {1, 0, 0}},
         false,
         nullptr},
        {"107 invalid a starts false",
         nullptr,
         {op_party_can_join_party, {7, 0, 0}},
         false,
         "Invalid Party ID: 7"},
        {"107 invalid b starts false",
         nullptr,
         {op_party_can_join_party, {1, 8, 1}},
         false,
         "Invalid Party ID: 8"},
        {"110 member troop", nullptr, {op_main_party_has_troop, {1}}, true, nullptr},
        {"110 prisoner troop", nullptr, {op_main_party_has_troop, {2}}, true, nullptr},
        {"110 absent troop", nullptr, {op_main_party_has_troop, {3}}, false, nullptr},
        {"130 inside the party",
         [](Game& game, Party&) {
             // Two fields decide this answer: behaviour 8 says that party 1 is inside a party, and
             // the target says which one, here party 0. Operation 131 asks only whether it is
             // inside some party, so its row sets just the behaviour.
             game.parties.get(1).behaviour = 8, game.parties.get(1).behaviour_target = 0;
         },
         {op_party_is_inside_party, {1, 0}},
         true,
         nullptr},
        {"130 inside another",
         [](Game& game, Party&) { game.parties.get(1).behaviour = 8; },
         {op_party_is_inside_party, {1, 3}},
         false,
         nullptr},
        {"130 travelling",
         [](Game& game, Party&) { game.parties.get(1).behaviour = 1; },
         {op_party_is_inside_party, {1, 0}},
         false,
         nullptr},
        {"130 invalid a holds", nullptr, {op_party_is_inside_party, {9, 0}}, true, "Invalid Party ID: 9"},
        {"131 inside",
         [](Game& game, Party&) { game.parties.get(1).behaviour = 8; },
         {op_party_is_inside_a_party, {1}},
         true,
         nullptr},
        {"131 not", nullptr, {op_party_is_inside_a_party, {1}}, false, nullptr},
        {"132 live", nullptr, {op_party_is_active, {1}}, true, nullptr},
        {"132 disabled",
         [](Game& game, Party&) { game.parties.get(1).flags |= 0x100; },
         {op_party_is_active, {1}},
         false,
         nullptr},
        {"132 0x1000000",
         [](Game& game, Party&) { game.parties.get(1).flags |= 0x1000000; },
         {op_party_is_active, {1}},
         false,
         nullptr},
        {"132 unknown id is silent", nullptr, {op_party_is_active, {9}}, false, nullptr},
        {"150 in the inventory",
         [](Game& game, Party&) { game.troops[0].inventory[89].kind = 6; },
         {op_player_has_item, {6}},
         true,
         nullptr},
        {"150 beyond the capacity",
         [](Game& game, Party&) { game.troops[0].inventory[90].kind = 6; },
         {op_player_has_item, {6}},
         false,
         nullptr},
        {"150 hero capacity 30",
         [](Game& game, Party&) {
             // The hero flag lowers the number of inventory slots searched to 30, so slots 0 to 29
             // count and slot 30 is the first one missed. The two rows above show the same edge
             // for a troop without the flag: slot 89 is found and slot 90 is not.
             game.troops[0].flags = troop_flag_hero, game.troops[0].inventory[30].kind = 6;
         },
         {op_player_has_item, {6}},
         false,
         nullptr},
        {"151 equipped",
         [](Game& game, Party&) { game.troops[2].equipment[9].kind = 4; },
         {op_troop_has_item_equipped, {2, 4}},
         true,
         nullptr},
        {"151 not equipped",
         [](Game& game, Party&) { game.troops[2].inventory[0].kind = 4; },
         {op_troop_has_item_equipped, {2, 4}},
         false,
         nullptr},
        {"151 invalid troop starts false",
         nullptr,
         {op_troop_has_item_equipped, {4, -1}},
         false,
         "Invalid Troop ID: 4"},
        {"152 slot 8",
         [](Game& game, Party&) { game.troops[3].equipment[8].kind = 0; },
         {op_troop_has_slot_8_item, {3}},
         true,
         nullptr},
        {"152 slot 7 only",
         [](Game& game, Party&) { game.troops[3].equipment[7].kind = 0; },
         {op_troop_has_slot_8_item, {3}},
         false,
         nullptr},
        {"153 bit 26",
         [](Game& game, Party&) { game.troops[1].flags = 0x4000000; },
         {op_troop_has_flag_0x4000000, {1}},
         true,
         nullptr},
        {"153 bit 24 only",
         [](Game& game, Party&) { game.troops[1].flags = 0x1000000; },
         {op_troop_has_flag_0x4000000, {1}},
         false,
         nullptr},
        {"154 bit 24",
         [](Game& game, Party&) { game.troops[1].flags = 0x1000000; },
         {op_troop_has_flag_0x1000000, {1}},
         true,
         nullptr},
        {"154 invalid troop starts false",
         nullptr,
         {op_troop_has_flag_0x1000000, {-2}},
         false,
         "Invalid Troop ID: -2"},
    };
    // Rows run in one test, so the scoped trace is what names the failing row in the output.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Tearing down first undoes the SetUp already done by the framework, or by the row before.
        // The framework's own TearDown then matches the last SetUp, so the calls stay paired.
        TearDown();
        SetUp();
        Game& game = *current_game;
        // Must follow SetUp, because the game and main party handed over here are the ones just
        // created.
        if (c.set_up) c.set_up(game, game.parties.get(game.main_party_id));
        EXPECT_EQ(run({c.op}), c.holds);
        if (c.message) {
            EXPECT_NE(log_text().find(c.message), std::string::npos) << log_text();
            // Checks the operation number as well as the text, so that a message logged on behalf
            // of another operation does not pass.
            EXPECT_NE(log_text().find("SCRIPT ERROR ON OPCODE " + std::to_string(c.op.word)),
                      std::string::npos);
        } else {
            // An ordinary false answer must stay silent. This also covers operation 132, which
            // takes an unknown party id without a message.
            EXPECT_EQ(log_text(), "");
        }
    }
}

// Each option has a closed range, and a value outside it is dropped rather than clamped. The rows
// therefore set a good value first and then a bad one: battle size 250 followed by 1001 must still
// read 250. The accepted ends are tried too, such as 4 for combat speed and both 0 and 1000 for
// battle size.
TEST_F(Campaign_opcodes, OptionsReadAndSetInsideTheirRanges) {
    const struct {
        const char* what;
        std::vector<Op> ops; // the last stores into register 0
        // What register 0 must hold at the end. In the last row (1 << 32) + 1 would become 1, a
        // valid difficulty, if it were cut to 32 bits before the range check; the expected 0 shows
        // that the whole value is checked.
        std::int64_t value;
    } cases[] = {
        {"260 reads", {{op_store_combat_difficulty, {reg(0)}}}, 0},
        {"261 sets 2", {{op_set_combat_difficulty, {2}}, {op_store_combat_difficulty, {reg(0)}}}, 2},
        {"261 3 changes nothing",
         {{op_set_combat_difficulty, {1}},
          {op_set_combat_difficulty, {3}},
          {op_store_combat_difficulty, {reg(0)}}},
         1},
        {"261 -1 changes nothing",
         {{op_set_combat_difficulty, {1}},
          {op_set_combat_difficulty, {-1}},
          {op_store_combat_difficulty, {reg(0)}}},
         1},
        {"263", {{op_set_friend_combat_difficulty, {2}}, {op_store_friend_combat_difficulty, {reg(0)}}}, 2},
        {"265",
         {{op_set_reduce_combat_ai, {1}},
          {op_set_reduce_combat_ai, {7}},
          {op_store_reduce_combat_ai, {reg(0)}}},
         1},
        {"267", {{op_set_reduce_campaign_ai, {2}}, {op_store_reduce_campaign_ai, {reg(0)}}}, 2},
        {"269 4", {{op_set_combat_speed, {4}}, {op_store_combat_speed, {reg(0)}}}, 4},
        {"269 5 changes nothing",
         {{op_set_combat_speed, {0}}, {op_set_combat_speed, {5}}, {op_store_combat_speed, {reg(0)}}},
         0},
        {"271 1000", {{op_set_battle_size, {1000}}, {op_store_battle_size, {reg(0)}}}, 1000},
        {"271 1001 changes nothing",
         {{op_set_battle_size, {250}}, {op_set_battle_size, {1001}}, {op_store_battle_size, {reg(0)}}},
         250},
        {"271 0", {{op_set_battle_size, {0}}, {op_store_battle_size, {reg(0)}}}, 0},
        {"271 -1 changes nothing",
         {{op_set_battle_size, {500}}, {op_set_battle_size, {-1}}, {op_store_battle_size, {reg(0)}}},
         500},
        {"261 takes the whole value",
         {{op_set_combat_difficulty, {(1LL << 32) + 1}}, {op_store_combat_difficulty, {reg(0)}}},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The game is not rebuilt between these rows. Only the config and the register carry
        // anything over, so resetting those two is enough.
        config.reset_to_defaults();
        // Set by hand because the rows for 260 and for the oversized value expect 0, whatever the
        // default difficulty may be.
        config.combat_difficulty = 0;
        // A value no row expects, so a store operation that wrote nothing would be noticed.
        game_session().registers[0] = -99;
        EXPECT_TRUE(run(c.ops));
        EXPECT_EQ(game_session().registers[0], c.value);
    }
    // Scripts give the battle size as a whole number up to 1000, while the config keeps a float.
    // 1000 stands for exactly 1.0f, so a different scale or a rounding error would move the stored
    // value.
    config.battle_size = 1.0f;
    EXPECT_TRUE(run({{op_set_battle_size, {1000}}}));
    EXPECT_EQ(config.battle_size, 1.0f);
    config.combat_speed = -3; // a damaged config: the store sign-extends
    EXPECT_TRUE(run({{op_store_combat_speed, {reg(1)}}}));
    EXPECT_EQ(game_session().registers[1], -3);
}

// Every row runs its operations on a rebuilt game, turns the fields of interest into one string
// and compares that with the expected text. A rejected operation must show the same string as a
// game nobody touched.
TEST_F(Campaign_opcodes, NotesWaitsAndBattleSetUp) {
    // What a case leaves: a field of the game read after the run.
    using Read = std::function<std::string(const Game&)>;
    // Shows text@word for one note slot. The word is the day the note was written: 12 when the
    // date is asked for, -1 when it is not, and 0 while the slot is unused, so "@0" means nothing
    // was written here.
    const Read page_1_slot_3 = [](const Game& g) {
        const Notes& n = g.info_pages[1].notes;
        return std::string(n.lines[3].c_str()) + "@" + std::to_string(n.words[3]);
    };
    // Shows hours, speed, cancelable, protected and the main party's behaviour value. With 1030, a
    // last operand of 1 leaves protected at 0, while 0 sets it to 1 and copies the 8 hours into
    // the behaviour value. With 1031 and zero hours, cancelable becomes 1 but protected stays 0
    // even though the last operand is 0. The hours print as 8.000000 because to_string gives
    // floating-point values six decimals.
    const Read wait = [](const Game& g) {
        return std::to_string(g.rest_hours) + " " + std::to_string(g.rest_speed) + " " +
               std::to_string(g.rest_cancelable) + " " + std::to_string(g.rest_protected) + " " +
               std::to_string(g.parties.get(g.main_party_id).behaviour_value);
    };
    // Shows low-high, which is 0-100 in an untouched game. The operation clamps to 0 and 101, so
    // -5 and 500 give 0-101. A high end below the low one, 60 and 40, leaves 0-100.
    const Read range = [](const Game& g) {
        return std::to_string(g.campaign_values.words_1080[0]) + "-" +
               std::to_string(g.campaign_values.words_1080[1]);
    };
    // One digit each for troop, faction, party and quest 1. Any non-zero operand is stored as 1:
    // the row passes 5, 1, -1 and 1 << 32 and expects 1111. The last would become 0 if it were cut
    // to 32 bits.
    const Read available = [](const Game& g) {
        return std::to_string(g.troops[1].notes.available) + std::to_string(g.factions[1].notes.available) +
               std::to_string(g.parties.get(1).notes.available) + std::to_string(g.quests[1].notes.available);
    };
    // Slot 3 of each owner's notes, in the order troop 1, faction 1, party 1, quest 1.
    const Read slot_3 = [](const Game& g) {
        std::string all;
        for (const Notes* n :
             {&g.troops[1].notes, &g.factions[1].notes, &g.parties.get(1).notes, &g.quests[1].notes})
            all += std::string(n->lines[3].c_str()) + "@" + std::to_string(n->words[3]) + "#" +
                   std::to_string(n->tableau) + ";";
        return all;
    };
    // The four owners before any operation: empty text, day 0, no tableau. Rows with a bad id, a
    // bad slot or the wrong caller must come back to exactly this.
    const std::string untouched = "@0#-1;@0#-1;@0#-1;@0#-1;";
    const struct {
        const char* what;
        std::vector<Op> ops;
        // Passed to the block as its caller. The dialog note operations write only when it is 4;
        // with 0 or 2 they do nothing and log nothing. The other note operations work from caller
        // 0.
        int caller;
        Read read;
        std::string expected;
        // Text that must appear in the log, or null when the log must stay empty. When the party
        // and the tableau are both invalid, as in the row for 1110, the message is about the
        // party, because the owner is checked first.
        const char* message;
    } cases[] = {
        {"1004", {{op_no_op_1004, {}}}, 0, range, "0-100", nullptr},
        {"1080 sets", {{op_set_template_size_range, {20, 80}}}, 0, range, "20-80", nullptr},
        {"1080 clamps", {{op_set_template_size_range, {-5, 500}}}, 0, range, "0-101", nullptr},
        {"1080 high below low", {{op_set_template_size_range, {60, 40}}}, 0, range, "0-100", nullptr},
        {"1030 interruptible", {{op_request_wait, {8, 3, 1}}}, 0, wait, "8.000000 3 0 0 0.000000", nullptr},
        {"1030 not interruptible",
         {{op_request_wait, {8, 3, 0}}},
         0,
         wait,
         "8.000000 3 0 1 8.000000",
         nullptr},
        {"1031 zero hours keeps the switch",
         {{op_request_wait_mode_1, {0, 2, 0}}},
         0,
         wait,
         "0.000000 2 1 0 0.000000",
         nullptr},
        {"1092 writes with the date",
         {{op_add_info_page_note, {1, 3, quick_string(0), 1}}},
         0,
         page_1_slot_3,
         "On the road@12",
         nullptr},
        {"1092 without the date",
         {{op_add_info_page_note, {1, 3, quick_string(0), 0}}},
         0,
         page_1_slot_3,
         "On the road@-1",
         nullptr},
        {"1092 slot 16 nothing",
         {{op_add_info_page_note, {1, 16, quick_string(0), 1}}},
         0,
         page_1_slot_3,
         "@0",
         nullptr},
        {"1092 slot -1 nothing",
         {{op_add_info_page_note, {1, -1, quick_string(0), 1}}},
         0,
         page_1_slot_3,
         "@0",
         nullptr},
        {"1092 invalid page",
         {{op_add_info_page_note, {2, 3, quick_string(0), 1}}},
         0,
         page_1_slot_3,
         "@0",
         "Invalid Info_page ID: 2"},
        {"1091 in a conversation",
         {{op_add_info_page_dialog_note, {1, 3, 1}}},
         4,
         page_1_slot_3,
         "Ada: Well met@12",
         nullptr},
        {"1091 from a map script",
         {{op_add_info_page_dialog_note, {1, 3, 1}}},
         0,
         page_1_slot_3,
         "@0",
         nullptr},
        {"1091 invalid page",
         {{op_add_info_page_dialog_note, {-1, 3, 1}}},
         4,
         page_1_slot_3,
         "@0",
         "Invalid Info_page ID: -1"},
        {"1090 tableau",
         {{op_set_info_page_note_tableau, {1, 2}}},
         0,
         [](const Game& g) { return std::to_string(g.info_pages[1].notes.tableau); },
         "2",
         nullptr},
        {"1090 invalid tableau",
         {{op_set_info_page_note_tableau, {1, 3}}},
         0,
         [](const Game& g) { return std::to_string(g.info_pages[1].notes.tableau); },
         "-1",
         "SCRIPT WARNING ON OPCODE 1090: Invalid Tableau ID: 3"},
        {"1095-1098 set",
         {{op_set_troop_note_available, {1, 5}},
          {op_set_faction_note_available, {1, 1}},
          {op_set_party_note_available, {1, -1}},
          {op_set_quest_note_available, {1, 1LL << 32}}},
         0,
         available,
         "1111",
         nullptr},
        {"1095 invalid troop",
         {{op_set_troop_note_available, {4, 1}}},
         0,
         available,
         "0000",
         "Invalid Troop ID: 4"},
        {"1096 invalid faction",
         {{op_set_faction_note_available, {2, 1}}},
         0,
         available,
         "0000",
         "Invalid Faction ID: 2"},
        {"1097 invalid party",
         {{op_set_party_note_available, {2, 1}}},
         0,
         available,
         "0000",
         "Invalid Party ID: 2"},
        {"1098 invalid quest",
         {{op_set_quest_note_available, {-3, 1}}},
         0,
         available,
         "0000",
         "Invalid Quest ID: -3"},
        {"1108-1111 tableaus",
         {{op_set_troop_note_tableau, {1, 0}},
          {op_set_faction_note_tableau, {1, 1}},
          {op_set_party_note_tableau, {1, 2}},
          {op_set_quest_note_tableau, {1, 2}}},
         0,
         slot_3,
         "@0#0;@0#1;@0#2;@0#2;",
         nullptr},
        {"1108 invalid troop",
         {{op_set_troop_note_tableau, {9, 0}}},
         0,
         slot_3,
         untouched,
         "Invalid Troop ID: 9"},
        {"1109 invalid tableau",
         {{op_set_faction_note_tableau, {1, -1}}},
         0,
         slot_3,
         untouched,
         "Invalid Tableau ID: -1"},
        {"1110 invalid party first",
         {{op_set_party_note_tableau, {4, -1}}},
         0,
         slot_3,
         untouched,
         "Invalid Party ID: 4"},
        {"1111 invalid quest",
         {{op_set_quest_note_tableau, {2, 0}}},
         0,
         slot_3,
         untouched,
         "Invalid Quest ID: 2"},
        {"1117-1119 and 1113 texts",
         {{op_add_troop_note, {1, 3, quick_string(0), 1}},
          {op_add_faction_note, {1, 3, quick_string(0), 0}},
          {op_add_party_note, {1, 3, quick_string(0), 1}},
          {op_add_quest_note, {1, 3, quick_string(0), 0}}},
         0,
         slot_3,
         "On the road@12#-1;On the road@-1#-1;On the road@12#-1;On the road@-1#-1;",
         nullptr},
        {"1117 slot -1", {{op_add_troop_note, {1, -1, quick_string(0), 1}}}, 0, slot_3, untouched, nullptr},
        {"1119 invalid string", {{op_add_party_note, {1, 3, quick_string(4), 1}}}, 0, slot_3, untouched, "4"},
        {"1113 invalid quest",
         {{op_add_quest_note, {7, 3, quick_string(0), 1}}},
         0,
         slot_3,
         untouched,
         "Invalid Quest ID: 7"},
        {"1114-1116 and 1112 dialog notes",
         {{op_add_troop_dialog_note, {1, 3, 0}},
          {op_add_faction_dialog_note, {1, 3, 1}},
          {op_add_party_dialog_note, {1, 3, 0}},
          {op_add_quest_dialog_note, {1, 3, 1}}},
         4,
         slot_3,
         "Ada: Well met@-1#-1;Ada: Well met@12#-1;Ada: Well met@-1#-1;Ada: Well met@12#-1;",
         nullptr},
        {"1114 outside a conversation",
         {{op_add_troop_dialog_note, {1, 3, 0}}},
         2,
         slot_3,
         untouched,
         nullptr},
        {"1116 slot 16", {{op_add_party_dialog_note, {1, 16, 0}}}, 4, slot_3, untouched, nullptr},
        {"1115 invalid faction",
         {{op_add_faction_dialog_note, {3, 3, 0}}},
         4,
         slot_3,
         untouched,
         "Invalid Faction ID: 3"},
        {"1103",
         {{op_set_spawn_radius, {7}}, {op_no_op_1104, {}}},
         0,
         [](const Game& g) { return std::to_string(g.spawn_radius); },
         "7.000000",
         nullptr},
        {"1020 then 1019",
         {{op_set_inventory_flag, {}}},
         0,
         [](const Game&) { return std::to_string(meta_mission.inventory_flag); },
         "1",
         nullptr},
        {"1019",
         {{op_set_inventory_flag, {}}, {op_clear_inventory_flag, {}}},
         0,
         [](const Game&) { return std::to_string(meta_mission.inventory_flag); },
         "0",
         nullptr},
        {"1021",
         {{op_designate_party, {1}}},
         0,
         [](const Game& g) {
             // The two numbers are joined without a space, so the expected 11 means party 1 with
             // the flag set to 1.
             return std::to_string(g.designated_party) + std::to_string(g.designated_party_flag);
         },
         "11",
         nullptr},
        {"1025",
         {{op_set_pending_screen_action, {7, -3}}},
         0,
         [](const Game& g) {
             // The two operands land in first and second unchanged, negative numbers included. The
             // operation itself supplies the code 5 and marks the action as pending.
             const Pending_screen_action& a = g.pending_screen_action;
             return std::to_string(a.first) + " " + std::to_string(a.second) + " " + std::to_string(a.code) +
                    " " + std::to_string(a.pending);
         },
         "7 -3 5 1",
         nullptr},
        {"1021 invalid party",
         {{op_designate_party, {5}}},
         0,
         [](const Game& g) {
             // Read the expected -10 as party -1 followed by flag 0: an invalid party id
             // designates nobody and leaves the flag clear.
             return std::to_string(g.designated_party) + std::to_string(g.designated_party_flag);
         },
         "-10",
         "Invalid Party ID: 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Has to come before the assignments below, since it clears the conversation and the quick
        // strings that they fill.
        TearDown();
        SetUp();
        Game& game = *current_game;
        // The day that dated notes must carry, seen as @12 in the expected strings.
        game.current_day = 12;
        game.troops[2].name = "Ada";
        // Dialog notes are put together from this troop's name and the current text, which gives
        // "Ada: Well met".
        conversation.partner_troop = 2;
        conversation.current_text = "Well met";
        // With a single string loaded, quick_string(0) resolves and quick_string(4) is out of
        // range, which the row for 1119 uses to provoke a message.
        string_tables.quick_strings = std::make_unique<Game_string[]>(1);
        string_tables.quick_strings[0].text = "On the road";
        string_tables.quick_string_count = 1;
        // True even for rows that log an invalid id: these operations are commands, and a command
        // that is refused does not stop the block.
        EXPECT_TRUE(run(c.ops, c.caller));
        EXPECT_EQ(c.read(game), c.expected);
        if (c.message)
            EXPECT_NE(log_text().find(c.message), std::string::npos) << log_text();
        else
            EXPECT_EQ(log_text(), "");
    }
}

// A battle as the mission hooks show it: the player agent, its life state, the teams with members,
// whether the player's enemies remain and the seconds since the team counts changed.
struct Battle_view {
    // -1 stands for no player agent, which makes both 1003 and 1006 fail whatever the other fields
    // say.
    int player = -1;
    // 1 is alive. The rows also use 4 for unconscious and 5 for killed, and operation 1006 treats
    // both as not alive.
    int life_state = 1;
    int teams = 0;
    bool enemies = false;
    float seconds = 0.0f;
};
// At namespace scope because the stub below is a class local to a function, and such a class
// cannot use the function's own local variables. The loop copies each row here before it runs the
// operation.
Battle_view battle_view;

TEST_F(Campaign_opcodes, BattleStateTests) {
    struct : Null_mission_service {
        int player_agent() override { return battle_view.player; }
        // Answers only for the player's agent. With no player both numbers are -1 and this returns
        // the row's life state of 5, yet 1006 must still fail, so that operation has to check that
        // an agent exists before it uses the state.
        int agent_life_state(int agent) override {
            return agent == battle_view.player ? battle_view.life_state : -1;
        }
        int teams_with_members() override { return battle_view.teams; }
        bool player_enemies_remain() override { return battle_view.enemies; }
        float seconds_since_counts_changed() override { return battle_view.seconds; }
    } battle;
    // The stub is local to this test, so the earlier service is kept here and put back at the end,
    // before the stub goes out of scope. The checks in between are EXPECTs, which carry on after a
    // failure and so let the restore run.
    Mission_service& saved = program_context().mission();
    program_context().set_mission(battle);
    const struct {
        const char* what;
        Battle_view view;
        Op op;
        bool holds;
    } cases[] = {
        {"1003 won and waited", {3, 1, 2, false, 5.0f}, {op_battle_won_after, {5}}, true},
        {"1003 not waited long enough", {3, 1, 2, false, 4.9f}, {op_battle_won_after, {5}}, false},
        {"1003 enemies remain", {3, 1, 2, true, 60.0f}, {op_battle_won_after, {5}}, false},
        {"1003 no player agent", {-1, 1, 2, false, 60.0f}, {op_battle_won_after, {5}}, false},
        {"1003 dead player still wins", {3, 5, 1, false, 9.0f}, {op_battle_won_after, {0}}, true},
        {"1005 two teams, at most 2", {3, 1, 2, false, 0.0f}, {op_teams_with_members_at_most, {2}}, true},
        {"1005 three teams, at most 2", {3, 1, 3, false, 0.0f}, {op_teams_with_members_at_most, {2}}, false},
        {"1005 no battle, at most 0", {}, {op_teams_with_members_at_most, {0}}, true},
        {"1006 alive", {3, 1, 2, false, 0.0f}, {op_player_agent_not_alive, {}}, false},
        {"1006 killed", {3, 5, 2, false, 0.0f}, {op_player_agent_not_alive, {}}, true},
        {"1006 unconscious", {3, 4, 2, false, 0.0f}, {op_player_agent_not_alive, {}}, true},
        {"1006 no player agent", {-1, 5, 2, false, 0.0f}, {op_player_agent_not_alive, {}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        battle_view = c.view;
        EXPECT_EQ(run({c.op}), c.holds);
    }
    // Without a mission (no hooks installed) nothing holds that needs a player agent.
    Null_mission_service none;
    program_context().set_mission(none);
    EXPECT_FALSE(run({{op_battle_won_after, {0}}}));
    EXPECT_FALSE(run({{op_player_agent_not_alive, {}}}));
    program_context().set_mission(saved);
}

TEST_F(Campaign_opcodes, PartyCounterScreenPlaneAndLocalFace) {
    Party& main = current_game->parties.get(current_game->main_party_id);
    // Non-zero beforehand, so that the 0 expected below can only come from the operation.
    main.counter_byte = 7;
    // The party id is the second operand. The call below confirms it: with 0 and 99, the message
    // names 99.
    EXPECT_TRUE(run({{op_clear_party_counter, {100, current_game->main_party_id}}}));
    EXPECT_EQ(main.counter_byte, 0);
    EXPECT_TRUE(run({{op_clear_party_counter, {0, 99}}}));
    EXPECT_NE(log_text().find("Invalid Party ID: 99"), std::string::npos);

    // Starts from an empty manager, so that the mesh registered here is the one available to the
    // screen plane operation.
    resource_manager.clear();
    qorMesh* white = resource_manager.allocate_block<qorMesh>(1);
    white->name = "white_plane";
    // Built white on purpose: the vertices are later expected to be 0xAA000000, so that colour
    // must come from the operation and not from the mesh.
    white->add_rectangle({0, 0, 0, 0}, 1.0f, 1.0f, 0, 1, 1, 1, 0xffffffff);
    resource_manager.register_resource(white, "core_ui_meshes", 0);
    EXPECT_TRUE(run({{op_set_screen_plane, {1}}}));
    // ASSERT stops the test here, before the lines below would go through a null pointer. The next
    // check is an ASSERT as well, because the colour loop would pass without testing anything if
    // there were no vertices.
    ASSERT_NE(UI_manager.screen_plane, nullptr);
    ASSERT_FALSE(UI_manager.screen_plane->get_vertices().empty());
    for (const qorMesh_vertex& v : UI_manager.screen_plane->get_vertices())
        EXPECT_EQ(v.colour, 0xAA000000u);
    // At exit the resources go before the manager: the plane lets go of its material with the rest.
    qorMaterial material;
    // Points at a local object that the plane does not own, which makes it easy to see that the
    // link is dropped while the plane itself remains.
    UI_manager.screen_plane->material = &material;
    UI_manager.drop_material_links();
    EXPECT_EQ(UI_manager.screen_plane->material, nullptr);
    // An operand of 0 takes the plane away again. This runs before the resources are cleared, so
    // no plane is left behind for later tests.
    EXPECT_TRUE(run({{op_set_screen_plane, {0}}}));
    EXPECT_EQ(UI_manager.screen_plane, nullptr);
    resource_manager.clear();

    // The session's local player, with the face keys 100 to 103 once it has one.
    struct Local_player_network : Null_session_script_service {
        bool has_local_player = false;
        // Returns false and leaves the keys alone while there is no player; otherwise it fills all
        // four. Four different values, 100 to 103, let the checks on the first and last key catch
        // a shifted or repeated copy.
        bool local_player_face_keys(std::uint64_t (&keys)[4]) override {
            if (!has_local_player) return false;
            for (int i = 0; i < 4; ++i)
                keys[i] = 100u + static_cast<std::uint64_t>(i);
            return true;
        }
    };
    Local_player_network local_player;
    // Kept so that it can be put back at the end, because the stub installed next is local to this
    // test.
    Session_script_service& saved = program_context().session_scripts();
    program_context().set_session_scripts(local_player);
    Troop& troop = current_game->troops[2];
    // A recognisable face. It must survive the first run, which finds no local player, and be
    // replaced by the second. The operation reports success both times.
    troop.face_codes[0][0] = 11;
    EXPECT_TRUE(run({{op_set_troop_face_from_local_player, {2}}}));
    EXPECT_EQ(troop.face_codes[0][0], 11u) << "no local player: the face stays";
    local_player.has_local_player = true;
    EXPECT_TRUE(run({{op_set_troop_face_from_local_player, {2}}}));
    EXPECT_EQ(troop.face_codes[0][0], 100u);
    EXPECT_EQ(troop.face_codes[0][3], 103u);
    EXPECT_EQ(troop.face_codes[1][0], 0u) << "only the current face";
    // The count itself is the first id past the end, so this is the closest invalid troop.
    EXPECT_TRUE(run({{op_set_troop_face_from_local_player, {troop_count}}}));
    EXPECT_NE(log_text().find("Invalid Troop ID"), std::string::npos);
    program_context().set_session_scripts(saved);
}

TEST_F(Campaign_opcodes, ScreenTextPlacement) {
    // The UI manager outlives the test, so the placement is saved here and put back at the end.
    const float x = UI_manager.screen_text_x, y = UI_manager.screen_text_y;
    const float w = UI_manager.screen_text_size_x, h = UI_manager.screen_text_size_y;
    // Positions and sizes come in thousandths: 250 becomes 0.25 and 20 becomes 0.02. The two large
    // operands check that nothing is cut to 32 bits first, as 1 << 33 and 1 << 32 would both turn
    // into 0; instead the size must come out as 1 << 33 divided by 1000, and the option must count
    // as on.
    EXPECT_TRUE(run({{op_set_screen_text_position, {250, 900}},
                     {op_set_screen_text_size, {20, 1LL << 33}},
                     {op_set_screen_text_option, {1LL << 32}}}));
    EXPECT_FLOAT_EQ(UI_manager.screen_text_x, 0.25f);
    EXPECT_FLOAT_EQ(UI_manager.screen_text_y, 0.9f);
    EXPECT_FLOAT_EQ(UI_manager.screen_text_size_x, 0.02f);
    EXPECT_FLOAT_EQ(UI_manager.screen_text_size_y, static_cast<float>(1LL << 33) / 1000.0f);
    EXPECT_EQ(UI_manager.screen_text_centred, 1);
    EXPECT_TRUE(run({{op_set_screen_text_option, {0}}}));
    EXPECT_EQ(UI_manager.screen_text_centred, 0);
    UI_manager.screen_text_x = x, UI_manager.screen_text_y = y;
    UI_manager.screen_text_size_x = w, UI_manager.screen_text_size_y = h;
}

// Factors are given in percent and start at 1.0, so 150 is stored as 1.5 and 80 as 0.8. Each step
// builds on the one before, so the order of the calls matters up to the final reset.
TEST_F(Campaign_opcodes, PriceFactors) {
    item_kinds = std::make_unique<Item_kind[]>(3);
    item_kind_count = 3;
    item_kinds[0].flags = 2;
    item_kinds[1].flags = 5;
    // Differs from the flags of kind 0 only by the bit 0x100, and still counts as type 2. So the
    // type is taken from the low bits, and other flags must not hide it.
    item_kinds[2].flags = 0x102;
    // Prints all three factors together, so each check also shows that the kinds not addressed
    // kept their value.
    const auto factors = [] {
        return std::to_string(item_kinds[0].price_factor) + " " + std::to_string(item_kinds[1].price_factor) +
               " " + std::to_string(item_kinds[2].price_factor);
    };
    EXPECT_TRUE(run({{op_set_price_factor, {1, 150}}}));
    EXPECT_EQ(factors(), "1.000000 1.500000 1.000000");
    // Reaches kinds 0 and 2, both of type 2, and passes over kind 1, whose flags of 5 give it
    // another type and which keeps its 1.5.
    EXPECT_TRUE(run({{op_set_type_price_factor, {2, 80}}}));
    EXPECT_EQ(factors(), "0.800000 1.500000 0.800000");
    EXPECT_TRUE(run({{op_set_type_price_factor, {9, 10}}})) << "a type no kind has";
    EXPECT_EQ(factors(), "0.800000 1.500000 0.800000");
    // Three kinds exist, so 3 is the first invalid id. The block still returns true, the message
    // names operation 1171, and no factor moves.
    EXPECT_TRUE(run({{op_set_price_factor, {3, 10}}}));
    EXPECT_NE(log_text().find("SCRIPT ERROR ON OPCODE 1171: Invalid Item Kind ID: 3"), std::string::npos);
    EXPECT_EQ(factors(), "0.800000 1.500000 0.800000");
    EXPECT_TRUE(run({{op_reset_price_factors, {}}}));
    EXPECT_EQ(factors(), "1.000000 1.000000 1.000000");
    // The item kinds are global and not part of the game that the fixture rebuilds, so this test
    // frees the ones it made.
    free_item_kinds();
}

} // namespace
