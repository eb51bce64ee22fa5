// What the window tests of scripts ask of the window stack and the campaign map, which live above the
// script engine. An unset entry answers "nothing": no window, no map.
#pragma once

class qorCamera;
class qorScene;

constexpr int conversation_window = 12;
constexpr int battle_window = 10;

struct Script_input_hooks {
    // The game window on top of the window stack, -1 for none.
    int (*current_window)() = nullptr;
    // The battle screen's camera; null while there is none.
    const qorCamera* (*battle_camera)() = nullptr;
    // The campaign map's scene, whose entities the map forms of the prop rows name; null while none.
    qorScene* (*map_scene)() = nullptr;
};

inline Script_input_hooks script_input_hooks;

constexpr int map_screen_window = 6;
// Rows that name a campaign map entity instead of a prop instance while the map screen is on top.
inline bool script_map_screen_is_current() {
    return script_input_hooks.current_window && script_input_hooks.current_window() == map_screen_window;
}

// A byte that no code of the program sets; opcode 44 reads it.
inline unsigned char script_process_flag = 0;
