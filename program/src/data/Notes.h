// The note lines of troops, factions, quests, info pages and parties.
#pragma once

#include "qor/core/qorString.h"

#include <cstdint>

constexpr int note_line_count = 16;

struct Notes {
    std::int32_t words[note_line_count] = {}; // one per line (its date stamp)
    qorString lines[note_line_count];
    std::int32_t tableau = -1;  // note tableau, -1 for none
    std::uint8_t available = 0; // the notes are shown
};
