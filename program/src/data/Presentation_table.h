// The module's presentations (presentations.txt).
#pragma once

#include <cstdint>

struct Presentation_table {
    std::int32_t count = 0;
};

inline Presentation_table presentation_table;
