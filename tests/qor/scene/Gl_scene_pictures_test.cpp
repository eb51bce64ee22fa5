// Scenes drawn on a real GL context with the bundled main effect (Mesa under Xvfb), read back from the
// back buffer: particles of a known colour, and an entity's ground shadow under a high sun.
#include "qor/core/Engine_log.h"
#include "qor/render/Context_setup.h"
#include "qor/render/Device_objects.h"
#include "qor/render/Graphics_frame.h"
#include "qor/render/Mesh_drawing.h"
#include "qor/render/Render_context.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Render_host.h"
#include "qor/render/Scene_light.h"
#include "qor/render/Shadow_map.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorRender_device.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorShader.h"
#include "qor/render/qorTexture.h"
#include "qor/scene/Ground_shadow.h"
#include "qor/scene/Scene_options.h"
#include "qor/scene/Sun_shadow.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorManifold.h"
#include "qor/scene/qorParticle_system.h"
#include "qor/scene/qorScene.h"
#include "tests/platform/gfx/Gl_render_fixture.h"
#include "tests/qor/render/render_device_support.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

SORV_GL_LEAK_SUPPRESSIONS

namespace {

constexpr std::uint32_t dark = 0xFF101010;

int red(std::uint32_t rgb) {
    return static_cast<int>(rgb >> 16 & 0xFF);
}
int green(std::uint32_t rgb) {
    return static_cast<int>(rgb >> 8 & 0xFF);
}
int brightness(std::uint32_t rgb) {
    return red(rgb) + green(rgb) + static_cast<int>(rgb & 0xFF);
}

class Gl_scene_pictures : public Gl_render_fixture {
  protected:
    void SetUp() override {
        Gl_render_fixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        previous_folder_ = enter_content_folder(SORV_GENERATED_DIR);
        start_frame_renderer(*render, *device);
        if (HasFatalFailure()) return;
        texture_device = textures.get(); // render targets: the reflection, the shadow images
        white.frames.push_back(plain_texture(0xFFFFFFFF));
        white.loaded = 1;
        black.frames.push_back(plain_texture(0xFF000000));
        black.loaded = 1;
        shader.flags = static_cast<std::int32_t>(shader_hlsl);
        technique.name = "def_shader";
        technique.resolve(main_effect);
        shader.technique = &technique;
        for (qorMaterial* m : {&plain, &blended, &blob}) {
            m->shader = &shader;
            m->textures[0] = &white;
        }
        blended.flags = 0x100;
        blob.flags = 0x100;
        blob.textures[0] = &black;
        blob.name = "shadow_default";
        resource_manager.materials.push_back(&blob);
        reset_shadow_default_material();

        sun = scene.add_light();
        sun->kind = scene_light_directional;
        sun->direction[2] = -1.0f;
        sun->diffuse[0] = sun->diffuse[1] = sun->diffuse[2] = 0.5f;
        scene.ambient_colour = qorVector{0.5f, 0.5f, 0.5f, 1.0f};
        context.lights = {sun};
        context.viewport = {0, 0, size, size, 0.0f, 1.0f};
        context.flags = context_clear_colour | context_clear_depth;
        context.clear_colour = dark;
    }
    void TearDown() override {
        if (!previous_folder_.empty()) {
            context.visible_items.clear();
            graphics_frame.clear_render_contexts();
            graphics_frame.reset();
            scene.delete_all_entities();
            context.release_resources();
            resource_manager.destroy_unused_render_targets(true);
            texture_device = nullptr;
            scene.remove_all_particle_systems();
            for (qorMesh* m : scene.batch_meshes)
                m->set_material(nullptr);
            auto& list = resource_manager.materials;
            list.erase(std::remove(list.begin(), list.end(), &blob), list.end());
            reset_shadow_default_material();
            reset_scene_options();
            white.frames.clear();
            black.frames.clear();
            reset_device_objects();
            leave_content_folder(previous_folder_);
        }
        Gl_render_fixture::TearDown();
    }

    // Looking straight down from height h at the point (x, y).
    void look_down(float x, float y, float h) {
        context.camera.frame = qorFrame{};
        context.camera.frame.o = qorVector{x, y, h, 1};
        context.camera.set_perspective(1.0f, 1.0f, 0.5f, 100.0f);
        scene.camera_position = context.camera.frame.o;
    }

