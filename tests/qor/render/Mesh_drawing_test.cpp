// Mesh drawing and context set-up on the recording device: item order, instanced runs, point lights,
// technique variants, and the effect parameters a context sets.
#include "qor/core/qorClock.h"
#include "qor/render/Context_setup.h"
#include "qor/render/Draw_item.h"
#include "qor/render/Frame_math.h"
#include "qor/render/Graphics_frame.h"
#include "qor/render/Mesh_drawing.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Render_context.h"
#include "qor/render/Render_host.h"
#include "qor/render/Scene_light.h"
#include "qor/render/qorTexture.h"
#include "tests/qor/render/render_device_support.h"

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A file-wide count, since the host that raises it has no access to the fixture. SetUp sets it
// back to zero, so each fixture test reads only its own saves.
int saved_options = 0;

// Counts the writes of the options file.
struct Saving_host : Null_render_host {
    void save_render_options() override { ++saved_options; }
};

// Puts each test on a recording device with effects on, an effect that knows the default technique
// and its three suffixed variants, instancing on and an empty journal. It also owns the meshes and
// contexts a test makes, because queued items and lights are held by plain pointer and must stay
// alive until the frame has been drawn and cleared.
class Mesh_drawing_test : public Render_device_test {
  protected:
    // A member rather than a local of SetUp, because it is installed for the whole test and has to
    // live until TearDown calls reset_render_host.
    Saving_host saving_host;

    void SetUp() override {
        Render_device_test::SetUp();
        init_device();
        effects_enabled = true;
        create_shared_buffers(Buffer_sizes{});
        std::vector<std::string> names(std::begin(effect_handle_names), std::end(effect_handle_names));
        // The names after the first are def_shader with a suffix. The shadow and HDR variants are
        // chosen by such a name, so a test can tell from the recorded technique call which variant
        // was taken.
        effect = std::make_unique<platform::Recording_effect>(
            std::vector<std::string>{"def_shader", "def_shader_SHDW", "def_shader_SHDWNVIDIA",
                                     "def_shader_HDR"},
            names);
        // Set before the handle lookup on the next line. A test that replaces the effect has to
        // repeat both steps in this order, as the light depth test does.
        main_effect = effect.get();
        render_device.lookup_effect_handles();
        technique.name = "def_shader";
        graphics_frame.reset();
        graphics_frame.install_renderer();
        graphics_manager.construct();
        saved_options = 0;
        set_render_host(saving_host);
        render_options.use_instancing = 1;
        // Cleared last, so device calls made by the set-up do not count among the lines a test
        // looks for.
        recorder.journal.clear();
    }
    // Takes things down while the fixture's members still exist: the frame and the globals let go
    // of the contexts, host and effect before those are destroyed. The base class goes last,
    // mirroring SetUp, where it goes first.
    void TearDown() override {
        // By now the locals of the test body are gone. EqualKeysKeepTheirOrder queues pointers
        // into a local vector of items, so these lists are emptied before anything else can follow
        // them.
        for (auto& c : contexts)
            c->visible_items.clear();
        graphics_frame.clear_render_contexts();
        graphics_frame.reset();
        reset_draw_item_sink();
        reset_render_host();
        frame_options = Frame_options{};
        main_effect = nullptr;
        effects_enabled = false;
        graphics_manager.earlyz_effect.reset();
        Render_device_test::TearDown();
    }

    // A mesh drawn with a shader of the given flags (an effect shader of the plain vertex format).
    qorMesh* make_mesh(std::uint32_t shader_flags, qorMesh* source = nullptr) {
        auto m = std::make_unique<Test_mesh>(3, 1, false);
        // shader_hlsl is added to whatever the caller asks for, so make_mesh(0) still gives an
        // effect shader. Tests of drawing without effects build a Test_mesh themselves to avoid
        // this flag.
        m->shader.flags = static_cast<std::int32_t>(shader_hlsl | shader_flags);
        m->shader.technique = &technique;
        if (source) {
            // An instance borrows the source's geometry. Both ownership flags are cleared so that
            // destroying the instance does not free what the source owns, and the material pointer
            // is shared too, so the instances of a run have the same material. The source has to
            // outlive its instances' use; the fixture keeps both.
            m->mesh.source = source;
            m->mesh.owns_geometry = m->mesh.owns_faces = 0;
            m->mesh.material = source->material;
        }
        // The vector holds pointers to the meshes, so the address returned here stays good when
        // later calls make the vector grow.
        meshes.push_back(std::move(m));
        return &meshes.back()->mesh;
    }
    // The reference stays valid however many contexts follow, since each context is allocated on
    // its own and the vector only moves the pointers.
    Render_context& make_context() {
        contexts.push_back(std::make_unique<Render_context>());
        return *contexts.back();
    }
    // Returns the recorded effect calls that begin with the prefix, in call order. The match is on
    // text alone, so a prefix without a closing space also takes longer names that start the same
    // way; SkinnedMeshesGetTheirBonesInWorldSpace ends its prefix with a space for that reason.
    std::vector<std::string> effect_calls(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& c : effect->calls)
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }

    // Shared by pointer among the shaders make_mesh sets up. Its name is the base the variant
    // suffixes are added to, so it has to match a name given to the effect in SetUp.
    qorHLSLTechnique technique;
    std::vector<std::unique_ptr<Test_mesh>> meshes;
    std::vector<std::unique_ptr<Render_context>> contexts;
};

