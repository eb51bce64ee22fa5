// The module's party templates (party_templates.txt): kinds of party the campaign creates, with up
// to six troop stacks each.
#pragma once

#include "program/src/data/Slot_array.h"
#include "qor/core/qorString.h"

#include <cstdint>
#include <memory>

class qorIO_Stream;

constexpr int party_template_stack_count = 6;

struct Party_template_stack {
    std::int32_t troop = -1; // -1 for an empty stack
    std::int32_t min_count = 0;
    std::int32_t max_count = 0;
    std::int32_t flags = 0;
};

struct Party_template {
    qorString name;
    qorString id;
    std::uint64_t flags = 0; // copied into new parties (low byte: the map icon)
    std::uint32_t party_word = 0;
    std::uint32_t faction = 0;
    std::uint32_t ai_weights = 0;
    std::int32_t created_count = 0;
    std::int32_t removed_count = 0;
    std::int32_t emptied_count = 0;
    Party_template_stack stacks[party_template_stack_count];
    Slot_array slots;

    // An empty stack is the single token of its negative troop (-1).
    void read(qorIO_Stream& stream);
    void destroy();
};

inline std::int32_t party_template_count = 0;
inline std::unique_ptr<Party_template[]> party_templates;

// The whole of party_templates.txt; the old table is freed.
void read_party_templates(qorIO_Stream& stream);
