// Flora cells: grass merged into one batch per 20 m cell when the camera first comes near it.
#include "qor/core/qorClock.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/Scene_options.h"
#include "qor/scene/Terrain_generator.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The density sits above bit 32 of a kind's flags, so it can be joined to the flag bits with a
// plain OR.
constexpr std::uint64_t grass_density = 1000ull << 32;

// Holds a 200 m square terrain without generated ground, plus two grass kinds that share a
// one-triangle mesh. A test plants tufts, calls build_grass_blocks() to sort them into cells, and
// then moves the camera or builds a cell's batch directly.
struct Flora_cells : ::testing::Test {
    std::unique_ptr<Terrain_generator> g = std::make_unique<Terrain_generator>();
    std::unique_ptr<qorScene> scene = std::make_unique<qorScene>(-10.0f, -10.0f, 210.0f, 210.0f, 6, 6, 0);
    qorMesh tuft;
    qorMeta_mesh tuft_set;

    void SetUp() override {
        reset_scene_options();
        effects_enabled = false;
        for (const char* name : {"grass", "grass_no_shadow"}) {
            qorMaterial* m = resource_manager.allocate_block<qorMaterial>(1);
            m->name = name;
            resource_manager.register_resource(m, "flora_cells_test", 0);
        }
        // A tuft: one triangle spanning the unit axes.
        const qorVector up{0.0f, 0.0f, 1.0f, 0.0f};
        // Each vertex lies one unit from the origin along its own axis, so its distance from the
        // plant's origin in a batch reads back that axis's scale.
        tuft.add_vertex(tuft.add_position({1.0f, 0.0f, 0.0f, 1.0f}), 0, 0, 0xFFFFFFFFu, up);
        tuft.add_vertex(tuft.add_position({0.0f, 1.0f, 0.0f, 1.0f}), 0, 0, 0xFFFFFFFFu, up);
        tuft.add_vertex(tuft.add_position({0.0f, 0.0f, 1.0f, 1.0f}), 0, 0, 0xFFFFFFFFu, up);
        tuft.add_face(0, 1, 2);
        tuft.compute_bounding_box();
        tuft_set.levels[0].push_back(&tuft);
        tuft_set.level_count = 1;
        terrain_flora_kinds().clear();
        // The position in this table is the kind number given to plant(): 0 is plain grass, 1 is
        // grass that also has the on-plane flag.
        for (std::uint64_t flags : {flora_grass, flora_grass | flora_on_plane}) {
            Terrain_flora_kind kind;
            kind.flags = flags | grass_density;
            kind.variant_count = 1;
            kind.variants.resize(1);
            kind.variants[0].meta_mesh = &tuft_set;
            terrain_flora_kinds().push_back(kind);
        }
        g->scene = scene.get();
        g->size_x = g->size_y = 200.0f;
    }
    void TearDown() override {
        // The generator goes first because it holds a plain pointer to the scene.
        g.reset();
        scene.reset(); // its meshes name the materials
        tuft_set.levels[0].clear();
        terrain_flora_kinds().clear();
        resource_manager.clear();
        reset_scene_options();
    }
    void plant(int kind, float x, float y) {
        qorFrame frame;
        frame.o = {x, y, 0.0f, 1.0f};
        g->add_flora_instance(kind, frame, {1.0f, 1.0f, 1.0f, 0.0f}, 0, false);
    }
    // Cells are stored column by column with a fixed stride of grass_block_grid, however few of
    // them the terrain uses.
    Grass_block& cell(int column, int row) { return g->grass_blocks[column * grass_block_grid + row]; }
    std::size_t batch_vertices(int column, int row) {
        // The cell's entity exists only after build_grass_blocks(), so call that first. Its front
        // mesh is the batch, which stays at 0 vertices until the cell is built.
        return cell(column, row).entity->meshes.front()->vertices.size();
    }
    void look_from(float x, float y) {
        qorFrame camera;
        camera.o = {x, y, 2.0f, 1.0f};
        g->update_flora_cells_for_view(camera);
    }
};

