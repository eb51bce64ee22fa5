// A quest of the module. The Game holds the table.
#pragma once

#include "program/src/data/Notes.h"
#include "program/src/data/Slot_array.h"
#include "qor/core/qorString.h"

#include <cstdint>

class Game;
class qorIO_Stream;

// A quest with this record flag may be started again once it ended.
constexpr std::uint32_t quest_flag_repeatable = 0x2;

struct Quest {
    qorString name;
    qorString description;
    qorString id; // translation key
    qorString translated_text;
    qorString translated_name;
    qorString third_text;
    std::uint32_t flags = 0;
    // Campaign state: the status word, the giver troop and the start hour (the third is the value
    // scripts read as quest_value_c).
    std::uint32_t state_words[3] = {};
    float state_value = 0;
    std::int32_t state_id = -1;     // read by scripts as quest_value_a
    std::int32_t quest_value_b = 0; // kept for scripts while the game runs; saves do not hold it
    Notes notes;
    Slot_array slots;

    // One record of quests.txt; the translated texts are fixed from the current language.
    void read(qorIO_Stream& stream);
};

// The whole of quests.txt into the game's table.
void read_quests(Game& game, qorIO_Stream& stream);
