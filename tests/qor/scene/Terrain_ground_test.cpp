/*
 * Checks the ground built from a terrain generator: the height grid and collision faces, the
 * division into pieces, the ground and river meshes, and a physics body that a sphere can rest on.
 * A test sets vertex heights or layer weights first, attaches a scene to the generator, and then
 * calls the build steps, whose results land partly in the scene and partly in the generator.
 * Several tests share one three-region surface made from a fixed seed, so cells can be named by
 * index and heights worked out by hand. The fixture resets the log, options, resources and physics
 * world, which are global.
 */
#include "qor/core/qorClock.h"
#include "qor/core/Engine_log.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/Scene_options.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorManifold.h"
#include "qor/scene/qorPhysics_kit.h"
#include "qor/scene/qorPhysics_manager.h"
#include "qor/scene/qorScene.h"
#include "tests/qor/scene/terrain_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A scene whose grid covers the terrain of a generator.
std::unique_ptr<qorScene> scene_over(const Terrain_generator& g) {
    // The bounds reach 10 beyond the terrain on each side, so a terrain 80 wide gets a scene from
    // -10 to 90.
    return std::make_unique<qorScene>(-10.0f, -10.0f, g.size_x + 10.0f, g.size_y + 10.0f, 5, 5, 0);
}

// Advances the caller's state and returns a value in [0, 1). Dropping the low 8 bits leaves 24,
// which a float holds exactly, so the division by 2^24 cannot round up to 1.
float lcg_float(std::uint32_t& s) {
    s = s * 1664525u + 1013904223u;
    return static_cast<float>(s >> 8) / 16777216.0f;
}

// Three regions: seeded random heights (x < 14), a flat plateau at 3 (14 <= x < 28) and the plane
// z = 0.25 x + 0.1 y (x >= 28); random diagonals.
void shape_test_ground(Terrain_generator& g) {
    // Heights and diagonals draw from this one sequence. Changing the seed, the loop order or the
    // number of draws reshapes the random region and may make a cell nearly flat that a test
    // expects to be split.
    std::uint32_t s = 99;
    for (int x = 0; x <= g.count_x; ++x)
        for (int y = 0; y <= g.count_y; ++y) {
            Terrain_vertex& v = g.vertex(x, y);
            float z = 3.0f;
            if (x < 14) z = 4.0f * lcg_float(s);
            // Uses positions, not indices: vertex 29 lies at x = 58, so z = 14.5 + 0.1 y - 14 =
            // 0.5 + 0.1 y. Vertex column 28 keeps the height 3, which makes cell column 28 a
            // twisted strip joining the plateau to the plane.
            if (x > 28) z = 0.25f * v.position.x + 0.1f * v.position.y - 14.0f;
            Terrain_generator::set_height(v, z);
        }
    for (int x = 0; x < g.count_x; ++x)
        for (int y = 0; y < g.count_y; ++y)
            g.cell(x, y).diagonal = lcg_float(s) < 0.5f ? 1 : 0;
    // Normals depend on the neighbouring heights, so they are computed once the heights are final.
    g.compute_normals();
}

// Gives each test fresh global state. TearDown runs after the test's own scene and generator have
// been destroyed, and also when an ASSERT ends the test early. Effects start switched off; a test
// that needs them switches them on itself.
struct Ground_test : ::testing::Test {
    void SetUp() override {
        Engine_log.reset();
        reset_scene_options();
        fill_test_ground_specs();
        effects_enabled = false;
    }
    void TearDown() override {
        resource_manager.clear();
        physics_manager().reset();
        reset_scene_options();
        Engine_log.reset();
    }
};

} // namespace

