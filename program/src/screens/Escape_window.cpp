/*
 * Builds and runs the in-game pause menu: return, options, save and exit, plus save, save as and
 * quit without saving when the game's save_anytime is set. Building creates the buttons and
 * disables saving for games that are not campaigns; each update then runs one frame and acts on at
 * most one button or key. Leaving for options or the save list points that window's return_window
 * back here, while this window's own return_window says where play resumes. Both exit buttons
 * destroy the current game before the main menu is loaded.
 */
#include "program/src/screens/Escape_window.h"

#include "platform/window/Key_codes.h"
#include "program/src/data/Game.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Presentation_table.h"
#include "program/src/data/Save_files.h"
#include "program/src/screens/Loading_window.h"
#include "program/src/screens/Starting_window.h"
#include "program/src/screens/Window_builders.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/ui/Widget_builders.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorSimple_button.h"
#include "qor/ui/qorUI_manager.h"

namespace {

constexpr int presentation_game_escape = 1;
constexpr std::uint32_t text_centred = 0x10;

qorSimple_button* escape_button(qorPopup& root, const char* name, const char* text) {
    return add_text_button(root, name, qorString(text), -1.0f, -1.0f, 0.0f, 0);
}

} // namespace

// Answers true only when save_game returns 0, and shows the confirmation only then. Save and exit
// calls save_game directly instead, so it leaves without this message.
bool save_current_game(int slot, const char* name) {
    if (save_game(slot, name) != 0) return false;
    UI_manager.display_message(language_string_table.get_text("ui_game_saved"), message_colour_white);
    return true;
}

void Escape_window::build() {
    UI_manager.clear_screen();
    root = add_window_root("escape", false);
    return_button = escape_button(*root, "return_button", "ui_return_to_game");
    options_button = escape_button(*root, "options_button", "ui_options");
    save_exit_button = escape_button(*root, "save_exit_button", "ui_save_and_exit");
    return_button->set_size(0.25f, 0.05f);
    return_button->set_text_flags(text_centred);
    options_button->set_text_flags(text_centred);
    // Quick battles, the main menu's game and multiplayer games are not campaigns to save.
    const bool not_a_campaign = !current_game || current_game->special_start;
    if (not_a_campaign) save_exit_button->disable();
    // Cleared first because the branch below may be skipped; otherwise pointers from an earlier
    // build would remain.
    save_button = save_as_button = exit_button = nullptr;
    if (current_game && current_game->save_anytime) {
        save_button = escape_button(*root, "save_button", "ui_save");
        save_as_button = escape_button(*root, "save_as_button", "ui_save_as");
        exit_button = escape_button(*root, "exit_button", "ui_quit_without_saving");
        if (not_a_campaign) {
            save_button->disable();
            save_as_button->disable();
        }
    }
    logo = add_game_logo(*root);
    const int shown = show_presentation_in_window(
        runtime, *root, presentation_table.engine_codes[presentation_game_escape], nullptr);
    // The fallback covers both a negative result and a presentation that left the background slot
    // empty. The background has to be set before its material is replaced, since the next line
    // dereferences that slot's mesh.
    if (shown < 0 || !root->meshes[widget_slot_background]) {
        set_load_menu_background(*root);
        root->meshes[widget_slot_background]->set_material(resource_manager.get_material("escape_menu"));
    }
    UI_manager.scaled_layout_force = 1;
    UI_manager.wide_layout_option = 1;
}

void Escape_window::close() {
    root = nullptr;
    close_and_clear_screen();
}

void Escape_window::update(float) {
    runtime.run_frame();
    const bool save_and_exit = took_click(save_exit_button);
    // Quitting without saving shares this branch, but skips the save below and goes straight to
    // destroying the game.
    if (save_and_exit || took_click(exit_button)) {
        if (!current_game) return;
        current_game->update_difficulty_average();
        // A failed save keeps the game and this screen: the save's message says why.
        if (save_and_exit && save_game(-1) != 0) return;
        destroy_game();
        open_loading_window(loading_main_menu, 0);
    } else if (took_click(options_button)) {
        if (Game_window* options = window_manager.window(window_options))
            options->return_window = window_escape;
        window_manager.switch_to_window(window_options);
    } else if (took_click(save_button)) {
        // A failed save keeps the menu open, so the player can try again or choose another way
        // out.
        if (save_current_game(-1, nullptr)) window_manager.switch_to_window(return_window);
    } else if (took_click(save_as_button)) {
        if (Game_window* list = window_manager.window(window_load_save)) list->return_window = window_escape;
        window_manager.switch_to_window(window_load_save);
    } else if (took_click(return_button) || input_manager.key_went_down(key_escape) ||
               input_manager.key_went_down(key_gamepad_start)) {
        window_manager.switch_to_window(return_window);
    }
}
