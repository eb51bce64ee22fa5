// Until the start and loading windows exist, the frame step loads the module for a new game after
// start-up, one loader step per frame.
#pragma once

struct Module_loader;

void install_game_data_hooks();
// The module loading the start window runs; none once it is done.
const Module_loader* start_window_loader();
// Whether the module for the new game has finished loading (its Game is the current one).
bool start_module_loaded();
