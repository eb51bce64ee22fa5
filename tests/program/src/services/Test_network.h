// A network session whose role, active player slots, slot agents, players' script slots and own slot are
// what a test gives it (none: single player, no slot active, no slots, no own slot); every other method
// answers as with no network.
#pragma once

#include "program/src/services/Null_providers.h"

#include <functional>

class Test_network : public Null_network_service {
  public:
    std::function<int()> role;
    std::function<bool(int player)> player_active;
    std::function<int(int slot)> slot_agent;                 // none: -1
    std::function<Slot_array*(int slot)> player_slot_arrays; // none: null
    int local_slot = -1;                                     // the player slot this program plays
    int network_role() override { return role ? role() : 0; }
    bool is_player_active(int player) override { return player_active && player_active(player); }
    int player_agent(int slot) override { return slot_agent ? slot_agent(slot) : -1; }
    int local_player_slot() override { return local_slot; }
    Slot_array* player_slots(int slot) override {
        return player_slot_arrays ? player_slot_arrays(slot) : nullptr;
    }
};

// The test program's one, put on the program context as it is handed out. Once the context has left it
// (the services' reset, another provider), it comes back empty.
inline Test_network& test_network() {
    static Test_network network;
    const Program_context& context = program_context();
    if (&context.session() != &network || &context.session_scripts() != &network ||
        &context.host_messages() != &network || &context.client_link() != &network) {
        network.role = nullptr;
        network.player_active = nullptr;
        network.slot_agent = nullptr;
        network.player_slot_arrays = nullptr;
        network.local_slot = -1;
        program_context().set_network(network);
    }
    return network;
}

// No network on the program context, as before a test gave it one.
inline void clear_test_network() {
    static Null_network_service none;
    program_context().set_network(none);
}

// The session's four parts as the program context holds them, to be put back as they were.
struct Saved_network_parts {
    Session_service* session = &program_context().session();
    Session_script_service* session_scripts = &program_context().session_scripts();
    Host_message_service* host_messages = &program_context().host_messages();
    Client_link_service* client_link = &program_context().client_link();
    void restore() const {
        program_context().set_session(*session);
        program_context().set_session_scripts(*session_scripts);
        program_context().set_host_messages(*host_messages);
        program_context().set_client_link(*client_link);
    }
};
