// The membership, quest, troop, inventory and party opcode families run as blocks through the
// virtual machine on a small game, with the game's own language texts: what each row stores,
// shows and plays, and that a failed check reports and changes nothing.
#include "script_test_support.h"

#include "program/src/data/Campaign_start.h"
#include "program/src/data/Conversation.h"
#include "program/src/data/Faction.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Party.h"
#include "program/src/data/Quest.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Site.h"
#include "program/src/data/String_tables.h"
#include "program/src/data/Troop.h"
#include "program/src/script/Inventory_operations.h"
#include "program/src/script/Script_notices.h"
#include "program/src/shell/Shell_services.h"
#include "qor/core/qorClock.h"
#include "qor/ui/qorUI_manager.h"

#include <fstream>
#include <functional>
#include <memory>

namespace {

constexpr int troop_count = 6;
constexpr int kind_count = 5;

std::vector<int> played;
std::vector<int> unlocked;

// The game's language file, as the program reads it.
void load_ui_texts() {
    std::ifstream in(std::string(SORV_DATA_DIR) + "/languages/en/ui.csv");
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t bar = line.find('|');
        if (bar == std::string::npos) continue;
        language_string_table.set_text(line.substr(0, bar).c_str(), line.substr(bar + 1).c_str());
    }
}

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
    void SetUp() override {
        Script_test::SetUp();
        load_ui_texts();
        reset_ui_messages();
        UI_manager.ui_enabled = true;
        played.clear();
        unlocked.clear();
        play_script_engine_sound = [](int code) { played.push_back(code); };
        achievement_service.unlock_achievement = [](int n) { unlocked.push_back(n); };
        reset_random_generators();
        current_game = new Game();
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
        game.troops[1].upgrade_troop_1 = 4;
        game.troops[1].upgrade_troop_2 = 5;
        game.quests = std::make_unique<Quest[]>(2);
        game.quest_count = 2;
        game.quests[0].translated_name = "Carry the salt";
        game.quests[1].translated_name = "Guard duty";
        game.quests[1].flags = quest_flag_repeatable;
        game.factions = std::make_unique<Faction[]>(3);
        game.faction_count = 3;
        for (int f = 0; f < 3; ++f) {
            game.factions[f].relations.assign(3, 0.0f);
            game.factions[f].name = ("Faction" + std::to_string(f)).c_str();
            game.factions[f].custom_name = 1;
        }
        game.scenes = std::make_unique<Site[]>(3);
        game.scene_count = 2;
        game.module_data_loaded = 1;
        item_kinds = std::make_unique<Item_kind[]>(kind_count);
        item_kind_count = kind_count;
        for (int k = 0; k < kind_count; ++k) {
            item_kinds[k].name = ("Kind" + std::to_string(k)).c_str();
            item_kinds[k].price = 100 * (k + 1);
        }
        for (Item_modifier& m : item_modifiers)
            m = Item_modifier();
        campaign_service.party_companion_limit = [](int, std::int64_t& value) {
            value = 20;
            return true;
        };
        campaign_service.party_prisoner_limit = [](int, std::int64_t& value) {
            value = 3;
            return true;
        };
        game.main_party_id = game.create_party();
        Party& main = game.parties.get(game.main_party_id);
        main.add_troops(game, 0, 1, 0, 0, true);
        main.add_troops(game, 1, 5, 0, 0, true);
        main.add_troops(game, 2, 1, 1, 0, true);
        other = game.create_party();
        game.parties.get(other).add_troops(game, 3, 2, 0, 0, true);
        conversation.partner_party = -1;
        conversation.partner_troop = -1;
    }
    void TearDown() override {
        item_kinds.reset();
        item_kind_count = 0;
        for (Item_modifier& m : item_modifiers)
            m = Item_modifier();
        language_string_table.clear();
        reset_ui_messages();
        UI_manager.ui_enabled = false;
        play_script_engine_sound = nullptr;
        string_tables.quick_strings.reset();
        string_tables.quick_string_count = 0;
        meta_mission.init();
        conversation.partner_party = -1;
        conversation.partner_troop = -1;
        Script_test::TearDown();
    }
    static bool run(const std::vector<Op>& ops, int caller = 0) {
        Statement_block block;
        load_ops(block, ops);
        return block.run(caller);
    }
    // Every line the message log took, queued ones included.
    static std::vector<std::string> log_lines() {
        UI_manager.flush_queued_messages();
        std::vector<std::string> lines;
        for (const qorString& line : UI_manager.history)
            lines.push_back(line.c_str());
        return lines;
    }
    static Party& party(int id) { return current_game->parties.get(id); }
    int other = -1;
};

