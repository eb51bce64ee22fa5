// The module's named sounds (sounds.txt).
#pragma once

#include <cstdint>

struct Sound_kind_table {
    std::int32_t count = 0;
};

inline Sound_kind_table sound_kind_table;
