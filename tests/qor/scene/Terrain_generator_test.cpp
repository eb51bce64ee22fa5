/*
 * Checks the steps of ground generation one at a time, on grids small enough for the right answer
 * to be worked out by hand. The heightfield tests decode a code and stop just short of that step;
 * the river, smoothing, normal and jitter tests start from a bare flat grid, write heights,
 * weights or flags into it and call a single step. Random_seed is global state that the steps draw
 * from, so tests that count draws set it first and afterwards compare it with lcg. Tests that
 * decode a code fill the shared ground specs beforehand.
 */
#include "qor/core/qorClock.h"
#include "tests/qor/scene/terrain_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

// Decodes the code and runs the steps before the heightfield, as generate does.
std::unique_ptr<Terrain_generator> up_to_heightfield(const Terrain_code& code) {
    // The order matters: decode reads the code, so it must be set by then, and init_grid needs the
    // counts that decode works out.
    auto g = std::make_unique<Terrain_generator>();
    g->code = code;
    g->reset();
    g->decode();
    g->setup_base_layers();
    g->init_grid();
    return g;
}

// Runs to the last index inclusive on both axes, since a grid has one more vertex than cells each
// way: 40 cells give 41 vertices. The callback gets a reference, so it can write to a vertex as
// well as check it.
template <class F> void each_vertex(Terrain_generator& g, F f) {
    for (int y = 0; y <= g.count_y; ++y)
        for (int x = 0; x <= g.count_x; ++x)
            f(x, y, g.vertex(x, y));
}

} // namespace

// Pins how sizes turn into cell counts: the size is divided by the cell size, the fraction
// dropped, and the result held to the range 40 to 250.
TEST(Terrain_generator, DecodeSizesAndSeed) {
    fill_test_ground_specs();
    struct Case {
        int size_x, size_y, polygon;
        int count_x, count_y;
    };
    // With polygon 0 a cell is 2 wide: size 0 gives 0 cells, raised to 40, and 1023 gives 511, cut
    // to 250. 300 / 5 is exactly 60. 121 / 3 and 500 / 3 give 40 and 166, which shows truncation,
    // as rounding would make the second 167.
    for (const Case& c : {Case{0, 1023, 0, 40, 250}, Case{300, 300, 3, 60, 60}, Case{121, 500, 1, 40, 166}}) {
        auto owner = grid_generator(40, 2.0f);
        Terrain_generator& g = *owner;
        g.code = make_code(3, c.size_x, c.size_y, c.polygon, 0, 0, 0, false, false, 0);
        g.code.words[0] = 0x80000123u;
        // A value unlike the expected one, so the last check fails if decode leaves the seed
        // alone.
        Random_seed = 5;
        g.decode();
        EXPECT_EQ(g.count_x, c.count_x);
        EXPECT_EQ(g.count_y, c.count_y);
        EXPECT_EQ(g.cell_size, static_cast<float>(c.polygon + 2));
        // The stored size is rebuilt from the count, so it can differ from the one asked for: 121
        // becomes 40 * 3 = 120.
        EXPECT_EQ(g.size_x, static_cast<float>(c.count_x) * g.cell_size);
        EXPECT_EQ(Random_seed, 0x123u); // the seed word without its top bit, no draw
    }
}

// The fifth argument of make_code is the only difference between the two runs. At 0 the factor
// must be exactly 1 everywhere; at 99 it may fall, but never below 0.1.
TEST(Terrain_generator, ValleyZeroKeepsEveryHillFactorAtOne) {
    fill_test_ground_specs();
    auto g = up_to_heightfield(make_code(3, 160, 160, 0, 0, 80, 50, false, false, 31));
    g->generate_heightfield();
    each_vertex(*g, [](int, int, const Terrain_vertex& v) { ASSERT_EQ(v.hill_factor, 1.0f); });

    auto deep = up_to_heightfield(make_code(3, 160, 160, 0, 99, 80, 50, false, false, 31));
    deep->generate_heightfield();
    float lowest = 1.0f;
    each_vertex(*deep, [&](int, int, const Terrain_vertex& v) {
        EXPECT_GE(v.hill_factor, 0.1f);
        EXPECT_LE(v.hill_factor, 1.0f);
        lowest = std::fmin(lowest, v.hill_factor);
    });
    // Without this the deep run would also pass if the factor stayed at 1 throughout.
    EXPECT_LT(lowest, 0.5f);
}

