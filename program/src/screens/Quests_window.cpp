/*
 * Shows the quest log: a scrolling list of the quests already given, either unfinished or
 * finished, and the text, dates and progress of the one clicked. build collects the matching quest
 * indices into listed_quests and makes one button per entry, so row i of the buttons and entry i
 * of listed_quests always belong together. update turns a click into a row, and show_quest_details
 * turns the row into a quest. Changing tab sets open_mode and opens the window again, which
 * rebuilds the list.
 */
#include "program/src/screens/Quests_window.h"

#include "platform/window/Key_codes.h"
#include "program/src/data/Game.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Quest.h"
#include "program/src/data/Script_variables.h"
#include "program/src/screens/Window_builders.h"
#include "program/src/script/Game_scripts.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/Game_script_codes.h"
#include "qor/core/Safe_format.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorError.h"
#include "qor/render/qorMesh.h"
#include "qor/ui/Widget_builders.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorImage_widget.h"
#include "qor/ui/qorScrollable_widget.h"
#include "qor/ui/qorScrollbar_widget.h"
#include "qor/ui/qorSimple_button.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>

namespace {

constexpr float line_height = 0.04f;
constexpr std::uint32_t quest_line_highlight = 0xFFFFF09B;

// Null without a game or for an index outside the game's quests, so callers test the result
// instead of the index.
const Quest* quest_at(int index) {
    const Game* game = current_game;
    return game && index >= 0 && index < game->quest_count ? &game->quests[index] : nullptr;
}

bool shows_progression(const Quest& quest) {
    return (quest.flags & quest_flag_shows_progression) != 0;
}

// The same word also holds the given and finished bits that collect_quests tests, so the mask has
// to stay. A low byte of 0x32 reads as 50.
int progression(const Quest& quest) {
    return static_cast<int>(quest.state_words[0] & 0xFF);
}

// The doubled percent sign prints one, so a quest at 50 reads as its name followed by (50%).
qorString list_line(const Quest& quest) {
    if (shows_progression(quest))
        return safe_format("%s (%d%%)", {quest.translated_name, progression(quest)});
    return quest.translated_name;
}

// The translated text is itself the format string, so its placeholders must suit the arguments
// passed for that key.
qorString language_format(const char* key, std::initializer_list<Format_arg> args) {
    return safe_format(language_string_table.get_text(key).c_str(), args);
}

} // namespace

void Quests_window::collect_quests() {
    const Game* game = current_game;
    listed_count = 0;
    if (!game) return;
    // The limit is checked against all the game's quests, given or not, because any of them may
    // end up in the list. The loop repeats the bound to stay inside listed_quests.
    if (game->quest_count > max_listed_quests)
        fatal_error("%s", language_string_table.get_text("ui_too_many_quests").c_str());
    for (int q = 0; q < game->quest_count && q < max_listed_quests; ++q) {
        const std::uint32_t status = game->quests[q].state_words[0];
        if (!(status & quest_status_given)) continue;
        const bool finished = (status & quest_status_finished) != 0;
        // Mode 0 lists unfinished quests and mode 1 finished ones; a quest not yet given appears
        // in neither.
        if ((open_mode == 0 && !finished) || (open_mode == 1 && finished)) listed_quests[listed_count++] = q;
    }
}

void Quests_window::build() {
    UI_manager.clear_screen();
    root = add_window_root("quests", false);
    root->set_mesh_fill(find_resource_mesh_copy("quests_window"), widget_slot_background);
    detail_text = add_text_label(*root, qorString(), 0.58f, 0.21875f, 0.39f, 0.3f);
    detail_text->set_text_flags(257);
    detail_text->set_text_size(0.025f, 0.025f);
    // Shares the rectangle of detail_text but is a widget of its own, so it can be hidden for
    // quests without progression.
    progress_text = add_text_label(*root, qorString(), 0.58f, 0.21875f, 0.39f, 0.3f);
    progress_text->set_text_flags(16);
    progress_text->set_text_size(0.025f, 0.025f);
    done_button = add_defined_medium_button(*root, "done", qorString("ui_done"), 0.7f, 0.09f, 0.04f);
    active_button =
        add_defined_medium_button(*root, "active", qorString("ui_active_quests"), 0.1f, 0.04f, 0.04f);
    finished_button =
        add_defined_medium_button(*root, "finished", qorString("ui_finished_quests"), 0.28f, 0.04f, 0.04f);
    // Both tabs are toggles, and the one matching open_mode starts pressed to show which list is
    // open.
    active_button->mode = finished_button->mode = button_toggle;
    (open_mode == 0 ? active_button : finished_button)->set_int_value(1);

    // The selection is a row number, not a quest index, so it means nothing once the list is
    // collected anew.
    selected_quest = -1;
    collect_quests();
    // The container grows with the rows but never falls below 0.56. 11 quests need 0.53 and get
    // 0.56; 12 need 0.57 and get it; 20 make it 0.89.
    const float h = std::max(static_cast<float>(listed_count) * line_height + 0.09f, 0.56f);
    qorString name = root->name;
    name.append_c_string("_quests");
    list_container = new qorContainer_widget(name);
    list_container->set_position(0.0f, 0.0f);
    list_container->set_size(0.32f, h);
    list_container->set_mesh(make_background_quad(0.32f, h, 0xFF000000), widget_slot_background);
    std::fill(std::begin(quest_buttons), std::end(quest_buttons), nullptr);
    for (int i = 0; i < listed_count; ++i) {
        auto* button = new qorSimple_button;
        // Heights count upwards, so rows are placed down from the top edge. At h = 0.56 the first
        // stands at 0.51 and the second at 0.47.
        button->set_position(0.01f, h - 0.05f - static_cast<float>(i) * line_height);
        button->set_size(0.3f, line_height);
        button->set_text_size(0.7f * line_height, 0.7f * line_height);
        button->set_color(0xFFFFFFFF);
        button->set_highlight_color(quest_line_highlight);
        list_container->add_child(button);
        button->set_text(list_line(current_game->quests[listed_quests[i]]));
        quest_buttons[i] = button;
    }
    qorScrollbar_widget* bar = add_scroll_bar(*root, 0.48f, 0.1f, 0.02f, 0.6f);
    scroll_area = add_scrollable(list_container, bar, 0.1f, 0.11f, 0.32f, 0.58f);
    root->add_child(scroll_area);
}

