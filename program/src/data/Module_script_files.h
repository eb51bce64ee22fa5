// The module files that hold scripts and the campaign's triggers, read from the current module's
// folder. A file that cannot be opened is fatal ("Unable to open %s").
#pragma once

class Game;

// scripts.txt into script_table (codes bound).
void load_scripts_file();
// triggers.txt ("Game Triggers") and simple_triggers.txt ("Simple trigger") into the game's lists,
// both timed on the campaign clock; then every script with an interval of 0 or more, in script
// order, is appended as a simple trigger with that interval whose block calls the script.
void load_game_trigger_files(Game& game);
