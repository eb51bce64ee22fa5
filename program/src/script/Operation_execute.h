// The executor's statement step, inlined into the block runner's loop (internal header).
#pragma once

#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Operand_decoding.h"

#include <cstring>

extern Opcode_body opcode_bodies[last_executed_opcode + 1]; // process-wide: filled once at start

[[gnu::cold]] void report_unrecognized_opcode(std::int32_t opcode_word);

// Inlined into its two callers, so the runner's path through an Operation costs no call of its own.
[[gnu::always_inline]] inline bool execute_statement(const Operation& op, std::int64_t* locals,
                                                     const Script_context& context, int& error) {
    const std::int32_t word = op.opcode_word;
    vm_current_opcode = word;
    vm_error_flag = 0;
    if (vm_or_chain) [[unlikely]] {
        // A satisfied chain skips its remaining members; the last one closes it.
        if (!(word & or_next_flag)) vm_or_chain = 0;
        return true;
    }
    vm_operand_fault = 0;

    // Operands past operand_count are 0 in the record, which decodes as literal 0. Literals (most
    // statements' operands) need no decoding: the body reads the record's words; otherwise only the
    // operands the statement has are decoded and the rest cleared.
    Opcode_call call{op, locals, context};
    static constexpr std::uint8_t literal_tags[max_operands] = {};
    const int n = op.operand_count < max_operands ? op.operand_count : max_operands;
    int first_tagged = 0;
    while (first_tagged < n && op.operands[first_tagged] < (std::int64_t{1} << 56))
        ++first_tagged;
    if (first_tagged == n) [[likely]] {
        call.value = op.operands;
        call.tag = literal_tags;
    } else {
        // The record's words as one copy of a fixed size (wide moves; the words past operand_count are
        // 0), then the operands in use decoded in place from the first tagged one. Clearing only the
        // words past operand_count costs more: a length known only at run time makes a call or a
        // string store of it.
        std::memcpy(call.decoded_value, op.operands, sizeof call.decoded_value);
        std::memset(call.decoded_tag, 0, sizeof call.decoded_tag);
        for (int k = first_tagged; k < n; ++k) {
            std::int32_t tag = 0;
            call.decoded_value[k] = decode_operand(op.operands[k], locals, tag);
            call.decoded_tag[k] = static_cast<std::uint8_t>(tag);
        }
        call.value = call.decoded_value;
        call.tag = call.decoded_tag;
    }

    // An operand that named a cell outside its array was reported; the body does not run on it.
    if (!vm_operand_fault) [[likely]] {
        const unsigned opcode = static_cast<unsigned>(word & opcode_mask);
        const Opcode_body body =
            opcode <= static_cast<unsigned>(last_executed_opcode) ? opcode_bodies[opcode] : nullptr;
        if (body) [[likely]]
            body(call);
        else
            report_unrecognized_opcode(word);
    }

    bool result = call.result;
    if (word & negate_flag) result = !result;
    if (vm_operand_fault) [[unlikely]]
        result = false;
    if (word & or_next_flag) {
        if (result)
            vm_or_chain = 1;
        else
            result = true;
    }
    error = vm_error_flag;
    return result;
}
