/*
 * Checks the debugger without its window: first the functions that read and format the statement
 * text, then real script runs that stop at a breakpoint. A stopped run writes the current line
 * with its values into the debugger's text, selects it and calls wait_for_key, whose answer
 * decides how the run goes on. The fixture answers from a queue of keys and records the selected
 * line at each stop. Names, text and script table must describe the same scripts in the same
 * order, since stops are matched by index.
 */
#include "script_test_support.h"

#include "program/src/data/Game_session.h"
#include "program/src/script/Script_debugger.h"

#include <deque>
#include <filesystem>
#include <fstream>

namespace {

// The statements file as a module's build tools write it: comments, one entry per statement.
const char* const statements_file = R"(# the scripts as text (not code)
scripts = [
  ("alpha", [
      (assign, reg0, 5),
      (val_add, reg0, 1), # adds (one)
      (assign, ":value", reg0),
      (call_script, "script_beta"),
  ]),
  ("beta", [
      (assign, reg1, 7),
  ]),
]
)";

// The order is that of the script table built in SetUp, so index 0 means alpha in both.
const char* const names_file = "script_alpha = 0\nscript_beta = 1\n";

class Script_debugging : public Script_test {
  protected:
    void SetUp() override {
        Script_test::SetUp();
        folder = std::filesystem::path(::testing::TempDir()) / "debugger_folder";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::ofstream(folder / debug_names_file) << names_file;
        std::ofstream(folder / debug_text_file) << statements_file;
        script_table.resize(2);
        script_table.scripts[0].name = "alpha";
        // These operations match alpha's entries in statements_file one for one. Adding one here
        // without a line of text there would shift the statement shown at later stops.
        load_ops(script_table.scripts[0].block,
                 {ops::assign(reg(0), 5),
                  ops::add(reg(0), 1),
                  ops::assign(local(0), reg(0)),
                  {op_call_script, {1}}},
                 "script: alpha");
        script_table.scripts[1].name = "beta";
        load_ops(script_table.scripts[1].block, {ops::assign(reg(1), 7)}, "script: beta");
        game_session().set_game(std::make_unique<Game>());
        // The reset comes before the callback is set, because the assignment replaces wait_for_key
        // too.
        debugger = Script_debugger();
        // An empty queue answers run_to_end, so a test with too few keys finishes and fails on its
        // list of stops. The callback holds this fixture's pointer, which is why TearDown replaces
        // the global debugger.
        debugger.wait_for_key = [this] {
            stops.push_back(current_line());
            if (keys.empty()) return Debugger_key::run_to_end;
            const Debugger_key key = keys.front();
            keys.pop_front();
            return key;
        };
        ASSERT_TRUE(debugger.open_window(folder.string() + "/"));
    }
    void TearDown() override {
        script_debugger = Script_debugger();
        Script_test::TearDown();
    }

    // The debugged script chosen and the break line set through the window, as the author does.
    void debug(int script, int statement) {
        // Choosing the script sets the break line back to 0, so the statement must be chosen
        // afterwards. The last call toggles, so debugging has to be off when this is called.
        ASSERT_TRUE(debugger.choose_script(*current_game, script));
        debugger.choose_statement(*current_game, statement);
        debugger.toggle_debugging(*current_game);
    }
    // The selection is a half-open range, so its length is the end minus the start.
    static std::string current_line() {
        return script_debugger.text.substr(
            static_cast<std::size_t>(script_debugger.selection_start),
            static_cast<std::size_t>(script_debugger.selection_end - script_debugger.selection_start));
    }
    // The run starts at the block itself, so the context is filled by hand with a parameter count
    // of zero and the breakpoint for script 0. The count is static because the context keeps only
    // a pointer to it.
    static bool run_alpha() {
        Script_context context;
        static const std::int32_t none = 0;
        context.parameter_count = &none;
        context.breakpoint = script_call_breakpoint(0);
        return script_table.scripts[0].block.run_with_context(context);
    }

    Script_debugger& debugger = script_debugger;
    std::filesystem::path folder;
    std::deque<Debugger_key> keys;
    std::vector<std::string> stops;
};

TEST(Script_debugger_files, NamesCommentsAndStatements) {
    // A tab ends a name as well as a space does. The last line gives no name, as script_ stands
    // there to the right of the equals sign.
    EXPECT_EQ(read_debug_script_names("script_a = 0\nscript_b_c\t= 1\nx = script_\n"),
              (std::vector<std::string>{"a", "b_c"}));
    const std::string text = remove_debug_comments(statements_file);
    EXPECT_EQ(text.find('#'), std::string::npos);
    // The cut runs from the # up to the line break, so the space before the comment and the line
    // break itself remain.
    EXPECT_NE(text.find("(val_add, reg0, 1), \n"), std::string::npos);
    // The parenthesis of a comment makes no entry.
    const std::vector<Debug_statement> alpha = list_debug_statements(text, "alpha");
    ASSERT_EQ(alpha.size(), 4u);
    EXPECT_EQ(alpha[1].text, "(val_add, reg0, 1)");
    EXPECT_EQ(alpha[3].index, 3);
    EXPECT_EQ(list_debug_statements(text, "beta").size(), 1u);
    EXPECT_TRUE(list_debug_statements(text, "gamma").empty());
}

