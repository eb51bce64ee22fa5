/*
 * Owns the application's window and graphics device from creation to shutdown and turns platform
 * events into actions. dispatch_window_event converts an event into a Window_message_data, and
 * msg_proc acts on it, first showing errors that other threads have queued. The constructor leaves
 * the application paused, and create() lifts that pause once the settings, device and environment
 * are ready. The nested pause count decides whether the application is active and when the frame
 * timer runs. The GL context follows device_lock from thread to thread, so device work belongs
 * under that lock.
 */
#include "program/src/driver/Application.h"

#include "platform/system/User_folders.h"
#include "platform/system/Work_progress.h"
#include "platform/window/Message_box.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/screens/Window_step.h"
#include "program/src/shell/Config.h"
#include "program/src/driver/Debug_font.h"
#include "program/src/driver/Framework_timer.h"
#include "program/src/shell/Render_command_queue.h"
#include "program/src/driver/Render_loop.h"
#include "program/src/shell/Render_sync.h"
#include "program/src/driver/Shutdown_watch.h"
#include "qor/core/App_globals.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorError.h"
#include "qor/core/qorThread.h"
#include "qor/render/Render_hooks.h"
#include "qor/ui/qorUI_manager.h"

#include <pthread.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

// Set by the constructor and cleared by the destructor; the device_lock hooks find the device
// through it.
Application* application = nullptr;
// Depth of nested pauses; the application is active while this is zero.
int pause_count = 0;
// Set by the first fatal error and not reset here, so later errors return without a box. Atomic
// because display_error can run on several threads.
std::atomic<bool> error_already_shown{false};

namespace {

// Errors raised off the main thread, shown by the main thread.
struct Pending_error {
    // Complete text, with the closing sentence for its kind already appended, so the main thread
    // can show it as it stands.
    std::string text;
    platform::Box_icon icon;
    bool fatal;
};
// Guards pending_errors. It is held just long enough to add or swap entries, not while a box is
// open.
std::mutex pending_errors_lock;
std::vector<Pending_error> pending_errors;

bool on_main_thread() {
    return current_thread_id() == main_thread_id();
}

// The device follows the holder of device_lock: a GL context is current on one thread at a time.
void bind_device_to_holder() {
    // Before the device exists and after it is gone there is nothing to bind, and device_lock then
    // works as a plain lock.
    if (Application* app = application; app && app->device) app->device->make_current();
}

// The context must be given up before the lock passes on, since the next holder may be another
// thread, which could not make it current otherwise.
void unbind_device_from_holder() {
    if (Application* app = application; app && app->device) app->device->release_current();
}

} // namespace

// The switch has no default, so a compiler that checks enum switches can point out a status added
// later; a value outside the enum ends up as result_fail.
qorResult result_of(platform::Gfx_status status) {
    switch (status) {
    case platform::Gfx_status::ok:
        return result_ok;
    case platform::Gfx_status::failed:
        return result_invalid_call;
    case platform::Gfx_status::not_available:
        return result_not_available;
    case platform::Gfx_status::device_lost:
        return result_device_lost;
    case platform::Gfx_status::device_not_reset:
        return result_device_not_reset;
    case platform::Gfx_status::out_of_video_memory:
        return result_out_of_video_memory;
    case platform::Gfx_status::out_of_memory:
        return result_out_of_memory;
    case platform::Gfx_status::driver_internal_error:
        return result_driver_internal_error;
    }
    return result_fail;
}

Application::Application() {
    application = this;
    // The hooks go in before there is a device; they do nothing until one is set.
    device_lock.set_hooks(bind_device_to_holder, unbind_device_from_holder);
    pause_count = 0;
    // Takes the count from 0 to 1, which makes the application inactive until create() releases
    // it.
    pause(true);
}

// Releases the device before the graphics system and the window it was built on. The global
// pointer and the hooks are cleared just when they still belong to this object.
Application::~Application() {
    device.reset();
    gfx.reset();
    window.reset();
    if (application == this) {
        application = nullptr;
        device_lock.set_hooks(nullptr, nullptr);
    }
}

// Accepts whatever combination is offered; the arguments are not looked at.
bool Application::confirm_device(const platform::Gfx_caps&, platform::Gfx_vertex_processing,
                                 platform::Gfx_format, platform::Gfx_format) {
    return true;
}

