/*
 * Pins down the edge cases of small stateless helpers and two small structures: key edges,
 * triangle normals, byte packing, bit fields, a cell grid and colour ramps. Each test feeds
 * ordinary values first and then the ones at or past the limits, such as NaN, negative counts and
 * oversized shifts, where the helpers promise a fixed result.
 */
#include "program/src/agents/Battle_helpers.h"

#include "qor/render/Render_hooks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(Battle_helpers, KeyIsJustPressedOnlyOnItsDownEdge) {
    std::uint8_t current[256] = {};
    std::uint8_t previous[256] = {};
    // Key 17 has just gone down, 18 is held and 19 has just been released; only the first counts.
    current[17] = 1;
    current[18] = 1;
    previous[18] = 1;
    previous[19] = 1;
    EXPECT_TRUE(is_key_just_pressed(current, previous, 17));
    EXPECT_FALSE(is_key_just_pressed(current, previous, 18));
    EXPECT_FALSE(is_key_just_pressed(current, previous, 19));
    // -1 and 256 lie just outside the 256 entries and must answer false without a read.
    EXPECT_FALSE(is_key_just_pressed(current, previous, -1));
    EXPECT_FALSE(is_key_just_pressed(current, previous, 256));
}

TEST(Battle_helpers, TriangleNormalsAreUnitWithAFallbackForDegenerateTriangles) {
    const qorVector n = triangle_normal({0, 0, 0, 0}, {2, 0, 0, 0}, {0, 3, 0, 0});
    EXPECT_FLOAT_EQ(n.z, 1.0f);
    EXPECT_FLOAT_EQ(n.x, 0.0f);
    const float a[3] = {1, 1, 1};
    const float b[3] = {1, 1, 5};
    const float c[3] = {1, 4, 1};
    // The edges from a are (0, 0, 4) and (0, 3, 0); their cross product is (-12, 0, 0), hence x =
    // -1.
    const qorVector packed = triangle_normal_of_packed_points(a, b, c);
    EXPECT_FLOAT_EQ(packed.x, -1.0f);
    // Two equal corners give a zero cross product that cannot be normalised; the fallback is the y
    // axis.
    const qorVector flat = triangle_normal_of_packed_points(a, a, b);
    EXPECT_FLOAT_EQ(flat.y, 1.0f);
    EXPECT_FLOAT_EQ(flat.x, 0.0f);
}

TEST(Battle_helpers, SignedVectorsPackIntoBytesThatSaturate) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(pack_signed_vector_to_argb({1, 1, 1, 1}), 0xFFFFFFFFu);
    // Each component becomes v * 128 + 128, cut to a whole number, with w in the top byte, then x,
    // y and z: -0.5 gives 0x40, 0 gives 0x80, -1 gives 0 and 0.5 gives 0xC0.
    EXPECT_EQ(pack_signed_vector_to_argb({0, -1, 0.5f, -0.5f}), 0x408000C0u);
    // Results outside 0 to 255 become 255 on the low side too: -1.5 gives -64 and so 0xFF, as does
    // NaN. -0.999 is still in range and gives 0.
    EXPECT_EQ(pack_signed_vector_to_argb({-1.5f, 0.99f, nan, -0.999f}), 0x00FFFEFFu);
    EXPECT_EQ(pack_signed_vector_to_argb({1e30f, -1e30f, -1.007f, 0.9999f}), 0xFFFFFF00u);
}

