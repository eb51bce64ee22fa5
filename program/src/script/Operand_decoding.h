// Operand decoding shared by the executor's hot loop and Operation::get_operand (internal header).
#pragma once

#include "program/src/data/Game_session.h"
#include "program/src/script/Script_vm.h"
#include "program/src/data/Statement_block.h"
#include "qor/core/App_globals.h"

#include <cstdint>

// Reports a register or local number outside 0-127, marks the statement failed and reads 0.
[[gnu::cold]] std::int64_t refuse_cell_number(int tag, std::int32_t number);

inline std::int64_t decode_operand(std::int64_t operand, const std::int64_t* locals, std::int32_t& tag) {
    // Negative numbers and tag 0 are literals: everything below bit 56.
    if (operand < (std::int64_t{1} << 56)) [[likely]] {
        tag = tag_literal;
        return operand;
    }
    const int t = static_cast<int>((operand >> 56) & 0x7F);
    tag = t;
    const std::int32_t n = static_cast<std::int32_t>(operand);
    switch (t) {
    case tag_register:
        if (static_cast<std::uint32_t>(n) < static_cast<std::uint32_t>(register_count)) [[likely]]
            return game_session().registers[n];
        return refuse_cell_number(t, n);
    case tag_local_variable:
        if (static_cast<std::uint32_t>(n) < static_cast<std::uint32_t>(local_variable_count)) [[likely]]
            return locals[n];
        return refuse_cell_number(t, n);
    case tag_global_variable:
        return global_variables().get(n);
    default:
        return operand_payload(operand);
    }
}
