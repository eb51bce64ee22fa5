// The script debugger's window in the game: the frame step that opens and takes it away by the Game's
// request, the debug menu's two entries, and the pump of a stopped run with the keys that answer it.
#include "platform/dialogs/Dialog_layer.h"
#include "platform/window/Message_box.h"
#include "platform/window/Null_window.h"
#include "program/src/data/Game.h"
#include "program/src/editmode/Debug_window.h"
#include "program/src/script/Script_debugger.h"
#include "program/src/script/Script_debugger_dialog.h"
#include "program/src/shell/Main_window.h"
#include "program/src/shell/Dialog_layer_host.h"
#include "program/src/shell/Frame_state.h"
#include "qor/core/Registry_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace {

// Builds a key press by scancode, with repeat marking a held key. The event is only returned, so
// the test decides when to push it and in which order the pump meets it.
platform::Window_event key(int scancode, bool repeat = false) {
    platform::Window_event event;
    event.kind = platform::Event_kind::key_down;
    event.scancode = scancode;
    event.repeat = repeat;
    return event;
}

class Debug_window_test : public testing::Test {
  protected:
    // Writes small names and text files holding one script, town, so the debugger has real files
    // to read. The layer and the game must be lent before install_debug_window, and the box
    // backend is replaced first so that a warning is recorded and not shown.
    void SetUp() override {
        folder = std::filesystem::path(::testing::TempDir()) / "debug_window_folder";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / debug_names_file) << "script_town = 0\n";
        std::ofstream(folder / debug_text_file) << "scripts = [(\"town\", [(assign, reg0, 1),]),]\n";
        previous_boxes = platform::set_message_box_backend(&boxes);
        layer.build_without_renderer();
        game_dialog_layer = &layer;
        lend_current_game(&game);
        install_debug_window();
    }
    // Releases the window while the layer and the game are still lent. The layer, game and boxes
    // are members that die with the test, so the global pointers to them are cleared here. The
    // debugger and the quit flag are globals too and would carry their state into the next test.
    void TearDown() override {
        release_debug_window();
        clear_current_game();
        game_dialog_layer = nullptr;
        script_debugger = Script_debugger();
        game_quit_requested = false;
        platform::set_message_box_backend(previous_boxes);
    }

    std::filesystem::path folder;
    platform::Recording_message_box_backend boxes;
    platform::Message_box_backend* previous_boxes = nullptr;
    platform::Dialog_layer layer;
    Game game;
};

TEST_F(Debug_window_test, TheMenuOpensTheWindowOverTheStoredFolderAndCloseTakesItAway) {
    registry_settings.write_string(module_system_folder_key, (folder.string() + "\\").c_str());
    update_debug_window();
    EXPECT_EQ(debug_window(), nullptr) << "nothing until the menu asks";
    // The menu entry raises debug_window_on as a request. The next update_debug_window acts on it
    // and sets debug_window_shown.
    open_debug_window();
    EXPECT_EQ(game.debug_window_on, 1);
    update_debug_window();
    ASSERT_NE(debug_window(), nullptr);
    EXPECT_EQ(game.debug_window_shown, 1);
    EXPECT_TRUE(layer.is_shown(*debug_window()));
    // The line "script_town = 0" gives the name "town": the prefix and the number are dropped.
    EXPECT_EQ(script_debugger.script_names, std::vector<std::string>{"town"});
    EXPECT_TRUE(boxes.requests.empty());

    // Choosing row 0 loads the script's text, so that the empty text after closing is a real
    // change.
    debug_window()->handle({platform::Dialog_action_kind::selection_made, sdc_scripts, 0});
    EXPECT_FALSE(script_debugger.text.empty());
    // Closing takes the window off the layer at the next update but keeps the object, since
    // debug_window() is still dereferenced below.
    debug_window()->handle({platform::Dialog_action_kind::pressed, sdc_close});
    update_debug_window();
    EXPECT_EQ(game.debug_window_on, 0);
    EXPECT_EQ(game.debug_window_shown, 0);
    EXPECT_FALSE(layer.is_shown(*debug_window()));
    EXPECT_TRUE(script_debugger.text.empty()) << "the text is forgotten";

    // Shown again by the next request.
    open_debug_window();
    update_debug_window();
    EXPECT_TRUE(layer.is_shown(*debug_window()));
}

