/*
 * Checks how terrain layers are chosen, weighted, applied and stored. The first tests follow the
 * generator: base layers by region type, weights from slope and river bed, then cell diagonals,
 * triangle layers and coverage worked out from those weights. The next ones apply an editable
 * block of painted layers, elevation and leveling to the vertices. The last ones build the block's
 * byte stream by hand or through write, and read it back, including malformed and shortened data.
 * Ground specs and scene options are global, so the fixture sets them before and restores them
 * after a test.
 */
#include "qor/core/Engine_log.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorError.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/scene/Scene_options.h"
#include "tests/qor/scene/terrain_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

// The test specs are refilled for each test because one test renames a spec, and options are reset
// because another turns edit mode on.
struct Layers_test : ::testing::Test {
    void SetUp() override {
        fill_test_ground_specs();
        reset_scene_options();
    }
    void TearDown() override {
        reset_terrain_ground_specs();
        reset_scene_options();
    }
};

} // namespace

// ---- base layers and weights

TEST_F(Layers_test, BaseLayersByRegionType) {
    // One row per region type. draws is the number of steps setup_base_layers must take from the
    // global random sequence, so an added or dropped draw is noticed even when the chosen layers
    // still match.
    struct Case {
        int region;
        int main, secondary;
        float threshold;
        int draws;
        int detail; // spec whose detail material slot 1 takes, -1 none
        int colour; // spec whose colour is the ground colour
    };
    const Case cases[] = {
        {0, 5, 2, 0.19f, 2, -1, 5},  {1, 5, 2, 0.19f, 2, -1, 5},   {2, 5, 3, 0.19f, 3, 3, 3},
        {3, 5, 2, 0.19f, 2, -1, 2},  {4, 4, -1, 0.19f, 2, -1, 4},  {12, 4, -1, 0.19f, 2, -1, 4},
        {5, 6, -1, 0.26f, 2, -1, 6}, {13, 6, -1, 0.26f, 2, -1, 6}, {10, 7, 3, 0.19f, 2, -1, 7},
        {11, 7, 2, 0.19f, 2, 7, 7},  {15, 5, 2, 0.19f, 2, -1, 5},
    };
    for (const Case& c : cases) {
        auto g = grid_generator(40, 2.0f);
        g->code.set_region_type(c.region);
        // A stale spec in a slot the setup does not fill; it must be back at -1 afterwards.
        g->layers[9].ground_spec = 4; // every slot starts without a spec
        Random_seed = 1000u + static_cast<std::uint32_t>(c.region);
        // Predicts the choice for slot 0 from bits 16 to 30 of the state after one step: even
        // gives spec 0, odd gives spec 1. It is worked out before the setup call, which advances
        // Random_seed.
        const int b = static_cast<int>((lcg(Random_seed, 1) >> 16) & 0x7FFF) % 2;
        g->setup_base_layers();
        EXPECT_EQ(Random_seed, lcg(1000u + static_cast<std::uint32_t>(c.region), c.draws)) << c.region;
        EXPECT_EQ(g->layers[0].ground_spec, b);
        EXPECT_EQ(g->layers[1].ground_spec, c.main) << c.region;
        EXPECT_EQ(g->layers[2].ground_spec, c.secondary) << c.region;
        EXPECT_EQ(g->layers[3].ground_spec, 8);
        EXPECT_EQ(g->layers[9].ground_spec, -1);
        EXPECT_EQ(g->slope_threshold, c.threshold) << c.region;
        EXPECT_EQ(g->layers[1].material, fake_material(c.main));
        // The test specs carry their own index in these fields, so a value copied from the wrong
        // spec shows. For main spec 5 the scale is 6, the flags are 5 << 4 = 80 and the material
        // is number 5.
        EXPECT_EQ(g->layers[1].uv_scale, 1.0f + static_cast<float>(c.main));
        EXPECT_EQ(g->layers[1].spec_flags, static_cast<std::uint32_t>(c.main) << 4);
        // Detail materials are numbered from 16, so the row for region 2, with detail 3, expects
        // fake material 19 in slot 1.
        EXPECT_EQ(g->layers[1].detail_material, c.detail < 0 ? nullptr : fake_material(16 + c.detail))
            << c.region;
        EXPECT_EQ(g->ground_colour.x, static_cast<float>(c.colour)) << c.region;
    }
}

