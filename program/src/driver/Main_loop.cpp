#include "program/src/driver/Main_loop.h"

#include "platform/dialogs/Dialog_layer.h"
#include "program/src/shell/Dialog_layer_host.h"

#include "platform/system/Work_progress.h"
#include "platform/window/Message_box.h"
#include "program/src/campaign/Map_mesh.h"
#include "program/src/data/Game.h"
#include "program/src/data/Module_loader.h"
#include "program/src/data/Module_record_files.h"
#include "program/src/data/Translation_templates.h"
#include "program/src/editmode/Debug_window.h"
#include "program/src/editmode/Edit_mode_wiring.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/shell/Achievement_manager.h"
#include "program/src/shell/Config.h"
#include "program/src/driver/Frame_options.h"
#include "program/src/driver/Frame_step.h"
#include "program/src/driver/Network_frame.h"
#include "program/src/driver/Process_resources.h"
#include "program/src/missions/Mission.h"
#include "program/src/screens/Game_window.h"
#include "program/src/screens/Starting_window.h"
#include "program/src/shell/Sound_manager.h"
#include "qor/scene/qorPhysics_manager.h"
#include "program/src/driver/Framework_timer.h"
#include "program/src/shell/Render_command_queue.h"
#include "program/src/driver/Render_loop.h"
#include "program/src/driver/Start_window.h"
#include "program/src/shell/Render_sync.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorError.h"
#include "qor/render/Frame_signature.h"
#include "qor/render/Graphics_frame.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorFont.h"
#include "qor/ui/qorUI_manager.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

int lod_override = -1;
int reset_postfx = 0;

namespace {

constexpr std::uint32_t white = 0xFFFFFFFF;
constexpr float ping_graph_step = 0.005f;
constexpr int lost_device_sleep_ms = 100;
constexpr double limiter_spin_seconds = 0.0002;

int stats_frames = 0;
double stats_last_time = -1.0;

// The still screen: the signature of the frame drawn last, and whether a window event came since.
struct Still_screen {
    bool drawn_signature_known = false;
    std::uint64_t drawn_signature = 0;
    bool event_since_drawn = true;
    bool still = false;
};
Still_screen still_screen;

// Whether this frame, whose step has just run, may be left undrawn: nothing asks for a picture of its
// own (an unattended run counting frames, the frame-rate counter, dialogs, queued device work) and its
// lists match the frame drawn last with no window event between.
bool frame_can_stay_undrawn() {
    // What asks for a picture every frame is looked at first, so the lists are not read for nothing.
    bool queued;
    {
        Threaded_lock_guard guard(command_queue_lock);
        queued = !render_command_queue.empty();
    }
    if (quit_after_frames > 0 || config.show_framerate || queued ||
        (game_dialog_layer && game_dialog_layer->frame_list_count() > 0)) {
        still_screen.drawn_signature_known = false;
        return false;
    }
    // On the paused campaign map nothing moves until the player does something: the sea's waves stand
    // as last drawn instead of keeping a core busy redrawing them.
    const bool map_paused =
        current_game && current_game->campaign_dt == 0.0f && window_manager.current_window_id() == window_map;
    std::uint64_t signature = frame_signature(graphics_frame.contexts, map_paused);
    // The debug overlay draws the frame's debug lines.
    if (config.debug_mode || config.enable_edit_mode) {
        const std::hash<std::string_view> text_hash;
        signature ^= text_hash(debug_text_stream.buffer.c_str()) * 0x9E3779B97F4A7C15ull;
        signature ^= text_hash(debug_text_shown_stream.buffer.c_str()) * 0xBF58476D1CE4E5B9ull;
    }
    const bool undrawn = still_screen.drawn_signature_known && signature == still_screen.drawn_signature &&
                         !still_screen.event_since_drawn;
    if (!undrawn) {
        still_screen.drawn_signature = signature;
        still_screen.drawn_signature_known = true;
        still_screen.event_since_drawn = false;
    }
    return undrawn;
}

bool key_down(int code) {
    return input_manager.key_down(code);
}

bool key_pressed(int code) {
    return input_manager.key_pressed(code);
}

void post_message(const char* text, std::uint32_t colour) {
    UI_manager.queue_message(qorString(text), colour);
}

void close_window(Application& app) {
    if (app.window) app.msg_proc(Window_message_data(Window_message::close));
}

// The last code point of UTF-8 text (the slot keeps one character); -1 for none.
int last_code_point(const std::string& text) {
    int result = -1;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        int length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size()) {
            result = 0xFFFD;
            ++i;
            continue;
        }
        int value = length == 1 ? c : c & (0x7F >> length);
        for (int k = 1; k < length; ++k)
            value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        result = value;
        i += static_cast<std::size_t>(length);
    }
    return result;
}

