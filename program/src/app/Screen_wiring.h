// The game screens' side of the program: the window table as the frame's road, and the providers through
// which the shell, the game data, the mission and the scripts reach the windows.
#pragma once

#include "program/src/screens/Window_step.h" // the module list and the windows' making, which start-up reaches

// The UI provider and the game windows' answers to the shell, the game data and the mission.
void install_screen_hooks();