// Brightness goes equally into the three colour channels, so lights at the same distance are
// ranked by this one number.
Scene_light point_light(float x, float y, float z, float brightness, float range = 100.0f) {
    Scene_light l;
    l.kind = scene_light_point;
    l.position[0] = x, l.position[1] = y, l.position[2] = z;
    l.diffuse[0] = l.diffuse[1] = l.diffuse[2] = brightness;
    l.range = range;
    return l;
}

} // namespace

// Keys 7, 3, 7, 3 sort to 3, 3, 7, 7. Items 1 and 3 share the lower key and items 0 and 2 the
// higher, and within each pair the one queued first stays first. An unstable sort could swap
// either pair.
TEST_F(Mesh_drawing_test, EqualKeysKeepTheirOrder) {
    Render_context& c = make_context();
    // Sized at once and never grown, because the context keeps pointers to its elements.
    std::vector<Draw_item> items(4);
    const std::uint64_t keys[4] = {7, 3, 7, 3};
    for (int i = 0; i < 4; ++i) {
        qorMesh* m = make_mesh(0);
        m->sort_key = keys[i];
        // Marks the key as ready, so the order under test comes from the numbers given here.
        m->sort_key_valid = 1;
        items[static_cast<std::size_t>(i)].mesh = m;
        c.visible_items.push_back(&items[static_cast<std::size_t>(i)]);
    }
    graphics_manager.sort_and_fill_items(&c, 1);
    const std::vector<Draw_item*> expected = {&items[1], &items[3], &items[0], &items[2]};
    EXPECT_EQ(c.visible_items, expected);
    // Filled from their meshes.
    EXPECT_EQ(items[0].material, items[0].mesh->material);
    EXPECT_EQ(items[0].index_count, 3);
}

TEST_F(Mesh_drawing_test, InstancedRunIsOneDraw) {
    // The instancing flag is on the source's shader alone. The instances are made with no flags of
    // their own and find it through their source, which is not rendered itself.
    qorMesh* source = make_mesh(shader_uses_instancing);
    Render_context& c = make_context();
    for (int i = 0; i < 5; ++i) {
        qorMesh* m = make_mesh(0, source);
        m->sort_key_valid = 1;
        qorFrame at;
        // Each instance stands at its own index along x, so a record in the instance area can be
        // told by its origin: the fifth has x equal to 4.
        at.o = qorVector{static_cast<float>(i), 0, 0, 1};
        m->render(c, at);
    }
    ASSERT_EQ(c.visible_items.size(), 5u);
    graphics_frame.render_frame();
    EXPECT_EQ(recorder.lines("draw ").size(), 1u);
    ASSERT_FALSE(recorder.lines("instances ").empty());
    EXPECT_EQ(recorder.lines("instances ").front(), "instances 5");
    // Five instances of twelve floats each make 60. The index 12 * 4 below is therefore the first
    // float of the fifth record, which holds that instance's x.
    EXPECT_EQ(graphics_manager.instance_float_count, 60);
    // The origins go first in each record.
    EXPECT_EQ(graphics_manager.instance_area[12 * 4], 4.0f);
    EXPECT_EQ(graphics_manager.draw_calls, 1);

    // Without instancing the same items are five draws.
    graphics_frame.clear_render_contexts();
    // The switch is read when the frame is drawn, so the same meshes can be queued again for the
    // second half. The frame was emptied first, or the five items of the first half would be drawn
    // along with the new ones.
    render_options.use_instancing = 0;
    recorder.journal.clear();
    // The source sits at index 0 of meshes, so the instances are found at 1 to 5.
    for (int i = 0; i < 5; ++i)
        meshes[static_cast<std::size_t>(i + 1)]->mesh.render(c, qorFrame{});
    graphics_frame.render_frame();
    EXPECT_EQ(recorder.lines("draw ").size(), 5u);
}

TEST_F(Mesh_drawing_test, GroupingPastTheFloatLimitSwitchesInstancingOff) {
    qorMesh* source = make_mesh(shader_uses_instancing);
    Render_context& c = make_context();
    const int fitting = max_instance_floats / instance_floats; // 2729 instances fit
    std::vector<qorMesh*> run;
    // The bound is inclusive on purpose: with room for 2729 instances this makes 2730, the
    // smallest run that does not fit.
    for (int i = 0; i <= fitting; ++i)
        run.push_back(make_mesh(0, source));
    for (qorMesh* m : run)
        m->render(c, qorFrame{});
    graphics_frame.render_frame();
    // The frame that meets the overlong run draws nothing. It turns the option off and has the
    // host save it once, so later frames would go the way of the second half of
    // InstancedRunIsOneDraw, one draw for each item.
    EXPECT_EQ(render_options.use_instancing, 0);
    EXPECT_EQ(saved_options, 1);
    EXPECT_TRUE(recorder.lines("draw ").empty());
}

// The context has no reflection texture, so the time-animated mesh is skipped and the single draw
// belongs to the plain one. WaterCopiesTheScreenOnceAFrame sets a reflection texture to get its
// water drawn.
TEST_F(Mesh_drawing_test, WaterWithoutReflectionIsNotDrawn) {
    Render_context& c = make_context();
    make_mesh(shader_time_animated)->render(c, qorFrame{});
    make_mesh(0)->render(c, qorFrame{});
    graphics_frame.render_frame();
    EXPECT_EQ(recorder.lines("draw ").size(), 1u);
}