void Application::adjust_window_for_change() {
    if (!window) return;
    // There is no menu bar to save: only the frame changes.
    window->set_style(windowed ? platform::Window_style::overlapped : platform::Window_style::popup);
}

// Creates the window centred in the usable area of the first display, or keeps the one that
// exists. In both cases the recorded style and rectangles are refreshed from the real window,
// which may differ from what was asked for.
qorResult Application::create_window() {
    if (!window) {
        if (!window_system) return result_fail;
        const std::vector<platform::Display_info> displays = window_system->displays();
        if (displays.empty()) return result_fail;
        const platform::Rect usable = displays[0].usable;
        const platform::Window_style style =
            start_fullscreen ? platform::Window_style::popup : platform::Window_style::overlapped;
        // The client area fits the maximised area with the frame of a sizable window around it.
        const platform::Frame_extents sizable =
            window_system->frame_extents(platform::Window_style::overlapped);
        int width = config.display_width;
        int height = config.display_height;
        // A configured width below 1 means "fit the display", and the configured height is then
        // ignored too. With a usable area of 1920x1040 and a frame of 8 left, 8 right, 31 top and
        // 8 bottom, the client area becomes 1904x1001.
        if (config.display_width < 1) {
            width = usable.width - sizable.left - sizable.right;
            height = usable.height - sizable.top - sizable.bottom;
        }
        const platform::Frame_extents frame = window_system->frame_extents(style);
        const int frame_width = width + frame.left + frame.right;
        const int frame_height = height + frame.top + frame.bottom;
        platform::Window_desc desc;
        desc.title = title;
        // Position of the client area, not of the frame: half the spare width, then past the left
        // border. A 1280 wide client with 8 pixel borders in a 1920 wide area gives (1920 - 1296)
        // / 2 + 8 = 320.
        desc.x = usable.x + (usable.width - frame_width) / 2 + frame.left;
        desc.y = usable.y + (usable.height - frame_height) / 2 + frame.top;
        desc.client_width = width;
        desc.client_height = height;
        desc.style = style;
        desc.min_client_width = 100;
        desc.min_client_height = 100;
        desc.cursor = platform::Cursor_shape::arrow;
        window = window_system->create_window(desc);
        if (!window) return result_fail;
    }
    window_style = window->style();
    window_bounds = window->frame_rect();
    window_client = window->client_rect();
    return result_ok;
}

// Holds the device lock for the whole setup. Results of zero or more count as success; a negative
// one from either step skips the rest, releases what was built and is reported as fatal.
qorResult Application::create() {
    Named_device_lock guard("the graphics device to create the window's device");
    qorResult hr = choose_initial_settings();
    if (hr >= 0) {
        framework_timer.start();
        hr = one_time_init();
    }
    if (hr < 0) {
        release_direct3d();
        return display_error(hr, error_fatal);
    }
    initialize_3d_environment();
    // Matches the pause taken in the constructor, so the application becomes active here.
    pause(false);
    if (window) window->show();
    measure_performance();
    config.update_corpse_limit();
    return result_ok;
}

// Reads a ratio stored as four bytes, low byte first. On failure it returns false and leaves ratio
// untouched; a file that fails to open without a problem text gives no warning.
bool read_performance_file(const char* path, float& ratio) {
    std::string problem;
    std::FILE* file = platform::open_user_file_for_reading(path, problem);
    if (!file) {
        if (!problem.empty())
            Engine_log.write_c_string(
                ("WARNING: " + platform::unusable_user_file_text(path, problem) + "\n").c_str());
        return false;
    }
    unsigned char bytes[4];
    const bool complete = std::fread(bytes, 1, 4, file) == 4;
    std::fclose(file);
    if (!complete) return false;
    // Building the number from single bytes makes the result independent of the machine's byte
    // order: 00 00 80 3F becomes 0x3F800000, which is 1.0f.
    const std::uint32_t bits = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 |
                               std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24;
    float value;
    std::memcpy(&value, &bits, 4);
    // NaN, infinity, zero and negative values count as no file at all, so the caller measures
    // again.
    if (!std::isfinite(value) || value <= 0.0f) return false;
    ratio = value;
    return true;
}

// Writes the layout read_performance_file expects, low byte first: 1.0f is stored as 00 00 80 3F.
// Change both together.
bool write_performance_file(const char* path, float ratio) {
    std::uint32_t bits;
    std::memcpy(&bits, &ratio, 4);
    const char bytes[4] = {char(bits & 0xFF), char(bits >> 8 & 0xFF), char(bits >> 16 & 0xFF),
                           char(bits >> 24)};
    return platform::replace_file(path, std::string_view(bytes, 4));
}

