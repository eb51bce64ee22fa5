// The device state cache on the recording device: what reaches the device, and what the cache saves.
#include "qor/core/qorFrame.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorShader.h"
#include "qor/render/qorTexture.h"
#include "tests/qor/render/render_device_support.h"

using namespace platform;

// Checks that state changes reach the device once and that repeated ones are held back, by
// comparing the recorder's journal and the effect's list of calls with the exact lines expected.
// Most tests bring the device up, empty the journal so that setup lines don't count, make calls
// and compare. Calls are often made twice, since the cache shows itself only in what the second
// one leaves out. Other tests cover the state tables, capability checks, shader fallback and the
// view matrix. A cached value must match what the device holds, so frame starts and default blocks
// also reset what is remembered.
TEST_F(Render_device_test, ApplyingABlockTwiceReachesTheDeviceOnce) {
    init_device();
    recorder.journal.clear();
    render_device.apply_blend_block(1);
    render_device.apply_blend_block(1);
    render_device.apply_depth_block(false, true);
    render_device.apply_depth_block(false, true);
    render_device.apply_raster_block(4);
    render_device.apply_raster_block(4);
    EXPECT_EQ(recorder.journal, (std::vector<std::string>{"block blend1", "block depth1", "block raster4"}));
}

TEST_F(Render_device_test, BlocksHoldTheirTables) {
    init_device();
    // Zero times the source plus the source colour times the destination leaves the product of the
    // two: 0.5 drawn over 0.5 gives 0.25.
    const qorBlend_block& multiply = render_device.blend_blocks[3];
    EXPECT_TRUE(multiply.enabled);
    EXPECT_EQ(multiply.source, blend_zero);
    EXPECT_EQ(multiply.destination, blend_src_colour);
    EXPECT_FALSE(render_device.blend_blocks[0].enabled);
    EXPECT_EQ(render_device.blend_blocks[4].source, blend_one);
    // Depth blocks by test and write; raster 2 and 3 scissor, 4 wireframe.
    EXPECT_FALSE(render_device.depth_blocks[1].test);
    // The index adds 1 when the depth test is off and 2 when writing is off, so block 0 does both.
    // This is why apply_depth_block(false, true) picks block 1, and a material without depth write
    // gets block 2.
    EXPECT_TRUE(render_device.depth_blocks[1].write);
    EXPECT_FALSE(render_device.depth_blocks[2].write);
    EXPECT_TRUE(render_device.raster_blocks[3].scissor);
    EXPECT_FALSE(render_device.raster_blocks[1].scissor);
    EXPECT_EQ(render_device.raster_blocks[4].fill, fill_wireframe);
    const Gfx_sampler_state& border = render_device.sampler_blocks[12].state;
    EXPECT_EQ(border.address_u, 4);
    EXPECT_EQ(border.mip_filter, 0);
    EXPECT_EQ(render_device.sampler_blocks[15].state.mip_lod_bias, -1.0f);
    EXPECT_EQ(render_device.postfx_sampler_blocks[4].state.min_filter, 1);
}

TEST_F(Render_device_test, AlphaTestModesSetOnlyWhatChanges) {
    init_device();
    recorder.journal.clear();
    render_device.set_alpha_test_mode(1);
    // Switching on sends both the switch and the reference value.
    EXPECT_EQ(recorder.take_journal(), (std::vector<std::string>{"rs alpha_test 1", "rs alpha_ref 8"}));
    render_device.set_alpha_test_mode(3);
    // The test is already on, so going from mode 1 to 3 sends just the new reference. The
    // references don't rise with the mode number: 1 is 8, 2 is 136 and 3 is 251.
    EXPECT_EQ(recorder.take_journal(), (std::vector<std::string>{"rs alpha_ref 251"}));
    render_device.set_alpha_test_mode(3);
    EXPECT_TRUE(recorder.take_journal().empty());
    render_device.set_alpha_test_mode(2);
    EXPECT_EQ(recorder.take_journal(), (std::vector<std::string>{"rs alpha_ref 136"}));
    render_device.set_alpha_test_mode(0);
    // Switching off leaves the reference alone, since it has no effect while the test is off.
    EXPECT_EQ(recorder.take_journal(), (std::vector<std::string>{"rs alpha_test 0"}));
}

