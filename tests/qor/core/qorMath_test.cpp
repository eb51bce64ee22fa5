/*
 * Pins down the results of the scalar, colour, vector and view helpers with literal inputs, mostly
 * by exact float comparison, so a change in the order of rounding shows up as a failure. Edge
 * inputs get the closest attention: NaN, infinities, values past the integer range, zero-length
 * vectors and lines parallel to a plane have defined results here. Rounding to int is checked
 * twice, first against a short table and then against a reference built on floor, over about a
 * million bit patterns. The tests share no mutable state and can run in any order.
 */
#include "qor/core/qorMath.h"
#include "qor/core/qorRounding.h"
#include "qor/core/qorVector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

const float nan_f = std::numeric_limits<float>::quiet_NaN();

void expect_vector(const qorVector& v, float x, float y, float z, float w) {
    EXPECT_EQ(v.x, x);
    EXPECT_EQ(v.y, y);
    EXPECT_EQ(v.z, z);
    EXPECT_EQ(v.w, w);
}

} // namespace

// The table matches scaling by 256, truncating and holding at 255: 0.5 gives 128, while 1.0 gives
// 256 and is held at 255. Products of -1 or lower end at 255 rather than 0, and so does NaN, so a
// caller that wants dark for negative input has to clamp first.
TEST(Pack_colour, ChannelsTruncateAndSaturate) {
    struct Case {
        float channel;
        uint32_t byte;
    } cases[] = {
        {0.0f, 0},
        {1.0f, 255},
        {0.5f, 128},
        {254.99f / 256.0f, 254},
        {255.0f / 256.0f, 255},
        {-0.5f / 256.0f, 0}, // a small negative truncates to 0
        {-1.0f / 256.0f, 255},
        {-0.25f, 255},
        {2.0f, 255},
        {1e30f, 255},
        {-1e30f, 255},
        {nan_f, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        // Red sits in bits 16 to 23 and blue in bits 0 to 7. With the other channels at zero the
        // whole word must equal the shifted byte, so a spill into a neighbouring channel would
        // show.
        EXPECT_EQ(pack_colour(c.channel, 0.0f, 0.0f, 0.0f), c.byte << 16);
        EXPECT_EQ(pack_colour(0.0f, 0.0f, c.channel, 0.0f), c.byte);
    }
    EXPECT_EQ(pack_colour(qorVector{1.0f, 0.5f, 0.0f, 1.0f}), 0xFFFF8000u);
    // Alpha on top, then red, green, blue.
    EXPECT_EQ(pack_colour(qorVector{0x12 / 256.0f, 0x34 / 256.0f, 0x56 / 256.0f, 0x78 / 256.0f}),
              0x78123456u);
}

TEST(Pack_colour, UnpackGivesBytesOver255AndRoundTrips) {
    expect_vector(unpack_colour(0x80FF0000u), 1.0f, 0.0f, 0.0f, 128.0f / 255.0f);
    expect_vector(unpack_colour(0x00010203u), 1.0f / 255.0f, 2.0f / 255.0f, 3.0f / 255.0f, 0.0f);
    for (uint32_t b = 0; b < 256; ++b) {
        // Each channel runs through all 256 byte values as b counts up. The round trip survives
        // dividing by 255 and multiplying by 256: byte 128 unpacks to 128/255, which times 256 is
        // about 128.5 and truncates to 128 again.
        const uint32_t word = b << 24 | (255 - b) << 16 | (b ^ 0x5A) << 8 | b;
        ASSERT_EQ(pack_colour(unpack_colour(word)), word) << b;
    }
}

// An exact half goes towards minus infinity: 2.5 gives 2 and -2.5 gives -3. 2147483520 is the
// largest float below 2^31, so it is the last value converted before results stick at INT32_MAX.
TEST(Round_to_int, HalfRoundsDownAndLimitsAreDefined) {
    struct Case {
        float x;
        int32_t expected;
    } cases[] = {
        {1.5f, 1},
        {1.51f, 2},
        {2.5f, 2},
        {-0.5f, -1},
        {-2.5f, -3},
        {-2.4f, -2},
        {-2.6f, -3},
        {0.49f, 0},
        {0.0f, 0},
        {7.0f, 7},
        {2147483520.0f, 2147483520},
        {-2147483648.0f, INT32_MIN},
        {3e9f, INT32_MAX},
        {-3e9f, INT32_MIN},
        {std::numeric_limits<float>::infinity(), INT32_MAX},
        {nan_f, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(round_to_int(c.x), c.expected) << c.x;
}

// The rounding works in integers: checked against floor and the fraction rule, saturated, on a
// spread of every exponent and sign (NaNs and infinities among them) and on the places where a
// shortcut would slip: the halves and their neighbours, the last fractions below 2^23, whole floats
// above it, -0 and the tiniest floats.
template <typename Int> Int reference_rounding(float x) {
    // NaN has to leave first: it fails each comparison below and would reach the cast, which is
    // undefined for it.
    if (std::isnan(x)) return 0;
    float whole = std::floor(x);
    // The strict comparison is what sends halves down: for 1.5 the fraction is exactly 0.5 and
    // whole stays 1, for 1.51 it becomes 2.
    if (x - whole > 0.5f) whole += 1.0f;
    // The limit comes from the minimum because -2^31 and -2^63 are exact floats, while the maximum
    // of either type is not and would round up.
    const float limit = -static_cast<float>(std::numeric_limits<Int>::min());
    // Equality saturates here, since 2^31 itself no longer fits in an int32_t. The lower test is
    // strict because -2^31 does fit and may go on to the cast.
    if (whole >= limit) return std::numeric_limits<Int>::max();
    if (whole < -limit) return std::numeric_limits<Int>::min();
    return static_cast<Int>(whole);
}

TEST(Round_to_int, AgreesWithFloorAndTheFractionRuleEverywhere) {
    std::vector<float> xs = {0.5f,
                             -0.5f,
                             1.5f,
                             -1.5f,
                             8388607.5f,
                             -8388607.5f,
                             8388607.0f,
                             -8388607.0f,
                             8388608.0f,
                             -8388608.0f,
                             8388609.0f,
                             -8388609.0f,
                             16777216.0f,
                             3e9f,
                             -3e9f,
                             1e30f,
                             -1e30f,
                             -0.0f,
                             1e-45f,
                             -1e-45f,
                             2147483520.0f,
                             9223372036854775808.0f,
                             -9223372036854775808.0f};
    for (float x : {0.5f, 1.5f, 4194303.5f, 8388607.5f})
        for (float sign : {1.0f, -1.0f}) {
            // Pushes the float next to each half on the side of zero, then the one on the far
            // side, so that both directions are tried for both signs.
            xs.push_back(std::nextafter(sign * x, 0.0f));
            xs.push_back(std::nextafter(sign * x, sign * 1e30f));
        }
    // The counter has 64 bits because a 32-bit one would wrap past 0xFFFFFFFF and never end the
    // loop. A step of 4099 is far below the 2^23 patterns that share an exponent, so each exponent
    // is sampled about two thousand times.
    for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 4099) {
        const auto b = static_cast<std::uint32_t>(bits);
        float x;
        std::memcpy(&x, &b, sizeof x);
        xs.push_back(x);
    }
    int wrong = 0;
    for (float x : xs) {
        // The counter goes up on a mismatch alone, because && skips it otherwise. It is shared by
        // both widths: the first nine mismatches are printed, and the rest still count towards the
        // final check.
        if (round_to_int(x) != reference_rounding<int32_t>(x) && ++wrong < 10) ADD_FAILURE() << "int32 " << x;
        if (round_half_down_to<int64_t>(x) != reference_rounding<int64_t>(x) && ++wrong < 10)
            ADD_FAILURE() << "int64 " << x;
    }
    EXPECT_EQ(wrong, 0);
}

// The upper bound of clamp_index is exclusive, so 10 in the range 0 to 10 gives 9, while
// clamp_float may return its upper bound. In the wrapping case the last index is INT32_MIN - 1,
// which becomes INT32_MAX and lets the value through.
TEST(Scalar_limits, ClampsFollowTheirBoundRules) {
    EXPECT_EQ(clamp_index(10, 0, 10), 9);
    EXPECT_EQ(clamp_index(-3, 0, 10), 0);
    EXPECT_EQ(clamp_index(9, 0, 10), 9);
    EXPECT_EQ(clamp_index(0, 0, 10), 0);
    EXPECT_EQ(clamp_index(INT32_MAX, 5, INT32_MIN), INT32_MAX); // wraps instead of overflowing
    EXPECT_EQ(clamp_float(-1.0f, 0.0f, 2.0f), 0.0f);
    EXPECT_EQ(clamp_float(2.0f, 0.0f, 2.0f), 2.0f);
    EXPECT_EQ(clamp_float(1.25f, 0.0f, 2.0f), 1.25f);
    EXPECT_EQ(float_max(-1.0f, 3.0f), 3.0f);
    EXPECT_EQ(float_min(-1.0f, 3.0f), -1.0f);
    EXPECT_EQ(float_abs(-2.5f), 2.5f);
    EXPECT_EQ(float_sqrt(6.25f), 2.5f);
}

// The member and the free function differ on very short input. The member turns it into the y
// axis, still returns the measured length and keeps w.
TEST(Vector, NormalizeDegenerateCases) {
    qorVector tiny{0.0f, 0.0f, 1e-11f, 7.0f};
    EXPECT_EQ(tiny.normalize(), 1e-11f);
    expect_vector(tiny, 0.0f, 1.0f, 0.0f, 7.0f);

    // The limit itself counts as too short: 1e-10 along z also becomes the y axis.
    qorVector at_limit{0.0f, 0.0f, 1e-10f, 0.0f};
    at_limit.normalize();
    expect_vector(at_limit, 0.0f, 1.0f, 0.0f, 0.0f);

    qorVector dst{9.0f, 9.0f, 9.0f, 5.0f};
    // Here 1e-11 along z still yields a true z direction, and dst keeps its own w of 5 instead of
    // taking the source's 3. Just a zero source falls back to the y axis, and then w becomes 0 as
    // well.
    normalize_into(dst, qorVector{0.0f, 0.0f, 1e-11f, 3.0f});
    expect_vector(dst, 0.0f, 0.0f, 1.0f, 5.0f);
    normalize_into(dst, qorVector{});
    expect_vector(dst, 0.0f, 1.0f, 0.0f, 0.0f);

    qorVector v{3.0f, 0.0f, -4.0f, 2.0f};
    EXPECT_EQ(v.normalize(), 5.0f);
    expect_vector(v, 0.6f, 0.0f, -0.8f, 2.0f);
}

// The w values 9 and 1 differ so that the origin of the result's w is visible: add, subtract and
// scale take it unscaled from the vector a, and the cross product sets it to 0. Products and
// lengths leave w out, as in 4 + 10 + 18 = 32.
TEST(Vector, AlgebraUsesXyzAndCarriesW) {
    const qorVector a{1.0f, 2.0f, 3.0f, 9.0f};
    const qorVector b{4.0f, 5.0f, 6.0f, 1.0f};
    expect_vector(a.add(b), 5.0f, 7.0f, 9.0f, 9.0f);
    expect_vector(a.subtract(b), -3.0f, -3.0f, -3.0f, 9.0f);
    expect_vector(scale_vector(2.0f, a), 2.0f, 4.0f, 6.0f, 9.0f);
    expect_vector(cross_product(a, b), -3.0f, 6.0f, -3.0f, 0.0f);
    expect_vector(cross_product(b, a), 3.0f, -6.0f, 3.0f, 0.0f);
    EXPECT_EQ(dot_product(a, b), 32.0f);
    EXPECT_EQ(a.length_squared(), 14.0f);
    EXPECT_EQ(vector_length(qorVector{2.0f, 3.0f, 6.0f, 100.0f}), 7.0f);

    qorVector c = a;
    c.add_in_place(b);
    expect_vector(c, 5.0f, 7.0f, 9.0f, 9.0f);
    c.set(1.0f, 1.0f, 1.0f);
    expect_vector(c, 1.0f, 1.0f, 1.0f, 9.0f);
}

// The plane is z = 1; the x and y of p are set off zero to show that they don't affect the hit.
// From z = -1 to z = 3 the plane lies at (1 + 1) / 4 = 0.5 of the way, which gives (1, 2, 1). In
// the second case the fraction is -1, so the hit lies behind the start.
TEST(Vector, SegmentPlaneIntersection) {
    const qorVector n{0.0f, 0.0f, 1.0f, 0.0f};
    const qorVector p{5.0f, -5.0f, 1.0f, 0.0f};
    const qorVector hit =
        segment_plane_intersection({0.0f, 0.0f, -1.0f, 0.0f}, {2.0f, 4.0f, 3.0f, 0.0f}, p, n);
    expect_vector(hit, 1.0f, 2.0f, 1.0f, 0.0f);
    // Beyond the segment's ends the line still meets the plane.
    const qorVector beyond =
        segment_plane_intersection({0.0f, 0.0f, 2.0f, 0.0f}, {0.0f, 2.0f, 3.0f, 0.0f}, p, n);
    expect_vector(beyond, 0.0f, -2.0f, 1.0f, 0.0f);
    // Parallel to the plane: no NaN, the start point comes back.
    const qorVector parallel =
        segment_plane_intersection({1.0f, 2.0f, 3.0f, 0.0f}, {4.0f, 2.0f, 3.0f, 0.0f}, p, n);
    expect_vector(parallel, 1.0f, 2.0f, 3.0f, 0.0f);
}

TEST(Vec2, NormalizeAndRotate) {
    qorVector_2d v{3.0f, -4.0f};
    EXPECT_EQ(vec2_normalize(v), 5.0f);
    EXPECT_EQ(v.x, 0.6f);
    EXPECT_EQ(v.y, -0.8f);
    qorVector_2d zero{0.0f, 0.0f};
    // A zero vector becomes (0, 1) but the returned length stays 0, so a caller can still tell
    // that there was no direction.
    EXPECT_EQ(vec2_normalize(zero), 0.0f);
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 1.0f);
    EXPECT_EQ(vec2_length(qorVector_2d{5.0f, 12.0f}), 13.0f);

    for (float angle : {0.3f, -1.2f, 2.5f}) {
        SCOPED_TRACE(angle);
        // Computed in double and then narrowed, since the exact comparisons below depend on
        // getting the same last bit.
        const float c = static_cast<float>(std::cos(static_cast<double>(angle)));
        const float s = static_cast<float>(std::sin(static_cast<double>(angle)));
        qorVector_2d up{0.0f, 1.0f};
        rotate_vec2(up, angle);
        EXPECT_EQ(up.x, -s);
        EXPECT_EQ(up.y, c);
        qorVector_2d q{2.0f, 3.0f};
        rotate_vec2(q, angle);
        // Two rounded products are added here, so a few units in the last place are allowed. For
        // the unit vectors one product is zero and the result must match exactly.
        EXPECT_FLOAT_EQ(q.x, 2.0f * c - 3.0f * s);
        EXPECT_FLOAT_EQ(q.y, 2.0f * s + 3.0f * c);

        qorAxes_2d axes{{1.0f, 0.0f}, {0.0f, 1.0f}};
        rotate_axes_2d(axes, angle);
        EXPECT_EQ(axes.a.x, c);
        EXPECT_EQ(axes.a.y, s);
        EXPECT_EQ(axes.b.x, -s);
        EXPECT_EQ(axes.b.y, c);
    }
}

TEST(Perspective_extents, HorizontalAndVerticalForms) {
    // tan(fov / 2) = 0.5, so h = near / 2.
    const float fov = 2.0f * std::atan(0.5f);
    // Top is near times the tangent, 4 x 0.5 = 2, and right is that times the aspect, 2 x 1.5 = 3.
    const qorView_extents h = perspective_extents(fov, 1.5f, 4.0f);
    EXPECT_FLOAT_EQ(h.top, 2.0f);
    EXPECT_FLOAT_EQ(h.bottom, -2.0f);
    EXPECT_FLOAT_EQ(h.right, 3.0f);
    EXPECT_FLOAT_EQ(h.left, -3.0f);
    EXPECT_EQ(h.left, -h.right);
    EXPECT_EQ(h.bottom, -h.top);

    // The vertical form gives the tangent to the width and the aspect to the height: right is 2
    // and top is 3, the same numbers with the two axes exchanged.
    const qorView_extents v = perspective_extents_vertical(fov, 1.5f, 4.0f);
    EXPECT_EQ(v.right, h.top);
    EXPECT_EQ(v.left, h.bottom);
    EXPECT_EQ(v.top, h.right);
    EXPECT_EQ(v.bottom, h.left);
}

// Fractions go towards plus infinity, so -1.5 gives -1. NaN and out-of-range input follow the same
// rules as round_to_int.
TEST(Ceil_to_int, RoundsUpAndSaturates) {
    EXPECT_EQ(ceil_to_int(1.0f), 1);
    EXPECT_EQ(ceil_to_int(1.01f), 2);
    EXPECT_EQ(ceil_to_int(-1.5f), -1);
    EXPECT_EQ(ceil_to_int(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(ceil_to_int(1e20f), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(ceil_to_int(-1e20f), std::numeric_limits<std::int32_t>::min());
}
