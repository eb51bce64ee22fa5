// The game screens' side of the program: the window table as the frame's road, and the hooks through
// which the shell, the scripts and the campaign reach the windows.
#pragma once

#include "program/src/screens/Window_step.h" // the module list and the windows' making, which start-up reaches

#include <cstdint>

void install_screen_hooks();
void reset_game_windows();
void clear_tutorial_marks(); // of every game window
// What saving and loading say goes to the message log, in their colour.
void display_game_message(const char* text, std::uint32_t colour);
