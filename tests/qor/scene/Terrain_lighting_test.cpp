#include "qor/core/Engine_log.h"
#include "qor/core/qorError.h"
#include "qor/render/Render_context.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Scene_light.h"
#include "qor/render/Shadow_map.h"
#include "qor/render/qorRender_device.h"
#include "platform/gfx/Gfx_effect.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorShader.h"
#include "qor/scene/Scene_host.h"
#include "qor/scene/Scene_options.h"
#include "qor/scene/Sun_shadow.h"
#include "qor/scene/Terrain_lighting.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"
#include "tests/qor/scene/terrain_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

Scene_light* add_sun(qorScene& scene, qorVector direction, float strength) {
    direction.normalize();
    Scene_light* sun = scene.add_light();
    sun->kind = scene_light_directional;
    sun->direction[0] = direction.x;
    sun->direction[1] = direction.y;
    sun->direction[2] = direction.z;
    sun->diffuse[0] = sun->diffuse[1] = sun->diffuse[2] = strength;
    return sun;
}

Scene_light* add_point(qorScene& scene, const qorVector& at, float range, float strength) {
    Scene_light* light = scene.add_light();
    light->kind = scene_light_point;
    light->set_position(at);
    light->range = range;
    light->diffuse[0] = light->diffuse[1] = light->diffuse[2] = strength;
    return light;
}

struct Lighting_test : ::testing::Test {
    void SetUp() override {
        Engine_log.reset();
        reset_scene_options();
        reset_sun_shadow();
        fill_test_ground_specs();
        effects_enabled = false;
    }
    void TearDown() override {
        effects_enabled = false;
        render_options.render_thread = 0;
        reset_sun_shadow_device();
        shadow_map.release();
        shadow_map.area = nullptr;
        reset_sun_shadow();
        reset_scene_options();
        set_warning_lines_enabled(false);
        Engine_log.reset();
    }
};

} // namespace

TEST_F(Lighting_test, GroundColourIsWhiteOnSnowAndNoiseElsewhere) {
    auto g = grid_generator(40, 2.0f);
    const qorVector p{13.0f, 7.0f, 2.0f, 0.0f};
    struct Case {
        int region;
        bool desert_flag;
        bool white;
    };
    for (const Case c : {Case{4, false, true}, Case{12, false, true}, Case{5, true, true},
                         Case{5, false, false}, Case{3, true, false}, Case{11, false, false}}) {
        g->code.set_region_type(c.region);
        const qorVector colour = g->get_ground_colour(p, c.desert_flag);
        if (c.white) {
            EXPECT_EQ(colour.x, 1.0f);
            EXPECT_EQ(colour.y, 1.0f);
            EXPECT_EQ(colour.z, 1.0f);
        } else {
            EXPECT_LE(colour.x, 1.0f) << c.region;
            EXPECT_LE(colour.z, std::min(colour.x, colour.y)) << c.region;
            EXPECT_GE(colour.y, colour.x - 0.022f) << c.region;
        }
    }
    // With effects each component is squared.
    g->code.set_region_type(3);
    const qorVector plain = g->get_ground_colour(p, false);
    effects_enabled = true;
    const qorVector squared = g->get_ground_colour(p, false);
    EXPECT_FLOAT_EQ(squared.x, plain.x * plain.x);
    EXPECT_FLOAT_EQ(squared.z, plain.z * plain.z);
}

