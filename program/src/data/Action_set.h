// The module's animation actions (actions.txt).
#pragma once

#include <cstdint>

struct Action_set {
    std::int32_t count = 0;
};

inline Action_set action_set;
