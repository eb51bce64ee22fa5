// Operand reads and the one store of the executor.
#include "program/src/data/Module_script_files.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Statement_block.h"

#include "program/src/script/Opcodes.h"
#include "program/src/script/Operand_decoding.h"
#include "program/src/script/Script_validators.h"

// Reads and writes the cells that statement operands name. get_operand leaves the decoding to
// decode_operand, while store_to_lvalue takes operand 0 apart into a tag and a 32-bit number and
// writes the register, local or global it names. A number outside its range is reported and raises
// vm_operand_fault, which makes execute_statement return false for the statement.
static_assert(call_script_opcode_word == op_call_script, "the loader's script call is the opcode list's");

std::int64_t refuse_cell_number(int tag, std::int32_t number) {
    // Either branch reports, then the fault is set and 0 returned, so decoding can go on to the
    // next operand.
    if (tag == tag_register)
        check_register_id(number);
    else
        report_script_error_format("SCRIPT ERROR ON OPCODE %d: Invalid Local Variable ID: %d",
                                   vm_current_opcode, number);
    vm_operand_fault = 1;
    return 0;
}

std::int64_t Operation::get_operand(const std::int64_t* locals, int i, int& tag) const {
    std::int32_t t = 0;
    const std::int64_t value = decode_operand(operands[i], locals, t);
    tag = t;
    return value;
}

void Operation::store_to_lvalue(std::int64_t* locals, std::int64_t value) const {
    const std::int64_t dest = operands[0];
    const std::int32_t n = static_cast<std::int32_t>(dest);
    switch (operand_tag(dest)) {
    case tag_register:
        // The unsigned compare also rejects negative numbers: -1 becomes 4294967295, far above
        // register_count.
        if (static_cast<std::uint32_t>(n) < static_cast<std::uint32_t>(register_count)) {
            game_session().registers[n] = value;
            return;
        }
        refuse_cell_number(tag_register, n);
        return;
    case tag_local_variable:
        if (static_cast<std::uint32_t>(n) < static_cast<std::uint32_t>(local_variable_count)) {
            locals[n] = value;
            return;
        }
        refuse_cell_number(tag_local_variable, n);
        return;
    case tag_global_variable:
        if (global_variables().set(n, value)) return;
        report_script_error_format("SCRIPT ERROR ON OPCODE %d: Invalid Global Variable ID: %d (at most %d)",
                                   vm_current_opcode, n, static_cast<int>(max_slot_index));
        // Raised while a body runs, the fault still counts: execute_statement tests it again after
        // the body.
        vm_operand_fault = 1;
        return;
    default:
        report_script_error_format("Illegal lvalue in statement; Opcode = %d", vm_current_opcode);
        return;
    }
}
