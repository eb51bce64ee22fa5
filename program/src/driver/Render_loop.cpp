#include "program/src/driver/Render_loop.h"

#include "platform/dialogs/Dialog_layer.h"
#include "platform/gfx/Gfx.h"
#include "program/src/driver/Application.h"
#include "program/src/shell/Config.h"
#include "program/src/driver/Debug_font.h"
#include "program/src/shell/Dialog_layer_host.h"
#include "program/src/shell/Frame_state.h"
#include "program/src/shell/Render_command_queue.h"
#include "program/src/shell/Render_sync.h"
#include "qor/core/App_globals.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorError.h"
#include "qor/core/qorThread.h"
#include "qor/render/Context_setup.h"
#include "qor/render/Device_objects.h"
#include "qor/render/Graphics_frame.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Render_host.h"
#include "qor/render/qorRender_device.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace {

qorThread_handle render_thread_handle;

constexpr std::uint32_t default_text_colour = 0xFF64FF64u;

std::uint32_t tag_colour(char c) {
    switch (c) {
    case 'b':
        return 0xFF0000FFu;
    case 'g':
        return 0xFF00FF00u;
    case 'r':
        return 0xFFFF0000u;
    case 'y':
        return 0xFFC8C800u;
    default:
        return default_text_colour;
    }
}

void set_whole_viewport(platform::Gfx_device& device) {
    const platform::Gfx_surface_desc desc = device.back_buffer_desc();
    device.set_viewport(platform::Gfx_viewport{0, 0, desc.width, desc.height, 0.0f, 1.0f});
}

void draw_debug_overlay(Application& app) {
    if (!app.debug_font || !app.debug_font->font()) return;
    qorString text;
    if (render_thread_enabled) {
        qorLock_guard guard(command_queue_lock);
        text = debug_text_shown_stream.buffer;
    } else {
        text = debug_text_stream.buffer;
    }
    set_whole_viewport(*app.device);
    draw_debug_text(text.c_str(), text.length(), *app.debug_font->font());
}

// The frame-done wait, answering handed-over questions while it waits.
bool wait_for_frame_done(int timeout_ms) {
    constexpr int slice_ms = 10;
    for (int waited = 0;; waited += slice_ms) {
        answer_handed_question();
        if (frame_done_event.wait(slice_ms)) return true;
        if (timeout_ms != wait_forever && (waited >= timeout_ms || game_quit_requested)) return false;
    }
}

// Claimed by the render thread, before it lets the device go, for the pictures its pass read; held until
// they are written.
std::mutex picture_writes_lock;

