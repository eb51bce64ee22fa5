/*
 * Checks which windows the window manager closes, builds or refreshes as its stack changes, and in
 * which order. Probes stand in for the real windows: each notes its calls in the fixture's journal
 * as "id:call" and adds a UI root when built, so the tests can compare order, stack and screen
 * contents. A test first opens what it needs, clears the journal, takes the one step under test
 * and then compares. Other tests cover the cursor, a running presentation, empty slots, the
 * windows' default fields and the slot that edit mode fills.
 */
#include "tests/program/src/screens/screens_test_support.h"

#include "program/src/screens/Window_step.h"
#include "program/src/services/Null_providers.h"
#include "qor/ui/Presentation_runtime.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>

namespace {

using Calls = std::vector<std::string>;

class Window_stack : public Screens_test {};

TEST_F(Window_stack, FullScreenSwitchClosesTopFirstAndClearsOnce) {
    probe(4);
    probe(0, false);
    probe(1, false);
    probe(6);
    window_manager.switch_to_window(4);
    window_manager.push_window(0);
    window_manager.push_window(1);
    ASSERT_EQ(UI_manager.roots.size(), 3u) << "modal windows keep the screen below";
    // Drops the builds of the set-up, so that the comparison below sees just the calls of the one
    // switch.
    calls.clear();
    window_manager.switch_to_window(6);
    EXPECT_EQ(calls, (Calls{"1:close", "0:close", "4:close", "6:build"}));
    // The probes leave their roots in place when closed. No clear would therefore leave four roots
    // here, and a clear after the build would leave none.
    ASSERT_EQ(UI_manager.roots.size(), 1u) << "the clear comes before the build, and only once";
    EXPECT_EQ(window_manager.window_stack, (std::deque<std::int32_t>{6}));
}

TEST_F(Window_stack, ModalWindowsStackAndPopRefreshesTheOneBelow) {
    for (int modal : {0, 1, 30}) {
        SCOPED_TRACE(modal);
        // The pass before left window 6 on the stack. Each pass starts with nothing open, so the
        // same journal is expected for each modal window.
        window_manager.window_stack.clear();
        Probe_window& below = probe(6);
        // The modal probe keeps its default wish, true, so the last entry of cursor_shown tells
        // which of the two windows was asked.
        below.cursor = false;
        probe(modal, false);
        window_manager.switch_to_window(6);
        calls.clear();
        window_manager.switch_to_window(modal);
        EXPECT_EQ(calls, (Calls{std::to_string(modal) + ":build"}));
        EXPECT_EQ(window_manager.window_stack, (std::deque<std::int32_t>{6, modal}));
        EXPECT_EQ(cursor_shown.back(), true) << "the modal window's own answer";
        calls.clear();
        window_manager.pop_window();
        EXPECT_EQ(calls, (Calls{std::to_string(modal) + ":close", "6:refresh"}));
        EXPECT_EQ(cursor_shown.back(), false) << "the window below decides the cursor again";
        EXPECT_EQ(window_manager.current_window_id(), 6);
    }
}

// The window on top decides the cursor; with the stack empty nothing does and the wish is left alone.
TEST_F(Window_stack, TheTopWindowsCursorWishIsTheOneAnswered) {
    probe(6).cursor = true;
    probe(0, false).cursor = false;
    const struct {
        std::deque<std::int32_t> stack;
        // `answered` is the function's return value and `wants` the variable it may write. With
        // {6, 0} window 0 is on top and turns the wish to false; with an empty stack the initial
        // true must survive.
        bool answered, wants;
    } cases[] = {{{}, false, true}, {{6}, true, true}, {{6, 0}, true, false}};
    for (const auto& c : cases) {
        window_manager.window_stack = c.stack;
        bool wants = true;
        EXPECT_EQ(top_window_cursor_wish(wants), c.answered) << c.stack.size();
        EXPECT_EQ(wants, c.wants) << c.stack.size();
    }
    // The stack was written by hand without building anything, so it is emptied before the
    // tear-down deletes the windows.
    window_manager.window_stack.clear();
}

TEST_F(Window_stack, AnySwitchStopsTheRunningPresentation) {
    // Both ways of switching are tried: a modal window pushed over window 6, and window 6 rebuilt
    // in place.
    for (bool modal : {false, true}) {
        probe(6);
        probe(0, false);
        window_manager.switch_to_window(6);
        // The runtime lives for one pass of the loop. The switch has to null the global pointer,
        // which would otherwise dangle once the pass ends.
        Presentation_runtime runtime;
        runtime.presentation = 3;
        runtime.overlays.push_back(nullptr);
        current_presentation_runtime = &runtime;
        window_manager.switch_to_window(modal ? 0 : 6);
        EXPECT_EQ(current_presentation_runtime, nullptr) << modal;
        EXPECT_TRUE(runtime.overlays.empty()) << modal;
    }
}

// A switch to the window already on top is not skipped: it is closed and built again, and the
// stack still holds it once.
TEST_F(Window_stack, SwitchingToTheCurrentWindowRebuildsIt) {
    probe(18);
    window_manager.switch_to_window(18);
    calls.clear();
    window_manager.switch_to_window(18);
    EXPECT_EQ(calls, (Calls{"18:close", "18:build"}));
    EXPECT_EQ(window_manager.window_stack.size(), 1u);
}

TEST_F(Window_stack, SwitchToAnEmptySlotWarnsAndChangesNothing) {
    probe(6);
    window_manager.switch_to_window(6);
    calls.clear();
    // The fixture filled this slot, so its window is deleted before the pointer is nulled. The log
    // check below expects the slot's number to be 7.
    delete window_manager.windows[window_inventory];
    window_manager.windows[window_inventory] = nullptr;
    window_manager.switch_to_window(window_inventory); // an empty slot
    window_manager.push_window(24);                    // no window has id 24
    window_manager.switch_to_window(-1);
    window_manager.switch_to_window(100);
    EXPECT_TRUE(calls.empty()) << "the current window stays open";
    EXPECT_EQ(window_manager.window_stack, (std::deque<std::int32_t>{6}));
    EXPECT_NE(log_text().find("no game window 7 to open"), std::string::npos) << log_text();
    EXPECT_NE(log_text().find("no game window 24 to open"), std::string::npos);
}

TEST_F(Window_stack, FieldsStartDefinedAndResetTouchesOnlyModeAndState) {
    Game_window& menu = *window_manager.window(window_menu);
    EXPECT_EQ(menu.open_mode, 0);
    EXPECT_EQ(menu.state, 99);
    EXPECT_EQ(menu.return_window, NO_RETURN_WINDOW);
    EXPECT_EQ(menu.subject_party, -1);
    EXPECT_EQ(menu.subject_troop, -1);
    // The fields get values that differ from their defaults, so a reset that touches too few or
    // too many of them shows up below.
    menu.open_mode = 5;
    menu.state = 1;
    menu.subject_troop = 12;
    menu.return_window = 6;
    delete window_manager.windows[window_inventory];
    window_manager.windows[window_inventory] = nullptr; // an empty slot is passed over
    window_manager.reset_windows();
    EXPECT_EQ(menu.open_mode, 0);
    EXPECT_EQ(menu.state, 99);
    EXPECT_EQ(menu.subject_troop, 12);
    EXPECT_EQ(menu.return_window, 6);
}

} // namespace

