// Window 5, the escape menu over the campaign or a battle: back to the game, the options, saving, and
// leaving the campaign for the main menu.
#pragma once

#include "program/src/screens/Game_window.h"
#include "qor/ui/Presentation_runtime.h"

class qorPopup;
class qorSimple_button;
class qorWidget_base;

class Escape_window : public Game_window {
  public:
    // The UI screen's widgets from the build to the next clear; the saving buttons are null when the
    // game does not save at will.
    qorPopup* root = nullptr;
    Presentation_runtime runtime;
    qorSimple_button* return_button = nullptr;
    qorSimple_button* save_exit_button = nullptr;
    qorSimple_button* options_button = nullptr;
    qorSimple_button* save_button = nullptr;
    qorSimple_button* save_as_button = nullptr;
    qorSimple_button* exit_button = nullptr;
    qorWidget_base* logo = nullptr;

    void build() override;
    void update(float dt) override;
    void close() override;
    bool closes_lower_windows() const override { return true; }
};

// Saves the current game (slot -1: its own) under the name, or none. On success the message "ui_game_saved"
// goes to the message log; on failure the save's own red message stays the last word. False on failure.
bool save_current_game(int slot, const char* name);
