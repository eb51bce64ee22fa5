// The game screens' side of the program: the window table as the frame's road, and the hooks through
// which the shell, the scripts and the campaign reach the windows.
#pragma once

void install_screen_hooks();