TEST_F(Debug_window_test, AnUnsetFolderLeavesNoWindowAndSaysWhichFileIsMissing) {
    registry_settings.write_string(module_system_folder_key, "");
    open_debug_window();
    update_debug_window();
    // A failed opening withdraws the request by setting debug_window_on back to 0. Left at 1, the
    // flag would have the next update try again and report the same file a second time.
    EXPECT_EQ(game.debug_window_on, 0);
    EXPECT_EQ(game.debug_window_shown, 0);
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].caption, "ERROR");
    EXPECT_NE(boxes.requests[0].text.find("File ID_scripts.py could not be found."), std::string::npos);
    update_debug_window();
    EXPECT_EQ(boxes.requests.size(), 1u) << "asked once, reported once";
}

TEST_F(Debug_window_test, SetDebugModeFolderOpensTheFolderDialogOverTheGame) {
    choose_debug_folder();
    EXPECT_TRUE(layer.modal_open());
}

// The number keys 1-5 answer by their key codes 2-6; other keys, held keys and the mouse do not.
TEST_F(Debug_window_test, ThePumpAnswersTheNumberKeysOnly) {
    platform::Null_window_system windows;
    // Digits 1 to 5 arrive as scancodes 30 to 34. An empty answer means that the pump drained the
    // queue without finding a key it accepts.
    const struct {
        int scancode;
        bool repeat;
        std::optional<Debugger_key> answer;
    } cases[] = {
        {30, false, Debugger_key::next_line},
        {31, false, Debugger_key::step_into},
        {32, false, Debugger_key::step_out},
        {33, false, Debugger_key::run_to_end},
        {34, false, Debugger_key::leave},
        {35, false, std::nullopt}, // 6
        {89, false, std::nullopt}, // the keypad's 1
        {30, true, std::nullopt},
    };
    // The mouse move in front of each key makes the pump pass over an event that is no answer. The
    // queue must end empty even when the key itself is refused.
    for (const auto& c : cases) {
        platform::Window_event move;
        move.kind = platform::Event_kind::mouse_move;
        windows.push_event(move);
        windows.push_event(key(c.scancode, c.repeat));
        EXPECT_EQ(debugger_pump_messages(windows), c.answer) << c.scancode;
        platform::Window_event left;
        EXPECT_FALSE(windows.poll_event(left)) << "the queue is emptied up to the answer";
    }
    // A key after the answering one waits for the next pump.
    windows.push_event(key(33));
    windows.push_event(key(30));
    EXPECT_EQ(debugger_pump_messages(windows), Debugger_key::run_to_end);
    EXPECT_EQ(debugger_pump_messages(windows), Debugger_key::next_line);
}

// Quitting leaves the debugger and still ends the program once the run is over.
TEST_F(Debug_window_test, QuittingWhileStoppedLeavesAndKeepsTheRequest) {
    platform::Null_window_system windows;
    platform::Window_event quit;
    quit.kind = platform::Event_kind::quit;
    // The exit code 3 must survive: the pump answers leave, yet the quit event can still be polled
    // afterwards with its code.
    quit.code = 3;
    windows.push_event(quit);
    EXPECT_EQ(debugger_pump_messages(windows), Debugger_key::leave);
    platform::Window_event again;
    ASSERT_TRUE(windows.poll_event(again));
    EXPECT_EQ(again.kind, platform::Event_kind::quit);
    EXPECT_EQ(again.code, 3);

    platform::Window_event close;
    close.kind = platform::Event_kind::close;
    // Closing the window also answers leave, but here the request is kept in game_quit_requested.
    windows.push_event(close);
    EXPECT_EQ(debugger_pump_messages(windows), Debugger_key::leave);
    EXPECT_TRUE(game_quit_requested);
}

TEST_F(Debug_window_test, TheWaitEndsOnAKeyOrWhenDebuggingIsSwitchedOff) {
    EXPECT_EQ(debugger_wait_for_key(), Debugger_key::run_to_end) << "no window: the run goes on";
    platform::Null_window_system windows;
    Main_window app;
    // The wait takes no argument and reaches the queued key through this window system, which is
    // why the first call, made before app existed, could only answer run_to_end.
    app.window_system = &windows;
    game.script_debugging = 1;
    windows.push_event(key(32));
    EXPECT_EQ(debugger_wait_for_key(), Debugger_key::step_out);
    // The queue is empty by now, so leave comes from the switch and not from a key.
    game.script_debugging = 0;
    EXPECT_EQ(debugger_wait_for_key(), Debugger_key::leave);
    EXPECT_EQ(script_debugger.wait_for_key ? 1 : 0, 1) << "installed for the runner";
}

} // namespace
