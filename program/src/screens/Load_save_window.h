// Window 16: the nine save slots of the module as a grid. Opened from the escape menu (return window 5)
// it saves into the slot picked, under a name asked for; from anywhere else it loads the slot picked.
// In both a slot's file can be deleted after a question.
#pragma once

#include "program/src/data/Save_files.h"
#include "program/src/screens/Game_window.h"

#include <cstdint>

class qorPopup;
class qorSimple_button;

// The longest save name kept; the typed name is cut to it.
constexpr int save_name_max_length = 127;

class Load_save_window : public Game_window {
  public:
    Savegame_slot_entry slots[savegame_slot_count];
    // The UI screen's widgets from the build to the next clear; null for a slot without a button.
    qorPopup* root = nullptr;
    qorSimple_button* slot_buttons[savegame_slot_count] = {};
    qorSimple_button* done_button = nullptr;
    qorSimple_button* cancel_button = nullptr;
    qorSimple_button* delete_button = nullptr;
    std::int32_t selected_slot = -1;
    // The question window's answers: -1 pending, 0 first button, 1 second.
    std::int32_t delete_answer = -1;
    std::int32_t save_answer = -1;
    qorString new_save_name;
    std::uint8_t save_mode = 0;

    void build() override;
    void update(float dt) override;
    void close() override;
    bool closes_lower_windows() const override { return true; }
    // Selects a slot (-1: none) and sets what the done and delete buttons allow.
    void select_slot(int slot);

  private:
    void add_slot_button(int slot);
    // Acts on the answers of the questions once the question window has gone.
    void follow_answers();
};

// A typed save name made safe to keep: control characters dropped, cut to the longest name.
qorString clean_save_name(const qorString& typed);
