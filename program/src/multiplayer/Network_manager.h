// The network manager and its context: the server options, the socket object, the session lock, the
// server and client halves of the packet layer, and the port through which the game (agents,
// missions, teams) is reached. The globals are the default context; tests run a host and its clients
// as several contexts in one process.
#pragma once

#include "program/src/multiplayer/Multiplayer_session.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

struct Network_context;

constexpr int network_mode_none = 0;
constexpr int network_mode_client = 1;
constexpr int network_mode_server = 2;
constexpr int network_mode_dedicated = 3;
constexpr std::uint16_t default_game_port = 7240;
constexpr int net_receive_buffer_bytes = 4096;

// Message types the transport itself carries.
constexpr int c2s_action_flags = 1;
constexpr int c2s_drop_wielded_item = 3;
constexpr int c2s_disconnect = 19;
constexpr int s2c_clear_mission = 41;
constexpr int s2c_arrow_hit_target_sound = 49;
constexpr int s2c_peer_slot = 54;
constexpr int s2c_disconnect = 55;
constexpr int s2c_kick = 61;

// The control input of one agent as the packet trailer carries it.
struct Control_record {
    float look[3] = {0.0f, 1.0f, 0.0f};
    std::uint32_t flags = 0;
    std::uint32_t action_word = 0;
    float yaw = 0.0f;
    float pitch = 0.0f;
};

// The client's part of a packet trailer, taken from the local mission.
struct Client_trailer_state {
    bool has_agent = false;          // a mission with a valid player agent
    bool controls_living = false;    // the local player controls a living agent
    Control_record control;          // zero record with look (0, 1, 0) without an agent
    std::uint64_t mission_clock = 0; // ticks; 0 without a mission
    float camera[3] = {};
};

// What the transport needs of agents, teams and missions. The default answers as when no mission
// runs; the game sets its own at start-up, tests a fake.
class Multiplayer_game_port {
  public:
    virtual ~Multiplayer_game_port() = default;
    // Client: the local trailer state.
    virtual Client_trailer_state client_trailer();
    // Client: the battle screen has a scene change pending (only a running download sends then).
    virtual bool scene_change_pending();
    // Server: a slot's trailer arrived (packet newer than any before); the default keeps the camera
    // or zero position. The agent's position record is filled by the game.
    virtual bool fill_agent_position(int agent, Position_record& out);
    // Server: the control record a packet starts from (the agent's current flags), and applying it.
    virtual std::uint32_t agent_control_flags(int agent);
    virtual void apply_control_record(int agent, const Control_record& record);
    // The team record of a slot (Team::reset) when a player is admitted.
    virtual void reset_team(int slot);
    // The whole pick-up of a spawned item by an agent; true when it was taken.
    virtual bool pick_up_item(int agent, int object);
    virtual void record_equipment(Multiplayer_player& player);
    virtual int equipment_cost(const Multiplayer_player& player);
    // A server removed an active player (broadcasts, triggers); the slot is reset afterwards.
    virtual void player_removed(int slot);
    // The player-state block and replication section of a server packet, and their readers.
    virtual void write_player_state(Bit_stream& packet, int slot);
    virtual void write_replication(Bit_stream& packet, int slot, Sent_packet_record* record);
    virtual bool read_player_state(Bit_stream& packet);
    virtual bool read_replication(Bit_stream& packet);
    // Replicated fields of an acknowledged packet.
    virtual void fields_acknowledged(int slot, const std::vector<Replicated_field_entry>& fields);
};

// The socket object of one network mode.
struct Net_socket {
    int datagram_socket = -1;
    int stream_socket = -1;
    std::uint32_t bound_address = 0;
    std::uint16_t bound_port = 0;
    std::uint32_t source_address = 0;
    std::uint16_t source_port = 0;
    std::uint8_t buffer[net_receive_buffer_bytes] = {};
    std::int32_t received_length = 0;

    // Null when either socket cannot be made or the datagram socket cannot be bound.
    static std::unique_ptr<Net_socket> create(std::uint32_t address = 0, std::uint16_t port = 0);
    ~Net_socket();
    // The port the datagram socket is bound to.
    std::uint16_t local_port() const;
};

struct Network_server_state {
    std::int64_t upload_limit = 100000000;
    std::uint16_t game_port = default_game_port;
    double last_heartbeat_time = -1000.0;
    std::int32_t heartbeat_index = 0;
};

// The client's copy of the player-state block (the last server packet's).
struct Player_state_record {
    std::uint64_t server_clock_estimate = 0;
    bool has_state = false;
    std::uint64_t confirmed_stamp = 0;
    float position[3] = {};
    float speed[2] = {};
    float direction = 0.0f;
};

