#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

qorVector v(float x, float y, float z) {
    return {x, y, z, 0.0f};
}

// A square face at height z over [x0, x1] x [y0, y1], corners anticlockwise seen from above.
qorQuad* square(float x0, float y0, float x1, float y1, float z, std::uint32_t flags = 8) {
    auto* q = new qorQuad(v(x0, y0, z), v(x1, y0, z), v(x1, y1, z), v(x0, y1, z));
    q->flags = flags;
    q->transform(qorFrame{});
    return q;
}

// 0..100 on both axes, 2^3 cells: six inner cells of 100 / 6 and two border cells per axis.
struct Query_test : ::testing::Test {
    qorScene scene{0.0f, 0.0f, 100.0f, 100.0f, 3, 3, 2};
};

} // namespace

TEST_F(Query_test, GroundHeight) {
    struct Case {
        const char* name;
        std::vector<qorQuad*> faces;
        float z;
        float height;
        int face; // index into faces, -1 none
    };
    // Seen from above it covers the point, but it rises 1000 over 20: too steep to stand on.
    auto wall = [] {
        auto* q = new qorQuad(v(40, 40, 0), v(60, 40, 0), v(60, 60, 1000), v(40, 60, 1000));
        q->transform(qorFrame{});
        return q;
    };
    std::vector<Case> cases;
    cases.push_back({"0.5 below a floor", {square(40, 40, 60, 60, 5)}, 4.5f, 5.0f, 0});
    cases.push_back({"1.5 below a floor, nothing under", {square(40, 40, 60, 60, 5)}, 3.5f, 5.0f, 0});
    cases.push_back({"1.5 below a floor, ground under",
                     {square(40, 40, 60, 60, 5), square(30, 30, 70, 70, 0)},
                     3.5f,
                     0.0f,
                     1});
    cases.push_back({"two faces above: the lowest",
                     {square(40, 40, 60, 60, 9), square(40, 40, 60, 60, 7)},
                     0.0f,
                     7.0f,
                     1});
    cases.push_back(
        {"two below: the highest", {square(40, 40, 60, 60, 1), square(40, 40, 60, 60, 3)}, 5.0f, 3.0f, 1});
    cases.push_back({"flag 4 ignored", {square(40, 40, 60, 60, 2, 8 | 4)}, 5.0f, no_ground_height, -1});
    cases.push_back({"flag 4 with 0x10000", {square(40, 40, 60, 60, 2, 4 | 0x10000)}, 5.0f, 2.0f, 0});
    cases.push_back({"masked", {square(40, 40, 60, 60, 2, 0x200)}, 5.0f, no_ground_height, -1});
    cases.push_back({"a wall is never ground", {wall()}, 5.0f, no_ground_height, -1});
    cases.push_back({"outside every face", {square(10, 10, 20, 20, 2)}, 5.0f, no_ground_height, -1});
    cases.push_back({"no faces", {}, 5.0f, no_ground_height, -1});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene.clear();
        for (qorQuad* q : c.faces)
            scene.add_body_part(q);
        float height = 0.0f;
        qorBody_part* face = reinterpret_cast<qorBody_part*>(&height);
        scene.get_ground_height(v(50, 50, c.z), height, &face);
        EXPECT_FLOAT_EQ(height, c.height);
        EXPECT_EQ(face, c.face < 0 ? nullptr : c.faces[c.face]);
    }
}

TEST_F(Query_test, GroundHeightOfASlope) {
    // Rises 1 per 10 along x: a face's plane, not its corners, gives the height.
    auto* ramp = new qorQuad(v(40, 40, 0), v(60, 40, 2), v(60, 60, 2), v(40, 60, 0));
    ramp->transform(qorFrame{});
    scene.add_body_part(ramp);
    float height = 0.0f;
    scene.get_ground_height(v(55, 50, 1.0f), height, nullptr);
    EXPECT_NEAR(height, 1.5f, 1e-5f);
}

TEST_F(Query_test, CellsASegmentWalks) {
    struct Case {
        const char* name;
        qorVector start, end;
        std::vector<std::pair<int, int>> cells;
    };
    const Case cases[] = {
        {"within one cell", v(20, 20, 0), v(30, 25, 5), {{2, 2}}},
        {"a point", v(20, 20, 0), v(20, 20, 9), {{2, 2}}},
        {"along x", v(20, 20, 0), v(60, 20, 0), {{2, 2}, {3, 2}, {4, 2}}},
        {"down along y", v(20, 60, 0), v(20, 20, 0), {{2, 4}, {2, 3}, {2, 2}}},
        // The diagonal through the corners moves in y first on each tie.
        {"diagonal", v(20, 20, 0), v(40, 40, 0), {{2, 2}, {2, 3}, {3, 3}}},
        {"from outside the grid", v(-30, 10, 0), v(20, 10, 0), {{0, 1}, {1, 1}, {2, 1}}},
        {"leaving the grid", v(90, 10, 0), v(200, 10, 0), {{6, 1}, {7, 1}}},
    };
    std::vector<Grid_cell_index> walked;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene.collect_cells_along_segment(c.start, c.end, walked);
        std::vector<std::pair<int, int>> got;
        for (const Grid_cell_index& at : walked)
            got.emplace_back(at.column, at.row);
        EXPECT_EQ(got, c.cells);
    }
}

