// Post effects on the recording device: technique names, the chain and its inputs, the smoothing
// ping-pong, depth of field switched per context, parameter sets and the effects' loading.
#include "platform/system/Path_resolver.h"
#include "qor/core/qorError.h"
#include "qor/render/Graphics_frame.h"
#include "qor/render/Mesh_drawing.h"
#include "qor/render/Post_effects.h"
#include "qor/render/Render_context.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorTexture.h"
#include "tests/qor/render/render_device_support.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Checks how post effects are chained, sized, wired together and loaded, using a recorder in place
// of a real device, so results are read back as names, numbers and journal lines instead of
// pictures. The fixture forces the global switches for an HDR view of 640 by 480, and a test
// changes the ones it is about. Rebuilding a context's targets fills the shared pass table and the
// context's own list of indices into it. Smoothing, the depth of field switch and the multisample
// resolve then work on that result, so the tests rebuild before they call them.
class Post_effects_test : public Render_device_test {
  protected:
    // The order matters: init_device itself decides effects_enabled and hdr_rendering from the
    // device's abilities and the options, so the switches are forced after it. Set before, they
    // could be overwritten.
    void SetUp() override {
        Render_device_test::SetUp();
        init_device();
        effects_enabled = true;
        hdr_rendering = true;
        // Depth effects start off so that the plain HDR chain carries no depth of field pass; the
        // tests that want one turn them on before their rebuild.
        depth_effects_rendering = false;
        frame_options.postfx_autoexp = 1;
        render_options.postfx_hdr = 1;
        context.viewport = {0, 0, 640, 480, 0.0f, 1.0f};
        context.post_effects = 1;
    }
    // The targets go back before the base class takes its device setup down. The switches, options
    // and pass table are globals that outlive the fixture, so they are reset here or the next test
    // would start with this one's chain.
    void TearDown() override {
        graphics_manager.release_postfx_targets();
        context.release_render_targets();
        hdr_rendering = depth_effects_rendering = effects_enabled = false;
        frame_options = Frame_options{};
        graphics_manager.postfx = Post_effect_state{};
        graphics_manager.earlyz_effect.reset();
        Render_device_test::TearDown();
    }
    // The context's chain holds indices and the names sit in the shared pass table, so both are
    // read here. The result is in chain order, and a technique used by two passes appears twice.
    std::vector<std::string> chain_names() const {
        std::vector<std::string> out;
        for (int pass : context.postfx_chain)
            out.push_back(graphics_manager.postfx.passes[pass].technique_name.c_str());
        return out;
    }
    // A member, so each test starts with a new context that has no targets yet.
    Render_context context;
};

} // namespace

// The digits stand for depth of field, the HDR mode and auto exposure. Auto exposure counts only
// along with HDR: (true, 0, true) ends in 0 although the last argument is true, while (false, 2,
// true) ends in 1.
TEST_F(Post_effects_test, FinalTechniqueNames) {
    EXPECT_EQ(postfx_final_technique_name(true, 0, true), "postFX_final_1_0_0");
    EXPECT_EQ(postfx_final_technique_name(false, 2, true), "postFX_final_0_2_1");
    EXPECT_EQ(postfx_final_technique_name(false, 1, false), "postFX_final_0_1_0");
}

