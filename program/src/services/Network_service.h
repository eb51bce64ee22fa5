// Multiplayer. The network lock is the one the network threads share.
#pragma once

#include <cstdint>
#include <string>

class Network_service {
  public:
    virtual ~Network_service() = default;
    virtual int network_role() = 0;    // 0 single player, 1 client, 2 and 3 host
    virtual bool in_multiplayer() = 0; // a role other than none: pause requests are ignored
    virtual void lock_network() = 0;
    virtual void unlock_network() = 0;
    virtual void client_receive_step() = 0;
    virtual void game_server_callbacks() = 0; // only while a game server exists
    virtual void client_callbacks_and_frame() = 0;
    virtual void host_receive_step() = 0;
    virtual void host_resend_step() = 0;
    virtual void process_server_list_replies() = 0;
    // Kick every queued player slot in use, or drop them (as host, or as client), emptying the queue.
    virtual void kick_queued_players() = 0;
    virtual void host_drop_queued_players() = 0;
    virtual void host_write_replication() = 0;
    virtual void host_send_packets() = 0;
    virtual void client_drop_queued_players() = 0;
    virtual void client_send_packets() = 0;
    virtual void network_per_second_tasks() = 0;
    virtual void adjust_ping_graph_scale(float change) = 0;
    virtual void add_ping_sample() = 0;     // the local player's latest ping, then the graph is redrawn
    virtual void stop_network_thread() = 0; // told to stop, waited for at most 2000 ms
    virtual void shutdown_sockets() = 0;
    virtual bool is_player_active(int player) = 0; // player slot in state 2 (connected)
    virtual bool is_team_record_active(int team_record) = 0;
    // The local player's four face keys; false when the session has no local player.
    virtual bool local_player_face_keys(std::uint64_t (&keys)[4]) = 0;
    // Session texts for scripts: a player slot's name (empty when not in use), the password joining
    // players must give (empty for none; never to be logged), the server name and the welcome text.
    virtual std::string player_name(int player) = 0;
    virtual std::string server_password() = 0;
    virtual std::string server_name() = 0;
    virtual std::string welcome_text() = 0;
    // The multiplayer battle starts (server and client screens): the host's session (false: no
    // socket), its master-server state, the server's announcement of a map, and the session's next
    // map made the current one (its map word set first when one is given), giving the map and its type.
    virtual bool start_hosting() = 0;
    virtual void reset_master_state() = 0;
    virtual bool map_change_pending() = 0;
    virtual void adopt_next_map(const std::int32_t* map_word, int& map, int& map_type) = 0;
    // A script's next mission (scene and template checked): the session's set-up words, its pending
    // flag raised and, on a server, its seed drawn.
    virtual void set_next_mission(int mission_template, int scene, std::int32_t value) = 0;
    // Client prediction, from the update of the player's agent (or its horse): stores the frame time
    // in the prediction ring and, on a client running ahead of its host, scales it.
    virtual void predict_frame_time(float& prediction_dt) = 0;
    // A host's replicated float of an agent (field index of the agents' replication table).
    virtual void replicate_agent_float(int agent, int field, float value) = 0;
};