void Quests_window::close() {
    // Only drops the window's pointers; the widgets are left to the screen clearing at the end.
    root = nullptr;
    detail_text = progress_text = nullptr;
    done_button = active_button = finished_button = nullptr;
    std::fill(std::begin(quest_buttons), std::end(quest_buttons), nullptr);
    close_and_clear_screen();
}

void Quests_window::show_quest_details() {
    if (selected_quest < 0 || selected_quest >= listed_count) return;
    // Two steps lead to the quest: the row gives an entry of listed_quests, and that entry is the
    // index into the game's quests.
    const Quest* quest = quest_at(listed_quests[selected_quest]);
    if (!quest || !detail_text) return;
    detail_text->set_text(quest->translated_text);
    // One widget carries several texts: the body from set_text, then the name, date, elapsed days
    // and third text as further meshes, each lower than the one before.
    detail_text->build_text_mesh(quest->translated_name, 0.0f, 0.43125f);
    const auto given_hours = static_cast<std::int32_t>(quest->state_words[2]);
    // Emptied first so that text from an earlier script call cannot pass for the date. The script
    // gets the day and the full hour count: 50 hours give 2 and 50.
    script_result_string().clear();
    call_game_script_2(script_game_get_date_text, given_hours / 24, given_hours);
    detail_text->build_text_mesh(language_format("ui_given_on_date", {script_result_string()}), 0.0f,
                                 0.38125f);
    const auto now_hours = static_cast<std::int64_t>(Clocks[1] / ticks_per_unit);
    // Each time is cut to whole days before subtracting, so this counts midnights passed, not full
    // 24-hour spans. Given at hour 47 and read at hour 49, it is 2 - 1 = 1 day.
    const int days = static_cast<int>(now_hours / 24 - given_hours / 24);
    detail_text->build_text_mesh(language_format("ui_days_since_given", {days}), 0.0f, 0.35f);
    detail_text->build_text_mesh(quest->third_text, 0.0f, 0.31875f);
    detail_text->set_color(detail_text->colour);
    if (shows_progression(*quest)) {
        progress_text->set_text(language_format("ui_quest_progression_number", {progression(*quest)}));
        progress_text->show();
    } else {
        // Needed because the number of the previously selected quest would otherwise stay on
        // screen.
        progress_text->hide();
    }
}

// Returns true whenever the tab was clicked, even if the list stays the same, so that update ends
// its frame there.
bool Quests_window::switch_tab(qorSimple_button* tab, int mode) {
    if (!took_click(tab)) return false;
    if (open_mode == mode) {
        // A click on the open tab would release its toggle, so it is pressed again and the list is
        // kept.
        tab->set_int_value(1);
        return true;
    }
    // Set before the switch, because build reads the mode to choose the quests and the pressed
    // tab.
    open_mode = mode;
    window_manager.switch_to_window(window_quests);
    return true;
}

void Quests_window::update(float) {
    if (UI_manager.wheel_sum != 0 && scroll_area && scroll_area->vertical_bar) {
        scroll_area->vertical_bar->scroll_by_wheel(static_cast<float>(UI_manager.wheel_sum));
        // The bar was moved by code rather than by the player's drag, so the event is posted by
        // hand after the move.
        scroll_area->vertical_bar->post_event(widget_event_activated);
    }
    for (int i = 0; i < listed_count; ++i)
        if (took_click(quest_buttons[i])) {
            selected_quest = i;
            show_quest_details();
        }
    // Stops after a tab click, since the window may just have been reopened and the buttons below
    // should not be polled in the same frame.
    if (switch_tab(active_button, 0) || switch_tab(finished_button, 1)) return;
    if (took_click(done_button) || input_manager.key_pressed(key_escape))
        window_manager.switch_to_window(return_window);
}
