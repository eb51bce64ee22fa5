// The wrapping 64-bit arithmetic of the script opcodes, shared by their bodies and the block runner's
// inline handlers so both compute alike (internal header).
#pragma once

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

} // namespace script_arithmetic
