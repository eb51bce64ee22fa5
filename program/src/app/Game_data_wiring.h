// The game data's side of the program: the game scripts that answer for the campaign, and what follows
// the start-up window's loading of the module.
#pragma once

void install_game_data_hooks();
