// The host's reports to the master server (its heartbeat and bans) and the server browser, which asks
// the master server for its list, or looks on the local network, a saved list or one address, and
// queries every server it finds over the packet layer.
#pragma once

#include "program/src/multiplayer/Server_entry.h"

#include <cstdint>
#include <string>
#include <vector>

struct Network_context;

constexpr int browse_internet = 0;
constexpr int browse_local_network = 1;
constexpr int browse_saved_list = 2;
constexpr int browse_refresh = 3;
constexpr int browse_one_address = 4;

// The browser's state in a network context.
struct Browser_state {
    int kind = browse_internet;
    std::string typed_address;       // kind 4: "host[:port]"
    std::string cached_master_reply; // the last list reply that named servers, for a refresh
    std::vector<Server_entry> query_list;
    std::int32_t browse_passes = 0;
    // The user's options: how many servers are queried at once, and whether a local-network browse
    // also looks on this machine.
    int max_connections = 16;
    bool look_on_this_machine = false;
};

// The query suffix of the host's requests: "&port=" and the game port when it is not 7240.
std::string host_port_suffix(std::uint16_t game_port);
// One pass of the host's reports: the waiting bans, then the heartbeat when 300 s have passed, while
// the host is listed; a removal when it is not listed any more.
void host_heartbeat_pass(Network_context& net);
// The removal from the master server's list, when the host was listed; false when it failed.
bool host_master_removal(Network_context& net);
// A failed report is asked again after the pass interval, then after twice as long each time, at most
// 5 minutes apart; a report that succeeds ends the wait.
constexpr double master_first_retry = 0.1;
constexpr double master_longest_retry = 300.0;
// The host's reporting thread (argument: the context), while the session is active.
void host_heartbeat_thread(void* context);
// The browser's thread (argument: the context; the kind is in its browser state).
void server_browser_thread(void* context);
