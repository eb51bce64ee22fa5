// A generated terrain drawn on a real GL context (Mesa under Xvfb) without effects, read back from
// the back buffer: each ground layer in its texture's colour where it covers a cell, the river's
// water over river cells, and slopes lit by the vertex light baked from the sun.
#include "qor/core/Engine_log.h"
#include "qor/render/Device_objects.h"
#include "qor/render/Graphics_frame.h"
#include "qor/render/Render_context.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Scene_light.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorRender_device.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorShader.h"
#include "qor/render/qorTexture.h"
#include "qor/scene/Scene_options.h"
#include "qor/scene/Terrain_flora.h"
#include "qor/scene/Terrain_generator.h"
#include "qor/scene/Terrain_layers.h"
#include "qor/scene/qorScene.h"
#include "tests/platform/gfx/Gl_render_fixture.h"
#include "tests/qor/render/render_device_support.h"
#include "tests/qor/scene/terrain_test_support.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

// The GL leak suppressions are declared once per test program, in Gl_scene_pictures_test.cpp.

namespace {

// Texture colours of distinct hue: the ground specs a Forest code uses (0 or 1 at the bottom, 7 the
// main layer, 2 the secondary, 8 the river bed) and the river's water.
constexpr std::uint32_t spec_colours[terrain_ground_spec_count] = {
    0xFFDC1414, 0xFFDC14DC, 0xFF14DC14, 0xFF808080, 0xFF808080, 0xFF808080,
    0xFF808080, 0xFFDCDC14, 0xFF1414DC, 0xFF808080, 0xFF808080};
constexpr std::uint32_t water_colour = 0xFF14DCDC;

// Chromaticity distance: lighting and the ground colour scale a texel, they hardly turn its hue.
float hue_distance(std::uint32_t a, std::uint32_t b) {
    auto share = [](std::uint32_t c, int k) {
        const float r = static_cast<float>(c >> 16 & 0xFF), g = static_cast<float>(c >> 8 & 0xFF),
                    bl = static_cast<float>(c & 0xFF);
        const float sum = std::max(r + g + bl, 1.0f);
        return (k == 0 ? r : k == 1 ? g : bl) / sum;
    };
    float d = 0.0f;
    for (int k = 0; k < 3; ++k)
        d += std::fabs(share(a, k) - share(b, k));
    return d;
}

int brightness(std::uint32_t rgb) {
    return static_cast<int>((rgb >> 16 & 0xFF) + (rgb >> 8 & 0xFF) + (rgb & 0xFF));
}

class Terrain_pictures : public Gl_render_fixture {
  protected:
    void SetUp() override {
        size = 128;
        Gl_render_fixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        previous_folder_ = enter_content_folder(SORV_GENERATED_DIR);
        start_frame_renderer(*render, *device);
        if (HasFatalFailure()) return;
        shader.flags = static_cast<std::int32_t>(shader_hlsl);
        technique.name = "def_shader";
        technique.resolve(main_effect);
        shader.technique = &technique;
        for (int i = 0; i <= terrain_ground_spec_count; ++i) {
            const std::uint32_t colour = i < terrain_ground_spec_count ? spec_colours[i] : water_colour;
            textures_[i].frames.push_back(plain_texture(colour));
            textures_[i].loaded = 1;
            materials_[i].shader = &shader;
            materials_[i].textures[0] = &textures_[i];
            // Layers lie over each other, each faded by its vertices' alpha.
            materials_[i].flags = 0x100;
        }
        reset_terrain_ground_specs();
        for (int i = 0; i < terrain_ground_spec_count; ++i) {
            terrain_ground_specs()[i].name = ("ground_" + std::to_string(i)).c_str();
            terrain_ground_specs()[i].material = &materials_[i];
            terrain_ground_specs()[i].colour[0] = terrain_ground_specs()[i].colour[1] =
                terrain_ground_specs()[i].colour[2] = 1.0f;
        }
        water().name = "river";
        water().flags = 0x100;
        resource_manager.materials.push_back(&water());
        terrain_flora_kinds().clear();

        sun = &sun_light;
        sun->kind = scene_light_directional;
        sun->direction[2] = -1.0f;
        sun->diffuse[0] = sun->diffuse[1] = sun->diffuse[2] = 0.5f;
        context.lights = {sun};
        context.viewport = {0, 0, size, size, 0.0f, 1.0f};
        context.flags = context_clear_colour | context_clear_depth;
        context.clear_colour = 0xFF000000;
    }
    void TearDown() override {
        if (!previous_folder_.empty()) {
            context.visible_items.clear();
            graphics_frame.clear_render_contexts();
            graphics_frame.reset();
            generator.reset();
            scene.reset();
            auto& list = resource_manager.materials;
            list.erase(std::remove(list.begin(), list.end(), &water()), list.end());
            reset_terrain_ground_specs();
            reset_scene_options();
            effects_enabled = true;
            for (qorTexture& t : textures_)
                t.frames.clear();
            reset_device_objects();
            leave_content_folder(previous_folder_);
        }
        Gl_render_fixture::TearDown();
    }

