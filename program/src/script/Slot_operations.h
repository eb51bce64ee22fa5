// Reading and growing slot arrays; the global variables follow the same rules. Reads past the end
// give 0; a write grows the array to the next power of two from 16 up to 65536 above the number (the
// number + 1 itself beyond that). Numbers above max_slot_index are refused, so a module cannot make
// an array grow without bound.
#pragma once

#include "program/src/data/Slot_array.h"

#include <cstddef>
#include <cstdint>

constexpr std::int64_t max_slot_index = 0xFFFFF; // an array holds at most 1048576 values

inline std::int64_t slot_get(const Slot_array& slots, std::int64_t i) {
    if (i < 0 || i >= slots.count || i >= static_cast<std::int64_t>(slots.values.size())) return 0;
    return slots.values[static_cast<std::size_t>(i)];
}

// The smallest of 16, 32, ..., 65536 greater than needed; needed itself from 65536 on.
inline std::size_t grown_slot_length(std::size_t needed) {
    if (needed >= 65536) return needed;
    std::size_t length = 16;
    while (length <= needed)
        length *= 2;
    return length;
}

// False, with nothing changed, for a number outside 0..max_slot_index.
inline bool slot_set(Slot_array& slots, std::int64_t i, std::int64_t value) {
    if (i < 0 || i > max_slot_index) return false;
    const std::size_t needed = static_cast<std::size_t>(i) + 1;
    if (needed > static_cast<std::size_t>(slots.count)) {
        slots.values.resize(grown_slot_length(needed), 0);
        slots.count = static_cast<std::int32_t>(slots.values.size());
    }
    slots.values[static_cast<std::size_t>(i)] = value;
    return true;
}