TEST_F(Lighting_test, GatherLightCases) {
    qorScene scene(-100, -100, 100, 100, 3, 3, 0);
    const qorVector up{0, 0, 1, 0};
    const qorVector at{0, 0, 0, 1};
    struct Case {
        const char* name;
        qorVector light_at;
        float range;
        std::uint32_t light_flags;
        std::uint32_t gather_flags;
        bool blocked;
        float expected; // red of the gathered colour
    };
    // A point light 2 m straight above: distance 2, a = 1, strength 1/4 x (0.9 + 0.1) x colour 0.8.
    const std::vector<Case> cases = {
        {"in range", {0, 0, 2, 1}, 10.0f, 0, 1, false, 0.2f},
        {"beyond range", {0, 0, 2, 1}, 1.5f, 0, 1, false, 0.0f},
        {"behind the surface", {0, 0, -2, 1}, 10.0f, 0, 1, false, 0.0f},
        {"half strength", {0, 0, 2, 1}, 10.0f, 1, 1, false, 0.1f},
        {"occluded", {0, 0, 2, 1}, 10.0f, 0, 0, true, 0.0f},
        {"occluded, not tested", {0, 0, 2, 1}, 10.0f, 0, 1, true, 0.2f},
        {"clear line", {0, 0, 2, 1}, 10.0f, 0, 0, false, 0.2f},
    };
    for (const Case& c : cases) {
        qorScene s(-100, -100, 100, 100, 3, 3, 0);
        Scene_light* light = add_point(s, c.light_at, c.range, 0.8f);
        light->flags = c.light_flags;
        if (c.blocked) {
            auto* blocker = new qorSphere({0, 0, 1, 0}, 0.3f);
            qorFrame identity;
            blocker->transform(identity);
            s.register_body(blocker, identity, false);
        }
        qorVector colour, direction;
        s.gather_light(at, up, c.gather_flags, 1.0f, colour, direction);
        EXPECT_NEAR(colour.x, c.expected, 1e-5f) << c.name;
        if (c.expected > 0.0f) {
            EXPECT_NEAR(direction.z, -1.0f, 1e-5f) << c.name;
        }
    }
    // The sun: strength given by the caller; flags 2 skip it, 4 skip the others.
    add_sun(scene, {0, 0, -1, 0}, 0.5f);
    add_point(scene, {0, 0, 2, 1}, 10.0f, 0.8f);
    qorVector colour, direction;
    scene.gather_light(at, up, 1, 0.5f, colour, direction);
    EXPECT_NEAR(colour.x, 0.25f + 0.2f, 1e-5f);
    scene.gather_light(at, up, 1 | 2, 0.5f, colour, direction);
    EXPECT_NEAR(colour.x, 0.2f, 1e-5f);
    scene.gather_light(at, up, 1 | 4, 0.5f, colour, direction);
    EXPECT_NEAR(colour.x, 0.25f, 1e-5f);
}

TEST_F(Lighting_test, RidgeHidesTheLowSunWithoutEffects) {
    auto g = grid_generator(40, 2.0f);
    for (int x = 0; x <= 40; ++x)
        for (int y = 0; y <= 40; ++y)
            Terrain_generator::set_height(g->vertex(x, y), x == 20 ? 12.0f : 0.0f);
    g->compute_normals();
    qorScene scene(-10, -10, 90, 90, 4, 4, 0);
    add_sun(scene, {1.0f, 0.0f, -0.2f, 0.0f}, 0.8f); // low, travelling along +x
    g->scene = &scene;
    g->build_collision_ground();
    g->compute_sun_visibility();
    EXPECT_EQ(g->vertex(25, 20).sun_visibility, 0.0f); // in the ridge's shadow
    EXPECT_EQ(g->vertex(10, 20).sun_visibility, 1.0f); // before it
    EXPECT_EQ(g->vertex(39, 20).sun_visibility, 0.0f); // 38 m on the line has risen only 7.6 m
    effects_enabled = true;
    g->compute_sun_visibility();
    EXPECT_EQ(g->vertex(25, 20).sun_visibility, 1.0f);
    // The vertex light: ambient plus the sun's share where it is seen.
    effects_enabled = false;
    g->take_sun_from_scene();
    g->ambient_colour = {0.1f, 0.1f, 0.1f, 0.0f};
    g->sun_colour = {0.6f, 0.6f, 0.6f, 0.0f};
    const qorVector up{0, 0, 1, 0};
    EXPECT_NEAR(g->light_vertex(up, 0.0f).x, 0.1f, 1e-6f);
    EXPECT_NEAR(g->light_vertex(up, 1.0f).x, 0.1f + 0.6f * 0.2f / std::sqrt(1.04f), 1e-5f);
}