TEST(Script_debugger_files, TraceValuesFollowOnlyNonNumbers) {
    const std::string text = remove_debug_comments(statements_file);
    // Operand 0 gets 6 and the others -3, so the output shows which operand each value was asked
    // for.
    auto value = [](int k) { return k == 0 ? 6 : -3; };
    int start = 0;
    int end = 0;
    EXPECT_EQ(format_debug_trace(text, "alpha", 1, value, start, end), "(val_add, reg0 = 6, 1)");
    // The range marks the statement as it stands in the text passed in, without the added values,
    // so a caller can replace exactly that part.
    EXPECT_EQ(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)),
              "(val_add, reg0, 1)");
    EXPECT_EQ(format_debug_trace(text, "alpha", 2, value, start, end), "(assign, \":value\" = 6, reg0 = -3)");
    // Values an earlier trace wrote are dropped first.
    const std::string traced = "(\"alpha\", [(assign, reg0 = 9, 5), (val_add, reg0 = 1, x = 2),";
    EXPECT_EQ(format_debug_trace(traced, "alpha", 1, value, start, end), "(val_add, reg0 = 6, x = -3)");
    // An index past the last statement and an unknown script name both give an empty string.
    EXPECT_EQ(format_debug_trace(text, "alpha", 9, value, start, end), "");
    EXPECT_EQ(format_debug_trace(text, "gamma", 0, value, start, end), "");
}

TEST(Script_debugger_files, MissingFolderNamesTheFile) {
    Script_debugger debugger;
    EXPECT_FALSE(debugger.open_window("/nonexistent/folder/"));
    EXPECT_FALSE(debugger.open);
    EXPECT_EQ(debugger.error, "File /nonexistent/folder/ID_scripts.py could not be found. Please set the "
                              "correct module system folder by choosing \"Set Debug Mode Folder\" on the "
                              "menu.");
}

TEST_F(Script_debugging, WindowListsScriptsAndSetsTheBreakLine) {
    EXPECT_EQ(debugger.script_names, (std::vector<std::string>{"alpha", "beta"}));
    ASSERT_TRUE(debugger.choose_script(*current_game, 0));
    EXPECT_EQ(debugger.statements.size(), 4u);
    EXPECT_STREQ(current_game->debug_script_name.c_str(), "alpha");
    EXPECT_EQ(current_game->debug_break_line, 0);
    // The break line is the statement's index from 0, so 2 stops before alpha's third statement
    // runs.
    debugger.choose_statement(*current_game, 2);
    EXPECT_EQ(current_game->debug_break_line, 2);
    EXPECT_STREQ(debugger.toggle_debugging(*current_game), "Stop");
    EXPECT_STREQ(debugger.toggle_debugging(*current_game), "Debug");
    debugger.close();
    EXPECT_TRUE(debugger.text.empty());
}

