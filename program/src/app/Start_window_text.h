// The module's name and its welcome line in the UI font over whatever the start window shows, until
// the game screens draw their own.
#pragma once

// Takes the place of the current window's per-frame step, keeping that step as its first part.
void install_start_window_text();
// Lets the text meshes go (before the resources do).
void delete_start_window_text();
