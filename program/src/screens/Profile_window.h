// Window 25, the multiplayer profiles: the chosen profile's character stands on a shadow. The picture
// helpers live here; the window's build and frame come with the multiplayer screens.
#pragma once

#include "program/src/screens/Game_window.h"

class qorImage_button_widget;
class qorPopup;
class qorWidget_base;
struct Multiplayer_profile;

class Profile_window : public Game_window {
  public:
    qorPopup* root = nullptr;
    qorString edited_name;
    std::int32_t counter = 0;
    qorWidget_base* character_image = nullptr;          // none without a profile
    qorImage_button_widget* character_shadow = nullptr; // none before the first build

    bool closes_lower_windows() const override { return true; }

    // The shadow anew, then the current profile's picture on it (index below 0: none, the shadow hidden).
    void refresh_character_image(const Multiplayer_profile* profile, int profile_index);
};