TEST_F(Post_effects_test, HdrChainWithAutoExposureAndItsSmoothingPingPong) {
    // The second argument is the multisample type; with 0 the view draws straight into the colour
    // texture, which is why target_colour equals it below.
    graphics_manager.rebuild_context_targets(context, 0);
    // Two reductions to the average and maximum come before two smoothing passes of the same
    // technique. Both smoothing passes stay in the chain, and a skip mark decides which of them
    // rests in a frame.
    const std::vector<std::string> expected = {"postFX_Convert_FP2I",
                                               "postFX_Average",
                                               "postFX_AverageAvgMax",
                                               "postFX_AverageAvgMax",
                                               "postFX_AverageAvgMax_Smooth",
                                               "postFX_AverageAvgMax_Smooth",
                                               "postFX_brightPass_WithLuminance",
                                               "postFX_blurX",
                                               "postFX_blurY",
                                               "postFX_final_0_1_1"};
    EXPECT_EQ(chain_names(), expected);
    const Post_effect_state& s = graphics_manager.postfx;
    // The luminance targets shrink from 16 to 4 pixels, while the blur is a quarter of the view:
    // 640 / 4 = 160.
    EXPECT_EQ(s.passes[postfx_average_max1].width, 16);
    EXPECT_EQ(s.passes[postfx_average_max2].width, 4);
    EXPECT_EQ(s.passes[postfx_blur_x1].width, 160);
    ASSERT_NE(context.colour_texture, nullptr);
    EXPECT_EQ(context.target_colour, context.colour_texture);
    // Smoothing passes read the average of this frame and each other's result.
    EXPECT_EQ(s.passes[postfx_smoothing0].inputs[4], 5);
    // The input numbers match positions in the expected list counted from 0: the smoothing pair is
    // 4 and 5, so each names the other, and the second blur is 8.
    EXPECT_EQ(s.passes[postfx_smoothing1].inputs[4], 4);
    EXPECT_EQ(s.passes[postfx_final].inputs[1], 8); // the last blur
    EXPECT_EQ(s.passes[postfx_final].inputs[2], 4);

    // Each call swaps the roles of the pair. The first makes the bright pass and the final pass
    // read position 5 and skips smoothing0, whose target then still holds the earlier result that
    // smoothing1 reads. The second call turns the final pass back to 4 and skips smoothing1.
    graphics_manager.advance_smoothing();
    EXPECT_EQ(s.passes[postfx_bright_pass].inputs[4], 5);
    EXPECT_EQ(s.passes[postfx_final].inputs[2], 5);
    EXPECT_EQ(s.passes[postfx_smoothing0].skip, 1);
    graphics_manager.advance_smoothing();
    EXPECT_EQ(s.passes[postfx_final].inputs[2], 4);
    EXPECT_EQ(s.passes[postfx_smoothing1].skip, 1);
}

TEST_F(Post_effects_test, TinyViewportStillGetsPassesOfOnePixel) {
    // Whole-number division shrinks such a view to almost nothing: 5 / 4 is 1, but 3 / 4 is 0, and
    // no texture can have a side of 0. The sizes must therefore stop at 1, and the rebuild must
    // get through without a fatal error.
    context.viewport.width = 5;
    context.viewport.height = 3;
    EXPECT_EQ(fatal_text([&] { graphics_manager.rebuild_context_targets(context, 0); }), "(no fatal error)");
    EXPECT_EQ(graphics_manager.postfx.passes[postfx_blur_x1].width, 1);
    EXPECT_EQ(graphics_manager.postfx.passes[postfx_conversion].height, 1);
}

TEST_F(Post_effects_test, APassTargetThatCannotBeMadeSwitchesHdrOff) {
    // Textures made for one render path: the HDR one is in, the other waits for HDR to be off.
    put_file("Textures/sky_hdr.dds", make_dds(4, 4, 1));
    put_file("Textures/sky_ldr.dds", make_dds(4, 4, 1));
    qorTexture* hdr = add_texture("sky_hdr.dds", texture_only_with_hdr);
    qorTexture* ldr = add_texture("sky_ldr.dds", texture_not_with_hdr);
    // HDR is on at this point, so the reload takes in the first texture and passes over the
    // second. The two assertions below fix that starting state, without which the swap at the end
    // would prove nothing.
    resource_manager.reload_file_textures(resource_manager.module_folder);
    ASSERT_EQ(hdr->loaded, 1);
    ASSERT_EQ(ldr->loaded, 0);

    // The count is far above the number of targets in a chain, so a second try within the rebuild
    // cannot succeed by chance. It goes back to 0 right after the call.
    device.failing_creations = 1000;
    graphics_manager.rebuild_context_targets(context, 0);
    device.failing_creations = 0;
    // One failed target turns off the running switch and the saved options together, auto exposure
    // included, since it depends on HDR. If an option stayed on, it would no longer agree with
    // what is drawn.
    EXPECT_FALSE(hdr_rendering);
    EXPECT_EQ(render_options.postfx_hdr, 0);
    EXPECT_EQ(frame_options.postfx_autoexp, 0);
    EXPECT_GE(log_count("Disabled \"HDR Mode\": Could not create required render target"), 1);
    // With no target of its own the context must not keep a pointer to a half-made one.
    EXPECT_EQ(context.target_colour, nullptr);
    EXPECT_EQ(hdr->loaded, 0) << "given back with HDR";
    EXPECT_EQ(ldr->loaded, 1) << "loaded again for the path without HDR";
}

