/*
 * Puts the position registers, the fixed point multiplier and the trigger parameters back to their
 * starting values in one call.
 */
#include "program/src/data/Script_variables.h"

qorFrame position_registers[position_register_count];
std::int32_t fixed_point_multiplier = 0;
std::int64_t trigger_parameters[trigger_parameter_count] = {};

void reset_script_variables() {
    for (qorFrame& frame : position_registers)
        frame = qorFrame();
    fixed_point_multiplier = 0;
    for (std::int64_t& parameter : trigger_parameters)
        parameter = 0;
}
