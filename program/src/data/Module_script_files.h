// The module files that hold scripts and the campaign's triggers, read from the current module's
// folder. A file that cannot be opened is fatal ("Unable to open %s").
#pragma once

#include <cstdint>

class Game;

// The opcode word of those appended blocks: a call to a module script, the one statement the loader
// writes itself. The script engine's opcode list names it `op_call_script` and checks that the two
// agree.
inline constexpr std::int32_t call_script_opcode_word = 1;

// scripts.txt into script_table (codes bound).
void load_scripts_file();
// triggers.txt ("Game Triggers") and simple_triggers.txt ("Simple trigger") into the game's lists,
// both timed on the campaign clock; then every script with an interval of 0 or more, in script
// order, is appended as a simple trigger with that interval whose block calls the script.
void load_game_trigger_files(Game& game);