// render_frame's work that needs the device: the pictures it reads are written by the caller.
int run_render_pass(bool drain_only) {
    bool frame_allowed = !drain_only;
    enter_render_step("running render commands");
    {
        Threaded_lock_guard guard(command_queue_lock);
        // Read before the lists are taken: the frame below is drawn from these lists or newer ones.
        const int built_step = lists_built_at_step.load();
        // Records that an executor posts while the queue runs wait for the next pass.
        const std::size_t count = render_command_queue.size();
        std::vector<Render_command> kept;
        for (std::size_t i = 0; i < count; ++i) {
            const Render_command command = render_command_queue[i];
            if (waits_for_newer_lists(command, built_step)) {
                kept.push_back(command);
                continue;
            }
            if (!execute_render_command(command)) frame_allowed = false;
        }
        render_command_queue.erase(render_command_queue.begin(),
                                   render_command_queue.begin() + static_cast<std::ptrdiff_t>(count));
        render_command_queue.insert(render_command_queue.begin(), kept.begin(), kept.end());
    }

    Application* app = application;
    // Without a device no frame will ever be drawn for the pictures asked for.
    if (!app || !app->device) finish_frame_pictures(false);
    // The renderer's device state is set up for the device.
    const bool state_ready = render_device.device != nullptr;
    // A frame-limited run draws exactly the frames asked for. The main loop reads the count only between
    // its passes, so a repaint or a frame handed over while the last one was drawn would otherwise be
    // counted past the limit.
    const int frame_limit = quit_after_frames;
    const bool limit_reached = frame_limit > 0 && drawn_frame_count >= frame_limit;
    if (!app || !app->device || !state_ready || app->device_lost || !frame_allowed || limit_reached) return 0;
    platform::Gfx_device& device = *app->device;

    if (scene_open) device.end_scene();
    enter_render_step("beginning the scene");
    const bool begun = device.begin_scene() == platform::Gfx_status::ok;
    scene_open = true;
    if (begun) {
        ++drawn_frame_count;
        const platform::Gfx_surface_desc back_buffer = device.back_buffer_desc();
        check_widescreen(back_buffer.width, back_buffer.height);
        set_whole_viewport(device);
        unsigned flags = platform::clear_depth;
        if (render_thread_enabled && multisample_clear_count != 0) flags |= platform::clear_target;
        device.clear(flags, 0xFF000000u, 1.0f, 0);

        enter_render_step("drawing the frame");
        // Threaded, the frame's time is taken with the lists (the render host's list lock).
        if (!render_thread_enabled) render_frame_seconds = static_cast<float>(app->elapsed_time);
        const bool drawn = graphics_frame.render_frame();
        // The frame hands the lists back through a render host that hands frames over. Under one that
        // does not (a program drawing on one thread: tests) the main thread must not be kept waiting: it
        // goes on once the frame has read the lists.
        if (render_thread_enabled && !render_host().threaded()) frame_done_event.set();
        // The dialogs in the window lie over the scene and the UI.
        enter_render_step("drawing the dialogs");
        if (game_dialog_layer) game_dialog_layer->draw();
        if (drawn && config.show_framerate) {
            if (scene_open) {
                device.end_scene();
                scene_open = false;
            }
            if (device.begin_scene() == platform::Gfx_status::ok) {
                scene_open = true;
                set_whole_viewport(device);
                if (app->debug_font) app->debug_font->draw_text(2, 0, 0xFFFFFF00u, app->frame_stats);
                if (config.debug_mode || config.enable_edit_mode) draw_debug_overlay(*app);
                if (!effects_enabled) {
                    device.unbind_texture(0);
                    device.unbind_texture(1);
                }
                device.end_scene();
                scene_open = false;
            }
        }
    }
    // Nobody else lets the main thread go on when the frame could not be begun.
    if (!begun && render_thread_enabled) frame_done_event.set();
    if (scene_open) device.end_scene();
    scene_open = false;
    enter_render_step("reading the frame's pictures");
    if (begun) finish_frame_pictures(true);
    if (begun && screenshot_at_frame > 0 && drawn_frame_count == screenshot_at_frame)
        read_start_option_picture();
    enter_render_step("presenting the frame (in the graphics driver)");
    if (device.present() == platform::Gfx_status::device_lost) app->device_lost = true;
    enter_render_step("between frames");
    return 1;
}

} // namespace

int render_frame(bool drain_only) {
    const int presented = run_render_pass(drain_only);
    write_read_pictures();
    return presented;
}

void drain_render_commands() {
    render_frame(true);
    if (render_thread_enabled) frame_done_event.set();
}

void directx_thread_main(void*) {
    set_thread_name(current_thread_id(), "DirectX Thread");
    set_render_thread_id(current_thread_id());
    while (threads_keep_running) {
        enter_render_step("waiting for a frame");
        frame_request_event.wait(wait_forever);
        if (!threads_keep_running) break;
        frame_request_event.reset();
        render_idle_event.reset();
        {
            std::unique_lock<std::mutex> writing(picture_writes_lock, std::defer_lock);
            {
                enter_render_step("waiting for the graphics device");
                qorLock_guard guard(device_lock);
                if (run_render_pass(false) == 0 && render_thread_enabled) frame_done_event.set();
                // Claimed while the device is still held: whoever takes it next and waits for the
                // pictures (the close) finds them claimed.
                writing.lock();
            }
            // Encoded and written without the device, which the main thread may need meanwhile.
            enter_render_step("writing the frame's pictures");
            write_read_pictures();
        }
        render_idle_event.set();
    }
    render_idle_event.set();
}

bool start_render_thread() {
    reset_render_events();
    threads_keep_running = true;
    render_thread_enabled = true;
    render_thread_handle = start_thread(directx_thread_main, 300000, nullptr, "DirectX Thread");
    if (!render_thread_handle.valid()) {
        render_thread_enabled = false;
        return false;
    }
    set_thread_name(current_thread_id(), "Main Thread");
    frame_request_event.set();
    render_idle_event.wait(wait_forever);
    return true;
}

void wait_for_picture_writes() {
    std::lock_guard<std::mutex> guard(picture_writes_lock);
}