    void draw(bool reflections = false) {
        scene.render(context, reflections);
        device->begin_scene();
        ASSERT_TRUE(graphics_frame.render_frame());
        ASSERT_TRUE(graphics_frame.frame_ok) << Engine_log.buffer.c_str();
        graphics_frame.clear_render_contexts();
    }

    qorTexture white, black;
    qorShader shader;
    qorHLSLTechnique technique;
    qorMaterial plain, blended, blob;
    qorScene scene{-50, -50, 50, 50, 4, 4, 0};
    Scene_light* sun = nullptr;
    Render_context context;

  private:
    std::string previous_folder_;
};

// A square of two faces over [x0, x1] x [y0, y1] at height z, facing up.
qorMesh* square(qorMaterial& material, float x0, float y0, float x1, float y1, float z) {
    auto* m = new qorMesh;
    m->set_material(&material);
    const qorVector corners[4] = {{x0, y0, z, 1}, {x1, y0, z, 1}, {x1, y1, z, 1}, {x0, y1, z, 1}};
    for (const qorVector& c : corners)
        m->add_vertex(m->add_position(c), 0, 0, 0xFFFFFFFF, qorVector{0, 0, 1, 0});
    m->add_face(0, 1, 2);
    m->add_face(0, 2, 3);
    m->compute_bounding_box();
    return m;
}

} // namespace

TEST_F(Gl_scene_pictures, ParticlesOfAKnownColourStayWithinTheirRadius) {
    qorParticle_system* fire = scene.acquire_particle_system();
    fire->reset();
    fire->material = &blended;
    fire->flags = particles_endless;
    fire->lifetime = 100.0f;
    fire->emission_rate = 400.0f;
    fire->gravity_factor = 0.0f;
    fire->damping = 0.0f;
    fire->quad_width = fire->quad_height = 0.1f;
    const float red_only[2][4] = {{0, 0, 1, 0}, {0, 1, 1, 1}};
    std::copy(red_only[1], red_only[1] + 4, fire->alpha_keys);
    std::copy(red_only[1], red_only[1] + 4, fire->red_keys);
    std::copy(red_only[0], red_only[0] + 4, fire->green_keys);
    std::copy(red_only[0], red_only[0] + 4, fire->blue_keys);
    fire->set_emitter(qorFrame{}, qorVector{0.3f, 0.3f, 0.3f, 0}, qorVector{0, 0, 0, 0}, 0.0f);
    for (int i = 0; i < 5; ++i)
        scene.update_entities(0.1f);
    ASSERT_GT(fire->particles.size(), 100u);
    // From 2 m back, level (billboards stand upright): the view is 2.2 m across, the cloud (0.3 m each
    // way and half a quad) 0.7 m.
    context.camera.frame = qorFrame{};
    context.camera.frame.o = qorVector{0, -2, 0, 1};
    context.camera.frame.rotate_about_x(1.5707964f);
    context.camera.set_perspective(1.0f, 1.0f, 0.5f, 100.0f);
    scene.camera_position = context.camera.frame.o;
    draw();
    int inside = 0;
    for (int y = size / 2 - 3; y < size / 2 + 3; ++y)
        for (int x = size / 2 - 3; x < size / 2 + 3; ++x) {
            const std::uint32_t p = pixel(x, y);
            if (red(p) > green(p) + 60) ++inside;
        }
    EXPECT_GT(inside, 25) << "the middle is the particles' red";
    for (int y : {0, 1, size - 2, size - 1})
        for (int x = 0; x < size; ++x) {
            ASSERT_EQ(pixel(x, y), dark & 0xFFFFFF) << x << ", " << y;
            ASSERT_EQ(pixel(y, x), dark & 0xFFFFFF) << y << ", " << x;
        }
}

// Ground shadows with the bundled shaders, as the program has them: the shadow image's material names
// "shadow_shader", and the figure is drawn into the image by "render_character_shadow".
class Gl_ground_shadow_pictures : public Gl_scene_pictures {
  protected:
    Gl_ground_shadow_pictures() { size = 64; }
    void SetUp() override {
        Gl_scene_pictures::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        resource_manager.load_resource_file("core_shaders", false);
        resource_manager.bind_shader_techniques();
        resource_manager.rebind_techniques(main_effect);
        renderer_restore_device_objects();
    }
};

