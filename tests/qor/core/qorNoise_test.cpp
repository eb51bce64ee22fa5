/*
 * Checks the gradient noise and its layered form in three ways: against the shared tables, against
 * values worked out from those tables, and against stored results that must match to the last bit.
 * The helpers rebuild the corner lookup and the weight curve independently, so the single-axis
 * test can predict what noise_3d returns. The turbulence tests then take noise_3d as given and
 * check how octaves are weighted, summed and folded. A change to the tables, the hash order or the
 * order of float operations will show up in the golden values.
 */
#include "qor/core/qorNoise.h"
#include "qor/core/qorVector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

// Weight of a cell corner at signed distance t along one axis: 1 at the corner and 0 one cell
// away, on either side. The two ends of an edge add up to 1, for instance 0.84375 at 0.25 and
// 0.15625 at -0.75.
float falloff(float t) {
    return 1.0f - 3.0f * t * t + 2.0f * std::fabs(t) * t * t;
}

// The mask also brings negative indices into the table: -3 becomes 253.
int p(int i) {
    return noise_permutation[i & 255];
}

// The hash chains x, then y, then z, each lookup shifting the index of the next. The order
// matters, since exchanging two axes would pick other gradients.
const float* gradient(int i, int j, int k, int di, int dj, int dk) {
    const int a = p(i + di);
    return noise_gradients[p(k + dk + p(j + dj + a))];
}

} // namespace

TEST(Noise_tables, PermutationAndGradientsAreTheFixedOnes) {
    bool seen[256] = {};
    for (int i = 0; i < 256; ++i)
        seen[noise_permutation[i]] = true;
    // With 256 entries, finding each value from 0 to 255 also proves that none occurs twice.
    for (int v = 0; v < 256; ++v)
        EXPECT_TRUE(seen[v]) << v;
    const uint8_t head[] = {198, 12, 146, 95, 44};
    const uint8_t tail[] = {196, 182, 239, 201, 243};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(noise_permutation[i], head[i]);
        EXPECT_EQ(noise_permutation[251 + i], tail[i]);
    }
    EXPECT_EQ(noise_permutation[140], 0);

    const float first[3][3] = {{-0.382332f, 0.045987f, 0.412422f},
                               {0.322819f, -0.523555f, 0.155692f},
                               {-0.599637f, 0.610314f, 0.204491f}};
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(noise_gradients[i][c], first[i][c]);
    // The gradients are deliberately not held to unit length: the first one is about 0.56 long.
    // Code that normalised the table would change the field.
    for (const auto& g : noise_gradients) {
        const float len = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
        EXPECT_GE(len, 0.004f);
        EXPECT_LE(len, 0.99f);
    }
}

// A scale of zero must give zero instead of dividing by it. On lattice points the nearest corner
// has offset 0 and the others have weight 0; (1, 3, -5) at scale 2, for example, maps to cell (1,
// 2, -2).
TEST(Noise_3d, ZeroScaleAndLatticePointsGiveZero) {
    const qorVector zero = noise_3d(0.0f, {0.3f, 0.7f, -1.1f, 0.0f});
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
    EXPECT_EQ(zero.z, 0.0f);
    // (p + 1) / scale on whole numbers: every corner term vanishes.
    const qorVector lattice[] = {
        {1.0f, 3.0f, -5.0f, 0.0f}, {-1.0f, -1.0f, -1.0f, 0.0f}, {-601.0f, 99.0f, 7.0f, 0.0f}};
    for (const qorVector& point : lattice) {
        const qorVector n = noise_3d(2.0f, point);
        EXPECT_EQ(n.x, 0.0f);
        EXPECT_EQ(n.y, 0.0f);
        EXPECT_EQ(n.z, 0.0f);
    }
}

