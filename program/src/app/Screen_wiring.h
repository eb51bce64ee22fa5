// The game screens' side of the program: the window table as the frame's road, and the hooks through
// which the shell, the scripts and the campaign reach the windows.
#pragma once

#include <cstdint>

class Module_list;

void install_screen_hooks();
// The module list the browser's module switches go through (the program's one; none: no switch).
void set_screen_module_list(Module_list* list);
// Every game window made, the start-up window current (it loads the module).
void create_game_windows();
void reset_game_windows();
void clear_tutorial_marks(); // of every game window
// What saving and loading say goes to the message log, in their colour.
void display_game_message(const char* text, std::uint32_t colour);
