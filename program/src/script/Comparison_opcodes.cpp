// Conditions on plain values and on the caller of the run.
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcode_numbers_30_93.h"

namespace {

void greater_or_equal(Opcode_call& call) { // 30
    if (!(call.value[0] >= call.value[1])) call.result = false;
}

void equal(Opcode_call& call) { // 31
    if (call.value[0] != call.value[1]) call.result = false;
}

void greater(Opcode_call& call) { // 32
    if (!(call.value[0] > call.value[1])) call.result = false;
}

void in_range(Opcode_call& call) { // 33: low <= value < high
    if (!(call.value[1] <= call.value[0] && call.value[0] < call.value[2])) call.result = false;
}

void caller_id_bit_test(Opcode_call& call) { // 37
    const std::int32_t id = call.context.id_word;
    if (!((id & 1) != 0 && (id & 0x30000) == 0)) call.result = false;
}

} // namespace

void register_comparison_opcodes() {
    register_opcode_body(op_greater_or_equal, greater_or_equal);
    register_opcode_body(op_equal, equal);
    register_opcode_body(op_greater, greater);
    register_opcode_body(op_in_range, in_range);
    register_opcode_body(op_caller_id_bit_test, caller_id_bit_test);
    register_game_flag_opcodes();
    register_input_opcodes();
}