TEST_F(Query_test, SegmentsWithoutFiniteEndsStayInsideTheGrid) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::nanf("");
    std::vector<Grid_cell_index> walked;
    for (const auto& [start, end] :
         {std::pair{v(20, 20, 0), v(inf, 20, 0)}, std::pair{v(20, 20, 0), v(inf, inf, 0)},
          std::pair{v(nan, 20, 0), v(60, 20, 0)}, std::pair{v(-inf, 20, 0), v(20, 20, 0)}}) {
        scene.collect_cells_along_segment(start, end, walked);
        ASSERT_FALSE(walked.empty());
        EXPECT_LE(walked.size(), 16u);
        for (const Grid_cell_index& at : walked) {
            EXPECT_TRUE(at.column >= 0 && at.column < 8 && at.row >= 0 && at.row < 8);
        }
    }
    // A segment longer than any walk ends at the border cell.
    scene.collect_cells_along_segment(v(20, 20, 0), v(1.0e18f, 20, 0), walked);
    EXPECT_EQ(walked.size(), 6u);
    EXPECT_EQ(walked.back().column, 7);
}

TEST_F(Query_test, BodiesAlongASegmentAreSortedOnceAndUnmasked) {
    auto* long_part = new qorCapsule(0.5f, v(10, 20, 0), v(90, 20, 0));
    auto* masked = new qorSphere(v(30, 20, 0), 1.0f);
    masked->flags = 0x10;
    auto* off_path = new qorSphere(v(30, 80, 0), 1.0f);
    scene.add_body_part(long_part);
    scene.add_body_part(masked);
    scene.add_body_part(off_path);
    std::vector<qorBody_part*> found;
    scene.collect_bodies_along_segment(v(5, 20, 0), v(95, 20, 0), line_of_sight_mask, found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], long_part);
    // Every part past the old 8192-entry scratch list.
    for (int i = 0; i < 9000; ++i)
        scene.add_body_part(new qorSphere(v(50, 50, 0), 0.1f));
    scene.collect_bodies_along_segment(v(45, 50, 0), v(55, 50, 0), 0, found);
    EXPECT_EQ(found.size(), 9000u);
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end(), [](const qorBody_part* a, const qorBody_part* b) {
        return a->filing.value < b->filing.value;
    }));
}

TEST_F(Query_test, LineOfSightStopsAtTheMaximumDistance) {
    auto* post = new qorSphere(v(50, 50, 1), 0.5f);
    scene.add_body_part(post);
    qorBody_part* blocking = nullptr;
    EXPECT_FALSE(scene.is_line_clear(v(20, 50, 1), v(80, 50, 1), 100.0f, &blocking));
    EXPECT_EQ(blocking, post);
    // The same line cut at 20: it ends short of the post.
    EXPECT_TRUE(scene.is_line_clear(v(20, 50, 1), v(80, 50, 1), 20.0f, &blocking));
    EXPECT_EQ(blocking, nullptr);
    // Passing beside the post by more than its radius plus the line's.
    EXPECT_TRUE(scene.is_line_clear(v(20, 51, 1), v(80, 51, 1), 100.0f, &blocking));
    // A masked part never blocks.
    post->flags = 0x4;
    EXPECT_TRUE(scene.is_line_clear(v(20, 50, 1), v(80, 50, 1), 100.0f, &blocking));
}

TEST_F(Query_test, TerrainRidgeBetweenSamplesBlocksTheLine) {
    auto* grid = new Terrain_height_grid;
    grid->origin_x = 0.0f;
    grid->origin_y = 0.0f;
    grid->cell_size = 10.0f;
    grid->resize(10, 10);
    // A ridge 6 high along the sample column x = 50.
    for (int row = 0; row <= 10; ++row)
        grid->samples[5][row].height = 6.0f;
    scene.terrain_height_grid = grid;
    // Crossing the ridge at y = 25, half-way between samples: the interpolated height is 6.
    EXPECT_FALSE(scene.line_clear_of_terrain(v(12, 25, 5), v(88, 25, 5)));
    EXPECT_FALSE(scene.is_line_clear(v(12, 25, 5), v(88, 25, 5), 1000.0f, nullptr));
    EXPECT_TRUE(scene.line_clear_of_terrain(v(12, 25, 7), v(88, 25, 7)));
    // Going up over it: at x = 50 the line stands at 6.5.
    EXPECT_TRUE(scene.line_clear_of_terrain(v(10, 25, 6), v(90, 25, 7)));
    // Only part of the ridge stands high: between samples 2 (6) and 3 (0) at y = 25 it is 3.
    for (int row = 3; row <= 10; ++row)
        grid->samples[5][row].height = 0.0f;
    EXPECT_TRUE(scene.line_clear_of_terrain(v(12, 25, 3.5f), v(88, 25, 3.5f)));
    EXPECT_FALSE(scene.line_clear_of_terrain(v(12, 25, 2.5f), v(88, 25, 2.5f)));
    // Lines that miss the grid, or go straight up, are clear of it.
    EXPECT_TRUE(scene.line_clear_of_terrain(v(-50, 25, 0), v(-10, 90, 0)));
    EXPECT_TRUE(scene.line_clear_of_terrain(v(50, 25, -10), v(50, 25, 10)));
    // A line that stays above the terrain is still tested against the parts.
    grid->samples[5][2].height = 0.0f;
    auto* post = new qorSphere(v(50, 25, 5), 0.5f);
    scene.add_body_part(post);
    qorBody_part* blocking = nullptr;
    EXPECT_FALSE(scene.is_line_clear(v(12, 25, 5), v(88, 25, 5), 1000.0f, &blocking));
    EXPECT_EQ(blocking, post);
}