// ---- Quests

TEST_F(Campaign_families, QuestLifeCycleSetsStatusNoticesAndSounds) {
    struct Step {
        Op op;
        std::uint32_t status;
        const char* line; // the notice, or null for none
        int sound;        // -1 for none
    };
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
        {"succeed",
         0,
         0x100,
         {{{op_succeed_quest, {0}}, 0x1500, "Quest succeeded: Carry the salt", 4}}},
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
        Quest& quest = current_game->quests[c.quest];
        quest.state_words[0] = c.start_status;
        for (const Step& step : c.steps) {
            reset_ui_messages();
            played.clear();
            EXPECT_TRUE(run({step.op}));
            EXPECT_EQ(quest.state_words[0], step.status);
            EXPECT_EQ(log_lines(), step.line ? std::vector<std::string>{step.line} : std::vector<std::string>{});
            EXPECT_EQ(played, step.sound >= 0 ? std::vector<int>{step.sound} : std::vector<int>{});
        }
        EXPECT_EQ(log_text(), "");
    }
}

TEST_F(Campaign_families, QuestNoticesUseTheirColoursAndTheStartRecordsGiverAndHour) {
    Clocks[campaign_clock] += 7 * 100000 + 500;
    EXPECT_TRUE(run({{op_start_quest, {0, 0}}, {op_succeed_quest, {0}}, {op_fail_quest, {0}}, {op_cancel_quest, {0}}}));
    ASSERT_EQ(UI_manager.history.size(), 1u); // the start is shown at once, the others queued
    EXPECT_EQ(UI_manager.log_colours[UI_manager.newest_line], 0xFFD0F0C8u);
    ASSERT_EQ(UI_manager.pending_count, 3);
    const int first = UI_manager.pending_first;
    EXPECT_EQ(UI_manager.pending_colours[first], 0xFF90FF28u);
    EXPECT_EQ(UI_manager.pending_colours[(first + 1) % ui_pending_messages], 0xFFD02028u);
    EXPECT_EQ(UI_manager.pending_colours[(first + 2) % ui_pending_messages], 0xFFD02028u);
    // Operand 0 names the conversation partner.
    EXPECT_EQ(static_cast<std::int32_t>(current_game->quests[0].state_words[1]), -1);
    EXPECT_EQ(current_game->quests[0].state_words[2], 7u);
    conversation.partner_troop = 3;
    EXPECT_TRUE(run({{op_start_quest, {0, 9}}}));
    EXPECT_EQ(current_game->quests[0].state_words[1], 3u);
    EXPECT_TRUE(run({{op_start_quest, {0, 2}}}));
    EXPECT_EQ(current_game->quests[0].state_words[1], 2u);
}

TEST_F(Campaign_families, InvalidIdsReportAndChangeNothing) {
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
        app_globals.registers[1] = 77;
        const std::string before = current_game->dump_state();
        EXPECT_TRUE(run({c.op}));
        EXPECT_NE(log_text().find("SCRIPT ERROR ON OPCODE " + std::to_string(c.op.word) + ": " + c.message),
                  std::string::npos)
            << log_text();
        EXPECT_EQ(current_game->dump_state(), before);
        EXPECT_EQ(app_globals.registers[1], 77);
        EXPECT_EQ(log_lines(), std::vector<std::string>{});
        EXPECT_TRUE(played.empty());
    }
}

// ---- Membership, factions and entry lists

TEST_F(Campaign_families, MembershipRowsMoveTroopsWithTheirNotices) {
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
        EXPECT_EQ(party(0).num_members(), c.members);
        EXPECT_EQ(party(0).num_prisoners(), c.prisoners);
        EXPECT_EQ(log_text(), "");
    }
}

TEST_F(Campaign_families, ConversationPartyJoinsAndIsRemoved) {
    conversation.partner_party = other;
    party(other).name = "Salt traders";
    party(other).name_set = 1;
    EXPECT_TRUE(run({{op_take_conversation_party_prisoner, {}}}));
    EXPECT_EQ(log_lines(), std::vector<std::string>{"Salt traders joined your party as prisoners."});
    EXPECT_EQ(party(0).num_prisoners(), 3);
    EXPECT_FALSE(current_game->parties.is_valid_id(other) && party(other).in_use == 1);
}

