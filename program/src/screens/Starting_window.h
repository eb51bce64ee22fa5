// Window 2, the first window the program opens: loads the module one step a frame with its status line
// on the screen, then owns the game the loader made.
#pragma once

#include "program/src/screens/Game_window.h"

#include <cstdint>
#include <memory>

class Game;
struct Module_loader;
class qorPopup;
class qorWidget_base;

// What the program does around the start-up window; unset hooks are skipped.
struct Starting_window_hooks {
    // Once, when the module has loaded (the game exists and is current).
    void (*module_loaded)() = nullptr;
    // Every later frame while the window is current, with the game it owns (a new campaign replaces it).
    void (*loaded_frame)(std::unique_ptr<Game>& game) = nullptr;
};
extern Starting_window_hooks starting_window_hooks;

class Starting_window : public Game_window {
  public:
    qorPopup* root = nullptr; // the UI screen's
    qorWidget_base* title_label = nullptr;
    qorWidget_base* welcome_label = nullptr;
    qorWidget_base* status_label = nullptr;
    std::int32_t shown_step = -1;          // the loader step whose status the label shows
    std::uint32_t start_time = 0;          // ms; after the close, the loading time
    std::unique_ptr<Module_loader> loader; // until the module has loaded
    std::unique_ptr<Game> game;

    Starting_window();
    ~Starting_window() override;

    void build() override;
    void update(float dt) override;
    void close() override;
    bool closes_lower_windows() const override { return true; }

    // Takes the status lines off the screen (a view drawn over the loaded module wants it whole).
    void hide_status();
    bool module_loaded() const { return game != nullptr; }
    // The game goes (module switch, exit); current_game is cleared when it pointed at it.
    void delete_game();
};

// The start-up window of the table, null before the windows exist.
Starting_window* starting_window();