TEST_F(Post_effects_test, DepthOfFieldFollowsTheContextsRange) {
    hdr_rendering = false;
    depth_effects_rendering = true;
    graphics_manager.rebuild_context_targets(context, 0);
    // Auto exposure is still set in the frame options, yet the final name ends in 0 because HDR is
    // off.
    EXPECT_EQ(chain_names(), (std::vector<std::string>{"postFX_DofBlurLDR_Depth", "postFX_final_1_0_0"}));
    const int builds = graphics_manager.chain_builds;
    // A range this close to zero counts as no depth of field. The next run notices the difference
    // from the built chain and rebuilds it without the blur pass, and the final pass takes the
    // variant with a leading 0.
    context.dof_range = 0.00005f;
    graphics_manager.run_postfx(context, 0.1f);
    EXPECT_EQ(chain_names(), (std::vector<std::string>{"postFX_final_0_0_0"}));
    graphics_manager.run_postfx(context, 0.1f); // already without: no rebuild
    // The counter tells a rebuild from a plain run: two runs with the same small range add one
    // build, and two with the range back at 5 add one more, so the total is builds + 2. Rebuilding
    // in every frame would remake the targets each time.
    EXPECT_EQ(graphics_manager.chain_builds, builds + 1);
    context.dof_range = 5.0f;
    graphics_manager.run_postfx(context, 0.1f);
    graphics_manager.run_postfx(context, 0.1f);
    EXPECT_EQ(graphics_manager.chain_builds, builds + 2);
    EXPECT_EQ(chain_names(), (std::vector<std::string>{"postFX_DofBlurLDR_Depth", "postFX_final_1_0_0"}));
    // The blur is first in this short chain, so the final pass finds it at position 0. Its other
    // input is the scene's depth, named by a constant instead of a chain position.
    EXPECT_EQ(graphics_manager.postfx.passes[postfx_final].inputs[3], 0);
    EXPECT_EQ(graphics_manager.postfx.passes[postfx_final].inputs[4], postfx_input_depth);
}

TEST_F(Post_effects_test, ParameterSetsReloadOnceAndSmallFirstValuesLoadAs128) {
    put_file("earlyZ.fxo", "@vertex v\nvoid main() {}\n@fragment f\nvoid main() {}\n"
                           "@technique earlyz_normal_solid_shader v f\n");
    put_file("postFX.fx",
             "@parameter vec4 postFX_dummy\n@sampler 2d postFX_texture0 0\n"
             "@vertex v\nvoid main() {}\n@fragment f\nvoid main() {}\n@technique postFX_blurX v f\n");
    // The parameters reach the effect as macros when it is compiled, so a changed set needs a
    // reload. The second, equal set returns false and leaves the load count at 1.
    qorPostfx_params p;
    p.name = "pfx_test";
    p.params1[0] = 0.005f;
    EXPECT_TRUE(graphics_manager.set_postfx_params(p));
    EXPECT_FALSE(graphics_manager.set_postfx_params(p));
    EXPECT_EQ(graphics_manager.postfx.loads, 1);
    // The given 0.005 is replaced before the set becomes active, so the active values can differ
    // from the ones passed in. The comparison with the next set must allow for that, or the same
    // parameters would load again.
    EXPECT_EQ(graphics_manager.postfx.active.params1[0], 128.0f);
    EXPECT_NE(recorder.last_effect_macros.find("postfxParams1"), std::string::npos);
    // The file above defines just the first of the early depth techniques. One that is not found
    // gets the no_technique mark, and loading still succeeds.
    EXPECT_NE(graphics_manager.earlyz_techniques[0], platform::no_technique);
    EXPECT_EQ(graphics_manager.earlyz_techniques[1], platform::no_technique);
    EXPECT_NE(graphics_manager.postfx.texture_handles[0], platform::no_parameter);

    // A broken file: Retry once, then Cancel ends the program.
    put_file("postFX.fx", "@technique broken\n");
    struct Asking_host : Null_render_host {
        int asked = 0;
        // Counts first and compares afterwards: the first question gives 1 < 2, a retry, and the
        // second gives 2 < 2, a cancel. The file is therefore tried twice before the fatal error.
        bool ask_retry(const char*, const char*) override { return ++asked < 2; }
    } host;
    const Scoped_render_host scoped(host);
    EXPECT_EQ(fatal_text([] { graphics_manager.load_effect_files(); }), "Exiting...");
    EXPECT_EQ(host.asked, 2);
}