// Height 0 takes the hills away, so what is left above zero comes from the raised rim. The second
// run, at 127, shows that the ground is still shifted to put its lowest vertex at exactly 0.
TEST(Terrain_generator, HillHeightZeroLeavesTheInteriorFlatAndTheLowestVertexAtZero) {
    fill_test_ground_specs();
    auto g = up_to_heightfield(make_code(1, 200, 200, 0, 40, 0, 99, false, false, 8));
    g->generate_heightfield();
    float rim_top = 0.0f;
    each_vertex(*g, [&](int x, int y, const Terrain_vertex& v) {
        // The rim reaches 12 vertices in from each side. The grid is 200 / 2 = 100 cells wide, so
        // the flat interior is 13 to 87 on both axes.
        const bool rim = x <= 12 || y <= 12 || x >= g->count_x - 12 || y >= g->count_y - 12;
        if (!rim) {
            EXPECT_EQ(v.position.z, 0.0f) << x << "," << y;
        }
        rim_top = std::fmax(rim_top, v.position.z);
        EXPECT_EQ(v.base_height, v.position.z);
        // Only the outermost line of vertices has edge factor 0; it does not fade in across the
        // rim.
        EXPECT_EQ(v.edge_factor, x == 0 || y == 0 || x == g->count_x || y == g->count_y ? 0.0f : 1.0f);
    });
    EXPECT_GT(rim_top, 1.0f);

    auto hills = up_to_heightfield(make_code(1, 200, 200, 0, 40, 127, 99, false, false, 8));
    hills->generate_heightfield();
    float lowest = 1e9f;
    float highest = -1e9f;
    each_vertex(*hills, [&](int, int, const Terrain_vertex& v) {
        lowest = std::fmin(lowest, v.position.z);
        highest = std::fmax(highest, v.position.z);
    });
    EXPECT_EQ(lowest, 0.0f);
    EXPECT_GT(highest, 10.0f);
}

// Compares two runs that differ in three vertices placed high before the heightfield step. Those
// must keep their 50, and the others must match the plain run exactly, so a high vertex may
// neither shift the draws nor affect its neighbours.
TEST(Terrain_generator, RimRaisesOnlyVerticesLyingLower) {
    fill_test_ground_specs();
    const Terrain_code code = make_code(1, 120, 120, 0, 0, 0, 50, false, false, 77);
    auto plain = up_to_heightfield(code);
    auto plateau = up_to_heightfield(code);
    // The grid is 120 / 2 = 60 cells wide, so these are 0, 3 and 2 vertices from a side and lie
    // within the rim.
    const int high[3][2] = {{0, 5}, {3, 7}, {plateau->count_x - 2, 30}};
    for (const auto& at : high)
        Terrain_generator::set_height(plateau->vertex(at[0], at[1]), 50.0f);
    Random_seed = 1;
    plain->generate_heightfield();
    // The first run moved the seed on, so it is set again to give both runs the same draws.
    Random_seed = 1;
    plateau->generate_heightfield();
    each_vertex(*plateau, [&](int x, int y, const Terrain_vertex& v) {
        bool raised = false;
        for (const auto& at : high)
            raised |= at[0] == x && at[1] == y;
        EXPECT_EQ(v.position.z, raised ? 50.0f : plain->vertex(x, y).position.z) << x << "," << y;
    });
}

