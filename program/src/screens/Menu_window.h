// Window 18: the current game menu of the module, its text, up to 16 choices, an optional picture,
// tableau and hosted presentation. Each frame it turns the newest pending screen action into a window
// switch or a bit for the pending-action dispatcher.
#pragma once

#include "program/src/screens/Game_window.h"
#include "qor/ui/Presentation_runtime.h"

#include <cstdint>

class qorContainer_widget;
class qorPopup;
class qorScrollable_widget;
class qorSimple_button;
class qorWidget_base;

// Game menu flags (low word; the high word is the text colour).
constexpr std::uint64_t menu_flag_automatic = 0x10;
constexpr std::uint64_t menu_flag_game_keys = 0x100;
constexpr std::uint64_t menu_flag_no_game_keys = 0x200;
constexpr std::uint64_t menu_flag_narrow_picture = 0x1000;

// Statement blocks of game menus run with this caller code.
constexpr int menu_caller_code = 8;

class Menu_window : public Game_window {
  public:
    static constexpr int max_buttons = 16;
    // The UI screen's widgets from the build to the next clear.
    qorPopup* root = nullptr;
    qorSimple_button* buttons[max_buttons] = {};
    std::int32_t shown_count = 0;
    std::int32_t button_items[max_buttons] = {};
    qorWidget_base* text_widget = nullptr;
    qorScrollable_widget* text_scroller = nullptr;
    qorScrollable_widget* button_scroller = nullptr;
    qorContainer_widget* button_container = nullptr;
    qorWidget_base* tableau_image = nullptr;
    Presentation_runtime runtime;
    std::uint32_t text_colour = 0xff000000;

    void build() override;
    void update(float dt) override;
    void close() override;
    bool closes_lower_windows() const override { return true; }
    // The text and the choices of the current menu (the build calls it).
    virtual void refresh_menu_text();

  private:
    void handle_pending_action();
};

// The menu index shown, or -1 (with a warning) when the game's current menu is outside the table.
int current_menu_index();
