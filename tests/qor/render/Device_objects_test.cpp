// Device set-up on the recording device: the main effect's file and loading, buffer sizes, widescreen.
#include "qor/core/App_host.h"
#include "qor/core/Engine_log.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Render_host.h"
#include "qor/render/Shadow_map.h"
#include "tests/qor/render/render_device_support.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using namespace platform;

namespace {

// Read in binary so the compiled effect's bytes survive unchanged. If the file cannot be opened
// the result is an empty string and no error is raised here, so the first sign of trouble is the
// effect failing to load in the calling test.
std::string bundled_effect() {
    std::ifstream file(std::string(SORV_GENERATED_DIR) + "/zrv_2a.fxo", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Filled by recording_log below and shared by all the tests here, which is why SetUp empties it
// before each one.
std::vector<std::pair<std::string, std::uint32_t>> messages;

// Stands in for the game's message log and keeps each text with its colour. The object has static
// lifetime, so the reference handed to set_message_log stays valid after the test body ends.
struct Recording_log : Message_log {
    void post_game_message(const char* text, std::uint32_t colour) override {
        messages.emplace_back(text, colour);
    }
} recording_log;

class Device_objects_test : public Render_device_test {
  protected:
    void SetUp() override {
        Render_device_test::SetUp();
        messages.clear();
        set_message_log(recording_log);
    }
    void TearDown() override {
        // shadow_map outlives a test, and loading the main effect resizes it, for instance to a
        // width of 8192 at quality 3. Without this the next test would start from the last one's
        // size.
        shadow_map.choose_size(0, 1024, 1024); // the map's size before any device
        Render_device_test::TearDown();
    }
};

} // namespace

// The files pile up, and each one added outranks those before it: first the plain name, then the
// module's precompiled effect, then the module's source effect. Adding the strongest first would
// hide the other two. Their content is only "x" because choosing a path does not load the effect.
TEST_F(Device_objects_test, AModulesOwnEffectWins) {
    resource_manager.module_folder = "Modules/Test/";
    put_file("zrv_2a.fxo", "x");
    EXPECT_EQ(main_effect_path(resource_manager.module_folder, caps, true), "zrv_2a.fxo");
    put_file("Modules/Test/zrv_2a.fxo", "x");
    EXPECT_EQ(main_effect_path(resource_manager.module_folder, caps, true), "Modules/Test/zrv_2a.fxo");
    put_file("Modules/Test/zrv.fx", "x");
    EXPECT_EQ(main_effect_path(resource_manager.module_folder, caps, true), "Modules/Test/zrv.fx");
}

// Works on its own Gfx_caps, so the fixture's caps stay as they were. With all the 2a and 2b
// abilities present the second argument decides: true gives 2a, false gives 2b. When one set is
// incomplete the other is chosen whatever the argument says.
TEST_F(Device_objects_test, ThePixelShaderCapsChooseThePrecompiledEffect) {
    Gfx_caps c;
    c.pixel_shader_temporaries = 32;
    c.no_texture_instruction_limit = true;
    c.arbitrary_swizzle = c.gradient_instructions = c.no_dependent_read_limit = true;
    EXPECT_STREQ(precompiled_effect_name(c, true), "zrv_2b.fxo"); // no predication
    c.predication = true;
    EXPECT_STREQ(precompiled_effect_name(c, true), "zrv_2a.fxo");
    EXPECT_STREQ(precompiled_effect_name(c, false), "zrv_2b.fxo");
    c.pixel_shader_temporaries = 22;
    EXPECT_STREQ(precompiled_effect_name(c, true), "zrv_2a.fxo");
    EXPECT_STREQ(precompiled_effect_name(c, false), "zrv_2a.fxo"); // fewer than 32 temporaries
    // 40 temporaries would be enough for 2b, so the texture instruction limit alone turns the
    // choice to 2a here.
    c.pixel_shader_temporaries = 40;
    c.no_texture_instruction_limit = false;
    EXPECT_STREQ(precompiled_effect_name(c, false), "zrv_2a.fxo");
}

TEST_F(Device_objects_test, TheMainEffectLoadsWithEveryHandleAndItsShadowAndGammaValues) {
    put_file("zrv_2a.fxo", bundled_effect());
    render_options.gamma = 2.5f;
    // Quality 2 leads to the 4096 map expected below.
    struct Quality_host : Null_render_host {
        int shadow_map_quality() override { return 2; }
    } host;
    // Declared after host, so it is destroyed first and the host is never left installed after its
    // own lifetime has ended.
    const Scoped_render_host use_host(host);
    init_device();
    ASSERT_EQ(init_main_effect(), 0);
    ASSERT_NE(main_effect, nullptr);
    EXPECT_EQ(recorder.lines("effect "), std::vector<std::string>{"effect zrv_2a.fxo"});
    // Printing the name of the failing handle matters because the index alone says little when the
    // table is reordered.
    for (int i = 0; i < effect_handle_count; ++i)
        EXPECT_NE(render_device.effect_handles[i], no_parameter) << effect_handle_names[i];
    EXPECT_EQ(warnings_with("hlsl_data_handles"), 0);
    // The cast holds because the recording device makes the effects in this fixture. This is a
    // reference, so it also shows the calls made on the effect later in the test.
    const auto& calls = static_cast<Recording_effect*>(main_effect)->calls;
    // The whole list is compared, so an extra or reordered call fails as well. The values follow
    // from the set-up: one texel of a 4096 map is 1 / 4096 = 0.000244140625, printed to six
    // digits, and the inverse of gamma 2.5 is 1 / 2.5 = 0.4.
    EXPECT_EQ(calls, (std::vector<std::string>{"set fShadowMapNextPixel 0.000244141",
                                               "set fShadowMapSize 4096", "set output_gamma 2.5 2.5 2.5 2.5",
                                               "set output_gamma_inv 0.4 0.4 0.4 0.4"}));
    // The state manager sees the effect's programs and textures.
    recorder.journal.clear();
    main_effect->set_technique(main_effect->find_technique("def_shader"));
    main_effect->set_texture(render_device.effect_handles[eh_diffuse_texture], nullptr);
    main_effect->begin_pass(0);
    // The second pass asks for the programs already set, so the journal must still hold a single
    // program line.
    main_effect->begin_pass(0);
    EXPECT_EQ(recorder.lines("program").size(), 1u);
    EXPECT_EQ(recorder.lines("texture 2 none").size(), 1u);
}

// The size doubles with each quality step from 1024, so quality 3 gives 1024 * 8 = 8192, and is
// then held to the largest texture: with a limit of 4096 the same quality gives 4096. A limit of 0
// means no limit, not a map of size 0.
TEST_F(Device_objects_test, TheShadowParametersFollowTheMapQualityWithinTheDevicesLargestTexture) {
    put_file("zrv_2a.fxo", bundled_effect());
    struct Quality_host : Null_render_host {
        int quality = 0;
        int shadow_map_quality() override { return quality; }
    } host;
    const Scoped_render_host use_host(host);
    const struct {
        int quality;
        int largest_texture; // 0: the device does not say
        const char* size;
    } cases[] = {{0, 0, "1024"}, {1, 0, "2048"}, {3, 0, "8192"}, {3, 4096, "4096"}, {1, 1024, "1024"}};
    for (const auto& c : cases) {
        host.quality = c.quality;
        // Quality and caps are set before init_device and init_main_effect, since the size is
        // worked out while these run.
        caps.max_texture_size = c.largest_texture;
        init_device();
        ASSERT_EQ(init_main_effect(), 0);
        const auto& calls = static_cast<Recording_effect*>(main_effect)->calls;
        // Only the size is looked for, as the other recorded calls vary with it or have their own
        // test above.
        EXPECT_NE(std::find(calls.begin(), calls.end(), std::string("set fShadowMapSize ") + c.size),
                  calls.end())
            << "quality " << c.quality << ", largest texture " << c.largest_texture;
        EXPECT_EQ(shadow_map.width, std::atoi(c.size));
        // Each case needs its own device and effect, so this one's are dropped before the loop
        // goes round.
        reset_device_objects();
    }
}

// Covers the two kinds of trouble. A technique that names a missing stage stops the program with a
// fatal message, while missing parameters only make init_main_effect return 1 instead of 0.
TEST_F(Device_objects_test, ABrokenEffectIsFatal) {
    put_file("zrv_2a.fxo", "@technique t vs ps\n");
    init_device();
    EXPECT_EQ(fatal_text([] { load_main_effect_or_fail(); }), "Unable to compile the effect file.");
    // The fatal text is general, so the log has to carry the file, the line and the stage that was
    // not found.
    EXPECT_NE(logged().find("zrv_2a.fxo: line 1: no vertex stage \"vs\""), std::string::npos) << logged();
    // An effect without some parameters loads, with a warning per missing one.
    put_file("zrv_2a.fxo", "@parameter vec4 vMaterialColor\n@vertex vs\n@fragment ps\n@technique t vs ps\n");
    EXPECT_EQ(init_main_effect(), 1);
    // The effect declares a single parameter, and the 49 are the handles it leaves unresolved.
    // Adding a name to the handle table changes this count.
    EXPECT_EQ(warnings_with("hlsl_data_handles"), 49);
}

// The reader answers 0 for a key it does not know, and read_buffer_sizes hands that on unchanged.
// It is create_shared_buffers that copes with it: 0 ends as a capacity of 245760, while 250000 is
// used as given.
TEST_F(Device_objects_test, MissingBufferKeysPassZero) {
    const Buffer_sizes sizes = read_buffer_sizes([](const char* key) -> std::int64_t {
        return std::string(key) == "new_buffer_size_regular_dynamic" ? 250000 : 0;
    });
    EXPECT_EQ(sizes.regular_static, 0);
    EXPECT_EQ(sizes.regular_dynamic, 250000);
    init_device();
    create_shared_buffers(sizes);
    EXPECT_EQ(graphics_manager.static_capacity[1], 245760u);
    EXPECT_EQ(graphics_manager.dynamic_capacity[1], 250000u);
}

// The factor is 4/3 divided by the buffer's width over height. For 1280 by 720 that is 1.3333 /
// 1.7778 = 0.75, below the threshold of 0.8, and for 1024 by 768 it is 1, above it. A message is
// posted only when the layout changes.
TEST_F(Device_objects_test, AWiderBackBufferTurnsTheWidescreenLayoutOnOnce) {
    struct Widescreen_host : Null_render_host {
        bool widescreen_option_on() override { return true; }
        float widescreen_threshold() override { return 0.8f; }
    } host;
    struct Language : Null_app_host {
        const char* find_translation(const char* key) override {
            return std::string(key) == "ui_widescreen_mode_on" ? "Widescreen layout on" : nullptr;
        }
    } language;
    Scoped_render_host use_host(host);
    Scoped_app_host use_language(language);
    check_widescreen(1024, 768);
    EXPECT_FLOAT_EQ(screen_metrics.aspect_factor, 1.0f);
    EXPECT_TRUE(messages.empty());
    check_widescreen(1280, 720);
    // The same size again must not post a second message, hence the count of one below.
    check_widescreen(1280, 720);
    EXPECT_FLOAT_EQ(screen_metrics.aspect_factor, 0.75f);
    EXPECT_TRUE(screen_metrics.widescreen);
    // 720 / 1280 = 0.5625, whose root is also 0.75. It equals the aspect factor only by chance of
    // this size.
    EXPECT_FLOAT_EQ(screen_metrics.sqrt_height_over_width, std::sqrt(0.5625f));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, "Widescreen layout on");
    EXPECT_EQ(messages[0].second, 0xFFFFFFFFu);
    // The line breaks on both sides make this match a whole log line and not a part of a longer
    // one.
    EXPECT_EQ(log_count("\nWidescreen layout on\n"), 1);
    // Back to 4:3: the other text, here the key itself for want of a translation.
    check_widescreen(800, 600);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].first, "ui_widescreen_mode_off");
}