// "postFX.fx" comes from the module folder when it has one, else from the program folder; "earlyZ.fxo"
// always from the program folder.
TEST_F(Post_effects_test, TheModulesPostEffectFileWinsOverTheProgramFolders) {
    const std::string effect = "@vertex v\nvoid main() {}\n@fragment f\nvoid main() {}\n@technique t v f\n";
    put_file("program/earlyZ.fxo", effect);
    put_file("program/postFX.fx", effect);
    // A decoy: the module has its own early depth file, which must not be picked up in either
    // load.
    put_file("module/earlyZ.fxo", effect);
    struct Folder_host : Null_render_host {
        std::string module_folder() override { return "module/"; }
        std::string program_folder() override { return "program/"; }
    } host;
    const Scoped_render_host scoped(host);
    graphics_manager.load_effect_files();
    EXPECT_EQ(recorder.lines("effect"),
              (std::vector<std::string>{"effect program/earlyZ.fxo", "effect program/postFX.fx"}));
    put_file("module/postFX.fx", effect);
    // The module's file appears after the first load has already looked for it, so remembered
    // lookups are dropped first. Emptying the journal keeps the first load's lines out of the
    // second comparison.
    platform::clear_path_cache();
    recorder.take_journal();
    graphics_manager.load_effect_files();
    EXPECT_EQ(recorder.lines("effect"),
              (std::vector<std::string>{"effect program/earlyZ.fxo", "effect module/postFX.fx"}));
}

// Alpha to coverage is the vendors' render-state codes: on a device with D24S8 depth textures the
// adaptive tessellation state takes "ATOC" and 0, with DF24 the point size "A2M1" and "A2M0", else nothing.
TEST_F(Post_effects_test, AlphaToCoverageGoesThroughTheVendorsRenderStates) {
    struct Case {
        bool d24s8, df24;
        std::vector<std::string> lines;
    };
    const std::string atoc = std::to_string(platform::four_character_code("ATOC"));
    const std::vector<Case> cases = {
        {true, false, {"rs adaptive_tess_y " + atoc, "rs adaptive_tess_y 0"}},
        {false,
         true,
         {"rs point_size " + std::to_string(platform::four_character_code("A2M1")),
          "rs point_size " + std::to_string(platform::four_character_code("A2M0"))}},
        {false, false, {}},
    };
    for (const Case& c : cases) {
        render_device.d24s8_depth_textures = c.d24s8;
        render_device.df24_depth_textures = c.df24;
        recorder.take_journal();
        graphics_manager.set_alpha_to_coverage(true);
        // The switch is remembered even on a device that offers neither code and gets no render
        // state at all, as in the third case.
        EXPECT_TRUE(graphics_manager.alpha_to_coverage);
        graphics_manager.set_alpha_to_coverage(false);
        // Lines for both render states are gathered, so a code sent through the wrong state fails
        // the comparison as well as a missing one.
        std::vector<std::string> seen = recorder.lines("rs adaptive_tess_y");
        for (const std::string& line : recorder.lines("rs point_size"))
            seen.push_back(line);
        EXPECT_EQ(seen, c.lines) << c.d24s8 << c.df24;
    }
}

