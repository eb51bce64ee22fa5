/*
 * Checks the application frame from window creation to shutdown by feeding it window events,
 * messages and error codes. The tests then read back the journals of the null window and graphics
 * systems, the recorded message boxes and the engine log. Taking a journal also empties it, so a
 * test drops the start-up lines first and then sees what its next step caused. Tests that need a
 * device call start_device; those of the window and the benchmark make the first steps themselves.
 */
#include "program/src/driver/Application.h"

#include "platform/system/User_folders.h"
#include "platform/dialogs/Dialog.h"
#include "program/src/driver/Program_dialogs.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/shell/Config.h"
#include "program/src/driver/Device_settings_dialog.h"
#include "program/src/driver/Framework_timer.h"
#include "qor/core/qorThread.h"
#include "program/src/shell/Render_sync.h"
#include "program/src/services/Null_providers.h"
#include "qor/core/App_globals.h"
#include "qor/ui/qorUI_manager.h"
#include "tests/program/src/driver/App_fixture.h"
#include "tests/support/test_support.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

// The buffer goes in holding the bare file name and comes back holding the full path, so it needs
// room for the longest user path and its terminator.
std::string perf_path() {
    char path[max_user_path + 1] = "perf.dat";
    app_globals.app_data_file_path(path, sizeof path);
    return path;
}

std::string float_bytes(float v) {
    char b[4];
    std::memcpy(b, &v, 4); // the machine is little-endian, like the file
    return std::string(b, 4);
}

platform::Window_event key(int scancode, unsigned modifiers) {
    platform::Window_event e;
    e.kind = platform::Event_kind::key_down;
    e.scancode = scancode;
    e.modifiers = modifiers;
    return e;
}

platform::Window_event window_event(platform::Event_kind kind) {
    platform::Window_event e;
    e.kind = kind;
    return e;
}

class Application_frame_test : public Application_test {};

} // namespace

// Windowed at 1024x768, the outer window is 1032 by 796 and is centred in the 1920 by 1040 area:
// (1920 - 1032) / 2 + 4 = 448 and (1040 - 796) / 2 + 24 = 146. The popup has no frame, so its top
// is (1040 - 768) / 2 = 136. For 1001 by 501 the halves 459.5 and 269.5 become 459 and 269.
TEST_F(Application_frame_test, WindowSizeAndPlaceFollowConfig) {
    const struct {
        int width, height;
        bool fullscreen;
        const char* created;
    } cases[] = {
        // the maximised area (1920 x 1040) less the frame (4 each side, 24 caption)
        {0, 0, false, "create_window Sorvantel! 4 24 1912 1012 overlapped"},
        {1024, 768, false, "create_window Sorvantel! 448 146 1024 768 overlapped"},
        {1024, 768, true, "create_window Sorvantel! 448 136 1024 768 popup"},
        {1001, 501, true, "create_window Sorvantel! 459 269 1001 501 popup"}, // halves rounded towards zero
    };
    for (const auto& c : cases) {
        config.display_width = c.width;
        config.display_height = c.height;
        app->window.reset();
        app->start_fullscreen = c.fullscreen;
        // Empties the journal, so that front() below is the creation line of this case and not of
        // the one before.
        windows.take_journal();
        ASSERT_EQ(app->create_window(), 0);
        EXPECT_EQ(windows.take_journal().front(), c.created);
        EXPECT_EQ(windows.last_window->min_client_width, 100);
        // A configured width of 0 stands for the largest window that fits, whose client area is
        // 1912 wide.
        EXPECT_EQ(app->window_client.width, c.width ? c.width : 1912);
    }
    windows.refuse_windows = true;
    app->window.reset();
    EXPECT_LT(app->create_window(), 0);
}

// The file holds the four bytes of 2.5 and then some text; the ratio is still read as 2.5, so what
// follows the float does no harm.
TEST_F(Application_frame_test, AStoredPerformanceRatioSkipsTheBenchmark) {
    write_file(perf_path(), float_bytes(2.5f) + "ignored");
    config.number_of_corpses = 5;
    ASSERT_EQ(app->create_direct3d(), 0);
    ASSERT_EQ(app->create_window(), 0);
    ASSERT_EQ(app->create(), 0);
    EXPECT_EQ(performance_ratio, 2.5f);
    // The benchmark presents its frames, so a journal without a present line shows that it did not
    // run.
    EXPECT_EQ(count_lines(gfx_journal(), "present"), 0);
    EXPECT_EQ(config.corpse_limit, 150) << "the corpse limit follows the ratio";
    EXPECT_TRUE(app->active) << "create resumes the frame paused by the constructor";
    EXPECT_TRUE(windows.last_window->visible);
}

