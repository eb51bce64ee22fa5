// Values a statement stores, and flags a condition tests, with no operand to check and no case to
// refuse: the body stores the value (or fails when the flag is off) and the block runner reads the same
// function itself (handler_read_object, handler_test_object).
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

template <bool (*flag)()> void flag_test(Opcode_call& call) {
    if (!flag()) call.result = false;
}

template <bool (*flag)()> bool read_flag(std::int64_t, std::int64_t, std::int64_t& value) {
    value = flag();
    return true;
}

template <bool (*flag)()> void register_flag_test(int opcode, const char* family) {
    register_opcode_body(opcode, flag_test<flag>, family, handler_test_object, read_flag<flag>);
}