// With a fraction along one axis only, just the two corners along that axis carry weight, so
// the result can be worked out by hand from the tables.
TEST(Noise_3d, SingleAxisOffsetsBlendTheTwoCornerGradients) {
    struct Case {
        int axis;
        int i, j, k; // cell
        float f;     // fraction along axis
    } cases[] = {
        {0, 0, 0, 0, 0.25f},
        {0, -3, 17, 250, 0.75f},
        {1, 5, -2, 9, 0.375f},
        {2, 300, 41, -7, 0.625f},
    };
    const float scale = 4.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.axis);
        float cell[3] = {static_cast<float>(c.i), static_cast<float>(c.j), static_cast<float>(c.k)};
        cell[c.axis] += c.f;
        // Undoes the mapping (p + 1) / scale. The scale is a power of two and the fractions are
        // short in binary, so nothing is lost: cell -2.25 becomes -10, and (-10 + 1) / 4 is -2.25
        // again.
        const qorVector point{cell[0] * scale - 1.0f, cell[1] * scale - 1.0f, cell[2] * scale - 1.0f, 0.0f};
        const int step[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        const float* g0 = gradient(c.i, c.j, c.k, 0, 0, 0);
        const float* g1 = gradient(c.i, c.j, c.k, step[c.axis][0], step[c.axis][1], step[c.axis][2]);
        // The near corner sees the offset f and the far one f - 1. For f = 0.25 that is 0.2109375
        // times the first gradient's component minus 0.1171875 times the second's.
        const float expected =
            falloff(c.f) * c.f * g0[c.axis] + falloff(c.f - 1.0f) * (c.f - 1.0f) * g1[c.axis];

        const qorVector n = noise_3d(scale, point);
        const float got[3] = {n.x, n.y, n.z};
        for (int a = 0; a < 3; ++a) {
            if (a == c.axis) {
                EXPECT_FLOAT_EQ(got[a], expected);
                // Keeps the comparison above from passing on two zeros.
                EXPECT_NE(got[a], 0.0f);
            } else {
                // Each output component uses the offset along its own axis, so an axis without a
                // fraction contributes exactly nothing.
                EXPECT_EQ(got[a], 0.0f);
            }
        }
    }
}

// Fixed values: the noise drives terrain and must not drift between builds or machines.
TEST(Noise_3d, GoldenValues) {
    struct Case {
        float scale;
        qorVector point;
        float x, y, z;
    } cases[] = {
        {1.0f, {0.3f, 0.7f, -1.1f, 0.0f}, 0.114075668f, 0.0317338966f, -0.00690122368f},
        {15.0f, {123.456f, -78.9f, 0.5f, 0.0f}, -0.0582678914f, -0.0261667073f, 0.00709028123f},
        {40.0f, {-3000.25f, 1234.5f, 17.0f, 0.0f}, -0.0141322073f, -0.028224675f, 0.0263803508f},
        {0.37f, {5.0f, 6.0f, 7.0f, 0.0f}, -0.165313065f, -0.0417099521f, -0.0729527548f},
    };
    for (const Case& c : cases) {
        const qorVector n = noise_3d(c.scale, c.point);
        EXPECT_EQ(n.x, c.x);
        EXPECT_EQ(n.y, c.y);
        EXPECT_EQ(n.z, c.z);
    }
}

