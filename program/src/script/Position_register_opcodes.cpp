// The coordinates of position registers' origins in fixed point: what scripts use to place things
// (presentation overlays among them) and to read back where they are.
#include "program/src/data/Script_variables.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_numerics.h"
#include "program/src/script/Script_validators.h"

namespace {

float& origin_coordinate(int reg, int axis) {
    qorVector& o = position_registers[reg].o;
    return axis == 0 ? o.x : axis == 1 ? o.y : o.z;
}

void store_origin_coordinate(Opcode_call& call) { // 726-728
    const int reg = call.int_value(1);
    if (!check_register_id(reg)) return;
    const float v = origin_coordinate(reg, call.op.opcode() - op_store_position_x);
    call.store(round_to_int64(v * static_cast<float>(fixed_point_multiplier)));
}

void set_origin_coordinate(Opcode_call& call) { // 729-731
    const int reg = call.int_value(0);
    if (!check_register_id(reg) || !multiplier_usable()) return;
    origin_coordinate(reg, call.op.opcode() - op_set_position_x) =
        static_cast<float>(static_cast<double>(call.value[1]) / static_cast<double>(fixed_point_multiplier));
}

} // namespace

void register_position_register_opcodes() {
    constexpr const char* family = "position register";
    for (int op = op_store_position_x; op <= op_store_position_z; ++op)
        register_opcode_body(op, store_origin_coordinate, family);
    for (int op = op_set_position_x; op <= op_set_position_z; ++op)
        register_opcode_body(op, set_origin_coordinate, family);
}
