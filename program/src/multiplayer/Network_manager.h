// The network manager and its context: the server options, the socket object, the session lock and the
// server and client halves of the packet layer. What the session asks of the game is a plain call
// (Mission_link.h, Session_scripts.h, Session_scenes.h, Player_spawn.h). The globals are the default
// context; tests run a host and its clients as several contexts in one process.
#pragma once

#include "program/src/multiplayer/Master_client.h"
#include "program/src/multiplayer/Multiplayer_session.h"
#include "program/src/multiplayer/Scene_download.h"
#include "program/src/multiplayer/Status_listener.h"

#include "qor/core/qorThread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

struct Agent_killed_message;
struct Battle_context;
struct Network_context;
struct Prediction_rings;
struct qorFrame;

// The modes are the program's network role words: 2 is a host without a player of its own, 3 a host
// whose user plays in its own slot; the scripts and the battle tell the two apart by these numbers.
constexpr int network_mode_none = 0;
constexpr int network_mode_client = 1;
constexpr int network_mode_dedicated = 2;
constexpr int network_mode_server = 3;
constexpr std::uint16_t default_game_port = 7240;
constexpr int net_receive_buffer_bytes = 4096;

// Server-to-client message types of the session, scenes, players, chat and scripts.
constexpr int s2c_load_scene = 0;
constexpr int s2c_server_options = 1;
constexpr int s2c_team_info = 2;
constexpr int s2c_player_info = 3;
constexpr int s2c_player_counters = 4;
constexpr int s2c_player_team = 14;
constexpr int s2c_player_troop = 15;
constexpr int s2c_player_left = 16;
constexpr int s2c_player_gold = 31;
constexpr int s2c_team_chat = 32;
constexpr int s2c_chat = 33;
constexpr int s2c_script_event_0 = 34; // 34 + n: n int32 values, n 0 to 4
constexpr int s2c_script_event_string = 39;
constexpr int s2c_order_announcement = 40;
constexpr int s2c_player_agent = 50;
constexpr int s2c_server_info = 53;
constexpr int s2c_server_info_2 = 56;
constexpr int s2c_join_reply = 63;

constexpr std::uint32_t team_chat_colour = 0xFF8888CC;
constexpr std::uint32_t chat_colour = 0xFFCCCCCC;
constexpr std::uint32_t failure_colour = 0xFFFF0000;
constexpr int multiplayer_version = 800;
constexpr int max_module_settings = 64;

// A map as the load-scene message and the accepted join reply announce it.
struct Scene_announcement {
    std::int32_t scene_id = -1;
    std::uint64_t text_hash = 0;
    std::uint64_t objects_hash = 0;
    std::int32_t map_word = 0;
    std::int32_t map_type = -1;
    std::int32_t factions[2] = {};
    qorString scene_name;
    qorString server_name;
};

// Message types the transport itself carries.
constexpr int c2s_action_flags = 1;
constexpr int c2s_drop_wielded_item = 3;
constexpr int c2s_join_request = 17;
constexpr int c2s_disconnect = 19;

// Client-to-server message types of the session, chat, scripts and requests.
constexpr int c2s_scene_loaded = 0;
constexpr int c2s_pick_up_item = 2;
constexpr int c2s_random_index = 4;
constexpr int c2s_display_preferences = 5;
constexpr int c2s_script_event_0 = 6; // 6 + n: n int32 values, n 0 to 4
constexpr int c2s_script_event_string = 11;
constexpr int c2s_team_chat = 12;
constexpr int c2s_chat = 13;
constexpr int c2s_order_position = 14;
constexpr int c2s_player_flag = 15;
constexpr int c2s_use_mission_object = 16;
constexpr int c2s_server_info_request = 18;
constexpr int c2s_server_info_request_2 = 20;
constexpr int c2s_scene_file_request = 21;

