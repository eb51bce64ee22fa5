/*
 * Takes the application's graphics device through creation, mode choice, reset, full-screen
 * switching and cleanup against a scripted graphics system. A test sets config and the adapter
 * list first, then calls start_device or the single start-up steps, which go in the order
 * create_direct3d, create_window, choice of settings, initialize_3d_environment. Statuses queued
 * in create_results and reset_results are used up call by call, and later calls succeed again.
 * What the application asked for is read back from gfx_journal, which hands over the lines since
 * its last reading, and from boxes, the log and the present parameters.
 */
#include "program/src/services/Null_providers.h"
#include "program/src/driver/Application.h"

#include "program/src/shell/Config.h"
#include "program/src/shell/Render_command_queue.h"
#include "platform/gfx/Gfx_effect.h"
#include "qor/core/App_globals.h"
#include "qor/render/Post_effects.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorGraphics_manager.h"
#include "qor/render/qorRender_device.h"
#include "tests/program/src/driver/App_fixture.h"
#include "tests/support/Queued_ui_lines.h"
#include "tests/support/test_support.h"

namespace {

using platform::Gfx_format;

class Device_lifecycle_test : public Application_test {
  protected:
    // A full-screen start in the mode Config asks for.
    void start_fullscreen() {
        // Has to be set before start_device, which makes the device in whichever mode has been
        // chosen by then.
        app->start_fullscreen = true;
        start_device();
    }
};

} // namespace

// The refusal stays in force for the whole test, so the second attempt can succeed only because it
// asks for no samples.
TEST_F(Device_lifecycle_test, AMultisampledDeviceThatFailsIsMadeWithoutAndTheConfigIsRewritten) {
    config.antialiasing = 4;
    config.sample_quality = 1;
    gfx->refuse_multisampling = true;
    start_fullscreen();
    const std::vector<std::string> j = gfx_journal();
    // An assertion rather than an expectation, because j[0] and j[1] are indexed next.
    ASSERT_EQ(count_lines(j, "create_device"), 2);
    EXPECT_NE(j[0].find(" ms4 "), std::string::npos);
    EXPECT_NE(j[1].find(" ms0 "), std::string::npos);
    EXPECT_NE(log_text().find("WARNING: Could not create OpenGL device, retrying.. Code:"),
              std::string::npos);
    EXPECT_EQ(config.antialiasing, 0);
    EXPECT_EQ(config.sample_quality, 0);
    EXPECT_EQ(app->fullscreen_settings.multisample_type, 0);
    // The windowed settings lose their samples too, though only the full-screen device was tried.
    EXPECT_EQ(app->windowed_settings.multisample_type, 0);
    // Read back from disk, since the fields checked above show only the values in memory.
    const std::string file = read_file(app_globals.user_folder() + "/" + config_file_name);
    EXPECT_NE(file.find("antialiasing = 0\n"), std::string::npos);
    EXPECT_NE(file.find("sample_quality = 0\n"), std::string::npos);
}

TEST_F(Device_lifecycle_test, ASecondFailureWithoutMultisamplingIsFatal) {
    config.antialiasing = 8;
    // Two failures are queued: the first uses up the attempt with 8 samples, the second the retry
    // without them, and no third attempt follows.
    gfx->create_results = {platform::Gfx_status::out_of_video_memory, platform::Gfx_status::failed};
    app->start_fullscreen = true;
    // The start-up steps are called one by one so that the three before device creation are known
    // to succeed and the exception can come only from initialize_3d_environment.
    ASSERT_EQ(app->create_direct3d(), 0);
    ASSERT_EQ(app->create_window(), 0);
    ASSERT_EQ(app->choose_initial_settings(), 0);
    try {
        app->initialize_3d_environment();
        FAIL();
    } catch (const Fatal_error_exception& e) {
        EXPECT_STREQ(e.what(),
                     "Unable to create OpenGL device! Please check your configure and restart the game!");
    }
}