TEST_F(Layers_test, SlopeWeightAndRiverBed) {
    auto g = grid_generator(40, 2.0f);
    g->code.set_region_type(4); // no secondary ground: the weights show the slope alone
    g->setup_base_layers();
    // Must come before the normals are set by hand below, since computing them again would
    // overwrite those values.
    g->compute_normals();
    const float threshold = g->slope_threshold;
    struct Case {
        float slope; // 1 - normal.z
        float weight;
    };
    // The weights fit 1 - 12 * (slope - threshold), held between 0 and 1. A slope 1/24 above the
    // threshold gives 0.5; one 0.09 above would give -0.08 and ends at 0.
    const Case cases[] = {
        {0.0f, 1.0f}, {threshold, 1.0f}, {threshold + 1.0f / 24.0f, 0.5f}, {threshold + 0.09f, 0.0f}};
    for (int i = 0; i < 4; ++i)
        g->vertex(10 + i, 10).normal.z = 1.0f - cases[i].slope;
    g->place_river = 1;
    // One vertex below the water, with the river switched on. The river bed goes into slot 3 there
    // at full weight, while the neighbour at height 0 gets none.
    Terrain_generator::set_height(g->vertex(20, 20), -0.5f);
    g->compute_layer_weights();
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(g->vertex(10 + i, 10).layer_weights[1], cases[i].weight, 1e-5f) << i;
    EXPECT_EQ(g->vertex(30, 30).layer_weights[1], 1.0f);
    EXPECT_EQ(g->vertex(20, 20).layer_weights[3], 1.0f);
    EXPECT_EQ(g->vertex(21, 20).layer_weights[3], 0.0f);
    // Region 4 has no secondary ground, so slot 2 stays empty.
    EXPECT_EQ(g->vertex(21, 20).layer_weights[2], 0.0f);

    // A secondary ground spreads by noise, scaled by the slope weight, and replaces the main
    // ground where it is nearly full.
    g->code.set_region_type(3);
    // Region 3 brings spec 2 into slot 2. The same generator is used again, so this also relies on
    // the second pass replacing the weights of the first.
    g->setup_base_layers();
    g->compute_layer_weights();
    // Counts the vertices that met the condition. Without the check at the end the loop would pass
    // even if the noise reached 0.99 nowhere.
    int spread = 0;
    for (int y = 0; y <= 40; ++y)
        for (int x = 0; x <= 40; ++x) {
            const Terrain_vertex& v = g->vertex(x, y);
            if (v.layer_weights[2] > 0.99f) {
                ++spread;
                EXPECT_EQ(v.layer_weights[1], 0.0f);
            }
        }
    EXPECT_GT(spread, 0);
}

namespace {

// Sets the dominant layers of the corners of cell (0, 0) and heights for the plane test.
void corners(Terrain_generator& g, const int (&dominant)[4], float c2_height) {
    // Corner order c0, c1, c2, c3 runs round the cell, so c0 and c2 are opposite each other, as
    // are c1 and c3.
    const int at[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        Terrain_vertex& v = g.vertex(at[i][0], at[i][1]);
        // The same generator serves all cases, so weights from the previous one must be cleared.
        for (float& w : v.layer_weights)
            w = 0.0f;
        // 0.41 is just over the 0.4 a layer needs to dominate. Slot 0 is the result when no layer
        // reaches that, so rock corners need nothing above it.
        v.layer_weights[dominant[i]] = dominant[i] == 0 ? 1.0f : 0.41f;
        Terrain_generator::set_height(v, 0.0f);
    }
    // The other three corners stay at 0, so the plane through them is z = 0 and this height alone
    // says whether c2 lies above it.
    Terrain_generator::set_height(g.vertex(1, 1), c2_height);
}

} // namespace

