#include "qor/core/qorDet_math.h"

#include <bit>
#include <cstdint>
#include <limits>

using det_math_detail::is_finite;
using det_math_detail::nearest;

namespace {

constexpr double ln2 = 0.69314718055994530942;

// 2^k as a double for k within the normal range.
double power_of_two(int k) {
    return std::bit_cast<double>(static_cast<std::uint64_t>(k + 1023) << 52);
}

} // namespace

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