// Indices count the point lights only: the sun stands first in c.lights but takes no number, so 0
// means the first light after it. All eleven lights are at distance 10, which leaves brightness to
// decide. Of the ten considered, the last has brightness 10 and index 9, so the answer runs 9, 8,
// 7, 6.
TEST_F(Mesh_drawing_test, PointLightsFirstTenStrongestFirst) {
    Render_context c;
    c.fixed_lighting = 1;
    Scene_light sun;
    sun.kind = scene_light_directional;
    std::vector<Scene_light> lights;
    // Brightness rises with the index, except the eleventh, brightest of all but never considered.
    for (int i = 0; i < 11; ++i)
        lights.push_back(point_light(10, 0, 0, i == 10 ? 1000.0f : static_cast<float>(i + 1)));
    c.lights.push_back(&sun);
    // Pointers are taken only once the vector is complete, since another push_back could move the
    // lights and leave them dangling.
    for (Scene_light& l : lights)
        c.lights.push_back(&l);
    Draw_item item;
    qorShader shader;
    int indices[4];
    EXPECT_EQ(choose_point_lights(c, item, shader, indices), 4);
    EXPECT_EQ(std::vector<int>(indices, indices + 4), (std::vector<int>{9, 8, 7, 6}));

    // One light: three unused entries. A light at the item's origin (distance 0) is the strongest.
    struct Case {
        std::vector<Scene_light> lights;
        int count;
        std::vector<int> indices;
    };
    const Case cases[] = {
        {{point_light(5, 0, 0, 1)}, 1, {0, 9, 9, 9}},
        {{point_light(5, 0, 0, 100), point_light(0, 0, 0, 0.1f)}, 2, {1, 0, 9, 9}},
        {{point_light(500, 0, 0, 100, 10)}, 0, {9, 9, 9, 9}}, // out of range
    };
    for (const Case& test : cases) {
        // The table is const while the context takes pointers to mutable lights, so each round
        // works on its own copy. The copy lives until the end of the round, which covers the call
        // that reads it.
        std::vector<Scene_light> copy = test.lights;
        c.lights = {&sun};
        for (Scene_light& l : copy)
            c.lights.push_back(&l);
        EXPECT_EQ(choose_point_lights(c, item, shader, indices), test.count);
        EXPECT_EQ(std::vector<int>(indices, indices + 4), test.indices);
    }
    // The flag on the shader overrides the lights: the context still holds those of the last case,
    // and the count is zero.
    shader.flags = static_cast<std::int32_t>(shader_no_point_lights);
    EXPECT_EQ(choose_point_lights(c, item, shader, indices), 0);
}

// Variant 4 takes both an HDR technique and HDR switched on: the second row has only the first and
// the third row only the second, and neither gets 4. Rows four and five differ in the depth format
// alone, which decides between 2 and 1. The last row has no shadows and gets 0 although the depth
// format is there.
TEST_F(Mesh_drawing_test, TechniqueVariantChoice) {
    struct Case {
        bool technique_hdr, hdr_on;
        std::uint32_t shader_flags;
        int plants;
        bool shadows, d24s8;
        int variant;
    };
    const Case cases[] = {
        {true, true, shader_preshaded, 0, true, true, 4},
        {true, false, 0, 0, false, false, 0},
        {false, true, shader_preshaded, 0, true, true, 3},
        {false, false, shader_preshaded, 2, true, true, 2},
        {false, false, shader_preshaded, 2, true, false, 1},
        {false, false, 0, 0, false, true, 0},
    };
    for (const Case& test : cases) {
        qorHLSLTechnique t;
        t.flags = test.technique_hdr ? technique_has_hdr : 0;
        qorShader s;
        s.flags = static_cast<std::int32_t>(test.shader_flags);
        hdr_rendering = test.hdr_on;
        frame_options.realistic_shadows_on_plants = test.plants;
        render_device.d24s8_depth_textures = test.d24s8;
        EXPECT_EQ(technique_variant(t, s, test.shadows), test.variant);
    }
    // TearDown above puts frame_options back but not this global, so the test does it before
    // others can pick up the last case's value.
    hdr_rendering = false;
}

// The sun's shadow techniques read its map through the unit and matrix the context sets: a sun that
// casts shadows over a view that has them on takes them only once its map is set for the context.
// Before, they were taken with no map set, reading an unbound unit at every pixel for nothing.
TEST_F(Mesh_drawing_test, ShadowTechniquesOnlyWithTheSunsMapSet) {
    Scene_light sun;
    sun.kind = scene_light_directional;
    sun.diffuse[0] = sun.diffuse[1] = sun.diffuse[2] = 1.0f;
    sun.direction[2] = -1.0f;
    qorTexture map;
    map.loaded = 1;
    Scene_view_settings view;
    // Shadows are on and a texture is given in all three cases, so that the host's answer and the
    // texture's loaded flag are the only things that vary.
    view.shadows_enabled = 1;
    view.shadow_texture = &map;
    // Without this depth format a shadowed item takes the SHDW technique rather than SHDWNVIDIA,
    // which fixes the name expected in the last case.
    render_device.d24s8_depth_textures = false;
    struct Case {
        bool map_in_use, map_loaded;
        const char* technique;
    };
    struct Map_host : Null_render_host {
        bool map_in_use = false;
        bool outdoor_shadow_map_in_use() override { return map_in_use; }
    } host;
    // Stands in for the saving host while the test runs. It is declared after the host it refers
    // to, so it is destroyed first and the host is never left installed after its end.
    Scoped_render_host installed(host);
    for (const Case& test :
         {Case{false, true, "technique def_shader"}, Case{true, false, "technique def_shader"},
          Case{true, true, "technique def_shader_SHDW"}}) {
        host.map_in_use = test.map_in_use;
        map.loaded = test.map_loaded ? 1 : 0;
        Render_context& c = make_context();
        c.lights = {&sun};
        c.view_settings = &view;
        make_mesh(0)->render(c, qorFrame{});
        // Rendering a mesh only queues it; the effect is called from render_frame. Clearing here
        // keeps the calls of one frame and drops those of the case before.
        effect->calls.clear();
        graphics_frame.render_frame();
        graphics_frame.clear_render_contexts();
        EXPECT_EQ(effect_calls("technique"), std::vector<std::string>{test.technique})
            << test.map_in_use << test.map_loaded;
        // The matrix goes with the technique: it is set once when the map is both in use and
        // loaded, and not at all when either is missing.
        EXPECT_EQ(effect_calls("set matSunViewProj").size(), test.map_in_use && test.map_loaded ? 1u : 0u);
    }
}

