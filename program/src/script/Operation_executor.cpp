#include "program/src/script/Operation_execute.h"

// Dense by opcode number, so dispatch is one load and one indirect call. Opcodes below 30 stay
// empty: the runner handles them.
Opcode_body opcode_bodies[last_executed_opcode + 1] = {};

namespace {

struct Built_in_families {
    Built_in_families() {
        register_comparison_opcodes();
        register_arithmetic_opcodes();
        register_slot_opcodes();
    }
} built_in_families;

} // namespace

void register_opcode_body(int opcode, Opcode_body body) {
    if (opcode >= first_executed_opcode && opcode <= last_executed_opcode) opcode_bodies[opcode] = body;
}

Opcode_body find_opcode_body(int opcode) {
    if (opcode < first_executed_opcode || opcode > last_executed_opcode) return nullptr;
    return opcode_bodies[opcode];
}

void report_unrecognized_opcode(std::int32_t opcode_word) {
    report_script_error_format("Unrecognized opcode %d.", opcode_word);
}

bool Operation::execute(std::int64_t* locals, const Script_context& context, int& error) const {
    return execute_statement(*this, locals, context, error);
}
