// The module's scene prop kinds (scene_props.txt).
#pragma once

#include <cstdint>

inline std::int32_t scene_prop_kind_count = 0;
