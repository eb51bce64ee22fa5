// An item instance: 8 bytes wherever items are kept (inventories, equipment, saves).
#pragma once

#include <cstdint>

struct Item {
    std::int32_t kind = -1; // item kind index, -1 for none
    std::uint32_t word = 0; // bits 24-31 the modifier; the low bits hit points or units used up
};
