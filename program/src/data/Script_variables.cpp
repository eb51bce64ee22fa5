#include "program/src/data/Script_variables.h"

Slot_array global_variables;
qorFrame position_registers[position_register_count];
std::int64_t script_result = 0;
qorString script_result_string;
std::int32_t fixed_point_multiplier = 0;
std::int64_t trigger_parameters[trigger_parameter_count] = {};

void reset_script_variables() {
    global_variables = Slot_array();
    for (qorFrame& frame : position_registers)
        frame = qorFrame();
    script_result = 0;
    script_result_string.clear();
    fixed_point_multiplier = 0;
    for (std::int64_t& parameter : trigger_parameters)
        parameter = 0;
}