// Join refusal codes.
constexpr int join_refused_full = 2;
constexpr int join_refused_password = 4;
constexpr int join_refused_name_taken = 7;
constexpr int join_refused_banned = 11;
// Not a refusal of the player: the host's allowance of new links from the sender's address is spent
// for now. The client tries again once it has come back (join_retry_interval), join_retry_limit times.
constexpr int join_refused_busy = 13;
constexpr double join_retry_interval = 1.0;
constexpr int join_retry_limit = 20;
// The client's own end of a join its server does not complete: no answer that lets it in, or no world
// that makes it ready, within join_time_limit (the scene download not counted), or a download not over
// within scene_download_limit. A real join is a round trip, the busy retries (20 s at most) and the
// scene's load, so two minutes is far beyond any real host. However often a server restarts the
// download, the whole join ends within join_whole_limit: the join's time and one download's.
constexpr int join_timed_out_code = 14;
constexpr double join_time_limit = 120.0;
constexpr double join_whole_limit = join_time_limit + scene_download_limit;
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
    // After a failed report the master server is left alone until the retry time; the delay doubles
    // with every failure in a row.
    double master_retry_time = 0.0;
    double master_retry_delay = 0.0;

    // Not listed at the master server any more (the host stopped, or a new one starts).
    void reset_master_state() {
        last_heartbeat_time = -1000.0;
        heartbeat_index = 0;
        master_retry_time = 0.0;
        master_retry_delay = 0.0;
    }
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
    // The join as first sent, for a retry after a busy host's refusal: where to, and the request.
    std::uint32_t join_address = 0;
    std::uint16_t join_port = 0;
    Network_message join_request;
    double join_retry_time = 0.0; // when the next try goes out; 0: none waits
    int join_retries = 0;
    // The scene confirmations the host answered with the same scene again, one after another, and
    // that scene (its name, both hashes, map word and map type).
    bool scene_confirmed = false;
    int scene_mismatches = 0;
    std::string mismatched_scene;
    bool download_running = false;
    // When this client's join began (network clock), -1 once it is ready or before any join; and the
    // time its finished downloads took, which the join's time limit leaves out.
    double join_started_at = -1.0;
    double download_seconds = 0.0;
    qorString download_scene; // the scene a download fetches
    Scene_download download;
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
    std::int64_t serial_jumps = 0;        // a client serial further ahead than the client could be
    std::int64_t oversized_packets = 0;   // bodies the 11-bit length cannot frame
    std::int64_t oversized_datagrams = 0; // received datagrams larger than the receive buffer
    std::int64_t bad_ids = 0;             // messages naming a slot, team or module id out of range
    std::int64_t refused_messages = 0;    // well-formed messages the sender's state does not allow
    std::int64_t join_flood = 0;          // join requests of an address past its refusal budget
    std::int64_t chat_flood = 0;          // chat lines of a slot past its budget
};

// The entry of the address in a bounded table of per-address records, or null with the entry the
// address should take over: a free one, else the one whose time (seen by `time_of`) is oldest. The
// table never grows, so a flood of addresses costs only the oldest records.
template <class Entry, int Entries, class Time_of>
Entry* find_address_entry(Entry (&table)[Entries], std::uint32_t address, Time_of time_of, Entry*& oldest) {
    oldest = &table[0];
    for (Entry& e : table) {
        if (e.used && e.address == address) return &e;
        if (!e.used || (oldest->used && time_of(e) < time_of(*oldest))) oldest = &e;
    }
    return nullptr;
}

// Bounded table of the addresses whose joins were refused lately: an address past its budget of
// refusals in a minute is not heard any more until the minute has passed (password guessing).
struct Join_refusal_limiter {
    static constexpr int entries = 64;
    int limit = 5;
    double window = 60.0;
    struct Entry {
        std::uint32_t address = 0;
        int count = 0;
        double first_time = 0.0;
        bool used = false;
    };
    Entry table[entries];
    // The address may still be heard.
    bool allows(std::uint32_t address, double now) const;
    void record_refusal(std::uint32_t address, double now);
};