// The seed left over from earlier work must not reach the ground, which is why the two runs start
// from very different values. The final seed is checked as well, because it shows how many draws
// follow the flora seed.
TEST(Terrain_generator, SameCodeSameGroundAndStepsDrawInOrder) {
    fill_test_ground_specs();
    const Terrain_code code = make_code(9, 150, 130, 1, 25, 70, 80, true, false, 2024);
    auto a = std::make_unique<Terrain_generator>();
    auto b = std::make_unique<Terrain_generator>();
    a->code = code;
    b->code = code;
    Random_seed = 3;
    a->generate(nullptr, nullptr, false);
    Random_seed = 0xFFFFFFFFu;
    b->generate(nullptr, nullptr, false);
    each_vertex(*a, [&](int x, int y, const Terrain_vertex& v) {
        ASSERT_EQ(v.position.z, b->vertex(x, y).position.z);
        ASSERT_EQ(v.flags, b->vertex(x, y).flags);
    });
    // The flora seed's three colour-noise draws, then the flora choice's unused draw and the two
    // counts (no kinds are known, so nothing is selected or placed).
    EXPECT_EQ(Random_seed, lcg(code.flora_seed(), 6));
    EXPECT_EQ(a->colour_noise_offset.x, b->colour_noise_offset.x);
}

// Smoothing moves a vertex by a random share, between 0.2 and 0.6, of a limited distance. A spike
// may move much further than a pit, so the two are checked with different bounds.
TEST(Terrain_generator, SmoothingPullsTowardsTheNeighbourMeanWithOneDrawPerVertex) {
    auto g = grid_generator(40, 2.0f);
    Terrain_generator::set_height(g->vertex(20, 20), 9.0f); // a spike: lowered by at most 10
    Terrain_generator::set_height(g->vertex(5, 5), -9.0f);  // a pit: raised by at most 2
    Random_seed = 11;
    g->smooth();
    // A draw is made even for vertices that do not move: 41 * 41 = 1681 draws on a 40 by 40 grid.
    EXPECT_EQ(Random_seed, lcg(11, 41 * 41));
    const float spike = g->vertex(20, 20).position.z;
    const float pit = g->vertex(5, 5).position.z;
    // A pull of 8 times the share puts the spike between about 4.19 and 7.41, with 0.01 to spare
    // at each end.
    EXPECT_LT(spike, 9.0f - 8.0f * 0.2f + 0.01f);
    EXPECT_GT(spike, 9.0f - 8.0f * 0.6f - 0.01f);
    // The limit of 2 applies here, so the pit ends between -8.6 and -7.8.
    EXPECT_GE(pit, -9.0f + 2.0f * 0.2f);
    EXPECT_LE(pit, -9.0f + 2.0f * 0.6f);
    EXPECT_EQ(g->vertex(30, 3).position.z, 0.0f); // no raised neighbour when its turn came
}

// Raises one vertex and looks at which triangles of a cell tilt, which shows where the diagonal
// cuts it.
TEST(Terrain_generator, NormalsFollowTheDiagonal) {
    auto g = grid_generator(40, 2.0f);
    Terrain_generator::set_height(g->vertex(11, 11), 2.0f); // corner c2 of cell (10, 10)
    g->compute_normals();
    const Terrain_cell& c = g->cell(10, 10);
    // Diagonal 0: triangle 0 (c1, c3, c0) stays flat, triangle 1 (c1, c2, c3) tilts.
    EXPECT_EQ(c.triangle_normals[0].z, 1.0f);
    EXPECT_LT(c.triangle_normals[1].z, 1.0f);
    EXPECT_EQ(g->vertex(30, 30).normal.z, 1.0f);
    EXPECT_NEAR(g->vertex(11, 11).normal.length(), 1.0f, 1e-6f);
    // With the other diagonal the cut runs through the raised corner c2, so both triangles touch
    // it and tilt. The normals are stored, so they must be computed again after the change.
    g->cell(10, 10).diagonal = 1;
    g->compute_normals();
    EXPECT_LT(g->cell(10, 10).triangle_normals[0].z, 1.0f);
    EXPECT_LT(g->cell(10, 10).triangle_normals[1].z, 1.0f);
}