// The first place in c.lights is read as the sun's. Here it holds a point light, so the sun's
// colour is sent as zero with a direction straight down, and that light is not passed on as a
// point light either.
TEST_F(Mesh_drawing_test, ContextLightsAndReflection) {
    Render_context& c = make_context();
    Scene_light first = point_light(1, 2, 3, 1);
    Scene_light second = point_light(4, 5, 6, 0.5f);
    c.lights = {&first, &second};
    c.camera.frame = qorFrame{}; // level: up axis (0, 1, 0) has no z
    graphics_manager.draw_context_with_effects(c, false, false);
    EXPECT_EQ(effect_calls("set vSunColor"), std::vector<std::string>{"set vSunColor 0 0 0 0"});
    EXPECT_EQ(effect_calls("set vSunDir"), std::vector<std::string>{"set vSunDir 0 0 -1 0"});
    // Only the second light reaches the point-light arrays.
    const std::vector<std::string> positions = effect_calls("set vLightPosDir");
    ASSERT_EQ(positions.size(), 1u);
    // Only the start is compared: the second light's position with a fourth component of 1, then a
    // zeroed entry for the next slot.
    EXPECT_EQ(positions[0].rfind("set vLightPosDir 4 5 6 1 0 0 0 0", 0), 0u);
    EXPECT_EQ(effect_calls("set reflection_factor"), std::vector<std::string>{"set reflection_factor 0"});

    effect->calls.clear();
    // The factor depends on how far this axis leans toward z. Level it gave 0, and with z at 1 it
    // gives 0.22.
    c.camera.frame.y_axis = qorVector{0, 0, 1, 0};
    graphics_manager.draw_context_with_effects(c, false, false);
    EXPECT_EQ(effect_calls("set reflection_factor"), std::vector<std::string>{"set reflection_factor 0.22"});
    EXPECT_FLOAT_EQ(reflection_factor_of(qorVector{1, 0, 0, 0}), 0.0f);
}

TEST_F(Mesh_drawing_test, TimeVarOnlyWhenChangedAndFogAtWaterLevel) {
    Render_context& c = make_context();
    // The shader's time is the clock divided by 100000, so 250000 arrives as 2.5.
    Clocks[application_clock] = 250000;
    graphics_manager.take_frame_time(); // as the frame does, with its lists
    graphics_manager.draw_context_with_effects(c, false, false);
    // The second draw finds the value already sent and leaves it alone, so a single set is
    // recorded for two draws.
    graphics_manager.draw_context_with_effects(c, false, false);
    EXPECT_EQ(effect_calls("set time_var"), std::vector<std::string>{"set time_var 2.5"});
    Clocks[application_clock] = 0;

    Scene_view_settings view;
    view.water_level = 5.0f;
    c.view_settings = &view;
    // Answers yes, so that the checks below turn on the eye's height and the context's flag alone.
    struct Underwater_host : Null_render_host {
        bool underwater_allowed() override { return true; }
    } host;
    Scoped_render_host installed(host);
    // The comparison is strict: an eye exactly at the water level of 5 is not under water, while
    // one at 4.99 is.
    c.camera.frame.o = qorVector{0, 0, 5.0f, 1};
    EXPECT_FALSE(camera_underwater(c));
    c.camera.frame.o.z = 4.99f;
    EXPECT_TRUE(camera_underwater(c));
    c.underwater_inverted = 1;
    EXPECT_FALSE(camera_underwater(c));
}

TEST_F(Mesh_drawing_test, LightDepthPassPairsSkinnedMeshesWithTheSkinShader) {
    // Assigning destroys the effect made in SetUp, and main_effect and the looked-up handles
    // belonged to that one. Both are renewed below before anything is drawn.
    effect = std::make_unique<platform::Recording_effect>(
        std::vector<std::string>{"render_to_light_depth_shader", "render_to_light_depth_skin_shader"},
        std::vector<std::string>(std::begin(effect_handle_names), std::end(effect_handle_names)));
    main_effect = effect.get();
    render_device.lookup_effect_handles();
    qorShader plain_depth, skin_depth;
    qorHLSLTechnique plain_technique, skin_technique;
    plain_technique.name = "render_to_light_depth_shader";
    skin_technique.name = "render_to_light_depth_skin_shader";
    plain_depth.technique = &plain_technique;
    skin_depth.technique = &skin_technique;
    // The flag is what pairs this depth shader with skinned meshes; the first case gives the mesh
    // the same flag and the second leaves it out.
    skin_depth.flags = static_cast<std::int32_t>(shader_skinned);
    graphics_manager.special_shaders[5] = &plain_depth;
    graphics_manager.special_shaders[6] = &skin_depth;
    struct Case {
        std::uint32_t shader_flags;
        const char* technique;
    };
    for (const Case& test : {Case{shader_skinned, "technique render_to_light_depth_skin_shader"},
                             Case{0, "technique render_to_light_depth_shader"}}) {
        Render_context& c = make_context();
        c.render_to_light_depth = 1;
        // The mesh's own technique is def_shader, which this effect does not have. The recorded
        // name must therefore come from the special shader that the pass puts in its place.
        make_mesh(test.shader_flags)->render(c, qorFrame{});
        effect->calls.clear();
        graphics_frame.render_frame();
        graphics_frame.clear_render_contexts();
        EXPECT_EQ(effect_calls("technique"), std::vector<std::string>{test.technique});
    }
    // The slots point at shaders local to this test, so they are emptied before those go out of
    // scope.
    graphics_manager.special_shaders[5] = graphics_manager.special_shaders[6] = nullptr;
}