TEST_F(Layers_test, CellDiagonalsAndTriangleLayers) {
    // diagonal 0 joins c1 and c3, diagonal 1 joins c0 and c2. A corner whose layer differs from
    // the others is decided before the heights: c2 at 0.5 alone gives 0, but with c1 odd the
    // result is 1, which cuts c1 off in its own triangle.
    struct Case {
        int d[4];
        float c2_height;
        int diagonal;
        int triangles[2];
    };
    const Case cases[] = {
        {{1, 1, 1, 1}, 0.0f, 1, {1, 1}},  // flat: c2 not above the plane
        {{1, 1, 1, 1}, 0.5f, 0, {1, 1}},  // c2 above the plane of c0, c1, c3
        {{1, 1, 1, 1}, -0.5f, 1, {1, 1}}, // below
        {{2, 1, 1, 1}, 0.5f, 0, {1, 1}},  // odd c0: alone in triangle (c1, c3, c0)
        {{1, 2, 1, 1}, 0.5f, 1, {1, 1}},  // odd c1; each triangle takes its first corner's layer
        {{1, 1, 2, 1}, -0.5f, 0, {1, 1}}, // odd c2
        {{1, 1, 1, 2}, 0.5f, 1, {1, 1}},  // odd c3 wins
        {{0, 0, 2, 0}, 0.5f, 0, {0, 2}},  // odd c2 over rock: its triangle shows it
        {{2, 3, 1, 1}, 0.0f, 1, {2, 2}},  // c0 and c1 odd: the later one, c1
        {{0, 0, 3, 0}, 0.0f, 0, {0, 3}},  // rock below: a layer of 1 or more is preferred
        {{0, 5, 0, 0}, 0.0f, 1, {5, 0}},  {{4, 4, 6, 6}, 0.0f, 1, {4, 4}}, // no odd corner
    };
    auto g = grid_generator(40, 2.0f);
    for (const Case& c : cases) {
        corners(*g, c.d, c.c2_height);
        // The diagonal decides which corners make up a triangle, so it must be chosen before the
        // layers are assigned.
        g->choose_cell_diagonals();
        g->assign_triangle_layers();
        const Terrain_cell& cell = g->cell(0, 0);
        // Names the case by its four corner layers and height in failure messages, for example
        // 0020 h 0.500000.
        const std::string name = std::to_string(c.d[0]) + std::to_string(c.d[1]) + std::to_string(c.d[2]) +
                                 std::to_string(c.d[3]) + " h " + std::to_string(c.c2_height);
        EXPECT_EQ(cell.diagonal, c.diagonal) << name;
        EXPECT_EQ(cell.triangle_layers[0], c.triangles[0]) << name;
        EXPECT_EQ(cell.triangle_layers[1], c.triangles[1]) << name;
    }
}

TEST_F(Layers_test, DominantLayerNeedsMoreThanPointFour) {
    Terrain_vertex v;
    // A new vertex has no layer above 0.4 besides the base, so the answer is slot 0.
    EXPECT_EQ(Terrain_generator::dominant_layer(v), 0);
    // Exactly 0.4 is not enough: slot 7 is passed over although it is higher than slot 2.
    v.layer_weights[7] = 0.4f;
    v.layer_weights[2] = 0.41f;
    EXPECT_EQ(Terrain_generator::dominant_layer(v), 2);
    v.layer_weights[14] = 0.9f;
    EXPECT_EQ(Terrain_generator::dominant_layer(v), 14);
}

TEST_F(Layers_test, CoverageLetsHigherLayersLieOverLowerOnes) {
    auto g = grid_generator(40, 2.0f);
    // Cell (0, 0): one corner fully covered by slot 6; cell (5, 5): river bed on every corner.
    g->vertex(1, 0).layer_weights[6] = 1.0f;
    g->vertex(0, 1).layer_weights[1] = 0.5f;
    for (int x = 5; x <= 6; ++x)
        for (int y = 5; y <= 6; ++y) {
            Terrain_vertex& v = g->vertex(x, y);
            v.layer_weights[1] = 1.0f;
            v.layer_weights[2] = 0.3f;
            v.layer_weights[3] = 1.0f;
        }
    g->compute_cell_coverage();
    const Terrain_cell& a = g->cell(0, 0);
    // A corner counts for a quarter of the cell. The corner filled by slot 6 gives 0.25, and the
    // one half covered by slot 1 gives 0.5 / 4 = 0.125.
    EXPECT_EQ(a.coverage[6], 0.25f);
    EXPECT_EQ(a.coverage[1], 0.125f);
    // The base keeps what the layers above leave: two bare corners in full, and half of the corner
    // shared with slot 1, 0.625 in total. The three shares add up to 1.
    EXPECT_EQ(a.coverage[0], 0.25f * 2 + 0.125f);
    const Terrain_cell& bed = g->cell(5, 5);
    EXPECT_EQ(bed.coverage[3], 1.0f);
    // The river bed has full weight on the four corners, so nothing is left for the slots below
    // it, whatever their own weights are.
    EXPECT_EQ(bed.coverage[0] + bed.coverage[1] + bed.coverage[2], 0.0f);
}