TEST_F(Gl_ground_shadow_pictures, AFigureUnderAHighSunDarkensTheGroundUnderItUnlessShadowsAreOff) {
    // Grey ground with a flat collision surface of half-metre squares.
    qorEntity* ground = scene.create_entity(entity_type_static);
    ground->add_mesh(square(plain, -8, -8, 8, 8, 0));
    auto* surface = new qorManifold;
    for (float x = -4; x < 4; x += 0.5f)
        for (float y = -4; y < 4; y += 0.5f) {
            qorVector c[4] = {
                {x, y, 0, 1}, {x + 0.5f, y, 0, 1}, {x + 0.5f, y + 0.5f, 0, 1}, {x, y + 0.5f, 0, 1}};
            surface->add_face(4, c);
        }
    surface->build_adjacency();
    scene.set_collision_manifold(surface);
    // A post 2 m tall, 0.8 m thick, at the origin; the sun 60 degrees up in the west: the post's top
    // falls on the ground 1.15 m east of the post.
    sun->direction[0] = 0.5f;
    sun->direction[2] = -0.8660254f;
    auto* figure = static_cast<qorStrategic_entity*>(scene.create_entity(entity_type_strategic));
    auto* post = new qorMesh;
    post->set_material(&plain);
    for (int i = 0; i < 8; ++i)
        post->add_vertex(
            post->add_position({(i & 1) ? 0.4f : -0.4f, (i & 2) ? 0.4f : -0.4f, (i & 4) ? 2.0f : 0.0f, 1}), 0,
            0, 0xFFFFFFFF, qorVector{0, 0, 1, 0});
    post->add_face(4, 5, 7);
    post->add_face(4, 7, 6);
    post->compute_bounding_box();
    figure->add_mesh(post);
    figure->shadow_radius = 1.0f;
    figure->set_distance_fade(1.0f);
    scene.update_entities(0.0f);
    look_down(0, 0, 6.0f);

    // In pixels, the view being 6.6 m across: the post's shadow (1.15, 0) and beside it (1.15, 0.8), the
    // ground as far on the sun's side (-1.15, 0) and well away from all (0, 2.5); y grows down the picture.
    const float per_metre = static_cast<float>(size) / (2.0f * 6.0f * std::tan(0.5f));
    auto at = [&](float x, float y) {
        return pixel(size / 2 + static_cast<int>(std::lround(x * per_metre)),
                     size / 2 - static_cast<int>(std::lround(y * per_metre)));
    };
    // Mode 1: the blob; mode 3: the image drawn from the light, the figure's own outline.
    for (std::uint32_t mode : {1u, 3u}) {
        SCOPED_TRACE(testing::Message() << "shadow mode " << mode);
        figure->set_shadow_flags(mode);
        figure->shadow_refresh_timer.reset(0.0f); // the image is drawn again in this frame
        scene_options.enable_character_shadows = 1;
        draw();
        const int lit = brightness(at(0, 2.5f)), shaded = brightness(at(1.15f, 0));
        EXPECT_GT(lit, 100) << "grey ground";
        EXPECT_LT(shaded, lit - 30) << "the shadow";
        EXPECT_EQ(brightness(at(-1.15f, 0)), lit) << "nothing on the sun's side";
        // Beside the top's shadow: inside the blob's mesh, outside the post's outline.
        if (mode == 3)
            EXPECT_EQ(brightness(at(1.15f, 0.8f)), lit) << "the outline";
        else
            EXPECT_LT(brightness(at(1.15f, 0.8f)), lit - 30) << "the blob";
        EXPECT_GT(figure->shadow_face_count, 0);
        if (mode == 3) {
            ASSERT_NE(figure->shadow_material, nullptr);
            ASSERT_NE(figure->shadow_material->shader, nullptr);
            EXPECT_STREQ(figure->shadow_material->shader->name.c_str(), "shadow_shader");
        }

        scene_options.enable_character_shadows = 0;
        draw();
        EXPECT_EQ(brightness(at(1.15f, 0)), lit) << "no shadow";
    }
}

