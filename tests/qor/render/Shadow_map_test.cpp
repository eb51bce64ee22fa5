// The shadow map's size, camera and sun-visibility test, and tableau sizes, instances and their
// render job with a stand-in scene.
#include "qor/render/Shadow_map.h"

#include "qor/render/Graphics_frame.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Render_to_texture.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorTexture.h"
#include "tests/qor/render/Test_frame_stages.h"
#include "tests/qor/render/render_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Gives each test a shadow map over a small box whose numbers can be worked out by hand. The box
// spans -5 to 5 on all axes with the light pointing down z, so depth 0 is its top, 1 its bottom
// and 0.5 its middle. Effects are on during a test, because sun_visibility decides nothing without
// them.
class Shadow : public Render_test {
  protected:
    void SetUp() override {
        Render_test::SetUp();
        effects_enabled = true;
        // A 10 x 10 x 10 area at the origin, the sun straight down.
        area.minimum = {-5, -5, -5, 1};
        area.maximum = {5, 5, 5, 1};
        area.light_direction = {0, 0, -1, 0};
        // The map keeps a pointer to the area, so the area is filled in first. The bounds are then
        // updated before the camera is set up.
        map.area = &area;
        map.update_bounds();
        map.setup_camera(0, 16, 16); // 16 x 16 texels
    }
    void TearDown() override {
        effects_enabled = false;
        // The read-back test leaves this global at 0, so it is set to 1 again for the tests that
        // follow.
        realistic_shadows_on_plants = 1;
        Render_test::TearDown();
    }
    // Takes the place of read_back, which gets no floats from the null device: every texel gets
    // the same depth and the map is marked as read. The width is cast before the multiplication so
    // that the product is formed in size_t.
    void fill(float depth) {
        map.readback_surface.assign(static_cast<std::size_t>(map.width) * map.height, depth);
        map.has_readback = true;
    }
    // Declared before the map that points to it, so it is destroyed after the map.
    Shadow_area area;
    Shadow_map map;
};

} // namespace

// The wanted side doubles with each quality step, from 1024 at 0 to 8192 at 3. Width and height
// are limited separately: quality 1 wants 2048 x 2048, and a device limit of 2048 x 1024 gives a
// map that is not square.
TEST_F(Shadow, TheSizeFollowsTheQualityWithinTheDevicesLargestTexture) {
    const struct {
        int quality, max_w, max_h, width, height;
    } cases[] = {{0, 16384, 16384, 1024, 1024}, {1, 16384, 16384, 2048, 2048}, {2, 16384, 16384, 4096, 4096},
                 {3, 16384, 16384, 8192, 8192}, {3, 4096, 4096, 4096, 4096},   {1, 2048, 1024, 2048, 1024}};
    for (const auto& c : cases) {
        Shadow_map m;
        m.choose_size(c.quality, c.max_w, c.max_h);
        EXPECT_EQ(m.width, c.width) << c.quality << " " << c.max_w;
        EXPECT_EQ(m.height, c.height);
    }
}

TEST_F(Shadow, TheCameraLooksAlongTheLightFromAboveTheArea) {
    EXPECT_EQ(map.context.viewport.width, 16);
    EXPECT_EQ(map.context.render_to_depth, 1);
    const qorCamera& c = map.context.camera;
    EXPECT_EQ(c.perspective, 0);
    EXPECT_FLOAT_EQ(c.frame.o.z, 5.0f + 20.0f); // moved back along the light by size.z / 2 + 20
    // The camera stands at z = 25, so the box's top at z = 5 is 20 away and its bottom at z = -5
    // is 30 away. Near and far enclose just the box, which spreads the whole depth range over it.
    EXPECT_FLOAT_EQ(c.near, 20.0f);
    EXPECT_FLOAT_EQ(c.far, 30.0f);
    EXPECT_FLOAT_EQ(c.left, -5.0f);
    EXPECT_FLOAT_EQ(c.top, 5.0f);
    // Area coordinates run from 0 to 1 between the bounds: x = 0 is halfway, y = 5 is the maximum
    // and z = -5 is the minimum.
    const qorVector a = map.to_area_coordinates({0, 5, -5, 1});
    EXPECT_FLOAT_EQ(a.x, 0.5f);
    EXPECT_FLOAT_EQ(a.y, 1.0f);
    EXPECT_FLOAT_EQ(a.z, 0.0f);
}

TEST_F(Shadow, NineTexelsDecideTheSunVisibility) {
    float fraction = 0.5f;
    // An undecided call still writes the fraction: the 0.5 passed in comes back as 1, fully lit.
    EXPECT_FALSE(map.sun_visibility({0, 0, 0, 1}, fraction)); // nothing read back: not decided
    EXPECT_EQ(fraction, 1.0f);

    // The point at the area's middle projects to depth 0.5.
    fill(0.2f); // everything nearer to the sun
    ASSERT_TRUE(map.sun_visibility({0, 0, 0, 1}, fraction));
    EXPECT_EQ(fraction, 0.0f);
    fill(0.9f); // everything farther
    ASSERT_TRUE(map.sun_visibility({0, 0, 0, 1}, fraction));
    EXPECT_NEAR(fraction, 1.0f, 1e-6f);
    // x = 1.0 exactly lies outside the map: fully lit without reading it.
    fill(0.2f);
    // The map still holds 0.2, which would give full shadow, so a result of 1 proves that the
    // texels were not used.
    ASSERT_TRUE(map.sun_visibility({5, 0, 0, 1}, fraction));
    EXPECT_EQ(fraction, 1.0f);
    // Near the map's edge the taps are clamped, never read outside it.
    ASSERT_TRUE(map.sun_visibility({-4.99f, 4.99f, 0, 1}, fraction));
    EXPECT_EQ(fraction, 0.0f);
    // The depths are still there, so only the switched-off effects can make the call undecided.
    effects_enabled = false;
    EXPECT_FALSE(map.sun_visibility({0, 0, 0, 1}, fraction));
}

