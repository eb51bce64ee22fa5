// The ground brushes on a small generated grid: the per-cell arithmetic, what a stroke marks and
// rebuilds, and the edited heights reaching the height grid and the collision ground.
#include "qor/core/Engine_log.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/Scene_options.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorManifold.h"
#include "qor/scene/qorPhysics_manager.h"
#include "qor/scene/qorScene.h"
#include "tests/qor/scene/terrain_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr int texture = brush_texture_paint;
constexpr int elevate = brush_elevate;
constexpr int colour = brush_colour_paint;

// Gives each test a new grid of 20 by 20 cells, 2 m apart, and an editing block of the same size.
// Vertices run from 0 to 20 inclusive, so loops over them use <=.
struct Brush_test : ::testing::Test {
    void SetUp() override {
        Engine_log.reset();
        reset_scene_options();
        fill_test_ground_specs();
        effects_enabled = false;
        g = grid_generator(20, 2.0f);
        block.init_default_for_editing(20, 20);
    }
    // The resource manager, physics manager, ground specs and scene options outlive a test, so
    // they are reset here. The generator is a member and is destroyed only after this has run.
    void TearDown() override {
        resource_manager.clear();
        physics_manager().reset();
        reset_terrain_ground_specs();
        reset_scene_options();
    }
    // The radius is in metres, not cells. The mode matters to elevation strokes only; texture and
    // colour strokes leave it at its default.
    Ground_brush brush(float radius, float weight, float hardness, int mode = elevate_up) {
        Ground_brush b;
        b.radius = radius;
        b.weight = weight;
        b.hardness = hardness;
        b.elevate_mode = mode;
        return b;
    }
    // Elevation is the manual offset stored in the block, not the height of the ground: a base of
    // 10 with an elevation of 1 lies at 11.
    float elevation(int x, int y) const { return block.layers[block.elevation_layer].value(x, y); }
    void set_elevation(int x, int y, float v) { block.layers[block.elevation_layer].set_value(x, y, v); }

    std::unique_ptr<Terrain_generator> g;
    Terrain_layers block;
};

} // namespace

// The expected strengths follow weight * (1 - (1 - hardness) * distance / radius), with the ratio
// held at 1 past the rim. Half hard at the rim: 0.5 * (1 - 0.5 * 1) = 0.25.
TEST_F(Brush_test, StrengthFallsOffByHardness) {
    struct Case {
        const char* what;
        float hardness, distance, expected;
    };
    const Case cases[] = {
        {"hard brush, centre", 1.0f, 0.0f, 0.5f},    {"hard brush, rim", 1.0f, 4.0f, 0.5f},
        {"soft brush, centre", 0.0f, 0.0f, 0.5f},    {"soft brush, half way", 0.0f, 2.0f, 0.25f},
        {"soft brush, rim", 0.0f, 4.0f, 0.0f},       {"half hard, rim", 0.5f, 4.0f, 0.25f},
        {"beyond the rim clamps", 0.0f, 9.0f, 0.0f},
    };
    for (const Case& c : cases) {
        // Raising adds to what is stored, so the cell must start from 0 for its elevation to equal
        // the strength of this one stroke.
        block.layers[block.elevation_layer].clear_values();
        // The flags after the brush kind are erase and inside the radius. Inside stays true even
        // for distance 9, so that case tests the clamp in the falloff and not the radius check.
        g->apply_brush_to_cell(block, 0, 5, 5, c.distance, elevate, false, true,
                               brush(4.0f, 0.5f, c.hardness));
        EXPECT_FLOAT_EQ(elevation(5, 5), c.expected) << c.what;
    }
}

