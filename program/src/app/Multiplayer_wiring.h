// Connects the frame step and the script engine to the default network context.
#pragma once

#include <cstdint>
#include <string>

void install_multiplayer_hooks();
// The default network context's session as the program context's four session parts (a part of
// install_multiplayer_hooks).
void install_network_service();
// The network thread of the default context: whether it runs, the request to end, the wait for its end
// (true once it has ended).
bool network_thread_running();
void request_network_stop();
bool wait_for_network_thread(int timeout_ms);
// The id bit widths of the network messages from the current game's and the module's table sizes.
void update_network_id_bit_widths();
// The session's script opcodes and the mission's player slot hooks (Multiplayer_opcode_wiring.cpp).
void install_multiplayer_opcodes();
// The mission clock's ticks, never negative, that the client's prediction rings are stamped with.
std::uint64_t prediction_clock();

// The network session of the command line: hosting a battle on the scene with the mission template
// (dedicated: the host's own slot has no agent), or joining a server as name. Opened once the module
// has loaded; a joined session ends the program when its link ends.
void request_hosting(const std::string& scene, const std::string& mission_template, bool dedicated);
void request_joining(const std::string& address, std::uint16_t port, const std::string& name);
void open_requested_session();
// True once the command line's session could not be started: the program then ends with exit 1.
bool requested_session_failed();