// A size of 0x0 gives 1920x1080, and 800x600 at 16 bits is matched in a 16-bit format. Sizes the
// adapter does not offer fall back: 1280x1024 keeps its width and becomes 1280x720, while 1000x600
// ends at 640x480. In full screen, force_vsync brings both the interval of one and a second back
// buffer.
TEST_F(Device_lifecycle_test, TheFullScreenModeComesFromConfig) {
    const struct {
        int width, height, bits, vsync;
        platform::Gfx_display_mode mode;
        int buffers;
        platform::Gfx_present_interval interval;
    } cases[] = {
        {0, 0, 32, 0, {1920, 1080, 60, Gfx_format::x8r8g8b8}, 1, platform::Gfx_present_interval::immediate},
        {800, 600, 16, 1, {800, 600, 60, Gfx_format::r5g6b5}, 2, platform::Gfx_present_interval::one},
        {1280,
         1024,
         32,
         0,
         {1280, 720, 60, Gfx_format::x8r8g8b8},
         1,
         platform::Gfx_present_interval::immediate},
        {1000,
         600,
         32,
         0,
         {640, 480, 60, Gfx_format::x8r8g8b8},
         1,
         platform::Gfx_present_interval::immediate},
    };
    ASSERT_EQ(app->create_direct3d(), 0);
    ASSERT_EQ(app->create_window(), 0);
    // The cases share one application, so each writes all four config fields and chooses the modes
    // anew before the parameters are built.
    for (const auto& c : cases) {
        config.display_width = c.width;
        config.display_height = c.height;
        config.display_bits = c.bits;
        config.force_vsync = c.vsync;
        ASSERT_TRUE(app->choose_display_mode(false, false));
        ASSERT_TRUE(app->find_windowed_mode(false, false));
        app->settings_windowed = false;
        app->build_present_parameters();
        EXPECT_EQ(app->fullscreen_settings.display_mode, c.mode) << c.width;
        EXPECT_EQ(app->present_params.back_buffer_count, c.buffers) << c.width;
        EXPECT_EQ(app->present_params.present_interval, c.interval) << c.width;
        EXPECT_EQ(app->present_params.back_buffer_width, c.mode.width);
        // Windowed, the combination's first interval counts, whatever force_vsync says.
        app->settings_windowed = true;
        app->build_present_parameters();
        EXPECT_EQ(app->present_params.present_interval, platform::Gfx_present_interval::immediate);
        EXPECT_EQ(app->present_params.back_buffer_count, 1);
    }
}

// Of the counts tried, 2 and 6 are accepted as they are, while 3 and 16 become 0 instead of being
// rounded to a neighbour.
TEST_F(Device_lifecycle_test, AntialiasingIsTakenOnlyInItsListedSteps) {
    ASSERT_EQ(app->create_direct3d(), 0);
    ASSERT_EQ(app->create_window(), 0);
    for (const auto& [asked, taken] : {std::pair{6, 6}, {3, 0}, {2, 2}, {16, 0}}) {
        config.antialiasing = asked;
        config.sample_quality = 3;
        ASSERT_TRUE(app->choose_display_mode(false, false));
        EXPECT_EQ(app->fullscreen_settings.multisample_type, taken) << asked;
        // The quality counts only along with an accepted sample count: asking for 6 keeps quality
        // 3, asking for 3 samples drops it to 0.
        EXPECT_EQ(app->fullscreen_settings.multisample_quality, taken ? 3 : 0) << asked;
    }
}

