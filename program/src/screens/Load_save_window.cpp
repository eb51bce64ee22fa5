/*
 * Shows the save slots as a grid of buttons and turns clicks into a load, a save or a delete.
 * build reads the slot list and creates the widgets, then update polls them. Where a question is
 * needed, update hands the question window the address of an answer field and switches to it;
 * follow_answers acts on the value in a later update. selected_slot indexes both slots and
 * slot_buttons, so the two arrays must stay in step.
 */
#include "program/src/screens/Load_save_window.h"

#include "platform/window/Key_codes.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_variable.h"
#include "program/src/data/Troop.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Module_folders.h"
#include "program/src/screens/Escape_window.h"
#include "program/src/screens/Initial_window.h"
#include "program/src/screens/Loading_window.h"
#include "program/src/screens/Question_windows.h"
#include "program/src/screens/Starting_window.h"
#include "program/src/screens/Window_builders.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/ui/Widget_builders.h"
#include "qor/ui/Widget_definition.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorSimple_button.h"
#include "qor/ui/qorUI_manager.h"

#include <cstdio>
#include <string>

namespace {

constexpr int columns = 3;
constexpr std::uint32_t error_colour = 0xFFFF0000;

float variable(const char* key) {
    return game_variable(key);
}

qorString translated(const char* key) {
    return language_string_table.get_text(key);
}

// The height comes from a variable named after the definition: "save_b_done" reads
// "save_b_done_h". The zero position is passed before the definition is applied to the finished
// button.
qorSimple_button* short_button(qorPopup& root, const char* text, const char* definition) {
    const std::string height_key = std::string(definition) + "_h";
    qorSimple_button* button =
        add_short_button(root, translated(text), 0.0f, 0.0f, variable(height_key.c_str()));
    apply_widget_definition(qorString(definition), button);
    return button;
}

// The cast is unchecked, so the window registered as window_question has to be a Yes_no_window. A
// null passes through, and callers test for it.
Yes_no_window* question_window() {
    return static_cast<Yes_no_window*>(window_manager.window(window_question));
}

} // namespace

// Walks the text by UTF-8 lead byte, and the limit counts bytes, not characters. With 126 bytes
// kept, a two-byte character would make 128, over 127, so the name ends at 126.
qorString clean_save_name(const qorString& typed) {
    qorString name;
    const char* text = typed.c_str();
    const int length = typed.length();
    for (int i = 0; i < length;) {
        // Unsigned matters: where char is signed, bytes from 0x80 up would be negative, fall below
        // 0x20 and be dropped as control characters.
        const auto c = static_cast<unsigned char>(text[i]);
        // A character is kept whole or not at all, so the cut never splits one.
        int bytes = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        // A sequence cut short at the end of the input is clamped, so the append does not read
        // past the text.
        if (i + bytes > length) bytes = length - i;
        if (c < 0x20 || c == 0x7F) {
            i += 1;
            continue;
        }
        // Stops instead of skipping, so a shorter character further on cannot slip in after a gap.
        if (name.length() + bytes > save_name_max_length) break;
        name.append_bytes(text + i, bytes);
        i += bytes;
    }
    return name;
}

void Load_save_window::build() {
    // Fixed here for the whole build: it decides below which slots get buttons and what the done
    // button says.
    save_mode = return_window == window_escape;
    UI_manager.clear_screen();
    root = add_window_root("load_save", true);
    // Has to come before the buttons, since add_slot_button takes its texts from slots.
    read_savegame_slot_list(slots, current_module_name.c_str());
    for (qorSimple_button*& button : slot_buttons)
        button = nullptr;
    // When loading, an empty slot gets no button and its pointer stays null; when saving, it is
    // offered as a target.
    for (int slot = 0; slot < savegame_slot_count; ++slot)
        if (slots[slot].exists || save_mode) add_slot_button(slot);
    // Starts with nothing picked and both answers pending, so an answer left from an earlier
    // opening is not acted on.
    selected_slot = delete_answer = save_answer = -1;
    done_button = short_button(*root, save_mode ? "ui_save" : "ui_restore", "save_b_done");
    done_button->disable();
    cancel_button = short_button(*root, "ui_cancel", "save_b_cancel");
    delete_button = short_button(*root, "ui_delete", "save_b_delete");
    delete_button->disable();
}

// Slots fill the grid row by row: slot 5 with three columns gives row 1, column 2. Rows are
// subtracted from y, so later ones get smaller y values.
void Load_save_window::add_slot_button(int slot) {
    const int row = slot / columns, column = slot % columns;
    const float x = variable("save_b_save_x") + static_cast<float>(column) * variable("save_b_save_x_a");
    const float y = variable("save_b_save_y") - static_cast<float>(row) * variable("save_b_save_y_a");
    qorSimple_button* button = add_restore_game_button(
        *root, qorString(), x, y, variable("save_b_save_size_y"), variable("save_b_save_button_h"));
    button->mode = button_toggle;
    const float text_size = variable("save_b_save_t_s");
    button->set_text_size(text_size, text_size);
    button->set_highlight_color(game_variable_hex("save_b_save_t_h_c"));
    const Savegame_slot_entry& entry = slots[slot];
    if (!save_mode || entry.exists) {
        button->build_text_mesh(entry.save_name, variable("save_t_name_x"), variable("save_t_name_y"));
        button->build_text_mesh(entry.date_text, variable("save_t_info_x"), variable("save_t_info_y"));
        // One label at most is shown, and the first match wins: a wrong file type hides both
        // version mismatches.
        const char* error = entry.wrong_file_type               ? "Incrct. File Type!"
                            : entry.incompatible_file_version   ? "Incomp. File Ver.!"
                            : entry.incompatible_module_version ? "Incomp. Mod. Ver.!"
                                                                : nullptr;
        if (error)
            button->build_text_mesh(qorString(error), variable("save_t_error_x"), variable("save_t_error_y"));
    } else {
        button->build_text_mesh(translated("ui_empty_slot"), variable("save_t_name_x"),
                                variable("save_t_name_y"));
    }
    button->set_color(game_variable_hex("save_b_save_t_c"));
    slot_buttons[slot] = button;
}

