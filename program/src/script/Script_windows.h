// The game windows that the window tests of scripts name; the window stack itself lives above the
// script engine and is asked through the UI provider.
#pragma once

#include "program/src/services/Program_context.h"

constexpr int conversation_window = 12;
constexpr int battle_window = 10;
constexpr int map_screen_window = 6;

// Rows that name a campaign map entity instead of a prop instance while the map screen is on top.
inline bool script_map_screen_is_current() {
    return program_context().game_windows().current_window() == map_screen_window;
}

// A byte that no code of the program sets; opcode 44 reads it.
inline unsigned char script_process_flag = 0;
