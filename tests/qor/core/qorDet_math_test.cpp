/*
 * Checks the det_ versions of cosine, sine, logarithm and power of two in three ways. Sweeps over
 * wide ranges compare them with the standard library and allow a difference of one representable
 * float. Exact and special arguments are compared directly. A few results are pinned bit for bit,
 * as the sweeps would let a small change pass.
 */
#include "qor/core/qorDet_math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Distance in representable floats; both finite.
std::int64_t ulps(float a, float b) {
    // Turns the bits into an integer that rises with the float's value. Negative floats have bits
    // that run the other way, so they are mirrored: -0.0 becomes 0 like +0.0, and the next float
    // below becomes -1. The 64 bits are needed because the distance between two large floats of
    // opposite sign does not fit in 32.
    auto key = [](float f) {
        const std::int32_t i = std::bit_cast<std::int32_t>(f);
        return i < 0 ? static_cast<std::int64_t>(INT32_MIN) - i : static_cast<std::int64_t>(i);
    };
    const std::int64_t d = key(a) - key(b);
    return d < 0 ? -d : d;
}

// Arguments spread over the ranges terrain uses and beyond, walked in irregular steps.
template <class F> void sweep(float low, float high, int steps, F check) {
    // Makes steps + 1 calls. The product (high - low) * steps must stay finite: the widest sweep
    // here reaches about 1e30 * 20011 = 2e34, well within a float.
    for (int i = 0; i <= steps; ++i)
        check(low + (high - low) * static_cast<float>(i) / static_cast<float>(steps));
}

} // namespace

TEST(Det_math, CosAndSinWithinOneUlpOfLibm) {
    auto check = [](float x) {
        EXPECT_LE(ulps(det_cos(x), std::cos(x)), 1) << "cos " << x;
        EXPECT_LE(ulps(det_sin(x), std::sin(x)), 1) << "sin " << x;
    };
    sweep(-4.0f, 4.0f, 40001, check);
    sweep(-1000.0f, 1000.0f, 20011, check);
    sweep(-100000.0f, 100000.0f, 5003, check);
    // Both zeros, tiny values and points close to pi and half pi, where a result near zero makes
    // one step very small.
    for (float x : {0.0f, -0.0f, 1e-30f, 1e-8f, 3.14159265f, 1.5707964f, 3.2f, 0.246154f})
        check(x);
}

TEST(Det_math, LogAndExp2WithinOneUlpOfLibm) {
    sweep(1e-6f, 4.0f, 40001, [](float x) { EXPECT_LE(ulps(det_log(x), std::log(x)), 1) << x; });
    sweep(1.0f, 1e30f, 20011, [](float x) { EXPECT_LE(ulps(det_log(x), std::log(x)), 1) << x; });
    // The first two values are subnormal and the third is the smallest normal float; the last lies
    // just below the largest.
    for (float x : {1e-45f, 1e-40f, 1.17549435e-38f, 0.5f, 1.0f, 2.0f, 3.4e38f})
        EXPECT_LE(ulps(det_log(x), std::log(x)), 1) << x;
    // The range runs from the smallest subnormal, 2^-149, to just below 2^128, where a float
    // overflows.
    sweep(-149.0f, 127.9f, 40009, [](float x) { EXPECT_LE(ulps(det_exp2(x), std::exp2(x)), 1) << x; });
    sweep(-1.0f, 1.0f, 20003, [](float x) { EXPECT_LE(ulps(det_exp2(x), std::exp2(x)), 1) << x; });
}

TEST(Det_math, ExactValuesAndSpecialArguments) {
    // Whole exponents must give the exact power, with no step of tolerance.
    for (int i = -20; i <= 20; ++i)
        EXPECT_EQ(det_exp2(static_cast<float>(i)), std::ldexp(1.0f, i)) << i;
    EXPECT_EQ(det_cos(0.0f), 1.0f);
    EXPECT_EQ(det_log(1.0f), 0.0f);
    EXPECT_EQ(det_log(0.0f), -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(det_log(-1.0f)));
    EXPECT_TRUE(std::isnan(det_cos(std::numeric_limits<float>::infinity())));
    EXPECT_TRUE(std::isnan(det_sin(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_EQ(det_exp2(128.0f), std::numeric_limits<float>::infinity());
    // 2^-151 is less than half the smallest subnormal, so it rounds to 0.
    EXPECT_EQ(det_exp2(-151.0f), 0.0f);
}

// Terrain built on these results is shared by peers and stored scenes: they must never drift.
TEST(Det_math, PinnedBitPatterns) {
    struct Case {
        float (*f)(float);
        float x;
        std::uint32_t bits;
    };
    const Case cases[] = {
        {det_cos, 1.0f, 0x3f0a5140u},  {det_sin, 3.2f, 0xbd6f19c7u},   {det_cos, 2.5f, 0xbf4d17bfu},
        {det_log, 37.5f, 0x4067f534u}, {det_exp2, 2.25f, 0x409837f0u}, {det_exp2, -0.7f, 0x3f1d9624u},
    };
    // Compares bits, so a result one step away fails here although the sweeps accept it.
    for (const Case& c : cases)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(c.f(c.x)), c.bits) << c.x;
}