TEST_F(Flora_cells, BuiltOnceWhenTheCameraComesNearAndHiddenFarAway) {
    // With 20 m cells 30 / 20 and 32 / 20 both give 1, so the first two tufts share cell (1, 1);
    // 150 / 20 puts the third in (7, 7).
    plant(0, 30.0f, 30.0f);
    plant(0, 31.0f, 32.0f);
    plant(0, 150.0f, 150.0f); // another cell, far from everything below
    g->build_grass_blocks();
    ASSERT_EQ(g->grass_blocks_x, 10);
    ASSERT_EQ(g->grass_blocks_y, 10);
    Grass_block& near = cell(1, 1);
    // A cell of radius 20 centred at (30, 30): built within 60 m in the ground plane.
    near.bounds.centre = {30.0f, 30.0f, 0.0f, 0.0f};
    near.bounds.radius = 20.0f;

    // 91 - 30 = 61 m is just outside the building distance, and 89 - 30 = 59 m just inside. The
    // camera's height of 2 m plays no part.
    look_from(91.0f, 30.0f);
    EXPECT_FALSE(near.built);
    EXPECT_EQ(batch_vertices(1, 1), 0u);
    look_from(89.0f, 30.0f);
    EXPECT_TRUE(near.built);
    EXPECT_EQ(batch_vertices(1, 1), 6u) << "both tufts of the cell, nothing of the others";
    EXPECT_FALSE(cell(7, 7).built);
    // 59 m from a batch whose own radius is about a metre: hidden until the camera comes within 40 m.
    EXPECT_FALSE(near.entity->visible);
    look_from(40.0f, 35.0f);
    EXPECT_TRUE(near.entity->visible);
    // Going away and coming back only changes the visibility.
    look_from(190.0f, 20.0f);
    EXPECT_FALSE(near.entity->visible);
    look_from(30.0f, 30.0f);
    // Still two tufts of three vertices: a second build on return would have appended to the batch
    // or drawn new sizes.
    EXPECT_EQ(batch_vertices(1, 1), 6u);
    EXPECT_TRUE(near.entity->visible);

    // The members know their place in the batch.
    const Flora_instance& first = g->grass_list.instances[0];
    // Vertex ranges are half open, so the second tuft starts at 3, where the first one ends.
    const Flora_instance& second = g->grass_list.instances[1];
    EXPECT_EQ(first.batch_meshes[0], near.entity->meshes.front());
    EXPECT_EQ(first.batch_first_vertex[0], 0);
    EXPECT_EQ(first.batch_end_vertex[0], 3);
    EXPECT_EQ(second.batch_first_vertex[0], 3);
    EXPECT_EQ(second.batch_end_vertex[0], 6);
}

