// The module's party templates (party_templates.txt).
#pragma once

#include <cstdint>

inline std::int32_t party_template_count = 0;
