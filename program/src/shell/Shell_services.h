// What the application frame and the render command queue ask of other subsystems: the UI manager, the
// game windows, the renderer, the resource manager and the effects. Each subsystem installs its entries
// at start-up; an empty entry means there is nothing of that kind yet, and the caller does without.
#pragma once

#include <cstdint>

class CD3DApplication;
struct Device_settings;

struct Shell_services {
    // UI manager: the device cursor's visibility, and a line in the on-screen message log.
    void (*show_cursor)(bool visible) = nullptr;
    bool (*device_cursor_in_use)() = nullptr;
    void (*post_game_message)(const char* text, std::uint32_t colour) = nullptr;
    // Game windows: whether the current window wants the mouse cursor; false while the window stack
    // is empty (then the cursor is shown).
    bool (*window_cursor_wish)(bool& wants_cursor) = nullptr;
    // The current language's text of a key; null when there is none.
    const char* (*localised_text)(const char* key) = nullptr;
    // The current module's name (its folder below "Modules/").
    const char* (*module_name)() = nullptr;
    // Multiplayer: a network role other than none (pause requests are then ignored).
    bool (*in_multiplayer)() = nullptr;

    // Renderer and resources.
    bool (*device_state_ready)() = nullptr;         // the device state has been set up for the device
    void (*clear_device_state)() = nullptr;         // the device state lets go of a released device
    bool (*draw_frame)() = nullptr;                 // the graphics manager's frame; true when it drew
    void (*check_widescreen)() = nullptr;           //
    bool (*renderer_uses_depth_or_hdr)() = nullptr; // reset without multisampling then
    void (*destroy_unused_render_targets)() = nullptr;
    void (*release_device_objects)() = nullptr; // graphics manager, device state, render targets
    void (*effects_device_lost)() = nullptr;    // the three effects before a reset ...
    void (*effects_device_reset)() = nullptr;   // ... and after it

    // Executors of render commands that belong to the graphics manager (the resources' own ones are
    // called directly).
    int (*init_main_effect)() = nullptr; // negative on failure
    void (*load_effects)() = nullptr;

    // The device settings dialog: true when the user chose new settings (written into the arguments).
    bool (*device_settings_dialog)(CD3DApplication& application, Device_settings& windowed_settings,
                                   Device_settings& fullscreen_settings, bool& windowed) = nullptr;
};

extern Shell_services shell_services;
