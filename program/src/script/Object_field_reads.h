// The campaign objects whose fields the block runner reads itself (handler_read_object,
// handler_test_object): the record an id names where the opcode's check passes, null for every other
// id (the body then runs and reports it), and the runner's read of one field of it.
#pragma once

#include <cstdint>

struct Faction;
struct Item_kind;
struct Party;
struct Party_template;
struct Quest;
struct Troop;

// A party in use, named by the id's low 32 bits as check_party_id takes it.
const Party* party_read_in_use(std::int64_t id);
// A troop of the game, named by the id's low 32 bits as check_troop_id takes it.
const Troop* troop_read(std::int64_t id);
// An item kind, a faction and a quest of the game, named by the id's low 32 bits as
// check_item_kind_id, check_faction_id and check_quest_id take it.
const Item_kind* item_kind_read(std::int64_t id);
const Faction* faction_read(std::int64_t id);
const Quest* quest_read(std::int64_t id);
// A party template of the module, named by the id's low 32 bits as check_party_template_id takes it.
const Party_template* party_template_read(std::int64_t id);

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

template <class Field> bool read_item_kind_field(std::int64_t kind, std::int64_t, std::int64_t& value) {
    const Item_kind* record = item_kind_read(kind);
    if (!record) return false;
    value = Field{}(*record);
    return true;
}

// A test of an item kind (a) with the value b, as its condition takes them.
template <class Test> bool read_item_kind_test(std::int64_t kind, std::int64_t b, std::int64_t& value) {
    const Item_kind* record = item_kind_read(kind);
    if (!record) return false;
    value = Test{}(*record, b);
    return true;
}

template <class Field> bool read_faction_field(std::int64_t faction, std::int64_t, std::int64_t& value) {
    const Faction* record = faction_read(faction);
    if (!record) return false;
    value = Field{}(*record);
    return true;
}

template <class Field> bool read_quest_field(std::int64_t quest, std::int64_t, std::int64_t& value) {
    const Quest* record = quest_read(quest);
    if (!record) return false;
    value = Field{}(*record);
    return true;
}

template <class Field> bool read_party_template_field(std::int64_t id, std::int64_t, std::int64_t& value) {
    const Party_template* record = party_template_read(id);
    if (!record) return false;
    value = Field{}(*record);
    return true;
}