TEST_F(Render_device_test, AnisotropicFilteringFollowsTheOption) {
    // Set before init_device because the option is read when the sampler blocks are made. A later
    // change shows after restore, which makes them again.
    render_options.anisotropic_filtering = 0;
    init_device();
    EXPECT_EQ(render_device.sampler_blocks[2].state.min_filter, 2);
    EXPECT_EQ(render_device.sampler_blocks[2].state.max_anisotropy, 0);
    EXPECT_EQ(render_device.sampler_blocks[14].state.min_filter, 2);
    render_options.anisotropic_filtering = 1;
    render_device.restore();
    // With the option on, the minifying filter goes from linear (2) to anisotropic (3) and the
    // limit from 0 to 4.
    EXPECT_EQ(render_device.sampler_blocks[2].state.min_filter, 3);
    EXPECT_EQ(render_device.sampler_blocks[2].state.max_anisotropy, 4);
    // With effects the defaults are applied right after they are made.
    EXPECT_EQ(recorder.lines("block sampler").size(), 2u * sampler_block_count);
}

TEST_F(Render_device_test, CullFollowsTheContextAndTheKind) {
    init_device();
    // Kind 0 takes the context's own direction, 1 the opposite one and 2 no culling. A context
    // that culls nothing has no opposite, so kind 1 leaves it at none. In the journal 1 is none, 2
    // clockwise and 3 counter-clockwise.
    const struct {
        std::uint32_t context;
        int kind;
        const char* line; // null: nothing reaches the device
    } cases[] = {
        {cull_clockwise, 0, nullptr},         {cull_clockwise, 1, "rs cull 3"},
        {cull_clockwise, 2, "rs cull 1"},     {cull_counter_clockwise, 0, "rs cull 3"},
        {cull_counter_clockwise, 1, nullptr}, {cull_none, 1, "rs cull 1"},
    };
    for (const auto& c : cases) {
        // Each case starts with clockwise as the remembered state, so a null line means that the
        // result came out clockwise again. Counter-clockwise with kind 1 is such a case.
        render_device.current_cull = cull_clockwise;
        render_device.context_cull = c.context;
        recorder.journal.clear();
        render_device.set_cull(c.kind);
        if (c.line)
            EXPECT_EQ(recorder.journal, std::vector<std::string>{c.line}) << c.context << " " << c.kind;
        else
            EXPECT_TRUE(recorder.journal.empty()) << c.context << " " << c.kind;
    }
}

TEST_F(Render_device_test, StageWordsUnpackIntoOperationAndArguments) {
    // The recorder is attached directly, without init_device, so the journal starts with no setup
    // lines.
    render_device.device = &recorder;
    // Modulate (4), the texture (code 4) by the texture factor (code 5).
    const std::uint32_t word = 4 | 4 << 5 | 5 << 8;
    // The codes in the word are not the device's values: texture code 4 becomes 2 and factor code
    // 5 becomes 3. Operation and arguments go to stage states 0, 1 and 2.
    render_device.set_colour_op(0, word);
    EXPECT_EQ(recorder.take_journal(),
              (std::vector<std::string>{"stage 0 0 4", "stage 0 1 2", "stage 0 2 3"}));
    render_device.set_colour_op(0, word);
    // Sent to a stage past the last one handled, the word is dropped without a device call.
    render_device.set_alpha_op(3, word); // beyond stage 2
    EXPECT_TRUE(recorder.take_journal().empty());
    // Alpha uses stage states 3, 4 and 5. Code 1 becomes 0, the diffuse colour, and the second
    // argument, left at code 0, becomes 1, so every code goes through the table, zero included.
    render_device.set_alpha_op(1, 2 | 1 << 5); // select the diffuse colour
    EXPECT_EQ(recorder.take_journal(),
              (std::vector<std::string>{"stage 1 3 2", "stage 1 4 0", "stage 1 5 1"}));
}