// Device lost: back once the device can be used again, or after a reset.
qorResult restore_lost_device(Application& app, bool threaded) {
    int list_levels = 0;
    if (threaded) {
        list_levels = render_list_lock.release_all();
        take_lock_from_render_thread(device_lock, "the graphics device to restore the lost device");
        render_list_lock.retake(list_levels);
    }
    qorResult result = result_ok;
    const platform::Gfx_status status =
        app.device ? app.device->test_cooperative_level() : platform::Gfx_status::ok;
    if (status == platform::Gfx_status::device_not_reset) {
        if (app.windowed && app.gfx) {
            platform::Gfx_display_mode mode;
            if (app.gfx->current_display_mode(app.current_settings().adapter, mode) ==
                platform::Gfx_status::ok)
                app.present_params.back_buffer_format = mode.format;
        }
        const int levels = render_list_lock.release_all();
        result = app.reset_3d_environment();
        render_list_lock.retake(levels);
        if (result < 0) {
            if (threaded) render_list_lock.release_all();
            device_lock.release_all();
            return result;
        }
    }
    app.device_lost = false;
    if (threaded) device_lock.unlock();
    return result_ok;
}

} // namespace

int run_main_loop(Application& app) {
    platform::Window_system* windows = app.window_system;
    if (!windows) return 0;
    for (;;) {
        platform::Window_event event;
        const bool got = !app.active          ? windows->wait_event(event, -1)
                         : still_screen.still ? windows->wait_event(event, still_screen_wait_ms)
                                              : windows->poll_event(event);
        if (got) {
            if (event.kind == platform::Event_kind::quit) return event.code;
            note_window_event();
            // What a dialog in the window takes, the game does not hear.
            const bool taken = game_dialog_layer && game_dialog_layer->feed(event);
            if (event.kind != platform::Event_kind::wake_up && !taken) app.dispatch_window_event(event);
            if (app.quit_requested) close_window(app);
            continue;
        }
        if (app.device_lost) std::this_thread::sleep_for(std::chrono::milliseconds(lost_device_sleep_ms));
        if (app.active && app.window) {
            if (render_3d_environment(app) < 0) close_window(app);
            // Without messages a quit request would wait for the next one.
            if (app.quit_requested) close_window(app);
        }
        // A quit request does not wait for a frame step: a stalled render thread holds those back.
        if (game_quit_requested && !app.quit_requested) {
            app.quit_requested = true;
            close_window(app);
        }
    }
}