TEST_F(Gl_scene_pictures, TheReflectionTargetHoldsTheBoxOverTheWater) {
    // Water at height 0 (a time-animated shader marks it) and a red board 1 m over it, both faces drawn.
    qorShader water_shader;
    water_shader.flags = static_cast<std::int32_t>(shader_hlsl | shader_time_animated);
    water_shader.technique = &technique;
    qorMaterial water, box;
    water.shader = &water_shader;
    water.textures[0] = &white;
    qorTexture red_texture;
    red_texture.frames.push_back(plain_texture(0xFFFF0000));
    red_texture.loaded = 1;
    box.shader = &shader;
    box.textures[0] = &red_texture;
    qorEntity* pond = scene.create_entity(entity_type_static);
    pond->add_mesh(square(water, -8, -8, 8, 8, 0));
    qorEntity* board = scene.create_entity(entity_type_static);
    qorMesh* board_mesh = square(box, -1, -1, 1, 1, 1);
    board_mesh->add_face(0, 2, 1);
    board_mesh->add_face(0, 3, 2);
    board->add_mesh(board_mesh);
    scene.update_entities(0.0f);
    // Entities and the reflection's batch meshes go before the materials they show.
    struct Entities_first {
        qorScene& scene;
        Render_context& context;
        ~Entities_first() {
            scene.delete_all_entities();
            context.release_resources();
        }
    } entities_first{scene, context};
    look_down(0, 0, 6.0f);

    struct Case {
        std::uint32_t box_flags; // 0x80000: merged into the context's batch mesh
        int fake_reflections;
        bool red_expected;
    };
    for (const Case& c : {Case{0, 0, true}, Case{0x80000, 0, true}, Case{0, 1, false}}) {
        SCOPED_TRACE(testing::Message() << "box flags " << c.box_flags << ", fake " << c.fake_reflections);
        box.flags = static_cast<std::int32_t>(c.box_flags);
        scene_options.fake_reflections = c.fake_reflections;
        draw(true);
        ASSERT_NE(context.reflection_texture, nullptr);
        ASSERT_TRUE(context.reflection_texture->loaded) << Engine_log.buffer.c_str();
        platform::Gfx_image image;
        ASSERT_EQ(textures->read_back(*context.reflection_texture->surface_for_drawing(), image),
                  platform::Gfx_status::ok);
        ASSERT_EQ(image.width, 1024);
        int red_pixels = 0;
        for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4)
            if (image.rgba[i] > 150 && image.rgba[i + 1] < 60 && image.rgba[i + 2] < 60) ++red_pixels;
        // The board, 2 m across 7 m from the mirrored eye, covers about 7% of the target.
        if (c.red_expected)
            EXPECT_GT(red_pixels, 1024 * 1024 / 50) << "the board seen from under the water";
        else
            EXPECT_EQ(red_pixels, 0) << "only the backdrop";
    }
}

TEST_F(Gl_scene_pictures, TheShadowImageDrawnFromTheLightHoldsTheFigure) {
    auto* figure = static_cast<qorStrategic_entity*>(scene.create_entity(entity_type_strategic));
    auto* post = new qorMesh;
    post->set_material(&plain);
    for (int i = 0; i < 8; ++i)
        post->add_vertex(
            post->add_position({(i & 1) ? 0.3f : -0.3f, (i & 2) ? 0.3f : -0.3f, (i & 4) ? 2.0f : 0.0f, 1}), 0,
            0, 0xFFFFFFFF, qorVector{0, 0, 1, 0});
    post->add_face(4, 5, 7);
    post->add_face(4, 7, 6);
    post->add_face(4, 7, 5);
    post->add_face(4, 6, 7);
    post->compute_bounding_box();
    figure->add_mesh(post);
    figure->shadow_radius = 1.0f;
    scene.update_entities(0.0f);
    look_down(0, 0, 8.0f);
    figure->render_shadow_texture();
    draw();
    ASSERT_NE(figure->shadow_material, nullptr);
    qorTexture* image_texture = figure->shadow_material->textures[0];
    ASSERT_TRUE(image_texture && image_texture->loaded) << Engine_log.buffer.c_str();
    platform::Gfx_image image;
    ASSERT_EQ(textures->read_back(*image_texture->surface_for_drawing(), image), platform::Gfx_status::ok);
    // The post, 0.6 m across in an image 2 r across, marks the middle and leaves the corners.
    ASSERT_EQ(image.width, 256);
    auto alpha = [&](int x, int y) { return image.rgba[(static_cast<std::size_t>(y) * 256 + x) * 4 + 3]; };
    int marked = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            if (alpha(x, y) > 128) ++marked;
    EXPECT_GT(alpha(128, 128), 128);
    EXPECT_EQ(alpha(2, 2), 0);
    EXPECT_EQ(alpha(253, 253), 0);
    EXPECT_GT(marked, 60 * 60);
    EXPECT_LT(marked, 90 * 90);
}

