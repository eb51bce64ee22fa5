// The cells through which scripts and the engine exchange values. The global variables, the script
// result and result string belong to the current game session (as do the registers); the position
// registers, the fixed-point multiplier and the trigger parameters live for the whole process. Save
// games keep the global variables.
#pragma once

#include "program/src/data/Game_session.h"
#include "program/src/data/Slot_array.h"
#include "qor/core/qorFrame.h"
#include "qor/core/qorString.h"

#include <cstdint>

constexpr int position_register_count = 128;
constexpr int trigger_parameter_count = 8;

extern qorFrame position_registers[position_register_count];
extern std::int32_t fixed_point_multiplier; // v stands for v / multiplier; 0 until a module sets it
// Parameter n (1-8) is element n - 1.
extern std::int64_t trigger_parameters[trigger_parameter_count];

// The current session's cells, under the names scripts and the engine have always used.
inline Slot_array& global_variables() {
    return game_session().global_variables;
}
inline std::int64_t& script_result() {
    return game_session().script_result;
}
inline qorString& script_result_string() {
    return game_session().script_result_string;
}

// 0 for a negative number or one past the end.
inline std::int64_t get_global_variable(std::int64_t n) {
    return global_variables().get(n);
}

// Every cell back to its start value.
void reset_script_variables();