// Without effects a stage takes its texture coordinates from the source its shader stage names, through
// the drawn item's texture transform when the stage asks for it; a first stage mapping camera-space
// normals or reflections is given the environment matrix instead.
TEST_F(Mesh_drawing_test, WithoutEffectsEachStageTakesItsCoordinateSourceAndTextureMatrix) {
    effects_enabled = false;
    enum Matrix { none, item_matrix, environment_matrix };
    struct Case {
        std::int32_t mode;
        std::uint32_t source; // ts_texcoord_index
        std::uint32_t transform;
        Matrix matrix;
    };
    // The rows come in pairs, without and with 0x100, the bit that asks for the item's transform.
    // For modes 32 and 48 the bit changes the transform state from 0 to 2, but the matrix is the
    // environment one either way.
    const Case cases[] = {
        {0, 0, 0, none},
        {0x100, 0, 2, item_matrix},
        {16, platform::texgen_sphere_map, 0, none},
        {16 | 0x100, platform::texgen_sphere_map, 2, item_matrix},
        {32, platform::texgen_camera_normal, 0, environment_matrix},
        {32 | 0x100, platform::texgen_camera_normal, 2, environment_matrix},
        {48, platform::texgen_camera_reflection, 0, environment_matrix},
        {48 | 0x100, platform::texgen_camera_reflection, 2, environment_matrix},
        {64, platform::texgen_camera_position, 0, none},
        {64 | 0x100, platform::texgen_camera_position, 2, item_matrix},
    };
    // Reads the value in effect after the frame: the last write of the state wins, and its value
    // is the text after the final space. The space that ends the prefix keeps state 1 from
    // matching state 11. A state never written gives a text no expected number equals, so the
    // check fails plainly.
    const auto last_state = [&](int state) {
        const std::vector<std::string> set = recorder.lines("stage 0 " + std::to_string(state) + " ");
        return set.empty() ? std::string("(unset)") : set.back().substr(set.back().rfind(' ') + 1);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Built directly rather than through make_mesh, which would flag the shader as an effect
        // shader.
        auto drawn = std::make_unique<Test_mesh>(3, 0, false);
        drawn->shader.stage_count = 1;
        drawn->shader.stages[0].texcoord_mode = c.mode;
        drawn->shader.stages[0].colour_op = 2 | 4 << 5; // the texture
        drawn->mesh.texture_transform.x_axis = {2.0f, 0.0f, 0.0f, 0.0f};
        drawn->mesh.texture_transform.o = {0.25f, 0.75f, 0.0f, 0.0f};
        Render_context& context = make_context();
        drawn->mesh.render(context, qorFrame{});
        meshes.push_back(std::move(drawn));
        recorder.journal.clear();
        // Fills the slot with a number none of the expected matrices contains, so that a matrix
        // not being set can be told from one being set.
        std::fill(std::begin(recorder.transforms[platform::transform_texture0]),
                  std::end(recorder.transforms[platform::transform_texture0]), -7.0f);
        graphics_frame.render_frame();
        graphics_frame.clear_render_contexts();
        EXPECT_EQ(last_state(platform::ts_texcoord_index), std::to_string(c.source));
        EXPECT_EQ(last_state(platform::ts_texture_transform), std::to_string(c.transform));
        const float* m = recorder.transforms[platform::transform_texture0];
        switch (c.matrix) {
        case none:
            EXPECT_EQ(m[0], -7.0f) << "no texture matrix set";
            break;
        case item_matrix:
            EXPECT_EQ(m[0], 2.0f);
            // The item's origin lands in the fourth row. Its own fourth component is 0, yet the
            // last element has to be 1, so it is not copied straight from the transform.
            EXPECT_EQ(m[12], 0.25f);
            EXPECT_EQ(m[13], 0.75f);
            EXPECT_EQ(m[15], 1.0f);
            break;
        case environment_matrix:
            // The camera's (here the world's) axes halved and turned a quarter about the first, centred.
            EXPECT_NEAR(m[0], 0.5f, 1e-6f);
            EXPECT_NEAR(m[6], 0.5f, 1e-6f);
            EXPECT_NEAR(m[9], -0.5f, 1e-6f);
            EXPECT_NEAR(m[5], 0.0f, 1e-6f);
            // Halving and then adding a half brings a component from the range -1 to 1 into 0 to
            // 1: -1 goes to 0, 0 to 0.5 and 1 to 1.
            EXPECT_EQ(m[12], 0.5f);
            EXPECT_EQ(m[13], 0.5f);
            break;
        }
    }
}

