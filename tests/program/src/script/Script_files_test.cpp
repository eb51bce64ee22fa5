// Scripts and the campaign's trigger lists read from module folders: a small fixture module, files
// with faults, and the module the program ships with.
#include "script_test_support.h"

#include "platform/system/Path_resolver.h"
#include "program/src/data/Game_menu.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_record_files.h"
#include "program/src/data/Quest.h"
#include "program/src/data/Troop.h"
#include "program/src/data/Module_script_files.h"
#include "program/src/script/Game_scripts.h"
#include "program/src/data/String_tables.h"
#include "qor/core/qorClock.h"
#include "qor/ui/qorUI_manager.h"
#include "tests/support/test_support.h"

#include <filesystem>

namespace {

const std::string sample_module = std::string(SORV_FIXTURES_DIR) + "/Modules/Sample/";

std::int64_t global_value(int n) {
    return get_global_variable(n);
}

class Script_files : public Script_test {
  protected:
    void SetUp() override {
        Script_test::SetUp();
        reset_clocks();
        previous_folder = std::filesystem::current_path();
        previous_path = current_module_path;
        Engine_log.clear();
    }
    void TearDown() override {
        std::filesystem::current_path(previous_folder);
        platform::clear_path_cache();
        current_module_path = previous_path;
        reset_clocks();
        game_menus.reset();
        game_menu_count = 0;
        Script_test::TearDown();
    }

    void use_module(const std::string& path) { current_module_path = path.c_str(); }

