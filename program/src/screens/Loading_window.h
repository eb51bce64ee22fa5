// Window 3: loads a saved game, or makes a new game of a kind, one loader step a frame under the logo,
// the status line and a hint of the module; then opens what its open_mode asks for.
#pragma once

#include "program/src/screens/Game_window.h"

#include <cstdint>
#include <memory>

class qorPopup;
class qorWidget_base;
struct Savegame_loader;

// What the loading window opens once done (its open_mode, also the loader's mode).
enum Loading_mode : int {
    loading_new_campaign = 0, // the game menu on menu 0
    loading_saved_game = 1,   // the campaign map
    loading_quick_battle = 2, // the quick battle window
    loading_tutorial = 3,     // the pending-action dispatcher
    loading_main_menu = 4,
    loading_multiplayer = 5, // the profile window
};

class Loading_window : public Game_window {
  public:
    qorPopup* root = nullptr; // the UI screen's from the build to the next clear
    qorWidget_base* status_label = nullptr;
    qorWidget_base* hint_label = nullptr;
    qorWidget_base* logo = nullptr;
    std::int32_t shown_step = -1;
    std::int32_t slot_index = 0; // the save slot, set by the opener
    std::unique_ptr<Savegame_loader> loader;
    bool background_reported = false; // the missing-picture line is given once per run

    Loading_window();
    ~Loading_window() override;

    void build() override;
    void update(float dt) override;
    void close() override;
    bool closes_lower_windows() const override { return true; }
};

// The hint the loading screen shows: "ui_hint #n: " and the text of "hint_n" (the key when it has none);
// empty when the module has no hints. Draws one number of the shared generator, seeded from the timer,
// when there are two hints or more.
qorString loading_hint_text(int hint_count);
// Opens the loading window in a mode on a slot (the game is the caller's to have destroyed first); a
// return window below 0 leaves the window's as it is.
void open_loading_window(int mode, int slot, int return_to = -1);