TEST_F(Brush_test, ElevateModesAndErase) {
    for (int x = 0; x <= 20; ++x)
        for (int y = 0; y <= 20; ++y)
            Terrain_generator::set_height(g->vertex(x, y), 10.0f);
    struct Case {
        const char* what;
        int mode;
        bool erase;
        float before, level, expected;
    };
    // S is 0.5 in every case. Level targets are absolute heights over the base of 10: elevation 1
    // stands at 11, so target 11.3 is 0.3 away and is reached (1.3), while 20 is too far and gives
    // one step up (1.5).
    const Case cases[] = {
        {"up", elevate_up, false, 1.0f, 0.0f, 1.5f},
        {"down", elevate_down, false, 1.0f, 0.0f, 0.5f},
        {"erase a lowered cell: 0 at once", elevate_up, true, -3.0f, 0.0f, 0.0f},
        {"erase a raised cell: shrinks by 1 - S", elevate_up, true, 2.0f, 0.0f, 1.0f},
        {"level within S lands on the target", elevate_level, false, 1.0f, 11.3f, 1.3f},
        {"level exactly S away lands on it", elevate_level, false, 1.0f, 11.5f, 1.5f},
        {"level above the target moves down by S", elevate_level, false, 1.0f, 5.0f, 0.5f},
        {"level below the target moves up by S", elevate_level, false, 1.0f, 20.0f, 1.5f},
    };
    for (const Case& c : cases) {
        set_elevation(4, 4, c.before);
        Ground_brush b = brush(4.0f, 0.5f, 1.0f, c.mode);
        b.level_height = c.level;
        // With hardness 1 the distance of 1 m costs no strength, so S is the full weight.
        g->apply_brush_to_cell(block, 0, 4, 4, 1.0f, elevate, c.erase, true, b);
        EXPECT_FLOAT_EQ(elevation(4, 4), c.expected) << c.what;
    }
    // Erase works inside the radius only.
    set_elevation(4, 4, 2.0f);
    // Here distance 5 exceeds the radius of 4 and the inside flag is false, so the erase must
    // leave the 2.0 alone.
    g->apply_brush_to_cell(block, 0, 4, 4, 5.0f, elevate, true, false, brush(4.0f, 0.5f, 1.0f));
    EXPECT_FLOAT_EQ(elevation(4, 4), 2.0f);
}

TEST_F(Brush_test, SmoothAveragesTenHeightsInsideFewerAtTheEdge) {
    // Base heights x + 10 y: the mean of a full neighbourhood with the centre twice is the centre.
    for (int x = 0; x <= 20; ++x)
        for (int y = 0; y <= 20; ++y)
            Terrain_generator::set_height(g->vertex(x, y),
                                          static_cast<float>(x) + 10.0f * static_cast<float>(y));
    set_elevation(5, 5, 9.0f); // centre height 55 + 9 = 64; neighbours sum 8 * 55 = 440
    g->apply_brush_to_cell(block, 0, 5, 5, 0.0f, elevate, false, true,
                           brush(4.0f, 1.0f, 1.0f, elevate_smooth));
    // The weight of 1 replaces the height by the mean, (440 + 2 * 64) / 10 = 56.8. Only the change
    // goes into the elevation: 9 + 56.8 - 64 = 1.8.
    EXPECT_NEAR(elevation(5, 5), 9.0f + (440.0f + 128.0f) / 10.0f - 64.0f, 1e-4f);

    // Corner (0, 0): neighbours (1,0)=1, (0,1)=10, (1,1)=11 and the cell twice: n = 5.
    set_elevation(0, 0, 4.0f);
    g->apply_brush_to_cell(block, 0, 0, 0, 0.0f, elevate, false, true,
                           brush(4.0f, 0.5f, 1.0f, elevate_smooth));
    const float h = 4.0f;
    // Neighbours off the grid count neither in the sum nor in the divisor. The mean is (22 + 8) /
    // 5 = 6, and half strength moves the height from 4 to 5.
    const float blended = 0.5f * ((22.0f + 2.0f * h) / 5.0f) + 0.5f * h;
    EXPECT_NEAR(elevation(0, 0), 4.0f + blended - h, 1e-5f);
}

