/*
 * Gives the rest of the program one service object through which to query, fill and push game
 * windows. Each method that needs a particular window looks it up in window_manager at the time of
 * the call, so no window pointer is kept between calls. A window that does not exist turns the
 * request into no action, 0 or null. Questions and messages are filled in first and pushed second.
 */
#include "program/src/app/Screen_wiring.h"

#include "program/src/data/Campaign_start.h"
#include "program/src/data/Save_files.h"
#include "program/src/missions/Mission.h"
#include "program/src/screens/Starting_window.h"
#include "program/src/services/Program_context.h"
#include "program/src/screens/Game_window.h"
#include "program/src/screens/Group_window.h"
#include "program/src/screens/Tactical_window.h"
#include "program/src/screens/Inventory_window.h"
#include "program/src/screens/Multiplayer_client_window.h"
#include "program/src/screens/Question_windows.h"
#include "program/src/script/Script_windows.h"
#include "qor/ui/Presentation_runtime.h"
#include "qor/ui/qorUI_manager.h"

namespace {

// Dereferences the table's answer directly, so a caller must first have checked that
// window_question exists.
Yes_no_window& question_window() {
    return *static_cast<Yes_no_window*>(window_manager.window(window_question));
}

} // namespace

namespace {

// The program's game windows: the window manager's table, the starting window's end of a game, and the
// windows the scripts show, push and ask after.
class Program_game_window_service : public Game_window_service {
  public:
    void destroy_game() override { ::destroy_game(); }
    void clear_tutorial_marks() override {
        // The table can hold null for a window, hence the test.
        for (Game_window* w : window_manager.windows)
            if (w) w->tutorial_mark = 0;
    }
    void reset_windows() override { window_manager.reset_windows(); }

    // The tooltip always belongs to the inventory window, whichever window the script runs over.
    void show_item_information(int kind, int modifier, float x, float y, int panel, int slot,
                               int percentage) override {
        // The cast gives null for a missing window and for one of another type alike, and either
        // way nothing is shown.
        auto* inventory = dynamic_cast<Inventory_window*>(window_manager.window(window_inventory));
        if (!inventory) return;
        Item item;
        item.set_kind(kind);
        item.set_modifier(modifier);
        inventory->show_item_information(item, x, y, panel, slot, percentage);
    }
    // Over a battle the mission window's presentations answer, whichever runtime is current.
    int mission_presentation_shown(int presentation) override {
        // -1 means that the battle window is not on top, 0 that it is but the presentation is not
        // running. With presentations 12 and 30 running there, 30 gives 1 and 31 gives 0; under
        // another window both give -1.
        if (window_manager.current_window_id() != window_tactical) return -1;
        const auto* window = static_cast<const Tactical_window*>(window_manager.window(window_tactical));
        if (!window) return 0;
        for (const Presentation_runtime* runtime : window->presentations)
            if (runtime && runtime->presentation == presentation) return 1;
        return 0;
    }
    bool order_panel_shown() override { return tactical_order_panel_shown(); }
    bool battle_shows_messages() override {
        return has_current_mission() && window_manager.current_window_id() == window_tactical;
    }
    bool question_window_on_top() override { return window_manager.current_window_id() == window_question; }
    void show_message_box(const qorString& text, const qorString& title) override {
        if (!window_manager.window(window_question)) return;
        // show_message takes the title first, the reverse of this method's order.
        question_window().show_message(title, text);
        window_manager.push_window(window_question);
    }
    void ask_question(const qorString& text, const qorString& yes, const qorString& no,
                      int* answer) override {
        // On this early return nothing is asked and *answer keeps its old value.
        if (!window_manager.window(window_question)) return;
        question_window().ask(text, yes, no, answer);
        window_manager.push_window(window_question);
    }
    void open_group_window(int troop) override { ::open_group_window(troop); }
    int current_window() override { return window_manager.current_window_id(); }
    const qorCamera* battle_camera() override {
        // Unlike mission_presentation_shown, this answers even when another window is on top. The
        // pointer leads into the window object, so it must not be kept beyond that window's life.
        const auto* battle = dynamic_cast<const Tactical_window*>(window_manager.window(window_tactical));
        return battle ? &battle->camera : nullptr;
    }
};

// Lives as long as the process: the context may reach it until its end.
Program_game_window_service game_window_provider;

} // namespace

void install_screen_hooks() {
    program_context().set_game_windows(game_window_provider);
}