TEST_F(Lighting_test, MeshVerticesTakeSevenTenthsOfTheLightAndTheGamma) {
    qorScene scene(-100, -100, 100, 100, 3, 3, 0);
    scene.ambient_colour = {0.1f, 0.1f, 0.1f, 1.0f};
    add_sun(scene, {0, 0, -1, 0}, 0.5f);
    auto make_mesh = [] {
        auto* mesh = new qorMesh;
        const int p = mesh->add_position({0, 0, 0, 1});
        mesh->add_vertex(p, 0, 0, 0x40808080u, {0, 0, 1, 0});
        return mesh;
    };
    const float light = 0.1f + 0.7f * 0.5f; // a = 1: the sun at full strength
    const float c = light * 128.0f / 255.0f;
    auto byte = [](float v) { return static_cast<std::uint32_t>(v * 256.0f); };

    std::unique_ptr<qorMesh> mesh(make_mesh());
    light_mesh_vertices(scene, *mesh, qorFrame{}, 1);
    EXPECT_EQ(mesh->vertices[0].colour, 0x40000000u | byte(std::pow(c, 1.0f / 2.2f)) * 0x010101u);

    effects_enabled = true; // no gamma, and the sun is left to the shaders
    mesh.reset(make_mesh());
    light_mesh_vertices(scene, *mesh, qorFrame{}, 1);
    EXPECT_EQ(mesh->vertices[0].colour, 0x40000000u | byte(0.1f * 128.0f / 255.0f) * 0x010101u);

    // Material flag 0x40: one light for the whole mesh, at the frame's origin.
    effects_enabled = false;
    qorMaterial material;
    material.flags = 0x40;
    mesh.reset(make_mesh());
    mesh->set_material(&material);
    light_mesh_vertices(scene, *mesh, qorFrame{}, 1);
    EXPECT_EQ(mesh->vertices[0].colour,
              0x40000000u | byte(std::pow(light, 1.0f / 2.2f) * 128.0f / 255.0f) * 0x010101u);
    mesh.reset();
}

// A bump shader without effects dots its texture with the vertex's alternative colour word: baking puts
// the direction toward the light there, in the vertex's tangent space, with or without effects (where
// the sun, left out of the baked colour, is gathered on its own for it).
TEST_F(Lighting_test, BumpMeshesHoldTheLightsDirectionInTangentSpace) {
    qorScene scene(-100, -100, 100, 100, 3, 3, 0);
    scene.ambient_colour = {0.1f, 0.1f, 0.1f, 1.0f};
    add_sun(scene, {1, 0, -1, 0}, 0.5f); // from the -x side, 45 degrees up
    qorShader bump_shader;
    bump_shader.stage_count = 1;
    bump_shader.stages[0].colour_op = 0x18;
    qorMaterial bump;
    bump.shader = &bump_shader;
    qorFrame turned; // the mesh's x axis along the world's y
    turned.x_axis = {0, 1, 0, 0};
    turned.y_axis = {-1, 0, 0, 0};
    const float h = std::sqrt(0.5f);
    for (const bool effects : {false, true}) {
        SCOPED_TRACE(effects);
        effects_enabled = effects;
        qorMesh mesh;
        mesh.add_vertex(mesh.add_position({0, 0, 0, 1}), 0, 0, 0xFF808080u, {0, 0, 1, 0});
        mesh.vertices[0].tangent = {1, 0, 0, 0};
        mesh.vertices[0].binormal = {0, 1, 0, 0};
        mesh.set_material(&bump);
        light_mesh_vertices(scene, mesh, turned, 1);
        // Toward the light: (-h, 0, h) in the world; the tangent is the world's y, the binormal -x.
        EXPECT_EQ(mesh.vertices[0].base_colour, pack_signed_vector_to_argb({0.0f, h, h, 0.0f}));
        EXPECT_NE(mesh.vertices[0].colour, 0xFF808080u) << "lit as ever";
        mesh.set_material(nullptr);
    }
}