TEST_F(Render_device_test, ParameterCachesResetAtTheStartOfAFrame) {
    init_device();
    use_effect();
    effect->calls.clear();
    render_device.set_material_colour(0xFF336699);
    render_device.set_material_colour(0xFF336699);
    ASSERT_EQ(effect->calls.size(), 1u);
    // The bytes are alpha, red, green and blue from the top: 0x33 is 51, and 51 / 255 = 0.2, then
    // 0.4 and 0.6, with alpha 0xFF as 1.
    EXPECT_EQ(effect->calls[0], "set vMaterialColor 0.2 0.4 0.6 1");
    // Setting the defaults forgets the remembered parameters. The same colour must then go out
    // again, because the effect's values can't be relied on across frames.
    render_device.set_default_render_states();
    effect->calls.clear();
    render_device.set_material_colour(0xFF336699);
    EXPECT_EQ(effect->calls, std::vector<std::string>{"set vMaterialColor 0.2 0.4 0.6 1"});
}

TEST_F(Render_device_test, DefaultStatesWithEffectsSetLightCountGammaAndSamplers) {
    // Chosen so that gamma and its inverse differ clearly: 2 and 1 / 2 = 0.5, each spread over all
    // four components.
    render_options.gamma = 2.0f;
    init_device();
    use_effect();
    effect->calls.clear();
    // The default samplers are bound when this mark is set; without it the count of 16 below would
    // not be sure.
    render_device.sampler_defaults_dirty = 1;
    recorder.journal.clear();
    render_device.set_default_render_states();
    EXPECT_EQ(effect->calls, (std::vector<std::string>{"set iLightPointCount 0", "set output_gamma 2 2 2 2",
                                                       "set output_gamma_inv 0.5 0.5 0.5 0.5"}));
    EXPECT_EQ(recorder.lines("block sampler").size(), 16u);
    EXPECT_EQ(recorder.lines("rs alpha_func").size(), 1u);
    EXPECT_EQ(recorder.lines("block depth0").size(), 1u);
    EXPECT_EQ(recorder.lines("block blend0").size(), 1u);
    EXPECT_EQ(recorder.lines("rs cull 2").size(), 1u);
}

TEST_F(Render_device_test, LightIndicesAreSetWhenOneOfTheCountedChanges) {
    init_device();
    use_effect();
    effect->calls.clear();
    // Four values are passed whatever the count. The count limits the comparison, not what is
    // sent: the first call counts 2 and still sends all four.
    const int first[4] = {3, 1, 0, 0};
    render_device.set_light_indices(first, 2);
    render_device.set_light_indices(first, 2);
    // With a count of 0 there is nothing to compare, so nothing is sent.
    render_device.set_light_indices(first, 0);
    const int second[4] = {3, 1, 7, 0};
    render_device.set_light_indices(second, 2); // the third is not counted
    // Now the third index counts and 7 differs from the remembered 0, so the whole set goes out.
    // Had the call before it stored the 7 without sending it, this change would be missed.
    render_device.set_light_indices(second, 3);
    EXPECT_EQ(effect->calls,
              (std::vector<std::string>{"set iLightIndices 3 1 0 0", "set iLightIndices 3 1 7 0"}));
}

TEST_F(Render_device_test, AMissingParameterIsOneWarningAndItsSettersDoNothing) {
    init_device();
    use_effect({"debug_vector"});
    // The first check limits the total to one warning and the second ties it to the entry of the
    // missing parameter. Both come before the next use_effect, which leaves out another parameter.
    EXPECT_EQ(warnings_with("hlsl_data_handles"), 1);
    EXPECT_EQ(warnings_with("Warning: hlsl_data_handles[49] is not valid"), 1);
    use_effect({"vMaterialColor"});
    effect->calls.clear();
    render_device.set_material_colour(0xFFFFFFFF);
    EXPECT_TRUE(effect->calls.empty());
    // The lookup reports failure when a handle is missing, but the others stay usable; the missing
    // one just turns its setter into a no-op.
    EXPECT_FALSE(render_device.lookup_effect_handles());
}