// The winner stands last in the first case and in the middle of the next two, so rank decides and
// not position: d24s8 beats d16, d24x8 beats d24s8, and d32 beats d24x4s4.
TEST_F(Device_lifecycle_test, TheBestRankedDepthFormatWins) {
    const struct {
        std::vector<Gfx_format> offered;
        Gfx_format chosen;
    } cases[] = {
        {{Gfx_format::d16, Gfx_format::d24s8}, Gfx_format::d24s8},
        {{Gfx_format::d24s8, Gfx_format::d24x8, Gfx_format::d16}, Gfx_format::d24x8},
        {{Gfx_format::d15s1, Gfx_format::d32, Gfx_format::d24x4s4}, Gfx_format::d32},
        {{Gfx_format::x8r8g8b8, Gfx_format::a8r8g8b8}, Gfx_format::x8r8g8b8}, // unranked: the first stays
    };
    for (const auto& c : cases) {
        // Each case needs a fresh application and adapter list. The formats go in after SetUp,
        // which renews the list, and before start_device, which chooses from it. The test
        // framework's own SetUp and TearDown around the body keep the pairs balanced.
        TearDown();
        SetUp();
        for (auto& combo : gfx->adapter_list[0].devices[0].combos)
            combo.depth_stencil_formats = c.offered;
        start_device();
        EXPECT_EQ(app->windowed_settings.depth_stencil_format, c.chosen);
        EXPECT_EQ(app->present_params.depth_stencil_format, c.chosen);
        bool windowed;
        Gfx_format depth;
        // Both arguments are outputs and start uninitialized, so the call has to fill them.
        app->get_device_mode(windowed, depth);
        EXPECT_TRUE(windowed);
        EXPECT_EQ(depth, c.chosen);
    }
}

// The application's service hands a line to the UI's message queue in the colour it is given.
TEST_F(Device_lifecycle_test, APostedGameMessageGoesToTheUiQueueInItsColour) {
    Queued_ui_lines ui_lines;
    app->post_game_message("Device reset.", 0xFFFF8888u);
    const std::vector<Queued_ui_lines::Line> lines = ui_lines.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Device reset.");
    EXPECT_EQ(lines[0].colour, 0xFFFF8888u);
}

TEST_F(Device_lifecycle_test, ResetsDropMultisamplingForDepthEffectsAndWaitWhileTheDeviceIsLost) {
    start_device();
    // Set directly in the windowed settings, since the running device is windowed and a reset
    // builds its parameters from them.
    app->windowed_settings.multisample_type = 4;
    gfx_journal();
    // Post-effect targets (HDR or depth effects) take the samples themselves.
    for (const auto& [hdr, depth, reset] :
         {std::tuple{false, false, "reset 1912x1012 ms4"}, std::tuple{true, false, "reset 1912x1012 ms0"},
          std::tuple{false, true, "reset 1912x1012 ms0"}}) {
        hdr_rendering = hdr;
        depth_effects_rendering = depth;
        ASSERT_EQ(app->reset_3d_environment(), 0);
        // Reading the journal in each round also empties it. Otherwise the ms0 line of the second
        // case would satisfy the third.
        EXPECT_TRUE(has_line(gfx_journal(), reset)) << hdr << depth;
    }
    hdr_rendering = depth_effects_rendering = false;

    gfx->cooperative_level = platform::Gfx_status::device_lost;
    request_device_reset();
    // A lost device is no error: the call answers 0, notes the loss and leaves the request
    // standing, so that a later call can do the reset.
    EXPECT_EQ(app->reset_3d_environment(), 0);
    EXPECT_TRUE(app->device_lost);
    EXPECT_FALSE(has_line(gfx_journal(), "reset"));
    EXPECT_TRUE(is_device_reset_requested()) << "the reset is still to be done";

    gfx->cooperative_level = platform::Gfx_status::ok;
    // Only one failure is queued, so the first call returns the memory error and the second
    // succeeds, which clears the request and restores the device objects.
    gfx->reset_results = {platform::Gfx_status::out_of_video_memory};
    EXPECT_EQ(app->reset_3d_environment(), result_out_of_video_memory);
    EXPECT_EQ(app->reset_3d_environment(), 0);
    EXPECT_FALSE(is_device_reset_requested());
    EXPECT_TRUE(app->device_objects_restored);
}

