// The game screens' side of the program: the window table as the frame's road, and the hooks through
// which the shell, the scripts and the campaign reach the windows.
#pragma once

class Module_list;

void install_screen_hooks();
// The module list the browser's module switches go through (the program's one; none: no switch).
void set_screen_module_list(Module_list* list);
