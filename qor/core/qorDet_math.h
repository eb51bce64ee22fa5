// Cosine, sine, natural logarithm and 2^x for the terrain generator. Built from +, -, *, / and
// sqrt in double precision in one fixed order and rounded to float once, so one code gives the
// same ground on every machine and C library; each result lies within one float ulp of the
// correctly rounded value (arguments of cos and sin up to 1e5 in magnitude).
#pragma once

#include <bit>
#include <cstdint>
#include <limits>

// Defined here so that the terrain's hot loops inline them; the arithmetic is the same wherever
// they are compiled (the build never contracts or reorders floating-point operations).
namespace det_math_detail {

inline constexpr double two_over_pi = 0.63661977236758134308;
// pi / 2 in three parts whose products with a quadrant count of up to 2^20 are exact.
inline constexpr double pio2_1 = 1.57079632673412561417e+00;
inline constexpr double pio2_2 = 6.07710050630396597660e-11;
inline constexpr double pio2_3 = 2.02226624871116645580e-21;

inline bool is_finite(float x) {
    return (std::bit_cast<std::uint32_t>(x) & 0x7F800000u) != 0x7F800000u;
}

// Nearest integer of a value well inside the int64 range, halves away from zero.
inline std::int64_t nearest(double v) {
    return static_cast<std::int64_t>(v < 0.0 ? v - 0.5 : v + 0.5);
}

// Taylor series on |r| <= pi / 4, Horner from the highest term; the tails (below 3e-14 and 5e-13)
// are far under half a float ulp.
inline double sin_poly(double r) {
    const double r2 = r * r;
    double p = 1.0 / 6227020800.0; // 1/13!
    p = p * r2 - 1.0 / 39916800.0;
    p = p * r2 + 1.0 / 362880.0;
    p = p * r2 - 1.0 / 5040.0;
    p = p * r2 + 1.0 / 120.0;
    p = p * r2 - 1.0 / 6.0;
    return r + r * r2 * p;
}

inline double cos_poly(double r) {
    const double r2 = r * r;
    double p = 1.0 / 479001600.0; // 1/12!
    p = p * r2 - 1.0 / 3628800.0;
    p = p * r2 + 1.0 / 40320.0;
    p = p * r2 - 1.0 / 720.0;
    p = p * r2 + 1.0 / 24.0;
    p = p * r2 - 0.5;
    return 1.0 + r2 * p;
}

// Reduces x to r in [-pi/4, pi/4] and its quadrant (0-3).
inline double reduce(float x, int& quadrant) {
    const double d = x;
    const std::int64_t k = nearest(d * two_over_pi);
    const double kd = static_cast<double>(k);
    quadrant = static_cast<int>(k & 3);
    return ((d - kd * pio2_1) - kd * pio2_2) - kd * pio2_3;
}

// cos of an angle quadrant quarter turns past r (|r| <= pi/4).
inline float cos_past_quarters(double r, int quadrant) {
    switch (quadrant & 3) {
    case 0:
        return static_cast<float>(cos_poly(r));
    case 1:
        return static_cast<float>(-sin_poly(r));
    case 2:
        return static_cast<float>(-cos_poly(r));
    default:
        return static_cast<float>(sin_poly(r));
    }
}

} // namespace det_math_detail

inline float det_cos(float x) {
    using namespace det_math_detail;
    if (!is_finite(x)) return std::numeric_limits<float>::quiet_NaN();
    int quadrant = 0;
    const double r = reduce(x, quadrant);
    return cos_past_quarters(r, quadrant);
}

// sin x = cos(x - pi/2): three quarter turns further.
inline float det_sin(float x) {
    using namespace det_math_detail;
    if (!is_finite(x)) return std::numeric_limits<float>::quiet_NaN();
    int quadrant = 0;
    const double r = reduce(x, quadrant);
    return cos_past_quarters(r, quadrant + 3);
}

// 0 gives -infinity, a negative argument or NaN gives NaN.
float det_log(float x);
// Overflows to +infinity at 128 and above, underflows to 0 below -150.
float det_exp2(float x);
