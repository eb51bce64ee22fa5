// The campaign objects whose fields the block runner reads itself (handler_read_object,
// handler_test_object): the record an id names where the opcode's check passes, null for every other
// id (the body then runs and reports it), and the runner's read of one field of it.
#pragma once

#include <cstdint>

struct Party;
struct Troop;

// A party in use, named by the id's low 32 bits as check_party_id takes it.
const Party* party_read_in_use(std::int64_t id);
// A troop of the game, named by the id's low 32 bits as check_troop_id takes it.
const Troop* troop_read(std::int64_t id);

template <class Field> bool read_party_field(std::int64_t party, std::int64_t, std::int64_t& value) {
    const Party* record = party_read_in_use(party);
    if (!record) return false;
    value = Field{}(*record);
    return true;
}

template <class Field> bool read_troop_field(std::int64_t troop, std::int64_t, std::int64_t& value) {
    const Troop* record = troop_read(troop);
    if (!record) return false;
    value = Field{}(*record);
    return true;
}
