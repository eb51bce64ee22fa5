/*
 * Checks the debugger window and the folder dialog by handing Dialog_action values to handle() and
 * reading back what changed. Depending on the test, that is the controls of form(), the registry
 * value, the boxes caught by a recording backend, or the breakpoint fields of current_game. The
 * window works on the global script_debugger, so a test may write to that object and see the
 * result in the form. open() comes first and loads the script names; choosing a script then loads
 * its statements.
 */
#include "script_test_support.h"

#include "platform/window/Message_box.h"
#include "program/src/data/Game_session.h"
#include "program/src/script/Script_debugger.h"
#include "program/src/script/Script_debugger_dialog.h"
#include "qor/core/Registry_settings.h"
#include "qor/core/qorString.h"

#include <filesystem>
#include <fstream>

using platform::Dialog_action;
using platform::Dialog_action_kind;

namespace {

// The comment after the first statement holds a pair of parentheses on purpose: if it were read as
// code, alpha would list three statements instead of two.
const char* const statements_file = R"(scripts = [
  ("alpha", [
      (assign, reg0, 5), # a comment (with parentheses)
      (assign, ":value", reg0),
  ]),
  ("beta", [
      (assign, reg1, "$global_3"),
  ]),
]
)";

class Script_debugger_window : public Script_test {
  protected:
    void SetUp() override {
        Script_test::SetUp();
        folder = std::filesystem::path(::testing::TempDir()) / "debugger_window";
        // One test deletes a file in this folder, so each SetUp starts from an empty folder and
        // writes both files again.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // The unnamed stream is destroyed at the end of the statement, which closes the file
        // before a test opens it.
        std::ofstream(folder / debug_names_file) << "script_alpha = 0\nscript_beta = 1\n";
        std::ofstream(folder / debug_text_file) << statements_file;
        game_session().set_game(std::make_unique<Game>());
        // The call returns the backend it replaces. TearDown must put that one back, because boxes
        // is destroyed with the fixture.
        previous_boxes = platform::set_message_box_backend(&boxes);
    }
    void TearDown() override {
        platform::set_message_box_backend(previous_boxes);
        // The global debugger outlives the fixture, so a fresh one is assigned to keep an open
        // window or loaded text from reaching the next test.
        script_debugger = Script_debugger();
        Script_test::TearDown();
    }
    // The id must belong to a control of the form, since the result of find is dereferenced
    // directly.
    const platform::Dialog_control& control(int id) const { return *dialog.form().find(id); }

    std::filesystem::path folder;
    platform::Recording_message_box_backend boxes;
    platform::Message_box_backend* previous_boxes = nullptr;
    Script_debugger_dialog dialog{script_debugger};
};

TEST(Script_debugger_folder, StoredFolderBecomesAPath) {
    // Backslashes turn into slashes, and a path that lacks a final slash gains one, as
    // "/home/a/src" does. An empty value stays empty instead of becoming the root "/".
    const struct {
        const char* stored;
        const char* path;
    } cases[] = {
        {"", ""},
        {"C:\\Mods\\Source\\", "C:/Mods/Source/"},
        {"/home/a/module_system\\", "/home/a/module_system/"},
        {"/home/a/src", "/home/a/src/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(debug_folder_path(c.stored), c.path) << c.stored;
}

// The stored value ends with a backslash whatever was typed; Cancel and the close box keep the old one.
TEST(Script_debugger_folder, OkStoresTheTypedFolderWithABackslash) {
    const struct {
        const char* typed;
        const char* stored;
    } cases[] = {
        {"/tmp/module_system", "/tmp/module_system\\"},
        {"C:\\src\\", "C:\\src\\"},
        {"", "\\"},
    };
    for (const auto& c : cases) {
        // The old value is written before the dialog is built, because the dialog shows what is
        // stored at that moment. Rewriting it for each case also proves that OK did the storing.
        registry_settings.write_string(module_system_folder_key, "old\\");
        Module_folder_dialog folder;
        EXPECT_EQ(folder.form().find(mfc_folder)->text, "old\\") << "the stored folder is shown";
        folder.handle({Dialog_action_kind::text_changed, mfc_folder, -1, c.typed});
        folder.handle({Dialog_action_kind::pressed, mfc_ok});
        int result = 0;
        EXPECT_TRUE(folder.ended(result));
        EXPECT_EQ(result, 1);
        qorString stored;
        registry_settings.read_string(module_system_folder_key, stored);
        EXPECT_STREQ(stored.c_str(), c.stored) << c.typed;
    }
    // Nothing is reset here: the last OK case typed an empty text and left a lone backslash, which
    // both ways of leaving must keep. They end with result 2, where OK gives 1.
    for (const Dialog_action& leave : {Dialog_action(Dialog_action_kind::pressed, mfc_cancel),
                                       Dialog_action(Dialog_action_kind::close_requested, 0)}) {
        Module_folder_dialog folder;
        folder.handle({Dialog_action_kind::text_changed, mfc_folder, -1, "/elsewhere"});
        folder.handle(leave);
        int result = 0;
        EXPECT_TRUE(folder.ended(result));
        EXPECT_EQ(result, 2);
        qorString stored;
        registry_settings.read_string(module_system_folder_key, stored);
        EXPECT_STREQ(stored.c_str(), "\\");
    }
}

TEST_F(Script_debugger_window, AnUnsetFolderShowsTheErrorNamingTheNamesFile) {
    // With an empty folder the message names the bare file, without any path in front of it.
    EXPECT_FALSE(dialog.open(""));
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].caption, "ERROR");
    EXPECT_EQ(boxes.requests[0].text,
              "File ID_scripts.py could not be found. Please set the correct module system "
              "folder by choosing \"Set Debug Mode Folder\" on the menu.");
    EXPECT_FALSE(script_debugger.open);
}

