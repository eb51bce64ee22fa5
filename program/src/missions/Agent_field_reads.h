// The agent reads the block runner makes itself (handler_read_object, handler_test_object): each
// opcode's body and the runner's read take one field functor, so that the two cannot drift apart.
#pragma once

#include "program/src/missions/Battle_opcodes.h"
#include "program/src/script/Opcode_bodies.h"

#include <cstdint>

class Agent;

// The agent in use that id names (its low 32 bits), refusing every other id as checked_agent does,
// without its report.
const Agent* agent_read_in_use(std::int64_t id);

// The runner's read (Object_read) of Field of the agent named by a.
template <class Field> bool read_agent_field(std::int64_t agent, std::int64_t, std::int64_t& value) {
    const Agent* record = agent_read_in_use(agent);
    if (!record) return false;
    value = Field{}(*record);
    return true;
}

// dest (operand 0) = Field of the agent of operand 1, by its body and inline.
template <class Field> void register_agent_read(int opcode, const char* family) {
    register_opcode_body(
        opcode,
        [](Opcode_call& c) {
            if (const Agent* agent = checked_agent(c, 1)) c.store(Field{}(*agent));
        },
        family, handler_read_object, read_agent_field<Field>);
}

// A condition on the agent of operand 0 (Test not 0), by its body and inline.
template <class Test> void register_agent_test(int opcode, const char* family) {
    register_opcode_body(
        opcode,
        [](Opcode_call& c) {
            if (const Agent* agent = checked_agent(c, 0)) c.result = Test{}(*agent) != 0;
        },
        family, handler_test_object, read_agent_field<Test>);
}

// The runner's read of the agent named by a with the value b of operand 2 (a channel, a slot, a mode):
// Field sets value and answers true, or answers false where the body stores nothing.
template <class Field> bool read_agent_indexed(std::int64_t agent, std::int64_t b, std::int64_t& value) {
    const Agent* record = agent_read_in_use(agent);
    return record && Field{}(*record, b, value);
}

// dest (operand 0) = Field of the agent of operand 1 with operand 2, by its body and inline.
template <class Field> void register_agent_indexed_read(int opcode, const char* family) {
    register_opcode_body(
        opcode,
        [](Opcode_call& c) {
            std::int64_t value = 0;
            if (const Agent* agent = checked_agent(c, 1); agent && Field{}(*agent, c.value[2], value))
                c.store(value);
        },
        family, handler_read_object, read_agent_indexed<Field>);
}
