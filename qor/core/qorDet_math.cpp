#include "qor/core/qorDet_math.h"

#include <bit>
#include <cstdint>
#include <limits>

namespace {

constexpr double two_over_pi = 0.63661977236758134308;
// pi / 2 in three parts whose products with a quadrant count of up to 2^20 are exact.
constexpr double pio2_1 = 1.57079632673412561417e+00;
constexpr double pio2_2 = 6.07710050630396597660e-11;
constexpr double pio2_3 = 2.02226624871116645580e-21;
constexpr double ln2 = 0.69314718055994530942;

bool is_finite(float x) {
    return (std::bit_cast<std::uint32_t>(x) & 0x7F800000u) != 0x7F800000u;
}

// Nearest integer of a value well inside the int64 range, halves away from zero.
std::int64_t nearest(double v) {
    return static_cast<std::int64_t>(v < 0.0 ? v - 0.5 : v + 0.5);
}

// Taylor series on |r| <= pi / 4, Horner from the highest term; the tails (below 3e-14 and 5e-13)
// are far under half a float ulp.
double sin_poly(double r) {
    const double r2 = r * r;
    double p = 1.0 / 6227020800.0; // 1/13!
    p = p * r2 - 1.0 / 39916800.0;
    p = p * r2 + 1.0 / 362880.0;
    p = p * r2 - 1.0 / 5040.0;
    p = p * r2 + 1.0 / 120.0;
    p = p * r2 - 1.0 / 6.0;
    return r + r * r2 * p;
}

double cos_poly(double r) {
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
double reduce(float x, int& quadrant) {
    const double d = x;
    const std::int64_t k = nearest(d * two_over_pi);
    const double kd = static_cast<double>(k);
    quadrant = static_cast<int>(k & 3);
    return ((d - kd * pio2_1) - kd * pio2_2) - kd * pio2_3;
}

// 2^k as a double for k within the normal range.
double power_of_two(int k) {
    return std::bit_cast<double>(static_cast<std::uint64_t>(k + 1023) << 52);
}

} // namespace

float det_cos(float x) {
    if (!is_finite(x)) return std::numeric_limits<float>::quiet_NaN();
    int quadrant = 0;
    const double r = reduce(x, quadrant);
    switch (quadrant) {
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

float det_sin(float x) {
    if (!is_finite(x)) return std::numeric_limits<float>::quiet_NaN();
    int quadrant = 0;
    const double r = reduce(x, quadrant);
    switch (quadrant) {
    case 0:
        return static_cast<float>(sin_poly(r));
    case 1:
        return static_cast<float>(cos_poly(r));
    case 2:
        return static_cast<float>(-sin_poly(r));
    default:
        return static_cast<float>(-cos_poly(r));
    }
}

float det_log(float x) {
    if (x != x || x < 0.0f) return std::numeric_limits<float>::quiet_NaN();
    if (x == 0.0f) return -std::numeric_limits<float>::infinity();
    if (!is_finite(x)) return x;
    // x = m 2^e with m in [sqrt(1/2), sqrt(2)); subnormals are scaled up first.
    double m = x;
    int e = 0;
    std::uint64_t bits = std::bit_cast<std::uint64_t>(m);
    e = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
    bits = (bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull;
    m = std::bit_cast<double>(bits);
    if (m > 1.41421356237309504880) {
        m *= 0.5;
        ++e;
    }
    // ln m = 2 atanh(s), s = (m - 1) / (m + 1), |s| <= 0.172; the series stops at s^25.
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    double p = 1.0 / 25.0;
    for (int n = 23; n >= 3; n -= 2)
        p = p * s2 + 1.0 / n;
    const double ln_m = 2.0 * (s + s * s2 * p);
    return static_cast<float>(static_cast<double>(e) * ln2 + ln_m);
}

float det_exp2(float x) {
    if (x != x) return x;
    if (x >= 128.0f) return std::numeric_limits<float>::infinity();
    if (x < -150.0f) return 0.0f;
    const double d = x;
    const std::int64_t k = nearest(d);
    // 2^f = e^(f ln 2) with |f ln 2| <= 0.347; Taylor to the 14th power.
    const double y = (d - static_cast<double>(k)) * ln2;
    double p = 1.0 / 87178291200.0; // 1/14!
    const double factorials[] = {6227020800.0, 479001600.0, 39916800.0, 3628800.0, 362880.0, 40320.0, 5040.0,
                                 720.0,        120.0,       24.0,       6.0,       2.0,      1.0,     1.0};
    for (double f : factorials)
        p = p * y + 1.0 / f;
    return static_cast<float>(p * power_of_two(static_cast<int>(k)));
}
