// The start window's widgets over whatever it shows, until the game screens draw their own: a root
// popup "starting" that the UI manager holds and draws, with the module's name, its welcome line and
// the status line of the module loading.
#pragma once

// Takes the place of the current window's per-frame step, keeping that step as its first part.
void install_start_window_text();
// Clears the UI screen when the root is still there (the widgets go before the resources do).
void delete_start_window_text();
// Takes the text away for good when another view takes the window over (the scene viewer); it comes
// back only after the windows are deleted.
void close_start_window_text();