// A player banned for a while: the low 24 bits of the id, and when the ban ends (application clock, s).
struct Temporary_ban {
    std::int32_t id_bits = -1;
    double expiry = 0.0;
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

// The seventh server option word (default 0): not 0 lists the host on the master server.
constexpr int listed_option_word = 6;

class Network_manager {
  public:
    static constexpr int option_count = 12;
    std::int32_t server_options[option_count];
    bool winsock_started = false;
    std::atomic<bool> active{false};
    // Read by the screens while the network thread changes them.
    std::atomic<std::int32_t> result_code{0};
    std::atomic<std::int32_t> stage{0};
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
    // New messages read whole, by type (either side's types, as this side reads them).
    std::uint32_t messages_read[64] = {};
    Slot_opening_limiter opening_limiter;
    // The refusals an address is told of: each is a datagram sent to whoever the sender claims to be.
    Slot_opening_limiter refusal_replies = [] {
        Slot_opening_limiter limiter;
        limiter.burst = 16.0;
        limiter.refill_per_second = 8.0;
        return limiter;
    }();
    Join_refusal_limiter join_limiter;
    std::vector<Temporary_ban> temporary_bans;
    // Slots one address may hold in the connecting state at once.
    int max_connecting_per_address = 4;
    // Slots of peers that have not answered yet, from all addresses together: spoofed senders can never
    // take every slot from the players who really join.
    int max_unanswered_slots = 32;
    Id_bit_widths id_widths;
    Module_id_counts id_counts; // the module's table sizes, for the range checks of received ids
    // Browser lists: every answer, and the part of it the server browser shows.
    std::vector<Server_entry> server_list;
    std::vector<Server_entry> shown_servers;
    std::int32_t expected_servers = 0;
    std::size_t servers_copied = 0;
    Status_listener status;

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
    // An agent picks up a spawned item under the session lock: the checks, the pick-up, the trigger and
    // the removal are the running mission's; true when the item was taken (never without a mission).
    static bool pick_up_item(Network_context& net, int agent, int object);
    static void build_c2s_action_flags(Network_message& m, std::uint32_t flags);
    static void build_c2s_join_request(Network_message& m, const Player_join_data& join,
                                       const char* password);
    // Client-to-server builders.
    void build_c2s_scene_loaded(Network_message& m, const Scene_announcement& scene) const;
    static void build_c2s_pick_up_item(Network_message& m, int object);
    static void build_c2s_random_index(Network_message& m, int index);
    static void build_c2s_display_preferences(Network_message& m, int blood_stain_level, int particles);
    // Game script 39's event on the server with count (0 to 4) values.
    static void build_c2s_script_event(Network_message& m, int event, const std::int32_t* values, int count);
    static void build_c2s_script_event_string(Network_message& m, int event, const char* text);
    static void build_c2s_team_chat(Network_message& m, const char* text);
    static void build_c2s_chat(Network_message& m, const char* text);
    static void build_c2s_order_position(Network_message& m, const qorVector& position);
    static void build_c2s_player_flag(Network_message& m, int flag);
    static void build_c2s_use_mission_object(Network_message& m, int object, int cancel);
    static void build_c2s_server_info_request(Network_message& m, int slot_number);
    static void build_c2s_scene_file_request(Network_message& m, int scene, int chunk);

    // Client: tells the server which map it has loaded (the session's current one).
    static void confirm_loaded_scene(Network_context& net);
    // A client's changed blood and particle settings to its server; nothing without a client session.
    static void send_display_preferences(Network_context& net, int blood_stain_level, int particles);
    // Client: the player asks to drop its wielded item, or to use (cancel 0) or stop using an object;
    // the use request also marks the use the player asked for. Nothing without a client session.
    static void send_drop_wielded_item(Network_context& net);
    // Client: the player picks up an item lying in the scene, or gives its division the hold-here point.
    static void send_pick_up_item(Network_context& net, int object);
    static void send_order_position(Network_context& net, const qorVector& position);
    // Whether a presentation over the battle takes the local player's mouse (1) or none does (0): a
    // client tells its host, a host keeps it on its own slot; nothing without a session.
    static void set_own_player_flag(Network_context& net, int flag);
    // A client's shot: where its shared random ring stands, for the host to draw the same spread.
    static void send_random_index(Network_context& net, int index);
    static void send_use_mission_object(Network_context& net, int object, int cancel);
    // Client: a chat line to everyone or to the team, as the battle screen's chat line sends it.
    static void send_chat(Network_context& net, const char* text, bool team);
    // Server: a ban of the id's low 24 bits until expiry (application clock, s); the ban queue keeps
    // the id for the master server's report.
    static void add_temporary_ban(Network_context& net, std::int64_t player_id, double expiry);
    static bool is_banned(const Network_context& net, std::int64_t player_id);
    // Server: the reply code a join request earns (0: admissible), before admission.
    static int join_refusal(const Network_context& net, const char* name_lower, std::int64_t player_id,
                            const char* password);

