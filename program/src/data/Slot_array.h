// The object slots that scripts keep on records: 64-bit values addressed by slot number.
#pragma once

#include <cstdint>
#include <vector>

struct Slot_array {
    std::int32_t count = 0;
    std::vector<std::int64_t> values;
};
