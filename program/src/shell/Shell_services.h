// What the subsystems above the shell provide to it and to each other, one struct per service, for the
// services that are not yet providers of the program context (program/src/services/Program_context.h).
// Each struct is declared here, in the lowest layer that uses it, and installed once from
// program/src/app. An empty entry means there is nothing of that kind yet, and the caller does without;
// the start-up wiring check (program/src/app) lists every empty entry that is not known to be unbuilt.
#pragma once

#include "program/src/shell/Config.h"
#include "qor/core/qorVector.h"

#include <cstdint>
#include <string>

class CD3DApplication;
class qorEntity;
class qorManifold;
class qorMesh;
class qorMeta_mesh;
struct Device_settings;
struct Resource_usage;
class Slot_array;

// Multiplayer. The network lock is the one the network threads share.
struct Network_service {
    int (*network_role)() = nullptr;    // 0 single player, 1 client, 2 and 3 host
    bool (*in_multiplayer)() = nullptr; // a role other than none: pause requests are ignored
    void (*lock_network)() = nullptr;
    void (*unlock_network)() = nullptr;
    void (*client_receive_step)() = nullptr;
    void (*game_server_callbacks)() = nullptr; // only while a game server exists
    void (*client_callbacks_and_frame)() = nullptr;
    void (*host_receive_step)() = nullptr;
    void (*host_resend_step)() = nullptr;
    void (*process_server_list_replies)() = nullptr;
    // Kick every queued player slot in use, or drop them (as host, or as client), emptying the queue.
    void (*kick_queued_players)() = nullptr;
    void (*host_drop_queued_players)() = nullptr;
    void (*host_write_replication)() = nullptr;
    void (*host_send_packets)() = nullptr;
    void (*client_drop_queued_players)() = nullptr;
    void (*client_send_packets)() = nullptr;
    void (*network_per_second_tasks)() = nullptr;
    void (*adjust_ping_graph_scale)(float change) = nullptr;
    void (*add_ping_sample)() = nullptr;     // the local player's latest ping, then the graph is redrawn
    void (*stop_network_thread)() = nullptr; // told to stop, waited for at most 2000 ms
    void (*shutdown_sockets)() = nullptr;
    bool (*is_player_active)(int player) = nullptr; // player slot in state 2 (connected)
    bool (*is_team_record_active)(int team_record) = nullptr;
    // The local player's four face keys; false when the session has no local player.
    bool (*local_player_face_keys)(std::uint64_t (&keys)[4]) = nullptr;
    // Session texts for scripts: a player slot's name (empty when not in use), the password joining
    // players must give (empty for none; never to be logged), the server name and the welcome text.
    std::string (*player_name)(int player) = nullptr;
    std::string (*server_password)() = nullptr;
    std::string (*server_name)() = nullptr;
    std::string (*welcome_text)() = nullptr;
    // The multiplayer battle starts (server and client screens): the host's session (false: no
    // socket), its master-server state, the server's announcement of a map, and the session's next
    // map made the current one (its map word set first when one is given), giving the map and its type.
    bool (*start_hosting)() = nullptr;
    void (*reset_master_state)() = nullptr;
    bool (*map_change_pending)() = nullptr;
    void (*adopt_next_map)(const std::int32_t* map_word, int& map, int& map_type) = nullptr;
    // A script's next mission (scene and template checked): the session's set-up words, its pending
    // flag raised and, on a server, its seed drawn.
    void (*set_next_mission)(int mission_template, int scene, std::int32_t value) = nullptr;
};
extern Network_service network_service;

// Every service above back to empty, with the message log and the application globals' hooks, and the
// program context's null providers back (tests).
void reset_program_services();
