// The main menu and the slot grid on the bundled module, drawn by the frame renderer on a real GL
// context and driven by window events: the choices read back in their rectangles, a
// click on "Restore a Saved Game" opens the grid, and in save mode every slot reads "Empty slot".
#include "tests/program/src/app/Ui_pictures.h"

#include "program/src/app/Presentation_wiring.h"
#include "program/src/app/Screen_wiring.h"
#include "program/src/data/Game.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_mesh_table.h"
#include "program/src/data/Module_record_files.h"
#include "program/src/data/Presentation_table.h"
#include "program/src/data/Save_files.h"
#include "program/src/screens/Initial_window.h"
#include "program/src/screens/Load_save_window.h"
#include "program/src/screens/Question_windows.h"
#include "program/src/screens/Starting_window.h"
#include "program/src/data/Campaign_start.h"
#include "program/src/shell/Module_list.h"
#include "program/src/script/Script_windows.h"
#include "program/src/services/Program_context.h"
#include "qor/core/Module_settings.h"
#include "qor/ui/qorSimple_button.h"
#include "qor/ui/Presentation_host.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

using namespace ui_pictures;

// The menus' light text: redder than any of their pictures (the dusk sky, the reeds, the slot panels).
bool light(std::uint32_t p) {
    // Strictly above 0x90 (144): a red of 144 does not count, 145 does.
    return red(p) > 0x90;
}
// Small text, its edges blended: still redder than the reeds and the slot panels behind it.
bool small_text(std::uint32_t p) {
    // A pixel with red 0x80 passes here but fails light(), which is how blended edges get counted.
    return red(p) > 0x68;
}

// Fixture that fills the program's globals with the bundled module, opens the main menu and puts
// everything back afterwards. Tests run a frame, draw, then count matching pixels inside a
// widget's rectangle.
class Main_menu_pictures : public Ui_pictures {
  protected:
    void SetUp() override {
        Ui_pictures::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here. Returning now leaves the module globals untouched.
        if (IsSkipped() || HasFatalFailure()) return;
        // Set before the two load calls below, which take no path of their own.
        current_module_path = SORV_DATA_DIR "/Modules/Duzeza/";
        current_module_name = "Duzeza";
        load_presentations_file();
        load_meshes_file();
        // The menu's texts through the table, as the program looks them up, and the choices the bundled
        // module's settings give (no tutorial): whatever an earlier test left of either.
        for (const auto& [key, text] : {std::pair{"ui_start_a_new_game", "Start a New Game"},
                                        {"ui_restore_a_saved_game", "Restore a Saved Game"},
                                        {"ui_multiplayer", "Multiplayer"},
                                        {"ui_custom_battle", "Custom Battle"},
                                        {"ui_options", "Options"},
                                        {"ui_credits", "Credits"},
                                        {"ui_exit_to_windows", "Exit"},
                                        {"ui_version_value", "Version %s"},
                                        {"ui_restore", "Restore"},
                                        {"ui_empty_slot", "Empty slot"}})
            language_string_table.set_text(qorString(key), qorString(text));
        ui.translates = true;
        // Copied before the three changes below, so that TearDown can restore the settings as they
        // were.
        saved_settings = module_settings;
        module_settings.has_tutorial = 0;
        module_settings.has_single_player = 1;
        module_settings.has_multiplayer = 1;
        install_presentation_hooks();
        install_screen_hooks();
        ui.screens_wired = true;
        input_manager.create_devices(&windows.input());
        create_all_windows();
        adopt_game(std::make_unique<Game>());
        current_game->module_name = "Duzeza";
        // Save files left by an earlier run would fill slots that must read as empty. A file that
        // does not exist makes std::remove fail, which is harmless here.
        for (int slot = 0; slot < savegame_slot_count; ++slot) {
            char path[512];
            get_savegame_file_name(path, slot, "Duzeza");
            std::remove(path);
        }
        window_manager.switch_to_window(window_initial);
        frame();
    }
    void TearDown() override {
        // The menu window exists only if SetUp got past its early return. Without this check, a
        // skipped test would overwrite module_settings with a saved_settings that was never
        // filled.
        if (window_manager.window(window_initial)) {
            window_manager.delete_all_windows();
            UI_manager.clear_screen();
            input_manager.release_devices();
            current_game = nullptr;
            reset_presentation_host();
            program_context().reset();
            question_open = false;
            module_mesh_table.destroy();
            presentation_table.presentations.reset();
            // Zeroed together with the array, so the count never promises entries that are gone.
            presentation_table.count = 0;
            current_module_path.clear();
            current_module_name.clear();
            module_settings = saved_settings;
        }
        // Outside the condition, because the base SetUp ran even when the rest was skipped, and
        // last, after this class has let go of its own state.
        Ui_pictures::TearDown();
    }
    void step(float t) override {
        // Input goes first, so the window's update sees this frame's clicks and not the last
        // frame's.
        input_manager.update(t);
        window_manager.update_current_window(t);
    }
    // Turns position and size into the two corners count() takes: a widget at x 0.1 with width 0.3
    // is searched from 0.1 to 0.4. The test may be a function or a lambda.
    template <class Test> int count_in(const qorWidget_base& w, Test test) const {
        return count(w.absolute_x, w.absolute_y, w.absolute_x + w.size_x, w.absolute_y + w.size_y, test);
    }
    Module_settings saved_settings;
    // The cast is unchecked and the pointer is dereferenced, so this is valid only between
    // create_all_windows and delete_all_windows.
    Initial_window& menu() { return *static_cast<Initial_window*>(window_manager.window(window_initial)); }
    Load_save_window& grid() {
        return *static_cast<Load_save_window*>(window_manager.window(window_load_save));
    }
};

} // namespace

