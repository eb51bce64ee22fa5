#include "program/src/driver/Frame_step.h"

#include "program/src/driver/Input_devices.h"
#include "program/src/driver/Network_frame.h"
#include "program/src/driver/Start_window.h"
#include "program/src/missions/Mission.h"
#include "program/src/multiplayer/Master_server.h"
#include "program/src/multiplayer/Packet_layer.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Module_record_files.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/qorInput_manager.h"
#include "program/src/shell/Render_command_queue.h"
#include "program/src/driver/Screenshot.h"
#include "program/src/shell/Sound_manager.h"
#include "qor/core/Host_slot.h"
#include "qor/core/qorClock.h"
#include "qor/render/Render_hooks.h"
#include "qor/ui/Ui_input.h"
#include "qor/ui/qorUI_manager.h"

SORV_HOST_SLOT(Frame_step_observer, No_frame_step_observer, frame_step_observer)

namespace {

constexpr std::uint32_t reload_line_colour = 0xFFFF0000;

void progress(int code) {
    frame_progress_code = code;
    // The battle's crash report names the stage its frame was in.
    if (has_current_mission()) current_mission().progress_code = code;
}

// Holds the network lock, shared with the network threads, for one stage.
class Network_lock_guard {
  public:
    Network_lock_guard() { network_context().session_lock.lock(); }
    ~Network_lock_guard() { network_context().session_lock.unlock(); }
    Network_lock_guard(const Network_lock_guard&) = delete;
    Network_lock_guard& operator=(const Network_lock_guard&) = delete;
};

bool key_down(int code) {
    return input_manager.key_down(code);
}

bool key_pressed(int code) {
    return input_manager.key_pressed(code);
}

void post_reload_line(const char* text) {
    UI_manager.queue_message(qorString(text), reload_line_colour);
}

} // namespace

void game_frame_step(double frame_time_seconds) {
    progress(progress_frame_time);
    float dt = static_cast<float>(frame_time_seconds);
    if (dt > max_frame_time) dt = max_frame_time;
    frame_time = dt;
    render_frame_time = dt;
    last_frame_ticks = static_cast<std::int64_t>(dt * static_cast<float>(ticks_per_unit));
    // One atomic step: the render thread reads this clock while it draws.
    std::atomic_ref<std::int64_t>(Clocks[application_clock])
        .fetch_add(last_frame_ticks, std::memory_order_relaxed);

    // The window's character is among the typed input the UI step takes from the input devices, in its
    // place beside the editing keys: it is not handed over a second time.
    progress(progress_typed_character);
    UI_manager.typed_character = -1;
    typed_character = -1;

    progress(progress_ui_input);
    UI_manager.flush_queued_messages();
    if (ui_input_source) UI_manager.update_input(*ui_input_source, dt);

    progress(progress_input_and_sound);
    update_input_devices(dt);
    sound_update(dt);

    // The network session is the driver's to step: each stage is a call down into the multiplayer
    // library. (An outside statistics service's server and client callbacks would run here; this
    // platform has none: achievements live in a local store.)
    progress(progress_receive);
    Network_context& net = network_context();
    const int role = network_role(); // the manager's modes are the frame step's roles
    const bool host = role == network_role_host || role == network_role_dedicated_host;
    if (role == network_role_client) {
        Network_client(net).receive_step(true);
        follow_announced_battle();
    }
    if (host) {
        Network_server(net).receive_step();
        Network_server(net).expire_sent_packets();
    }

    progress(progress_current_window);
    handle_developer_keys();
    deliver_http_replies(); // the replies of the scripts' web fetches reach the game script
    update_start_scene_window(dt);
    frame_step_observer().after_window_step(dt);

    progress(progress_kick_queue);
    {
        Network_lock_guard lock;
        process_kick_list(net);
    }

    progress(progress_host_send);
    if (host) {
        Network_lock_guard lock;
        process_drop_list(net);
        // The packets of this frame carry the next serial, and the agent fields that changed.
        Network_server(net).detect_replicated_changes();
        Network_server(net).send_packets();
    }

    progress(progress_client_send);
    if (role == network_role_client) {
        Network_lock_guard lock;
        process_drop_list(net);
        Network_client(net).send_packets();
    }
    if (role != network_role_none) {
        update_bandwidth(net);
        watch_command_line_session();
    }

    progress(progress_gamepad);
    if (input_manager.gamepad && input_manager.gamepad->poll()) input_manager.gamepad->update_vibration();
}

void handle_developer_keys() {
    const bool ctrl = key_down(key_left_ctrl) || key_down(key_right_ctrl);
    if (ctrl && key_pressed(key_insert)) {
        take_screenshot();
        return;
    }
    if (!config.enable_edit_mode) return;
    const bool shift = key_down(key_left_shift) || key_down(key_right_shift);
    if (ctrl && shift && key_pressed(key_v)) {
        reload_menu_variables(false);
        reload_language_files();
        reload_skyboxes(false);
    }
}

void reload_menu_variables(bool silent) {
    if (!silent && !config.enable_edit_mode) return;
    load_game_variables();
    if (!silent) post_reload_line("Menu variables are loaded...");
}

void reload_language_files() {
    reload_language_tables();
    post_reload_line("Language files are loaded...");
}

void reload_skyboxes(bool silent) {
    if (!silent && !config.enable_edit_mode) return;
    load_skyboxes();
    if (!silent) post_reload_line("Skyboxes are loaded...");
}

void reset_frame_step_state() {
    typed_character = -1;
    game_quit_requested = false;
    frame_time_record = 0.0;
    frame_time = 0.0f;
    render_frame_time = 0.0f;
    last_frame_ticks = 0;
    frame_progress_code = 0;
}