// A vertex with full ground weight is skipped without a draw, and so is one whose secondary weight
// makes up for a missing primary one. Only (7, 3) draws, hence a single step of the seed.
TEST(Terrain_generator, RockyJitterDrawsOnlyForLowGroundWeights) {
    auto g = grid_generator(40, 4.0f);
    each_vertex(*g, [](int, int, Terrain_vertex& v) { v.layer_weights[1] = 1.0f; });
    g->vertex(7, 3).layer_weights[1] = 0.2f;
    g->vertex(9, 9).layer_weights[1] = 0.0f;
    g->vertex(9, 9).layer_weights[2] = 0.6f; // secondary ground is not rock
    Random_seed = 99;
    g->rocky_jitter();
    EXPECT_EQ(Random_seed, lcg(99, 1));
    // Repeats the conversion from seed to fraction. r is at least 0 and below 1, so the offset
    // below stays within 0.5 * 0.8 * 4 * 0.7 = 1.12 either way.
    const float r = static_cast<float>(((lcg(99, 1) >> 16) & 0x7FFF) % 15817) / 15817.0f;
    EXPECT_EQ(g->vertex(7, 3).position.z, (r - 0.5f) * 0.8f * 4.0f * 0.7f);
    EXPECT_EQ(g->vertex(9, 9).position.z, 0.0f);
}

// ---- river

TEST(Terrain_river, ClearPlaceRiverMakesOneDrawAndChangesNothing) {
    auto g = grid_generator(60, 2.0f);
    each_vertex(
        *g, [](int x, int y, Terrain_vertex& v) { Terrain_generator::set_height(v, 0.1f * x - 0.05f * y); });
    g->place_river = 0;
    Random_seed = 1234;
    g->carve_river();
    EXPECT_EQ(Random_seed, lcg(1234, 1));
    EXPECT_GE(g->river_widening, 0);
    EXPECT_LE(g->river_widening, 2);
    each_vertex(*g, [](int x, int y, const Terrain_vertex& v) {
        ASSERT_EQ(v.position.z, 0.1f * x - 0.05f * y);
        ASSERT_EQ(v.flags, 0u);
    });
}

// The ground starts at 3.5 and rises to 4.7 at the far corner. Attempts are made and given up, and
// none may leave a height or a flag behind.
TEST(Terrain_river, HighGroundRejectsEveryAttempt) {
    auto g = grid_generator(60, 2.0f);
    each_vertex(*g, [](int x, int y, Terrain_vertex& v) {
        Terrain_generator::set_height(v, 3.5f + 0.01f * (x + y));
    });
    g->place_river = 1;
    Random_seed = 42;
    g->carve_river();
    EXPECT_NE(Random_seed, lcg(42, 1)); // the attempts drew
    each_vertex(*g, [](int x, int y, const Terrain_vertex& v) {
        ASSERT_EQ(v.position.z, 3.5f + 0.01f * (x + y));
        ASSERT_EQ(v.flags, 0u);
    });
}

namespace {

// A valley 1 m deep in flat ground at 6 m, along the whole grid: every river is accepted.
std::unique_ptr<Terrain_generator> valley_grid(float cell, bool deep, std::uint32_t seed) {
    // Vertices with x from 28 to 32 get height 1 and the others 6. The seed is set only just
    // before the carving, so it alone decides the course for a given cell size and depth.
    auto g = grid_generator(60, cell);
    each_vertex(*g, [](int x, int, Terrain_vertex& v) {
        Terrain_generator::set_height(v, std::abs(x - 30) <= 2 ? 1.0f : 6.0f);
    });
    g->place_river = 1;
    g->code.set_deep_water(deep);
    Random_seed = seed;
    g->carve_river();
    return g;
}

// Chebyshev distance from (x, y) to the nearest walked vertex (river_step set, or the walk's start).
int distance_to_path(Terrain_generator& g, int x, int y) {
    int best = 1000;
    each_vertex(g, [&](int px, int py, const Terrain_vertex& v) {
        // Vertices without a step number of at least 1 are passed over; if none has one, the
        // result stays 1000 and fails the callers' upper bounds.
        if (v.river_step < 1) return;
        best = std::min(best, std::max(std::abs(px - x), std::abs(py - y)));
    });
    return best;
}

} // namespace

