#include "program/src/app/Multiplayer_wiring.h"

#include "program/src/multiplayer/Packet_layer.h"
#include "program/src/script/Script_vm.h"
#include "program/src/shell/Frame_step.h"
#include "program/src/shell/Shell_services.h"

#include <mutex>
#include <string>

namespace {

void no_statistics_service_callbacks() {}

// A copy taken under the session lock: the network threads change the session texts.
template <class Read> std::string session_text(Read read) {
    Network_context& net = network_context();
    std::lock_guard<std::recursive_mutex> lock(net.session_lock);
    return std::string(read(net.session).c_str());
}

} // namespace

void install_multiplayer_hooks() {
    network_service.network_role = network_role;
    network_service.is_player_active = is_player_active;

    network_service.network_role = network_role; // the manager's modes are the frame step's roles
    network_service.lock_network = [] { network_context().session_lock.lock(); };
    network_service.unlock_network = [] { network_context().session_lock.unlock(); };
    network_service.client_receive_step = [] { Network_client(network_context()).receive_step(true); };
    network_service.host_receive_step = [] { Network_server(network_context()).receive_step(); };
    network_service.host_resend_step = [] { Network_server(network_context()).expire_sent_packets(); };
    network_service.kick_queued_players = [] { process_kick_list(network_context()); };
    network_service.host_drop_queued_players = [] { process_drop_list(network_context()); };
    network_service.client_drop_queued_players = [] { process_drop_list(network_context()); };
    // The packets of this frame carry the next serial.
    network_service.host_write_replication = [] { ++network_context().session.packet_counter; };
    network_service.host_send_packets = [] { Network_server(network_context()).send_packets(); };
    network_service.client_send_packets = [] { Network_client(network_context()).send_packets(); };
    network_service.network_per_second_tasks = [] { update_bandwidth(network_context()); };
    // These serve an outside statistics service's callbacks, which has no counterpart on this
    // platform (achievements live in a local store): there is nothing to call back.
    network_service.player_name = [](int player) {
        return session_text([player](Multiplayer_session& session) {
            return Multiplayer_session::valid_slot(player) && session.slot(player).in_use()
                       ? session.slot(player).name
                       : qorString();
        });
    };
    network_service.server_password = [] {
        return session_text([](Multiplayer_session& session) { return session.texts[3]; });
    };
    network_service.server_name = [] {
        return session_text([](Multiplayer_session& session) { return session.server_name(); });
    };
    network_service.welcome_text = [] {
        return session_text([](Multiplayer_session& session) { return session.texts[1]; });
    };
    network_service.game_server_callbacks = no_statistics_service_callbacks;
    network_service.client_callbacks_and_frame = no_statistics_service_callbacks;
    network_service.local_player_face_keys = [](std::uint64_t(&keys)[4]) {
        const Multiplayer_session& session = network_context().session;
        if (!Multiplayer_session::valid_slot(session.own_slot)) return false;
        const Multiplayer_player& player = session.slot(session.own_slot);
        for (int i = 0; i < 4; ++i)
            keys[i] = static_cast<std::uint64_t>(player.face_code[i]);
        return true;
    };
}