TEST_F(Render_device_test, MaterialsChooseDepthAlphaTestAndSpecular) {
    init_device();
    use_effect();
    qorShader shader;
    shader.flags = static_cast<std::int32_t>(shader_hlsl | shader_specular);
    qorMaterial material;
    // Bit 0x8 leads to depth block 2, test without write, and 0x2000 to alpha-test mode 2 with its
    // reference of 136.
    material.flags = 0x8 | 0x2000; // no depth write, alpha-test mode 2
    material.specular_power = 12.0f;
    material.specular_red = 0.5f;
    recorder.journal.clear();
    effect->calls.clear();
    render_device.apply_material_with_effects(material, shader);
    EXPECT_EQ(recorder.journal,
              (std::vector<std::string>{"block depth2", "rs alpha_test 1", "rs alpha_ref 136"}));
    EXPECT_EQ(effect->calls,
              (std::vector<std::string>{"set fMaterialPower 12", "set vSpecularColor 0.5 0 0 1"}));

    // Without effects: the fixed-function material gets twice the power and half the colour, and the
    // stage after the shader's last is disabled.
    shader.flags = static_cast<std::int32_t>(shader_specular);
    shader.stage_count = 1;
    // The shader uses stage 0 alone. Stage 1 must be disabled for both colour and alpha, or it
    // would go on with whatever an earlier material left in it.
    shader.stages[0] = {0, 4, 2, 0, 0};
    material.flags = 0x800;
    recorder.journal.clear();
    render_device.apply_material_without_effects(material, shader, 0.0f);
    // Power 12 becomes 24 and red 0.5 becomes 0.25, so the two paths get different numbers from
    // the same material.
    EXPECT_EQ(recorder.lines("material"), std::vector<std::string>{"material 24 0.25 0 0"});
    EXPECT_EQ(recorder.lines("rs normalize").size(), 1u);
    EXPECT_EQ(recorder.lines("stage 1 0 1").size(), 1u);
    EXPECT_EQ(recorder.lines("stage 1 3 1").size(), 1u);
}

TEST_F(Render_device_test, ReleasingTheDeviceObjectsFreesEveryBlock) {
    init_device();
    // The total is the sum of the five block tables, so a block that was not made, or an object
    // made twice, shows here before the release is tried.
    EXPECT_EQ(recorder.live_render_objects(), sampler_block_count + postfx_sampler_block_count +
                                                  blend_block_count + depth_block_count + raster_block_count);
    render_device.release_device_objects();
    EXPECT_EQ(recorder.live_render_objects(), 0);
}

// Three conditions must hold together: a high enough vertex shader version, 16 streams and the
// option. Each failing case breaks exactly one of them, 15 streams being one short.
TEST_F(Render_device_test, EffectsAreInUseOnlyWhenTheDeviceAndTheOptionAllowThem) {
    const struct {
        int vertex_shaders, streams, option;
        bool expected;
    } cases[] = {{0x300, 16, 1, true}, {0x300, 16, 0, false}, {0x300, 15, 1, false}, {0x100, 16, 1, false}};
    for (const auto& c : cases) {
        // Clears the earlier decision along with the device; otherwise the first case's answer
        // would stand for the rest.
        reset_device_objects();
        caps.vertex_shader_version = c.vertex_shaders;
        caps.max_streams = c.streams;
        render_options.use_vertex_shaders = c.option;
        init_device();
        EXPECT_EQ(effects_enabled, c.expected) << c.vertex_shaders << " " << c.streams << " " << c.option;
        // Decided once per run: a later restore keeps it.
        render_options.use_vertex_shaders = !c.option;
        // The option is now the reverse of what the case began with, so a restore that decided
        // again would change the answer in the cases where the option matters.
        render_device.restore();
        EXPECT_EQ(effects_enabled, c.expected);
    }
}