TEST_F(Ground_test, HeightGridAgreesWithTheCollisionFaces) {
    auto g = grid_generator(40, 2.0f);
    shape_test_ground(*g);
    auto scene = scene_over(*g);
    // The scene must be attached before the build, because the height grid and the manifold are
    // read back from it below.
    g->scene = scene.get();
    g->build_collision_ground();
    const Terrain_height_grid* grid = scene->terrain_height_grid;
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(scene->collision_manifold, nullptr);
    std::uint32_t s = 7;
    int compared = 0;
    for (int i = 0; i < 1000; ++i) {
        // Coordinates stay between 0.01 and 79.99, so the cell index p / 2 lies in 0..39 and no
        // point falls on the outer border.
        const qorVector p{0.01f + lcg_float(s) * 79.98f, 0.01f + lcg_float(s) * 79.98f, 0.0f, 1.0f};
        // Starts at an invalid index, so a sample that leaves it unset fails the check on face
        // below.
        std::int32_t face = -1;
        const float sampled = grid->sample(p.x, p.y, &face);
        float found = 0.0f;
        ASSERT_TRUE(scene->get_ground_height_in_cell(p, found)) << p.x << " " << p.y;
        // A nearly flat cell (normals within 0.999) is one face whose plane the two triangles only
        // approximate: the heights agree where the cell is split or truly flat.
        const int cx = static_cast<int>(p.x / 2.0f);
        // Flags of 0 mark a cell that is not split. Such a cell is exact on the plateau and on the
        // plane; the random columns below 14 and the joining column 28 are where it may be bent.
        const bool approximate =
            grid->samples[cx][static_cast<int>(p.y / 2.0f)].flags == 0 && (cx < 14 || cx == 28);
        if (!approximate) {
            EXPECT_NEAR(sampled, found, 1e-4f) << p.x << " " << p.y;
            ++compared;
        }
        // The sample's face is a face of the point's cell.
        ASSERT_GE(face, 0);
        const Terrain_height_sample& cell =
            grid->samples[static_cast<int>(p.x / 2.0f)][static_cast<int>(p.y / 2.0f)];
        // Both indices are accepted because a split cell has two faces; in an unsplit one they are
        // equal.
        EXPECT_TRUE(face == cell.face0 || face == cell.face1);
    }
    // Guards against the exclusion above swallowing the test: fewer than 100 of the 1000 points
    // may be skipped.
    EXPECT_GT(compared, 900);
}

TEST_F(Ground_test, FlatCellsAreOneFaceAndSlopedOnesTwo) {
    auto g = grid_generator(40, 2.0f);
    shape_test_ground(*g);
    auto scene = scene_over(*g);
    g->scene = scene.get();
    g->build_collision_ground();
    const Terrain_height_grid& grid = *scene->terrain_height_grid;
    // Cell (20, 20) has its four corners on the plateau, so it becomes a single face with four
    // corners.
    const Terrain_height_sample& flat = grid.samples[20][20];
    EXPECT_EQ(flat.flags, 0u);
    EXPECT_EQ(flat.face0, flat.face1);
    EXPECT_EQ(scene->collision_manifold->faces[static_cast<std::size_t>(flat.face0)].corner_count, 4);
    EXPECT_EQ(scene->collision_manifold->faces[static_cast<std::size_t>(flat.face0)].flags & 0x10u, 0x10u);
    // A random cell is split, by its diagonal.
    for (int x = 0; x < 13; ++x) {
        const Terrain_height_sample& rough = grid.samples[x][5];
        ASSERT_EQ(rough.flags & height_sample_split, height_sample_split);
        EXPECT_EQ((rough.flags & height_sample_diagonal) != 0, g->cell(x, 5).diagonal == 1);
        EXPECT_NE(rough.face0, rough.face1);
    }
    // Collision lists for the physics body: three indices a triangle, quads as two.
    EXPECT_EQ(g->collision_indices.size() % 3, 0u);
    EXPECT_EQ(g->collision_vertices.size(), scene->collision_manifold->vertices.size());
    // 40 cells a side have 41 vertices a side, and neighbouring cells share them.
    EXPECT_EQ(g->collision_vertices.size(), 41u * 41u);
}

TEST_F(Ground_test, PointsOutsideTheGridUseTheEdgeCells) {
    auto g = grid_generator(40, 2.0f);
    shape_test_ground(*g);
    g->build_collision_ground(); // without a scene: the grid is built and dropped
    // Filled by hand with heights alone. allocate takes cell counts, while the samples run to
    // index 40 inclusive for the far vertices.
    Terrain_height_grid grid;
    grid.cell_size = 2.0f;
    grid.allocate(40, 40);
    for (int x = 0; x <= 40; ++x)
        for (int y = 0; y <= 40; ++y)
            grid.samples[x][y].height = g->vertex(x, y).position.z;
    // On the plane region the edge cells extrapolate the plane.
    const auto plane = [](float x, float y) { return 0.25f * x + 0.1f * y - 14.0f; };
    // x = 70 is cell column 35, well inside the plane. At y = -6 the plane gives 17.5 - 0.6 - 14 =
    // 2.9, a value that clamping y to the border would miss by 0.6.
    for (const float y : {-6.0f, -0.5f, 85.0f})
        EXPECT_NEAR(grid.sample(70.0f, y), plane(70.0f, y), 1e-4f);
    EXPECT_NEAR(grid.sample(95.0f, 40.0f), plane(95.0f, 40.0f), 1e-4f);
}