TEST_F(Brush_test, ColourStartsFromWhiteAndErasesTowardsIt) {
    Terrain_layer& leveling = block.layers[block.leveling_layer];
    EXPECT_EQ(leveling.get_colour(3, 3), leveling_unpainted);
    Ground_brush b = brush(4.0f, 0.4f, 1.0f);
    b.paint_colour[0] = 1.0f;
    b.paint_colour[1] = 0.0f;
    b.paint_colour[2] = 0.0f;
    g->apply_brush_to_cell(block, 0, 3, 3, 0.0f, colour, false, true, b);
    // Green and blue fall to 0.6 * 255 = 153, which is 0x99; red is full in both colours and stays
    // 0xFF.
    EXPECT_EQ(leveling.get_colour(3, 3), 0xFFFF9999u); // 0.6 of white, 0.4 of red
    EXPECT_EQ(leveling.get_colour(3, 4), leveling_unpainted);
    // At weight 1 a single erase goes the whole way back to white.
    g->apply_brush_to_cell(block, 0, 3, 3, 0.0f, colour, true, true, brush(4.0f, 1.0f, 1.0f));
    EXPECT_EQ(leveling.get_colour(3, 3), 0xFFFFFFFFu);
    // Painting white over nothing allocates nothing.
    Terrain_layers fresh;
    // A second block is needed because the strokes above have already given the first one's colour
    // layer its data.
    fresh.init_default_for_editing(20, 20);
    g->apply_brush_to_cell(fresh, 0, 3, 3, 0.0f, colour, false, true, brush(4.0f, 1.0f, 1.0f));
    EXPECT_EQ(fresh.layers[fresh.leveling_layer].data, nullptr);
}

TEST_F(Brush_test, TexturePaintUnderACoveredCellAndOverLayersAbove) {
    Terrain_layer& painted = block.layers[2];
    Terrain_layer& above = block.layers[5];
    // Outside the radius a cell covered by a layer above gets 1.0 at once; an uncovered one nothing.
    above.set_value(6, 6, 0.99f);
    // The distance of 9 and the false inside flag put this cell outside the brush. The result is
    // 1.0 and not the weight of 0.3, since the layer above hides the change.
    g->apply_brush_to_cell(block, 2, 6, 6, 9.0f, texture, false, false, brush(4.0f, 0.3f, 1.0f));
    EXPECT_FLOAT_EQ(painted.value(6, 6), 1.0f);
    EXPECT_FLOAT_EQ(above.value(6, 6), 0.99f) << "only inside the radius are the layers above lowered";
    g->apply_brush_to_cell(block, 2, 7, 7, 9.0f, texture, false, false, brush(4.0f, 0.3f, 1.0f));
    EXPECT_FLOAT_EQ(painted.value(7, 7), 0.0f);
    // Inside: the painted layer grows (at most 1), the ones above shrink (at least 0).
    above.set_value(8, 8, 0.5f);
    painted.set_value(8, 8, 0.9f);
    // 0.9 + 0.3 is cut to 1, and the layer above drops from 0.5 to 0.2 in the same call.
    g->apply_brush_to_cell(block, 2, 8, 8, 0.0f, texture, false, true, brush(4.0f, 0.3f, 1.0f));
    EXPECT_FLOAT_EQ(painted.value(8, 8), 1.0f);
    EXPECT_FLOAT_EQ(above.value(8, 8), 0.2f);
    // A layer below is left alone; erase lowers every texture layer.
    block.layers[1].set_value(8, 8, 0.6f);
    // Layer 2 is passed, yet the erase takes 0.3 from layers 1, 2 and 5 alike; layer 5 held only
    // 0.2 and stops at 0.
    g->apply_brush_to_cell(block, 2, 8, 8, 0.0f, texture, true, true, brush(4.0f, 0.3f, 1.0f));
    EXPECT_FLOAT_EQ(block.layers[1].value(8, 8), 0.3f);
    EXPECT_FLOAT_EQ(painted.value(8, 8), 0.7f);
    EXPECT_FLOAT_EQ(above.value(8, 8), 0.0f);
    EXPECT_EQ(block.layers[3].data, nullptr) << "a layer without data keeps none";
    // The elevation and colour layers are no texture layers to paint.
    g->apply_brush_to_cell(block, block.elevation_layer, 8, 8, 0.0f, texture, false, true,
                           brush(4.0f, 0.3f, 1.0f));
    EXPECT_FLOAT_EQ(elevation(8, 8), 0.0f);
}