void stop_render_thread() {
    if (!render_thread_handle.valid()) return;
    threads_keep_running = false;
    frame_request_event.set();
    // The thread ends once its pass is over, however long that takes: a frame on a software renderer on
    // a busy machine can outlast any wait set here. A thread given up on would draw on with what this one
    // goes on to release, and, told to keep running again below, wait at its event past the end of main,
    // where the event's destruction never ends while a thread waits on it. A question it hands over is
    // answered meanwhile; a thread that truly hangs makes no progress, and the shutdown's watch ends it.
    wait_for_thread_end(render_thread_handle, "The DirectX thread", answer_handed_question);
    render_thread_handle = qorThread_handle();
    render_thread_enabled = false;
    set_render_thread_id(main_thread_id());
    threads_keep_running = true;
    reset_render_events();
}

bool wait_for_render_thread() {
    // A stall is reported at once and then once a minute while it lasts (the steady clock's ms of the
    // last report; 0 while frames go on).
    constexpr std::int64_t stall_report_interval_ms = 60'000;
    static std::int64_t stall_reported_at = 0;
    if (!wait_for_frame_done(render_wait_timeout_ms)) {
        // A quit request goes back to the pump at once: a slow frame (a software renderer on a busy
        // machine) would otherwise hold the shutdown for two whole waits. The close waits for it.
        if (game_quit_requested) return false;
        // Bounded: a render thread held in the graphics driver runs no command.
        if (application) application->flush_render_commands(render_wait_timeout_ms);
        // The lists still belong to the render thread: building over them would race its copy.
        if (!wait_for_frame_done(render_wait_timeout_ms)) {
            const std::int64_t now = render_clock_ms();
            if (stall_reported_at == 0 || now - stall_reported_at >= stall_report_interval_ms) {
                if (stall_reported_at == 0)
                    Engine_log.write_c_string("The DirectX thread has not taken the last frame yet: waiting "
                                              "for it before the next frame is built.\n");
                const long long seconds = (now - render_step_began_ms()) / 1000;
                Engine_log.write_c_string(("The DirectX thread has been " +
                                           std::string(render_thread_step()) + " for " +
                                           std::to_string(seconds) + " s.\n")
                                              .c_str());
                stall_reported_at = now;
            }
            return false;
        }
    }
    if (stall_reported_at != 0)
        Engine_log.write_c_string("The DirectX thread has taken the frame: frames go on.\n");
    stall_reported_at = 0;
    frame_done_event.reset();
    render_list_lock.lock();
    return true;
}

void hand_frame_to_render_thread() {
    render_list_lock.unlock();
    frame_request_event.set();
}

bool Application::flush_render_commands(int timeout_ms) {
    if (!render_thread_enabled) return true;
    post_render_command(Render_command{directx_flush_marker, {}, 0, 0, 0});
    frame_request_event.set();
    // The drawing thread may need the render lists to finish its frame, so they are let go while waiting.
    // Every command is drawn before the flush returns. A picture asked for during this step is of the
    // next frame, which the caller's next frame step builds and writes out.
    qorLock_release list_released(render_list_lock);
    constexpr int slice_ms = 10;
    for (int waited = 0;; waited += slice_ms) {
        {
            qorLock_guard guard(command_queue_lock);
            const int built_step = lists_built_at_step.load();
            if (std::all_of(render_command_queue.begin(), render_command_queue.end(),
                            [&](const Render_command& c) { return waits_for_newer_lists(c, built_step); }))
                return true;
        }
        if (timeout_ms != wait_forever && waited >= timeout_ms) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(slice_ms));
    }
}

void draw_debug_text(const char* text, int length, platform::Gfx_font& font) {
    int x = 2;
    int y = 40;
    std::string collected;
    std::uint32_t colour = default_text_colour;
    auto draw = [&](std::uint32_t c) {
        if (!collected.empty()) x = font.draw_text(x, y, c, collected);
        collected.clear();
    };
    auto new_line = [&] {
        draw(colour);
        y += 12;
        x = 2;
    };
    for (int i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == ';' || c == '\n') {
            new_line();
        } else if (c == '<' && i + 2 < length && text[i + 1] == 'c' && text[i + 2] == ':') {
            draw(default_text_colour);
            colour = tag_colour(i + 4 < length ? text[i + 4] : '\0');
            for (i += 5; i < length && text[i] != '>'; ++i) {
                if (text[i] == ';' || text[i] == '\n')
                    new_line();
                else
                    collected += text[i];
            }
            if (i < length) draw(colour); // the run's closing '>'; an unclosed run ends in the default colour
            colour = default_text_colour;
        } else {
            collected += c;
        }
    }
    draw(default_text_colour);
}
