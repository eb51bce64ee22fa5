// What the window and cursor tests of scripts ask of the UI manager and the window stack, which live
// above the script engine. An unset entry answers "nothing": no cursor, no window.
#pragma once

class qorCamera;

constexpr int conversation_window = 12;
constexpr int battle_window = 10;

struct Script_input_hooks {
    // The UI manager's cursor in UI coordinates; false when there is none.
    bool (*cursor_position)(float& x, float& y) = nullptr;
    // The game window on top of the window stack, -1 for none.
    int (*current_window)() = nullptr;
    // The battle screen's camera; null while there is none.
    const qorCamera* (*battle_camera)() = nullptr;
};

extern Script_input_hooks script_input_hooks;

constexpr int map_screen_window = 6;
// Rows that name a campaign map entity instead of a prop instance while the map screen is on top.
inline bool script_map_screen_is_current() {
    return script_input_hooks.current_window && script_input_hooks.current_window() == map_screen_window;
}

// A byte that no code of the program sets; opcode 44 reads it.
inline unsigned char script_process_flag = 0;