struct Network_client_state {
    double last_packet_time = -1.0;
    bool kicked = false;
    bool download_running = false;
    Player_state_record player_state;
};

// Why datagrams and packets were dropped; every drop is counted here and most also on the slot.
struct Net_drop_counters {
    std::int64_t short_datagrams = 0;     // framing that ends the walk (cut header, bad length)
    std::int64_t wrong_sender = 0;        // address, port or connection id not the slot's
    std::int64_t unknown_slot = 0;        // slot number 250 or more, or a slot not in use
    std::int64_t refused_openings = 0;    // per-address connecting limit, rate limit, no free slot
    std::int64_t unanswered_freed = 0;    // connecting slots whose address never answered
    std::int64_t queue_full = 0;          // a 21st datagram of a slot
    std::int64_t malformed_packets = 0;   // cut headers, bad counts or varints, non-finite floats
    std::int64_t malformed_messages = 0;  // unknown type, a walk past the end
    std::int64_t held_overflow = 0;       // a 21st held partial packet
    std::int64_t oversized_packets = 0;   // bodies the 11-bit length cannot frame
    std::int64_t oversized_datagrams = 0; // received datagrams larger than the receive buffer
};

// Bounded table of the addresses that opened slots lately, for the per-address rate limit.
struct Slot_opening_limiter {
    static constexpr int entries = 64;
    double burst = 4.0;             // openings an address may make at once
    double refill_per_second = 1.0; // and how fast that allowance comes back
    struct Entry {
        std::uint32_t address = 0;
        double tokens = 0.0;
        double last_time = 0.0;
        bool used = false;
    };
    Entry table[entries];
    // Takes one opening for the address; false when its budget is spent.
    bool take(std::uint32_t address, double now);
};

class Network_manager {
  public:
    static constexpr int option_count = 11;
    std::int32_t server_options[option_count];
    bool winsock_started = false;
    std::atomic<bool> active{false};
    std::int32_t result_code = 0;
    std::int32_t stage = 0;
    std::int32_t server_count = 0;
    std::int32_t mode = network_mode_none;
    double last_bandwidth_tick = 0.0;
    std::int32_t bytes_sent = 0;
    std::int32_t bytes_received = 0;
    std::int32_t last_bytes_sent = 0;
    std::int32_t last_bytes_received = 0;
    Network_server_state server;
    Network_client_state client;
    Net_drop_counters drops;
    Slot_opening_limiter opening_limiter;
    // Slots one address may hold in the connecting state at once.
    int max_connecting_per_address = 4;
    // Slots of peers that have not answered yet, from all addresses together: spoofed senders can never
    // take every slot from the players who really join.
    int max_unanswered_slots = 32;

    Network_manager();
    bool is_server() const { return mode == network_mode_server || mode == network_mode_dedicated; }
    bool is_client() const { return mode == network_mode_client; }

    // Field-less builders: each only sets the type of an initialised record.
    static void build_s2c_clear_mission(Network_message& m) { m.type = s2c_clear_mission; }
    static void build_s2c_arrow_hit_target_sound(Network_message& m) { m.type = s2c_arrow_hit_target_sound; }
    static void build_s2c_disconnect(Network_message& m) { m.type = s2c_disconnect; }
    static void build_s2c_kick(Network_message& m) { m.type = s2c_kick; }
    static void build_c2s_drop_wielded_item(Network_message& m) { m.type = c2s_drop_wielded_item; }
    static void build_c2s_disconnect(Network_message& m) { m.type = c2s_disconnect; }
    static void build_s2c_peer_slot(Network_message& m, int slot);
    // An agent picks up a spawned item: the checks, the mission's pick-up, the trigger and the removal
    // are the game's (its port); true when the item was taken.
    static bool pick_up_item(Network_context& net, int agent, int object);
    static void build_c2s_action_flags(Network_message& m, std::uint32_t flags);
};

struct Network_context {
    std::recursive_mutex session_lock;
    Network_manager manager;
    Multiplayer_session session;
    std::unique_ptr<Net_socket> socket;
    Multiplayer_game_port* game = nullptr; // null: the default port

    Network_context();
    Network_context(const Network_context&) = delete;
    Network_context& operator=(const Network_context&) = delete;
    Multiplayer_game_port& port();
};

// The default instance, the one the game uses.
Network_context& network_context();

// Script engine answers: the network role and whether a player slot is active.
int network_role();
bool is_player_active(int slot);

// The whole session back to its start (tests): every slot reset, counts 0, own slot -1.
void close_network(Network_context& net);