TEST_F(Gl_scene_pictures, TheWaterMovesWithTheTime) {
    qorHLSLTechnique water_technique;
    water_technique.name = "water_shader";
    water_technique.resolve(main_effect);
    qorShader water_shader;
    water_shader.flags = static_cast<std::int32_t>(shader_hlsl | shader_time_animated);
    water_shader.technique = &water_technique;
    // A texture of four coloured columns: the texture drifting over the water changes what shows.
    const std::uint32_t colours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    std::uint32_t columns[16];
    for (int i = 0; i < 16; ++i)
        columns[i] = colours[i % 4];
    qorTexture stripes;
    stripes.frames.push_back(texture_4x4(columns));
    ASSERT_NE(stripes.frames[0], nullptr);
    stripes.loaded = 1;
    qorMaterial water;
    water.shader = &water_shader;
    water.textures[0] = &stripes;
    struct Entities_first {
        qorScene& scene;
        Render_context& context;
        ~Entities_first() {
            scene.delete_all_entities();
            context.release_resources();
            Clocks[application_clock] = 0;
        }
    } entities_first{scene, context};
    qorEntity* pond = scene.create_entity(entity_type_static);
    pond->add_mesh(square(water, -8, -8, 8, 8, 0));
    scene.update_entities(0.0f);
    look_down(0, 0, 6.0f);
    std::vector<std::uint32_t> seen;
    for (std::int64_t time : {0, 2000000}) { // 0 s and 20 s: the texture has drifted 0.4 across
        Clocks[application_clock] = time;
        draw(true);
        seen.push_back(pixel(size / 2, size / 2));
    }
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_NE(seen[0], dark & 0xFFFFFF) << "the water is drawn";
}

// The sun's shadow map as the program draws and uses it: the outdoor set-up draws the scene from the sun
// into the map and reads it back; the main view samples it through the shadow techniques.
class Gl_sun_shadow_pictures : public Gl_ground_shadow_pictures {
  protected:
    // The program's answers: the map decides where the sun is seen once drawn, and the camera may be
    // under the water unless a test says otherwise.
    struct Sun_shadow_host : Null_render_host {
        bool underwater = true;
        bool outdoor_shadow_map_in_use() override { return shadow_map.material != nullptr; }
        bool shadow_map_sun_visibility(const qorVector& p, const qorVector&, float& f) override {
            return shadow_map.sun_visibility(p, f);
        }
        bool underwater_allowed() override { return underwater; }
    } host;
    // The program's drawing device, counting the contexts it draws; switched off, nothing draws.
    struct Counting_device : Drawing_sun_shadow_device {
        int passes = 0;
        bool drawing = true;
        bool draws_contexts() override { return drawing; }
        void render_context(Render_context& c) override {
            ++passes;
            Drawing_sun_shadow_device::render_context(c);
        }
    } device;

    void SetUp() override {
        Gl_ground_shadow_pictures::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        reset_sun_shadow();
        set_sun_shadow_device(device);
        set_render_host(host);
        context.view_settings = &scene.view_settings;
        scene_options.enable_environment_shadows = 1;
        scene_options.shadowmap_quality = 0; // 1024 a side
        scene_options.realistic_shadows_on_plants = 1;
        frame_options.enable_environment_shadows = 1;
    }
    void TearDown() override {
        if (!IsSkipped()) {
            shadow_map.release();
            shadow_map.area = nullptr;
            shadow_map.context.reset_after_frame();
            reset_sun_shadow();
            reset_sun_shadow_device();
            reset_render_host();
            frame_options.enable_environment_shadows = 1;
        }
        Gl_ground_shadow_pictures::TearDown();
    }

