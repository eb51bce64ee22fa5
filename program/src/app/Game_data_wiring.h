// The game data's side of the program: the game scripts' and the battle rules' answers for the game
// data, and what follows the start-up window's loading of the module.
#pragma once

void install_game_data_hooks();