// The terrain generator's slot is edit mode's: its provider makes the window with the others, and
// without edit mode the slot stays empty; the table lists the slot either way.
TEST_F(Window_stack, TheTerrainGeneratorWindowComesFromEditMode) {
    std::vector<std::string> journal;
    struct Terrain_editing : Null_edit_mode_service {
        explicit Terrain_editing(std::vector<std::string>& j) : journal(j) {}
        Game_window* create_terrain_gen_window() override {
            return new Probe_window(window_terrain_gen, true, journal);
        }
        std::vector<std::string>& journal;
    } editing(journal);
    EXPECT_EQ(window_manager.window(window_terrain_gen), nullptr);
    // The provider has to be in place before create_all_windows, which asks it for the window. The
    // fixture's own earlier call ran without it and left the slot null.
    program_context().set_edit_mode(editing);
    create_all_windows();
    // The cast succeeds just for a probe, which proves that the window came from the provider
    // above.
    auto* made = dynamic_cast<Probe_window*>(window_manager.window(window_terrain_gen));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->id, window_terrain_gen);
    window_manager.switch_to_window(window_terrain_gen);
    EXPECT_EQ(journal, (std::vector<std::string>{"17:build"}));
    // The window refers to `journal`, and the context was given `editing`. Both are locals that
    // are gone by the time the fixture's tear-down runs, so the test drops the windows and the
    // provider itself.
    window_manager.delete_all_windows();
    program_context().reset();
    const std::vector<int> ids = window_table_ids();
    EXPECT_NE(std::find(ids.begin(), ids.end(), window_terrain_gen), ids.end());
}