    std::filesystem::path previous_folder;
    qorString previous_path;
};

TEST_F(Script_files, FixtureModuleLoads) {
    use_module(sample_module);
    load_scripts_file();
    ASSERT_EQ(script_table.count, 4);
    EXPECT_STREQ(script_table.scripts[1].name.c_str(), "tally_half_hours");
    EXPECT_EQ(script_table.scripts[1].interval, 0.5f);
    EXPECT_STREQ(script_table.scripts[3].block.name.c_str(), "script: game_start");
    EXPECT_EQ(script_table.timed_script_count, 2);
    // The first of two scripts of one name is bound; both stay callable by index.
    EXPECT_EQ(script_table.game_script_codes[0], 0);
    EXPECT_EQ(script_table.game_script_codes[11], 2);
    EXPECT_EQ(script_table.game_script_codes[13], -1);
    EXPECT_NE(log_text().find("WARNING: UNABLE TO MAP GAME SCRIPT CODE: game_get_join_cost\n"),
              std::string::npos);
    EXPECT_EQ(log_text().find("CODE: game_start\n"), std::string::npos);

    Game game;
    Clocks[campaign_clock] = 5 * ticks_per_unit;
    load_game_trigger_files(game);
    ASSERT_EQ(game.triggers.count, 2);
    EXPECT_EQ(game.triggers.triggers[0].check_interval, -44.0f);
    EXPECT_EQ(game.triggers.triggers[0].rearm_interval, 10.0f);
    EXPECT_STREQ(game.triggers.triggers[0].conditions.name.c_str(), "Game Triggers trigger no: 0 conditions");
    EXPECT_STREQ(game.triggers.triggers[1].consequences.name.c_str(),
                 "Game Triggers trigger no: 1 consequences");
    EXPECT_EQ(game.triggers.triggers[1].delay_timer.clock_index, campaign_clock);
    EXPECT_EQ(game.triggers.triggers[1].delay_timer.start, 5 * ticks_per_unit);

    // Two records of the file, then the timed scripts in script order: 0.5 calls script 1, 0 script 3.
    ASSERT_EQ(game.simple_triggers.count, 4);
    EXPECT_EQ(game.simple_triggers.triggers[1].interval, -1.5f);
    EXPECT_STREQ(game.simple_triggers.triggers[1].block.name.c_str(), "Simple trigger trigger no: 1");
    const struct {
        int record;
        float interval;
        int script;
    } appended[] = {{2, 0.5f, 1}, {3, 0.0f, 3}};
    for (const auto& a : appended) {
        const Simple_trigger& t = game.simple_triggers.triggers[a.record];
        EXPECT_EQ(t.interval, a.interval);
        EXPECT_EQ(t.clock, campaign_clock);
        ASSERT_EQ(t.block.count, 1);
        EXPECT_EQ(t.block.operations[0].opcode_word, 1);
        EXPECT_EQ(t.block.operations[0].operand_count, 1);
        EXPECT_EQ(t.block.operations[0].operands[0], a.script);
    }

    // A timed check runs the interval-0 records at once and the half-hourly one after half an hour.
    game.simple_triggers.fire(0);
    EXPECT_EQ(game_session().registers[1], 1);
    EXPECT_EQ(global_value(2), 9);
    EXPECT_EQ(global_value(1), 0);
    Clocks[campaign_clock] += ticks_per_unit / 2;
    game.simple_triggers.fire(0);
    EXPECT_EQ(global_value(1), 1);
    // The event trigger answers its event.
    game.triggers.check_all(-44);
    EXPECT_EQ(game_session().registers[0], 1);
    EXPECT_TRUE(shown.empty());
}

TEST_F(Script_files, EmptyListsAndMissingFiles) {
    const std::string module = make_temp_dir("module") + "/";
    use_module(module);
    write_file(module + "scripts.txt", "scriptsfile version 1 0");
    write_file(module + "triggers.txt", "triggersfile version 1 0");
    load_scripts_file();
    EXPECT_EQ(script_table.count, 0);
    for (int code = 0; code < game_script_code_count; ++code)
        EXPECT_EQ(script_table.game_script_codes[code], -1);
    Game game;
    try {
        load_game_trigger_files(game);
        FAIL() << "a missing simple_triggers.txt is fatal";
    } catch (const Fatal_error_exception& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to open " + module + "simple_triggers.txt");
    }
    EXPECT_EQ(game.triggers.count, 0);
    EXPECT_EQ(game.triggers.triggers, nullptr);
}

TEST_F(Script_files, CountsTheFileCannotHoldAreFatal) {
    const std::string module = make_temp_dir("module") + "/";
    use_module(module);
    const struct {
        const char* file;
        std::string text;
        const char* records;
    } cases[] = {
        {"scripts.txt", "scriptsfile version 1 4000000000 a -1 0", "scripts"},
        {"scripts.txt", "scriptsfile version 1 3 a -1 0 b -1 0", "scripts"},
        {"triggers.txt", "triggersfile version 1 2 1 0 0 0 0", "Game Triggers"},
        {"simple_triggers.txt", "simple_triggers_file version 1 3000000000 0 0", "Simple trigger"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        write_file(module + "scripts.txt", "scriptsfile version 1 0");
        write_file(module + "triggers.txt", "triggersfile version 1 0");
        write_file(module + "simple_triggers.txt", "simple_triggers_file version 1 0");
        write_file(module + c.file, c.text);
        try {
            load_scripts_file();
            Game game;
            load_game_trigger_files(game);
            FAIL() << "no fatal error";
        } catch (const Fatal_error_exception& e) {
            const std::string message = e.what();
            EXPECT_EQ(
                message.find(std::string("Invalid count of ") + c.records + " in file " + module + c.file),
                0u)
                << message;
        }
    }
    // A count the file does hold loads.
    write_file(module + "scripts.txt", "scriptsfile version 1 2 a -1 0 b 3 0");
    load_scripts_file();
    EXPECT_EQ(script_table.count, 2);
    EXPECT_EQ(script_table.timed_script_count, 1);
}

// A campaign of the module the program ships with, its scripts and texts loaded, before game_start.
Game& start_bundled_campaign() {
    std::filesystem::current_path(SORV_DATA_DIR);
    platform::clear_path_cache();
    EXPECT_TRUE(set_current_module(default_module_name));
    load_scripts_file();
    load_strings_file(); // game_start writes notes of the module's strings
    load_quick_strings_file();
    load_menus_file(); // the encounter script jumps to a menu
    game_session().set_game(std::make_unique<Game>());
    Game& game = *current_game;
    load_data_tables();
    load_item_kinds_file();
    load_factions_file(game);
    load_troops_file(game);
    load_quests_file(game);
    load_info_pages_file(game); // and its notes link the info pages
    game.module_data_loaded = 1;
    game.module_name = default_module_name;
    game.start_campaign();
    return game;
}

// The module the program ships with: its scripts, triggers and simple triggers load and play a
// week of campaign time without a script error.
TEST_F(Script_files, BundledModule) {
    Game& game = start_bundled_campaign();
    ASSERT_GE(script_table.count, 1);
    EXPECT_GE(script_table.game_script_codes[0], 0) << "game_start";
    load_game_trigger_files(game);
    EXPECT_GT(game.triggers.count, 0);
    EXPECT_EQ(game.simple_triggers.count - script_table.timed_script_count, 3); // the bundled module's three

    ASSERT_TRUE(call_game_script_2(0, 0, 0));
    EXPECT_EQ(global_value(0), 1); // started
    EXPECT_EQ(fixed_point_multiplier(), 100);
    // The player's start: eight soldiers, 400 marks, the salt quest and a stocked merchant.
    EXPECT_EQ(game.parties.get(game.main_party_id).num_members(), 9);
    EXPECT_EQ(game.troops[game.player_troop].money, 400);
    EXPECT_EQ(game.quests[0].state_words[0], 0x100u);
    // Its face, read from the key text of a quick string into the first face code.
    const std::uint64_t face[4] = {0x1420000041ull, 0x36db6db6db6db6dbull, 0x1db6dbull, 0};
    for (int w = 0; w < 4; ++w)
        EXPECT_EQ(game.troops[game.player_troop].face_codes[0][w], face[w]) << w;
    int wares = 0;
    for (const Item& item : game.troops[7].inventory)
        wares += item.kind >= 0 ? 1 : 0;
    EXPECT_EQ(wares, 5);
    for (int hour = 1; hour <= 8 * 24; ++hour) {
        Clocks[campaign_clock] += ticks_per_unit;
        game.simple_triggers.fire(hour);
        game.triggers.check_all(hour);
    }
    EXPECT_EQ(global_value(1), 8);      // days
    EXPECT_GT(global_value(2), 0);      // hourly watch
    EXPECT_EQ(global_value(5), 7);      // the weekly tithe, first due on day 7
    EXPECT_EQ(global_value(4), 8 * 24); // every check
    EXPECT_GE(global_value(3), 0);
    EXPECT_LT(global_value(3), 100);
    EXPECT_TRUE(shown.empty()) << shown_texts().front();
    current_module_name.clear();
    string_tables = String_tables();
    item_kinds.reset();
    item_kind_count = 0;
}

// The quick start of the games without the campaign (the multiplayer screens, a custom battle) sets the
// module's values and the player's face, but plays none of the campaign's opening: no message, no gold,
// no company, no quest.
TEST_F(Script_files, BundledQuickStartLeavesOutTheCampaignsOpening) {
    Game& game = start_bundled_campaign();
    const Troop& player = game.troops[game.player_troop];
    const int members = game.parties.get(game.main_party_id).num_members();
    UI_manager.flush_queued_messages();
    const std::size_t messages = UI_manager.history.size();

    ASSERT_TRUE(call_game_script_2(1, 0, 0)) << "game_quick_start";
    UI_manager.flush_queued_messages();
    EXPECT_EQ(UI_manager.history.size(), messages)
        << (UI_manager.history.empty() ? "" : UI_manager.history.back().c_str());
    EXPECT_EQ(player.money, 0);
    EXPECT_EQ(game.parties.get(game.main_party_id).num_members(), members);
    EXPECT_EQ(game.quests[0].state_words[0], 0u);
    EXPECT_EQ(global_value(0), 1);
    EXPECT_EQ(global_value(3), 50); // the market the price scripts read
    EXPECT_EQ(fixed_point_multiplier(), 100);
    const std::uint64_t face[4] = {0x1420000041ull, 0x36db6db6db6db6dbull, 0x1db6dbull, 0};
    for (int w = 0; w < 4; ++w)
        EXPECT_EQ(player.face_codes[0][w], face[w]) << w;
    EXPECT_TRUE(shown.empty()) << shown_texts().front();
    current_module_name.clear();
    string_tables = String_tables();
    item_kinds.reset();
    item_kind_count = 0;
}

// The map's Party button asks the module for the party screen. The map serves only menus, so the
// bundled script asks for its company menu; the menu, entered from the request, asks for the screen of
// the player's own party, and entered again (after the screen) it stays with its one option, back to
// the map.
TEST_F(Script_files, BundledPartyRequestAsksForThePartyScreenThroughTheCompanyMenu) {
    Game& game = start_bundled_campaign();
    ASSERT_TRUE(call_game_script_2(0, 0, 0));
    game.clear_pending_actions();
    game.screen_party = -1;
    ASSERT_TRUE(call_game_script_2(54, 0, 0)) << "game_party_screen_requested";
    ASSERT_EQ(game.top_pending_action(), 18) << "the menu";
    ASSERT_GE(game.current_menu, 0);
    ASSERT_LT(game.current_menu, game_menu_count);
    Game_menu& menu = game_menus[game.current_menu];
    EXPECT_EQ(std::string(menu.id.c_str()), "company");
    ASSERT_EQ(menu.item_count, 1);
    ASSERT_EQ(menu.items[0].consequences.count, 1);
    EXPECT_EQ(menu.items[0].consequences.operations[0].opcode(), 2052) << "back to the map";
    game.pop_pending_action();
    EXPECT_EQ(game.top_pending_action(), 0);

    for (int entry = 0; entry < 2; ++entry) { // the menu's own operations, as each entry runs them
        SCOPED_TRACE(entry);
        menu.operations.run(8); // as the menu window runs them
        EXPECT_EQ(game.top_pending_action(), entry == 0 ? 8 : 0);
        game.clear_pending_actions();
    }
    EXPECT_EQ(game.screen_party, game.main_party_id);
    ASSERT_TRUE(call_game_script_2(54, 0, 0)) << "a second request shows the screen again";
    game.clear_pending_actions();
    menu.operations.run(8); // as the menu window runs them
    EXPECT_EQ(game.top_pending_action(), 8);
    game.clear_pending_actions();
    EXPECT_TRUE(shown.empty()) << shown_texts().front();
    current_module_name.clear();
    string_tables = String_tables();
    item_kinds.reset();
    item_kind_count = 0;
}

// The bundled module's game scripts answer the engine by the module's rules: prices follow the salt
// market, rain slows parties and mist shortens sight, the cheat-mode query answers the setting, texts
// come from its quick strings; where the engine's own rule is the module's, the script declines.
TEST_F(Script_files, BundledGameScriptsAnswerByTheModulesRules) {
    Game& game = start_bundled_campaign();
    EXPECT_EQ(log_text().find("UNABLE TO MAP GAME SCRIPT CODE"), std::string::npos) << log_text();
    for (int code = 0; code < game_script_code_count; ++code)
        EXPECT_GE(script_table.game_script_codes[code], 0) << game_script_names[code];
    ASSERT_TRUE(call_game_script_2(0, 0, 0)); // game_start: the market at 50

    // Calls with the engine's preset result; -1 as the expected answer: the script declines.
    auto answer = [](int code, std::int64_t preset, std::int32_t a, std::int32_t b = 0) -> std::int64_t {
        script_result() = preset;
        return call_game_script_2(code, a, b) ? script_result() : -1;
    };
    game.campaign_values.cloud_cover = 0.4f;  // rain
    game.campaign_values.haze_density = 0.6f; // mist
    const struct {
        const char* what;
        int code;
        std::int64_t preset;
        std::int64_t expected;
    } cases[] = {
        {"buy price factor at a market of 50", 7, 100, 100},
        {"sell price factor at a market of 50", 8, 100, 37},
        {"speed in rain 40", 30, 100, 90},
        {"seeing range in mist 60", 57, 0, 70},
        {"troop wage", 11, 0, -1},
        {"total wage", 12, 0, -1},
        {"join cost", 13, 0, -1},
        {"prisoner price", 14, 0, -1},
        {"companion limit", 21, 17, -1},
        {"prisoner limit", 22, 5, -1},
        {"upgrade experience", 43, 40, -1},
        {"prisoners can be sold", 15, 0, 1},
        {"no skill modifiers", 27, 3, 0},
        {"sight by distance alone", 29, 0, 1},
        {"no perks", 59, 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(answer(c.code, c.preset, 1), c.expected) << c.what;
    global_variables().set(3, 99);
    EXPECT_EQ(answer(7, 100, 1), 124) << "the dearest market";
    EXPECT_EQ(answer(8, 100, 1), 49);
    game.campaign_values.haze_density = 0.0f;
    EXPECT_EQ(answer(57, 0, 0), 100) << "a clear day";

    for (int cheats : {0, 1}) {
        config.cheat_mode = cheats;
        EXPECT_EQ(answer(49, 7, 0), cheats);
    }
    config.cheat_mode = 0;

    auto text = [](int code, std::int32_t a, std::int32_t b, std::int32_t c = 0) {
        script_result_string() = "before";
        EXPECT_TRUE(call_game_script_3(code, a, b, c)) << code;
        return std::string(script_result_string().c_str());
    };
    EXPECT_EQ(text(19, 3, 77), "Day 4 in the marshes, hour 5");
    EXPECT_EQ(text(20, 120, 0), "120 marks");
    global_variables().set(1, 8);
    global_variables().set(5, 7);
    EXPECT_EQ(text(18, 0, 0), "Days in the marshes: 8");
    EXPECT_EQ(text(18, 1, 0), "Salt price at the market: 99");
    EXPECT_EQ(text(18, 2, 0), "Tithe paid: 7 marks");
    script_result_string().clear();
    EXPECT_EQ(text(18, 3, 0), "Reed cut for the roofs: enough for the winter");
    script_result_string().clear();
    EXPECT_TRUE(call_game_script_2(18, 10, 0));
    EXPECT_STREQ(script_result_string().c_str(), "") << "ten statistics lines";
    script_result() = 0;
    EXPECT_EQ(text(23, 7, 0), "Keeps a week in the smokehouse cloth") << "the smoked eel's line";
    EXPECT_EQ(script_result(), 0xE0C080);
    script_result_string().clear();
    EXPECT_TRUE(call_game_script_3(23, 7, 1, 0));
    EXPECT_TRUE(call_game_script_3(23, 1, 0, 0));
    EXPECT_STREQ(script_result_string().c_str(), "") << "one line, for the eel alone";

    // One multiplayer game type, the skirmish: the range 0 to 1.
    game_session().registers[0] = game_session().registers[1] = 9;
    EXPECT_TRUE(call_game_script_2(47, 0, 0));
    EXPECT_EQ(game_session().registers[0], 0);
    EXPECT_EQ(game_session().registers[1], 1);

    // Every other game script runs without a script error. The battle rounds (code 6) take their
    // casualties through the campaign's own rows, the server options (code 40) read the session's
    // player limit through the multiplayer rows, and the main menu's scene (code 53) names a scene,
    // which this test does not load: the campaign, multiplayer and main menu tests run them.
    for (int code = 1; code < game_script_code_count; ++code)
        if (code != 6 && code != 40 && code != 53) call_game_script_6(code, 1, 0, 0, 0, 0, 0);
    EXPECT_TRUE(shown.empty()) << shown_texts().front();
    current_module_name.clear();
    string_tables = String_tables();
    item_kinds.reset();
    item_kind_count = 0;
}

} // namespace