// Small shallow cells may add up to two rings to the first one, giving 3. Cells above 3.1 or deep
// water allow no widening, so the bed stays within one ring of the path.
TEST(Terrain_river, BedDepthAndRingsByCellSize) {
    struct Case {
        float cell;
        bool deep;
        int widest_ring; // largest distance of a bed vertex from the path
        float bed;
    };
    for (const Case& c : {Case{2.0f, false, 3, -1.3f}, Case{4.0f, false, 1, -1.3f},
                          Case{5.0f, false, 1, -1.3f}, Case{2.0f, true, 1, -2.3f}}) {
        for (std::uint32_t seed : {5u, 6u, 7u}) {
            auto g = valley_grid(c.cell, c.deep, seed);
            if (c.cell > 3.1f || c.deep) {
                EXPECT_EQ(g->river_widening, 0);
            }
            int bed = 0;
            int farthest = 0;
            each_vertex(*g, [&](int x, int y, const Terrain_vertex& v) {
                if (!(v.flags & vertex_flag_river_bed)) return;
                ++bed;
                EXPECT_EQ(v.position.z, c.bed);
                EXPECT_EQ(v.base_height, c.bed);
                EXPECT_TRUE(v.flags & vertex_flag_river_bank); // the bed is inside the banks
                farthest = std::max(farthest, distance_to_path(*g, x, y));
            });
            // The checks above run only for bed vertices, so a grid without a river would pass
            // them unnoticed.
            EXPECT_GT(bed, 20) << c.cell << " seed " << seed;
            // The walk's start has no step number, so the ring around it may lie one further.
            EXPECT_LE(farthest, c.widest_ring + 1) << c.cell << " seed " << seed;
            if (c.cell == 2.0f && !c.deep && g->river_widening == 2) {
                EXPECT_GE(farthest, 3);
            }
        }
    }
}

// A partial ring looks at four neighbours instead of eight. Since a vertex is marked when its
// neighbour is in the bed, the marks lie opposite the offsets: (19, 20) is marked because (20, 20)
// is at (1, 0) from it.
TEST(Terrain_river, PartialRingUsesItsFourOffsets) {
    auto g = grid_generator(40, 2.0f);
    g->vertex(20, 20).flags = vertex_flag_river_bed;
    g->widen_river(vertex_flag_river_bed, false, vertex_flag_river_bank);
    // Marked: vertices whose (1, 0), (0, -1), (-1, -1) or (-1, 0) neighbour is in the bed.
    const int marked[4][2] = {{19, 20}, {20, 21}, {21, 21}, {21, 20}};
    each_vertex(*g, [&](int x, int y, const Terrain_vertex& v) {
        bool expect = false;
        for (const auto& m : marked)
            expect |= m[0] == x && m[1] == y;
        EXPECT_EQ((v.flags & vertex_flag_river_bank) != 0, expect) << x << "," << y;
    });
    g->widen_river(vertex_flag_river_bed, true, vertex_flag_river_bank);
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            EXPECT_EQ((g->vertex(20 + dx, 20 + dy).flags & vertex_flag_river_bank) != 0, dx != 0 || dy != 0);
    // New marks do not spread the ring further in the same call, because only the source flag is
    // looked at.
    EXPECT_FALSE(g->vertex(22, 20).flags & vertex_flag_river_bank);
}