TEST_F(Layers_test, LayerVisibilityAtOneHundredth) {
    struct Case {
        float weight, above1, above2;
        bool visible;
    };
    // What shows is the weight times (1 - w) for the layers above, and 0.01 is enough. 1 - 0.985
    // leaves 0.015, visible; 0.1 * 0.1 sits at the bound, visible; 0.1 * 0.05 = 0.005 is not.
    const Case cases[] = {{0.01f, 0, 0, true},      {0.0099f, 0, 0, false},   {1.0f, 0.985f, 0, true},
                          {1.0f, 0.995f, 0, false}, {1.0f, 0.9f, 0.9f, true}, {1.0f, 0.9f, 0.95f, false}};
    for (const Case& c : cases) {
        Terrain_vertex v;
        v.layer_weights[4] = c.weight;
        v.layer_weights[9] = c.above1;
        v.layer_weights[14] = c.above2;
        EXPECT_EQ(v.is_layer_visible(4), c.visible) << c.weight << " " << c.above1 << " " << c.above2;
    }
}

// ---- applying a block

TEST_F(Layers_test, ApplyingTheBlockSetsElevationLevelingAndPaint) {
    auto g = grid_generator(40, 2.0f);
    // A height from before the block is applied. The elevation must be added to it, not replace
    // it.
    Terrain_generator::set_height(g->vertex(3, 4), 2.0f);
    Terrain_layers block;
    block.init_default_for_editing(40, 40);
    block.layers[2].ground_spec = 9;
    block.layers[2].allocate();
    block.layers[2].set_value(3, 4, 0.75f);
    block.layers[11].allocate();
    block.layers[11].set_value(3, 4, 1.5f);
    block.layers[12].allocate();
    // Cells are stored by x first: index x * terrain_block_side + y, here for the vertex (3, 4).
    block.layers[12].data[3 * terrain_block_side + 4] = 0xFF102030u;
    for (int i = 0; i < block.layer_count; ++i)
        g->apply_block_layer(block, i);
    const Terrain_vertex& v = g->vertex(3, 4);
    EXPECT_EQ(v.elevation, 1.5f);
    // 2.0 + 1.5. The height without elevation is kept apart in base_height, which stays at 2.0.
    EXPECT_EQ(v.position.z, 3.5f);
    EXPECT_EQ(v.base_height, 2.0f);
    EXPECT_EQ(v.leveling, 0xFF102030u);
    // Vertices without leveling data hold white in all four bytes.
    EXPECT_EQ(g->vertex(5, 5).leveling, 0xFFFFFFFFu);
    // Paint layer i goes to slot i + 4, above the base slots 0 to 3, so block layer 2 is read in
    // slot 6.
    EXPECT_EQ(v.layer_weights[6], 0.75f);
    EXPECT_EQ(g->layers[6].ground_spec, 9);
    EXPECT_EQ(g->layers[6].material, fake_material(9));
    EXPECT_EQ(g->layers[4].ground_spec, 0); // layers without data still take their spec
    EXPECT_EQ(g->vertex(7, 7).layer_weights[4], 0.0f);
}

TEST_F(Layers_test, PaintLayerWithoutASlotIsSkippedWithAWarning) {
    auto g = grid_generator(40, 2.0f);
    Terrain_layers block;
    block.init_default_for_editing(40, 40);
    // By the rule of i + 4 this layer would ask for slot 15, which paint may not use. The layer is
    // dropped whole: neither weights nor elevation change.
    block.layers[11].ground_spec = 2; // a paint layer where the elevation layer belongs
    block.layers[11].name = "stray_paint";
    block.layers[11].allocate();
    block.layers[11].set_value(1, 1, 1.0f);
    Engine_log.reset();
    // Warnings are enabled just for the call, and the log is emptied first so that the text found
    // below comes from it.
    set_warning_lines_enabled(true);
    g->apply_block_layer(block, 11);
    set_warning_lines_enabled(false);
    for (int k = 0; k < terrain_layer_slots; ++k)
        EXPECT_EQ(g->vertex(1, 1).layer_weights[k], k == 0 ? 1.0f : 0.0f);
    EXPECT_EQ(g->vertex(1, 1).position.z, 0.0f);
    EXPECT_NE(std::string(Engine_log.buffer.c_str()).find("stray_paint"), std::string::npos);
    // This fixture does not reset the log itself, so the warning is removed here.
    Engine_log.reset();
}