TEST_F(Render_device_test, CapabilitiesComeFromTheFormatsTheDeviceOffers) {
    render_options.postfx_hdr = 1;
    init_device();
    EXPECT_TRUE(render_device.supports_hdr());
    EXPECT_TRUE(hdr_rendering);
    EXPECT_TRUE(render_device.d24s8_depth_textures);
    EXPECT_FALSE(render_device.df24_depth_textures);
    reset_device_objects();
    // Refusing this one format for targets with automatic mipmaps is enough to rule out HDR, while
    // depth effects don't depend on it and stay available.
    recorder.refused_formats.emplace_back(tf_r16f, Gfx_format_use::render_target_auto_mipmaps);
    init_device();
    EXPECT_FALSE(render_device.supports_hdr());
    EXPECT_TRUE(render_device.supports_depth_effects());
    // The display depth is looked at again on restore, and 16 bits rule out depth effects.
    render_options.display_bits = 16;
    render_device.restore();
    EXPECT_FALSE(render_device.supports_depth_effects());
}

TEST_F(Render_device_test, AssembledPixelShadersGiveWayToTheirAlternativesWithoutAMaker) {
    effects_enabled = false;
    pixel_shader_factory = nullptr;
    qorShader* plain = add_shader("def_shader_ffp", 0);
    add_shader("def_shader", shader_hlsl);
    // The list names the shaders to fall back on. The effect shader added above is also present,
    // but it is not in the list and must not be chosen.
    qorShader* water = add_shader("water_ps", shader_pixel_shader, {"def_shader_ffp"});
    EXPECT_FALSE(water->is_usable());
    EXPECT_EQ(resource_manager.resolve_shader("water_ps"), plain);
    platform::Recording_pixel_shader_factory factory;
    pixel_shader_factory = &factory;
    // Usability is worked out when asked, not stored with the shader, so the same object becomes
    // usable once there is a factory.
    EXPECT_TRUE(water->is_usable());
}

TEST_F(Render_device_test, TheViewTransformIsTheInverseOfTheCameraFrame) {
    render_device.device = &recorder;
    qorFrame frame;
    // Turned a quarter about z and moved to (1, 2, 3).
    frame.x_axis = qorVector{0, 1, 0, 0};
    frame.y_axis = qorVector{-1, 0, 0, 0};
    frame.z_axis = qorVector{0, 0, 1, 0};
    frame.o = qorVector{1, 2, 3, 1};
    render_device.set_transform_view(frame);
    const float* m = render_device.view_matrix;
    // A point at the frame's origin lands at the view's origin; one along its x axis on view x.
    auto transform = [m](float x, float y, float z, int column) {
        return x * m[column] + y * m[4 + column] + z * m[8 + column] + m[12 + column];
    };
    EXPECT_FLOAT_EQ(transform(1, 2, 3, 0), 0.0f);
    EXPECT_FLOAT_EQ(transform(1, 2, 3, 1), 0.0f);
    EXPECT_FLOAT_EQ(transform(1, 2, 3, 2), 0.0f);
    // The offset from the origin is (0, 1, 0), which is the frame's x axis, so view x is 1. In the
    // next check (-1, 0, 0) is its y axis, so view y is 1. A matrix that was not inverted would
    // fail these.
    EXPECT_FLOAT_EQ(transform(1, 3, 3, 0), 1.0f);
    EXPECT_FLOAT_EQ(transform(0, 2, 3, 1), 1.0f);
    EXPECT_FLOAT_EQ(m[15], 1.0f);
    EXPECT_EQ(recorder.lines("transform 1").size(), 1u);
}