// Without effects a shown batch maps the camera's view onto its texture (the stages' texture matrix):
// the camera's axes at 1/80 and the texture's middle; built afresh it starts from the identity.
TEST_F(Flora_cells, AShownCellTakesTheCamerasTextureTransformWithoutEffects) {
    plant(0, 30.0f, 30.0f);
    g->build_grass_blocks();
    Grass_block& near = cell(1, 1);
    near.bounds.centre = {30.0f, 30.0f, 0.0f, 0.0f};
    near.bounds.radius = 20.0f;
    qorFrame camera;
    camera.o = {32.0f, 30.0f, 2.0f, 1.0f};
    // A turned camera has axes that differ from the identity's, so a transform left untouched
    // cannot pass for a copied one.
    camera.rotate_about_z(0.5f);
    for (const bool effects : {true, false}) {
        SCOPED_TRACE(effects);
        effects_enabled = effects;
        // Building again in each pass puts the identity back, so the second pass does not start
        // from the result of the first.
        g->build_flora_cell_batch(1, 1);
        // A reference into the batch mesh: it shows what the update writes, as long as the update
        // does not build the batch again.
        const qorFrame& t = near.entity->meshes.front()->texture_transform;
        EXPECT_EQ(t.x_axis.x, 1.0f);
        EXPECT_EQ(t.o.w, 1.0f) << "the identity when built";
        g->update_flora_cells_for_view(camera);
        ASSERT_TRUE(near.entity->visible);
        if (effects) {
            EXPECT_EQ(t.x_axis.x, 1.0f) << "the effects do not read it";
            continue;
        }
        // The scale 1/80 is 0.0125 and applies to the three axes alone; the origin is set to the
        // middle of the texture with w = 0.
        const qorVector* got_axes[] = {&t.x_axis, &t.y_axis, &t.z_axis};
        const qorVector* camera_axes[] = {&camera.x_axis, &camera.y_axis, &camera.z_axis};
        for (int axis = 0; axis < 3; ++axis) {
            const qorVector& got = *got_axes[axis];
            const qorVector& from = *camera_axes[axis];
            EXPECT_FLOAT_EQ(got.x, from.x * 0.0125f) << axis;
            EXPECT_FLOAT_EQ(got.y, from.y * 0.0125f) << axis;
            EXPECT_FLOAT_EQ(got.z, from.z * 0.0125f) << axis;
        }
        EXPECT_EQ(t.o.x, 0.5f);
        EXPECT_EQ(t.o.y, 0.5f);
        EXPECT_EQ(t.o.z, 0.5f);
        EXPECT_EQ(t.o.w, 0.0f);
    }
}

TEST_F(Flora_cells, PlantsOnThePlaneTakeThreeDrawnSizes) {
    plant(1, 50.0f, 50.0f);
    g->build_grass_blocks();
    Random_seed = 1234;
    // The draws are used in reverse order: the first sizes z, the second y and the third x.
    // Separate declarators fix the order in which they are made.
    const float r1 = random_float(), r2 = random_float(), r3 = random_float();
    Random_seed = 1234;
    g->build_flora_cell_batch(2, 2);
    const std::uint32_t after = Random_seed;
    // Replays exactly three draws from the same seed; a build that drew more or fewer would leave
    // another seed behind.
    Random_seed = 1234;
    for (int i = 0; i < 3; ++i)
        random_float();
    EXPECT_EQ(after, Random_seed) << "three draws for the one plant";
    const qorMesh& batch = *cell(2, 2).entity->meshes.front();
    ASSERT_EQ(batch.positions.size(), 3u);
    const qorVector o{50.0f, 50.0f, 0.0f, 1.0f};
    // The length of the offset is the axis's scale however the plant is turned, so the test needs
    // no knowledge of its orientation.
    const float x = batch.positions[0].base.subtract(o).length();
    const float y = batch.positions[1].base.subtract(o).length();
    const float z = batch.positions[2].base.subtract(o).length();
    // Measured 50 m out: a few units of the last place.
    EXPECT_NEAR(x, 1.5f * r3 + 0.5f, 1e-5f);
    EXPECT_NEAR(y, 1.5f * r2 + 0.5f, 1e-5f);
    EXPECT_NEAR(z, r1 + 0.5f, 1e-5f);
    for (float s : {x, y}) {
        EXPECT_GE(s, 0.5f);
        EXPECT_LE(s, 2.0f);
    }
    EXPECT_GE(z, 0.5f);
    EXPECT_LE(z, 1.5f);
}

TEST_F(Flora_cells, AKindWithoutVariantsIsNeverBatched) {
    plant(0, 30.0f, 30.0f);
    plant(1, 31.0f, 31.0f);
    // The first kind loses its variants after its plant was placed (a module change).
    terrain_flora_kinds()[0].variant_count = 0;
    // The stored plant still names variant 0, which no longer exists, so the build has to skip it.
    // Only the second kind's three vertices are left in the shared cell.
    terrain_flora_kinds()[0].variants.clear();
    g->build_grass_blocks();
    look_from(30.0f, 30.0f);
    EXPECT_EQ(batch_vertices(1, 1), 3u);
}

} // namespace
