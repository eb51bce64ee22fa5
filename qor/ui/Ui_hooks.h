// What the UI reaches of the subsystems above it (sound, options, the game, the windows). The shell
// fills the set at start-up; an unset entry means the feature is off.
#pragma once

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
};

extern Ui_hooks ui_hooks;