    // Server-to-client builders; those with module ids use this manager's id widths.
    void build_s2c_load_scene(Network_message& m, const Scene_announcement& scene) const;
    static void build_s2c_server_options(Network_message& m, std::int32_t option_6, std::int32_t option_1,
                                         std::int32_t option_8);
    void build_s2c_team_info(Network_message& m, int team, const Team_record& record) const;
    void build_s2c_player_info(Network_message& m, int slot, const Multiplayer_player& player) const;
    void build_s2c_player_counters(Network_message& m, int slot, const Multiplayer_player& player) const;
    void build_s2c_player_team(Network_message& m, int slot, int team) const;
    void build_s2c_player_troop(Network_message& m, int slot, int troop) const;
    void build_s2c_player_left(Network_message& m, int slot) const;
    static void build_s2c_player_gold(Network_message& m, std::int32_t gold);
    void build_s2c_team_chat(Network_message& m, int slot, const char* text) const;
    void build_s2c_chat(Network_message& m, int slot, const char* text) const;
    // Game script 39's event with count (0 to 4) values.
    static void build_s2c_script_event(Network_message& m, int event, const std::int32_t* values, int count);
    static void build_s2c_script_event_string(Network_message& m, int event, const char* text);
    void build_s2c_order_announcement(Network_message& m, int slot, int order, const std::int32_t* divisions,
                                      int count) const;
    void build_s2c_player_agent(Network_message& m, int slot, int agent) const;
    // The server's own state as the browser sees it; request_time is the request's receive time.
    static void build_s2c_server_info(Network_context& net, Network_message& m, double request_time);
    static void build_s2c_server_info_2(Network_context& net, Network_message& m, double request_time);
    void build_s2c_join_accepted(Network_message& m, int slot, int admission_kind, std::int32_t random_word,
                                 const Scene_announcement& scene) const;
    static void build_s2c_join_refused(Network_message& m, std::int32_t code);
    // A piece of a scene file: index -1 the record text, else 450-byte chunk index; count 0 ends it.
    static void build_s2c_scene_file_chunk(Network_message& m, int index, const void* bytes, int count);

    // Agents, missiles, mission objects and effects (see Mission_messages.h). The creation builders
    // write the record of the id in the battle; the stuck builders fill the removal instead when the
    // frame does not fit their codec.
    void build_s2c_create_agent(Network_message& m, const Battle_context& battle, int agent) const;
    void build_s2c_create_missile(Network_message& m, const Battle_context& battle, int missile) const;
    void build_s2c_create_mission_object(Network_message& m, const Battle_context& battle, int object,
                                         int agent, int linked, std::uint8_t prune) const;
    static void build_s2c_missile_stuck_in_ground(Network_message& m, int missile, const qorFrame& frame);
    static void build_s2c_missile_stuck_in_agent(Network_message& m, int missile, int agent, int bone,
                                                 const qorFrame& frame);
    static void build_s2c_missile_stuck_in_object(Network_message& m, int missile, int object,
                                                  const qorFrame& frame);
    static void build_s2c_missile_stuck_in_shield(Network_message& m, int missile, int agent,
                                                  const qorFrame& frame);
    static void build_s2c_remove_missile(Network_message& m, int missile);
    static void build_s2c_agent_killed(Network_message& m, const Agent_killed_message& killed);
    static void build_s2c_remove_mission_object(Network_message& m, int object);
    static void build_s2c_remove_agent(Network_message& m, int agent);
    static void build_s2c_fade_out_agent(Network_message& m, int agent);
    void build_s2c_sound_at_position(Network_message& m, int sound, int mode, const qorVector& position,
                                     float volume, int expiry_class) const;
    void build_s2c_mission_object_sound(Network_message& m, int object, int sound, int mode) const;
    void build_s2c_agent_sound(Network_message& m, int agent, int sound, int mode, const qorVector& position,
                               float volume, int expiry_class) const;
    void build_s2c_agent_sound_2(Network_message& m, int agent, int sound, int mode,
                                 const qorVector& position, float volume, int expiry_class) const;
    static void build_s2c_knockback(Network_message& m, const qorVector& impulse);
    static void build_s2c_agent_jump(Network_message& m, int agent);
    static void build_s2c_horse_vector(Network_message& m, float x, float y);
    static void build_s2c_agent_cell_step_x(Network_message& m, int agent, bool negative);
    static void build_s2c_agent_cell_step_y(Network_message& m, int agent, bool negative);
    static void build_s2c_agent_cell_step_z(Network_message& m, int agent, bool negative);
    static void build_s2c_hit_effect(Network_message& m, int first, int second, const qorVector& first_offset,
                                     const qorVector& second_offset, const qorVector& direction, float damage,
                                     int hit_kind);
    static void build_s2c_agent_rider_change(Network_message& m, int agent, int other,
                                             const std::int32_t (&cells)[3]);
    static void build_s2c_set_agent_rider_link(Network_message& m, int agent, int linked);
    static void build_s2c_use_mission_object(Network_message& m, int object);
    // turn: a turn value follows when not 0.
    static void build_s2c_animate_mission_object(Network_message& m, int object, const qorFrame& target,
                                                 float duration, float turn);
    static void build_s2c_mission_object_motion(Network_message& m, int object, const qorFrame& start,
                                                const qorFrame& target, float duration, float turn);
    static void build_s2c_stop_mission_object(Network_message& m, int object);
    static void build_s2c_mission_object_frame(Network_message& m, int object, const qorFrame& frame);
    static void build_s2c_particle_system(Network_message& m, int kind, const qorFrame& frame,
                                          float strength);
    static void build_s2c_mission_object_hit(Network_message& m, int object, int agent, const qorFrame& frame,
                                             int hit_points, bool silent);
    static void build_s2c_agent_multiplier(Network_message& m, int agent, int kind, float value);
    static void build_s2c_set_division_leader(Network_message& m, int division, int agent);
    static void build_s2c_agent_kick(Network_message& m, int agent);
    static void build_s2c_shift_agent_clock(Network_message& m, float delay);
    static void build_s2c_agent_landed(Network_message& m, int agent, bool hard);
    // The three server option words the players are told (words 6, 1 and 8, counted from 1); a host
    // tells every ready player.
    static void set_server_options(Network_context& net, std::int32_t option_6, std::int32_t option_1,
                                   std::int32_t option_8);