TEST_F(Layers_test, NewBlockIsEmptyWithoutEditModeAndFullWithIt) {
    auto g = std::make_unique<Terrain_generator>();
    g->code = make_code(3, 100, 100, 0, 0, 10, 10, false, false, 1);
    Terrain_layers block;
    g->generate(nullptr, &block, true);
    EXPECT_EQ(block.layer_count, 0);
    // Sizes count vertices: a terrain of 100 has 50 cells of 2, hence 51. The spec of layer 11 is
    // filled in even while layer_count is 0.
    EXPECT_EQ(block.size_x, 51);
    EXPECT_EQ(block.layers[11].ground_spec, elevation_ground_spec);
    scene_options.enable_edit_mode = 1;
    // The same block is passed again; edit mode makes it 11 paint layers followed by elevation and
    // leveling.
    g->generate(nullptr, &block, true);
    EXPECT_EQ(block.layer_count, 13);
    EXPECT_EQ(block.layers[4].ground_spec, 4);
    EXPECT_TRUE(block.layers[4].name == "ground_4");
    EXPECT_TRUE(block.layers[11].name == "ground_elevation");
    EXPECT_TRUE(block.layers[12].name == "ground_leveling");
    EXPECT_EQ(block.layers[12].ground_spec, leveling_ground_spec);
    EXPECT_EQ(block.elevation_layer, 11);
    EXPECT_EQ(block.leveling_layer, 12);
}

// ---- the block's stream form

namespace {

// Takes the length from the buffer, because the data contains zero bytes that would end a plain C
// string.
std::string bytes_of(const qorIO_binary_stream& s) {
    return std::string(s.buffer.c_str(), static_cast<std::size_t>(s.buffer.length()));
}

// Appends the four bytes as they lie in memory, so the expected streams use the byte order of the
// machine that runs the tests.
void put_int(std::string& out, std::int32_t v) {
    out.append(reinterpret_cast<const char*>(&v), 4);
}

// A string is its length followed by its characters, without a terminating zero.
void put_string(std::string& out, const char* text) {
    put_int(out, static_cast<std::int32_t>(std::strlen(text)));
    out += text;
}

// Replaces the stream's contents and moves the cursor back to the start, so one stream can be
// loaded again for a second read. The file name is set because error messages quote it.
void load(qorIO_binary_stream& s, const std::string& bytes) {
    s.buffer.clear();
    s.buffer.append_bytes(bytes.data(), static_cast<int>(bytes.size()));
    s.buffer.rewind();
    s.file_name = "scenes/scn_test.sco";
}

} // namespace