// Makes one of each kind of device object, then checks that invalidating and deleting, in that
// order, frees them and clears the global pointers.
TEST_F(Device_objects_test, DeletingTheDeviceObjectsLeavesNothingOnTheDevice) {
    put_file("zrv_2a.fxo", bundled_effect());
    init_device();
    ASSERT_EQ(init_main_effect(), 0);
    create_shared_buffers(Buffer_sizes{});
    // Placing a mesh puts the shared buffers to real use. The mesh is still alive when the device
    // objects go, so nothing may depend on meshes being destroyed first.
    Test_mesh mesh(30, 1, false);
    bool ok = true;
    ASSERT_TRUE(graphics_manager.prepare_frame_geometry({&mesh.mesh}, ok));
    // The early-Z and post effects are the device's too: left to the exit-time destructors they were
    // freed after the device.
    put_file("earlyZ.fxo", "@vertex v\nvoid main() {}\n@fragment f\nvoid main() {}\n"
                           "@technique earlyz_normal_solid_shader v f\n");
    put_file("postFX.fx",
             "@vertex v\nvoid main() {}\n@fragment f\nvoid main() {}\n@technique postFX_blurX v f\n");
    // The flag is global and is raised only around the loading of the two effects.
    effects_enabled = true;
    graphics_manager.load_effect_files();
    effects_enabled = false;
    // Without these two checks the null checks at the end would also pass if the effects had never
    // loaded.
    ASSERT_NE(graphics_manager.earlyz_effect, nullptr);
    ASSERT_NE(graphics_manager.postfx.effect, nullptr);
    renderer_invalidate_device_objects();
    renderer_delete_device_objects();
    EXPECT_EQ(recorder.live_render_objects(), 0);
    EXPECT_EQ(main_effect, nullptr);
    EXPECT_EQ(fx_state_manager, nullptr);
    EXPECT_EQ(graphics_manager.earlyz_effect, nullptr);
    EXPECT_EQ(graphics_manager.postfx.effect, nullptr);
}