    // Chat lines (server: shown and relayed; client: shown), and who may hear whom.
    static void post_team_chat(Network_context& net, int speaker, const char* text);
    static void post_chat(Network_context& net, int speaker, const char* text);
    static bool can_hear_team_chat(Network_context& net, int speaker, int listener);
    static bool can_hear_chat(Network_context& net, int speaker, int listener);

    // Connection life cycle (the network threads). The starters answer false when no socket could be
    // made and then start no thread.
    static bool connect_to_server(Network_context& net, const char* address, std::uint16_t port,
                                  const char* password);
    static bool start_hosting(Network_context& net);
    // The server browser of the kind (browse_internet ... browse_one_address) in its own thread.
    static bool start_browsing(Network_context& net, int kind);
    static void close_session(Network_context& net);
    static void signal_stop(Network_context& net);
    static void clear_active(Network_context& net);
    static bool is_thread_running(Network_context& net);
};

struct Network_context {
    std::recursive_mutex session_lock;
    Network_manager manager;
    Multiplayer_session session;
    std::unique_ptr<Net_socket> socket;
    // The battle whose agents replication reads and writes; null: the current battle, if any.
    Battle_context* battle = nullptr;
    // A client's record of its own agent's recent frames, replayed from the host's confirmed state.
    std::unique_ptr<Prediction_rings> prediction;
    // The mode's main worker; replaced only while no worker runs.
    qorThread_handle thread;
    // What the client thread joins with.
    std::string server_address;
    std::uint16_t server_port = default_game_port;
    std::string server_password;
    std::string typed_name; // the name given for this join; empty: the profile's
    std::int64_t player_id = 0;
    bool single_threading = false;   // the client thread keeps to the first processor
    bool logs_script_events = false; // a session the command line started: script events go to the log
    // The host's master-server reports, beside the mode's worker; the browser's state.
    qorThread_handle heartbeat;
    Browser_state browser;

    Network_context();
    ~Network_context();
    Network_context(const Network_context&) = delete;
    Network_context& operator=(const Network_context&) = delete;
};

// The default instance, the one the game uses.
Network_context& network_context();

// Script engine answers: the network role and whether a player slot is active.
int network_role();
bool is_player_active(int slot);
// The name of the player in a slot, copied under the session lock (the network threads change it); empty
// for a slot out of range or not in use.
std::string session_player_name(int slot);

// The session's announcement of a map to start (the server and client screens wait for it), read under
// the session lock.
bool map_change_pending(Network_context& net);
// The session's next map made the current one (its map word set first when one is given), giving the
// map and its type.
void adopt_next_map(Network_context& net, const std::int32_t* map_word, int& map, int& map_type);

// The whole session back to its start (tests): every slot reset, counts 0, own slot -1.
void close_network(Network_context& net);