TEST_F(Layers_test, BlockRoundTripsPaintElevationAndLeveling) {
    Terrain_layers block;
    // Takes cell counts, so 45 by 41 cells become 46 by 42 vertices when read back.
    block.init_default_for_editing(45, 41);
    Terrain_layer& paint = block.layers[0];
    paint.allocate();
    paint.set_value(0, 0, 0.5f); // 127.5: byte 127, a half rounds down
    paint.set_value(3, 2, 1.0f);
    paint.set_value(4, 2, 0.0005f); // below the empty bound: empty
    paint.set_value(45, 40, 0.2f);  // the last cell
    block.layers[5].allocate();     // all empty
    block.layers[11].allocate();
    block.layers[11].set_value(7, 9, -3.25f);
    // Elevation has an empty bound too: this value is below it and reads back as 0, while -3.25
    // comes back exactly since elevation is stored as floats.
    block.layers[11].set_value(8, 9, 1e-4f);
    block.layers[12].allocate();
    block.layers[12].data[2 * terrain_block_side + 3] = 0x12345678u;
    // The top byte is 0 here, yet the cell comes back as 0xFFFFFFFF: the low 24 bits decide
    // whether leveling is empty, and the top byte of an empty cell is not kept.
    block.layers[12].data[2 * terrain_block_side + 4] = 0x00FFFFFFu; // 24 white bits: empty
    qorIO_binary_stream out;
    block.write(out);

    qorIO_binary_stream in;
    load(in, bytes_of(out));
    Terrain_layers back;
    back.read(in);
    // Reading must stop exactly at the end; a leftover or extra byte would shift whatever follows
    // the block in the stream.
    EXPECT_EQ(in.buffer.cursor, in.buffer.length());
    EXPECT_EQ(back.layer_count, 13);
    EXPECT_EQ(back.size_x, 46);
    EXPECT_EQ(back.size_y, 42);
    EXPECT_EQ(back.elevation_layer, 11);
    EXPECT_EQ(back.leveling_layer, 12);
    // Paint is kept in one byte, so it returns as a multiple of 1/255: 0.5 becomes 127 / 255 and
    // 0.2 becomes 51 / 255.
    EXPECT_EQ(back.layers[0].value(0, 0), 127.0f / 255.0f);
    EXPECT_EQ(back.layers[0].value(3, 2), 1.0f);
    EXPECT_EQ(back.layers[0].value(4, 2), 0.0f);
    EXPECT_EQ(back.layers[0].value(45, 40), 51.0f / 255.0f);
    // A layer that was not allocated stays without data, while layer 5, allocated but empty, is
    // allocated again. The stream keeps the two apart by a flag.
    EXPECT_EQ(back.layers[1].data, nullptr);
    ASSERT_NE(back.layers[5].data, nullptr);
    EXPECT_EQ(back.layers[11].value(7, 9), -3.25f);
    EXPECT_EQ(back.layers[11].value(8, 9), 0.0f);
    EXPECT_EQ(back.layers[12].bits(2, 3), 0x12345678u);
    EXPECT_EQ(back.layers[12].bits(2, 4), 0xFFFFFFFFu);
    EXPECT_EQ(back.layers[12].bits(0, 0), 0xFFFFFFFFu);
    EXPECT_TRUE(back.layers[4].name == "ground_4");

    // Written again, the bytes are the same.
    qorIO_binary_stream again;
    back.write(again);
    // Rounding happens once. A value such as 127 / 255 gives byte 127 again, so repeated saving
    // does not drift.
    EXPECT_EQ(bytes_of(again), bytes_of(out));
}

TEST_F(Layers_test, RunCodingOfTheStream) {
    Terrain_layers block;
    block.init_default(40, 40); // 41 x 41 vertices, layer_count 0
    // init_default leaves the count at 0, and write puts out as many layers as the count says.
    block.layer_count = 2;
    block.layers[0].ground_spec = 3;
    block.layers[0].allocate();
    block.layers[0].set_value(0, 0, 1.0f); // the first cell painted: the stream starts with 0
    block.layers[0].set_value(1, 0, 1.0f);
    block.layers[1].allocate(); // empty everywhere: one count
    qorIO_binary_stream out;
    block.write(out);
    std::string expected;
    // Header of layer count and vertex sizes, then for each layer its spec, name, data flag and
    // runs. Counts of empty and of filled cells take turns, beginning with empty ones, until the
    // 1681 cells are used up.
    put_int(expected, 2);
    put_int(expected, 41);
    put_int(expected, 41);
    put_int(expected, 3);
    put_string(expected, "none");
    put_int(expected, 1);
    put_int(expected, 0);
    // Cells (0, 0) and (1, 0) form one run of two, which shows that x advances first in the
    // stream. The filled count is followed by one byte per cell.
    put_int(expected, 2);
    expected += "\xff\xff";
    put_int(expected, 41 * 41 - 2);
    // Layer 1 was given no spec or name, so the defaults -1 and "none" are written. Its runs are
    // the single count 1681.
    put_int(expected, -1);
    put_string(expected, "none");
    put_int(expected, 1);
    put_int(expected, 41 * 41);
    EXPECT_EQ(bytes_of(out), expected);
}

