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

// A byte that no code of the program sets; opcode 44 reads it.
inline unsigned char script_process_flag = 0;
