// The module's mission templates (mission_templates.txt).
#pragma once

#include <cstdint>

inline std::int32_t mission_template_count = 0;
