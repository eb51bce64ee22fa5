// Window 20, the game log: every message the scripts logged with its date, or the recent lines of the
// on-screen message log, in a scrolled text whose links lead to the notes; in single-player play it
// shares the notes window's tab row.
#pragma once

#include "program/src/screens/Notes_window.h"

#include <string>

class qorContainer_widget;
class qorHyperlink_text_widget;
class qorPopup;
class qorScrollable_widget;
class qorSimple_button;

// Entries shown at most: the newest this many.
constexpr int game_log_shown_entries = 100;

class Game_log_window : public Game_window {
  public:
    // The UI screen's widgets from the build to the next clear.
    qorPopup* root = nullptr;
    qorHyperlink_text_widget* log_text = nullptr;
    qorScrollable_widget* scroller = nullptr;
    // The notes' tab row; in multiplayer only its return button.
    qorSimple_button* tab_buttons[note_tab_count] = {};

    void build() override { build_log(open_mode != 0); }
    void update(float dt) override;
    void close() override;
    bool closes_lower_windows() const override { return true; }

    // The screen with the game log, or the recent messages.
    void build_log(bool game_log);
};

// The shown text of a game log ("date|colour|text|date|..."): each of the newest entries as date, tab,
// text, newline, the last newline dropped; nothing for one or two pieces. Only the tail is read.
std::string game_log_text(const char* log, int length);
