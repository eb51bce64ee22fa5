/*
 * Tests how engine calls reach module scripts: scripts are bound to numeric codes by name, run
 * with the caller's integers as parameters, and their result is used only if the run succeeds.
 * Most tests fill the script table through define_named, which also binds the codes, then call by
 * code or through the wage and join cost functions. What a called script saw comes back through a
 * global probe, filled by an opcode body that the fixture installs before each test and takes out
 * after it. The last test needs none of this and compares only constant tables.
 */
#include "script_test_support.h"

#include "program/src/data/Game_session.h"
#include "program/src/data/Troop.h"
#include "program/src/script/Game_scripts.h"
#include "program/src/script/Opcode_bodies.h"
#include "qor/core/Game_script_codes.h"

#include <climits>
#include <memory>

namespace {

// A probe statement, on a number no family uses, records the context of the run it is in.
constexpr int op_probe = 2746;

// Filled by the probe statement on each run. Only the first parameter_count entries of parameters
// belong to the latest run; entries past them keep values from earlier, longer calls.
struct Probe {
    int runs = 0;
    std::int32_t id_word = 0;
    std::int32_t parameter_count = 0;
    std::int64_t parameters[max_operands] = {};
    std::int32_t breakpoint = 0;
} probe;

class Game_scripts : public Script_test {
  protected:
    void SetUp() override {
        Script_test::SetUp();
        // The lambda captures nothing and writes to the global probe. The body it displaces is
        // kept so that TearDown can put it back.
        saved_probe_body = replace_opcode_body(op_probe, [](Opcode_call& c) {
            ++probe.runs;
            probe.id_word = c.context.id_word;
            probe.parameter_count = *c.context.parameter_count;
            for (int k = 0; k < probe.parameter_count; ++k)
                probe.parameters[k] = c.context.parameters[k];
            probe.breakpoint = c.context.breakpoint;
        });
        probe = Probe();
        // The session must own a game before current_game is dereferenced on the next line.
        game_session().set_game(std::make_unique<Game>());
        Game& g = *current_game;
        g.troops = std::make_unique<Troop[]>(3);
        g.troop_count = 3;
        g.module_data_loaded = 1;
        g.main_party_id = 4;
        // Two troops of equal level, one of them a hero, show the hero rule apart from the level
        // rule; the level 1 troop shows the wage's floor.
        g.troops[0].level = 10;
        g.troops[1].level = 10;
        g.troops[1].flags = 0x10; // a hero
        g.troops[2].level = 1;
    }
    void TearDown() override {
        // The replaced body outlives the fixture, so without this later tests would still run the
        // probe.
        replace_opcode_body(op_probe, saved_probe_body);
        Script_test::TearDown();
    }

    // Scripts with names, bound to the codes of those names.
    static void define_named(const std::vector<std::pair<const char*, std::vector<Op>>>& scripts) {
        // Resizing to the new list lets a test call this again to replace its earlier scripts.
        script_table.resize(static_cast<int>(scripts.size()));
        for (std::size_t s = 0; s < scripts.size(); ++s) {
            script_table.scripts[s].name = scripts[s].first;
            load_ops(script_table.scripts[s].block, scripts[s].second, scripts[s].first);
        }
        // Binding matches names, so it has to follow the loop that sets them.
        script_table.bind_game_script_codes();
    }