// Targets built with clearing are filled (depth of field white, HDR black, luminance 0xFF37FFFF, the
// context's own black, depth surfaces to the far plane); the multisampled view is copied, point
// filtered, into the colour texture the passes read.
TEST_F(Post_effects_test, ClearedTargetsAndTheMultisampleResolve) {
    depth_effects_rendering = true;
    render_device.multisample_counts = {2, 4};
    graphics_manager.postfx.multisample_type = 4;
    graphics_manager.postfx_countdown = 2; // the first rebuild clears
    // The type passed here agrees with the one stored in the post effect state, and the device
    // offers it among its counts. The context then has two colour textures: the multisampled one
    // is drawn into and the plain one is read by the passes.
    graphics_manager.rebuild_context_targets(context, 4);
    ASSERT_NE(context.msaa_colour_texture, nullptr);
    EXPECT_EQ(context.target_colour, context.msaa_colour_texture);
    // The journal names surfaces by number, so a texture is matched through the number of its
    // drawing surface.
    auto number = [](qorTexture* t) {
        return platform::Null_texture_device::number_of(t->surface_for_drawing());
    };
    const Post_effect_state& s = graphics_manager.postfx;
    // Counts the fills of one target with one value. The checks ask for at least one, since
    // clearing a target more than once does no harm.
    auto filled = [&](qorTexture* t, const char* value) {
        const std::string line = "fill #" + std::to_string(number(t)) + " " + value;
        return std::count(device.journal.begin(), device.journal.end(), line);
    };
    EXPECT_GE(filled(s.passes[postfx_depth_of_field].target, "FFFFFFFF"), 1);
    EXPECT_GE(filled(s.passes[postfx_bright_pass].target, "00000000"), 1);
    EXPECT_GE(filled(s.passes[postfx_smoothing1].target, "FF37FFFF"), 1);
    EXPECT_GE(filled(context.colour_texture, "00000000"), 1);
    EXPECT_GE(filled(context.msaa_depth_texture, "depth"), 1);

    device.journal.clear();
    graphics_manager.resolve_multisampled(context);
    const std::string copy = "copy #" + std::to_string(number(context.msaa_colour_texture)) + " #" +
                             std::to_string(number(context.colour_texture)) + " point";
    EXPECT_EQ(device.lines("copy"), std::vector<std::string>{copy});
    // A multisampled texture gone: multisampling goes off instead.
    context.msaa_colour_texture->loaded = 0;
    // The resolve checks that both ends are loaded before it copies. On a missing one it sets the
    // type to 0 instead of reading from a lost surface.
    graphics_manager.resolve_multisampled(context);
    EXPECT_EQ(graphics_manager.postfx.multisample_type, 0);
    // Only the mark was changed, not the texture, so it is set back before teardown releases the
    // targets.
    context.msaa_colour_texture->loaded = 1;
}

// Until the effect file is loaded no pass can bring a target's picture to the screen: the view draws
// straight into the back buffer (else the screen kept earlier frames' pictures under each new frame's
// UI). Once the file is loaded the view gets its targets.
TEST_F(Post_effects_test, AViewDrawsToTheScreenUntilTheEffectFileIsLoaded) {
    Render_context snapshot;
    snapshot.copy_for_frame(context);
    // Preparation works on the frame's copy but makes the targets on the context it was copied
    // from, so the test looks at both: the copy's post_effects drops to 0, while the original
    // keeps its wish for effects.
    graphics_manager.prepare_contexts(&snapshot, 1);
    EXPECT_EQ(snapshot.post_effects, 0);
    EXPECT_EQ(context.colour_texture, nullptr);
    EXPECT_EQ(context.target_colour, nullptr);

    put_file("earlyZ.fxo", "@vertex v\nvoid main() {}\n@fragment f\nvoid main() {}\n"
                           "@technique earlyz_normal_solid_shader v f\n");
    put_file("postFX.fx", "@sampler 2d postFX_texture0 0\n@vertex v\nvoid main() {}\n@fragment f\n"
                          "void main() {}\n@technique postFX_blurX v f\n");
    graphics_manager.load_effect_files();
    ASSERT_NE(graphics_manager.postfx.effect, nullptr);
    // Copied afresh because the first preparation cleared post_effects in the snapshot; the
    // original still has it at 1.
    snapshot.copy_for_frame(context);
    graphics_manager.prepare_contexts(&snapshot, 1);
    EXPECT_EQ(snapshot.post_effects, 1);
    EXPECT_NE(context.colour_texture, nullptr);
    EXPECT_EQ(context.target_colour, context.colour_texture);
}