// The author's path through the window: a script, a line, "Debug"; the form follows the debugger.
TEST_F(Script_debugger_window, ScriptLineAndDebugSetTheGamesBreakpoint) {
    // The folder is passed as the settings store it, with a backslash at the end, and must still
    // be found.
    ASSERT_TRUE(dialog.open(folder.string() + "\\"));
    EXPECT_EQ(control(sdc_help).text, debugger_help_text);
    ASSERT_EQ(control(sdc_scripts).items.size(), 2u);
    EXPECT_EQ(control(sdc_scripts).items[1].text, "beta");
    EXPECT_TRUE(control(sdc_text).text.empty()) << "the text waits for the first script";

    dialog.handle({Dialog_action_kind::selection_made, sdc_scripts, 0});
    EXPECT_STREQ(current_game->debug_script_name.c_str(), "alpha");
    const platform::Dialog_control& lines = control(sdc_lines);
    ASSERT_EQ(lines.items.size(), 2u) << "the comment's parentheses make no line";
    EXPECT_EQ(lines.items[1].text, "(assign, \":value\", reg0)");
    // The item's data carries the statement's index within its script, counted from 0.
    EXPECT_EQ(lines.items[1].data, 1);
    EXPECT_EQ(control(sdc_text).text.find('#'), std::string::npos);
    // Quoted texts green.
    const std::string& text = control(sdc_text).text;
    const std::size_t quoted = text.find("\":value\"");
    bool green = false;
    // A run counts as the match when it starts exactly at the opening quote and has the green
    // colour; its end is not compared.
    for (const platform::Dialog_text_run& run : control(sdc_text).runs)
        green |= run.start == static_cast<int>(quoted) && run.g == 200 && run.r == 0;
    EXPECT_TRUE(green);

    dialog.handle({Dialog_action_kind::selection_made, sdc_lines, 1});
    EXPECT_EQ(current_game->debug_break_line, 1);
    EXPECT_EQ(control(sdc_lines).selected, 1);
    // One button toggles debugging, and its caption names what the next press does: "Stop" while
    // debugging is on, "Debug" once it is off.
    dialog.handle({Dialog_action_kind::pressed, sdc_debug});
    EXPECT_EQ(current_game->script_debugging, 1);
    EXPECT_EQ(control(sdc_debug).text, "Stop");
    dialog.handle({Dialog_action_kind::pressed, sdc_debug});
    EXPECT_EQ(control(sdc_debug).text, "Debug");

    // Another script starts without a line.
    dialog.handle({Dialog_action_kind::selection_made, sdc_scripts, 1});
    // The 1 chosen for alpha must not carry over to beta, whose single statement has index 0.
    EXPECT_EQ(current_game->debug_break_line, 0);
    EXPECT_EQ(control(sdc_lines).items.size(), 1u);
    EXPECT_EQ(control(sdc_lines).selected, -1);
    EXPECT_TRUE(boxes.requests.empty());

    EXPECT_FALSE(dialog.take_close_request());
    dialog.handle({Dialog_action_kind::pressed, sdc_close});
    EXPECT_TRUE(dialog.take_close_request());
    EXPECT_FALSE(dialog.take_close_request()) << "taken once";
    dialog.handle({Dialog_action_kind::close_requested, 0});
    EXPECT_TRUE(dialog.take_close_request()) << "the close box closes too";
}

TEST_F(Script_debugger_window, AMissingStatementsFileIsReportedWhenAScriptIsChosen) {
    // Opening needs only the names file, so open() still succeeds and the error waits until a
    // script is chosen.
    std::filesystem::remove(folder / debug_text_file);
    ASSERT_TRUE(dialog.open(folder.string() + "/"));
    dialog.handle({Dialog_action_kind::selection_made, sdc_scripts, 0});
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].caption, "ERROR");
    EXPECT_NE(boxes.requests[0].text.find("debug_scripts.py could not be found"), std::string::npos);
    EXPECT_TRUE(control(sdc_lines).items.empty());
}

// A trace written while a run is stopped reaches the form with its colours and scroll position.
TEST_F(Script_debugger_window, TheFormShowsTheTraceAsTheDebuggerWritesIt) {
    ASSERT_TRUE(dialog.open(folder.string() + "/"));
    dialog.handle({Dialog_action_kind::selection_made, sdc_scripts, 0});
    const std::size_t at = script_debugger.text.find("(assign, reg0, 5)");
    // The selection tells append_trace which characters to replace; "(assign, reg0, 5)" is 17
    // characters long.
    script_debugger.selection_start = static_cast<int>(at);
    script_debugger.selection_end = static_cast<int>(at + 17);
    script_debugger.append_trace("(assign, reg0 = 0, 5)", true);
    const platform::Dialog_control& text = control(sdc_text);
    EXPECT_NE(text.text.find("(assign, reg0 = 0, 5)"), std::string::npos);
    bool blue = false;
    for (const platform::Dialog_text_run& run : text.runs)
        blue |= run.start == static_cast<int>(at) && run.b == 200 && run.r == 0 && run.g == 0;
    EXPECT_TRUE(blue) << "the current line";
    EXPECT_EQ(text.scroll_top, script_debugger.scroll_top);
    EXPECT_EQ(script_debugger.box_height, text.rect.height);
}

} // namespace
