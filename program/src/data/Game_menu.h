// The module's game menus (menus.txt).
#pragma once

#include <cstdint>

inline std::int32_t game_menu_count = 0;
