/*
 * Shows the campaign statistics and carries out the export and import of the player character. The
 * build asks a module script for each line of the board and lays the texts out as widgets. After
 * that the update turns clicks into work spread over several frames: a question pushed over the
 * window writes its reply into export_answer or import_answer, and a later frame that finds 0
 * there does the deed. The outcome, good or bad, is told through the same question window.
 */
#include "program/src/screens/Stats_window.h"

#include "program/src/data/Character_file.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Troop.h"
#include "program/src/screens/Question_windows.h"
#include "program/src/screens/Window_builders.h"
#include "program/src/script/Game_scripts.h"
#include "platform/system/User_folders.h"
#include "qor/core/Game_script_codes.h"
#include "qor/core/Safe_format.h"
#include "qor/ui/Widget_builders.h"
#include "qor/ui/qorCheck_box_widget.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorImage_widget.h"
#include "qor/ui/qorSimple_button.h"
#include "qor/ui/qorText_box.h"
#include "qor/ui/qorUI_manager.h"

namespace {

// The board's height is also where its first line stands: with a step of 0.03 the ten lines run
// from 0.63 down to 0.63 - 9 * 0.03 = 0.36.
constexpr float board_top = 0.63f;
constexpr float line_step = 0.03f;

// Without a player troop the name is empty, so the messages can still be put together.
qorString player_name() {
    const Troop* troop = player_troop();
    return troop ? troop->get_name() : qorString();
}

qorString language_format(const char* key, std::initializer_list<Format_arg> args) {
    return safe_format(language_string_table.get_text(key).c_str(), args);
}

void show_message_over(const qorString& text) {
    auto* question = static_cast<Yes_no_window*>(window_manager.window(window_question));
    if (!question) return;
    question->show_message(qorString(), text);
    window_manager.push_window(window_question);
}

// Returns at once; the reply arrives later through the pointer, so answer must outlive the
// question. The callers pass members of the window and set them to -1 first.
void ask_over(const qorString& text, std::int32_t* answer) {
    auto* question = static_cast<Yes_no_window*>(window_manager.window(window_question));
    if (!question) return;
    question->ask(text, language_string_table.get_text("ui_yes"), language_string_table.get_text("ui_no"),
                  answer);
    window_manager.push_window(window_question);
}

void export_player_character() {
    const std::string path = character_file_path();
    if (!path.empty() && export_character(path)) {
        show_message_over(language_format("ui_character_playername_exported_successfully", {player_name()}));
        return;
    }
    // A full disk or a folder without rights must not pass for an export.
    show_message_over(language_format("ui_unable_to_write_character_file", {qorString(path.c_str())}));
}

void import_player_character() {
    const std::string path = character_import_path();
    if (!path.empty() && import_character(path)) {
        // The name is read after the import, so the message names the character as it now is.
        show_message_over(language_format("ui_character_playername_imported_successfully", {player_name()}));
        return;
    }
    show_message_over(language_string_table.get_text("ui_unable_to_open_import_file"));
}

} // namespace

void Stats_window::build() {
    UI_manager.clear_screen();
    root = add_window_root("stats", false);
    root->set_mesh_fill(find_resource_mesh_copy("meeting_window"), widget_slot_background);
    done_button = add_defined_medium_button(*root, "done_button", qorString("ui_done"), 0.7f, 0.09f, 0.04f);
    // A 0 left over from an earlier visit would start an export or import on the first frame.
    export_answer = import_answer = -1;
    export_button =
        add_longer_button(*root, language_string_table.get_text("ui_export_character"), 0.5f, 0.6f, 0.04f);
    import_button =
        add_longer_button(*root, language_string_table.get_text("ui_import_character"), 0.5f, 0.5f, 0.04f);
    qorString board_name = root->name;
    board_name.append_c_string("_text");
    statistics_board = new qorBoard_widget(board_name);
    statistics_board->set_position(0.05f, 0.0f);
    statistics_board->set_size(0.43f, board_top);
    statistics_board->set_text_size(0.02f, 0.02f);
    statistics_board->set_color(0xFF000000);
    for (int i = 0; i < statistics_lines; ++i) {
        // The scripts share one result string. Cleared before each call, it gives an empty line
        // when the script writes nothing, instead of the previous line again.
        script_result_string().clear();
        call_game_script_2(script_game_get_statistics_line, i, 0);
        qorWidget_base* line = add_text_widget(*statistics_board, "", script_result_string(), 0.0f,
                                               board_top - static_cast<float>(i) * line_step, 0.02f);
        line->set_color(0xFF000000);
    }
    root->add_child(statistics_board);
}

void Stats_window::close() {
    root = nullptr;
    done_button = nullptr;
    import_button = export_button = nullptr;
    statistics_board = nullptr;
    close_and_clear_screen();
}

// One branch runs a frame, answers before clicks. An answer goes back to -1 before its work
// starts, so one yes does the work once.
void Stats_window::update(float) {
    if (export_answer == 0) {
        export_answer = -1;
        export_player_character();
    } else if (import_answer == 0) {
        import_answer = -1;
        import_player_character();
    } else if (took_click(import_button)) {
        // Asked for here so that the player is not questioned about a file that cannot be found.
        if (!character_import_path().empty()) {
            import_answer = -1;
            ask_over(language_string_table.get_text("ui_are_you_sure_you_want_to_import_the_character"),
                     &import_answer);
        } else {
            show_message_over(language_string_table.get_text("ui_unable_to_find_character_import_file"));
        }
    } else if (took_click(export_button)) {
        const std::string path = character_file_path();
        if (!path.empty() && platform::file_exists(path)) {
            export_answer = -1;
            ask_over(language_format("ui_export_file_for_character_playername_already_exists_overwrite",
                                     {player_name()}),
                     &export_answer);
        } else {
            // With nothing to overwrite the yes is given here and the next update exports. An
            // empty path comes this way too and ends in the failure message.
            export_answer = 0;
        }
    } else if (took_click(done_button)) {
        window_manager.switch_to_window(return_window);
    }
}
