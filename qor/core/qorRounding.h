// The rounding of the engine's and the scripts' float-to-integer conversions, in integers where the
// float can have a fraction: these conversions run in every script row that reads a position, a
// time or an animation.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// floor(x), plus 1 only when the fraction exceeds 0.5 (2.5 gives 2, -0.5 gives -1), saturated at the
// limits of Int; NaN gives 0.
template <typename Int> Int round_half_down_to(float x) {
    // Below 2^23 the conversion to int32 truncates exactly; from there on every float is whole.
    if (std::fabs(x) < 8388608.0f) {
        std::int32_t whole = static_cast<std::int32_t>(x);
        float whole_float = static_cast<float>(whole);
        if (whole_float > x) {
            --whole;
            whole_float -= 1.0f;
        }
        // whole is floor(x), so the fraction is the float x - floor(x) as it always was.
        return static_cast<Int>(x - whole_float > 0.5f ? whole + 1 : whole);
    }
    if (std::isnan(x)) return 0;
    constexpr float limit = -static_cast<float>(std::numeric_limits<Int>::min()); // 2^31 or 2^63, exact
    if (x >= limit) return std::numeric_limits<Int>::max();
    if (x < -limit) return std::numeric_limits<Int>::min();
    return static_cast<Int>(x);
}