// A bump mesh read without tangents (its pack record has none, or effects were off) takes a tangent
// frame built from its normal, as the ground does: the tangent (0, 1, 0) x n, turned to x for a normal
// along y, and the binormal n x tangent. Without it both axes fell back to (0, 1, 0).
TEST_F(Lighting_test, BumpMeshesWithoutTangentsTakeAFrameFromTheirNormal) {
    qorShader bump_shader;
    bump_shader.stage_count = 1;
    bump_shader.stages[0].colour_op = 0x18;
    qorMaterial bump;
    bump.shader = &bump_shader;
    const float h = std::sqrt(0.5f);
    struct Case {
        qorVector sun;    // the sun's direction
        qorVector normal; // the vertex's
        qorVector packed; // toward the light in (tangent, binormal, normal)
    };
    const Case cases[] = {
        // Upright: tangent x, binormal y.
        {{1, 0, -1, 0}, {0, 0, 1, 0}, {-h, 0.0f, h, 0.0f}},
        // Facing +y: tangent x, binormal -z.
        {{0, -1, -1, 0}, {0, 1, 0, 0}, {0.0f, -h, h, 0.0f}},
    };
    for (const bool effects : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << effects << " normal " << c.normal.x << c.normal.y << c.normal.z);
            effects_enabled = effects;
            qorScene scene(-100, -100, 100, 100, 3, 3, 0);
            scene.ambient_colour = {0.1f, 0.1f, 0.1f, 1.0f};
            add_sun(scene, c.sun, 0.5f);
            qorMesh mesh;
            mesh.add_vertex(mesh.add_position({0, 0, 0, 1}), 0, 0, 0xFF808080u, c.normal);
            mesh.set_material(&bump);
            light_mesh_vertices(scene, mesh, qorFrame{}, 1);
            EXPECT_EQ(mesh.vertices[0].base_colour, pack_signed_vector_to_argb(c.packed));
            mesh.set_material(nullptr);
        }
}

// Baked light reaches only meshes whose shader takes it (0x80) and which are not kept unlit (0x300
// of the mesh's 0x700); nothing is asked of a mesh without a material or shader.
TEST_F(Lighting_test, StaticLightingBakesOnlyMeshesWhoseShaderTakesIt) {
    qorScene scene(-100, -100, 100, 100, 3, 3, 0);
    scene.ambient_colour = {0.1f, 0.1f, 0.1f, 1.0f};
    add_sun(scene, {0, 0, -1, 0}, 0.5f);
    qorShader baked_shader, plain_shader;
    baked_shader.flags = 0x80;
    qorMaterial baked, plain;
    baked.shader = &baked_shader;
    plain.shader = &plain_shader;
    const struct {
        const char* what;
        qorMaterial* material;
        std::uint32_t mesh_flags;
        bool lit;
    } cases[] = {
        {"a shader that takes baked light", &baked, 0, true},
        {"flags 0x100 of 0x700", &baked, 0x100, true},
        {"kept unlit (0x300)", &baked, 0x300, false},
        {"a shader without 0x80", &plain, 0, false},
        {"no material", nullptr, 0, false},
    };
    std::vector<std::unique_ptr<qorMesh>> meshes;
    std::vector<qorMesh*> list;
    for (const auto& c : cases) {
        auto mesh = std::make_unique<qorMesh>();
        mesh->add_vertex(mesh->add_position({0, 0, 0, 1}), 0, 0, 0x40808080u, {0, 0, 1, 0});
        mesh->flags = c.mesh_flags;
        if (c.material) mesh->set_material(c.material);
        list.push_back(mesh.get());
        meshes.push_back(std::move(mesh));
    }
    list.push_back(nullptr);
    bake_static_lighting(scene, list.data(), static_cast<int>(list.size()));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(meshes[i]->vertices[0].colour != 0x40808080u, cases[i].lit) << cases[i].what;
}

