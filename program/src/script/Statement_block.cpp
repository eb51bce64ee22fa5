/*
 * Resolves the operands of script statements, writes statement results to their destination cells
 * and reads blocks of statements from a stream. A bad register, local or global number does not
 * stop the program: it is reported and raises vm_operand_fault. Loading first empties the block
 * and publishes the new operations only once the whole list has been read.
 */
#include "program/src/script/Statement_block.h"

#include "program/src/script/Operand_decoding.h"
#include "program/src/script/Script_validators.h"
#include "program/src/script/Slot_operations.h"
#include "qor/core/qorError.h"
#include "qor/core/qorIO_Stream.h"

#include <algorithm>
#include <vector>

std::int64_t refuse_cell_number(int tag, std::int32_t number) {
    // Called only for its report; the fault flag and the 0 below are the same for registers and
    // locals, and a caller that needs a value can return that 0.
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
    // The low 32 bits of the operand are the cell number; the tag is taken from the same word.
    const std::int32_t n = static_cast<std::int32_t>(dest);
    switch (operand_tag(dest)) {
    case tag_register:
        // The unsigned comparison also refuses negative numbers: -1 becomes 4294967295.
        if (static_cast<std::uint32_t>(n) < static_cast<std::uint32_t>(register_count)) {
            app_globals.registers[n] = value;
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
        // Globals have no fixed count: writing number 15 to an empty array grows it to 32 values.
        if (slot_set(global_variables, n, value)) return;
        report_script_error_format("SCRIPT ERROR ON OPCODE %d: Invalid Global Variable ID: %d (at most %d)",
                                   vm_current_opcode, n, static_cast<int>(max_slot_index));
        vm_operand_fault = 1;
        return;
    default:
        report_script_error_format("Illegal lvalue in statement; Opcode = %d", vm_current_opcode);
        return;
    }
}

void Statement_block::load(qorIO_Stream& stream, const char* block_name) {
    resolved = false;
    operations.reset();
    count = 0;
    if (block_name) name = block_name;
    std::uint32_t wanted = 0;
    stream.read_uint(wanted);
    if (wanted == 0) return;
    // The list grows with what the file really holds: a count it cannot back ends at the stream's
    // end-of-file error rather than sizing an allocation.
    std::vector<Operation> read;
    // A claimed count of 5000000 reserves room for only 1024 operations up front.
    read.reserve(std::min<std::uint32_t>(wanted, 1024));
    for (std::uint32_t k = 0; k < wanted; ++k) {
        Operation& op = read.emplace_back();
        stream.read_int(op.opcode_word);
        std::uint32_t operand_count = 0;
        stream.read_uint(operand_count);
        // Must precede the loop below, which fills the fixed operands array without a bounds test.
        if (operand_count > static_cast<std::uint32_t>(max_operands))
            fatal_error("Too many operands: %u (Max should be %d) in statement %u of %s in file %s",
                        operand_count, max_operands, k, name.is_empty() ? "an unnamed block" : name.c_str(),
                        stream.file_name.c_str());
        op.operand_count = static_cast<std::int32_t>(operand_count);
        for (std::uint32_t j = 0; j < operand_count; ++j)
            stream.read_int64(op.operands[j]);
    }
    operations = std::make_unique<Operation[]>(read.size());
    std::copy(read.begin(), read.end(), operations.get());
    count = static_cast<std::int32_t>(read.size());
}
