// A network session whose role, active player slots and slot agents are what a test gives it (none: single player, no slot active); every other method answers as with no network.
#pragma once

#include "program/src/services/Null_providers.h"

#include <functional>

class Test_network : public Null_network_service {
  public:
    std::function<int()> role;
    std::function<bool(int player)> player_active;
    std::function<int(int slot)> slot_agent;   // none: -1
    int network_role() override { return role ? role() : 0; }
    bool is_player_active(int player) override { return player_active && player_active(player); }
    int player_agent(int slot) override { return slot_agent ? slot_agent(slot) : -1; }
};

// The test program's one, put on the program context as it is handed out. Once the context has left it
// (the services' reset, another provider), it comes back empty.
inline Test_network& test_network() {
    static Test_network network;
    if (&program_context().network() != &network) {
        network.role = nullptr;
        network.player_active = nullptr;
        network.slot_agent = nullptr;
        program_context().set_network(network);
    }
    return network;
}

// No network on the program context, as before a test gave it one.
inline void clear_test_network() {
    static Null_network_service none;
    program_context().set_network(none);
}