// A figure's shadow image without effects: colour and alpha of the first stage are the texture factor
// (the figure's shadow colour), the second stage passes it on, the third is off, whatever an ordinary
// item drew with before.
TEST_F(Mesh_drawing_test, WithoutEffectsAShadowImageTakesTheTextureFactorInColourAndAlpha) {
    effects_enabled = false;
    auto plain = std::make_unique<Test_mesh>(3, 0, false);
    // Uses all three stages, so the device is left with a third stage switched on and texture
    // operations in the first two. The shadow image has to write over each of them.
    plain->shader.stage_count = 3;
    for (qorShader_stage& stage : plain->shader.stages)
        stage.colour_op = stage.alpha_op = 4 | 4 << 5 | 1 << 8; // texture times diffuse
    Render_context& ordinary = make_context();
    plain->mesh.render(ordinary, qorFrame{});
    graphics_frame.render_frame();
    graphics_frame.clear_render_contexts();

    auto figure = std::make_unique<Test_mesh>(3, 0, false);
    Render_context& shadow = make_context();
    shadow.character_shadow = 1;
    // Matches the context's mask to the figure's own, so the figure is not passed over when it is
    // queued.
    shadow.render_mask = figure->mesh.visibility_mask;
    figure->mesh.render(shadow, qorFrame{});
    // From here the journal holds the shadow frame only. If that frame relied on something the
    // ordinary item had set, the reader below would return "(unset)" and the check would fail.
    recorder.journal.clear();
    graphics_frame.render_frame();
    graphics_frame.clear_render_contexts();
    const auto last = [&](int stage, int state) {
        const std::vector<std::string> set =
            recorder.lines("stage " + std::to_string(stage) + " " + std::to_string(state) + " ");
        return set.empty() ? std::string("(unset)") : set.back().substr(set.back().rfind(' ') + 1);
    };
    using namespace platform;
    const std::string select = std::to_string(op_select_arg1), factor = std::to_string(arg_texture_factor),
                      current = std::to_string(arg_current), off = std::to_string(op_disable);
    EXPECT_EQ(last(0, ts_colour_op), select);
    EXPECT_EQ(last(0, ts_colour_arg1), factor);
    EXPECT_EQ(last(0, ts_alpha_op), select);
    EXPECT_EQ(last(0, ts_alpha_arg1), factor);
    EXPECT_EQ(last(1, ts_colour_op), select);
    EXPECT_EQ(last(1, ts_colour_arg1), current);
    EXPECT_EQ(last(1, ts_alpha_op), select);
    EXPECT_EQ(last(1, ts_alpha_arg1), current);
    EXPECT_EQ(last(2, ts_colour_op), off);
    EXPECT_EQ(last(2, ts_alpha_op), off);
    // Handed to the fixture so that the meshes outlive the test body and are still there while
    // TearDown clears the frame.
    meshes.push_back(std::move(plain));
    meshes.push_back(std::move(figure));
}

