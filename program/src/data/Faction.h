// A faction of the module. The Game holds the table (at most 128).
#pragma once

#include "program/src/data/Notes.h"
#include "program/src/data/Slot_array.h"
#include "qor/core/qorString.h"

#include <cstdint>
#include <vector>

class Game;
class qorIO_Stream;

constexpr int max_factions = 128;

struct Faction {
    qorString name;
    qorString id;                 // translation key
    std::uint8_t custom_name = 0; // renamed in play: the stored name wins over translations
    std::uint32_t flags = 0;
    std::int32_t color = 0; // ARGB
    float campaign_value = -1.0f;
    float factor = 1.0f; // (100 - bits 8-15 of flags) / 100
    std::vector<float> relations;
    std::vector<qorString> name_list; // the rank names that follow the relations
    Notes notes;
    Slot_array slots;

    // One record of factions.txt; faction_count is the number of factions the file holds (one
    // relation each).
    void read(qorIO_Stream& stream, int faction_count);
};

// The whole of factions.txt into the game's table: header, count (more than 128 is fatal) and
// the factions.
void read_factions(Game& game, qorIO_Stream& stream);
