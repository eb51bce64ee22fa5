// The module's map icons (map_icons.txt).
#pragma once

#include <cstdint>

inline std::int32_t map_icon_count = 0;