    Opcode_body saved_probe_body = nullptr;
};

TEST_F(Game_scripts, WithoutTheScriptsTheEngineRulesApply) {
    define_named({});
    for (int code = 0; code < game_script_code_count; ++code) {
        EXPECT_FALSE(call_game_script_2(code, 1, 2));
        EXPECT_FALSE(call_game_script_3(code, 1, 2, 3));
        EXPECT_FALSE(call_game_script_4(code, 1, 2, 3, 4));
        EXPECT_FALSE(call_game_script_6(code, 1, 2, 3, 4, 5, 6));
    }
    // Codes just outside 0 to game_script_code_count - 1 are refused like unbound ones.
    EXPECT_FALSE(call_game_script_2(-1, 0, 0));
    EXPECT_FALSE(call_game_script_2(game_script_code_count, 0, 0));
    EXPECT_EQ(get_troop_wage(0), 30); // 10 x 10 / 20 + 25
    // 1 x 1 / 20 is 0 in integer division, which leaves the base of 25.
    EXPECT_EQ(get_troop_wage(2), 25);
    // A hero draws no wage, so its join cost below is 5 x 0 + 2 = 2.
    EXPECT_EQ(get_troop_wage(1), 0);
    EXPECT_EQ(get_join_cost(0), 152);
    EXPECT_EQ(get_join_cost(1), 2);
    // An invalid troop costs 0, without the 2 that a hero still pays.
    EXPECT_EQ(get_join_cost(-1), 0);
    EXPECT_EQ(get_troop_wage(-1), 0);
    current_game->troops[0].level = INT_MAX; // the wage wraps rather than overflowing
    EXPECT_EQ(get_troop_wage(0),
              static_cast<std::int32_t>((static_cast<std::int64_t>(INT_MAX) * INT_MAX) / 20 + 25));
    EXPECT_TRUE(shown.empty());
}

TEST_F(Game_scripts, ScriptAnswersOnlyWhenItSucceeds) {
    // Wage: 77, and the join cost falls back to 5 x wage + 2. The second definition writes a result
    // and then fails: the engine keeps its own rule.
    define_named({{"game_get_troop_wage", {{op_set_result, {77}}}}});
    EXPECT_EQ(get_troop_wage(0), 77);
    // The script's answer replaces the hero rule too: 77 where the engine would give 0.
    EXPECT_EQ(get_troop_wage(1), 77);
    EXPECT_EQ(get_join_cost(0), 387);
    define_named({{"game_get_troop_wage", {{op_set_result, {999}}, ops::eq(1, 2)}},
                  {"game_get_join_cost", {{op_set_result, {5}}}}});
    EXPECT_EQ(get_troop_wage(0), 30);
    // The failed script's result is still stored; only the call's false return makes the engine
    // ignore it.
    EXPECT_EQ(script_result(), 999);
    // The join cost has a script of its own here, so it is not worked out from the wage.
    EXPECT_EQ(get_join_cost(0), 5);
}

TEST_F(Game_scripts, ParametersContextAndBreakpoint) {
    // The unused first script puts the tested one at index 1, so its index shows up in the
    // breakpoint word below.
    define_named({{"unbound", {}}, {"game_receive_network_message", {{op_probe, {}}}}});
    ASSERT_TRUE(call_game_script_6(39, -1, 2, 3, 4, 5, INT_MIN));
    EXPECT_EQ(probe.id_word, 0x200000);
    EXPECT_EQ(probe.parameter_count, 6);
    EXPECT_EQ(probe.parameters[0], -1); // sign-extended to 64 bits
    EXPECT_EQ(probe.parameters[1], 2);
    EXPECT_EQ(probe.parameters[5], static_cast<std::int64_t>(INT_MIN));
    EXPECT_EQ(probe.breakpoint, -1);
    ASSERT_TRUE(call_game_script_2(39, 7, -8));
    EXPECT_EQ(probe.parameter_count, 2);
    EXPECT_EQ(probe.parameters[1], -8);
    call_game_script_3(39, 1, 2, 3);
    EXPECT_EQ(probe.parameter_count, 3);
    call_game_script_4(39, 1, 2, 3, 4);
    EXPECT_EQ(probe.parameter_count, 4);

    current_game->script_debugging = 1;
    current_game->debug_script_name = "game_receive_network_message";
    current_game->debug_break_line = 7;
    call_game_script_2(39, 0, 0);
    // The script's index sits above the low 16 bits and the line within them: 65536 + 7 = 65543.
    EXPECT_EQ(probe.breakpoint, (1 << 16) + 7);
    // No script in the table has this name, so no breakpoint is set although debugging is still
    // on.
    current_game->debug_script_name = "game_start";
    call_game_script_2(39, 0, 0);
    EXPECT_EQ(probe.breakpoint, -1);
    // Four calls with different parameter counts and two with debugging on: each ran the script
    // exactly once.
    EXPECT_EQ(probe.runs, 6);
}

// Covers a name differing only in case, which binds nothing, and a repeated name, where the first
// script wins: code 0 goes to script 0, not 4.
TEST_F(Game_scripts, CodesBindByExactName) {
    // Script i stores i + 100 into register 0.
    const char* names[] = {"game_start",
                           "Game_Start",
                           "game_get_troop_wage",
                           "game_get_join_cost",
                           "game_start",
                           "game_receive_url_response",
                           "game_is_perks_button_enabled"};
    std::vector<std::pair<const char*, std::vector<Op>>> scripts;
    for (int i = 0; i < 7; ++i)
        scripts.push_back({names[i], {ops::assign(reg(0), i + 100)}});
    define_named(scripts);
    // Pairs of a code and the script index expected for it, -1 for a code no script is named
    // after.
    const struct {
        int code;
        int script;
    } bound[] = {{0, 0}, {11, 2}, {13, 3}, {48, 5}, {59, 6}, {1, -1}, {58, -1}};
    for (const auto& b : bound) {
        EXPECT_EQ(script_table.game_script_codes[b.code], b.script) << b.code;
        // Cleared on each pass so that an unbound code cannot pass or fail on the value the
        // previous script left.
        game_session().registers[0] = 0;
        EXPECT_EQ(call_game_script_2(b.code, 0, 0), b.script >= 0);
        EXPECT_EQ(game_session().registers[0], b.script >= 0 ? b.script + 100 : 0) << b.code;
    }
    // One warning line for each of the 55 codes left unbound.
    std::size_t lines = 0;
    for (std::size_t at = 0;
         (at = log_text().find("WARNING: UNABLE TO MAP GAME SCRIPT CODE: ", at)) != std::string::npos; ++at)
        ++lines;
    // Five of the 60 codes found a script; the wrongly cased name and the duplicate bind no
    // further ones.
    EXPECT_EQ(lines, 55u);
    EXPECT_NE(log_text().find("WARNING: UNABLE TO MAP GAME SCRIPT CODE: game_quick_start\n"),
              std::string::npos);
}

// The engine's names for the codes are the module scripts they bind: a code and its name cannot part.
TEST(Game_script_codes, EachCodeNamesItsScript) {
    const struct {
        int code;
        const char* name;
    } cases[] = {
        {script_game_start, "game_start"},
        {script_game_quick_start, "game_quick_start"},
        {script_game_enable_cheat_menu, "game_enable_cheat_menu"},
        {script_game_event_buy_item, "game_event_buy_item"},
        {script_game_get_prisoner_price, "game_get_prisoner_price"},
        {script_game_get_date_text, "game_get_date_text"},
        {script_game_get_party_companion_limit, "game_get_party_companion_limit"},
        {script_game_get_skill_modifier_for_troop, "game_get_skill_modifier_for_troop"},
        {script_game_get_troop_note, "game_get_troop_note"},
        {script_game_get_info_page_note, "game_get_info_page_note"},
        {script_game_receive_network_message, "game_receive_network_message"},
        {script_game_get_use_string, "game_get_use_string"},
        {script_game_receive_url_response, "game_receive_url_response"},
        {script_game_missile_launch, "game_missile_launch"},
        {script_game_party_screen_requested, "game_party_screen_requested"},
        {script_game_troop_level_up, "game_troop_level_up"},
        {script_game_get_party_seeing_range, "game_get_party_seeing_range"},
        {script_game_is_perks_button_enabled, "game_is_perks_button_enabled"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(game_script_names[c.code], c.name) << c.code;
    // Ties the count to the last code, so adding a code after it without updating this test fails
    // here.
    EXPECT_EQ(game_script_code_count, script_game_is_perks_button_enabled + 1);
}

} // namespace