// The main, early-Z and post effects hear of a reset on both sides of it; one not loaded is passed over,
// and none hears of it while effects are off.
TEST_F(Device_lifecycle_test, TheEffectsFollowADeviceReset) {
    start_device();
    platform::Recording_effect main;
    main_effect = &main;
    graphics_manager.earlyz_effect = std::make_unique<platform::Recording_effect>();
    graphics_manager.postfx.effect = std::make_unique<platform::Recording_effect>();
    // The manager owns these two effects; the plain pointers only give access to their recorded
    // calls. After postfx.effect is reset below, postfx must not be used again.
    auto* earlyz = static_cast<platform::Recording_effect*>(graphics_manager.earlyz_effect.get());
    auto* postfx = static_cast<platform::Recording_effect*>(graphics_manager.postfx.effect.get());
    const bool effects_before = effects_enabled;
    effects_enabled = true;
    ASSERT_EQ(app->reset_3d_environment(), 0);
    for (const platform::Recording_effect* effect : {&main, earlyz, postfx})
        EXPECT_EQ(effect->calls, (std::vector<std::string>{"device lost", "device reset"}));
    graphics_manager.postfx.effect.reset();
    ASSERT_EQ(app->reset_3d_environment(), 0);
    // Each reset adds two calls, so the count goes from 2 to 4 even with the post effect gone, and
    // stays at 4 once effects are off.
    EXPECT_EQ(main.calls.size(), 4u);
    EXPECT_EQ(main.calls[2], "device lost");
    effects_enabled = false;
    ASSERT_EQ(app->reset_3d_environment(), 0);
    EXPECT_EQ(main.calls.size(), 4u) << "effects off: none hears of the reset";
    effects_enabled = effects_before;
    // The pointer is global while main is a local of this test, so it must not keep the address
    // after the body ends.
    main_effect = nullptr;
    graphics_manager.earlyz_effect.reset();
}

TEST_F(Device_lifecycle_test, AFailedToggleReturnsToAWindowAndIsFatal) {
    start_device();
    gfx->reset_results = {platform::Gfx_status::failed};
    // The device starts windowed, so the toggle tries full screen. The failure is returned as an
    // error code, and the box announces the exit.
    EXPECT_EQ(app->toggle_fullscreen(), app_error_reset_failed);
    EXPECT_TRUE(app->windowed);
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].text,
              "Could not reset the OpenGL device.\n\nThis application will now exit.");
}

TEST_F(Device_lifecycle_test, ANewDisplaySizeSwitchesTheFullScreenModeAndAskForAReset) {
    config.display_width = 1280;
    config.display_height = 720;
    start_fullscreen();
    ASSERT_FALSE(app->windowed);
    gfx_journal();
    // Clears any request left from the start, so the one found below must come from
    // apply_display_mode.
    clear_device_reset_request();
    config.display_width = 800;
    config.display_height = 600;
    // In full screen the new size is applied at once by a reset, and a further reset is still
    // requested for later.
    EXPECT_EQ(app->apply_display_mode(), 0);
    EXPECT_EQ(app->fullscreen_settings.display_mode.width, 800);
    EXPECT_TRUE(has_line(gfx_journal(), "reset 800x600"));
    EXPECT_TRUE(app->window->is_fullscreen());
    EXPECT_TRUE(is_device_reset_requested());

    // A refused reset is shown and the game goes on.
    clear_device_reset_request();
    config.display_width = 1280;
    config.display_height = 720;
    gfx->reset_results = {platform::Gfx_status::failed};
    EXPECT_EQ(app->apply_display_mode(), app_error_reset_failed);
    ASSERT_EQ(boxes.requests.size(), 1u);
    // The same error code as for a failed toggle, but here the box must not announce an exit.
    EXPECT_EQ(boxes.requests[0].text.find("This application will now exit."), std::string::npos);
    EXPECT_TRUE(is_device_reset_requested());
}