// The four cases are no file, a file of two bytes that cannot hold a float, a NaN and a negative
// ratio. Each must lead to the benchmark, and its result must replace what the file held.
TEST_F(Application_frame_test, AMissingOrUnusablePerformanceFileRunsTheBenchmarkAndStoresItsResult) {
    const struct {
        bool exists;
        std::string contents;
    } cases[] = {{false, ""}, {true, "ab"}, {true, float_bytes(std::nanf(""))}, {true, float_bytes(-1.0f)}};
    for (const auto& c : cases) {
        // Each case needs a fresh application, because the graphics factory hands out its system
        // just once per SetUp. The last application is left for the framework's own TearDown.
        TearDown();
        SetUp();
        std::filesystem::remove(perf_path());
        if (c.exists) write_file(perf_path(), c.contents);
        ASSERT_EQ(app->create_direct3d(), 0);
        ASSERT_EQ(app->create_window(), 0);
        ASSERT_EQ(app->create(), 0);
        const std::vector<std::string> j = gfx_journal();
        // The benchmark draws 100 frames, each with one line of text, so both counts must agree.
        EXPECT_EQ(count_lines(j, "present"), 100);
        EXPECT_EQ(count_lines(j, "text 0 0 00000000 TestRenderings"), 100);
        EXPECT_TRUE(has_line(j, "viewport 0 0 400 300"));
        // Equality also proves the length: the file now holds four bytes and nothing left over
        // from the old contents.
        EXPECT_EQ(read_file(perf_path()), float_bytes(performance_ratio));
        EXPECT_GT(performance_ratio, 0.35f);
        EXPECT_NE(log_text().find("\nqor_pc_performance_ratio: "), std::string::npos);
        EXPECT_NE(log_text().find("\nobj_dt2: "), std::string::npos);
    }
}

// The order matters here. Notes can be shown again and again, but a fatal error closes the window
// and silences later ones, so the fatal case comes last.
TEST_F(Application_frame_test, ErrorsShowTheirTextOnceAFatalOneWasShown) {
    start_device();
    const struct {
        qorResult code;
        const char* text;
    } texts[] = {
        {result_out_of_memory, "Not enough memory."},
        {app_error_reset_failed, "Could not reset the OpenGL device."},
        {result_out_of_video_memory, "Not enough video memory."},
        {app_error_no_compatible_devices, "Could not find any compatible OpenGL\ndevices."},
        {0x1234, "Generic application error. Enable\ndebug output for detailed information."},
    };
    for (const auto& t : texts) {
        // Cleared for each error, so that a count of one means this call showed exactly one box.
        boxes.requests.clear();
        EXPECT_EQ(app->display_error(t.code, error_note), t.code);
        ASSERT_EQ(boxes.requests.size(), 1u);
        EXPECT_EQ(boxes.requests[0].text, t.text);
        EXPECT_EQ(boxes.requests[0].caption, "Sorvantel!");
        EXPECT_EQ(boxes.requests[0].icon, platform::Box_icon::warning);
    }
    EXPECT_NE(log_text().find("-Error: Code GE"), std::string::npos);
    // 4660 is 0x1234 in decimal: the box gives only the generic text, while the log keeps the
    // code.
    EXPECT_NE(log_text().find("4660"), std::string::npos);
    EXPECT_TRUE(windows.last_window->minimized);

    boxes.requests.clear();
    app->display_error(result_fail, error_reference_fallback);
    EXPECT_NE(boxes.requests.at(0).text.find("\n\nSwitching to the reference rasterizer,\na software device"),
              std::string::npos);

    boxes.requests.clear();
    app->display_error(result_driver_internal_error, error_note); // always fatal
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].text,
              "A serious problem occured inside the display driver.\n\nThis application will now exit.");
    EXPECT_EQ(boxes.requests[0].icon, platform::Box_icon::error);
    EXPECT_EQ(app->window, nullptr) << "a fatal error closes the window";
    EXPECT_EQ(app->cleanups, 1);

    // The code is still returned although no box appears, so a caller can go on passing it up.
    EXPECT_EQ(app->display_error(app_error_reset_failed, error_fatal), app_error_reset_failed);
    EXPECT_EQ(boxes.requests.size(), 1u) << "a second error after a fatal one shows nothing";
}

// An error raised off the main thread is logged at once, but its box waits. The call posts a
// wake-up event, and the main thread shows the box when it handles its next paint message.
TEST_F(Application_frame_test, ErrorsOfOtherThreadsAreShownByTheMainThread) {
    start_device();
    std::thread other([&] { app->display_error(app_error_reset_failed, error_note); });
    other.join();
    EXPECT_TRUE(boxes.requests.empty()) << "no box may block a thread other than the main thread";
    EXPECT_NE(log_text().find("Could not reset the OpenGL device."), std::string::npos);
    platform::Window_event e;
    bool woken = false;
    // Drains the whole queue, since events from the start-up may lie before the wake-up.
    while (windows.poll_event(e))
        woken = woken || e.kind == platform::Event_kind::wake_up;
    EXPECT_TRUE(woken);
    app->msg_proc(Window_message_data(Window_message::paint));
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].text, "Could not reset the OpenGL device.");
}