TEST_F(Lighting_test, AmbientAtPointMixesProbesAndGround) {
    const Ambient_probe probes[4] = {{{0, 0, 0, 0}, {1, 1, 1, 1}},
                                     {{10, 0, 0, 0}, {3, 3, 3, 3}},
                                     {{0, 10, 0, 0}, {1, 1, 1, 1}},
                                     {{10, 10, 0, 0}, {1, 1, 1, 1}}};
    const qorVector base{0.5f, 0.0f, 0.0f, 0.0f};
    // On a probe: that probe's value (no division by its zero distance).
    const qorVector on = ambient_at_point(probes, base, nullptr, {10, 0, 5, 0});
    EXPECT_FLOAT_EQ(on.x, 3.0f + 0.5f - 10.0f); // no scene: h = 1
    EXPECT_FLOAT_EQ(on.z, 6.0f);
    EXPECT_FLOAT_EQ(on.w, 6.0f);
    // A scene with no face under the point: h = 0, the mix and the base alone.
    qorScene scene(-100, -100, 100, 100, 3, 3, 0);
    const qorVector middle = ambient_at_point(probes, base, &scene, {5, 5, 0, 0});
    EXPECT_FLOAT_EQ(middle.x, 1.5f + 0.5f);
    EXPECT_FLOAT_EQ(middle.y, 1.5f);
    // On ground at height 2.
    auto* ground = new qorQuad({-50, -50, 2, 0}, {50, -50, 2, 0}, {50, 50, 2, 0}, {-50, 50, 2, 0});
    qorFrame identity;
    ground->transform(identity);
    scene.register_body(ground, identity, false);
    const qorVector high = ambient_at_point(probes, base, &scene, {5, 5, 3, 0});
    EXPECT_FLOAT_EQ(high.x, 2.0f - 20.0f);
    EXPECT_FLOAT_EQ(high.z, 1.5f * 3.0f);
}

// ---- sun shadow set-up

TEST_F(Lighting_test, OverheadSunGivesAValidShadowFrame) {
    qorScene scene;
    add_sun(scene, {0, 0, -1, 0}, 0.8f);
    qorFrame frame;
    qorVector colour;
    compute_sun_shadow_frame(scene, frame, colour);
    EXPECT_FLOAT_EQ(frame.x_axis.x, 0.0f);
    EXPECT_FLOAT_EQ(frame.x_axis.y, 1.0f);
    EXPECT_FLOAT_EQ(frame.x_axis.z, 0.0f);
    EXPECT_FLOAT_EQ(frame.z_axis.z, 1.0f);
    EXPECT_NEAR(dot_product(frame.y_axis, frame.x_axis), 0.0f, 1e-6f);
    EXPECT_NEAR(frame.y_axis.length(), 1.0f, 1e-6f);
    // A sun below the horizon stands 0.1 above it.
    qorScene low;
    add_sun(low, {1, 0, 0.5f, 0}, 0.8f);
    compute_sun_shadow_frame(low, frame, colour);
    EXPECT_NEAR(frame.z_axis.z, 0.1f, 1e-6f);
    // Bounds grow in the sun's frame.
    shadow_reset_bounds(scene);
    shadow_add_point_to_bounds({3, 4, 5, 1});
    shadow_add_point_to_bounds({-1, 2, 0, 1});
    EXPECT_FLOAT_EQ(sun_shadow.bounds_max.z, 5.0f);
    EXPECT_FLOAT_EQ(sun_shadow.bounds_min.z, 0.0f);
}

