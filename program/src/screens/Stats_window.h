// Window 19, opened from the character sheet: ten lines of campaign statistics written by the module's
// script, and the player character exported to a text file or imported back from one.
#pragma once

#include "program/src/screens/Game_window.h"

class qorBoard_widget;
class qorPopup;
class qorSimple_button;
class qorGame_button_widget;

class Stats_window : public Game_window {
  public:
    static constexpr int statistics_lines = 10;
    qorPopup* root = nullptr;
    qorGame_button_widget* done_button = nullptr;
    qorSimple_button* import_button = nullptr;
    qorSimple_button* export_button = nullptr;
    qorBoard_widget* statistics_board = nullptr;
    // The question window's answers: -1 pending or none, 0 yes, 1 no.
    std::int32_t export_answer = -1;
    std::int32_t import_answer = -1;

    void build() override;
    void update(float dt) override;
    void close() override;
    bool closes_lower_windows() const override { return true; }
};
