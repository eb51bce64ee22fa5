/*
 * Converts between the script's 64-bit integers and floating point, and wraps the standard
 * trigonometric functions. Each wrapper computes in double and narrows once at the end, so calling
 * the float overloads instead could change the last bits of a result.
 */
#include "program/src/script/Script_numerics.h"

#include "program/src/data/Script_variables.h"
#include "qor/core/qorRounding.h"

#include <cmath>
#include <limits>

namespace {

// Exact as a double, unlike the largest int64 value, 2^63 - 1, which would round up to this.
constexpr double two_to_63 = 9223372036854775808.0;

} // namespace

std::int64_t truncate_to_int64(double x) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(x)) return 0;
    if (x >= two_to_63) return std::numeric_limits<std::int64_t>::max();
    if (x <= -two_to_63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
}

std::int64_t round_to_int64(float x) {
    return round_half_down_to<std::int64_t>(x);
}

float vector_length_squared(const qorVector& v) {
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

float float_sine(float x) {
    return static_cast<float>(std::sin(static_cast<double>(x)));
}

float float_cosine(float x) {
    return static_cast<float>(std::cos(static_cast<double>(x)));
}

float float_tangent(float x) {
    return static_cast<float>(std::tan(static_cast<double>(x)));
}

float float_arc_sine(float x) {
    return static_cast<float>(std::asin(static_cast<double>(x)));
}

float float_arc_cosine(float x) {
    return static_cast<float>(std::acos(static_cast<double>(x)));
}

float float_arc_tangent(float x) {
    return static_cast<float>(std::atan(static_cast<double>(x)));
}

float float_arc_tangent_2(float y, float x) {
    return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x)));
}

float fixed_to_float(std::int64_t v) {
    // The multiplier is narrowed to float before the double division, and the quotient is rounded
    // once more; with a multiplier of 100, 250 gives 2.5.
    return static_cast<float>(static_cast<double>(v) /
                              static_cast<double>(static_cast<float>(fixed_point_multiplier())));
}