TEST_F(Layers_test, StoredNamesFollowRenumberedSpecs) {
    terrain_ground_specs()[9].name = "ground_2"; // two specs of that name: the last counts
    std::string bytes;
    put_int(bytes, 14); // read as 13
    put_int(bytes, 41);
    put_int(bytes, 41);
    // The remaining ten entries are null and are written as "none" below.
    const char* names[13] = {"ground_2", "nothing_like_it", "ground_6"};
    for (int i = 0; i < 13; ++i) {
        // Spec 5 is stored for each layer, so a different result must come from the name. A name
        // that matches no spec leaves the stored 5 in place.
        put_int(bytes, 5);
        put_string(bytes, names[i] ? names[i] : "none");
        put_int(bytes, 0);
    }
    qorIO_binary_stream in;
    load(in, bytes);
    Terrain_layers block;
    block.read(in);
    EXPECT_EQ(block.layer_count, 13);
    // The index is 11 although layer 11 was stored here with spec 5 and the name "none".
    EXPECT_EQ(block.elevation_layer, 11);
    EXPECT_EQ(block.layers[0].ground_spec, 9);
    EXPECT_EQ(block.layers[1].ground_spec, 5);
    EXPECT_EQ(block.layers[2].ground_spec, 6);
    // Thirteen layers were written, so consuming the whole stream shows that no fourteenth was
    // looked for.
    EXPECT_EQ(in.buffer.cursor, in.buffer.length());
}

TEST_F(Layers_test, ZeroCountsAfterTheFirstAreRunsOfNoCells) {
    std::string bytes;
    put_int(bytes, 1);
    put_int(bytes, 2);
    put_int(bytes, 2);
    // A layer with spec -1 has its values read as 4-byte floats, not as the single bytes of a
    // paint layer.
    put_int(bytes, -1);
    put_string(bytes, "heights");
    put_int(bytes, 1);
    put_int(bytes, 1); // one empty cell
    // Empty and filled counts take turns, so a 0 just passes the turn on. The runs are 1 + 0 + 0 +
    // 2 + 1 = 4, which is the 2 by 2 cells.
    put_int(bytes, 0); // no values
    put_int(bytes, 0); // no empty cells
    put_int(bytes, 2); // two values
    float values[2] = {2.5f, std::numeric_limits<float>::quiet_NaN()};
    bytes.append(reinterpret_cast<const char*>(values), 8);
    put_int(bytes, 1); // the last cell empty
    qorIO_binary_stream in;
    load(in, bytes);
    Terrain_layers block;
    block.read(in);
    // Cells in order (0,0), (1,0), (0,1), (1,1).
    EXPECT_EQ(in.buffer.cursor, in.buffer.length());
    EXPECT_EQ(block.layers[0].value(0, 0), 0.0f);
    EXPECT_EQ(block.layers[0].value(1, 0), 2.5f);
    EXPECT_EQ(block.layers[0].value(0, 1), 0.0f); // NaN reads as 0
    EXPECT_EQ(block.layers[0].value(1, 1), 0.0f);
}

// Both infinities become 0, and the finite value after them is still read from its own place.
TEST_F(Layers_test, NonFiniteElevationReadsAsZero) {
    std::string bytes;
    put_int(bytes, 1);
    put_int(bytes, 3);
    put_int(bytes, 1);
    put_int(bytes, elevation_ground_spec);
    put_string(bytes, "ground_elevation");
    put_int(bytes, 1);
    put_int(bytes, 0);
    // No empty cells, then one run over the whole 3 by 1 block.
    put_int(bytes, 3);
    const float values[3] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                             1.0f};
    bytes.append(reinterpret_cast<const char*>(values), 12);
    qorIO_binary_stream in;
    load(in, bytes);
    Terrain_layers block;
    block.read(in);
    EXPECT_EQ(block.layers[0].value(0, 0), 0.0f);
    EXPECT_EQ(block.layers[0].value(1, 0), 0.0f);
    EXPECT_EQ(block.layers[0].value(2, 0), 1.0f);
}

