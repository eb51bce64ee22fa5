#include "program/src/app/Screen_wiring.h"

#include "program/src/app/Ui_wiring.h"

#include "program/src/data/Campaign_start.h"
#include "program/src/data/Save_files.h"
#include "program/src/missions/Battle_weather.h"
#include "program/src/screens/Starting_window.h"
#include "program/src/services/Program_context.h"
#include "program/src/screens/Game_window.h"
#include "program/src/screens/Group_window.h"
#include "program/src/screens/Tactical_window.h"
#include "program/src/screens/Inventory_window.h"
#include "program/src/screens/Multiplayer_client_window.h"
#include "program/src/screens/Question_windows.h"
#include "program/src/script/Script_windows.h"
#include "qor/ui/qorUI_manager.h"

namespace {

Yes_no_window& question_window() {
    return *static_cast<Yes_no_window*>(window_manager.window(window_question));
}

} // namespace

// The tooltip always belongs to the inventory window, whichever window the script runs over.
void Program_ui_service::show_item_information(int kind, int modifier, float x, float y, int panel, int slot,
                                               int percentage) {
    auto* inventory = dynamic_cast<Inventory_window*>(window_manager.window(window_inventory));
    if (!inventory) return;
    Item item;
    item.set_kind(kind);
    item.set_modifier(modifier);
    inventory->show_item_information(item, x, y, panel, slot, percentage);
}

bool Program_ui_service::order_panel_shown() {
    return tactical_order_panel_shown();
}

bool Program_ui_service::question_window_on_top() {
    return window_manager.current_window_id() == window_question;
}

void Program_ui_service::show_message_box(const qorString& text, const qorString& title) {
    if (!window_manager.window(window_question)) return;
    question_window().show_message(title, text);
    window_manager.push_window(window_question);
}

void Program_ui_service::ask_question(const qorString& text, const qorString& yes, const qorString& no,
                                      int* answer) {
    if (!window_manager.window(window_question)) return;
    question_window().ask(text, yes, no, answer);
    window_manager.push_window(window_question);
}

void Program_ui_service::open_group_window(int troop) {
    ::open_group_window(troop);
}

namespace {

// The program's game windows: the window manager's table, the starting window's end of a game, and the
// battle screen's own entities.
class Program_game_window_service : public Game_window_service {
  public:
    void destroy_game() override { ::destroy_game(); }
    void clear_tutorial_marks() override {
        for (Game_window* w : window_manager.windows)
            if (w) w->tutorial_mark = 0;
    }
    void reset_windows() override { window_manager.reset_windows(); }
    void create_auxiliary_entities(Mission& mission) override { create_battle_screen_entities(mission); }
};

// Lives as long as the process: the context may reach it until its end.
Program_game_window_service game_window_provider;

} // namespace

void install_screen_hooks() {
    install_ui_provider();
    program_context().set_game_windows(game_window_provider);
}

int Program_ui_service::current_window() {
    return window_manager.current_window_id();
}

const qorCamera* Program_ui_service::battle_camera() {
    const auto* battle = dynamic_cast<const Tactical_window*>(window_manager.window(window_tactical));
    return battle ? &battle->camera : nullptr;
}