TEST_F(Lighting_test, RefusedMapsStepTheQualityDownThenShadowsGoOff) {
    set_warning_lines_enabled(true);
    effects_enabled = true;
    scene_options.shadowmap_quality = 2;
    // A device that takes maps up to a side (0: none), and the options file's saved qualities.
    struct Limited_device : Null_sun_shadow_device {
        int largest = 0;
        std::vector<int> tried;
        bool create_map_targets() override {
            tried.push_back(shadow_map.width);
            return shadow_map.width <= largest;
        }
    } device;
    struct Saving_host : Null_scene_host {
        std::vector<int> saved;
        void save_options() override { saved.push_back(scene_options.shadowmap_quality); }
    } host;
    Scoped_sun_shadow_device use_device(device);
    Scoped_scene_host use_host(host);
    std::vector<int>& tried = device.tried;
    std::vector<int>& saved = host.saved;
    EXPECT_FALSE(shadow_create_resources());
    EXPECT_EQ(tried, (std::vector<int>{4096, 2048, 1024}));
    EXPECT_EQ(saved, (std::vector<int>{1, 0})); // qor_config.txt written at each step down
    EXPECT_EQ(scene_options.enable_environment_shadows, 0);
    const std::string log = Engine_log.buffer.c_str();
    EXPECT_NE(
        log.find("\nqor_post_warning_line: Unable to create shadowmap resources, shadows are disabled "),
        std::string::npos)
        << log;
    // A device that takes the smaller map keeps shadows on at that quality.
    scene_options.enable_environment_shadows = 1;
    scene_options.shadowmap_quality = 2;
    saved.clear();
    device.largest = 2048;
    // The shaders hear of the smaller map: both of its parameters, at once.
    platform::Recording_effect effect({}, {"fShadowMapNextPixel", "fShadowMapSize"});
    render_device.effect_handles[eh_shadowmap_next_pixel] = effect.find_parameter("fShadowMapNextPixel");
    render_device.effect_handles[eh_shadowmap_size] = effect.find_parameter("fShadowMapSize");
    main_effect = &effect;
    EXPECT_TRUE(shadow_create_resources());
    main_effect = nullptr;
    render_device.effect_handles[eh_shadowmap_next_pixel] = platform::no_parameter;
    render_device.effect_handles[eh_shadowmap_size] = platform::no_parameter;
    EXPECT_EQ(scene_options.shadowmap_quality, 1);
    EXPECT_EQ(saved, (std::vector<int>{1}));
    EXPECT_EQ(effect.calls,
              (std::vector<std::string>{"set fShadowMapNextPixel 0.000488281", "set fShadowMapSize 2048"}));
    // Switched off: nothing is created and the set-up succeeds.
    scene_options.enable_environment_shadows = 0;
    device.largest = 0;
    EXPECT_TRUE(shadow_create_resources());
}

TEST_F(Lighting_test, TheCachedStateAsksForASetUpWhenItsVersionIsNotTheRenderers) {
    const int quality_before = render_options.shader_quality;
    qorScene scene(0.0f, 0.0f, 40.0f, 40.0f, 3, 3, 0);
    qorScene other(0.0f, 0.0f, 40.0f, 40.0f, 3, 3, 0);
    // Without a current scene there is nothing to refresh, and nothing to ask for.
    render_options.shader_quality = 2;
    mark_shadow_state_current();
    invalidate_shadow_state();
    EXPECT_EQ(sun_shadow.cached_state.version, 2);
    EXPECT_FALSE(shadow_state_is_stale(nullptr));

    // A set-up starts with the bounds and records what it was set up for, whether or not it made a map.
    sun_shadow.cached_state.version = -1;
    shadow_reset_bounds(scene);
    EXPECT_EQ(sun_shadow.cached_state.version, 2);
    sun_shadow.cached_state.version = -1;
    shadow_setup();
    EXPECT_EQ(sun_shadow.cached_state.version, 2);
    EXPECT_FALSE(shadow_state_is_stale(&scene));
    invalidate_shadow_state();
    EXPECT_EQ(sun_shadow.cached_state.version, -1);
    EXPECT_TRUE(shadow_state_is_stale(&scene));
    EXPECT_FALSE(shadow_state_is_stale(&other)); // only the current scene is refreshed
    mark_shadow_state_current();
    EXPECT_FALSE(shadow_state_is_stale(&scene));
    // A new shader quality is a new version, each case marked current after it; below 0 counts as 0,
    // never as the -1 that asks.
    struct Case {
        int quality;
        bool stale;
    };
    for (const Case& c : {Case{1, true}, Case{1, false}, Case{-1, true}, Case{0, false}}) {
        SCOPED_TRACE(c.quality);
        render_options.shader_quality = c.quality;
        EXPECT_EQ(shadow_state_is_stale(&scene), c.stale);
        mark_shadow_state_current();
    }
    EXPECT_EQ(sun_shadow.cached_state.version, 0);
    render_options.shader_quality = -1;
    invalidate_shadow_state();
    EXPECT_TRUE(shadow_state_is_stale(&scene));
    render_options.shader_quality = quality_before;
}

