// The multiplayer opcodes: the session's families registered, and the mission's reach into the
// player slots of the default network context.
#include "program/src/app/Multiplayer_wiring.h"

#include "program/src/missions/Player_slot_hooks.h"
#include "program/src/multiplayer/Multiplayer_opcodes.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/multiplayer/Packet_layer.h"

#include <mutex>

void install_multiplayer_opcodes() {
    register_multiplayer_opcodes();
    player_slot_hooks.agent = [](int player) {
        const Multiplayer_session& s = network_context().session;
        return Multiplayer_session::valid_slot(player) ? s.slot(player).agent : -1;
    };
    player_slot_hooks.release_agent = [](int player) {
        if (Multiplayer_session::valid_slot(player)) network_context().session.slot(player).agent = -1;
    };
    player_slot_hooks.set_agent = [](int player, int agent) {
        Network_context& net = network_context();
        if (!Multiplayer_session::valid_slot(player)) return;
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        net.session.slot(player).agent = agent;
        if (!net.manager.is_server()) return;
        Network_message m;
        m.init();
        net.manager.build_s2c_player_agent(m, player, agent);
        Network_server(net).broadcast_message(m);
    };
    player_slot_hooks.broadcast_clear_mission = [] {
        Network_context& net = network_context();
        Network_message m;
        m.init();
        Network_manager::build_s2c_clear_mission(m);
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        Network_server(net).broadcast_message(m);
    };
}