TEST_F(Brush_test, MarksThePiecesAroundTheCellAndTheSlotsItChanged) {
    g->pieces_x = g->pieces_y = 2;
    g->piece_cells = 10;
    // Rows of the flag array are terrain_max_pieces apart, however few pieces are in use. Each bit
    // of an entry stands for one mesh slot of that piece.
    auto marked = [&](int px, int py) { return g->piece_rebuild[py * terrain_max_pieces + px]; };
    g->apply_brush_to_cell(block, 0, 3, 3, 0.0f, elevate, false, true, brush(4.0f, 0.5f, 1.0f));
    EXPECT_EQ(marked(0, 0), 0x7FFF);
    EXPECT_EQ(marked(1, 0) | marked(0, 1) | marked(1, 1), 0);
    // A cell on the border between the pieces marks both diagonal pieces.
    g->apply_brush_to_cell(block, 0, 9, 9, 0.0f, elevate, false, true, brush(4.0f, 0.5f, 1.0f));
    EXPECT_EQ(marked(1, 1), 0x7FFF);
    EXPECT_EQ(marked(1, 0) | marked(0, 1), 0);
    // Clears the marks of the elevation strokes, so the checks below see those of the erase alone.
    for (std::uint16_t& m : g->piece_rebuild)
        m = 0;
    // A texture erase leaves the base layers' meshes.
    block.layers[0].set_value(15, 3, 0.5f);
    g->apply_brush_to_cell(block, 0, 15, 3, 0.0f, texture, true, true, brush(4.0f, 0.5f, 1.0f));
    // Cell 15 lies in the second piece along x (15 / 10 = 1). The four low bits, the base layers'
    // slots, stay 0; an elevation stroke sets them too, since it moves every mesh.
    EXPECT_EQ(marked(1, 0), 0x7FF0);
    EXPECT_EQ(marked(0, 0) | marked(0, 1) | marked(1, 1), 0);
}

