// The cells through which scripts and the engine exchange values, besides the registers of
// App_globals: global variables, position registers, the script result and result string, the
// fixed-point multiplier and the trigger parameters. They live for the whole process; save games
// keep the global variables.
#pragma once

#include "program/src/data/Slot_array.h"
#include "qor/core/qorFrame.h"
#include "qor/core/qorString.h"

#include <cstdint>

constexpr int position_register_count = 128;
constexpr int trigger_parameter_count = 8;

extern Slot_array global_variables;
extern qorFrame position_registers[position_register_count];
extern std::int64_t script_result;
extern qorString script_result_string;
extern std::int32_t fixed_point_multiplier; // v stands for v / multiplier; 0 until a module sets it
// Parameter n (1-8) is element n - 1.
extern std::int64_t trigger_parameters[trigger_parameter_count];

// 0 for a negative number or one past the end.
inline std::int64_t get_global_variable(std::int64_t n) {
    return global_variables.get(n);
}

// Every cell back to its start value.
void reset_script_variables();