TEST_F(Script_debugging, KeysMoveTheStoppedRun) {
    struct Case {
        const char* name;
        std::vector<Debugger_key> keys;
        std::vector<std::string> stops;
        // Leaving turns debugging off in the game but does not abort the script: the remaining
        // statements still run.
        bool debugging_after;
    };
    // Values are shown before the statement runs. The break line is 1, so statement 0 has already
    // set reg0 to 5; at the next stop the addition has made it 6 while ":value" is still 0. The
    // call shows script_beta = 1, its index in the table. Stepping into it adds a stop in beta;
    // stepping over it runs beta whole and alpha ends without a fourth stop.
    const Case cases[] = {
        {"run to the end", {Debugger_key::run_to_end}, {"(val_add, reg0 = 5, 1)"}, true},
        {"next line twice",
         {Debugger_key::next_line, Debugger_key::next_line, Debugger_key::run_to_end},
         {"(val_add, reg0 = 5, 1)", "(assign, \":value\" = 0, reg0 = 6)",
          "(call_script, \"script_beta\" = 1)"},
         true},
        {"leave", {Debugger_key::leave}, {"(val_add, reg0 = 5, 1)"}, false},
        {"step into the call",
         {Debugger_key::next_line, Debugger_key::next_line, Debugger_key::step_into,
          Debugger_key::run_to_end},
         {"(val_add, reg0 = 5, 1)", "(assign, \":value\" = 0, reg0 = 6)",
          "(call_script, \"script_beta\" = 1)", "(assign, reg1 = 0, 7)"},
         true},
        {"step over the call",
         {Debugger_key::next_line, Debugger_key::next_line, Debugger_key::next_line},
         {"(val_add, reg0 = 5, 1)", "(assign, \":value\" = 0, reg0 = 6)",
          "(call_script, \"script_beta\" = 1)"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        debugger.open_window(folder.string() + "/");
        // debug() toggles, so a flag left at 1 by the case before would be switched off instead of
        // on.
        current_game->script_debugging = 0;
        debug(0, 1);
        keys.assign(c.keys.begin(), c.keys.end());
        stops.clear();
        // The case before left 7 here. Without the reset, the stop inside beta would show reg1 = 7
        // instead of 0, and the later check for 7 would pass even if beta never ran.
        game_session().registers[1] = 0;
        EXPECT_TRUE(run_alpha());
        EXPECT_EQ(stops, c.stops);
        EXPECT_EQ(game_session().registers[0], 6);
        EXPECT_EQ(game_session().registers[1], 7); // every statement ran, stopped or not
        EXPECT_EQ(current_game->script_debugging != 0, c.debugging_after);
    }
}

TEST_F(Script_debugging, WithoutTheTextNothingStops) {
    // The game's fields are set directly, bypassing choose_script, so the breakpoint is complete
    // but the debugger has no statements to show.
    current_game->script_debugging = 1;
    current_game->debug_script_name = "alpha";
    current_game->debug_break_line = 1;
    EXPECT_TRUE(run_alpha()); // no script chosen in the window: no statement text
    EXPECT_TRUE(stops.empty());
    EXPECT_EQ(game_session().registers[1], 7);
}

// Runs are half-open ranges and may overlap: the last one that covers the position wins, as when a
// quoted text lies inside a coloured line. A position no run covers is black.
Debug_colour colour_at(const Script_debugger& debugger, std::size_t at) {
    Debug_colour colour = debug_black;
    for (const Debug_text_run& run : debugger.runs)
        if (static_cast<int>(at) >= run.start && static_cast<int>(at) < run.end) colour = run.colour;
    return colour;
}

TEST_F(Script_debugging, TraceColoursAndChangedValues) {
    debug(0, 2);
    // While stopped, the line about to run is blue and its quoted text teal.
    std::vector<std::pair<Debug_colour, Debug_colour>> current;
    // This replaces the fixture's callback, so stops and keys are unused here. The first stop is
    // at statement 2 and the second at the call; each holds a quoted text, so the search for a
    // quote stays within the current line.
    debugger.wait_for_key = [&] {
        const std::size_t at = static_cast<std::size_t>(debugger.selection_start);
        current.emplace_back(colour_at(debugger, at + 1),
                             colour_at(debugger, debugger.text.find('"', at) + 1));
        return current.size() == 1 ? Debugger_key::next_line : Debugger_key::run_to_end;
    };
    game_session().registers[0] = 0;
    run_alpha();
    ASSERT_EQ(current.size(), 2u);
    for (const auto& [plain, quoted] : current) {
        EXPECT_EQ(plain, debug_current);
        EXPECT_EQ(quoted, debug_current_quoted);
    }
    // The finished line of statement 2 shows ":value" changed from 0 to 6 in red.
    const std::string& text = debugger.text;
    const std::size_t line = text.find("(assign, \":value\" = 6, reg0 = 6)");
    ASSERT_NE(line, std::string::npos);
    // The offsets skip to the value's digit: " = " is 3 characters long and "reg0 = " is 7.
    EXPECT_EQ(colour_at(debugger, text.find(" = 6", line) + 3), debug_changed);
    EXPECT_EQ(colour_at(debugger, text.find("reg0 = 6", line) + 7), debug_black); // reg0 stayed 6
    EXPECT_EQ(colour_at(debugger, line + 1), debug_black);
    EXPECT_EQ(colour_at(debugger, text.find("\":value\"", line) + 2), debug_quoted);
    // The call has finished as well, so its line has lost the blue and teal of the current
    // statement.
    const std::size_t call = text.find("(call_script", line);
    EXPECT_EQ(colour_at(debugger, call + 1), debug_black);
    EXPECT_EQ(colour_at(debugger, text.find("\"script_beta\"", call) + 1), debug_quoted);
}

TEST(Script_debugger_view, ScrollsOnlyWhenTheLineLeavesTheBox) {
    Script_debugger debugger;
    debugger.box_height = 100; // scrolls past 60 pixels of change
    for (int i = 0; i < 40; ++i)
        debugger.text += "(x)\n";
    // Each "(x)" with its line break takes 4 characters, so line n starts at 4n. The replacement
    // "(y)" has the same length, which keeps these offsets right for the lines traced later.
    auto trace_line = [&](int line) {
        debugger.selection_start = line * 4;
        debugger.selection_end = line * 4 + 3;
        debugger.append_trace("(y)", true);
    };
    trace_line(3); // top 17 * 3 - 85 < 0: within 60 of 0
    EXPECT_EQ(debugger.scroll_top, 0);
    trace_line(9); // 68 - 0 > 60
    EXPECT_EQ(debugger.scroll_top, 68);
    trace_line(12); // 119 - 68 = 51
    EXPECT_EQ(debugger.scroll_top, 68);
    EXPECT_EQ(debugger.text.substr(48, 4), "(y)\n");
}

} // namespace