TEST_F(Ground_test, PieceCountsByCells) {
    auto g = grid_generator(40, 2.0f);
    struct Case {
        int cells, pieces;
    };
    // The counts match cells / 40 rounded to the nearest whole number with halves going down: 60 /
    // 40 = 1.5 gives 1, 61 gives 2, 180 / 40 = 4.5 gives 4. 250 would round to 6 but stays at 4.
    for (const Case c :
         {Case{40, 1}, Case{60, 1}, Case{61, 2}, Case{100, 2}, Case{101, 3}, Case{180, 4}, Case{250, 4}}) {
        g->count_x = c.cells;
        g->count_y = 40;
        g->create_pieces();
        EXPECT_EQ(g->pieces_x, c.pieces) << c.cells;
        EXPECT_EQ(g->pieces_y, 1);
    }
}

TEST_F(Ground_test, LayerMeshesOnlyWhereTheLayerShows) {
    auto g = grid_generator(80, 2.0f);
    // The generator is made square, then cut to 40 cells in y; the size must follow the count, 40
    // * 2 = 80.
    g->count_y = 40;
    g->size_y = 80.0f;
    for (int x = 0; x <= 80; ++x)
        for (int y = 0; y <= 40; ++y) {
            Terrain_vertex& v = g->vertex(x, y);
            v.layer_weights[1] = 1.0f;
            v.layer_weights[2] = x < 20 ? 1.0f : 0.0f; // only in the first piece
        }
    g->layers[0].ground_spec = 0;
    g->layers[1].ground_spec = 5;
    g->layers[2].ground_spec = 3;
    auto scene = scene_over(*g);
    g->scene = scene.get();
    // Pieces come before the meshes, which are stored by piece and layer. 80 cells give two
    // pieces, so piece 1 starts at cell 40, far from layer 2.
    g->create_pieces();
    ASSERT_EQ(g->pieces_x, 2);
    g->build_collision_ground();
    EXPECT_EQ(g->build_ground_meshes(true), nullptr); // no water
    // Layer 2 covers layer 1 and 0 in piece 0 entirely up to x = 19.
    qorMesh* a = g->piece_meshes[0][2];
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(g->piece_meshes[1][2], nullptr);
    EXPECT_NE(g->piece_meshes[1][1], nullptr);
    EXPECT_EQ(a->sort_order, 13);
    EXPECT_EQ(a->visibility_mask, 0x17FFFu);
    // Positions are in the piece entity's frame: its origin is the middle vertex, 2 m up.
    qorEntity* piece = g->piece_entities[0];
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(piece->frame.o.x, 40.0f);
    EXPECT_EQ(piece->frame.o.z, 2.0f);
    // The last painted vertex is 19, at x = 38. Its cells reach vertex 20 at x = 40, and no face
    // of this layer lies beyond that.
    for (const qorMesh_position& p : a->positions)
        EXPECT_LE(p.base.x + piece->frame.o.x, 40.0f);
    // Alpha follows the weight times the edge factor.
    for (const qorMesh_vertex& v : a->vertices) {
        // Back to terrain coordinates. The bound 39 separates vertex 19 at 38, with full weight,
        // from vertex 20 at 40, with none.
        const float x = a->positions[v.position].base.x + piece->frame.o.x;
        EXPECT_EQ(v.colour >> 24, x < 39.0f ? 255u : 0u) << x;
    }
    // The shadow overlay (environment shadows on, effects off) is in every piece.
    EXPECT_NE(g->piece_meshes[0][15], nullptr);
    EXPECT_NE(g->piece_meshes[1][15], nullptr);
    EXPECT_EQ(g->piece_meshes[0][15]->colour, 0xFF000811u);
}

TEST_F(Ground_test, RiverMeshOnlyWithWaterAndOnItsSurface) {
    auto g = grid_generator(40, 2.0f);
    auto scene = scene_over(*g);
    g->scene = scene.get();
    // The river mesh takes its material from the registered resources, so it is registered before
    // the build. TearDown clears the manager.
    auto* river = resource_manager.allocate_block<qorMaterial>(1);
    river->name = "river";
    resource_manager.register_resource(river, "ground_test", 0);
    // The water surface is at -0.3. A bed at -0.29 stays just above it, so no mesh is expected
    // until the column is lowered to -1.2.
    for (int x = 0; x <= 40; ++x)
        for (int y = 0; y <= 40; ++y)
            Terrain_generator::set_height(g->vertex(x, y), x == 20 ? -0.29f : 1.0f);
    g->compute_normals();
    EXPECT_EQ(g->build_river_mesh(), nullptr);
    for (int y = 0; y <= 40; ++y)
        Terrain_generator::set_height(g->vertex(20, y), -1.2f);
    g->compute_normals();
    qorEntity* entity = g->build_river_mesh();
    ASSERT_NE(entity, nullptr);
    ASSERT_EQ(entity->meshes.size(), 1u);
    const qorMesh& water = *entity->meshes[0];
    EXPECT_EQ(water.material, river);
    // 40 rows times the two cell columns 19 and 20, times two triangles, is 160 faces.
    EXPECT_EQ(water.faces.size(), 40u * 4u); // both triangles of the cells on either side
    for (const qorMesh_position& p : water.positions) {
        EXPECT_EQ(p.base.z, -0.3f);
        EXPECT_GE(p.base.x, 38.0f);
        EXPECT_LE(p.base.x, 42.0f);
    }
    for (const qorMesh_vertex& v : water.vertices) {
        const std::uint32_t alpha = v.colour >> 24;
        EXPECT_TRUE(alpha == 1 || (alpha >= 128 && alpha <= 243)) << alpha;
    }
}

