/*
 * Turns a stored log string or the recent on-screen lines into one scrolled hyperlink text and
 * handles the input on it. The build picks the source from open_mode. A click on either log tab
 * runs build_log again, which clears the screen and replaces the widgets, so update returns right
 * after it. A link or a notes tab stores its subject in the game and then switches to the notes
 * window, in that order because the switch builds the new window at once.
 */
#include "program/src/screens/Game_log_window.h"

#include "platform/window/Key_codes.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/data/Game.h"
#include "program/src/missions/Mission.h"
#include "program/src/screens/Pending_actions.h"
#include "program/src/screens/Window_builders.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/ui/Widget_builders.h"
#include "qor/ui/Widget_definition.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorHyperlink_text_widget.h"
#include "qor/ui/qorScrollable_widget.h"
#include "qor/ui/qorScrollbar_widget.h"
#include "qor/ui/qorSimple_button.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>

namespace {

// The scroll bar starts at y 0.08 and is 0.64 long, so the view reaches up to 0.72.
constexpr float view_top = 0.08f;
constexpr float view_height = 0.64f;
constexpr float text_width = 0.915f;

} // namespace

std::string game_log_text(const char* log, int length) {
    // Three pieces make one entry, so 100 entries are 300 pieces. Counting back by whole entries
    // makes the tail begin on a date, provided the log itself is made of whole triples.
    constexpr int tail_pieces = 3 * game_log_shown_entries;
    // The start of the piece tail_pieces from the end: after the separator that many from the end.
    int start = 0;
    int separators = 0;
    // Runs from the end, so a long log costs no more than its tail. With fewer than 300 separators
    // the start stays 0 and the whole log is read.
    for (int i = length - 1; i >= 0; --i)
        if (log[i] == '|' && ++separators == tail_pieces) {
            start = i + 1;
            break;
        }
    if (separators < 2) {
        // Fewer than three pieces in the tail: is it the whole log?
        int total = 0;
        for (int i = 0; i < length && total < 2; ++i)
            total += log[i] == '|';
        if (total < 2) return std::string();
    }
    std::string text;
    std::string pieces[3];
    int filled = 0;
    int piece_start = start;
    // The step at i == length stands in for a separator after the last piece. "d1|c1|t1|d2|c2|t2"
    // gives "d1", tab, "t1", newline, "d2", tab, "t2"; the middle piece is dropped, and so is a
    // last group of fewer than three.
    for (int i = start; i <= length; ++i) {
        if (i < length && log[i] != '|') continue;
        pieces[filled++].assign(log + piece_start, static_cast<std::size_t>(i - piece_start));
        piece_start = i + 1;
        if (filled < 3) continue;
        filled = 0;
        text += pieces[0];
        text += '\t';
        text += pieces[2];
        text += '\n';
    }
    if (!text.empty()) text.pop_back();
    return text;
}

// The pointers are dropped along with the widgets they point to, which go with the screen.
void Game_log_window::close() {
    root = nullptr;
    log_text = nullptr;
    scroller = nullptr;
    std::fill(std::begin(tab_buttons), std::end(tab_buttons), nullptr);
    close_and_clear_screen();
}