TEST_F(Layers_test, MalformedBlocksAreFatalInModulesAndLoadFailuresWhenChecked) {
    auto header = [](std::int32_t count, std::int32_t sx, std::int32_t sy) {
        std::string b;
        put_int(b, count);
        put_int(b, sx);
        put_int(b, sy);
        return b;
    };
    // Writes the data flag and the bare counts without cell values, so a filled run made here
    // points at data that is not there.
    auto layer = [](std::int32_t spec, std::initializer_list<std::int32_t> counts) {
        std::string b;
        put_int(b, spec);
        put_string(b, "paint");
        put_int(b, 1);
        for (std::int32_t c : counts)
            put_int(b, c);
        return b;
    };
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    };
    // The name claims a million characters and the stream ends right after the length, so the
    // length must be checked against the bytes left.
    std::string long_name = header(1, 4, 4);
    put_int(long_name, 0);
    put_int(long_name, 1000000);
    // A 4 by 4 block has 16 cells: a run of 17 is too long, and a first run of 16 completes layer
    // 0, so the error that follows is reported for layer 1. The counts 0 and 16 announce 16 values
    // with none behind them. Six bytes end in the middle of the second header number.
    const Case cases[] = {
        {"run longer than the cells left", header(1, 4, 4) + layer(-1, {17}),
         "Malformed terrain block in scene file scenes/scn_test.sco, layer 0: a run longer than the cells "
         "left"},
        {"negative run", header(2, 4, 4) + layer(-1, {16}) + layer(-1, {-3}),
         "Malformed terrain block in scene file scenes/scn_test.sco, layer 1: negative run length"},
        {"negative layer count", header(-1, 4, 4),
         "Malformed terrain block in scene file scenes/scn_test.sco, negative layer count"},
        {"negative size", header(1, -4, 4),
         "Malformed terrain block in scene file scenes/scn_test.sco, negative terrain size"},
        {"values past the end", header(1, 4, 4) + layer(-1, {0, 16}),
         "Malformed terrain block in scene file scenes/scn_test.sco, layer 0: the block ends early"},
        {"name past the end", long_name,
         "Malformed terrain block in scene file scenes/scn_test.sco, layer 0: the block ends early"},
        {"truncated header", std::string(6, '\0'),
         "Malformed terrain block in scene file scenes/scn_test.sco, the block ends early"},
        {"size 421", header(1, 421, 4), "Illegal terrain size in sco file"},
    };
    for (const Case& c : cases) {
        qorIO_binary_stream in;
        load(in, c.bytes);
        Terrain_layers block;
        // The block holds known contents first, so the checks after the failed read can tell
        // whether anything was overwritten.
        block.init_default_for_editing(40, 40);
        block.layers[3].allocate();
        block.layers[3].set_value(1, 1, 0.5f);
        qorString error;
        EXPECT_FALSE(block.read_checked(in, error)) << c.what;
        EXPECT_STREQ(error.c_str(), c.message) << c.what;
        // Nothing applied.
        EXPECT_EQ(block.layer_count, 13) << c.what;
        EXPECT_EQ(block.size_x, 41) << c.what;
        EXPECT_EQ(block.layers[3].value(1, 1), 0.5f) << c.what;

        // The failed read has moved the cursor, so the bytes are loaded afresh for the second
        // reader.
        load(in, c.bytes);
        try {
            block.read(in);
            // Reached when read returns normally; a malformed block has to end in the exception,
            // with the same text read_checked reports.
            ADD_FAILURE() << c.what << " was read";
        } catch (const Fatal_error_exception& e) {
            EXPECT_STREQ(e.what(), c.message) << c.what;
        }
    }
}

TEST_F(Layers_test, BlocksReadStraightFromTheFileAreCheckedAgainstItsLength) {
    Terrain_layers block;
    block.init_default_for_editing(40, 40);
    block.layers[0].allocate();
    block.layers[0].set_value(2, 3, 1.0f);
    block.layers[11].allocate();
    block.layers[11].set_value(4, 4, 2.5f);
    qorIO_binary_stream out;
    block.write(out);
    const std::string bytes = bytes_of(out);
    // The whole and the shortened block go through real files, because the stream under test reads
    // from the file and not from a buffer filled in advance.
    const std::string folder = make_temp_dir("terrain_block");
    write_file(folder + "/whole.sco", bytes);
    // Cut short: the reader stops at the file's end instead of taking counts of 0 there forever.
    write_file(folder + "/cut.sco", bytes.substr(0, bytes.size() - 40));

    qorInput_binary_file_stream_no_cache whole;
    ASSERT_TRUE(whole.open((folder + "/whole.sco").c_str()));
    Terrain_layers back;
    qorString error;
    EXPECT_TRUE(back.read_checked(whole, error)) << error.c_str();
    EXPECT_EQ(back.layers[0].value(2, 3), 1.0f);
    EXPECT_EQ(back.layers[11].value(4, 4), 2.5f);
    whole.close();

    qorInput_binary_file_stream_no_cache cut;
    ASSERT_TRUE(cut.open((folder + "/cut.sco").c_str()));
    // Reuses the block filled by the whole file; the failure must come back as false with a
    // message, not as an exception.
    EXPECT_FALSE(back.read_checked(cut, error));
    EXPECT_NE(std::string(error.c_str()).find("the block ends early"), std::string::npos) << error.c_str();
    cut.close();
}