qorResult render_3d_environment(Application& app) {
    const bool threaded = render_thread_enabled;
    // Counted in drawn frames, so that repaints between frame steps count too and the log's "Frame#"
    // gives the number asked for whatever the window system sends. The render thread's pass must be over
    // for its frame to be counted.
    if (quit_after_frames > 0) {
        if (threaded) {
            frame_done_event.wait(render_wait_timeout_ms);
            render_idle_event.wait(render_wait_timeout_ms);
        }
        if (drawn_frame_count >= quit_after_frames) {
            game_quit_requested = true;
            app.quit_requested = true;
            return result_ok;
        }
    }
    // A stalled render thread still owns the lists: this pass builds nothing, and the pump goes on
    // answering the window and quit requests.
    if (threaded && !wait_for_render_thread()) return result_ok;

    if (app.device_lost) {
        const qorResult restored = restore_lost_device(app, threaded);
        if (restored < 0) return restored;
    }

    if (is_device_reset_requested()) {
        if (threaded) render_list_lock.unlock();
        clear_device_reset_request();
        return app.reset_3d_environment();
    }

    const double time = framework_timer.application_time();
    double elapsed = framework_timer.elapsed_time();
    if (elapsed == 0.0 && app.frame_moving) {
        if (threaded) hand_frame_to_render_thread();
        return result_ok;
    }
    while (app.frame_moving && app.min_frame_time > static_cast<float>(elapsed)) {
        // Sleep for the bulk of the wait; only the last fraction of a millisecond, where a sleep could
        // overshoot, is spent reading the timer.
        const double remaining = static_cast<double>(app.min_frame_time) - elapsed;
        if (remaining > limiter_spin_seconds)
            std::this_thread::sleep_for(std::chrono::duration<double>(remaining - limiter_spin_seconds));
        elapsed += framework_timer.elapsed_time();
    }

    if (threaded) {
        qorLock_guard guard(command_queue_lock);
        debug_text_shown_stream.clear();
        debug_text_shown_stream.buffer = debug_text_stream.buffer;
    }
    debug_text_stream.clear();

    const bool stepped = app.frame_moving || app.single_step;
    if (stepped) {
        app.time = time;
        app.elapsed_time = elapsed;
        application_frame_time = static_cast<float>(elapsed);
        if (!key_down(key_left_ctrl)) {
            if (key_down(key_2)) UI_manager.ping_graph_scale += ping_graph_step;
            if (key_down(key_6)) UI_manager.ping_graph_scale -= ping_graph_step;
        }
        graphics_frame.clear_render_contexts();
        report_screenshot_results();
        // Before the frame step: the options the last frame asked for.
        adopt_requested_shadowmap_quality();
        game_frame_move(app);
        // The frame's windows and scripts are done with any Mission a start replaced in it.
        release_retired_missions();
        UI_manager.render();
        app.single_step = false;
    }

    still_screen.still = stepped && frame_can_stay_undrawn();
    if (still_screen.still) {
        // Nothing is handed over: the render thread's last frame stays on the screen, and the next
        // frame finds the hand-over free as this one did.
        if (threaded) {
            render_list_lock.unlock();
            frame_done_event.set();
        }
        return result_ok;
    }
    lists_built_at_step = frame_steps_run;
    if (threaded) render_list_lock.unlock();
    ++frames_handed_over;
    const qorResult rendered = app.render();
    if (rendered < 0) return rendered;
    update_stats(app);
    return result_ok;
}

bool screen_is_still() {
    return still_screen.still;
}

void note_window_event() {
    still_screen.event_since_drawn = true;
    still_screen.still = false;
}

void update_stats(Application& app) {
    ++stats_frames;
    const double now = framework_timer.absolute_time();
    if (stats_last_time < 0.0) stats_last_time = now;
    if (now - stats_last_time <= 1.0) return;
    app.frames_per_second = static_cast<float>(stats_frames / (now - stats_last_time));
    char text[91];
    std::snprintf(text, sizeof text, "%.02f fps", app.frames_per_second);
    app.frame_stats = text;
    stats_frames = 0;
    stats_last_time = now;
    if (network_role() != network_role_none) add_ping_sample();
}

// The local player's ping as the host last gave it (a host's own slot measures none: 0).
void add_ping_sample() {
    Network_context& net = network_context();
    float ping = 0.0f;
    {
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        const int own = net.session.own_slot;
        if (own >= 0 && own < multiplayer_slot_count) ping = net.session.slot(own).ping;
    }
    UI_manager.add_frame_time_sample(ping);
    UI_manager.draw_frame_time_graph();
}

qorResult game_frame_move(Application& app) {
    frame_time_record = app.elapsed_time;
    game_frame_step(frame_time_record);
    ++frame_steps_run;

    if (config.enable_edit_mode) {
        const bool ctrl = key_down(key_left_ctrl) || key_down(key_right_ctrl);
        const bool shift = key_down(key_left_shift) || key_down(key_right_shift);
        if (ctrl && key_pressed(key_f)) {
            reload_effect_files();
            if (effects_enabled) post_message("Effect file recompiled.", white);
        }
        if (ctrl && shift && key_pressed(key_m)) {
            load_actions(); // the module's animation actions again, as edited
            post_message("Animation data restored.", white);
        }
    }
    update_edit_mode_dialogs();
    if (game_dialog_layer && app.window) {
        const platform::Rect client = app.window->client_rect();
        game_dialog_layer->build_frame(client.width, client.height, static_cast<float>(app.elapsed_time));
        text_input_wishes.dialog = game_dialog_layer->wants_text_input();
        follow_text_input_wishes(input_manager.devices);
    }
    achievement_manager.run_callbacks();

    if (game_quit_requested) app.quit_requested = true;
    return result_ok;
}

qorResult game_render(Application&) {
    if (render_thread_enabled) {
        frame_request_event.set();
        return result_ok;
    }
    render_frame(false);
    return result_ok;
}

