// Window 22: one module presentation over the whole screen (its open_mode names it), left when its
// duration has passed or when its scripts ask for another screen.
#pragma once

#include "program/src/screens/Game_window.h"
#include "qor/ui/Presentation_runtime.h"

class qorPopup;

// Pending screen actions, as scripts push them (code, argument).
enum Screen_action : int {
    screen_action_leave_menu = 1,
    screen_action_inventory_all = 2,
    screen_action_trade = 3,
    screen_action_loot = 4,
    screen_action_party_exchange = 5,
    screen_action_party_give = 6,
    screen_action_party_take = 7,
    screen_action_party = 8,
    screen_action_character = 11,
    screen_action_character_of = 12,
    screen_action_mission = 13,
    screen_action_mission_conversation = 14,
    screen_action_presentation = 15,
    screen_action_notes = 16,
    screen_action_map = 17,
    screen_action_jump_menu = 18,
    screen_action_controls = 19,
    screen_action_options = 20,
};

class Presentation_window : public Game_window {
  public:
    qorPopup* root = nullptr; // the UI screen's from the build to the next clear
    Presentation_runtime runtime;

    void build() override;
    void update(float dt) override;
    void close() override;
    bool closes_lower_windows() const override { return true; }
};

// Hands the window another window to switch to with its own return window.
void switch_handing_on_return(const Game_window& from, int id);