// Runs 1999 x 199 = 397,801 steps, each with a random draw, a square root and a division. Every
// step feeds the next through value, so the result must be used by the caller or the compiler may
// drop the work. It also advances the generator behind random_float().
float run_processor_benchmark() {
    float value = 0.1f;
    for (int round = 0; round < 1999; ++round) {
        for (int i = 1; i <= 199; ++i) {
            const float r = random_float();
            const float x = std::sqrt(r * value);
            value += x * static_cast<float>(i) / 20000.0f;
        }
    }
    return value;
}

// Takes the ratio from the stored file when that is usable; otherwise times 100 simple frames and
// the processor benchmark, derives the ratio and stores it for the next start.
void Application::measure_performance() {
    char path[max_user_path + 1] = "perf.dat";
    app_globals.app_data_file_path(path, sizeof path);
    float ratio;
    if (read_performance_file(path, ratio)) {
        performance_ratio = ratio;
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Commands still queued are carried out first so that their cost does not count in the
    // measured frames.
    drain_render_commands();
    const std::int64_t frequency = qorFramework_timer::frequency();
    // Counts nanoseconds; the divisions by frequency below give seconds as long as frequency()
    // uses the same unit.
    auto ticks = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    const std::int64_t t0 = ticks();
    // Without a device the rendering part takes almost no time and the ratio rests on the
    // processor part.
    if (device) {
        for (int frame = 0; frame < 100; ++frame) {
            device->clear(platform::clear_target | platform::clear_depth, 0x00000010u, 1.0f, 0);
            if (device->begin_scene() == platform::Gfx_status::ok) {
                device->unbind_vertex_input();
                device->set_viewport(platform::Gfx_viewport{0, 0, 400, 300, 0.0f, 1.0f});
                if (debug_font) debug_font->draw_text(0, 0, 0x00000000u, "TestRenderings");
                for (int stage = 0; stage < 8; ++stage)
                    device->unbind_texture(stage);
                device->unbind_shaders();
                device->end_scene();
            }
            // A lost device is noted for later handling; the loop still runs to its end.
            if (device->present() == platform::Gfx_status::device_lost) device_lost = true;
        }
    }
    const std::int64_t t1 = ticks();
    // Writing the result out keeps the benchmark's work from being optimised away between the two
    // clock readings.
    debug_text_stream.write_float(run_processor_benchmark());
    const std::int64_t t2 = ticks();
    // The factor 10 turns seconds into tenths of a second: 100 frames in 0.5 s give 5.0.
    const float render_time =
        static_cast<float>(static_cast<double>(t1 - t0) / static_cast<double>(frequency) * 10.0);
    const float processor_time =
        static_cast<float>(static_cast<double>(t2 - t1) / static_cast<double>(frequency) * 10.0);
    const float total = render_time + processor_time;
    // Faster machines get a larger ratio: a total of 1.0 gives 1.0, 2.0 gives 0.675, and very slow
    // runs approach 0.35. A total of zero would divide by zero, so it counts as 1.0.
    performance_ratio = total > 0.0f ? 0.65f / total + 0.35f : 1.0f;
    // A file that cannot be written leaves the measured ratio in force for this run.
    write_performance_file(path, performance_ratio);
    // Held over the whole group so that lines from other threads cannot land between a label and
    // its number.
    std::lock_guard<std::recursive_mutex> log_guard(Engine_log.lock);
    Engine_log.write_c_string("\nobj_dt2: ");
    Engine_log.write_float(render_time);
    Engine_log.write_c_string("\nobj_dt1: ");
    Engine_log.write_float(processor_time);
    Engine_log.write_c_string("\nobj_dt: ");
    Engine_log.write_float(total);
    Engine_log.write_c_string("\nqor_pc_performance_ratio: ");
    Engine_log.write_float(performance_ratio);
    Engine_log.write_c_string("\n\n");
}

// display_error recognises the default text by its opening words, "Generic application error.", so
// a change to them must be made there too.
const char* Application::error_text(qorResult code) {
    switch (code) {
    case result_out_of_memory:
        return "Not enough memory.";
    case app_error_no_graphics_system:
        return "Could not initialize OpenGL. You may\nwant to check that an OpenGL 3.3 driver\n(Mesa or your "
               "graphics card's) is\ncorrectly installed on your system.";
    case app_error_no_compatible_devices:
        return "Could not find any compatible OpenGL\ndevices.";
    case app_error_no_windowable_devices:
        return "This sample cannot run in a desktop\nwindow with the current display settings.\nPlease "
               "change your "
               "desktop settings to a\n16- or 32-bit display mode and re-run this\nsample.";
    case app_error_no_hardware_device:
        return "No hardware-accelerated OpenGL devices\nwere found.";
    case app_error_hardware_not_compatible:
        return "This sample requires functionality that is\nnot available on your OpenGL "
               "hardware\naccelerator.";
    case app_error_no_windowed_hardware:
        return "Your OpenGL hardware accelerator cannot\nrender into a window.\nPress F2 while the app is "
               "running "
               "to see a\nlist of available devices and modes.";
    case app_error_no_desktop_hardware:
        return "Your OpenGL hardware accelerator cannot\nrender into a window with the current\ndesktop "
               "display "
               "settings.\nPress F2 while the app is running to see a\nlist of available devices and modes.";
    case app_error_no_hardware_for_mode:
        return "This sample requires functionality that is\nnot available on your OpenGL "
               "hardware\naccelerator "
               "with the current desktop display\nsettings.\nPress F2 while the app is running to see "
               "a\nlist of "
               "available devices and modes.";
    case app_error_non_zero_reference_count:
        return "An OpenGL object has a non-zero reference\ncount (meaning things were not properly\ncleaned "
               "up).";
    case app_error_reset_failed:
        return "Could not reset the OpenGL device.";
    case app_error_reduced_reference_device:
        return "Warning: Nothing will be rendered.\nThe reference rendering device was selected, but "
               "your\ncomputer "
               "only has a reduced-functionality reference device.\n";
    case result_out_of_video_memory:
        return "Not enough video memory.";
    case result_driver_internal_error:
        return "A serious problem occured inside the display driver.";
    default:
        return "Generic application error. Enable\ndebug output for detailed information.";
    }
}

// Reports an error and hands the code back unchanged, so callers can return the result directly. A
// fatal error on the main thread also closes the application before this returns; on another
// thread the box and the closing are left to the main thread.
qorResult Application::display_error(qorResult code, int kind) {
    if (error_already_shown) return code;
    // A driver failure ends the application whatever kind the caller asked for.
    if (code == result_driver_internal_error) kind = error_fatal;
    std::string text = error_text(code);
    // The generic text does not say which error occurred, so the code goes to the log.
    if (text.starts_with("Generic application error.")) {
        std::lock_guard<std::recursive_mutex> guard(Engine_log.lock);
        Engine_log.write_c_string("-Error: Code GE");
        Engine_log.write_int(code);
        Engine_log.write_c_string("\n");
    }
    platform::Box_icon icon = platform::Box_icon::warning;
    if (kind == error_fatal) {
        // Set before the box opens and before closing starts, so errors raised during shutdown do
        // not open further boxes.
        error_already_shown = true;
        text += "\n\nThis application will now exit.";
        icon = platform::Box_icon::error;
    } else if (kind == error_reference_fallback) {
        text += "\n\nSwitching to the reference rasterizer,\na software device that implements the entire\n"
                "OpenGL feature set, but runs very slowly.";
    }
    if (!on_main_thread()) {
        // A box would stall this thread on the user: the main thread shows it at its next message.
        {
            // Logged at once, so the text is on record even if the main thread does not get to
            // show it.
            std::lock_guard<std::recursive_mutex> guard(Engine_log.lock);
            Engine_log.write_c_string("\n");
            Engine_log.write_c_string(text.c_str());
            Engine_log.write_c_string("\n");
        }
        {
            std::lock_guard<std::mutex> guard(pending_errors_lock);
            pending_errors.push_back({text, icon, kind == error_fatal});
        }
        // The main thread may be asleep waiting for events; the queue is emptied when it next
        // enters msg_proc.
        if (window_system) window_system->wake_up();
        return code;
    }
    if (window) {
        if (kind == error_fatal)
            window->hide();
        else
            window->minimize();
    }
    platform::show_message_box(title.c_str(), text.c_str(), icon);
    // Runs the whole shutdown inside this call, after which window is null. Without a window,
    // stopping is left to the caller through the returned code.
    if (kind == error_fatal && window) msg_proc(Window_message_data(Window_message::close));
    return code;
}

// Does nothing off the main thread, so msg_proc can call it without checking.
void Application::show_pending_errors() {
    if (!on_main_thread()) return;
    std::vector<Pending_error> errors;
    {
        std::lock_guard<std::mutex> guard(pending_errors_lock);
        // Swapping the list out lets other threads add errors while a box is open. It also means
        // the nested msg_proc call below finds these entries gone and does not show them twice.
        errors.swap(pending_errors);
    }
    for (const Pending_error& e : errors) {
        if (window) {
            if (e.fatal)
                window->hide();
            else
                window->minimize();
        }
        platform::show_message_box(title.c_str(), e.text.c_str(), e.icon);
        // Closing destroys the window, so entries after a fatal one show their box and skip the
        // window steps.
        if (e.fatal && window) msg_proc(Window_message_data(Window_message::close));
    }
}

// Pauses nest, and the timer changes just at the outer edges: pause, pause, resume, resume counts
// 1, 2, 1, 0, stopping the timer at the first call and starting it at the last.
void Application::pause(bool pausing) {
    // A network game keeps running, so a first pause is ignored. Its matching resume then takes
    // the count to -1, which the clamp below brings back to 0.
    if (network_context().manager.mode != network_mode_none && pause_count == 0 && pausing) return;
    pause_count += pausing ? 1 : -1;
    if (pause_count < 0) pause_count = 0; // a resume without a pause
    active = pause_count == 0;
    if (pausing && pause_count == 1) {
        if (frame_moving) framework_timer.stop();
    } else if (!pausing && pause_count == 0) {
        if (frame_moving) framework_timer.start();
    }
}

// Puts a windowed window back at the last recorded client rectangle; in fullscreen it does
// nothing.
void Application::place_window() {
    if (window && windowed) window->set_client_rect(window_client);
}

void Application::step_stopped_timer() {
    if (frame_moving) return;
    single_step = true;
    framework_timer.start();
    framework_timer.stop();
}

// With no window to express a wish the cursor is shown. Confinement to the window applies in
// fullscreen and is lifted in windowed mode, if the option is on.
void Application::apply_cursor_settings() {
    bool wants = true;
    const bool has_window = top_window_cursor_wish(wants);
    UI_manager.show_cursor(has_window ? wants : true);
    if (clip_cursor_when_fullscreen && window) window->set_mouse_confined(!windowed);
}

// Can be entered again from within itself, through the exit command, a fatal error or a pending
// one, so window may be gone once such a call returns.
std::intptr_t Application::msg_proc(const Window_message_data& message) {
    show_pending_errors();
    switch (message.kind) {
    case Window_message::size:
        if (windowed && window) window_style = window->style();
        if (message.param == size_minimized) {
            // Frees the mouse so that the user can reach other windows while the game is
            // minimised.
            if (clip_cursor_when_fullscreen && !windowed && window) window->set_mouse_confined(false);
            // This pause stays in force until a maximise or restore message; the minimized flag
            // records that it is still owed.
            pause(true);
            minimized = true;
            maximized = false;
        } else if (message.param == size_maximized) {
            // Released just when minimising took a pause; otherwise this would cancel one that
            // somebody else holds.
            if (minimized) pause(false);
            minimized = false;
            maximized = true;
            handle_size_change();
        } else if (message.param == size_restored) {
            // The two flags are not set together, since minimising clears maximized. A restore
            // with neither set does nothing, which the resized event relies on.
            if (maximized) {
                maximized = false;
                handle_size_change();
            } else if (minimized) {
                pause(false);
                minimized = false;
                handle_size_change();
            }
        }
        return 0;
    case Window_message::paint:
        // With a render thread the frame is requested from it. Otherwise drawing here is limited
        // to an inactive, windowed application whose device objects are ready.
        if (render_thread_enabled) {
            frame_request_event.set();
        } else if (device && !active && windowed && device_objects_inited && device_objects_restored) {
            render();
        }
        return 0;
    case Window_message::close: {
        arm_shutdown_deadline();
        // Remembered because the flag is cleared below, while the waits and unlocks must still
        // match the locks taken here.
        const bool threaded = render_thread_enabled;
        // Each step that ends is progress for the shutdown's watch (a hung render thread is not).
        if (threaded) {
            // Lets the frame in progress finish before taking the locks, device_lock first and
            // render_list_lock second. The queued commands are then carried out while the objects
            // they use still exist.
            frame_done_event.wait(wait_forever);
            device_lock.lock();
            render_list_lock.lock();
            drain_render_commands();
            platform::note_work_progress();
        }
        render_thread_enabled = false;
        final_cleanup();
        platform::note_work_progress();
        // The last frame's pictures are written meanwhile, and logged before the log closes.
        if (threaded) {
            wait_for_picture_writes();
            platform::note_work_progress();
        }
        if (threaded) render_list_lock.unlock();
        Engine_log.write_c_string("Exiting graphics manager... ");
        cleanup_3d_environment();
        platform::note_work_progress();
        release_direct3d();
        platform::note_work_progress();
        Engine_log.write_c_string("OK!\n");
        // Must come before close_output(), while the log can still take it.
        config.dump_to_log();
        Engine_log.write_c_string("\nClosing log file... ");
        Engine_log.write_c_string("OK!\n");
        Engine_log.close_output();
        // Released before the render thread is stopped, so that a thread waiting for this lock can
        // go on and end.
        if (threaded) device_lock.unlock();
        // Rendering now belongs to this thread: the render thread must not outlive the objects it uses.
        stop_render_thread();
        // The window outlives the device and the render thread, both of which depend on it.
        window.reset();
        if (window_system) window_system->post_quit(0);
        return 0;
    }
    case Window_message::command:
        switch (message.param) {
        case command_change_device:
            pause(true);
            select_new_device();
            pause(false);
            return 0;
        case command_toggle_fullscreen:
            pause(true);
            // A failed switch is fatal: on the main thread display_error closes the application
            // before the pause is released.
            if (toggle_fullscreen() < 0) display_error(app_error_reset_failed, error_fatal);
            pause(false);
            return 0;
        case command_go_stop:
            frame_moving = !frame_moving;
            if (frame_moving)
                framework_timer.start();
            else
                framework_timer.stop();
            return 0;
        case command_single_step:
            // When already stopped, moves time on by one step; when running, just stops. Either
            // way the application is left stopped with a single step pending.
            if (!frame_moving)
                framework_timer.advance();
            else
                framework_timer.stop();
            frame_moving = false;
            single_step = true;
            return 0;
        case command_exit:
            return msg_proc(Window_message_data(Window_message::close));
        default:
            return 0;
        }
    case Window_message::mouse_move:
        // Keeps the pointer at the middle of the client area while the device cursor is in use:
        // 640, 360 for a 1280x720 client.
        if (active && device && window && UI_manager.device_cursor != 0) {
            const platform::Rect client = window->client_rect();
            const int x = client.width / 2;
            const int y = client.height / 2;
            // Warping can itself raise a mouse move; that one arrives at the centre and is
            // skipped, which ends the cycle.
            if (message.x != x || message.y != y) move_device_cursor(x, y, 1);
        }
        return 0;
    case Window_message::enter_menu_loop:
    case Window_message::enter_size_move:
        pause(true);
        return 0;
    case Window_message::exit_menu_loop:
        pause(false);
        return 0;
    case Window_message::exit_size_move:
        pause(false);
        // The new size is applied once, when the drag ends, after the pause from entering the loop
        // is released.
        handle_size_change();
        return 0;
    default:
        return 0;
    }
}

// Recognises the key combinations that become commands. Repeats are ignored so that holding the
// keys toggles once; command is left alone when the result is false.
bool Application::translate_accelerator(const platform::Window_event& event, int& command) {
    if (event.kind != platform::Event_kind::key_down || event.repeat) return false;
    const unsigned m = event.modifiers;
    const bool alt = m & platform::modifier_alt;
    const bool ctrl = m & platform::modifier_ctrl;
    const bool shift = m & platform::modifier_shift;
    // The other modifiers must be up, so Ctrl+Alt+Enter stays an ordinary key press.
    if (alt && !ctrl && !shift &&
        (event.scancode == platform::scancode_return || event.scancode == platform::scancode_keypad_enter)) {
        command = command_toggle_fullscreen;
        return true;
    }
    if (alt && ctrl && shift && event.scancode == platform::scancode_f2) {
        command = command_change_device;
        return true;
    }
    return false;
}

void Application::dispatch_window_event(const platform::Window_event& event) {
    using platform::Event_kind;
    Window_message_data m;
    int command = 0;
    // A key press used as a command is not also passed on as a key message, though its release
    // still is.
    if (translate_accelerator(event, command)) {
        m.kind = Window_message::command;
        m.param = command;
        msg_proc(m);
        return;
    }
    switch (event.kind) {
    case Event_kind::close:
        m.kind = Window_message::close;
        break;
    case Event_kind::exposed:
        m.kind = Window_message::paint;
        break;
    case Event_kind::minimized:
        m.kind = Window_message::size;
        m.param = size_minimized;
        break;
    case Event_kind::maximized:
        m.kind = Window_message::size;
        m.param = size_maximized;
        break;
    case Event_kind::restored:
        m.kind = Window_message::size;
        m.param = size_restored;
        break;
    case Event_kind::resized:
        // A window dragged to a new size: as a sizing loop that ends at once.
        if (window && (window->is_minimized() || window->is_maximized())) return;
        // Takes effect if a maximised or minimised state is still recorded. The enter and exit
        // pair that follows balances its own pause and ends in handle_size_change().
        msg_proc(Window_message_data(Window_message::size, size_restored));
        msg_proc(Window_message_data(Window_message::enter_size_move));
        m.kind = Window_message::exit_size_move;
        break;
    case Event_kind::moved:
        // Positions are recorded just for an ordinary window, so place_window() does not return to
        // a minimised, maximised or fullscreen rectangle.
        if (window && windowed && !window->is_minimized() && !window->is_maximized()) {
            window_bounds = window->frame_rect();
            window_client = window->client_rect();
        }
        return;
    case Event_kind::focus_gained:
    case Event_kind::focus_lost:
        m.kind = Window_message::activate;
        // 1 when focus is gained, 0 when it is lost.
        m.param = event.kind == Event_kind::focus_gained;
        break;
    case Event_kind::key_down:
    case Event_kind::key_up:
        m.kind = event.kind == Event_kind::key_down ? Window_message::key_down : Window_message::key_up;
        m.param = event.scancode;
        m.modifiers = event.modifiers;
        break;
    case Event_kind::text_input:
        m.kind = Window_message::character;
        m.text = event.text;
        break;
    case Event_kind::mouse_move:
        m.kind = Window_message::mouse_move;
        m.x = event.x;
        m.y = event.y;
        break;
    case Event_kind::mouse_down:
    case Event_kind::mouse_up:
        m.kind = event.kind == Event_kind::mouse_down ? Window_message::mouse_down : Window_message::mouse_up;
        m.param = event.button;
        m.x = event.x;
        m.y = event.y;
        break;
    case Event_kind::mouse_wheel:
        m.kind = Window_message::mouse_wheel;
        m.param = event.dy;
        break;
    default:
        // Other events are dropped before msg_proc, so they do not bring up pending errors either.
        return;
    }
    msg_proc(m);
}

// The two outputs follow different flags: windowed gives the mode, while settings_windowed picks
// the settings that supply the format.
void Application::get_device_mode(bool& is_windowed, platform::Gfx_format& depth_stencil_format) const {
    is_windowed = windowed;
    depth_stencil_format = (settings_windowed ? windowed_settings : fullscreen_settings).depth_stencil_format;
}

void Application::post_game_message(const char* text, std::uint32_t colour) const {
    UI_manager.queue_message(qorString(text), colour);
}

// The third argument is ignored; without a window the call does nothing.
void Application::move_device_cursor(int x, int y, unsigned) {
    if (window) window->warp_mouse(x, y);
}

void set_thread_name(int thread_id, const char* name) {
    // Comes before the checks, so even a call with a null name takes at least 10 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!name) return;
    // Linux allows 15 characters and a terminator, and pthread_setname_np rejects longer names.
    // The zeroed buffer keeps its last byte, so "Render_thread_worker" becomes "Render_thread_w".
    char cut[16] = {};
    std::strncpy(cut, name, sizeof cut - 1);
    if (thread_id == current_thread_id()) {
        pthread_setname_np(pthread_self(), cut);
        return;
    }
    // Another thread of this process is renamed through its entry in /proc. If that thread has
    // already ended the open fails and nothing is changed.
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/comm", thread_id);
    if (std::FILE* file = std::fopen(path, "w")) {
        std::fputs(cut, file);
        std::fclose(file);
    }
}