bool game_msg_proc(Application&, const Window_message_data& message) {
    switch (message.kind) {
    case Window_message::character: {
        const int c = last_code_point(message.text);
        if (c >= 0) typed_character = c;
        return true;
    }
    case Window_message::command:
        if (message.param < command_debug_window || message.param > command_reset_postfx) return false;
        debug_menu_command(message.param);
        return true;
    default:
        return false;
    }
}

void debug_menu_command(int command) {
    switch (command) {
    case command_debug_window:
        open_debug_window();
        return;
    case command_debug_folder:
        choose_debug_folder();
        return;
    case command_restore_module_data:
        // The data tables and the module's text files, edited while the game runs; the campaign's own
        // state stays.
        load_data_tables();
        load_module_text_files();
        post_message("Module data restored.", white);
        return;
    case command_language_template:
    case command_language_template_marked: {
        const bool mark = command == command_language_template_marked;
        std::string failed_files;
        if (!export_translation_templates(mark, failed_files)) {
            platform::show_message_box("INFO",
                                       "Create a new game or restore a game before using this function!",
                                       platform::Box_icon::information);
        } else if (!failed_files.empty()) {
            // A template that did not reach the disk is never reported as generated.
            const std::string text = "Unable to write " + failed_files;
            Engine_log.write_c_string((text + "\n").c_str());
            platform::show_message_box("ERROR", text.c_str(), platform::Box_icon::error);
        } else {
            platform::show_message_box(
                "INFO",
                mark ? "Language Template Files Generated Under new_language directory! Non-translated texts "
                       "are "
                       "marked with a {***} sign. You can use this as the search keyword."
                     : "Language Template Files Generated Under new_language directory!",
                platform::Box_icon::information);
        }
        return;
    }
    case command_lod_auto:
        lod_override = -1;
        return;
    case command_lod_freeze:
        lod_override = -2;
        return;
    case command_reset_postfx:
        reset_postfx = !reset_postfx;
        return;
    default:
        if (command >= command_lod_0 && command <= command_lod_0 + 4) lod_override = command - command_lod_0;
        return;
    }
}

void shutdown_game() {
    // Each step that ends is progress for the shutdown's watch: a loaded machine may take long over
    // the whole, a hang takes no more steps.
    close_sound();
    platform::note_work_progress();
    Engine_log.write_c_string("\nFrame# :");
    Engine_log.write_int(drawn_frame_count);

    Engine_log.write_c_string("\nSaving options... ");
    save_config(config);
    platform::note_work_progress();
    Engine_log.write_c_string("OK!\n");

    if (has_current_mission()) current_mission().clear();
    platform::note_work_progress();

    Engine_log.write_c_string("Exiting network manager... ");
    stop_session_network_thread();
    platform::note_work_progress();
    Engine_log.write_c_string("OK!\n");

    destroy_game();
    platform::note_work_progress();
    destroy_default_mission();
    platform::note_work_progress();

    Engine_log.write_c_string("Deleting resources... ");
    shutdown_achievements();
    platform::note_work_progress();
    free_module_text_tables();
    // The map belongs to the module: the next one reads its own.
    release_map();
    platform::note_work_progress();
    // The start-up window's backdrop lets its copies of the meshes go first.
    delete_start_scene_window();
    platform::note_work_progress();
    delete ui_font;
    ui_font = nullptr;
    platform::note_work_progress();
    Engine_log.write_c_string("OK!\n");

    Engine_log.write_c_string("Exiting physics manager... ");
    physics_manager().shutdown();
    platform::note_work_progress();
    Engine_log.write_c_string("OK!\n");

    const Resource_usage usage = resource_usage();
    platform::note_work_progress();
    Engine_log.write_c_string("\nDumping resource usage information:");
    Engine_log.write_c_string("\n #Full textures: ");
    Engine_log.write_int(usage.full_textures);
    Engine_log.write_c_string("\n #RT textures: ");
    Engine_log.write_int(usage.render_target_textures);
    Engine_log.write_c_string("\n #RT materials: ");
    Engine_log.write_int(usage.render_target_materials);
    Engine_log.write_c_string("\n #RT Memory usage: ");
    Engine_log.write_int(usage.render_target_memory_kb);
    Engine_log.write_c_string("\n");
}

void reset_main_loop_state() {
    lod_override = -1;
    reset_postfx = 0;
    quit_after_frames = 0;
    frame_steps_run = 0;
    lists_built_at_step = 0;
    frames_handed_over = 0;
    still_screen = Still_screen{};
    stats_frames = 0;
    stats_last_time = -1.0;
}