// Neighbours along an edge move by the full share, 10 to 4.35, and diagonal ones by 0.7 of it, 10
// to 6.045. The expected values use float arithmetic in the order written so that they compare
// exactly.
TEST(Terrain_river, PullMovesEdgeNeighboursHalfwayAndDiagonalOnesLess) {
    auto g = grid_generator(40, 2.0f);
    each_vertex(*g, [](int, int, Terrain_vertex& v) { Terrain_generator::set_height(v, 10.0f); });
    Terrain_vertex& bed = g->vertex(20, 20);
    bed.flags = vertex_flag_river_bed;
    Terrain_generator::set_height(bed, -1.3f);
    g->pull_towards_bed(vertex_flag_river_bed, 0.5f);
    const float edge = 10.0f + (-1.3f - 10.0f) * 0.5f;
    const float diagonal = 10.0f + (-1.3f - 10.0f) * 0.7f * 0.5f;
    EXPECT_EQ(g->vertex(20, 21).position.z, edge);
    EXPECT_EQ(g->vertex(19, 20).position.z, edge);
    EXPECT_EQ(g->vertex(21, 21).position.z, diagonal);
    EXPECT_EQ(g->vertex(19, 19).base_height, diagonal);
    EXPECT_EQ(g->vertex(22, 20).position.z, 10.0f);
    EXPECT_EQ(bed.position.z, -1.3f);
}

// Splits the ground outside the bed into vertices that touch it, which must have dropped, and the
// rest, which must be unchanged even when flagged as bank.
TEST(Terrain_river, BanksBeyondThePulledRingKeepTheirHeight) {
    auto g = valley_grid(5.0f, false, 9);
    int kept = 0;
    each_vertex(*g, [&](int x, int y, const Terrain_vertex& v) {
        if (v.flags & vertex_flag_river_bed) return;
        bool touches = false;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                if (g->inside(x + dx, y + dy) && (g->vertex(x + dx, y + dy).flags & vertex_flag_river_bed))
                    touches = true;
        const float before = std::abs(x - 30) <= 2 ? 1.0f : 6.0f;
        if (!touches) {
            EXPECT_EQ(v.position.z, before) << x << "," << y;
            if (v.flags & vertex_flag_river_bank) ++kept;
        } else {
            EXPECT_LT(v.position.z, before);
        }
    });
    // Makes sure that banks beyond the pulled ring did occur, or the case in the name would go
    // untested.
    EXPECT_GT(kept, 0);
}

TEST(Terrain_river, WalkEndsWhereItMeetsAnOlderPartOfItself) {
    // A wall of old bed vertices across the way: the walk may not cross it and ends beside it
    // once it is more than 30 steps on; a wall of recent steps only blocks.
    for (int wall_step : {-1, 1000000}) {
        auto g = grid_generator(80, 2.0f);
        each_vertex(*g, [&](int x, int y, Terrain_vertex& v) {
            if (x == 40 && y >= 1 && y <= 79) {
                v.flags = vertex_flag_river_bed;
                v.river_step = wall_step;
            }
        });
        Random_seed = 17;
        const auto walk = g->walk_river(8, 40, 81, 40, vertex_flag_river_bed, 1.5f, 0.9f, true);
        int last_x = 0;
        int last_step = 0;
        each_vertex(*g, [&](int x, int, const Terrain_vertex& v) {
            // Column 40 is left out because the wall carries the bed flag itself, and below
            // because its step of 1000000 would win as the last step.
            if (x != 40 && (v.flags & vertex_flag_river_bed)) {
                EXPECT_LT(x, 40);
            }
            if (x != 40 && v.river_step > last_step) {
                last_step = v.river_step;
                last_x = x;
            }
        });
        EXPECT_EQ(last_step, walk.steps);
        if (wall_step < 0) {
            // From x = 8 to x = 39 is 31 columns, just past the 30 steps needed before meeting the
            // wall can end the walk.
            EXPECT_GE(walk.steps, 31);
            EXPECT_EQ(last_x, 39); // it ended beside the wall
        } else {
            EXPECT_GT(walk.steps, 0);
        }
    }
}