TEST_F(Device_lifecycle_test, AWindowedGameOnlyAsksForAReset) {
    start_device();
    gfx_journal();
    clear_device_reset_request();
    config.display_width = 800;
    config.display_height = 600;
    EXPECT_EQ(app->apply_display_mode(), 0);
    // In a window the new size leads to no immediate reset; only the request is left behind.
    EXPECT_FALSE(has_line(gfx_journal(), "reset"));
    EXPECT_TRUE(is_device_reset_requested());
}

TEST_F(Device_lifecycle_test, AFailingHardwareDeviceGivesWayToAWindowedReferenceDevice) {
    // A copy of the hardware device with only its type changed, so it offers the same combinations
    // and can take over when the single queued failure hits the hardware device.
    platform::Gfx_device_info reference = gfx->adapter_list[0].devices[0];
    reference.type = platform::Gfx_device_type::reference;
    gfx->adapter_list[0].devices.push_back(reference);
    gfx->create_results = {platform::Gfx_status::not_available};
    start_device();
    const std::vector<std::string> j = gfx_journal();
    EXPECT_TRUE(has_line(j, "create_device 0 hardware"));
    EXPECT_TRUE(has_line(j, "create_device 0 reference vp2 1912x1012 ms0 windowed"));
    EXPECT_EQ(app->device_description, "REF (simulated hw vp)");
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].icon, platform::Box_icon::warning);
    EXPECT_NE(boxes.requests[0].text.find("Switching to the reference rasterizer"), std::string::npos);
}

TEST_F(Device_lifecycle_test, DescriptionAndFailuresOfTheDeviceObjects) {
    start_device();
    EXPECT_EQ(app->device_description, "HAL (hw vp): Null adapter");
    EXPECT_EQ(app->inits, 1);
    EXPECT_EQ(app->restores, 1);

    // Objects still alive when the device goes are reported.
    std::unique_ptr<platform::Gfx_font> kept = app->device->create_font("Arial", 9, false);
    app->cleanup_3d_environment();
    EXPECT_NE(log_text().find(" Non-Zero Reference Count! "), std::string::npos);
    EXPECT_EQ(app->deletes, 1);
    EXPECT_EQ(app->device, nullptr);
    kept.reset();

    // A failed restore invalidates, cleans up and answers the error.
    const int invalidates = app->invalidates;
    // The value is arbitrary; it shows that the error from the restore comes back unchanged.
    app->restore_result = -7;
    EXPECT_EQ(app->initialize_3d_environment(), -7);
    EXPECT_EQ(app->invalidates, invalidates + 1);
    EXPECT_EQ(app->device, nullptr);
    EXPECT_FALSE(app->device_objects_inited);
}

TEST_F(Device_lifecycle_test, AMissingGraphicsSystemOrDeviceIsFatal) {
    app->gfx_factory = [](platform::Window_system&, platform::Gfx_status& status) {
        status = platform::Gfx_status::failed;
        return std::unique_ptr<platform::Gfx_system>();
    };
    EXPECT_EQ(app->create_direct3d(), app_error_no_graphics_system);
    ASSERT_EQ(boxes.requests.size(), 1u);
    // Searching backwards from position 0 can match only there, so this checks how the text
    // begins.
    EXPECT_EQ(boxes.requests[0].text.rfind("Could not initialize OpenGL.", 0), 0u);

    // Brings back a working factory and adapter list after the failing factory set above.
    TearDown();
    SetUp();
    // The device stays listed but has no combinations, which is enough to make it incompatible;
    // the graphics system is then given up again.
    gfx->adapter_list[0].devices[0].combos.clear();
    EXPECT_EQ(app->create_direct3d(), app_error_no_compatible_devices);
    EXPECT_EQ(app->gfx, nullptr);
}
