// The module's item kinds (item_kinds1.txt).
#pragma once

#include <cstdint>

inline std::int32_t item_kind_count = 0;
