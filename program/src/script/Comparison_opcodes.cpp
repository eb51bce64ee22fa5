// Conditions on plain values and on the caller of the run.
#include "program/src/script/Opcode_bodies.h"

namespace {

void greater_or_equal(Opcode_call& call) {
    if (!(call.value[0] >= call.value[1])) call.result = false;
}

void equal(Opcode_call& call) {
    if (call.value[0] != call.value[1]) call.result = false;
}

void greater(Opcode_call& call) {
    if (!(call.value[0] > call.value[1])) call.result = false;
}

void in_range(Opcode_call& call) { // low <= value < high
    if (!(call.value[1] <= call.value[0] && call.value[0] < call.value[2])) call.result = false;
}

void caller_id_bit_test(Opcode_call& call) {
    const std::int32_t id = call.context.id_word;
    if (!((id & 1) != 0 && (id & 0x30000) == 0)) call.result = false;
}

} // namespace

void register_comparison_opcodes() {
    constexpr const char* family = "comparison";
    register_opcode_body(op_greater_or_equal, greater_or_equal, family, handler_greater_or_equal);
    register_opcode_body(op_equal, equal, family, handler_equal);
    register_opcode_body(op_greater, greater, family, handler_greater);
    register_opcode_body(op_in_range, in_range, family, handler_in_range);
    // Tests the run's caller id, which an object read (its two operands alone) cannot see.
    register_opcode_body(op_caller_id_bit_test, caller_id_bit_test, family);
}