// A depth image without effects: each item takes its diffuse texture and its colour as the texture
// factor; see-through items (visibility 0x8000) keep the depth before them and take alpha from their
// texture, the others write depth and subtract in the second stage.
TEST_F(Mesh_drawing_test, WithoutEffectsADepthImageSetsEachItemsDepthTextureAndAlpha) {
    effects_enabled = false;
    // Serves here as an ordinary loaded texture with a device texture behind it, not as something
    // drawn into.
    qorTexture* image = resource_manager.acquire_render_target(16, 16, platform::tf_a8r8g8b8,
                                                               texture_kind_render_target, 0, 0);
    ASSERT_TRUE(image && image->loaded);
    struct Case {
        std::uint32_t colour; // told apart by their texture factor
        std::uint32_t visibility;
        bool textured;
        const char* depth_block;
        std::uint32_t alpha0_op, alpha0_arg2, alpha1_op, alpha1_arg1;
    };
    using namespace platform;
    // In the last two rows the first stage passes the factor's alpha and the second subtracts it
    // from the factor's alpha again, which leaves zero. In the first two the second stage passes
    // on what it gets, so the alpha is the factor's, times the texture's where there is one. The
    // second argument is compared only where the operation is a modulate; elsewhere the table's
    // entry is not checked.
    const Case cases[] = {
        {0x11000001, 0x8000 | 1, true, "depth2", op_modulate, arg_texture, op_select_arg1, arg_current},
        {0x22000002, 0x8000 | 1, false, "depth2", op_select_arg1, arg_current, op_select_arg1, arg_current},
        {0x33000003, 1, true, "depth0", op_select_arg1, arg_current, op_subtract, arg_texture_factor},
        {0x44000004, 1, false, "depth0", op_select_arg1, arg_current, op_subtract, arg_texture_factor},
    };
    Render_context& depth = make_context();
    depth.render_to_depth = 1;
    // Covers both 0x8000 and 1, so see-through and solid items pass alike.
    depth.render_mask = 0xFFFF;
    std::vector<std::unique_ptr<Test_mesh>> drawn;
    for (const Case& c : cases) {
        drawn.push_back(std::make_unique<Test_mesh>(3, 0, false));
        Test_mesh& m = *drawn.back();
        m.shader.stage_count = 1;
        // An ordinary texture-times-diffuse stage, which the depth image must not take over: the
        // checks expect the texture factor there instead.
        m.shader.stages[0].colour_op = m.shader.stages[0].alpha_op = 4 | 4 << 5 | 1 << 8;
        m.material.textures[0] = c.textured ? image : nullptr;
        m.mesh.visibility_mask = c.visibility;
        m.mesh.colour = c.colour;
        m.mesh.render(depth, qorFrame{});
    }
    recorder.journal.clear();
    graphics_frame.render_frame();
    graphics_frame.clear_render_contexts();

    // The device's state at each draw, replayed from the journal.
    struct State {
        std::map<std::string, std::string> values;
    };
    // Keyed by texture factor, which differs in each case, so the result does not depend on the
    // order in which the frame sorts and draws the items.
    std::map<std::uint32_t, State> at_draw;
    State now;
    const std::string factor = std::string("rs ") + render_state_name(rs_texture_factor) + " ";
    // Device state lasts from one draw to the next, so the replay carries every value forward and
    // takes a copy at each draw. A stage line splits at its last space: "stage 0 1 4" becomes the
    // key "stage 0 1" with the value "4". A draw with no factor set before it would make stoul
    // throw, which also fails the test.
    for (const std::string& line : recorder.journal) {
        const auto starts = [&](const std::string& p) { return line.rfind(p, 0) == 0; };
        if (starts("block depth"))
            now.values["depth"] = line.substr(6);
        else if (starts("texture 0 "))
            now.values["texture"] = line.substr(10);
        else if (starts("stage "))
            now.values[line.substr(0, line.rfind(' '))] = line.substr(line.rfind(' ') + 1);
        else if (starts(factor))
            now.values["factor"] = line.substr(factor.size());
        else if (starts("draw "))
            at_draw[static_cast<std::uint32_t>(std::stoul(now.values["factor"]))] = now;
    }
    // Four entries mean each case was drawn with a factor of its own; a missing item or a factor
    // carried over from another would leave fewer.
    ASSERT_EQ(at_draw.size(), std::size(cases));
    const std::string bound = "#" + std::to_string(recorder.texture_id(image->get_device_texture(0.0f)));
    const auto stage = [](int s, Gfx_stage_state state) {
        return "stage " + std::to_string(s) + " " + std::to_string(static_cast<int>(state));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        // Looking up a key that was never written gives an empty string, so a state the pass
        // failed to set shows as a mismatch.
        std::map<std::string, std::string>& v = at_draw[c.colour].values;
        EXPECT_EQ(v["depth"], c.depth_block);
        EXPECT_EQ(v["texture"], c.textured ? bound : "none");
        EXPECT_EQ(v[stage(0, ts_colour_op)], std::to_string(op_select_arg1));
        EXPECT_EQ(v[stage(0, ts_colour_arg1)], std::to_string(arg_texture_factor));
        EXPECT_EQ(v[stage(0, ts_alpha_op)], std::to_string(c.alpha0_op));
        EXPECT_EQ(v[stage(0, ts_alpha_arg1)], std::to_string(arg_texture_factor));
        if (c.alpha0_op == op_modulate) {
            EXPECT_EQ(v[stage(0, ts_alpha_arg2)], std::to_string(c.alpha0_arg2));
        }
        EXPECT_EQ(v[stage(1, ts_alpha_op)], std::to_string(c.alpha1_op));
        EXPECT_EQ(v[stage(1, ts_alpha_arg1)], std::to_string(c.alpha1_arg1));
        if (c.alpha1_op == op_subtract) {
            EXPECT_EQ(v[stage(1, ts_alpha_arg2)], std::to_string(arg_current));
        }
        EXPECT_EQ(v[stage(2, ts_colour_op)], std::to_string(op_disable));
    }
    for (auto& m : drawn)
        meshes.push_back(std::move(m));
    resource_manager.release_render_target(image);
}

// The skin programs move each vertex by its bones into the world (the view and projection follow): the
// bones the effect gets are the model's palette placed at the mesh's world frame. A palette sent in the
// model's own space drew every skinned mesh (the characters' heads) at the world's origin; a skinned
// mesh without a palette still stands at its frame.
TEST_F(Mesh_drawing_test, SkinnedMeshesGetTheirBonesInWorldSpace) {
    qorFrame at;
    at.o = {10.0f, 20.0f, 0.5f, 1.0f};
    qorFrame raised; // bone 1: a metre up in the model
    raised.o = {0.0f, 0.0f, 1.0f, 1.0f};
    struct Case {
        bool palette;
        std::vector<float> first_bones; // bones 0 and 1: their translations
    };
    // With the palette, bone 0 is the identity and lands on the mesh's frame at 10, 20, 0.5, while
    // bone 1 adds its metre and lands at z 1.5. Without one, both matrices are the frame itself.
    for (const Case& test :
         {Case{true, {10, 20, 0.5f, 10, 20, 1.5f}}, Case{false, {10, 20, 0.5f, 10, 20, 0.5f}}}) {
        qorMesh* mesh = make_mesh(shader_skinned);
        if (test.palette) {
            mesh->bone_palette = {qorFrame{}, raised};
            mesh->bone_count = 2;
        }
        Render_context& c = make_context();
        mesh->render(c, at);
        effect->calls.clear();
        graphics_frame.render_frame();
        graphics_frame.clear_render_contexts();
        const std::vector<std::string> sets = effect_calls("set matWorldArray ");
        ASSERT_EQ(sets.size(), 1u) << test.palette;
        // Skips the 18 characters of the call's name with its closing space, leaving only the
        // numbers.
        std::istringstream words(sets[0].substr(18));
        std::vector<float> values;
        for (float f = 0; words >> f;)
            values.push_back(f);
        // A matrix is 16 floats, so two bones give 32. Without a palette the whole array of 32
        // matrices is sent, 512 floats, so whatever bone a vertex names, it finds the frame.
        ASSERT_EQ(values.size(), test.palette ? 32u : 512u);
        // Translations are the fourth row of each matrix: elements 12 to 14 for the first, and 16
        // further on for the second.
        const std::vector<float> translations = {values[12], values[13], values[14],
                                                 values[28], values[29], values[30]};
        EXPECT_EQ(translations, test.first_bones) << test.palette;
        EXPECT_EQ(values[0], 1.0f);
    }
}