    // Grey ground 16 m square and, at the origin, a block 1 m square and 2 m tall; the outdoor set-up
    // with the sun 30 degrees up in the west (the block's top falls 3.46 m east of it).
    void build_field() {
        qorEntity* ground = scene.create_entity(entity_type_static);
        ground->add_mesh(square(plain, -8, -8, 8, 8, 0));
        qorEntity* block = scene.create_entity(entity_type_static);
        auto* mesh = new qorMesh;
        mesh->set_material(&plain);
        for (int i = 0; i < 8; ++i)
            mesh->add_vertex(mesh->add_position(
                                 {(i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 2.0f : 0.0f, 1}),
                             0, 0, 0xFFFFFFFF, qorVector{0, 0, 1, 0});
        // Every side, both windings: the sun's camera sees the block from the west and above.
        const int sides[6][4] = {{4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6},
                                 {0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 3, 2}};
        for (const auto& q : sides) {
            mesh->add_face(q[0], q[1], q[2]);
            mesh->add_face(q[0], q[2], q[3]);
            mesh->add_face(q[0], q[2], q[1]);
            mesh->add_face(q[0], q[3], q[2]);
        }
        mesh->compute_bounding_box();
        mesh->visibility_mask = 0x1FFFF; // a prop that casts into the sun's map
        block->add_mesh(mesh);
        sun->direction[0] = 0.8660254f;
        sun->direction[2] = -0.5f;
        scene.update_entities(0.0f);
        shadow_reset_bounds(scene);
        for (float x : {-8.0f, 8.0f})
            for (float y : {-8.0f, 8.0f})
                for (float z : {0.0f, 2.0f})
                    shadow_add_point_to_bounds({x, y, z, 1});
        shadow_setup();
    }

    // A ground pixel seen from 10 m straight above (1.5, 0): 11 m across the view.
    std::uint32_t at(float x, float y) {
        const float per_metre = static_cast<float>(size) / (2.0f * 10.0f * std::tan(0.5f));
        return pixel(size / 2 + static_cast<int>(std::lround((x - 1.5f) * per_metre)),
                     size / 2 - static_cast<int>(std::lround(y * per_metre)));
    }
};

TEST_F(Gl_sun_shadow_pictures, ABlockUnderALowSunShadowsTheGroundAwayFromTheSunUnlessShadowsAreOff) {
    build_field();
    ASSERT_NE(shadow_map.material, nullptr) << Engine_log.buffer.c_str();
    ASSERT_EQ(scene.view_settings.shadow_texture, shadow_map.material->textures[0]);
    ASSERT_EQ(scene.view_settings.shadows_enabled, 1);
    look_down(1.5f, 0, 10.0f);
    draw();
    const int lit = brightness(at(1.5f, 3.0f));
    EXPECT_GT(lit, 100) << "grey ground in the sun";
    for (float x : {1.5f, 2.5f, 3.5f})
        EXPECT_LT(brightness(at(x, 0)), lit - 40) << "the block's shadow at " << x << " m east";
    EXPECT_NEAR(brightness(at(-2.0f, 0)), lit, 6) << "nothing on the sun's side";
    EXPECT_NEAR(brightness(at(5.0f, 0)), lit, 6) << "the sun again beyond the shadow";
    EXPECT_NEAR(brightness(at(2.5f, 1.2f)), lit, 6) << "beside the shadow";

    // The same field with the option off: the views no longer take the map.
    scene_options.enable_environment_shadows = 0;
    frame_options.enable_environment_shadows = 0;
    shadow_setup();
    draw();
    for (float x : {1.5f, 2.5f, 3.5f})
        EXPECT_NEAR(brightness(at(x, 0)), lit, 6) << "no shadow at " << x << " m east";
}

// The map the set-up drew is the renderer's static shadows: the frames sample it and never draw it
// again; released, there are none.
TEST_F(Gl_sun_shadow_pictures, TheSetUpsMapIsKeptAsStaticShadowsUntilReleased) {
    EXPECT_FALSE(shadow_map.static_shadows);
    build_field();
    ASSERT_NE(shadow_map.material, nullptr) << Engine_log.buffer.c_str();
    EXPECT_TRUE(shadow_map.static_shadows);
    EXPECT_EQ(device.passes, 4);
    look_down(1.5f, 0, 10.0f);
    for (int i = 0; i < 3; ++i)
        draw();
    EXPECT_EQ(device.passes, 4) << "a frame draws the map again";
    EXPECT_LT(brightness(at(2.5f, 0)), brightness(at(2.5f, 3.0f)) - 40) << "the kept map's shadow";
    shadow_map.release();
    EXPECT_FALSE(shadow_map.static_shadows);
    // Without the device's drawing the set-up only culls: no map holds the scene.
    device.drawing = false;
    shadow_setup();
    EXPECT_FALSE(shadow_map.static_shadows);
}

TEST_F(Gl_sun_shadow_pictures, TheMapReadBackTellsWhereTheSunIsHidden) {
    build_field();
    ASSERT_TRUE(shadow_map.has_readback) << Engine_log.buffer.c_str();
    struct Case {
        qorVector point;
        float fraction;
    };
    for (const Case& c : {Case{{2.5f, 0, 0.1f, 1}, 0.0f}, Case{{-2.0f, 0, 0.1f, 1}, 1.0f},
                          Case{{2.5f, 2.0f, 0.1f, 1}, 1.0f}, Case{{0, 0, 2.5f, 1}, 1.0f}}) {
        float fraction = 0.5f;
        ASSERT_TRUE(shadow_map.sun_visibility(c.point, fraction));
        EXPECT_NEAR(fraction, c.fraction, 1e-5f) << c.point.x << ", " << c.point.y << ", " << c.point.z;
    }

    // A camera behind the block sees no sun: its flare and glare fade out; in the open they come back.
    scene.sun_flag = 1;
    render_frame_seconds = 0.1f;
    context.lights = {sun};
    context.sun_visibility = 1.0f;
    context.camera.frame = qorFrame{};
    context.camera.frame.o = {1.5f, 0, 1.0f, 1};
    context.camera.set_perspective(1.0f, 1.0f, 0.5f, 100.0f);
    for (int i = 0; i < 20; ++i)
        draw();
    EXPECT_EQ(context.sun_visibility, 0.0f);
    context.camera.frame.o = {-3.0f, 0, 1.0f, 1};
    for (int i = 0; i < 20; ++i)
        draw();
    EXPECT_EQ(context.sun_visibility, 1.0f);
    render_frame_seconds = 0.0f;
}

TEST_F(Gl_sun_shadow_pictures, ACameraUnderTheWaterSeesTheUnderwaterFog) {
    qorEntity* ground = scene.create_entity(entity_type_static);
    ground->add_mesh(square(plain, -8, -8, 8, 8, 0));
    scene.update_entities(0.0f);
    Scene_view_settings& v = scene.view_settings;
    v.fog_enabled = 1;
    v.fog_start = 500.0f; // the normal fog starts far beyond the ground
    v.fog_end = 1000.0f;
    v.fog_colour = 0xFF0000FF;
    v.underwater_fog_start = 0.0f;
    v.underwater_fog_end = 0.5f; // everything under the water is fog
    v.underwater_fog_colour = 0xFFFF0000;
    v.water_level = 5.0f;
    struct Case {
        float height;
        bool underwater_allowed;
        bool fogged; // else the ground's own grey
    };
    for (const Case& c : {Case{4.0f, true, true}, Case{6.0f, true, false}, Case{5.0f, true, false},
                          Case{4.0f, false, false}}) {
        SCOPED_TRACE(testing::Message() << "camera at " << c.height);
        host.underwater = c.underwater_allowed;
        look_down(0, 0, c.height);
        draw();
        const std::uint32_t p = pixel(size / 2, size / 2);
        if (c.fogged)
            EXPECT_TRUE(red(p) > 240 && green(p) < 16 && (p & 0xFF) < 16) << std::hex << p;
        else
            EXPECT_TRUE(red(p) == green(p) && brightness(p) > 100) << std::hex << p;
    }
}
