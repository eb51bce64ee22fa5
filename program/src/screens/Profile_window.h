// Window 25, the multiplayer profiles: the player chooses, creates, edits or deletes a profile (name,
// gender, face), then joins a game (window 26) or hosts one (window 27). It also tells how the last
// network game ended. The chosen profile's character stands on a shadow.
#pragma once

#include "program/src/screens/Game_window.h"

#include <cstdint>

class qorCombo_button;
class qorImage_button_widget;
class qorPopup;
class qorWidget_base;
struct Multiplayer_profile;

class Profile_window : public Game_window {
  public:
    qorPopup* root = nullptr;
    qorWidget_base* exit_button = nullptr;
    qorWidget_base* create_button = nullptr;
    qorWidget_base* edit_button = nullptr;
    qorWidget_base* delete_button = nullptr;
    qorWidget_base* join_button = nullptr;
    qorWidget_base* host_button = nullptr;
    qorCombo_button* profiles_combo = nullptr;
    qorWidget_base* character_image = nullptr;          // none without a profile
    qorImage_button_widget* character_shadow = nullptr; // none before the first build
    // The question window's answers (-1 until it answers; 0 OK or yes) and what the name dialog gives.
    std::int32_t create_answer = -1;
    std::int32_t edit_answer = -1;
    std::int32_t delete_answer = -1;
    qorString entered_name;
    std::int32_t chosen_gender = 0; // 0 male, 1 female
    float shown_width = 0.0f;       // the screen size the picture was fitted to
    float shown_height = 0.0f;

    void build() override;
    void update(float dt) override;
    void close() override;
    bool closes_lower_windows() const override { return true; }

    // The current profile's character anew.
    void show_character();
    // The shadow anew, then the current profile's picture on it (index below 0: none, the shadow hidden).
    void refresh_character_image(const Multiplayer_profile* profile, int profile_index);

  private:
    // The module's tableau draws a profile's figure as its profile troop (gender + 1): while the
    // screen shows it, that troop wears the profile's face, and gets its own back when the screen
    // closes or a new profile copies it.
    std::int32_t lent_troop = -1;
    std::uint64_t troop_own_face[4] = {};
    void lend_profile_face(const Multiplayer_profile& profile);
    void give_back_troop_face();
    // Join, host, edit and delete follow whether there is a profile (host also the admin panel).
    void enable_profile_buttons();
    void take_name_answer();
};

// The session's current profile, null when none is chosen or the index is outside the list.
Multiplayer_profile* current_multiplayer_profile();
// The language key of a network result code's message, null for 0. Codes without a text of their own
// share one.
const char* result_code_text_key(int code);
// The message of the result code (not 0) in the question window; false when there is none to show.
bool show_result_code_message(int code);
// The multiplayer entry: the server browser as client when a join waits for this module and a profile
// is chosen, else the profile screen.
void open_multiplayer_screens();