TEST_F(Device_objects_test, TheCursorComesFromTheCursorTextureWithItsTipAtOneOne) {
    std::ifstream file(std::string(SORV_GENERATED_DIR) + "/Textures/cursor.dds", std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    Gfx_image image;
    // No file has been put in place yet, so neither the module's nor the common cursor is found
    // and the call reports failure.
    EXPECT_FALSE(read_cursor_image("Modules/Test/", image));
    put_file("Textures/cursor.dds", bytes.str());
    ASSERT_TRUE(read_cursor_image("Modules/Test/", image));
    ASSERT_EQ(image.width, 32);
    EXPECT_EQ(image.rgba[3], 0);                  // (0, 0) clear
    // Pixels are stored row by row, four bytes each, so the alpha of (1, 1) in a 32 wide image is
    // byte (32 + 1) * 4 + 3 = 135.
    EXPECT_EQ(image.rgba[(32 + 1) * 4 + 3], 255); // the tip
    // A module's own cursor wins; one that does not read is passed over.
    put_file("Modules/Test/Textures/cursor.dds", make_dds(8, 8, 1, 1, false, 0xFF00FF00));
    ASSERT_TRUE(read_cursor_image("Modules/Test/", image));
    EXPECT_EQ(image.width, 8);
    EXPECT_EQ(image.rgba[1], 255); // green, as R, G, B, A
    put_file("Modules/Test/Textures/cursor.dds", "not a texture");
    ASSERT_TRUE(read_cursor_image("Modules/Test/", image));
    // The module's file is now damaged, and a width of 32 shows that the common cursor was read in
    // its place.
    EXPECT_EQ(image.width, 32);
}