TEST(Turbulence_3d, OctavesWeightsAndFolding) {
    const qorVector point{12.3f, -4.56f, 7.89f, 0.0f};
    const float scale = 15.0f;
    const qorVector one = noise_3d(scale, point);

    // One octave comes back unchanged; a negative count still gives that one octave.
    for (int n : {0, -4}) {
        const qorVector t = turbulence_3d(scale, 0.6f, n, false, point);
        EXPECT_EQ(t.x, one.x);
        EXPECT_EQ(t.y, one.y);
        EXPECT_EQ(t.z, one.z);
    }

    // Weights 1, ratio, ratio x 0.61; each octave's cell is scaled by its weight.
    const float ratio = 0.45f;
    const float w1 = ratio;
    const float w2 = ratio * 0.61f;
    const qorVector r1 = noise_3d(scale * w1, point);
    const qorVector r2 = noise_3d(scale * w2, point);
    // Dividing by the sum of weights keeps the result in the range of a single octave. Here the
    // weights are 1, 0.45 and 0.2745, the sum is 1.7245 and the scales are 15, 6.75 and 4.1175.
    const float sum = 1.0f + w1 + w2;
    const qorVector t = turbulence_3d(scale, ratio, 2, false, point);
    EXPECT_FLOAT_EQ(t.x, (one.x + w1 * r1.x + w2 * r2.x) / sum);
    EXPECT_FLOAT_EQ(t.y, (one.y + w1 * r1.y + w2 * r2.y) / sum);
    EXPECT_FLOAT_EQ(t.z, (one.z + w1 * r1.z + w2 * r2.z) / sum);

    // Folding multiplies by (sum + 2), or (sum - 2) for a negative sum.
    const qorVector probes[] = {
        point, {0.1f, 0.2f, 0.3f, 0.0f}, {-50.0f, 3.3f, 8.0f, 0.0f}, {5.5f, 5.5f, -9.0f, 0.0f}};
    bool saw_negative = false;
    bool saw_positive = false;
    for (const qorVector& q : probes) {
        const qorVector r = noise_3d(scale, q);
        const float s = r.x + r.y + r.z;
        // Zero counts as positive. For a sum of -0.1 the factor is -2.1, so folding also turns the
        // signs of the components around.
        const float m = s < 0.0f ? s - 2.0f : s + 2.0f;
        (s < 0.0f ? saw_negative : saw_positive) = true;
        const qorVector folded = turbulence_3d(scale, 0.6f, 0, true, q);
        EXPECT_EQ(folded.x, r.x * m);
        EXPECT_EQ(folded.y, r.y * m);
        EXPECT_EQ(folded.z, r.z * m);
    }
    // Without both flags the probes could all fall on one side and leave the other factor
    // untested.
    EXPECT_TRUE(saw_negative);
    EXPECT_TRUE(saw_positive);
}

TEST(Turbulence_3d, GoldenValues) {
    struct Case {
        float scale, ratio;
        int n;
        bool fold;
        qorVector point;
        float x, y, z;
    } cases[] = {
        {15.0f, 0.6f, 3, false, {100.0f, 200.0f, 0.0f, 0.0f}, 0.00428281445f, 0.0242827181f, 0.0222905837f},
        {40.0f,
         0.6f,
         4,
         false,
         {7011.5f, 2533.25f, 9.0f, 0.0f},
         0.0912562013f,
         0.0801924393f,
         -0.0371127836f},
        {0.6f, 0.6f, 3, false, {2.75f, 0.0f, 0.0f, 0.0f}, -0.0404932499f, 0.0280076191f, 0.0139465779f},
        {15.0f, 0.5f, 2, true, {31.0f, -12.0f, 4.5f, 0.0f}, -0.0566667169f, 0.134014204f, 0.130727276f},
    };
    for (const Case& c : cases) {
        const qorVector t = turbulence_3d(c.scale, c.ratio, c.n, c.fold, c.point);
        EXPECT_EQ(t.x, c.x);
        EXPECT_EQ(t.y, c.y);
        EXPECT_EQ(t.z, c.z);
    }
}

// Cells hash through their low eight bits, so the field repeats every 256 cells, for negative
// and far-away cells alike.
TEST(Noise_3d, RepeatsEvery256Cells) {
    // Each pair differs by multiples of 256 and keeps its fraction exactly, which is what allows
    // exact comparison. -3.25 lies in cell -4 with fraction 0.75, and -4 & 255 is 252, the cell of
    // 252.75.
    const struct {
        qorVector cell, same_cell;
    } cases[] = {
        {{-3.25f, 0.5f, 1.75f, 0.0f}, {252.75f, 256.5f, -254.25f, 0.0f}},
        {{1000000.25f, -70000.5f, 12.125f, 0.0f}, {64.25f, 143.5f, 12.125f - 512.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        // scale 1: the cell coordinate is point + 1
        const qorVector a = noise_3d(1.0f, c.cell.subtract({1.0f, 1.0f, 1.0f, 0.0f}));
        const qorVector b = noise_3d(1.0f, c.same_cell.subtract({1.0f, 1.0f, 1.0f, 0.0f}));
        EXPECT_NE(a.x, 0.0f);
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
        EXPECT_EQ(a.z, b.z);
    }
}