TEST_F(Brush_test, AStrokeRebuildsOnlyTheTouchedPiecesAndMovesTheGroundAfterwards) {
    auto scene = std::make_unique<qorScene>(-10.0f, -10.0f, 50.0f, 50.0f, 5, 5, 0);
    // The generator gets a plain pointer while the test keeps ownership, so it has to be taken
    // back before the scene goes.
    g->scene = scene.get();
    g->piece_cells = 10;
    g->layers[0].ground_spec = 0;
    g->layers[1].ground_spec = 1;
    for (int x = 0; x <= 20; ++x)
        for (int y = 0; y <= 20; ++y)
            g->vertex(x, y).layer_weights[1] = 1.0f;
    g->compute_normals();
    g->create_pieces();
    ASSERT_EQ(g->pieces_x, 2);
    g->build_collision_ground();
    g->build_ground_meshes(false);
    // Remembers each piece's meshes in slots 0 and 1, to tell later which were replaced. p / 2 is
    // the piece's row and p % 2 its column.
    qorMesh* before[4][2];
    for (int p = 0; p < 4; ++p)
        for (int k = 0; k < 2; ++k)
            before[p][k] = g->piece_meshes[(p / 2) * terrain_max_pieces + p % 2][k];

    // Not allowed: nothing stored.
    const qorVector at{6.0f, 6.0f, 0.0f, 1.0f};
    // The first flag says whether the stroke is allowed, the second whether it erases. A refused
    // stroke must not even allocate the elevation layer.
    g->apply_brush(block, at, 0, elevate, false, false, brush(3.0f, 1.0f, 1.0f));
    EXPECT_EQ(block.layers[block.elevation_layer].data, nullptr);

    // Position 6 m is vertex 3 at 2 m spacing. Full weight and hardness raise all vertices within
    // 3 m by 1.
    g->apply_brush(block, at, 0, elevate, true, false, brush(3.0f, 1.0f, 1.0f));
    EXPECT_FLOAT_EQ(elevation(3, 3), 1.0f);
    EXPECT_FLOAT_EQ(elevation(3, 5), 0.0f) << "4 m from the centre, outside a 3 m brush";
    EXPECT_FLOAT_EQ(g->vertex(3, 3).position.z, 1.0f);
    EXPECT_FLOAT_EQ(g->vertex(3, 3).elevation, 1.0f);
    // Vertex (1, 3) is 4 m away and stays flat while (3, 3) rises, so the ground climbs with x
    // here and its normal leans towards -x.
    EXPECT_LT(g->vertex(2, 3).normal.x, 0.0f) << "normals follow the hill";
    // Only piece (0, 0)'s meshes were built again; the flags are cleared.
    for (int p = 0; p < 4; ++p) {
        // Slot 1 is checked because layer 1 was given full weight on every vertex, so each piece
        // has a mesh there.
        const qorMesh* mesh = g->piece_meshes[(p / 2) * terrain_max_pieces + p % 2][1];
        ASSERT_NE(mesh, nullptr);
        if (p != 0) {
            EXPECT_EQ(mesh, before[p][1]) << p;
        }
    }
    bool raised = false;
    // Mesh positions are relative to their piece's entity, so its origin must be added to get the
    // height in the world.
    for (const qorMesh_position& position : g->piece_meshes[0][1]->positions)
        raised = raised || position.base.z + g->piece_entities[0]->frame.o.z > 0.5f;
    EXPECT_TRUE(raised);
    for (std::uint16_t m : g->piece_rebuild)
        EXPECT_EQ(m, 0);

    // The ground under the hill answers its new height once the heights are applied.
    EXPECT_NEAR(scene->terrain_height_grid->sample(6.0f, 6.0f), 0.0f, 1e-6f);
    // A stroke updates vertices and visible meshes at once, but the height grid still answers 0
    // until this call carries the heights over.
    g->apply_edited_heights(false);
    EXPECT_NEAR(scene->terrain_height_grid->sample(6.0f, 6.0f), 1.0f, 1e-6f);
    float found = 0.0f;
    ASSERT_TRUE(scene->get_ground_height_in_cell({6.0f, 6.0f, 0.0f, 1.0f}, found));
    EXPECT_NEAR(found, 1.0f, 1e-5f);
    // Maps the grid vertex to its place in the collision vertices for slot 1; a negative index
    // would mean it has none, so it is checked before use.
    const int m = g->vertex(3, 3).mesh_index[1];
    ASSERT_GE(m, 0);
    EXPECT_FLOAT_EQ(g->collision_vertices[static_cast<std::size_t>(m)].z, 1.0f);

    // Clear All: the block empty, the ground flat again.
    g->clear_manual_edits(block, true);
    // As after a stroke, the cleared heights need this call to reach the height grid.
    g->apply_edited_heights(false);
    EXPECT_EQ(block.layers[block.elevation_layer].data, nullptr);
    EXPECT_FLOAT_EQ(g->vertex(3, 3).position.z, 0.0f);
    EXPECT_NEAR(scene->terrain_height_grid->sample(6.0f, 6.0f), 0.0f, 1e-6f);
    // The scene is a local and dies at the end of this test, before the fixture's generator does.
    g->scene = nullptr;
}

TEST_F(Brush_test, TexturePaintReachesTenCellsPastTheRadiusOnlyUnderCover) {
    block.layers[4].set_value(10, 10 + 6, 1.0f);  // 12 m away, covered by a layer above
    block.layers[4].set_value(10, 10 + 12, 1.0f); // 24 m away: beyond the reach of 3 + 20 m
    const qorVector at{20.0f, 20.0f, 0.0f, 1.0f};
    // The reach is the 3 m radius plus ten cells of 2 m, 23 m in all. The stroke is centred on
    // vertex (10, 10).
    g->apply_brush(block, at, 1, texture, true, false, brush(3.0f, 0.25f, 1.0f));
    EXPECT_FLOAT_EQ(block.layers[1].value(10, 10), 0.25f);
    // Lying past the radius but under layer 4, this cell gets the full 1.0, while the centre gets
    // only the weight of 0.25.
    EXPECT_FLOAT_EQ(block.layers[1].value(10, 16), 1.0f);
    EXPECT_FLOAT_EQ(block.layers[1].value(10, 20), 0.0f);
    // On a vertex the four base layers' weights come first, so the block's layer 1 is found at 4 +
    // 1.
    EXPECT_FLOAT_EQ(g->vertex(10, 10).layer_weights[4 + 1], 0.25f);
}
