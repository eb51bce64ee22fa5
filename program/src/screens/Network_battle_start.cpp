#include "program/src/screens/Network_battle_start.h"

#include "program/src/missions/Mission.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/screens/Game_window.h"
#include "program/src/data/Campaign_start.h"
#include "program/src/shell/Frame_state.h"
#include "program/src/shell/Module_list.h"
#include "qor/core/qorThread.h"

#include "qor/core/Engine_log.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorError.h"

namespace {

// The battle of the session's current map in the battle screen, which leaves to the pending action.
void open_network_battle(int map, int map_type) {
    start_network_mission(map, map_type);
    if (Game_window* battle = window_manager.window(window_tactical)) {
        battle->notify();
        battle->return_window = NO_RETURN_WINDOW;
    }
    window_manager.switch_to_window(window_tactical);
}

bool server_role() {
    const int role = network_role();
    return role == network_role_host || role == network_role_dedicated_host;
}

} // namespace

void start_network_mission(int map, int map_type) {
    start_mission_with_template(meta_mission, map_type, map, 0);
    finish_mission_start(meta_mission);
    // The battle screen's network rules (no single-player escape menu, the round's end back to the
    // profiles, gold and notices) follow this flag.
    current_mission().is_multiplayer = 1;
}

bool start_hosted_battle() {
    Network_context& net = network_context();
    if (Network_manager::is_thread_running(net) &&
        wait_for_thread(net.thread, old_network_thread_wait_ms) == Wait_result::timed_out) {
        // The old browser or client thread still holds the sockets: hosting now would fight it.
        post_warning_line("The server cannot start while an earlier network session is still closing.");
        return false;
    }
    net.manager.server.reset_master_state();
    std::int32_t map_word = 0;
    const bool server = server_role();
    if (server) map_word = random_draw();
    int map = -1;
    int map_type = -1;
    adopt_next_map(net, server ? &map_word : nullptr, map, map_type);
    open_network_battle(map, map_type);
    if (!Network_manager::start_hosting(net)) fatal_error("%s", host_start_failure_message);
    return true;
}

bool start_joined_battle(int& wait_frames) {
    Network_context& net = network_context();
    if (!map_change_pending(net)) {
        wait_frames = 0;
        return false;
    }
    if (++wait_frames <= 3) return false;
    wait_frames = 0;
    int map = -1;
    int map_type = -1;
    adopt_next_map(net, nullptr, map, map_type);
    open_network_battle(map, map_type);
    return true;
}