void Game_log_window::build_log(bool game_log) {
    UI_manager.clear_screen();
    root = add_window_root("game_log", false);
    root->set_mesh_fill(find_resource_mesh_copy("game_log_window"), widget_slot_background);

    log_text = new qorHyperlink_text_widget;
    log_text->set_text_flags(0x300);
    log_text->set_position(0.0f, 0.0f);
    log_text->set_text_size(0.02f, 0.02f);
    log_text->set_color(0xff000000);
    log_text->set_size(text_width, 0.1f);
    std::string text;
    if (game_log) {
        const Game* game = current_game;
        // Without a game the text stays empty and the window is still built.
        if (game) {
            const qorString& log = game->campaign_values.text_1105;
            text = game_log_text(log.c_str(), log.length());
        }
    } else {
        for (const qorString& line : UI_manager.history) {
            text += line.c_str();
            text += '\n';
        }
        if (!text.empty()) text.pop_back();
    }
    log_text->set_text(qorString(text.c_str()));
    // Read after set_text, because the height follows from the text; the 0.1 given above is just a
    // start value.
    const float h = log_text->size_y + 0.001f;
    qorString name = root->name;
    name.append_c_string("_log_collection");
    auto* collection = new qorContainer_widget(name);
    collection->set_position(0.0f, 0.0f);
    collection->set_size(text_width, h);
    collection->add_child(log_text);
    qorScrollbar_widget* bar = add_scroll_bar(*root, 0.95f, view_top, 0.02f, view_height);
    // A log shorter than the view is moved up so that its top edge stays at 0.72: with h = 0.2 the
    // scroller is 0.2 high and starts at 0.08 + 0.44 = 0.52.
    const float v = std::min(h, view_height);
    scroller =
        add_scrollable(collection, bar, 0.03f, view_top + std::max(view_height - v, 0.0f), text_width, v);
    root->add_child(scroller);
    scroller->update_scrollbars();

    const bool single_player = current_network_role() == 0;
    add_note_tab_row(*root, tab_buttons, single_player);
    if (single_player) {
        // The tab already on show is marked and disabled, so it cannot ask for the same build
        // again.
        qorSimple_button* shown = tab_buttons[game_log ? tab_game_log : tab_recent_messages];
        shown->set_int_value(1);
        shown->disable();
    }

    // A drag of 5000 thumb lengths overshoots the track to bring the bar to its end; the posted
    // event then reports the move as the wheel code in update does.
    bar->set_value_from_drag(bar->get_thumb_offset() - 5000.0f * bar->thumb_length);
    bar->post_event(widget_event_activated);
}

void Game_log_window::update(float dt) {
    const bool single_player = current_network_role() == 0;
    // A multiplayer battle does not wait for this window: its frame is run from here.
    if (!single_player && has_current_mission()) current_mission().update_frame(dt, true);
    if (took_click(tab_buttons[tab_game_log])) {
        build_log(true);
        return;
    }
    if (took_click(tab_buttons[tab_recent_messages])) {
        build_log(false);
        return;
    }
    if (UI_manager.wheel_sum != 0 && scroller && scroller->vertical_bar) {
        scroller->vertical_bar->scroll_by_wheel(static_cast<float>(UI_manager.wheel_sum));
        scroller->vertical_bar->post_event(widget_event_activated);
    }
    Game* game = current_game;
    auto open_notes = [&](int category, int entry) {
        if (!game) return;
        // The notes inherit this window's own return target, so leaving them goes where leaving
        // the log would have gone and not back to the log.
        if (Game_window* notes = window_manager.window(window_notes)) notes->return_window = return_window;
        game->notes_subject_kind = category;
        game->notes_subject_id = entry;
        window_manager.switch_to_window(window_notes);
    };
    // The clicked rectangle is an index into the parallel lists kinds and object_ids; it is
    // checked against the list before use, and a negative one means no link.
    if (single_player && log_text && log_text->take_event(widget_event_activated) &&
        log_text->clicked_rect >= 0 && log_text->clicked_rect < static_cast<int>(log_text->kinds.size())) {
        const auto at = static_cast<std::size_t>(log_text->clicked_rect);
        open_notes(log_text->kinds[at], log_text->object_ids[at]);
        return;
    }
    for (int tab = tab_quests; tab <= tab_factions; ++tab)
        if (took_click(tab_buttons[tab])) {
            open_notes(note_kind_of_tab(tab), 0);
            return;
        }
    if (took_click(tab_buttons[tab_return]) || input_manager.key_pressed(key_escape)) {
        if (return_window == NO_RETURN_WINDOW)
            run_pending_game_action();
        else
            window_manager.switch_to_window(return_window);
    }
}