TEST_F(Application_frame_test, MinimiseRestoreAndResizeDriveThePauseAndTheDevice) {
    start_device();
    // The constructor leaves the application paused, so the test lifts that pause before it
    // watches for new ones.
    app->pause(false);
    ASSERT_TRUE(app->active);
    gfx_journal();

    app->dispatch_window_event(window_event(platform::Event_kind::minimized));
    EXPECT_FALSE(app->active);
    // Changed while minimised, so the frame can learn of the new size only when it handles the
    // restore.
    windows.last_window->client = platform::Rect{10, 20, 1280, 720};
    app->dispatch_window_event(window_event(platform::Event_kind::restored));
    EXPECT_TRUE(app->active);
    EXPECT_TRUE(has_line(gfx_journal(), "reset 1280x720"))
        << "restored from minimised: the size change is handled";

    windows.last_window->client = platform::Rect{10, 20, 800, 600};
    app->dispatch_window_event(window_event(platform::Event_kind::resized));
    EXPECT_TRUE(app->active);
    // Whatever pauses the resize took must have been given back; one left over would keep the
    // frame stopped.
    EXPECT_EQ(pause_count, 0);
    const std::vector<std::string> j = gfx_journal();
    EXPECT_TRUE(has_line(j, "reset 800x600"));
    // One invalidate for each of the two resets, 1280x720 and 800x600.
    EXPECT_EQ(app->invalidates, 2);

    // The client area is still 800x600, so the size comparison finds no change.
    app->dispatch_window_event(window_event(platform::Event_kind::maximized));
    EXPECT_FALSE(has_line(gfx_journal(), "reset")) << "same size: nothing to reset";

    // In multiplayer a pause request is ignored while the frame runs.
    network_context().manager.mode = network_mode_client;
    // The network mode is a global, so it is put back directly after the event and before the
    // check can fail.
    app->dispatch_window_event(window_event(platform::Event_kind::minimized));
    network_context().manager.mode = network_mode_none;
    EXPECT_TRUE(app->active);
}

// command_go_stop toggles the frame and its timer together. command_single_step moves a stopped
// timer on by 0.1 seconds, and on a running frame it stops both.
TEST_F(Application_frame_test, DeveloperCommandsStopStepAndCloseTheFrame) {
    start_device();
    app->pause(false);
    auto command = [&](int id) { app->msg_proc(Window_message_data(Window_message::command, id)); };
    command(command_go_stop);
    EXPECT_FALSE(app->frame_moving);
    EXPECT_TRUE(framework_timer.is_stopped());
    const double stopped_at = framework_timer.application_time();
    command(command_single_step);
    EXPECT_TRUE(app->single_step);
    EXPECT_NEAR(framework_timer.application_time() - stopped_at, 0.1, 1e-6)
        << "one step of the stopped timer";
    command(command_go_stop);
    EXPECT_TRUE(app->frame_moving);
    EXPECT_FALSE(framework_timer.is_stopped());
    // The frame is running again here, so this step must also leave it stopped.
    command(command_single_step);
    EXPECT_FALSE(app->frame_moving);
    EXPECT_TRUE(framework_timer.is_stopped());

    // Exit takes down the device, the graphics system and the window, runs the final clean-up once
    // and logs the configuration.
    command(command_exit);
    EXPECT_EQ(app->cleanups, 1);
    EXPECT_EQ(app->window, nullptr);
    EXPECT_EQ(app->device, nullptr);
    EXPECT_EQ(app->gfx, nullptr);
    const std::string log = log_text();
    EXPECT_NE(log.find("Exiting graphics manager... "), std::string::npos);
    EXPECT_NE(log.find("OK!\n"), std::string::npos);
    EXPECT_NE(log.find("Current Config {"), std::string::npos);
    EXPECT_NE(log.find("\nClosing log file... "), std::string::npos);
    platform::Window_event e;
    // The quit event must be the first one waiting, as nothing is polled before it.
    ASSERT_TRUE(windows.poll_event(e));
    EXPECT_EQ(e.kind, platform::Event_kind::quit);
}

