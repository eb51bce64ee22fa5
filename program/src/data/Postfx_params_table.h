// The module's post-effect parameter sets (postfx.txt).
#pragma once

#include <cstdint>

inline std::int32_t postfx_params_count = 0;