TEST_F(Shadow, ADeviceThatCannotReadTheMapBackSwitchesPlantShadowsOff) {
    add_shader("def_shader");
    add_shader("shadow_shader");
    map.create_material(true);
    ASSERT_NE(map.material, nullptr);
    EXPECT_EQ(map.material->textures[0]->format, 111); // R16F
    EXPECT_EQ(map.material->flags, 264);
    EXPECT_EQ(map.material->textures[0]->flags & 0x300000u, 0x300000u);
    map.read_back(); // the null texture device reads no floats
    // The failed read-back clears the global setting, and the map stays without depths, so
    // sun_visibility remains undecided.
    EXPECT_EQ(realistic_shadows_on_plants, 0);
    float fraction = 0;
    EXPECT_FALSE(map.sun_visibility({0, 0, 0, 1}, fraction));
    map.release();
    EXPECT_EQ(map.material, nullptr);
}

// The steps lie at 60 and 25, both inclusive: 60 keeps the full 300, 59 halves it to 150, 25 still
// gives 150 and 24 a quarter, 75.
TEST_F(Shadow, TableausAreDrawnAtTheDetailsSize) {
    const struct {
        int detail, size;
    } cases[] = {{100, 300}, {60, 300}, {59, 150}, {25, 150}, {24, 75}, {0, 75}};
    for (const auto& c : cases) {
        int w = 0, h = 0;
        tableau_actual_size(300, 300, c.detail, w, h);
        EXPECT_EQ(w, c.size) << c.detail;
        EXPECT_EQ(h, c.size) << c.detail;
    }
}

namespace {

std::vector<std::string> journal;

} // namespace

TEST_F(Shadow, ATableauInstanceTakesTheBaseMaterialAndIsDrawnOnceWithItsKey) {
    qorMaterial* base = add_material("tableau_banner", "banner_shader");
    base->flags = 0x100;
    base->specular_power = 7.0f;
    qorTexture* slots[4];
    for (int i = 0; i < 4; ++i) {
        slots[i] = add_texture(("slot" + std::to_string(i + 1) + ".dds").c_str());
        base->textures[i + 1] = slots[i];
    }
    qorMaterial* instance = create_tableau_instance(64, 32, base, 3, 77);
    ASSERT_NE(instance, nullptr);
    // The instance keeps the base's flags and adds one bit of its own.
    EXPECT_EQ(instance->flags, 0x100 + 0x20000000);
    EXPECT_EQ(instance->shader_name, "banner_shader");
    EXPECT_EQ(instance->specular_power, 7.0f);
    // Textures 1 to 4 are shared with the base at the same positions, while texture 0 is the
    // instance's own render target.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(instance->textures[i + 1], slots[i]);
    qorTexture* target = instance->textures[0];
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->kind, texture_kind_render_target);
    EXPECT_EQ(target->automatic_mipmaps, 1);
    EXPECT_EQ(target->width, 64);
    EXPECT_EQ(target->rendered, 0);

    journal.clear();
    struct Journal_scenes : Tableau_scenes {
        qorCamera camera;
        void* create_scene() override {
            journal.push_back("scene");
            // Any non-null pointer serves as the scene, since the callbacks below ignore the
            // handle.
            return static_cast<void*>(&journal);
        }
        qorCamera* prepare_scene(void*) override {
            journal.push_back("prepare");
            return &camera;
        }
        void run_script(void*, int tableau, int key) override {
            journal.push_back("script " + std::to_string(tableau) + " " + std::to_string(key));
        }
        bool fill_context(void*, Render_context& context) override {
            journal.push_back("fill " + std::to_string(context.render_mask) + " " +
                              std::to_string(context.flags) + " " + std::to_string(context.viewport.width));
            return false;
        }
        void render_scene(void*, Render_context& context) override {
            journal.push_back(std::string("render") + (context.camera.perspective ? "" : " orthographic"));
        }
        void delete_scene(void*) override { journal.push_back("delete"); }
        void release_context(Render_context&) override {}
    } scenes;
    Scoped_tableau_scenes installed(scenes);
    Test_frame_stages stages;
    stages.draw = [](Render_context& snapshot) {
        // Reads the width from the snapshot's target, so 64 shows that the pass draws into the
        // instance's texture.
        journal.push_back("draw " + std::to_string(snapshot.source->target_colour->width));
    };
    // The test's stages are a local object, while graphics_frame lives on, so the previous ones
    // are kept and put back at the end.
    Frame_stages& stages_before = graphics_frame.stages();
    graphics_frame.set_stages(stages);

    // A mesh with the instance's material draws it the first time only.
    qorMesh mesh;
    mesh.material = instance;
    Render_context context;
    mesh.render(context, qorFrame{});
    mesh.render(context, qorFrame{});
    mesh.material = nullptr;
    // The single pass covers both render calls, as the first sets rendered from 0 to 1. The order
    // matters too: the scene is deleted only after the draw has run.
    EXPECT_EQ(journal, (std::vector<std::string>{"scene", "prepare", "script 3 77", "fill 8192 768 64",
                                                 "render", "draw 64", "delete"}));
    EXPECT_EQ(target->rendered, 1);
    graphics_frame.set_stages(stages_before);
}