    qorMaterial& water() { return materials_[terrain_ground_spec_count]; }

    // The code generated and built without flora, then seen straight down from high above its middle.
    void build_and_draw(const Terrain_code& code) {
        effects_enabled = with_effects;
        generator = std::make_unique<Terrain_generator>();
        generator->code = code;
        scene = std::make_unique<qorScene>(-100, -100, 300, 300, 5, 5, 0);
        scene->ambient_colour = scene_ambient;
        generator->ambient_colour = scene_ambient;
        // The generator takes the sun from the scene; the drawing lights with the same one.
        Scene_light* scene_sun = scene->add_light();
        scene_sun->kind = scene_light_directional;
        for (Scene_light* light : {scene_sun, sun}) {
            light->direction[0] = sun_travel.x;
            light->direction[1] = sun_travel.y;
            light->direction[2] = sun_travel.z;
            light->diffuse[0] = light->diffuse[1] = light->diffuse[2] = 0.5f;
        }
        generator->generate(scene.get(), nullptr, false);
        generator->build_render_data(false, true, true);
        scene->update_entities(0.0f);
        const Terrain_vertex& far = generator->vertex(generator->count_x, generator->count_y);
        const Terrain_vertex& near = generator->vertex(0, 0);
        float top = -1e9f;
        for (int x = 0; x <= generator->count_x; ++x)
            for (int y = 0; y <= generator->count_y; ++y)
                top = std::max(top, generator->vertex(x, y).position.z);
        middle_x = 0.5f * (near.position.x + far.position.x);
        middle_y = 0.5f * (near.position.y + far.position.y);
        // The whole grid in view: half its width over tan(0.5) above the highest point.
        camera_z = top + 0.5f * (far.position.x - near.position.x) / std::tan(0.5f) + 5.0f;
        context.camera.frame = qorFrame{};
        context.camera.frame.o = qorVector{middle_x, middle_y, camera_z, 1};
        context.camera.set_perspective(1.0f, 1.0f, 0.5f, 1000.0f);
        scene->camera_position = context.camera.frame.o;
        scene->render(context, false);
        device->begin_scene();
        ASSERT_TRUE(graphics_frame.render_frame());
        ASSERT_TRUE(graphics_frame.frame_ok) << Engine_log.buffer.c_str();
        graphics_frame.clear_render_contexts();
        save_picture();
    }

    // The pixel over the middle of cell (x, y), or -1 outside the picture.
    bool cell_pixel(int x, int y, int& px, int& py) {
        qorVector c{};
        for (int i = 0; i < 4; ++i) {
            const qorVector& p = generator->vertex(x + (i & 1), y + (i >> 1)).position;
            c.x += 0.25f * p.x, c.y += 0.25f * p.y, c.z += 0.25f * p.z;
        }
        const float scale = 0.5f * static_cast<float>(size) / ((camera_z - c.z) * std::tan(0.5f));
        px = static_cast<int>(std::floor(0.5f * static_cast<float>(size) + (c.x - middle_x) * scale));
        py = static_cast<int>(std::floor(0.5f * static_cast<float>(size) - (c.y - middle_y) * scale));
        return px >= 1 && py >= 1 && px < size - 1 && py < size - 1;
    }

