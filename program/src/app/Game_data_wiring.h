// Until the start and loading windows exist, the frame step loads the module for a new game after
// start-up, one loader step per frame.
#pragma once

void install_game_data_hooks();

// Whether the module for the new game has finished loading (its Game is the current one).
bool start_module_loaded();
