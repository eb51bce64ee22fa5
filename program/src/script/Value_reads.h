// Values a statement stores with no operand to check and no case to refuse: the body stores the value
// and the block runner reads the same function itself (handler_read_object).
#pragma once

#include "program/src/script/Opcode_bodies.h"

#include <cstdint>

template <std::int64_t (*value)()> void store_value(Opcode_call& call) {
    call.store(value());
}

template <std::int64_t (*value)()> bool read_value(std::int64_t, std::int64_t, std::int64_t& stored) {
    stored = value();
    return true;
}

template <std::int64_t (*value)()> void register_value_read(int opcode, const char* family) {
    register_opcode_body(opcode, store_value<value>, family, handler_read_object, read_value<value>);
}
