// The program's window step: what was asked of the whole window table while a window's frame or a
// script ran (leaving the game, switching to a server's module) is served before the next window
// frame, when no window's frame is running, and then the window on top runs its frame.
#pragma once

class Module_list;

// The game is left (a script's request sets the script library's game_leave_requested itself): at the
// next window step the windows are reset, the game is freed and the loading window opens for the main
// menu (the scripts and windows that still use the game have returned by then).
void request_leave_game();
// The server browser switches to a server's module (a plain folder name of an installed module): at the
// next window step every window is made anew, the module list switches and the start-up window loads it.
void request_module_switch(const char* name);
// The module list the browser's module switches go through (the program's one; none: the windows are
// made anew over the module as it is).
void set_screen_module_list(Module_list* list);
// Every game window made, the start-up window current (it loads the module).
void create_game_windows();
// The window step of one frame: a leaving game, then a module switch, then the current window's frame.
void update_program_window(float dt);
// Whether the module for the new game has finished loading (the start-up window says so).
bool start_module_loaded();
// Whether the window on top wants the mouse cursor (into wants_cursor); false while the stack is empty.
bool top_window_cursor_wish(bool& wants_cursor);
