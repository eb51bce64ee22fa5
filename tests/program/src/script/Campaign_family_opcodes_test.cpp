// The membership, quest, troop, inventory and party opcode families run as blocks through the
// virtual machine on a small game, with the game's own language texts: what each row stores,
// shows and plays, and that a failed check reports and changes nothing.
#include "script_test_support.h"

#include "program/src/data/Campaign_start.h"
#include "program/src/data/Conversation.h"
#include "program/src/data/Faction.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Party.h"
#include "program/src/data/Quest.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Site.h"
#include "program/src/data/Skill.h"
#include "program/src/data/String_tables.h"
#include "program/src/data/Troop.h"
#include "program/src/script/Inventory_operations.h"
#include "program/src/script/Script_notices.h"
#include "program/src/services/Null_providers.h"
#include "qor/core/qorClock.h"
#include "qor/ui/qorUI_manager.h"
#include "tests/support/Queued_ui_lines.h"
#include "tests/support/Achievement_store.h"
#include "tests/support/Recorded_sounds.h"

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace {

// Troop ids run from 0 to 5 and item kind ids from 0 to 4, so the refusal tests use troop 6 and
// kind 5 as the first ids past the end. Raising either count would turn those ids valid and break
// the expected error texts.
constexpr int troop_count = 6;
constexpr int kind_count = 5;

// The game scripts allow 20 companions and 3 prisoners; experience goes to the battle library's rules
// only when a test gives it a journal, as (troop, points).
class Family_scripts : public Null_game_script_service {
  public:
    // Returning true marks the value as supplied. With 20 allowed and 6 members in the main party,
    // the member room row stores 20 - 6 = 14.
    bool party_companion_limit(int, std::int64_t& value) override {
        value = 20;
        return true;
    }
    // With 3 prisoners allowed, a main party holding 6 of them has a room of 3 - 6 = -3, which the
    // prisoner room row is expected to store unclamped.
    bool party_prisoner_limit(int, std::int64_t& value) override {
        value = 3;
        return true;
    }
};
Family_scripts family_scripts;
class Family_rules : public Null_combat_rule_service {
  public:
    // A borrowed pointer to the journal of the running test. SetUp sets it back to null, so a
    // journal handed over by one test does not collect entries from the next.
    std::vector<std::pair<int, int>>* experience = nullptr;
    // Without a journal the call returns false, which declines the award. With one, the pair is
    // recorded in call order and the award counts as handled, so the tests can compare the exact
    // sequence of payments.
    bool add_troop_experience(int troop, int points) override {
        if (!experience) return false;
        experience->emplace_back(troop, points);
        return true;
    }
};
Family_rules family_rules;

// The game's language file, as the program reads it.
void load_ui_texts() {
    // If the file cannot be opened, the loop below makes no pass and no text is stored. The notice
    // tests would then fail on their wording rather than here.
    std::ifstream in(std::string(SORV_DATA_DIR) + "/languages/en/ui.csv");
    std::string line;
    while (std::getline(in, line)) {
        // The split is at the first bar, so later bars stay in the text: "key|a|b" gives the key
        // "key" and the text "a|b". A line without a bar is skipped.
        const std::size_t bar = line.find('|');
        if (bar == std::string::npos) continue;
        language_string_table.set_text(line.substr(0, bar).c_str(), line.substr(bar + 1).c_str());
    }
}

// Empties the shown history, the queue and the delayed messages. The three delayed lists run in
// parallel by index, so they must be cleared together. Setting the count to 0 empties the queue
// but leaves pending_first where it was, which is why tests index from pending_first and not from
// 0.
void reset_ui_messages() {
    UI_manager.history.clear();
    UI_manager.pending_count = 0;
    UI_manager.delayed_texts.clear();
    UI_manager.delayed_colours.clear();
    UI_manager.delayed_delays.clear();
}

// A small campaign: the player (a hero, troop 0) leads 5 recruits (troop 1, which upgrades to 4 or
// 5) and holds 1 prisoner (troop 2); troop 3 is a companion hero. Party 1 holds 2 of troop 3.
class Campaign_families : public Script_test {
  protected:
    // Collects the sounds between install in SetUp and remove in TearDown. Tests that check one
    // step at a time clear its played list themselves.
    Recorded_sounds recorder;

    // The engine sounds the rows played, in order.
    std::vector<int> played() const {
        // Module sounds are filtered out, so a returned code is an engine sound. The order is the
        // order of playing.
        std::vector<int> codes;
        for (const Recorded_sounds::Played& p : recorder.played)
            if (!p.module_sound) codes.push_back(p.code);
        return codes;
    }

    // Table tests call TearDown and SetUp by hand between their cases to get an untouched
    // campaign, so the pair must be repeatable within one test. References into the old game do
    // not survive that and have to be fetched again afterwards.
    void SetUp() override {
        Script_test::SetUp();
        // The expected notices are the English texts of the language file, so the table has to be
        // filled before a row runs. TearDown clears it again.
        load_ui_texts();
        reset_ui_messages();
        UI_manager.ui_enabled = true;
        recorder.install();
        achievements.emplace();
        // Puts the shared generators at a fixed start, so draws made in one test do not shift the
        // results of the next.
        reset_random_generators();
        game_session().set_game(std::make_unique<Game>());
        Game& game = *current_game;
        game.troops = std::make_unique<Troop[]>(troop_count);
        game.troop_count = troop_count;
        for (int t = 0; t < troop_count; ++t) {
            game.troops[t].name = ("Troop" + std::to_string(t)).c_str();
            game.troops[t].plural_name = ("Troops" + std::to_string(t)).c_str();
            game.troops[t].custom_name = 1;
        }
        game.troops[0].flags = troop_flag_hero;
        game.troops[3].flags = troop_flag_hero;
        // The first upgrade path of the recruits leads to troop 4 and the second to troop 5. The
        // upgrade tests tell from the resulting troop id which path was taken.
        game.troops[1].upgrade_troop_1 = 4;
        game.troops[1].upgrade_troop_2 = 5;
        game.quests = std::make_unique<Quest[]>(2);
        game.quest_count = 2;
        game.quests[0].translated_name = "Carry the salt";
        game.quests[1].translated_name = "Guard duty";
        // Quest 1 differs from quest 0 by this flag: it can be started again while active with a
        // new notice, and completing it returns its status to 0 instead of 0x200.
        game.quests[1].flags = quest_flag_repeatable;
        game.factions = std::make_unique<Faction[]>(3);
        game.faction_count = 3;
        for (int f = 0; f < 3; ++f) {
            // One relation per faction, all neutral. The relation rows write both directions, so
            // each list needs an entry for each of the 3 factions.
            game.factions[f].relations.assign(3, 0.0f);
            game.factions[f].name = ("Faction" + std::to_string(f)).c_str();
            game.factions[f].custom_name = 1;
        }
        // The array holds one scene more than scene_count says. Scene 2 therefore exists in memory
        // but counts as an invalid id, which the refusal test relies on.
        game.scenes = std::make_unique<Site[]>(3);
        game.scene_count = 2;
        game.module_data_loaded = 1;
        item_kinds = std::make_unique<Item_kind[]>(kind_count);
        item_kind_count = kind_count;
        for (int k = 0; k < kind_count; ++k) {
            item_kinds[k].name = ("Kind" + std::to_string(k)).c_str();
            // Prices rise from 100 for kind 0 to 500 for kind 4. Kind 2 costs 300, which the item
            // removal test multiplies, and the distinct values fix the order when an inventory is
            // sorted by value.
            item_kinds[k].price = 100 * (k + 1);
        }
        // The modifiers are global and the merchandise tests change them, so they are set back
        // here and again in TearDown.
        for (Item_modifier& m : item_modifiers)
            m = Item_modifier();
        family_rules.experience = nullptr;
        program_context().set_game_scripts(family_scripts);
        program_context().set_combat_rules(family_rules);
        // The rows address the two parties by the literal ids 0 and 1, so the main party has to be
        // created before the other one.
        game.main_party_id = game.create_party();
        Party& main = game.parties.get(game.main_party_id);
        // A fourth argument of 1 puts the troops among the prisoners. The main party ends up with
        // the player in stack 0, five recruits in stack 1 and one prisoner in stack 2: 6 members,
        // 1 prisoner, 3 stacks. Most expected numbers below start from these.
        main.add_troops(game, 0, 1, 0, 0, true);
        main.add_troops(game, 1, 5, 0, 0, true);
        main.add_troops(game, 2, 1, 1, 0, true);
        other = game.create_party();
        game.parties.get(other).add_troops(game, 3, 2, 0, 0, true);
        // With -1 there is no conversation partner. A quest started with giver 0 then records -1
        // as its giver.
        conversation.partner_party = -1;
        conversation.partner_troop = -1;
    }
    // Undoes the global state that outlives the game object: item kinds, modifiers, texts, strings
    // and UI messages. The base class goes last, mirroring SetUp, where it goes first.
    void TearDown() override {
        recorder.remove();
        achievements.reset();
        // One of the troop row cases raises this global skill maximum to 10; without the reset it
        // would carry over into later tests.
        skills[5].max_level = 0;
        item_kinds.reset();
        item_kind_count = 0;
        for (Item_modifier& m : item_modifiers)
            m = Item_modifier();
        language_string_table.clear();
        reset_ui_messages();
        UI_manager.ui_enabled = false;
        string_tables.quick_strings.reset();
        string_tables.quick_string_count = 0;
        meta_mission.init();
        conversation.partner_party = -1;
        conversation.partner_troop = -1;
        Script_test::TearDown();
    }
    // Each call loads the rows into a new block, so nothing is carried over through the block
    // itself, only through the game and the session. The result is the block's own; a row refused
    // for a bad id still leaves it true.
    static bool run(const std::vector<Op>& ops, int caller = 0) {
        Statement_block block;
        load_ops(block, ops);
        return block.run(caller);
    }
    // Every line the message log took, queued ones included.
    static std::vector<std::string> log_lines() {
        // Notices may still wait in the queue, so they are moved into the history before it is
        // read. This empties the queue: a test that checks pending_count or the pending colours
        // has to do so before calling this.
        UI_manager.flush_queued_messages();
        std::vector<std::string> lines;
        for (const qorString& line : UI_manager.history)
            lines.push_back(line.c_str());
        return lines;
    }
    // Looks the party up on each call instead of keeping a reference, so it also works after a
    // case has rebuilt the campaign.
    static Party& party(int id) { return current_game->parties.get(id); }
    int other = -1;
    // Optional so that SetUp can build a fresh store for each case and TearDown can destroy it at
    // a chosen moment; unlocked achievements do not leak from one case into the next.
    std::optional<Test_achievement_store> achievements;
};

// ---- Quests

TEST_F(Campaign_families, QuestLifeCycleSetsStatusNoticesAndSounds) {
    // One row with what it must leave behind. Messages and sounds are cleared before each step, so
    // the line and the sound belong to that step alone, while the status builds on the steps
    // before it.
    struct Step {
        Op op;
        std::uint32_t status;
        const char* line; // the notice, or null for none
        int sound;        // -1 for none
    };
    // The rows change bits and keep the rest. Completing swaps 0x100 for 0x200, so 0x1900 becomes
    // 0x1A00. From 0x100, succeeding gives 0x1500, failing 0x1900 and concluding 0x1100, while
    // cancelling clears 0x500 to 0. The status byte row takes the low byte of its operand: 0x1FF
    // turns 0x1234 into 0x12FF.
    const struct {
        const char* what;
        int quest;
        std::uint32_t start_status;
        std::vector<Step> steps;
    } cases[] = {
        {"start, complete",
         0,
         0,
         {{{op_start_quest, {0, 3}}, 0x100, "Quest taken: Carry the salt", 2},
          {{op_complete_quest, {0}}, 0x200, "Quest completed: Carry the salt", 3},
          {{op_complete_quest, {0}}, 0x200, nullptr, -1}}},
        {"start twice: the second is silent",
         0,
         0,
         {{{op_start_quest, {0, 3}}, 0x100, "Quest taken: Carry the salt", 2},
          {{op_start_quest, {0, 3}}, 0x100, nullptr, -1}}},
        {"never started: complete does nothing", 0, 0, {{{op_complete_quest, {0}}, 0, nullptr, -1}}},
        {"failed: complete changes the status without a notice",
         0,
         0x100 | 0x1800,
         {{{op_complete_quest, {0}}, 0x200 | 0x1800, nullptr, -1}}},
        {"succeed", 0, 0x100, {{{op_succeed_quest, {0}}, 0x1500, "Quest succeeded: Carry the salt", 4}}},
        {"fail", 0, 0x100, {{{op_fail_quest, {0}}, 0x1900, "Quest failed: Carry the salt", 6}}},
        {"conclude", 0, 0x100, {{{op_conclude_quest, {0}}, 0x1100, "Quest concluded: Carry the salt", 5}}},
        {"cancel", 0, 0x500, {{{op_cancel_quest, {0}}, 0, "Quest cancelled: Carry the salt", 7}}},
        {"repeatable: starts again and completes to 0",
         1,
         0,
         {{{op_start_quest, {1, 3}}, 0x100, "Quest taken: Guard duty", 2},
          {{op_start_quest, {1, 3}}, 0x100, "Quest taken: Guard duty", 2},
          {{op_complete_quest, {1}}, 0, "Quest completed: Guard duty", 3},
          {{op_complete_quest, {1}}, 0, "Quest completed: Guard duty", 3}}},
        {"status byte", 0, 0x1234, {{{op_set_quest_status_byte, {0, 0x1FF}}, 0x12FF, nullptr, -1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        // Fetched after SetUp, because the quests of the previous case went away with their game.
        Quest& quest = current_game->quests[c.quest];
        // Writes the status directly, so a case can begin in a state such as failed without
        // running the rows that lead there.
        quest.state_words[0] = c.start_status;
        for (const Step& step : c.steps) {
            reset_ui_messages();
            recorder.played.clear();
            EXPECT_TRUE(run({step.op}));
            EXPECT_EQ(quest.state_words[0], step.status);
            EXPECT_EQ(log_lines(),
                      step.line ? std::vector<std::string>{step.line} : std::vector<std::string>{});
            // A step without a sound expects an empty list, so a stray sound fails as well as a
            // wrong one.
            EXPECT_EQ(played(), step.sound >= 0 ? std::vector<int>{step.sound} : std::vector<int>{});
        }
        // Doing nothing on a quest that was never started is not an error: the engine log must
        // stay empty for the whole case.
        EXPECT_EQ(log_text(), "");
    }
}

TEST_F(Campaign_families, QuestNoticesUseTheirColoursAndTheStartRecordsGiverAndHour) {
    // The start row divides the campaign clock by 100000 and drops the remainder: 700500 is
    // recorded as 7. The extra 500 shows that the value is cut to whole hours.
    Clocks[campaign_clock] += 7 * 100000 + 500;
    EXPECT_TRUE(run(
        {{op_start_quest, {0, 0}}, {op_succeed_quest, {0}}, {op_fail_quest, {0}}, {op_cancel_quest, {0}}}));
    ASSERT_EQ(UI_manager.history.size(), 1u); // the start is shown at once, the others queued
    EXPECT_EQ(UI_manager.log_colours[UI_manager.newest_line], 0xFFD0F0C8u);
    ASSERT_EQ(UI_manager.pending_count, 3);
    // The pending messages form a ring, so the oldest one may sit anywhere and the following ones
    // wrap around at ui_pending_messages. Success has its own colour; failing and cancelling share
    // one.
    const int first = UI_manager.pending_first;
    EXPECT_EQ(UI_manager.pending_colours[first], 0xFF90FF28u);
    EXPECT_EQ(UI_manager.pending_colours[(first + 1) % ui_pending_messages], 0xFFD02028u);
    EXPECT_EQ(UI_manager.pending_colours[(first + 2) % ui_pending_messages], 0xFFD02028u);
    // Operand 0 names the conversation partner.
    EXPECT_EQ(static_cast<std::int32_t>(current_game->quests[0].state_words[1]), -1);
    EXPECT_EQ(current_game->quests[0].state_words[2], 7u);
    // The first start below names giver 9, which is no troop of this game, and the partner, troop
    // 3, is recorded instead. The second start names troop 2 while the quest is already active: it
    // gives no new notice, yet the giver is still rewritten.
    conversation.partner_troop = 3;
    EXPECT_TRUE(run({{op_start_quest, {0, 9}}}));
    EXPECT_EQ(current_game->quests[0].state_words[1], 3u);
    EXPECT_TRUE(run({{op_start_quest, {0, 2}}}));
    EXPECT_EQ(current_game->quests[0].state_words[1], 2u);
}

TEST_F(Campaign_families, InvalidIdsReportAndChangeNothing) {
    // Each row has one bad id, and the message names its kind and value. Resetting the entry lists
    // has no operand, but a fresh campaign has no entry scene selected, so it reports scene -1.
    // Menu 3 and party template 0 are refused because this campaign sets up neither menus nor
    // templates.
    const struct {
        Op op;
        const char* message;
    } cases[] = {
        {{op_start_quest, {2, 0}}, "Invalid Quest ID: 2"},
        {{op_complete_quest, {-1}}, "Invalid Quest ID: -1"},
        {{op_cancel_quest, {5}}, "Invalid Quest ID: 5"},
        {{op_set_quest_status_byte, {2, 1}}, "Invalid Quest ID: 2"},
        {{op_set_faction_relation, {0, 3, 50}}, "Invalid Faction ID: 3"},
        {{op_set_faction_colour, {-1, 5}}, "Invalid Faction ID: -1"},
        {{op_store_faction_colour, {reg(1), 7}}, "Invalid Faction ID: 7"},
        {{op_add_troop_to_main_party, {6}}, "Invalid Troop ID: 6"},
        {{op_remove_troop_from_party, {1, 9}}, "Invalid Party ID: 9"},
        {{op_remove_main_party_members, {-2, 3}}, "Invalid Troop ID: -2"},
        {{op_disable_party, {4}}, "Invalid Party ID: 4"},
        {{op_remove_party, {4}}, "Invalid Party ID: 4"},
        {{op_set_troop_scene_entry, {6, 1, 2}}, "Invalid Troop ID: 6"},
        {{op_set_entry_scene, {2}}, "Invalid Scene ID: 2"},
        {{op_reset_entry_lists, {}}, "Invalid Scene ID: -1"},
        {{op_add_entry_troop, {0, 6, 0}}, "Invalid Troop ID: 6"},
        {{op_set_jump_menu, {3}}, "Invalid Menu ID: 3"},
        {{op_set_designated_encounter_party, {3}}, "Invalid Party ID: 3"},
        {{op_add_gold, {6, 100}}, "Invalid Troop ID: 6"},
        {{op_remove_gold, {7, 100}}, "Invalid Troop ID: 7"},
        {{op_add_items, {1, 5, 1}}, "Invalid Item Kind ID: 5"},
        {{op_remove_items, {-1, 0, 1}}, "Invalid Troop ID: -1"},
        {{op_add_merchandise, {9, 1, 1}}, "Invalid Troop ID: 9"},
        {{op_add_faction_merchandise, {1, 3, 1, 1}}, "Invalid Faction ID: 3"},
        {{op_copy_merchandise, {1, 6, 50}}, "Invalid Troop ID: 6"},
        {{op_set_troop_faction, {1, 3}}, "Invalid Faction ID: 3"},
        {{op_store_item_kind_type, {reg(1), 5}}, "Invalid Item Kind ID: 5"},
        {{op_add_party_troops, {0, 6, 3}}, "Invalid Troop ID: 6"},
        {{op_add_party_troops, {2, 1, 3}}, "Invalid Party ID: 2"},
        {{op_set_party_faction, {1, 3}}, "Invalid Faction ID: 3"},
        {{op_attach_party, {1, 5}}, "Invalid Party ID: 5"},
        {{op_copy_party_troops, {5, 1}}, "Invalid Party ID: 5"},
        {{op_upgrade_party_stack, {5, 0, 1, 0}}, "Invalid Party ID: 5"},
        {{op_add_party_template_troops, {0, 0, 0}}, "Invalid Party Template ID: 0"},
        {{op_distribute_party_troops, {0, 5}}, "Invalid Party ID: 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op.word);
        TearDown();
        SetUp();
        // A marker value: the store rows in the table aim at register 1, and a refused one must
        // leave its destination as it was.
        game_session().registers[1] = 77;
        // The dump is compared as a whole after the run, so a partial change is noticed even in a
        // record the case does not name.
        const std::string before = current_game->dump_state();
        EXPECT_TRUE(run({c.op}));
        EXPECT_NE(log_text().find("SCRIPT ERROR ON OPCODE " + std::to_string(c.op.word) + ": " + c.message),
                  std::string::npos)
            << log_text();
        EXPECT_EQ(current_game->dump_state(), before);
        EXPECT_EQ(game_session().registers[1], 77);
        // The message log takes the error report and the block's name, and no notice of the row's own.
        const std::vector<std::string> lines = log_lines();
        // Ends the test here if nothing was logged, since the next check reads the first line.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0],
                  "SCRIPT ERROR ON OPCODE " + std::to_string(c.op.word) + ": " + c.message + "; LINE NO: 0:");
        for (std::size_t i = 1; i < lines.size(); ++i)
            EXPECT_EQ(lines[i], "At test block.");
        // A row that plays its sound before checking its ids would be caught here.
        EXPECT_TRUE(played().empty());
    }
}

// The screen rows leave the windows a pending action (argument -1) and, for some, the troop, party or
// notes subject it is about; a refused id pushes nothing.
TEST_F(Campaign_families, ScreenRowsPushTheirPendingActions) {
    Game& game = *current_game;
    const int main = game.main_party_id;
    // A value that no row of the table stores. It differs from -1, so a field that was set to -1
    // can be told from one that was not touched.
    const int none = -100; // neither troop nor party set
    const struct {
        Op op;
        // The code the row pushes as its pending action. For the exchange row the first operand
        // chooses it: 0 gives 5 with the main party, 1 gives 6 with the party named by the second
        // operand.
        int code; // 0: nothing pushed
        int screen_troop, screen_party;
        const char* error;
    } cases[] = {
        {{op_leave_menu, {}}, 1, none, none, nullptr},
        {{op_change_screen_loot, {2}}, 2, 2, none, nullptr},
        {{op_change_screen_loot, {6}}, 0, none, none, "Invalid Troop ID: 6"},
        {{op_change_screen_equip, {3}}, 3, 3, none, nullptr},
        {{op_change_screen_trade, {1}}, 4, 1, none, nullptr},
        {{op_change_screen_trade, {-1}}, 0, none, none, "Invalid Troop ID: -1"},
        {{op_change_screen_exchange_members, {0, 0}}, 5, none, main, nullptr},
        {{op_change_screen_exchange_members, {1, other}}, 6, none, other, nullptr},
        {{op_change_screen_exchange_members, {1, 9}}, 0, none, none, "Invalid Party ID: 9"},
        {{op_change_screen_give_members, {0}}, 7, none, main, nullptr},
        {{op_change_screen_give_members, {other}}, 7, none, other, nullptr},
        {{op_change_screen_party, {other}}, 8, none, other, nullptr},
        {{op_change_screen_party, {9}}, 0, none, none, "Invalid Party ID: 9"},
        {{op_change_screen_return, {}}, 9, none, none, nullptr},
        {{op_change_screen_return_to_map, {}}, 10, none, none, nullptr},
        {{op_change_screen_view_character, {77}}, 11, 77, none, nullptr}, // not checked
        {{op_change_screen_character, {}}, 12, none, none, nullptr},
        {{op_change_screen_mission, {}}, 13, none, none, nullptr},
        {{op_change_screen_mission_conversation, {4}}, 14, 4, none, nullptr},
        {{op_change_screen_mission_conversation, {8}}, 0, none, none, "Invalid Troop ID: 8"},
        {{op_change_screen_notes, {2, 1}}, 16, none, none, nullptr},
        {{op_change_screen_notes, {4, 2}}, 0, none, none, "Invalid Quest ID: 2"},
        {{op_change_screen_notes, {6, 1}}, 0, none, none, nullptr}, // no such kind
        {{op_change_screen_map, {}}, 17, none, none, nullptr},
        {{op_change_screen_controls, {}}, 19, none, none, nullptr},
        {{op_change_screen_options, {}}, 20, none, none, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.op.word << " " << (c.op.operands.empty() ? 0 : c.op.operands[0]));
        // The campaign is not rebuilt between these cases, so the log, the pending actions and the
        // four subject fields are cleared by hand. Without that, an action or error left by one
        // case would be counted for the next.
        Engine_log.reset();
        game.clear_pending_actions();
        game.screen_troop = game.screen_party = none;
        game.notes_subject_kind = game.notes_subject_id = none;
        EXPECT_TRUE(run({c.op}));
        if (c.code == 0) {
            EXPECT_TRUE(game.pending_actions.empty());
        } else {
            // The size has to be exactly 1 before the top is read, which also catches a row that
            // pushes twice.
            ASSERT_EQ(game.pending_actions.size(), 1u);
            EXPECT_EQ(game.top_pending_action(), c.code);
            EXPECT_EQ(game.top_pending_action_argument(), -1);
        }
        EXPECT_EQ(game.screen_troop, c.screen_troop);
        EXPECT_EQ(game.screen_party, c.screen_party);
        if (c.error)
            EXPECT_NE(log_text().find("SCRIPT ERROR ON OPCODE " + std::to_string(c.op.word) + ": " + c.error),
                      std::string::npos)
                << log_text();
        else
            EXPECT_EQ(log_text().find("SCRIPT ERROR"), std::string::npos) << log_text();
        // The accepted notes row of the table is kind 2 with id 1, and those two numbers are
        // written into the checks below. Another accepted notes row with a different subject would
        // need them changed as well.
        const bool notes = c.op.word == op_change_screen_notes && c.code != 0;
        EXPECT_EQ(game.notes_subject_kind, notes ? 2 : none);
        EXPECT_EQ(game.notes_subject_id, notes ? 1 : none);
    }
}

// ---- Membership, factions and entry lists

TEST_F(Campaign_families, MembershipRowsMoveTroopsWithTheirNotices) {
    // Counts start at 6 members and 1 prisoner. Removing 2 of the 5 recruits leaves 4 members.
    // Rows that remove by number name regulars with count and plural, "2 Troops1", but a hero by
    // name alone. Taking a troop out of party 1 changes neither the main party nor the log.
    const struct {
        const char* what;
        std::vector<Op> ops;
        std::vector<std::string> lines;
        std::int64_t members, prisoners; // of the main party after
    } cases[] = {
        {"1203 joins", {{op_add_troop_to_main_party, {3}}}, {"Troop3 has joined your party."}, 7, 1},
        {"1204 prisoner", {{op_add_prisoner_to_main_party, {2}}}, {"Troop2 has been taken prisoner."}, 6, 2},
        {"1210 prisoner first", {{op_remove_troop_from_party, {2, 0}}}, {"Troop2 left the party."}, 6, 0},
        {"1210 member of another party is silent", {{op_remove_troop_from_party, {3, 1}}}, {}, 6, 1},
        {"1211 regular prisoners", {{op_release_regular_prisoners, {}}}, {"1 Troops2 left the party."}, 6, 0},
        {"1215 regulars", {{op_remove_main_party_members, {1, 2}}}, {"2 Troops1 left the party."}, 4, 1},
        {"1215 number 0 removes nothing", {{op_remove_main_party_members, {1, 0}}}, {}, 6, 1},
        {"1215 a hero", {{op_remove_main_party_members, {0, 1}}}, {"Troop0 left the party."}, 5, 1},
        {"1216 prisoners", {{op_remove_main_party_prisoners, {2, 1}}}, {"1 Troops2 left the party."}, 6, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        EXPECT_TRUE(run(c.ops));
        EXPECT_EQ(log_lines(), c.lines);
        // The counts are read from the party itself, so a row that shows the right notice but
        // moves the wrong number still fails.
        EXPECT_EQ(party(0).num_members(), c.members);
        EXPECT_EQ(party(0).num_prisoners(), c.prisoners);
        EXPECT_EQ(log_text(), "");
    }
}

TEST_F(Campaign_families, ConversationPartyJoinsAndIsRemoved) {
    // The row has no operands: it takes the party from the conversation. That party brings its 2
    // troops as prisoners, and with the 1 already held this makes 3.
    conversation.partner_party = other;
    party(other).name = "Salt traders";
    party(other).name_set = 1;
    EXPECT_TRUE(run({{op_take_conversation_party_prisoner, {}}}));
    EXPECT_EQ(log_lines(), std::vector<std::string>{"Salt traders joined your party as prisoners."});
    EXPECT_EQ(party(0).num_prisoners(), 3);
    // The id is tested before the party is looked up, because the joined party no longer has to
    // exist. Either an invalid id or a party not in use counts as removed.
    EXPECT_FALSE(current_game->parties.is_valid_id(other) && party(other).in_use == 1);
}

TEST_F(Campaign_families, HealingAndPartyFlags) {
    Game& game = *current_game;
    // The maximum health is 35 plus attribute 0, so 10 points here make healing raise the hit
    // points from 3 to 45.
    game.troops[0].attributes[0] = 10;
    game.troops[0].hit_points = 3;
    party(0).stacks[1].wounded = 4;
    EXPECT_TRUE(
        run({{op_heal_main_party, {}}, {op_disable_party, {1}}, {op_set_troop_scene_entry, {3, 5, 0x1FF}}}));
    EXPECT_FLOAT_EQ(game.troops[0].hit_points, 45.0f);
    EXPECT_EQ(party(0).stacks[1].wounded, 0);
    EXPECT_EQ(party(1).flags & party_flag_disabled, party_flag_disabled);
    // Scene and entry share one word: the scene sits in the low half and the entry starts at bit
    // 16. The entry is cut to its low byte, so 0x1FF is stored as 0xFF.
    EXPECT_EQ(game.troops[3].site_and_entry, 5u | 0xFFu << 16);
    // Clearing sets the whole word to 0, scene and entry together. The removal comes last because
    // the enabling row before it needs party 1 to exist.
    EXPECT_TRUE(run({{op_enable_party, {1}}, {op_clear_troop_scene_entry, {3}}, {op_remove_party, {1}}}));
    EXPECT_EQ(game.troops[3].site_and_entry, 0u);
    EXPECT_NE(party(1).in_use, 1);
}

TEST_F(Campaign_families, FactionRelationsClampAndReportWholePercentChanges) {
    // The operand is a percentage, divided by 100 and clamped to -1 and 1; -25 is stored as -0.25.
    // A notice appears when faction 0, the player's, is on either side and the whole percent
    // changes: from 0.201 to 0.2 both read 20, so nothing is shown.
    const struct {
        const char* what;
        int a, b;
        float start;
        std::int64_t value;
        float stored;
        std::vector<std::string> lines;
    } cases[] = {
        {"150 clamps to 1",
         0,
         1,
         0.0f,
         150,
         1.0f,
         {"Your relation with Faction1 has improved from 0 to 100."}},
        {"worse, from b's side",
         2,
         0,
         0.1f,
         -25,
         -0.25f,
         {"Your relation with Faction2 has deteriorated from 10 to -25."}},
        {"inside one percent", 0, 1, 0.201f, 20, 0.2f, {}},
        {"not the player's faction", 1, 2, 0.0f, 50, 0.5f, {}},
        {"-200 clamps to -1",
         1,
         0,
         0.0f,
         -200,
         -1.0f,
         {"Your relation with Faction1 has deteriorated from 0 to -100."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        Faction* factions = current_game->factions.get();
        // Both directions start equal, as the row keeps them. The checks below read both, so a
        // write to one side alone fails.
        factions[c.a].relations[c.b] = factions[c.b].relations[c.a] = c.start;
        EXPECT_TRUE(run({{op_set_faction_relation, {c.a, c.b, c.value}}}));
        EXPECT_FLOAT_EQ(factions[c.a].relations[c.b], c.stored);
        EXPECT_FLOAT_EQ(factions[c.b].relations[c.a], c.stored);
        EXPECT_EQ(log_lines(), c.lines);
    }
    // The last case left faction 0 and 1 at -100 percent. Setting 90 is therefore an improvement
    // and setting 10 afterwards a decline, and each queues its notice in its own colour.
    reset_ui_messages();
    EXPECT_TRUE(run({{op_set_faction_relation, {0, 1, 90}}, {op_set_faction_relation, {0, 1, 10}}}));
    ASSERT_EQ(UI_manager.pending_count, 2);
    EXPECT_EQ(UI_manager.pending_colours[UI_manager.pending_first], 0xFF6FFF28u);
    EXPECT_EQ(UI_manager.pending_colours[(UI_manager.pending_first + 1) % ui_pending_messages], 0xFFFF7028u);
}

// Derives from the plain script fixture and not from the campaign one, so no game is created
// before the rows run.
class Without_a_game : public Script_test {};

// Rows that touch the game's records do nothing before a game exists (a script run from the main
// menu), as the rows beside them do.
TEST_F(Without_a_game, GameRowsDoNothing) {
    const std::vector<Op> rows[] = {
        {{op_reset_entry_lists, {}}},
        {{op_add_entry_troop, {3, -1, 0}}},
        {{op_set_pending_encounter_flag, {}}},
        {{op_set_deferred_encounter_flag, {}}},
        {{op_heal_main_party, {}}},
    };
    // Stops the test if some game is present, because the rows would then run normally and the
    // checks below would prove nothing.
    ASSERT_EQ(current_game, nullptr);
    for (const std::vector<Op>& ops : rows) {
        SCOPED_TRACE(ops[0].word);
        // The list of shown errors is emptied for each row, so a message is blamed on the row that
        // caused it.
        shown.clear();
        Statement_block block;
        load_ops(block, ops);
        EXPECT_TRUE(block.run(0));
        // The text after the check is built only when the check fails, and then the list has a
        // first element to read.
        EXPECT_TRUE(shown.empty()) << shown_texts()[0];
    }
}

// The map labels of a faction's parties take their colour from the player's relation with it.
TEST_F(Campaign_families, APlayerRelationChangeRecoloursTheOtherFactionsPartyLabels) {
    // The other party belongs to faction 1 and the main party to faction 2, so the mark on each
    // shows which faction's labels were refreshed. The cases share one campaign in order: the
    // second repeats the 50 already stored by the first and must still mark the labels.
    const int main = current_game->main_party_id;
    party(other).faction = 1;
    party(main).faction = 2;
    const struct {
        int a, b, value;
        int other_marked, main_marked;
    } cases[] = {{0, 1, 50, 1, 0},
                 {1, 0, 50, 1, 0} /* unchanged: labels still refreshed */,
                 {2, 1, -30, 0, 0} /* not the player's faction */,
                 {0, 2, 10, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
        // Both marks are cleared before each run; otherwise a mark set by an earlier case would
        // pass for a new one.
        party(other).icon_dirty = 0;
        party(main).icon_dirty = 0;
        EXPECT_TRUE(run({{op_set_faction_relation, {c.a, c.b, c.value}}}));
        EXPECT_EQ(party(other).icon_dirty, c.other_marked);
        EXPECT_EQ(party(main).icon_dirty, c.main_marked);
    }
}

TEST_F(Campaign_families, FactionNameAndColour) {
    // A quick string operand is an index into this table, so the table needs its one entry before
    // the naming row runs.
    string_tables.quick_string_count = 1;
    string_tables.quick_strings = std::make_unique<Game_string[]>(1);
    string_tables.quick_strings[0].text = "Salt League";
    EXPECT_TRUE(run({{op_set_faction_name, {1, quick_string(0)}},
                     {op_set_faction_colour, {1, 0x123456}},
                     {op_store_faction_colour, {reg(2), 1}}}));
    EXPECT_STREQ(current_game->factions[1].name.c_str(), "Salt League");
    EXPECT_EQ(current_game->factions[1].custom_name, 1);
    // The colour was given without alpha. It comes back with the top byte filled: 0x123456 reads
    // as 0xFF123456.
    EXPECT_EQ(game_session().registers[2], 0xFF123456);
}

TEST_F(Campaign_families, EntryListsOfTheCurrentScene) {
    Game& game = *current_game;
    Site_entry& entry = game.scenes[1].entries[4];
    // The scene chosen here stays selected for the later runs in this test, which do not choose
    // one again. A third operand of 0 leaves the 77 of the row before in place. Entries 128 and -1
    // are out of range and skipped without an error.
    EXPECT_TRUE(run({{op_set_entry_scene, {1}},
                     {op_add_entry_troop, {4, 2, 77}},
                     {op_add_entry_troop, {4, 3, 0}},
                     {op_add_entry_troop, {128, 3, 5}},
                     {op_add_entry_troop, {-1, 3, 5}}}));
    EXPECT_EQ(entry.troops, (std::vector<std::int32_t>{2, 3}));
    EXPECT_EQ(entry.face_key, 77);
    // -1 empties the list and keeps the value.
    EXPECT_TRUE(run({{op_add_entry_troop, {4, -1, 5}}}));
    EXPECT_TRUE(entry.troops.empty());
    EXPECT_EQ(entry.face_key, 77);
    // The operands are entry, troop and number. The first row adds troop 1 three times and takes
    // the face key away; the second, with the number 0, adds nothing.
    EXPECT_TRUE(run({{op_add_entry_troops, {4, 1, 3}}, {op_add_entry_troops, {4, 1, 0}}}));
    EXPECT_EQ(entry.troops, (std::vector<std::int32_t>{1, 1, 1}));
    EXPECT_EQ(entry.face_key, site_no_face_key);
    EXPECT_EQ(log_text(), "");
    // A script cannot grow a list without bound.
    EXPECT_TRUE(run({{op_add_entry_troops, {4, 1, 2000000000}}}));
    // The limit counts the 3 troops already in the list, so 1021 more are added. It is reported as
    // a warning, not as an error, and the part that fits is kept.
    EXPECT_EQ(entry.troops.size(), 1024u);
    EXPECT_NE(log_text().find("SCRIPT WARNING ON OPCODE 1264"), std::string::npos);
    // Entry 7 is filled by hand, without a row, to show that the reset reaches entries beyond the
    // one used so far in this scene.
    game.scenes[1].entries[7].face_key = 1;
    game.scenes[1].entries[7].troops = {1};
    EXPECT_TRUE(run({{op_reset_entry_lists, {}}}));
    EXPECT_TRUE(game.scenes[1].entries[7].troops.empty());
    EXPECT_EQ(game.scenes[1].entries[7].face_key, site_no_face_key);
}

// ---- Troops, gold and inventories

TEST_F(Campaign_families, TroopRowsStoreAndChangeTheirValues) {
    // Worked numbers: strength 5 to 8 moves health from 40 to 43. Intelligence 62 plus 5 stops at
    // 63, and the one point really gained lifts the skill points from 4 to 5, read together as 5 *
    // 100 + 63 = 563. Half of the maximum 35 + 15 is 25. Each numbered field has two opcodes, so
    // field 9 is 18 past field 0.
    const struct {
        const char* what;
        std::function<void(Game&)> set_up;
        std::vector<Op> ops; // the last stores into register 1 when check is set
        // Reads the result from the game. When it is null, register 1 is compared instead. Where
        // two values matter, the function packs them into one number.
        std::function<std::int64_t(const Game&)> read;
        std::int64_t expected;
    } cases[] = {
        {"1520 -3 on an attribute of 1 stops at 0",
         [](Game& g) { g.troops[1].attributes[3] = 1; },
         {{op_add_attribute_points, {1, 3, -3}}},
         [](const Game& g) { return g.troops[1].attributes[3]; },
         0},
        {"1520 strength moves health",
         [](Game& g) { g.troops[1].attributes[0] = 5, g.troops[1].hit_points = 40; },
         {{op_add_attribute_points, {1, 0, 3}}},
         [](const Game& g) { return static_cast<std::int64_t>(g.troops[1].hit_points); },
         43},
        {"1520 intelligence moves skill points",
         [](Game& g) { g.troops[1].attributes[2] = 62, g.troops[1].skill_points = 4; },
         {{op_add_attribute_points, {1, 2, 5}}},
         [](const Game& g) { return g.troops[1].skill_points * 100 + g.troops[1].attributes[2]; },
         563},
        {"1520 attribute 4 is out of range",
         nullptr,
         {{op_add_attribute_points, {1, 4, 3}}},
         [](const Game& g) { return g.troops[1].attributes[3]; },
         0},
        {"1521 skills",
         [](Game&) { skills[5].max_level = 10; },
         {{op_add_skill_points, {1, 5, 3}}},
         [](const Game& g) { return g.troops[1].get_raw_skill(5); },
         3},
        {"1523 raw proficiency clamps",
         nullptr,
         {{op_add_raw_proficiency, {1, 6, 1500}}},
         [](const Game& g) { return static_cast<std::int64_t>(g.troops[1].proficiencies[6]); },
         1000},
        {"1525 level points clamp",
         nullptr,
         {{op_add_level_points, {1, 150}}},
         [](const Game& g) { return g.troops[1].weapon_points; },
         99},
        {"1505 skin clamps to the skins",
         nullptr,
         {{op_set_troop_skin, {1, 5}}, {op_store_troop_skin, {reg(1), 1}}},
         nullptr,
         0},
        {"1509 value 0 sets 0x1000",
         nullptr,
         {{op_set_merchant_block, {1, 0}}},
         [](const Game& g) { return static_cast<std::int64_t>(g.troops[1].flags & 0x1000); },
         0x1000},
        {"1517 then 1516",
         nullptr,
         {{op_set_troop_counter, {1, -7}}, {op_store_troop_counter, {reg(1), 1}}},
         nullptr,
         -7},
        {"1580 field 0 then 1579",
         nullptr,
         {{op_set_troop_field_0, {1, 7}}, {op_store_troop_field_0, {reg(1), 1}}},
         nullptr,
         7},
        {"1598 field 9 then 1597",
         nullptr,
         {{op_set_troop_field_0 + 18, {1, 9}}, {op_store_troop_field_0 + 18, {reg(1), 1}}},
         nullptr,
         9},
        {"1600 field 10 then 1599",
         nullptr,
         {{op_set_troop_strength_bonus, {1, 4}}, {op_store_troop_field_0 + 20, {reg(1), 1}}},
         nullptr,
         4},
        {"1560 percent of the maximum",
         [](Game& g) { g.troops[1].attributes[0] = 15; },
         {{op_set_troop_health, {1, 50, 0}}},
         [](const Game& g) { return static_cast<std::int64_t>(g.troops[1].hit_points); },
         25},
        {"1560 absolute clamps to the maximum",
         nullptr,
         {{op_set_troop_health, {1, 500, 1}}},
         [](const Game& g) { return static_cast<std::int64_t>(g.troops[1].hit_points); },
         35},
        {"1561 which 1",
         [](Game& g) { g.troops[1].site_and_entry_flag = 3; },
         {{op_store_troop_scene_word, {reg(1), 1, 1}}},
         nullptr,
         3},
        {"1561 which 2 stores nothing", nullptr, {{op_store_troop_scene_word, {reg(1), 1, 2}}}, nullptr, 77},
        {"1528 another troop not below 0",
         [](Game& g) { g.troops[1].money = 50; },
         {{op_add_gold, {1, -80}}},
         [](const Game& g) { return g.troops[1].money; },
         0},
        {"1529 another troop",
         [](Game& g) { g.troops[1].money = 50; },
         {{op_remove_gold, {1, 20}}},
         [](const Game& g) { return g.troops[1].money; },
         30},
        {"1540 slots of a regular", nullptr, {{op_store_slot_count, {reg(1), 1}}}, nullptr, 100},
        {"1540 invalid troop stores 0", nullptr, {{op_store_slot_count, {reg(1), 8}}}, nullptr, 0},
        {"1541 empty slot", nullptr, {{op_store_slot_item, {reg(1), 1, 12}}}, nullptr, -1},
        {"1541 invalid troop stores -1", nullptr, {{op_store_slot_item, {reg(1), 6, 0}}}, nullptr, -1},
        {"1541 slot past the troop's",
         [](Game& g) { g.troops[1].inventory[95].kind = 2; },
         {{op_store_slot_item, {reg(1), 1, 105}}},
         nullptr,
         -1},
        {"1543 then 1541",
         nullptr,
         {{op_set_slot_item, {1, 3, 2}}, {op_store_slot_item, {reg(1), 1, 3}}},
         nullptr,
         2},
        {"1544 then 1542",
         nullptr,
         {{op_set_slot_item, {1, 11, 2}},
          {op_set_slot_modifier, {1, 11, 7}},
          {op_store_slot_modifier, {reg(1), 1, 11}}},
         nullptr,
         7},
        {"1570 item type",
         [](Game&) { item_kinds[3].flags = 0x104; },
         {{op_store_item_kind_type, {reg(1), 3}}},
         nullptr,
         4},
        {"1550 faction",
         nullptr,
         {{op_set_troop_faction, {1, 2}}},
         [](const Game& g) { return g.troops[1].faction; },
         2},
        {"1507 hero holds", nullptr, {{op_troop_is_hero, {3}}, {ops::assign(reg(1), 5)}}, nullptr, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        // A row that must store nothing is expected to leave this 77 in place, which tells it
        // apart from one that stores 0 or -1. Slot 105 lies past the 100 slots of a regular, so
        // the item planted in inventory[95] must give -1.
        game_session().registers[1] = 77;
        if (c.set_up) c.set_up(*current_game);
        EXPECT_TRUE(run(c.ops));
        EXPECT_EQ(c.read ? c.read(*current_game) : game_session().registers[1], c.expected);
    }
}

TEST_F(Campaign_families, PlayerGoldShowsMoneyPlaysSoundsAndMayUnlockWealth) {
    Game& game = *current_game;
    // The limit for the achievement is 100000: adding 30 gives 99980 and unlocks nothing, and the
    // next 20 reach it exactly.
    game.troops[0].money = 99950;
    EXPECT_TRUE(run({{op_add_gold, {0, 30}}}));
    EXPECT_EQ(log_lines(), std::vector<std::string>{"You received 30 denars."});
    EXPECT_EQ(played(), std::vector<int>{10});
    EXPECT_TRUE(Test_achievement_store::unlocked().empty());
    EXPECT_TRUE(run({{op_add_gold, {0, 20}}}));
    EXPECT_EQ(Test_achievement_store::unlocked(), std::vector<int>{49});
    reset_ui_messages();
    recorder.played.clear();
    // A loss stops at 0 and names what was lost.
    game.troops[0].money = 40;
    // The player has 40 and is asked for 100. The notice gives the 40 really taken, so it has to
    // be worked out after the clamp and not from the operand.
    EXPECT_TRUE(run({{op_remove_gold, {0, 100}}}));
    EXPECT_EQ(game.troops[0].money, 0);
    EXPECT_EQ(log_lines(), std::vector<std::string>{"You paid 40 denars."});
    EXPECT_EQ(played(), std::vector<int>{9});
    // Silent with notifications off; value 0 does nothing.
    reset_ui_messages();
    // Switching notifications off silences the notice, not the change: the 5 still arrive.
    game.notifications_on = 0;
    EXPECT_TRUE(run({{op_add_gold, {0, 5}}, {op_add_gold, {0, 0}}}));
    EXPECT_EQ(game.troops[0].money, 5);
    EXPECT_TRUE(log_lines().empty());
}

TEST_F(Campaign_families, MoneyTextFormatsSafely) {
    // The text comes from a language file, so it may hold other format marks. The %d alone is
    // replaced; %s and %n must come out as written, because a printf-style call would look for
    // arguments that were never passed.
    language_string_table.set_text("ui_value_denars", "%d denars %s %n");
    EXPECT_STREQ(get_money_text(12).c_str(), "12 denars %s %n");
}

TEST_F(Campaign_families, ItemsIntoAndOutOfInventories) {
    Game& game = *current_game;
    // The operands are troop, kind and number. Items go into the first empty entries, so three of
    // them fill 0 to 2 of troop 1 and two fill 0 and 1 of troop 5.
    EXPECT_TRUE(run({{op_add_items, {1, 2, 3}}, {op_add_items, {5, 4, 2}}}));
    EXPECT_EQ(game.troops[1].inventory[2].kind, 2);
    EXPECT_EQ(game.troops[5].inventory[1].kind, 4);
    EXPECT_TRUE(log_lines().empty()); // only troop 0 is told
    EXPECT_TRUE(run({{op_add_items, {0, 1, 2}}}));
    EXPECT_EQ(log_lines(), std::vector<std::string>{"You received 2 x Kind1."});
    reset_ui_messages();
    game.troops[1].equipment[4].kind = 2;
    EXPECT_TRUE(run({{op_remove_items, {1, 2, 4}}}));
    // Register 0 receives the total price of what was removed, here 4 * 300 = 1200 for four of
    // kind 2.
    EXPECT_EQ(game_session().registers[0], 4 * 300); // three from the inventory, then the equipped one
    EXPECT_EQ(game.troops[1].equipment[4].kind, -1);
    // The last operand is a modifier here, not a number as in the row that adds several. The two
    // items of kind 1 take entries 0 and 1, so this one lands in entry 2.
    EXPECT_TRUE(run({{op_add_item, {0, 3, 4}}}));
    EXPECT_EQ(game.troops[0].inventory[2].kind, 3);
    EXPECT_EQ(game.troops[0].inventory[2].get_modifier(), 4);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"You received Kind3."}));
    reset_ui_messages();
    EXPECT_TRUE(run({{op_remove_item, {0, 3}}}));
    EXPECT_EQ(game.troops[0].inventory[2].kind, -1);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"You lost Kind3."}));
    EXPECT_TRUE(run({{op_clear_inventory, {0}}}));
    EXPECT_EQ(game.troops[0].inventory[0].kind, -1);
}

// A full inventory: a unique kind replaces the first ordinary entry (keeping its own modifier and
// leaving the next entry alone); among only unique kinds it is refused with a warning.
TEST_F(Campaign_families, UniqueItemsInAFullInventory) {
    Game& game = *current_game;
    // This flag makes kind 4 unique; the other kinds stay ordinary.
    item_kinds[4].flags = item_flag_0x1000;
    Troop& player = game.troops[0];
    const int capacity = player.get_inventory_capacity();
    // Fills the inventory with one unique item in front and ordinary ones behind it. The
    // replacement has to pass over entry 0 and take entry 1.
    for (int i = 0; i < capacity; ++i)
        player.inventory[i].kind = i == 0 ? 4 : 1;
    // A mark in the entry behind the one to be replaced. If the replacement shifted the list or
    // wrote too far, this word would change.
    player.inventory[2].word = 0x05000000;
    EXPECT_TRUE(run({{op_add_item, {0, 2, 0}}}));
    EXPECT_EQ(player.inventory[1].kind, 1); // an ordinary kind is not added
    EXPECT_TRUE(run({{op_add_item, {0, 4, 3}}}));
    EXPECT_EQ(player.inventory[0].kind, 4);
    EXPECT_EQ(player.inventory[1].kind, 4);
    EXPECT_EQ(player.inventory[1].get_modifier(), 3);
    EXPECT_EQ(player.inventory[2].kind, 1);
    EXPECT_EQ(player.inventory[2].word, 0x05000000u);
    // With unique items in all entries there is nothing left to replace, so the row warns and adds
    // nothing.
    for (int i = 0; i < capacity; ++i)
        player.inventory[i].kind = 4;
    EXPECT_TRUE(run({{op_add_item, {0, 4, 0}}}));
    EXPECT_NE(log_text().find("All items in inventory are unique!"), std::string::npos);
}

// The seeded draws of the shared generator give these inventories; a change of the number or the
// order of draws shows here.
class Merchandise : public Campaign_families {
  protected:
    // Kinds 0 to 3 get type 2 and kind 4 gets type 3, so a request for type 2 draws from the first
    // four. The mask 0x7 leaves modifiers 0, 1 and 2 in play, and the abundance rises from 20 to
    // 100 with the kind.
    void SetUp() override {
        Campaign_families::SetUp();
        for (int k = 0; k < kind_count; ++k) {
            item_kinds[k].flags = 0x10000 | (k < 4 ? 2 : 3);
            item_kinds[k].modifiers = 0x7;
            item_kinds[k].abundance = 20 * (k + 1);
        }
        // Modifier 1 halves the price and modifier 2 adds half, so the two stand for poor and good
        // quality. Equal weights leave the choice between them to the quality and the draw.
        item_modifiers[1].price_factor = 0.5f;
        item_modifiers[1].weight = 1.0f;
        item_modifiers[2].price_factor = 1.5f;
        item_modifiers[2].weight = 1.0f;
    }
    // Writes the first n entries as "kind:modifier ", with an empty entry as "-1:0 ". The caller
    // keeps n within the inventory, as there is no check.
    static std::string inventory_text(const Troop& troop, int n) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += std::to_string(troop.inventory[i].kind) + ":" +
                    std::to_string(troop.inventory[i].get_modifier()) + " ";
        return text;
    }
};

// Each digit is the modifier given to one item. At quality 0.5 the draws give 0 and 1, at 1.5 they
// give 0 and 2, and at 1.0 all three turn up. The strings depend on the seed and on how many
// numbers each pick draws.
TEST_F(Merchandise, RandomModifierFollowsQuality) {
    const struct {
        float quality;
        std::uint32_t seed;
        const char* expected;
    } cases[] = {
        {1.0f, 1, "000210100200"}, {1.0f, 7, "022220120202"},  {0.5f, 1, "011111100110"},
        {1.5f, 1, "022222200220"}, {1.5f, 99, "022222002202"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seed);
        std::string modifiers;
        Random_seed = c.seed;
        // The seed is set once per case, not per item, so the twelve picks follow each other in
        // one sequence and an extra draw in one of them shifts the rest.
        for (int i = 0; i < 12; ++i) {
            Item item;
            item.set_kind(1);
            pick_random_modifier(item, c.quality);
            modifiers += std::to_string(item.get_modifier());
        }
        EXPECT_EQ(modifiers, c.expected) << c.quality;
    }
    Item none;
    const std::uint32_t seed = Random_seed;
    pick_random_modifier(none, 1.0f);
    EXPECT_EQ(Random_seed, seed); // no draw for no item
}

TEST_F(Merchandise, MerchandiseRemovalSortingAndCopyGoldens) {
    Game& game = *current_game;
    // Seeded once for the whole test. The later rows go on from where the earlier ones left the
    // generator, so adding, removing or moving a row that draws changes the expected inventories
    // after it.
    Random_seed = 12345;
    // The quality is a percentage: 150 means 1.5, which favours modifier 2, and all eight items
    // come out with it.
    EXPECT_TRUE(run({{op_set_merchandise_quality, {150}}, {op_add_merchandise, {1, 2, 8}}}));
    EXPECT_EQ(inventory_text(game.troops[1], 9), "3:2 3:2 3:2 2:2 2:2 2:2 2:2 1:2 -1:0 ");
    // No kind of type 7: the inventory is only compacted and sorted.
    game.troops[1].inventory[20] = game.troops[1].inventory[0];
    // Moving the first item to entry 20 leaves a hole in front and a gap behind. The same listing
    // as before shows that the row closes both even when it has nothing to add.
    game.troops[1].inventory[0] = Item();
    EXPECT_TRUE(run({{op_add_merchandise, {1, 7, 3}}}));
    EXPECT_EQ(inventory_text(game.troops[1], 9), "3:2 3:2 3:2 2:2 2:2 2:2 2:2 1:2 -1:0 ");
    // Unique kinds stay; the rest goes within 200 picks.
    item_kinds[1].flags |= item_flag_0x1000;
    EXPECT_TRUE(run({{op_remove_random_inventory, {1, 95}}}));
    EXPECT_EQ(inventory_text(game.troops[1], 9), "2:2 1:2 -1:0 -1:0 -1:0 -1:0 -1:0 -1:0 -1:0 ");
    // The unique mark is taken off again, so that kind 1 is an ordinary ware in the rows that
    // follow.
    item_kinds[1].flags &= ~item_flag_0x1000;
    EXPECT_TRUE(run({{op_add_merchandise, {2, 2, 6}}, {op_sort_inventory, {2}}}));
    // By value: 600, then 300 twice (the greater kind first), then 150.
    EXPECT_EQ(inventory_text(game.troops[2], 7), "3:2 3:2 3:2 2:0 1:2 0:2 -1:0 ");
    // Kind 0 becomes a trade good and keeps its price of 100, while the other kinds drop to 1. The
    // copy is thus sorted with the trade good in front.
    item_kinds[0].flags |= 0x2000;
    for (int k = 1; k < kind_count; ++k)
        item_kinds[k].price = 1;
    for (Item& item : game.troops[2].equipment)
        item.set_kind(1);
    EXPECT_TRUE(run({{op_copy_merchandise, {4, 2, 100}}}));
    // The trade goods first, then the wares the draws let through, with modifiers for quality 0.1.
    EXPECT_EQ(inventory_text(game.troops[4], 7), "0:2 1:1 3:0 -1:0 -1:0 -1:0 -1:0 ");
}

// ---- Parties

TEST_F(Campaign_families, PartyRowsStoreAndChangeTheirValues) {
    // Worked numbers: the two AI weights share a byte, so 40 capped at 15 and a 3 give 0xF3.
    // Ratios are stored as percent / 100: 150 is held at 1.0 and reads 100, 20000 at 99.99 and
    // reads 9999. Copying party 0 into party 1 gives 6 members, not 8, so the old troops are
    // replaced.
    const struct {
        const char* what;
        std::function<void(Game&)> set_up;
        std::vector<Op> ops; // reads register 1 unless read is set
        std::function<std::int64_t(const Game&)> read;
        std::int64_t expected;
    } cases[] = {
        {"1601 members", nullptr, {{op_store_party_members, {reg(1), 0}}}, nullptr, 6},
        {"1602 prisoners", nullptr, {{op_store_party_prisoners, {reg(1), 0}}}, nullptr, 1},
        {"1606 caps at 15",
         nullptr,
         {{op_set_party_ai_weight_a, {1, 40}}, {op_set_party_ai_weight_b, {1, 3}}},
         [](const Game& g) { return static_cast<std::int64_t>(g.parties.get(1).ai_bits); },
         0xF3},
        {"1607 negative clears",
         [](Game& g) { g.parties.get(1).ai_bits = 0xFF; },
         {{op_set_party_ai_weight_b, {1, -1}}},
         [](const Game& g) { return static_cast<std::int64_t>(g.parties.get(1).ai_bits); },
         0xF0},
        {"1604 and 1609 are two fields",
         nullptr,
         {{op_set_party_value_b, {1, 5}}, {op_store_party_value_a, {reg(1), 1}}},
         nullptr,
         0},
        {"1610 register 0 gets the number added",
         nullptr,
         {{op_add_party_troops, {1, 2, 4}}},
         [](const Game&) { return game_session().registers[0]; },
         4},
        {"1611 prisoners",
         nullptr,
         {{op_add_party_prisoners, {1, 2, 4}}, {op_store_party_prisoners, {reg(1), 1}}},
         nullptr,
         4},
        {"1615 sets register 0 to 0 first",
         [](Game&) { game_session().registers[0] = 9; },
         {{op_remove_party_troops, {1, 2, 0}}},
         [](const Game&) { return game_session().registers[0]; },
         0},
        {"1615 removes",
         nullptr,
         {{op_remove_party_troops, {0, 1, 2}}, {op_store_party_members, {reg(1), 0}}},
         nullptr,
         4},
        {"1616 invalid troop still zeroes register 0",
         [](Game&) { game_session().registers[0] = 9; },
         {{op_remove_party_prisoners, {0, 9, 1}}},
         [](const Game&) { return game_session().registers[0]; },
         0},
        {"1617 main party keeps its first stack",
         nullptr,
         {{op_remove_party_stacks, {0}}},
         [](const Game& g) { return static_cast<std::int64_t>(g.parties.get(0).stack_count); },
         1},
        {"1617 another party",
         nullptr,
         {{op_remove_party_stacks, {1}}},
         [](const Game& g) { return static_cast<std::int64_t>(g.parties.get(1).stack_count); },
         0},
        {"1618 wounds up to the count",
         nullptr,
         {{op_wound_party_troops, {0, 1, 9}}},
         [](const Game& g) { return static_cast<std::int64_t>(g.parties.get(0).stacks[1].wounded); },
         5},
        {"1618 not below 0",
         nullptr,
         {{op_wound_party_troops, {0, 1, -9}}},
         [](const Game& g) { return static_cast<std::int64_t>(g.parties.get(0).stacks[1].wounded); },
         0},
        {"1630 members and prisoners",
         [](Game& g) { g.parties.get(0).add_troops(g, 1, 2, 1, 0, true); },
         {{op_store_party_troop_count, {reg(1), 0, 1}}},
         nullptr,
         7},
        {"1632 prisoners",
         [](Game& g) { g.parties.get(0).add_troops(g, 1, 2, 1, 0, true); },
         {{op_store_party_troop_prisoners, {reg(1), 0, 1}}},
         nullptr,
         2},
        {"1633 member room", nullptr, {{op_store_party_member_room, {reg(1), 0}}}, nullptr, 14},
        {"1633 never negative",
         [](Game& g) { g.parties.get(0).add_troops(g, 1, 30, 0, 0, true); },
         {{op_store_party_member_room, {reg(1), 0}}},
         nullptr,
         0},
        {"1634 may be negative",
         [](Game& g) { g.parties.get(0).add_troops(g, 2, 5, 1, 0, true); },
         {{op_store_party_prisoner_room, {reg(1), 0}}},
         nullptr,
         -3},
        {"1635 swaps",
         nullptr,
         {{op_set_party_script_values, {1, 4, 9}}},
         [](const Game& g) {
             // The operands 4 and 9 are stored the other way round, 9 first, which packs to 9 * 10
             // + 4 = 94. Stored in order they would give 49.
             return static_cast<std::int64_t>(g.parties.get(1).script_values[0] * 10 +
                                              g.parties.get(1).script_values[1]);
         },
         94},
        {"1639 150 stores 1.0",
         nullptr,
         {{op_set_party_ratio_c, {1, 150}}, {op_store_party_ratio_c, {reg(1), 1}}},
         nullptr,
         100},
        {"1647 20000 stores 99.99",
         nullptr,
         {{op_set_party_ratio_d, {1, 20000}}, {op_store_party_ratio_d, {reg(1), 1}}},
         nullptr,
         9999},
        {"1648 then 1649",
         nullptr,
         {{op_set_party_third_script_value, {1, -4}}, {op_store_party_third_script_value, {reg(1), 1}}},
         nullptr,
         -4},
        {"1640 resets a battle behaviour",
         [](Game& g) { g.parties.get(1).behaviour = 7; },
         {{op_set_party_script_ai_behaviour, {1, 3}}},
         [](const Game& g) {
             // Packs two fields into one number: the 7 must drop to 0 while the default becomes 3,
             // so 0 * 10 + 3 = 3. A behaviour left alone would give 73.
             return static_cast<std::int64_t>(g.parties.get(1).behaviour * 10 +
                                              g.parties.get(1).default_behaviour);
         },
         3},
        {"1641 -1 is not checked",
         nullptr,
         {{op_set_party_script_ai_object, {1, -1}}},
         [](const Game& g) { return static_cast<std::int64_t>(g.parties.get(1).default_target); },
         -1},
        {"1650 member stacks", nullptr, {{op_store_party_member_stacks, {reg(1), 0}}}, nullptr, 2},
        {"1651 prisoner stacks", nullptr, {{op_store_party_prisoner_stacks, {reg(1), 0}}}, nullptr, 1},
        {"1652 stack troop", nullptr, {{op_store_stack_troop, {reg(1), 0, 1}}}, nullptr, 1},
        {"1652 outside leaves dest", nullptr, {{op_store_stack_troop, {reg(1), 0, 3}}}, nullptr, 77},
        {"1653 stack count", nullptr, {{op_store_stack_count, {reg(1), 0, 1}}}, nullptr, 5},
        {"1656 prisoner stack troop", nullptr, {{op_store_prisoner_stack_troop, {reg(1), 0, 0}}}, nullptr, 2},
        {"1657 prisoner stack count", nullptr, {{op_store_prisoner_stack_count, {reg(1), 0, 0}}}, nullptr, 1},
        {"1657 past the prisoners", nullptr, {{op_store_prisoner_stack_count, {reg(1), 0, 1}}}, nullptr, 77},
        {"1655 main party seed",
         [](Game& g) { g.stack_random_table[1][0] = 1234; },
         {{op_store_stack_seed, {reg(1), 0, 1}}},
         nullptr,
         1234},
        {"1659 experience truncated",
         [](Game& g) { g.parties.get(0).stacks[1].xp = 12.9f; },
         {{op_store_stack_xp, {reg(1), 0, 1}}},
         nullptr,
         12},
        {"1665 inside",
         [](Game& g) { g.parties.get(1).behaviour = 8, g.parties.get(1).behaviour_target = 0; },
         {{op_store_party_visit_target, {reg(1), 1}}},
         nullptr,
         0},
        {"1665 not inside", nullptr, {{op_store_party_visit_target, {reg(1), 1}}}, nullptr, -1},
        {"1681 icon",
         [](Game& g) { g.parties.get(1).flags = 0x1234; },
         {{op_store_party_icon, {reg(1), 1}}},
         nullptr,
         0x34},
        {"1685 invalid party stores 0", nullptr, {{op_store_party_skill_level, {reg(1), 9, 3}}}, nullptr, 0},
        {"1685 skill outside stores 0", nullptr, {{op_store_party_skill_level, {reg(1), 0, 42}}}, nullptr, 0},
        {"1694 invalid party stores -1", nullptr, {{op_store_attached_to, {reg(1), 9}}}, nullptr, -1},
        {"1660 attaches, 1694 to 1696 read it",
         nullptr,
         {{op_attach_party, {1, 0}},
          {op_store_attached_count, {reg(2), 0}},
          {op_store_attached_party, {reg(1), 0, 0}}},
         nullptr,
         1},
        {"1696 past the list",
         nullptr,
         {{op_attach_party, {1, 0}}, {op_store_attached_party, {reg(1), 0, 1}}},
         nullptr,
         -1},
        {"1661 detaches",
         nullptr,
         {{op_attach_party, {1, 0}}, {op_detach_party, {1}}, {op_store_attached_to, {reg(1), 1}}},
         nullptr,
         -1},
        {"1662 copies the tree",
         nullptr,
         {{op_copy_party_troops, {0, 1}}, {op_store_party_members, {reg(1), 1}}},
         nullptr,
         6},
        {"1613 absent appends",
         nullptr,
         {{op_add_party_stack_if_absent, {0, 3, 2}}, {op_store_party_member_stacks, {reg(1), 0}}},
         nullptr,
         3},
        {"1613 present does nothing",
         nullptr,
         {{op_add_party_stack_if_absent, {0, 1, 2}}, {op_store_party_members, {reg(1), 0}}},
         nullptr,
         6},
        {"1614 prisoner stack",
         nullptr,
         {{op_add_party_prisoner_stack_if_absent, {0, 1, 2}}, {op_store_party_prisoners, {reg(1), 0}}},
         nullptr,
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        // Rows asked for a stack outside the party leave their destination alone and keep this 77.
        // Rows asked for an invalid party may store 0 or -1 instead, so the two outcomes can be
        // told apart.
        game_session().registers[1] = 77;
        if (c.set_up) c.set_up(*current_game);
        EXPECT_TRUE(run(c.ops));
        EXPECT_EQ(c.read ? c.read(*current_game) : game_session().registers[1], c.expected);
    }
}

TEST_F(Campaign_families, TopStackInsertion) {
    // The operands are party, troop and number. The main party is skipped, which keeps the
    // player's stack in front.
    EXPECT_TRUE(run({{op_insert_party_top_stack, {0, 3, 0}}}));
    EXPECT_EQ(party(0).stack_count, 3); // party 0 is left alone
    // A number of 0 counts as 1. The stack that was first moves down to index 1.
    EXPECT_TRUE(run({{op_insert_party_top_stack, {1, 4, 0}}}));
    ASSERT_EQ(party(1).stack_count, 2);
    EXPECT_EQ(party(1).stacks[0].troop, 4);
    EXPECT_EQ(party(1).stacks[0].count, 1);
    EXPECT_EQ(party(1).stacks[1].troop, 3);
    party(1).set_stack_count(600 > party_max_stacks ? party_max_stacks : 600);
    // Gives each stack its own index as experience, so that the checks can tell where a stack went
    // after the insertion.
    for (int i = 0; i < party(1).stack_count; ++i)
        party(1).stacks[static_cast<std::size_t>(i)] = Troop_stack{1, 1, 0, 0, 0, 0, static_cast<float>(i)};
    // The party is already full, so the stacks move down by one and the last is lost: index 511
    // now holds the stack that was at 510, and the count stays at 512.
    EXPECT_TRUE(run({{op_insert_party_top_stack, {1, 5, 3}}}));
    EXPECT_EQ(party(1).stack_count, 512);
    EXPECT_EQ(party(1).stacks[0].count, 3);
    EXPECT_FLOAT_EQ(party(1).stacks[1].xp, 0.0f);
    EXPECT_FLOAT_EQ(party(1).stacks[511].xp, 510.0f);
}

TEST_F(Campaign_families, StackUpgrades) {
    Game& game = *current_game;
    Party& main = party(0);
    Troop_stack& recruits = main.stacks[1];
    // All five ready and no stack of the target: the stack converts in place.
    recruits.upgrade_ready = 5;
    recruits.xp = 40;
    // The operands are party, stack, number and path, with path 0 for the first upgrade. Since the
    // whole stack moves, it keeps its place, and its ready count and experience go back to 0.
    EXPECT_TRUE(run({{op_upgrade_party_stack, {0, 1, 5, 0}}}));
    EXPECT_EQ(main.stacks[1].troop, 4);
    EXPECT_EQ(main.stacks[1].count, 5);
    EXPECT_EQ(main.stacks[1].upgrade_ready, 0);
    EXPECT_FLOAT_EQ(main.stacks[1].xp, 0.0f);
    // Rebuilds the campaign in the middle of the test. The references game, main and recruits
    // point into the old one from here on, so the rest uses new ones.
    TearDown();
    SetUp();
    Game& g = *current_game;
    Party& p = party(0);
    p.stacks[1].upgrade_ready = 5;
    p.stacks[1].wounded = 5;
    // Numbers the recruits 100 to 104, to show which of them leave the stack. They are taken from
    // the end, so the new stack begins with 104 and 103.
    for (int k = 0; k < 5; ++k)
        g.stack_random_table[1][k] = 100 + k;
    // Two of five move, second path, each wounded one stays wounded, their appearance values with them.
    EXPECT_TRUE(run({{op_upgrade_party_stack, {0, 1, 2, 1}}}));
    // The new stack goes in at index 2, before the prisoner stack, which moves to 3. All five were
    // wounded, so the wounded split 3 and 2 with the troops.
    ASSERT_EQ(p.stack_count, 4);
    EXPECT_EQ(p.stacks[1].count, 3);
    EXPECT_EQ(p.stacks[1].upgrade_ready, 3);
    EXPECT_EQ(p.stacks[1].wounded, 3);
    EXPECT_EQ(p.stacks[2].troop, 5);
    EXPECT_EQ(p.stacks[2].count, 2);
    EXPECT_EQ(p.stacks[2].wounded, 2);
    EXPECT_EQ(g.stack_random_table[2][0], 104);
    EXPECT_EQ(g.stack_random_table[2][1], 103);
    // Not more than are ready.
    p.stacks[1].upgrade_ready = 1;
    // Asks for three, but one is ready: the target grows from 2 to 3 and the source shrinks from 3
    // to 2. The existing stack of troop 5 is used again instead of a new one.
    EXPECT_TRUE(run({{op_upgrade_party_stack, {0, 1, 3, 1}}}));
    EXPECT_EQ(p.stacks[2].count, 3);
    EXPECT_EQ(p.stacks[1].count, 2);
    (void)game;
}

// Kept outside the tests because the rules object holds a pointer to it until the next SetUp. Each
// test that uses it clears it first.
std::vector<std::pair<int, int>> experience_given;

TEST_F(Campaign_families, PartyExperienceIsSharedByWeight) {
    Game& game = *current_game;
    experience_given.clear();
    family_rules.experience = &experience_given;
    // The player's stack 0 weighs 10, five recruits 5: a share of 10 each.
    EXPECT_TRUE(run({{op_distribute_party_xp, {0, 150}}, {op_distribute_party_xp, {0, 0}}}));
    EXPECT_EQ(experience_given, (std::vector<std::pair<int, int>>{{0, 100}}));
    const int cost = game.get_upgrade_xp(1);
    const Troop_stack& recruits = party(0).stacks[1];
    // Experience of a regular stack turns into ready upgrades at the given cost each. The sum of
    // the rest and the converted part must still be 50, whatever the cost is.
    EXPECT_EQ(static_cast<int>(recruits.xp) + recruits.upgrade_ready * cost, 50);
    // A companion hero elsewhere than stack 0 weighs 3.
    experience_given.clear();
    party(1).set_stack_count(0);
    party(1).add_troops(game, 2, 3, 0, 0, true);
    party(1).add_troops(game, 3, 1, 0, 0, true);
    // Three regulars weigh 3 and the companion 3, so 60 points make a share of 10 and the
    // companion is paid 30. The regulars' part does not pass through the journal.
    EXPECT_TRUE(run({{op_distribute_party_xp, {1, 60}}}));
    EXPECT_EQ(experience_given, (std::vector<std::pair<int, int>>{{3, 30}}));
}

TEST_F(Campaign_families, PartyExperienceWithUpgradesAlongAPath) {
    Game& game = *current_game;
    experience_given.clear();
    family_rules.experience = &experience_given;
    const struct {
        int path;
        int target;
    } cases[] = {{1, 4}, {2, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The party is emptied and filled again for each path, as the first path has already used
        // up the recruits.
        party(0).set_stack_count(0);
        party(0).add_troops(game, 0, 1, 0, 0, true);
        party(0).add_troops(game, 1, 5, 0, 0, true);
        // Paths are counted from 1 here, not from 0 as in the single stack upgrade. The amount is
        // large enough for all five recruits to be upgraded whatever the random factor.
        EXPECT_TRUE(run({{op_give_party_xp_and_upgrade, {0, 1000000, c.path}}}));
        EXPECT_EQ(game.count_troops_of_kind(0, 1, false), 0);
        EXPECT_EQ(game.count_troops_of_kind(0, c.target, false), 5);
        EXPECT_EQ(party(0).count_member_stacks(), 2);
    }
    // One entry per path: the player is the only hero in the party, and the regulars are not paid
    // through the journal.
    ASSERT_EQ(experience_given.size(), 2u);
    EXPECT_EQ(experience_given[0].first, 0);
    // Path 3 is refused; the second path falls back to the first.
    game.troops[1].upgrade_troop_2 = 0;
    party(0).set_stack_count(0);
    party(0).add_troops(game, 1, 2, 0, 0, true);
    EXPECT_TRUE(run({{op_give_party_xp_and_upgrade, {0, 1000000, 3}}}));
    EXPECT_EQ(game.count_troops_of_kind(0, 1, false), 2);
    EXPECT_TRUE(run({{op_give_party_xp_and_upgrade, {0, 1000000, 2}}}));
    EXPECT_EQ(game.count_troops_of_kind(0, 4, false), 2);
}

TEST_F(Campaign_families, PartyExperienceWithUpgradesPaysTheHeroesByThePlayerTroop) {
    Game& game = *current_game;
    experience_given.clear();
    family_rules.experience = &experience_given;
    // A companion leads, the player follows: weights 3 + 10 + 5, a share of 100 each, every share
    // times 0.75-1.25.
    party(1).set_stack_count(0);
    // The order matters: the companion is in stack 0 and the player in stack 1. A payment by
    // position instead of by troop id would give the companion 10 shares.
    party(1).add_troops(game, 3, 1, 0, 0, true);
    party(1).add_troops(game, 0, 1, 0, 0, true);
    party(1).add_troops(game, 2, 5, 0, 0, true);
    // 1800 points over a weight of 18 make a share of 100. The companion's 3 shares of 300 vary
    // between 225 and 375, and the player's 10 shares of 1000 between 750 and 1250; the two ranges
    // do not meet, so a mix-up cannot pass.
    EXPECT_TRUE(run({{op_give_party_xp_and_upgrade, {1, 1800, 1}}}));
    ASSERT_EQ(experience_given.size(), 2u);
    EXPECT_EQ(experience_given[0].first, 3);
    EXPECT_GE(experience_given[0].second, 225);
    EXPECT_LE(experience_given[0].second, 375) << "a companion at the head is paid as a companion";
    EXPECT_EQ(experience_given[1].first, 0);
    EXPECT_GE(experience_given[1].second, 750);
    EXPECT_LE(experience_given[1].second, 1250) << "the player troop is paid 10 shares";
}

// ---- Messages and the screen text

TEST_F(Campaign_families, MessagesGoToTheLogTheGameLogAndTheLogFile) {
    Game& game = *current_game;
    string_tables.quick_string_count = 2;
    string_tables.quick_strings = std::make_unique<Game_string[]>(2);
    string_tables.quick_strings[0].text = "The gate opens";
    string_tables.quick_strings[1].text = "Rain";
    game.script_debugging = 1;
    // The operands are text, colour and delay in milliseconds: 2500 becomes 2.5 seconds and the
    // message waits in the delayed lists instead of the history. Colour 0 stands for white, which
    // the game log writes as a signed number, -1.
    EXPECT_TRUE(run({{op_show_logged_message, {quick_string(0), 0, 2500}}}));
    EXPECT_TRUE(UI_manager.history.empty());
    ASSERT_EQ(UI_manager.delayed_texts.size(), 1u);
    EXPECT_STREQ(UI_manager.delayed_texts[0].c_str(), "The gate opens");
    EXPECT_FLOAT_EQ(UI_manager.delayed_delays[0], 2.5f);
    EXPECT_EQ(UI_manager.delayed_colours[0], 0xFFFFFFFFu);
    EXPECT_STREQ(game.campaign_values.text_1105.c_str(), "|-1|The gate opens");
    EXPECT_NE(log_text().find("The gate opens\n"), std::string::npos) << log_text();
    Engine_log.reset();
    // As a signed 32-bit number 0xFF112233 is -15654349. Entries in the game log have the form
    // "|colour|text" and are joined by one more bar, hence the double bar between the two.
    EXPECT_TRUE(run({{op_show_logged_message, {quick_string(1), 0xFF112233, 0}}}));
    EXPECT_EQ(log_lines(), std::vector<std::string>{"Rain"});
    EXPECT_STREQ(game.campaign_values.text_1105.c_str(), "|-1|The gate opens||-15654349|Rain");
    Engine_log.reset();
    EXPECT_TRUE(run({{op_show_message, {quick_string(1), 0, 1}}}));
    EXPECT_EQ(log_text(), ""); // a timed message writes no log-file line
    EXPECT_STREQ(game.campaign_values.text_1105.c_str(), "|-1|The gate opens||-15654349|Rain");
    // With messages switched off the row adds nothing: the one "Rain" in the history is from the
    // logged row above, and the timed one is not part of the history.
    EXPECT_TRUE(run({{op_enable_messages, {0}}, {op_show_message, {quick_string(1), 0, 0}}}));
    EXPECT_FALSE(UI_manager.ui_enabled);
    EXPECT_EQ(log_lines(), std::vector<std::string>{"Rain"});
    EXPECT_TRUE(run({{op_enable_messages, {1}}, {op_show_screen_text, {quick_string(0), 0, 3}}}));
    EXPECT_STREQ(UI_manager.screen_text.c_str(), "The gate opens");
    // Text -1 clears the text on the screen.
    EXPECT_TRUE(run({{op_show_screen_text, {-1, 5, 0}}}));
    EXPECT_STREQ(UI_manager.screen_text.c_str(), "");
}

} // namespace

// ---- Experience rows

TEST_F(Campaign_families, ExperienceGoesToATroopToThePlayerAndIsSharedInTheMainParty) {
    // Static, because the rules object keeps the pointer after this test ends, until the next
    // SetUp sets it back.
    static std::vector<std::pair<int, int>> given;
    given.clear();
    family_rules.experience = &given;
    // The quantity reaches the battle library's rules clamped to 0-29999.
    EXPECT_TRUE(
        run({{op_add_troop_xp, {250, 3}}, {op_add_troop_xp, {40000, 2}}, {op_add_troop_xp, {-5, 1}}}));
    EXPECT_EQ(given, (std::vector<std::pair<int, int>>{{3, 250}, {2, 29999}, {1, 0}}));

    // The player's share is quantity x (r + 0.5), truncated, with r the shared generator's next draw.
    given.clear();
    // Draws the number once to learn it, then sets the same seed again so that the row draws it
    // too. This holds as long as the row takes its number as the first draw.
    Random_seed = 5;
    const float r = random_float();
    Random_seed = 5;
    EXPECT_TRUE(run({{op_add_player_xp, {1000}}}));
    ASSERT_EQ(given.size(), 1u);
    EXPECT_EQ(given[0].first, 0);
    // The sum is done in double, since rounding in float could move the truncated result by one.
    EXPECT_EQ(given[0].second, static_cast<int>(1000.0 * (static_cast<double>(r) + 0.5)));

    // Shared: the player (stack 0) weighs 10, the five recruits 5, so 30 points give 20 and 10.
    // The shared amount is told to the player through the UI's message queue.
    given.clear();
    // Has to exist before the row runs, as the message is read back through it. The text is
    // replaced by a short one so that the check does not depend on the language file.
    Queued_ui_lines ui_lines;
    language_string_table.set_text("ui_shared_number_experience_within_party", "Shared %d experience");
    EXPECT_TRUE(run({{op_share_main_party_xp, {30}}}));
    EXPECT_EQ(given, (std::vector<std::pair<int, int>>{{0, 20}}));
    // The share is 30 / 15 = 2 points, so five recruits get 10. It goes into the stack directly,
    // which is why the journal holds the player's 20 alone.
    EXPECT_FLOAT_EQ(party(current_game->main_party_id).stacks[1].xp, 10.0f);
    const std::vector<Queued_ui_lines::Line> lines = ui_lines.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Shared 30 experience");
    // Nothing to share: no message, no experience.
    given.clear();
    // A negative amount is treated like 0 and not handed out as a loss.
    EXPECT_TRUE(run({{op_share_main_party_xp, {0}}, {op_share_main_party_xp, {-8}}}));
    EXPECT_TRUE(given.empty());
    EXPECT_TRUE(ui_lines.take().empty());

    EXPECT_EQ(log_text(), "");
    EXPECT_TRUE(run({{op_add_troop_xp, {100, troop_count}}}));
    EXPECT_NE(log_text().find("SCRIPT ERROR ON OPCODE 1062: Invalid Troop ID: 6"), std::string::npos)
        << log_text();
    EXPECT_TRUE(given.empty());
}

// Troops with their team and group go to an entry only while a battle runs.
TEST_F(Campaign_families, EntryTroopsWithTeamAndGroupNeedARunningMission) {
    Game& game = *current_game;
    Site_entry& entry = game.scenes[1].entries[6];
    // The operands are entry, troop, number, team and group. The scene chosen here stays selected,
    // so the later runs do not choose it again even though this row added nothing.
    EXPECT_TRUE(run({{op_set_entry_scene, {1}}, {op_add_entry_troops_with_team, {6, 1, 2, 1, 3}}}));
    EXPECT_TRUE(entry.troops.empty()) << "no mission";

    // Static like the service below, since the program context goes on using both after the
    // statement that installs them. The non-null pointer is what makes the row see a running
    // mission.
    static float mission_value = 0.0f;
    static struct : Null_mission_service {
        float* mission_script_value() override { return &mission_value; }
    } with_mission;
    program_context().set_mission(with_mission);
    // A value set by hand, to show that a row which adds troops takes the face key away.
    entry.face_key = 9;
    // Troops, teams and groups are three lists that run in parallel. Two of troop 1 put team 1 and
    // group 3 in twice. The number 0 and entry 128 add nothing and report nothing, and group -1 is
    // accepted as it stands.
    EXPECT_TRUE(run({{op_add_entry_troops_with_team, {6, 1, 2, 1, 3}},
                     {op_add_entry_troops_with_team, {6, 3, 1, 0, -1}},
                     {op_add_entry_troops_with_team, {6, 3, 0, 0, -1}},
                     {op_add_entry_troops_with_team, {128, 3, 1, 0, -1}}}));
    EXPECT_EQ(entry.troops, (std::vector<std::int32_t>{1, 1, 3}));
    EXPECT_EQ(entry.teams, (std::vector<std::int32_t>{1, 1, 0}));
    EXPECT_EQ(entry.team_records, (std::vector<std::int32_t>{3, 3, -1}));
    EXPECT_EQ(entry.face_key, site_no_face_key);
    EXPECT_EQ(log_text(), "");

    // The troop is checked against the game and the group against its range: -1 passes, while -2
    // and 999 are refused.
    const struct {
        std::vector<std::int64_t> operands;
        const char* message;
    } refused[] = {
        {{6, troop_count, 1, 0, -1}, "SCRIPT ERROR ON OPCODE 1265: Invalid Troop ID: 6"},
        {{6, 1, 1, 0, -2}, "SCRIPT ERROR ON OPCODE 1265: Invalid Group ID: -2"},
        {{6, 1, 1, 0, 999}, "SCRIPT ERROR ON OPCODE 1265: Invalid Group ID: 999"},
    };
    for (const auto& c : refused) {
        Engine_log.reset();
        EXPECT_TRUE(run({{op_add_entry_troops_with_team, c.operands}}));
        EXPECT_NE(log_text().find(c.message), std::string::npos) << log_text();
        // A refused row must not have added to one list and stopped before the next. Unequal
        // lengths would pair troops with the wrong team.
        EXPECT_EQ(entry.troops.size(), 3u) << c.message;
        EXPECT_EQ(entry.teams.size(), 3u) << c.message;
    }
}