TEST_F(Campaign_families, HealingAndPartyFlags) {
    Game& game = *current_game;
    game.troops[0].attributes[0] = 10;
    game.troops[0].hit_points = 3;
    party(0).stacks[1].wounded = 4;
    EXPECT_TRUE(run({{op_heal_main_party, {}}, {op_disable_party, {1}}, {op_set_troop_scene_entry, {3, 5, 0x1FF}}}));
    EXPECT_FLOAT_EQ(game.troops[0].hit_points, 45.0f);
    EXPECT_EQ(party(0).stacks[1].wounded, 0);
    EXPECT_EQ(party(1).flags & party_flag_disabled, party_flag_disabled);
    EXPECT_EQ(game.troops[3].site_and_entry, 5u | 0xFFu << 16);
    EXPECT_TRUE(run({{op_enable_party, {1}}, {op_clear_troop_scene_entry, {3}}, {op_remove_party, {1}}}));
    EXPECT_EQ(game.troops[3].site_and_entry, 0u);
    EXPECT_NE(party(1).in_use, 1);
}

TEST_F(Campaign_families, FactionRelationsClampAndReportWholePercentChanges) {
    const struct {
        const char* what;
        int a, b;
        float start;
        std::int64_t value;
        float stored;
        std::vector<std::string> lines;
    } cases[] = {
        {"150 clamps to 1", 0, 1, 0.0f, 150, 1.0f, {"Your relation with Faction1 has improved from 0 to 100."}},
        {"worse, from b's side", 2, 0, 0.1f, -25, -0.25f, {"Your relation with Faction2 has deteriorated from 10 to -25."}},
        {"inside one percent", 0, 1, 0.201f, 20, 0.2f, {}},
        {"not the player's faction", 1, 2, 0.0f, 50, 0.5f, {}},
        {"-200 clamps to -1", 1, 0, 0.0f, -200, -1.0f, {"Your relation with Faction1 has deteriorated from 0 to -100."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        Faction* factions = current_game->factions.get();
        factions[c.a].relations[c.b] = factions[c.b].relations[c.a] = c.start;
        EXPECT_TRUE(run({{op_set_faction_relation, {c.a, c.b, c.value}}}));
        EXPECT_FLOAT_EQ(factions[c.a].relations[c.b], c.stored);
        EXPECT_FLOAT_EQ(factions[c.b].relations[c.a], c.stored);
        EXPECT_EQ(log_lines(), c.lines);
    }
    reset_ui_messages();
    EXPECT_TRUE(run({{op_set_faction_relation, {0, 1, 90}}, {op_set_faction_relation, {0, 1, 10}}}));
    ASSERT_EQ(UI_manager.pending_count, 2);
    EXPECT_EQ(UI_manager.pending_colours[UI_manager.pending_first], 0xFF6FFF28u);
    EXPECT_EQ(UI_manager.pending_colours[(UI_manager.pending_first + 1) % ui_pending_messages], 0xFFFF7028u);
}

TEST_F(Campaign_families, FactionNameAndColour) {
    string_tables.quick_string_count = 1;
    string_tables.quick_strings = std::make_unique<Game_string[]>(1);
    string_tables.quick_strings[0].text = "Salt League";
    EXPECT_TRUE(run({{op_set_faction_name, {1, quick_string(0)}},
                     {op_set_faction_colour, {1, 0x123456}},
                     {op_store_faction_colour, {reg(2), 1}}}));
    EXPECT_STREQ(current_game->factions[1].name.c_str(), "Salt League");
    EXPECT_EQ(current_game->factions[1].custom_name, 1);
    EXPECT_EQ(app_globals.registers[2], 0xFF123456);
}

TEST_F(Campaign_families, EntryListsOfTheCurrentScene) {
    Game& game = *current_game;
    Site_entry& entry = game.scenes[1].entries[4];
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
    EXPECT_TRUE(run({{op_add_entry_troops, {4, 1, 3}}, {op_add_entry_troops, {4, 1, 0}}}));
    EXPECT_EQ(entry.troops, (std::vector<std::int32_t>{1, 1, 1}));
    EXPECT_EQ(entry.face_key, site_no_face_key);
    EXPECT_EQ(log_text(), "");
    // A script cannot grow a list without bound.
    EXPECT_TRUE(run({{op_add_entry_troops, {4, 1, 2000000000}}}));
    EXPECT_EQ(entry.troops.size(), 1024u);
    EXPECT_NE(log_text().find("SCRIPT WARNING ON OPCODE 1264"), std::string::npos);
    game.scenes[1].entries[7].face_key = 1;
    game.scenes[1].entries[7].troops = {1};
    EXPECT_TRUE(run({{op_reset_entry_lists, {}}}));
    EXPECT_TRUE(game.scenes[1].entries[7].troops.empty());
    EXPECT_EQ(game.scenes[1].entries[7].face_key, site_no_face_key);
}

} // namespace