// Drops the widget pointers along with the screen they belong to. The selection and the answers
// are left alone here; build resets them.
void Load_save_window::close() {
    root = nullptr;
    for (qorSimple_button*& button : slot_buttons)
        button = nullptr;
    done_button = cancel_button = delete_button = nullptr;
    close_and_clear_screen();
}

// Needs the widgets from build, as the done and delete buttons are used without a null test. The
// old button is reset before the new one is set, so picking the same slot again ends at 1, still
// selected.
void Load_save_window::select_slot(int slot) {
    if (selected_slot >= 0 && slot_buttons[selected_slot]) slot_buttons[selected_slot]->set_int_value(0);
    selected_slot = slot;
    if (slot < 0) {
        done_button->disable();
        delete_button->disable();
        return;
    }
    if (slot_buttons[slot]) slot_buttons[slot]->set_int_value(1);
    done_button->enable();
    // An empty slot can be saved into but has no file to delete.
    if (slots[slot].exists)
        delete_button->enable();
    else
        delete_button->disable();
}

// Handles slot clicks first, so the done button already works on the new selection. Branches that
// switch windows return at once, and the answers are looked at last, when nothing else took the
// call.
void Load_save_window::update(float) {
    for (int slot = 0; slot < savegame_slot_count; ++slot)
        if (took_click(slot_buttons[slot])) select_slot(slot);
    if (selected_slot >= 0 && took_click(done_button)) {
        const Savegame_slot_entry& entry = slots[selected_slot];
        if (!save_mode) {
            // A file the program cannot read stays where it is, and the player learns why.
            if (!entry.problem.empty()) {
                // The selection is kept, and the call goes on to the cancel and delete checks.
                UI_manager.display_message(qorString(entry.problem.c_str()), error_colour);
            } else if (!(entry.wrong_file_type || entry.incompatible_file_version ||
                         entry.incompatible_module_version)) {
                // The running game is torn down before the loading window opens with the chosen
                // slot. An unreadable or mismatched file never gets this far, so the current game
                // survives a refused load.
                destroy_game();
                if (auto* menu = dynamic_cast<Initial_window*>(window_manager.window(window_initial)))
                    menu->scene_started = 0;
                open_loading_window(loading_saved_game, selected_slot);
                return;
            }
        } else if (Yes_no_window* question = question_window()) {
            // Back to pending before the question gets the address; an old 0 would count as a
            // confirmation.
            save_answer = -1;
            // An existing save offers its own name again. An empty slot offers the player troop's
            // name, provided a game exists and the troop index is in range.
            qorString offered = entry.save_name;
            if (!entry.exists && current_game && current_game->player_troop >= 0 &&
                current_game->player_troop < current_game->troop_count)
                offered = current_game->troops[current_game->player_troop].get_name();
            question->ask_for_text(translated("ui_set_save_file_name"), translated("ui_ok"),
                                   translated("ui_cancel"), offered, &save_answer, &new_save_name);
            window_manager.switch_to_window(window_question);
            return;
        }
    }
    if (took_click(cancel_button)) {
        window_manager.switch_to_window(return_window);
        return;
    }
    // The delete key bypasses the button, so the disabled flag is tested here by hand; otherwise
    // the key could ask about an empty slot.
    const bool delete_asked =
        took_click(delete_button) || (input_manager.key_went_down(key_delete) && delete_button &&
                                      !(delete_button->state_flags & widget_disabled));
    if (delete_asked && selected_slot >= 0) {
        if (Yes_no_window* question = question_window()) {
            delete_answer = -1;
            question->ask(translated("ui_confirm_delete_game"), translated("ui_yes"), translated("ui_no"),
                          &delete_answer);
            window_manager.switch_to_window(window_question);
        }
        return;
    }
    follow_answers();
}

// Each answer is set back to -1 before it is acted on, so one confirmation runs once. A 1 matches
// neither test and stays without effect until the next question resets it.
void Load_save_window::follow_answers() {
    if (delete_answer == 0 && selected_slot >= 0) {
        delete_answer = -1;
        char path[512];
        get_savegame_file_name(path, selected_slot, current_module_name.c_str());
        // A failed removal shows a message, but the switch back to this window follows either way.
        if (std::remove(path) != 0)
            UI_manager.display_message(translated("ui_error_removing_file"), error_colour);
        window_manager.switch_to_window(window_load_save);
        return;
    }
    if (save_answer != 0 || selected_slot < 0) return;
    save_answer = -1;
    const qorString name = clean_save_name(new_save_name);
    // A failed save keeps this screen: the save's red message says why.
    if (!save_current_game(selected_slot, name.c_str())) return;
    // Updated after the save has succeeded, so a failed one leaves the game's earlier name in
    // place.
    if (current_game) current_game->save_name = name;
    window_manager.switch_to_window(return_window);
}
