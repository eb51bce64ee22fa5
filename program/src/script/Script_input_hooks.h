// What the input, game key and window tests of scripts ask of the input manager, the UI manager and
// the window stack, which live above the script engine. An unset entry answers "nothing": no key
// down, no binding, no window.
#pragma once

constexpr int script_key_count = 256;
constexpr int game_key_count = 52;
constexpr int conversation_window = 12;

struct Script_input_hooks {
    // Key codes 0-255: down in this frame's input state, and in the previous frame's.
    bool (*key_down)(int key) = nullptr;
    bool (*key_was_down)(int key) = nullptr;
    // The two key codes bound to a game key (0-51), -1 where unbound; the primary one first.
    void (*game_key_codes)(int game_key, int codes[2]) = nullptr;
    // The name of a key code, null when it has none.
    const char* (*key_name)(int key) = nullptr;
    // The input manager's list of script keys.
    void (*add_script_key)(int key) = nullptr;
    void (*clear_script_keys)() = nullptr;
    // The UI manager's cursor in UI coordinates; false when there is none.
    bool (*cursor_position)(float& x, float& y) = nullptr;
    // The game window on top of the window stack, -1 for none.
    int (*current_window)() = nullptr;
};

extern Script_input_hooks script_input_hooks;

// A byte that no code of the program sets; opcode 44 reads it.
inline unsigned char script_process_flag = 0;
