#include "program/src/driver/Network_frame.h"

#include "program/src/data/Language_string_table.h"
#include "program/src/driver/Frame_step.h"
#include "program/src/missions/Mission.h"
#include "program/src/multiplayer/Multiplayer_session.h"
#include "program/src/screens/Game_window.h"
#include "program/src/screens/Network_battle_start.h"
#include "program/src/screens/Profile_window.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorThread.h"

#include <cstdio>
#include <mutex>

Command_line_session& command_line_session() {
    static Command_line_session s;
    return s;
}

void stop_session_network_thread() {
    Network_context& net = network_context();
    // A session the command line joined is over without its link having failed, so the program goes on
    // to the multiplayer screens instead of ending with the link. A link that has already ended (the host
    // gone, a result code given) is not the player's leaving: the watch ends the program for that one.
    Command_line_session& s = command_line_session();
    if (s.kind == Command_line_session::Kind::join && s.started && Network_manager::is_thread_running(net) &&
        net.manager.result_code == 0) {
        s.started = false;
        net.logs_script_events = false;
        Engine_log.write_c_string("The player left the session.\n");
    }
    if (!Network_manager::is_thread_running(net)) return;
    Network_manager::signal_stop(net);
    wait_for_thread_end(net.thread, "Network thread");
}

namespace {

void log_session_line(const char* format, int value) {
    char text[96];
    std::snprintf(text, sizeof text, format, value);
    Engine_log.write_c_string(text);
}

// A joined client opens the battle its server announced; once that battle's mission runs it tells the
// server which scene it loaded, and the server answers with the game or with another map.
struct Joined_battle {
    int wait_frames = 0;
    bool confirmation_due = false;
};

Joined_battle& joined_battle() {
    static Joined_battle j;
    return j;
}

} // namespace

void watch_command_line_session() {
    Command_line_session& s = command_line_session();
    if (!s.started) return;
    Network_context& net = network_context();
    // Asked before the stage is read: a thread that has ended has left its last stage and result.
    const bool link_ended =
        s.kind == Command_line_session::Kind::join && !Network_manager::is_thread_running(net);
    const int stage = net.manager.stage;
    const int result = net.manager.result_code;
    if (stage != s.logged_stage) log_session_line("Network stage %d\n", stage);
    if (result != s.logged_result && result != 0) {
        log_session_line("Network result code %d\n", result);
        // What the server browser would show for it: a refused join says why.
        if (const char* key =
                s.kind == Command_line_session::Kind::join ? result_code_text_key(result) : nullptr) {
            const std::string text = language_string_table.get_text(key).c_str();
            Engine_log.write_c_string((text + "\n").c_str());
            std::fprintf(stderr, "sorvantel: %s\n", text.c_str());
        }
    }
    s.logged_stage = stage;
    s.logged_result = result;
    if (s.kind == Command_line_session::Kind::join && !s.logged_ready) {
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        const int own = net.session.own_slot;
        if (Multiplayer_session::valid_slot(own) && net.session.slot(own).ready == 1) {
            log_session_line("Ready in slot %d.\n", own);
            s.logged_ready = true;
        }
    }
    if (s.kind == Command_line_session::Kind::join && s.logged_ready) {
        // The gold the server's scripts gave this player.
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        const int own = net.session.own_slot;
        if (Multiplayer_session::valid_slot(own) && net.session.slot(own).gold != s.logged_gold) {
            s.logged_gold = net.session.slot(own).gold;
            log_session_line("Gold %d.\n", s.logged_gold);
        }
    }
    if (link_ended) {
        Engine_log.write_c_string("The link to the server has ended.\n");
        s.started = false;
        net.logs_script_events = false;
        game_quit_requested = true;
    }
}

void follow_announced_battle() {
    // The server browser follows the joins it made itself, and a running battle screen takes the next
    // round's map itself, after its wait.
    const int current = window_manager.current_window_id();
    if (current == window_multiplayer_client || current == window_tactical) return;
    Joined_battle& j = joined_battle();
    if (start_joined_battle(j.wait_frames)) j.confirmation_due = true;
    if (!j.confirmation_due || !has_current_mission()) return;
    j.confirmation_due = false;
    Network_manager::confirm_loaded_scene(network_context());
}