// C++ leaves shifts by a negative count or by 64 and more undefined for a 64-bit value, so those
// must yield 0. A width above 32 is cut to 32, and a field running past bit 63 keeps only the bits
// that exist: shift 63 with width 4 gives 1.
TEST(Battle_helpers, BitFieldsAreDefinedForEveryShiftAndWidth) {
    struct Case {
        std::uint64_t value;
        int shift;
        int width;
        std::uint32_t expected;
    } cases[] = {
        {5ull << 32, 32, 4, 5},      {0xABCDull, 4, 8, 0xBC},   {~0ull, 0, 32, 0xFFFFFFFFu},
        {~0ull, 8, 40, 0xFFFFFFFFu}, {~0ull, 63, 4, 1},         {~0ull, 64, 4, 0},
        {~0ull, 200, 4, 0},          {~0ull, -1, 4, 0},         {~0ull, 0, 0, 0},
        {~0ull, 0, -3, 0},           {0x80000000ull, 31, 1, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(extract_bit_field(c.value, c.shift, c.width), c.expected) << c.shift << " " << c.width;
}

TEST(Battle_helpers, CellGridHasOneMoreRowAndColumnThanAsked) {
    Cell_grid grid;
    ASSERT_TRUE(grid.allocate(2, 3));
    ASSERT_EQ(grid.cells.size(), 3u);
    ASSERT_EQ(grid.cells[2].size(), 4u);
    EXPECT_EQ(grid.cells[2][3].count, 0);
    EXPECT_EQ(grid.cells[2][3].first, -1);
    EXPECT_EQ(grid.cells[0][0].second, -1);
    grid.cells[1][1].count = 9;
    // Allocating again must reset cells that were in use, not just resize the rows.
    ASSERT_TRUE(grid.allocate(1, 1));
    EXPECT_EQ(grid.cells[1][1].count, 0);
    // A refused size also drops the earlier grid, so no stale cells remain.
    EXPECT_FALSE(grid.allocate(-1, 4));
    EXPECT_TRUE(grid.cells.empty());
    EXPECT_EQ(grid.rows, 0);
}

TEST(Battle_helpers, ColourRampsBlendNeighbouringKeys) {
    const bool saved_effects = effects_enabled;
    effects_enabled = true;
    Colour_ramp ramp;
    ramp.key_count = 3;
    ramp.keys[0] = {0, 0, 0, 0};
    ramp.keys[1] = {1.0f, 0.5f, 0.0f, 0};
    ramp.keys[2] = {0.0f, 0.5f, 0.75f, 0};
    // With three keys 0.5 falls at 0.5 * 2 = 1, exactly on key 1.
    EXPECT_EQ(ramp.sample(0.5f), pack_colour(1.0f, 0.5f, 0.0f, 1.0f));
    // Capped at 0.99: 2 % of key 1 and 98 % of key 2.
    const qorVector end = unpack_colour(ramp.sample(1.0f));
    EXPECT_NEAR(end.x * 255.0f, 0.02f * 256.0f, 1.0f);
    EXPECT_NEAR(end.y * 255.0f, 0.5f * 256.0f, 1.0f);
    EXPECT_NEAR(end.z * 255.0f, 0.98f * 0.75f * 256.0f, 1.0f);
    EXPECT_EQ(ramp.sample(1.0f) >> 24, 0xFFu);
    EXPECT_EQ(ramp.sample(0.0f), 0xFF000000u);
    EXPECT_EQ(ramp.sample(-3.0f), 0xFF000000u);
    EXPECT_EQ(ramp.sample(std::numeric_limits<float>::quiet_NaN()), 0xFF000000u);

    ramp.key_count = 1;
    EXPECT_EQ(ramp.sample(0.7f), 0xFF000000u);
    ramp.keys[0] = {0.25f, 0.25f, 0.25f, 0};
    EXPECT_EQ(ramp.sample(0.7f), pack_colour(0.25f, 0.25f, 0.25f, 1.0f));
    ramp.key_count = 0;
    // Key 0 is still grey here, so the black comes from the empty ramp and not from a key.
    EXPECT_EQ(ramp.sample(0.7f), 0xFF000000u);
    ramp.key_count = 99;
    EXPECT_NE(ramp.sample(0.7f), 0u);

    effects_enabled = false;
    ramp.key_count = 1;
    // With effects off each channel is raised to 1/2.2, so 0.25 becomes about 0.53; with them on
    // the key is packed as it stands.
    EXPECT_EQ(ramp.sample(0.3f), pack_colour(std::pow(0.25f, 0.45454544f), std::pow(0.25f, 0.45454544f),
                                             std::pow(0.25f, 0.45454544f), 1.0f));
    effects_enabled = saved_effects;
}