TEST_F(Ground_test, SphereDroppedOnTheGroundRestsOnIt) {
    // The world must exist before bodies are added. Its box encloses the 80 by 80 terrain with
    // room to spare.
    physics_manager().create_world({-50, -50, -40, 0}, {150, 150, 200, 0});
    auto g = grid_generator(40, 2.0f);
    shape_test_ground(*g);
    auto scene = scene_over(*g);
    g->scene = scene.get();
    g->build_collision_ground();
    g->create_terrain_piece_physics_body();
    ASSERT_NE(g->ground_body, nullptr);
    auto* sphere = new qorSphere({0, 0, 0, 0}, 0.5f);
    sphere->flags = 0x20000;
    qorFrame high;
    // The centre starts at 8 with radius 0.5, so the sphere falls 4.5 before it touches the
    // plateau at 3.
    high.o = {42.0f, 40.0f, 8.0f, 1.0f}; // over the plateau
    sphere->transform(high);
    qorRigid_body* ball = scene->register_body(sphere, high, false);
    ASSERT_NE(ball, nullptr);
    // 240 steps of 0.025 simulate 6 seconds, time enough to fall and settle at a centre height of
    // about 3.5.
    for (int i = 0; i < 240; ++i)
        physics_manager().step(0.025f, false);
    const float rest = ball->getWorldTransform().getOrigin().z();
    EXPECT_NEAR(rest, scene->terrain_height_grid->sample(42.0f, 40.0f) + 0.5f, 0.06f);
    // A second build replaces the ground body rather than adding one.
    g->create_terrain_piece_physics_body();
    int grounds = 0;
    // The ground body is told apart by its null user pointer; the ball has one set, so it is not
    // counted.
    for (const qorRigid_body* body : physics_manager().rigid_bodies)
        if (!body->getUserPointer()) ++grounds;
    EXPECT_EQ(grounds, 1);
}

TEST_F(Ground_test, PairedLayersWithEffectsLeaveAPaintedLayerItsOwnMesh) {
    effects_enabled = true;
    auto g = grid_generator(40, 2.0f);
    for (int x = 0; x <= 40; ++x)
        for (int y = 0; y <= 40; ++y) {
            Terrain_vertex& v = g->vertex(x, y);
            v.layer_weights[1] = 1.0f;
            v.layer_weights[2] = y < 10 ? 1.0f : 0.0f;
            v.layer_weights[6] = x < 10 ? 1.0f : 0.0f; // a painted clearing over both
        }
    // Real materials: the test specs' ones are fakes.
    qorMaterial stone, forest, detail, turf;
    g->layers[0].ground_spec = 0;
    g->layers[0].material = &stone;
    g->layers[1].ground_spec = 7;
    g->layers[1].material = &forest;
    g->layers[1].detail_material = &detail;
    g->layers[2].ground_spec = 2;
    g->layers[2].material = &turf;
    // Slot 6 has the same spec and material as slot 2. Slot 2 is merged into the paired mesh and
    // slot 6 is not, so the slot decides this and not the kind of ground.
    g->layers[6].ground_spec = 2;
    g->layers[6].material = &turf;
    auto scene = scene_over(*g);
    g->scene = scene.get();
    g->create_pieces();
    g->build_collision_ground();
    g->build_ground_meshes(true);
    qorMesh* paired = g->piece_meshes[0][1];
    qorMesh* painted = g->piece_meshes[0][6];
    ASSERT_NE(paired, nullptr);
    ASSERT_NE(painted, nullptr);
    EXPECT_EQ(g->piece_meshes[0][2], nullptr); // drawn in the paired mesh
    EXPECT_EQ(paired->material, g->layers[1].detail_material);
    EXPECT_EQ(painted->material, g->layers[6].material);
    EXPECT_GT(painted->sort_order, paired->sort_order); // laid over the forest floor
    effects_enabled = false;
}
