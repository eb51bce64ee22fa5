// The cells through which scripts and the engine exchange values, all of the current game session (as
// are the registers): a new or loaded game starts them fresh. Save games keep the global variables.
#pragma once

#include "program/src/data/Game_session.h"
#include "program/src/data/Slot_array.h"
#include "qor/core/qorFrame.h"
#include "qor/core/qorString.h"

#include <cstdint>

// The current session's cells, under the names scripts and the engine have always used.
using Position_registers = qorFrame[position_register_count];
inline Position_registers& position_registers() {
    return game_session().position_registers;
}
inline std::int32_t& fixed_point_multiplier() {
    return game_session().fixed_point_multiplier;
}
// Parameter n (1-8) is element n - 1.
using Trigger_parameters = std::int64_t[trigger_parameter_count];
inline Trigger_parameters& trigger_parameters() {
    return game_session().trigger_parameters;
}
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