// Water drawn into a colour target with a depth texture copies the target into the screen texture once
// a frame, at half the depth texture's size, and draws on into the target.
TEST_F(Mesh_drawing_test, WaterCopiesTheScreenOnceAFrame) {
    Render_context& c = make_context();
    c.colour_texture = resource_manager.acquire_render_target(64, 48, platform::tf_a8r8g8b8,
                                                              texture_kind_render_target, 0, 0);
    c.depth_texture =
        resource_manager.acquire_render_target(64, 48, platform::tf_r16f, texture_kind_render_target, 0, 0);
    ASSERT_TRUE(c.colour_texture && c.colour_texture->loaded && c.depth_texture && c.depth_texture->loaded);
    c.target_colour = c.colour_texture;
    qorTexture reflection;
    // Without a reflection texture the water would be skipped, as WaterWithoutReflectionIsNotDrawn
    // shows, and no copy would be made.
    c.reflection_texture = &reflection;
    for (int frame = 0; frame < 2; ++frame) {
        for (int i = 0; i < 2; ++i) {
            qorMesh* water = make_mesh(shader_time_animated);
            meshes.back()->material.flags |= 4;
            water->render(c, qorFrame{});
        }
        graphics_frame.render_frame();
        graphics_frame.clear_render_contexts();
    }
    ASSERT_NE(graphics_manager.screen_copy, nullptr);
    // Half of the 64 by 48 depth texture.
    EXPECT_EQ(graphics_manager.screen_copy->width, 32);
    EXPECT_EQ(graphics_manager.screen_copy->height, 24);
    const int from = platform::Null_texture_device::number_of(c.colour_texture->surface_for_drawing());
    const int to =
        platform::Null_texture_device::number_of(graphics_manager.screen_copy->surface_for_drawing());
    const std::string copy = "copy #" + std::to_string(from) + " #" + std::to_string(to) + " point";
    // Two frames with two water meshes each make four draws but only two copies: the second mesh
    // of a frame uses the copy made for the first.
    EXPECT_EQ(device.lines("copy"), (std::vector<std::string>{copy, copy}));
    EXPECT_EQ(recorder.lines("draw ").size(), 4u);
    EXPECT_EQ(graphics_manager.current_colour_target, nullptr); // the frame ends on the back buffer
    graphics_manager.release_postfx_targets();
    c.release_render_targets();
    // The texture is a local while the context lives on in the fixture, so the pointer is dropped
    // before it can dangle.
    c.reflection_texture = nullptr;
}

namespace {

// The shadow map's answer at the eye: the lit fraction it is given.
struct Half_lit_host : Null_render_host {
    // Changed by the test between cases. The override gives it back whatever points it is asked
    // about, and returns true to say that the shadow map had an answer.
    float lit = 1.0f;
    bool shadow_map_sun_visibility(const qorVector&, const qorVector&, float& fraction) override {
        fraction = lit;
        return true;
    }
};

} // namespace

// The sun's visibility (the flare's glare) eases toward twice the lit fraction at the eye. A frame of a
// tenth of a second or longer arrives there and goes no further: frames half a second long (a loaded
// machine) once overshot, and an eye lit a third of the way flipped between no glare and full glare
// from one frame to the next. Shorter frames ease a part of the way, as before.
TEST(Sun_visibility, LongFramesSettleWhereShortOnesLead) {
    Half_lit_host host;
    const Scoped_render_host installed(host);
    Scene_light sun;
    sun.kind = scene_light_directional;
    sun.direction[2] = -1.0f;
    Render_context view;
    view.lights = {&sun};
    struct Case {
        float lit, from, frame_seconds, after_one, after_four;
    };
    for (const Case& c : {Case{0.3f, 1.0f, 0.5f, 0.6f, 0.6f}, Case{0.3f, 0.0f, 0.5f, 0.6f, 0.6f},
                          Case{0.45f, 1.0f, 0.25f, 0.9f, 0.9f}, Case{0.0f, 1.0f, 2.0f, 0.0f, 0.0f},
                          Case{1.0f, 0.0f, 0.3f, 1.0f, 1.0f}, Case{0.3f, 1.0f, 0.05f, 0.8f, 0.625f}}) {
        SCOPED_TRACE(testing::Message()
                     << "lit " << c.lit << " from " << c.from << " frames of " << c.frame_seconds << " s");
        host.lit = c.lit;
        view.sun_visibility = c.from;
        render_frame_seconds = c.frame_seconds;
        update_sun_visibility(view);
        EXPECT_NEAR(view.sun_visibility, c.after_one, 1e-5f);
        // Starts at 1 because one update has already run, which makes four in all.
        for (int frame = 1; frame < 4; ++frame)
            update_sun_visibility(view);
        EXPECT_NEAR(view.sun_visibility, c.after_four, 1e-5f);
    }
    // A global that other tests read too, so it is put back to zero.
    render_frame_seconds = 0.0f;
}