// The set-up draws the sun's map once and keeps it, so it takes only the meshes marked to cast into it
// (terrain, trees, plants, props, a map's towns): a moving body or a label drawn there would leave its
// shadow where it stood at the set-up, after it has gone or while it is hidden.
TEST_F(Lighting_test, TheSunsMapTakesOnlyTheMeshesMarkedToCastIntoIt) {
    effects_enabled = true;
    struct Accepting_device : Null_sun_shadow_device {
        bool create_map_targets() override { return true; }
    } device;
    Scoped_sun_shadow_device use_device(device);
    struct Map_sink : Draw_item_sink {
        std::vector<const qorMesh*> drawn; // into the sun's map
        void add_draw_item(Render_context& context, qorMesh* mesh) override {
            if (&context == &shadow_map.context) drawn.push_back(mesh);
        }
    } sink;
    Scoped_draw_item_sink use_sink(sink);
    qorMaterial plain; // outlives the scene that holds its meshes
    qorScene scene(-20.0f, -20.0f, 20.0f, 20.0f, 3, 3, 0);
    add_sun(scene, {-0.8f, -0.6f, -1.0f, 0.0f}, 0.8f);
    struct Case {
        const char* what;
        std::uint32_t mask;
        bool cast;
    };
    const Case cases[] = {{"terrain", 0x17FFF, true},
                          {"a tree, a casting prop or a town", 0x1FFFF, true},
                          {"an agent or a moving party", 0xFFFF, false},
                          {"a label", 1, false},
                          {"a hidden mesh", 0, false}};
    std::vector<qorMesh*> meshes;
    float x = -16.0f;
    for (const Case& c : cases) {
        auto* mesh = new qorMesh;
        mesh->set_material(&plain);
        for (const qorVector& p : {qorVector{x, 0, 0, 1}, qorVector{x + 2, 0, 0, 1}, qorVector{x, 2, 1, 1}})
            mesh->add_vertex(mesh->add_position(p), 0, 0, 0xFFFFFFFF, qorVector{0, 0, 1, 0});
        mesh->add_face(0, 1, 2);
        mesh->compute_bounding_box();
        mesh->visibility_mask = c.mask;
        scene.create_entity(entity_type_static)->add_mesh(mesh);
        meshes.push_back(mesh);
        x += 6.0f;
    }
    scene.update_entities(0.0f);
    shadow_reset_bounds(scene);
    for (float px : {-20.0f, 20.0f})
        for (float py : {-20.0f, 20.0f})
            for (float pz : {0.0f, 2.0f})
                shadow_add_point_to_bounds({px, py, pz, 1});
    shadow_map.update_bounds();
    shadow_setup();
    EXPECT_EQ(shadow_map.context.render_mask, sun_shadow_render_mask);
    for (std::size_t i = 0; i < meshes.size(); ++i)
        EXPECT_EQ(std::count(sink.drawn.begin(), sink.drawn.end(), meshes[i]), cases[i].cast ? 1 : 0)
            << cases[i].what;
}

TEST_F(Lighting_test, PlantShadowsFromTheMapNeedEffects) {
    scene_options.realistic_shadows_on_plants = 1;
    shadow_setup();
    EXPECT_EQ(scene_options.realistic_shadows_on_plants, 0);
    scene_options.realistic_shadows_on_plants = 2;
    shadow_setup();
    EXPECT_EQ(scene_options.realistic_shadows_on_plants, 2);
}

TEST_F(Lighting_test, LockedSetUpReturnsHoldingTheListLock) {
    struct Locking_host : Null_render_host {
        std::vector<std::string> calls;
        bool lock(Render_lock which) override {
            calls.push_back(which == Render_lock::device ? "lock device" : "lock list");
            return true;
        }
        void unlock(Render_lock which) override {
            calls.push_back(which == Render_lock::device ? "unlock device" : "unlock list");
        }
    } host;
    const Scoped_render_host scoped(host);
    std::vector<std::string>& calls = host.calls;
    render_options.render_thread = 1;
    shadow_setup_locked();
    EXPECT_EQ(calls, (std::vector<std::string>{"unlock list", "lock device", "lock list", "unlock device"}));
    // Without a render thread no lock is touched.
    calls.clear();
    render_options.render_thread = 0;
    shadow_setup_locked();
    EXPECT_TRUE(calls.empty());
}