// The effect path samples each material texture on the unit the effect file names, whose default
// block may wrap: a texture's clamp flags must reach that unit's sampler, or a blob or shadow image
// stretched over large faces repeats across them. Each unit keeps its own.
TEST_F(Render_device_test, EachTexturesClampFlagsReachTheSamplerOfItsUnit) {
    init_device();
    use_effect();
    effects_enabled = true;
    qorTexture blob, tiled, half;
    // The three textures cover clamping in both directions, in v alone and in neither, so the two
    // directions are seen to work apart from each other.
    blob.flags = texture_clamp_u | texture_clamp_v;
    half.flags = texture_clamp_v;
    // The stage is the sampler unit each setter must write to. The numbers don't follow the order
    // of the setters: the first diffuse texture is on 2 and the second on 1.
    const struct {
        const char* name;
        int stage;
        void (*set)(qorTexture*);
    } units[] = {
        {"diffuse", 2, [](qorTexture* t) { render_device.set_diffuse_texture(t); }},
        {"diffuse 2", 1, [](qorTexture* t) { render_device.set_diffuse_texture_2(t); }},
        {"specular", 3, [](qorTexture* t) { render_device.set_specular_texture(t); }},
        {"cube", 4, [](qorTexture* t) { render_device.set_cubic_texture(t); }},
        {"environment", 5, [](qorTexture* t) { render_device.set_env_texture(t); }},
        {"normal", 9, [](qorTexture* t) { render_device.set_normal_texture(t); }},
    };
    for (const auto& unit : units) {
        SCOPED_TRACE(unit.name);
        const Gfx_sampler_state& base = render_device.sampler_blocks[unit.stage].state;
        // Filters and anisotropy come from the unit's default block, and just the addressing
        // varies. A clamp flag that replaced the whole sampler state would show up as changed
        // filters.
        auto expected = [&](int u, int v) {
            return "sampler " + std::to_string(unit.stage) + " " + std::to_string(base.min_filter) + " " +
                   std::to_string(base.mag_filter) + " " + std::to_string(base.mip_filter) + " " +
                   std::to_string(u) + " " + std::to_string(v) + " " + std::to_string(base.max_anisotropy) +
                   " 0";
        };
        recorder.journal.clear();
        unit.set(&blob);
        // Clamping is 3 in both directions, in place of the block's own modes.
        EXPECT_EQ(recorder.lines("sampler"), std::vector<std::string>{expected(3, 3)});
        recorder.journal.clear();
        unit.set(&blob);
        EXPECT_TRUE(recorder.lines("sampler").empty()) << "unchanged";
        unit.set(&half);
        // Moving from both directions to v alone must give u its default back, not keep the clamp
        // of the texture before.
        EXPECT_EQ(recorder.lines("sampler"), std::vector<std::string>{expected(base.address_u, 3)});
        recorder.journal.clear();
        unit.set(&tiled);
        EXPECT_EQ(recorder.lines("sampler"),
                  std::vector<std::string>{expected(base.address_u, base.address_v)})
            << "the unit's own addressing again";
    }
    // Unit 2 wraps by default; a clamped texture on another unit leaves it alone.
    ASSERT_EQ(render_device.sampler_blocks[2].state.address_u, 1);
    // The loop left unit 2 with the unclamped texture, so this clamps it again before the journal
    // is emptied.
    render_device.set_diffuse_texture(&blob);
    recorder.journal.clear();
    render_device.set_diffuse_texture_2(&tiled);
    // Unit 1 already has its own addressing and unit 2 is still clamped, so neither call has
    // anything to send. One memory shared by all units would make both write again.
    render_device.set_diffuse_texture(&blob);
    EXPECT_TRUE(recorder.lines("sampler").empty());
    // The default blocks bind the unit's own sampler again: the next clamped texture sets its own.
    render_device.sampler_defaults_dirty = 1;
    // Binding the default blocks undoes the clamp on the device, so the remembered addressing has
    // to be dropped with it. If it were kept, the same texture would seem unchanged and would
    // repeat across its face.
    render_device.apply_default_samplers();
    recorder.journal.clear();
    render_device.set_diffuse_texture(&blob);
    EXPECT_EQ(recorder.lines("sampler").size(), 1u);
}
