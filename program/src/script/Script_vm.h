// The script virtual machine's shared state: the interpreter words and the error report every opcode
// ends in. What it asks of higher subsystems about their objects (missions, multiplayer,
// presentations) goes through the program context's providers (program/src/services/). The value
// cells are in Script_variables.h.
#pragma once

#include "program/src/data/Script_variables.h"
#include "qor/core/qorString.h"
#include "qor/core/qorVector.h"

#include <cstdint>

class qorEntity;
class qorMesh;
class qorMeta_mesh;

// Interpreter words, process-wide: the one interpreter runs on the main thread only.
extern std::int32_t vm_current_opcode;    // whole word for executed statements, bare for control ones
extern std::int32_t vm_current_statement; // index in its block
extern std::int32_t vm_error_flag;        // 1 once report_script_error ran; cleared per statement/run
extern std::int32_t vm_or_chain;          // 1 while an "or" chain has been satisfied
// 1 when an operand named a cell outside its array: the statement fails instead of touching memory.
extern std::int32_t vm_operand_fault; // process-wide: the interpreter's
// Set when a script leaves the game (the game is out of reach from that statement on): the running
// blocks end at once and no block starts until the program has let the game go and clears it.
extern bool vm_game_left; // process-wide: the interpreter's
// Set when the game is left (by a script, or by a battle that was no campaign of its own): the program's
// next window step frees it, resets the windows and opens the loading window, once the scripts and
// windows that still use it have returned. Process-wide.
extern bool game_leave_requested;

constexpr std::uint32_t script_error_colour = 0xFFFF5555u;

// Formats "%s; LINE NO: %d:" with the current statement, shows it in the message log, writes it to
// the log and raises vm_error_flag. Never stops the script.
void report_script_error(const char* message);
// printf-style front end of report_script_error (at most 512 characters).
void report_script_error_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "At %s." with a block name, to the message log and the log.
void report_block_name(const qorString& block_name);

// Interpreter words and every cell back to their start (tests; a new process starts this way).
void reset_script_vm();
