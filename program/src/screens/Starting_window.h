// Window 2, the first window the program opens: loads the module one step a frame under the logo, a
// progress bar and the status line, then hands over to the main menu. It owns the game the windows run
// on, whichever loader made it.
#pragma once

#include "program/src/screens/Game_window.h"

#include <cstdint>
#include <memory>

class Game;
struct Module_loader;
class qorPopup;
class qorProgressbar_widget;
class qorWidget_base;

// Set before the module loads when a view of the loaded module stays over the start-up window (the scene
// viewer, the widget gallery, a campaign started from the command line); else the main menu opens.
extern bool starting_window_stays; // process-wide: a start option

class Starting_window : public Game_window {
  public:
    qorPopup* root = nullptr; // the UI screen's
    qorWidget_base* status_label = nullptr;
    qorProgressbar_widget* progress_bar = nullptr;
    qorWidget_base* logo = nullptr;
    std::int32_t shown_step = -1;          // the loader step whose status the label shows
    std::uint32_t start_time = 0;          // ms; after the close, the loading time
    std::unique_ptr<Module_loader> loader; // until the module has loaded

    Starting_window();
    ~Starting_window() override;

    void build() override;
    void update(float dt) override;
    void close() override;
    bool closes_lower_windows() const override { return true; }

    // Takes the status lines off the screen (a view drawn over the loaded module wants it whole).
    void hide_status();
    // The module has loaded and a game is played (the one it made, or one loaded since).
    bool module_loaded() const;
};

// The start-up window of the table, null before the windows exist.
Starting_window* starting_window();
// The game the windows run on ends with its session (and its mission); a fresh session without a game
// is current (the menu, a module switch, the program's end).
void destroy_game();
