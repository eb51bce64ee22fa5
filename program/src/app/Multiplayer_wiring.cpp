#include "program/src/app/Multiplayer_wiring.h"

#include "program/src/multiplayer/Packet_layer.h"
#include "program/src/script/Script_vm.h"
#include "program/src/shell/Frame_step.h"

void install_multiplayer_hooks() {
    script_hooks.network_role = network_role;
    script_hooks.is_player_active = is_player_active;

    Frame_step_hooks& h = frame_step_hooks;
    h.network_role = network_role; // the manager's modes are the frame step's roles
    h.lock_network = [] { network_context().session_lock.lock(); };
    h.unlock_network = [] { network_context().session_lock.unlock(); };
    h.client_receive_step = [] { Network_client(network_context()).receive_step(true); };
    h.host_receive_step = [] { Network_server(network_context()).receive_step(); };
    h.host_resend_step = [] { Network_server(network_context()).expire_sent_packets(); };
    h.kick_queued_players = [] { process_kick_list(network_context()); };
    h.host_drop_queued_players = [] { process_drop_list(network_context()); };
    h.client_drop_queued_players = [] { process_drop_list(network_context()); };
    // The packets of this frame carry the next serial.
    h.host_write_replication = [] { ++network_context().session.packet_counter; };
    h.host_send_packets = [] { Network_server(network_context()).send_packets(); };
    h.client_send_packets = [] { Network_client(network_context()).send_packets(); };
    h.network_per_second_tasks = [] { update_bandwidth(network_context()); };
}
