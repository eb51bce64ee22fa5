// What the UI reaches of the subsystems above it (sound, options, the game, the windows). The shell
// fills the set at start-up; an unset entry means the feature is off.
#pragma once

#include "qor/core/qorString.h"

class qorMesh;

struct Ui_hooks {
    // Plays a sound id as a non-positional sound at full volume.
    void (*play_sound)(int sound_id) = nullptr;
    // Shows or hides the system's mouse cursor.
    void (*show_system_cursor)(bool visible) = nullptr;
    // The scaled-layout option of the user's settings.
    bool (*scaled_layout_option)() = nullptr;
    // A game exists and its interface-hidden switch is set.
    bool (*interface_hidden)() = nullptr;
    // A yes/no question window is open.
    bool (*modal_question_open)() = nullptr;
    // The value of a game variable (game_variables.txt), null when the key is absent.
    const char* (*game_variable)(const char* key) = nullptr;
    // The current language's text of a key ("ui_..."); the key itself when it has none.
    qorString (*translate)(const char* key) = nullptr;
    // A new mesh (the caller owns it) over the tableau material's rectangle showing its instance for
    // the value; null when there is no such tableau.
    qorMesh* (*create_tableau_mesh)(int tableau, int value) = nullptr;
};

extern Ui_hooks ui_hooks;
