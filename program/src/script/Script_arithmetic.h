// The wrapping 64-bit arithmetic of the script opcodes, shared by their bodies and the block runner's
// inline handlers so both compute alike (internal header).
#pragma once

#include "qor/core/qorMath.h"

#include <cstdint>

namespace script_arithmetic {

inline std::int64_t wrap(std::uint64_t v) {
    return static_cast<std::int64_t>(v);
}
inline std::int64_t add(std::int64_t a, std::int64_t b) {
    return wrap(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
inline std::int64_t subtract(std::int64_t a, std::int64_t b) {
    return wrap(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
inline std::int64_t multiply(std::int64_t a, std::int64_t b) {
    return wrap(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}
// Truncating division of a non-zero divisor; the one overflowing case (the most negative value by
// -1) wraps.
// Two values both in 0..2^32 - 1 divide as 32-bit numbers, whose division costs far less than a
// 64-bit one, with the same quotient and remainder; scripts divide such values nearly always.
inline bool both_fit_32_bits(std::int64_t a, std::int64_t b) {
    return ((static_cast<std::uint64_t>(a) | static_cast<std::uint64_t>(b)) >> 32) == 0;
}
inline std::int64_t divide(std::int64_t a, std::int64_t b) {
    if (both_fit_32_bits(a, b)) [[likely]]
        return static_cast<std::uint32_t>(a) / static_cast<std::uint32_t>(b);
    if (b == -1) return wrap(0 - static_cast<std::uint64_t>(a));
    return a / b;
}
inline std::int64_t remainder(std::int64_t a, std::int64_t b) {
    if (both_fit_32_bits(a, b)) [[likely]]
        return static_cast<std::uint32_t>(a) % static_cast<std::uint32_t>(b);
    return b == -1 ? 0 : a % b;
}
// min and max compare and keep the low 32 bits, as ids and counts do.
inline std::int64_t minimum(std::int64_t a, std::int64_t b) {
    const std::int32_t x = static_cast<std::int32_t>(a), y = static_cast<std::int32_t>(b);
    return x < y ? x : y;
}
inline std::int64_t maximum(std::int64_t a, std::int64_t b) {
    const std::int32_t x = static_cast<std::int32_t>(a), y = static_cast<std::int32_t>(b);
    return x > y ? x : y;
}

// Shifts by the count's low 8 bits; a shift of 64 or more leaves no bit of the value (to the right,
// copies of its sign).
inline std::int64_t shift_left(std::int64_t v, std::int64_t count) {
    const unsigned n = static_cast<unsigned>(count) & 0xFF;
    return n >= 64 ? 0 : wrap(static_cast<std::uint64_t>(v) << n);
}
inline std::int64_t shift_right(std::int64_t v, std::int64_t count) {
    const unsigned n = static_cast<unsigned>(count) & 0xFF;
    if (n >= 64) return v < 0 ? -1 : 0;
    return v >> n; // arithmetic (C++20)
}
// The low 32 bits of each, the value kept within low and high (exclusive) as clamp_index keeps it.
inline std::int64_t clamp(std::int64_t v, std::int64_t low, std::int64_t high) {
    return clamp_index(static_cast<std::int32_t>(v), static_cast<std::int32_t>(low),
                       static_cast<std::int32_t>(high));
}
// The most negative value is its own absolute value.
inline std::int64_t absolute(std::int64_t v) {
    return v < 0 ? wrap(0 - static_cast<std::uint64_t>(v)) : v;
}

// A value scaled by the fixed-point multiplier, wrapping; never refused (a zero multiplier leaves 0).
inline std::int64_t to_fixed_point(std::int64_t v, std::int32_t multiplier) {
    return multiply(v, multiplier);
}

// The steps that rewrite a value in place from up to two more and the fixed-point multiplier
// (dest = f(dest, a, b, multiplier)), by number.
enum Reshaping : std::uint8_t {
    reshape_shift_left,
    reshape_shift_right,
    reshape_clamp,
    reshape_absolute,
    reshape_to_fixed_point
};
inline std::int64_t reshape(std::uint8_t step, std::int64_t v, std::int64_t a, std::int64_t b,
                            std::int32_t multiplier) {
    switch (step) {
    case reshape_shift_left:
        return shift_left(v, a);
    case reshape_shift_right:
        return shift_right(v, a);
    case reshape_clamp:
        return clamp(v, a, b);
    case reshape_absolute:
        return absolute(v);
    default:
        return to_fixed_point(v, multiplier);
    }
}

} // namespace script_arithmetic