// Alt with Enter, on either side of the keyboard, switches between window and full screen by
// resetting the existing device. Ctrl, Alt and Shift with F2 opens the settings dialog, whose
// choice may replace the device.
TEST_F(Application_frame_test, AcceleratorsToggleFullScreenAndChangeTheDevice) {
    start_device();
    app->pause(false);
    gfx_journal();
    app->dispatch_window_event(key(platform::scancode_return, platform::modifier_left_alt));
    std::vector<std::string> j = gfx_journal();
    EXPECT_EQ(count_lines(j, "create_device"), 0) << "the same device is reset, not made again";
    // Full screen takes the whole 1920x1080 desktop, while the window before it had 1912x1012
    // inside its frame.
    EXPECT_TRUE(has_line(j, "reset 1920x1080 ms0 fullscreen"));
    EXPECT_FALSE(app->windowed);
    EXPECT_TRUE(windows.last_window->fullscreen);
    EXPECT_EQ(windows.last_window->style(), platform::Window_style::popup);
    EXPECT_TRUE(windows.last_window->mouse_confined);

    app->dispatch_window_event(key(platform::scancode_return, platform::modifier_right_alt));
    j = gfx_journal();
    EXPECT_TRUE(has_line(j, "reset 1912x1012 ms0 windowed"));
    EXPECT_FALSE(windows.last_window->fullscreen);
    EXPECT_EQ(windows.last_window->client, (platform::Rect{4, 24, 1912, 1012})) << "back where it was";
    EXPECT_TRUE(app->active);

    // Enter alone is only a menu label; so is F2.
    app->dispatch_window_event(key(platform::scancode_return, 0));
    app->dispatch_window_event(key(platform::scancode_f2, 0));
    EXPECT_TRUE(app->windowed);
    EXPECT_TRUE(app->frame_moving);

    // Without dialogs the command changes nothing.
    const unsigned all =
        platform::modifier_left_ctrl | platform::modifier_left_alt | platform::modifier_left_shift;
    // No dialog backend is installed yet, so the command has nothing to ask and must leave the
    // device alone.
    app->dispatch_window_event(key(platform::scancode_f2, all));
    EXPECT_TRUE(gfx_journal().empty()) << "no dialog to choose in";
    platform::Scripted_dialog_backend dialogs;
    set_program_dialogs(&dialogs);
    // Cancelling must run the dialog once without touching the device.
    dialogs.script = {{platform::Dialog_action_kind::pressed, Device_settings_dialog::cancel_button}};
    app->dispatch_window_event(key(platform::scancode_f2, all));
    EXPECT_EQ(dialogs.dialogs_run, 1);
    EXPECT_TRUE(gfx_journal().empty()) << "a cancelled dialog changes nothing";
    // Full screen at 800x600 (the third of the adapter's modes).
    dialogs.script = {{platform::Dialog_action_kind::toggled, Device_settings_dialog::windowed_box, 0},
                      {platform::Dialog_action_kind::selection_made, Device_settings_dialog::mode_list, 2},
                      {platform::Dialog_action_kind::pressed, Device_settings_dialog::ok_button}};
    app->dispatch_window_event(key(platform::scancode_f2, all));
    // The backend is a local of this test, so the global pointer to it is removed before it goes
    // out of scope.
    set_program_dialogs(nullptr);
    EXPECT_EQ(dialogs.dialogs_run, 2);
    j = gfx_journal();
    // Unlike the Alt and Enter switch above, a choice made in the dialog destroys the device and
    // creates a new one.
    EXPECT_TRUE(has_line(j, "destroy_device"));
    EXPECT_TRUE(has_line(j, "create_device 0 hardware vp2 800x600 ms0 fullscreen"));
    EXPECT_FALSE(app->windowed);
}

TEST_F(Application_frame_test, MouseMovesKeepTheDeviceCursorCentredWhileItIsInUse) {
    start_device();
    app->pause(false);
    platform::Window_event move;
    move.kind = platform::Event_kind::mouse_move;
    move.x = 5;
    move.y = 7;
    app->dispatch_window_event(move);
    // With no device cursor in use the move leaves the system's mouse where it was.
    EXPECT_EQ(windows.last_window->mouse_x, 0);
    UI_manager.device_cursor = 1;
    app->dispatch_window_event(move);
    // Set back at once, because the interface manager is shared by the tests of this process.
    UI_manager.device_cursor = 0;
    // The middle of the 1912 by 1012 client area is 956, 506, whatever position the event carried.
    EXPECT_EQ(windows.last_window->mouse_x, 1912 / 2);
    EXPECT_EQ(windows.last_window->mouse_y, 1012 / 2);
}

// Linux keeps 15 characters of a thread name and a terminator, so the name ends after the space
// that follows "Thread". A thread of its own is renamed, which leaves the test runner's name
// alone.
TEST(Thread_names, ANameIsCutToWhatTheSystemKeeps) {
    std::string seen;
    std::thread named([&] {
        set_thread_name(current_thread_id(), "DirectX Thread with a long name");
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        seen = name;
    });
    named.join();
    EXPECT_EQ(seen, "DirectX Thread ");
}