TEST_F(Main_menu_pictures, ChoicesAndVersionReadBackAndRestoreOpensTheGrid) {
    ASSERT_EQ(window_manager.current_window_id(), window_initial);
    draw();
    // Set SORV_SAVE_PICTURE to a file path to keep the drawn menu as a PNG; when it is unset
    // nothing is written.
    if (const char* path = std::getenv("SORV_SAVE_PICTURE"))
        platform::save_image(path, platform::Image_file_format::png, image);
    // The label is the table's "Version %s" with the version put in place of %s.
    EXPECT_EQ(menu().version_label->display_text, qorString("Version 0.8"));
    EXPECT_GT(count_in(*menu().new_game_button, light), 20);
    EXPECT_GT(count_in(*menu().load_game_button, light), 20);
    EXPECT_EQ(count(0.5f, 0.1f, 1.0f, 0.6f, light), 0) << "nothing right of the choices";

    const qorWidget_base& restore = *menu().load_game_button;
    // Clicks 30% along the button's width and halfway up its height: at x 0.1 with width 0.4, that
    // is x 0.22.
    click(restore.absolute_x + 0.3f * restore.size_x, restore.absolute_y + 0.5f * restore.size_y);
    ASSERT_EQ(window_manager.current_window_id(), window_load_save);
    // The image still shows the menu after the click; the grid needs a frame and a new draw before
    // its pixels can be counted.
    frame();
    draw();
    EXPECT_FALSE(grid().save_mode);
    EXPECT_EQ(grid().done_button->display_text, qorString("Restore"));
    // This test adds the three channels instead of looking at red alone: 40 + 40 + 40 = 120 passes
    // the limit of 96, 30 + 30 + 30 = 90 does not.
    EXPECT_GT(
        count_in(*grid().done_button, [](std::uint32_t p) { return red(p) + green(p) + blue(p) > 0x60; }), 20)
        << "the restore button";
}

TEST_F(Main_menu_pictures, SaveModeShowsNineEmptySlots) {
    // Set before the switch, since the grid takes its mode from where it returns to: with the
    // escape window it must open for saving, while from the main menu it opened for restoring.
    grid().return_window = window_escape;
    window_manager.switch_to_window(window_load_save);
    frame();
    draw();
    ASSERT_TRUE(grid().save_mode);
    for (int slot = 0; slot < savegame_slot_count; ++slot) {
        ASSERT_NE(grid().slot_buttons[slot], nullptr) << slot;
        // The limit is only 4 pixels, against 20 for the menu's choices, because the slot text is
        // small and its edges are blended.
        EXPECT_GT(count_in(*grid().slot_buttons[slot], small_text), 4) << "\"Empty slot\" in slot " << slot;
    }
    EXPECT_EQ(count(0.0f, 0.66f, 1.0f, 0.75f, light), 0) << "above the grid";
}