    bool with_effects = true;
    qorVector sun_travel{0.0f, 0.0f, -1.0f, 0.0f};
    qorVector scene_ambient{0.5f, 0.5f, 0.5f, 1.0f};
    qorTexture textures_[terrain_ground_spec_count + 1];
    qorMaterial materials_[terrain_ground_spec_count + 1];
    qorShader shader;
    qorHLSLTechnique technique;
    std::unique_ptr<qorScene> scene;
    std::unique_ptr<Terrain_generator> generator;
    Scene_light sun_light;
    Scene_light* sun = nullptr;
    Render_context context;
    float middle_x = 0, middle_y = 0, camera_z = 0;

  private:
    std::string previous_folder_;
};

} // namespace

// A Forest code with a river, hills and no flora from above: where one layer covers a cell (the
// generator's coverage above 0.9) the pixel's hue is that layer's texture's, nearer it than any other
// layer's; the river's cells show the water's hue.
TEST_F(Terrain_pictures, EachLayerShowsItsTextureWhereItCoversACellAndTheRiverShowsWater) {
    build_and_draw(make_code(11, 40, 40, 0, 50, 40, 60, true, false, 4242));
    int checked[17] = {}, wrong = 0, river_cells = 0, river_shown = 0;
    for (int x = 0; x < generator->count_x; ++x)
        for (int y = 0; y < generator->count_y; ++y) {
            int px, py;
            // The grid's edge cells fade out.
            if (x == 0 || y == 0 || x == generator->count_x - 1 || y == generator->count_y - 1) continue;
            if (!cell_pixel(x, y, px, py)) continue;
            const std::uint32_t seen = pixel(px, py);
            const Terrain_cell& c = generator->cell(x, y);
            bool under_water = true, wet = false;
            for (int i = 0; i < 4; ++i) {
                const float z = generator->vertex(x + (i & 1), y + (i >> 1)).position.z;
                under_water = under_water && z < -0.3f;
                wet = wet || z < 0.0f;
            }
            if (wet && !under_water) continue; // the water's shore
            if (under_water) {
                ++river_cells;
                if (hue_distance(seen, water_colour) < hue_distance(seen, spec_colours[8])) ++river_shown;
                continue;
            }
            for (int k = 0; k < 15; ++k) {
                const int spec = generator->layers[k].ground_spec;
                if (c.coverage[k] <= 0.9f || spec < 0 || spec >= terrain_ground_spec_count) continue;
                ++checked[k];
                for (int other = 0; other < terrain_ground_spec_count; ++other)
                    if (spec_colours[other] != spec_colours[spec] &&
                        hue_distance(seen, spec_colours[other]) <= hue_distance(seen, spec_colours[spec])) {
                        ++wrong;
                        ADD_FAILURE()
                            << "cell " << x << ", " << y << " layer " << k << " pixel " << std::hex << seen;
                        break;
                    }
            }
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(checked[1], 20) << "the main layer";
    EXPECT_GT(river_cells, 5);
    EXPECT_GT(river_shown * 10, river_cells * 9) << river_shown << " of " << river_cells;
}

// Without effects the sun's light is baked into the vertices: under a low sun from the east, ground
// sloping east is brighter than ground of the same layer sloping west.
TEST_F(Terrain_pictures, ASlopeFacingTheSunIsBrighterThanOneTurnedAway) {
    with_effects = false;
    sun_travel = qorVector{-0.8f, 0.0f, -0.6f, 0.0f};
    build_and_draw(make_code(11, 40, 40, 0, 0, 127, 99, false, false, 99));
    long facing = 0, away = 0;
    int facing_n = 0, away_n = 0;
    for (int x = 0; x < generator->count_x; ++x)
        for (int y = 0; y < generator->count_y; ++y) {
            int px, py;
            if (x == 0 || y == 0 || x == generator->count_x - 1 || y == generator->count_y - 1) continue;
            if (!cell_pixel(x, y, px, py)) continue;
            const float nx = generator->vertex(x, y).normal.x;
            if (nx > 0.25f) facing += brightness(pixel(px, py)), ++facing_n;
            if (nx < -0.25f) away += brightness(pixel(px, py)), ++away_n;
        }
    ASSERT_GT(facing_n, 5);
    ASSERT_GT(away_n, 5);
    EXPECT_GT(facing / facing_n, away / away_n + 30) << facing_n << " facing, " << away_n << " away";
}
