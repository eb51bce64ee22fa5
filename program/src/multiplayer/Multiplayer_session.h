// The multiplayer session: 250 player slots with their life cycle and transport state, the map and
// game state the messages carry, and the replicated value store.
#pragma once

#include "program/src/data/Slot_array.h"
#include "program/src/multiplayer/Bit_stream.h"
#include "program/src/multiplayer/Network_message.h"
#include "program/src/multiplayer/Server_entry.h"

#include "qor/core/qorString.h"
#include "qor/core/qorVector.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Multiplayer_session;
struct Network_context;

constexpr int multiplayer_slot_count = 250;
constexpr int slot_free = 0;
constexpr int slot_connecting = 1;
constexpr int slot_active = 2;
// Datagrams a slot holds between two passes, each way; a 21st is dropped.
constexpr int max_slot_datagrams = 20;
// Received packets with the partial marker waiting for the next complete one.
constexpr int max_held_packets = 20;
// Messages a host's receive step may queue before the packets of players still joining wait for the next
// frame. A ready player is told of every other and every other of it, so a crowd that confirms its scene
// in the same frame would otherwise queue the square of the players at once; a packet kept a frame
// longer is no different from one that arrived a frame later.
constexpr int joining_messages_per_frame = 4000;
constexpr int ping_sample_count = 200;
constexpr int spawn_equipment_count = 9; // equipment slots 0-7 and the horse
constexpr int default_player_limit = 20;
constexpr int replicated_object_kinds = 2; // 0 agents, 1 players
constexpr int replicated_kind_player = 1;
constexpr int change_log_field_bits = 5; // room for the fields of an object (at most 32)
// A player's chat lines relayed within one window of seconds; more are dropped.
constexpr int chat_line_budget = 8;
constexpr double chat_window_seconds = 10.0;

// Replicated fields per agent: 29 when the module allows crouching, else 28.
int module_agent_field_count();

// Seconds of the application clock.
double network_now();

// What a client has of one replicated field (server side, per slot, kind and field index).
struct Field_send_state {
    std::uint32_t last_sent_serial = 0; // packet counter when the field was last written for the client
    std::uint32_t acked_serial = 0;     // highest acknowledged packet serial that carried it
};

// A client's send states of one replicated table, kept field by field: every object's field 0, then
// every object's field 1, and so on. The fields that change every frame are few, so a client's
// states of them share cache lines instead of lying one to an object. Indexed by the table's own
// numbering (object x fields per object + field).
class Field_send_table {
  public:
    // Covers the entries 0..count-1 of a table of per_object fields an object (new states zero);
    // a table with another number of fields an object starts again from zero states.
    void grow(int count, int per_object);
    void clear();
    // The entries covered: a whole number of objects.
    std::size_t size() const {
        return static_cast<std::size_t>(objects_) * static_cast<std::size_t>(per_object_);
    }
    int objects() const { return objects_; }
    int per_object() const { return per_object_; }
    Field_send_state& at(int object, int field) {
        return states_[static_cast<std::size_t>(field) * static_cast<std::size_t>(objects_) +
                       static_cast<std::size_t>(object)];
    }
    const Field_send_state& at(int object, int field) const {
        return states_[static_cast<std::size_t>(field) * static_cast<std::size_t>(objects_) +
                       static_cast<std::size_t>(object)];
    }
    Field_send_state& operator[](std::size_t index) {
        return at(static_cast<int>(index / static_cast<std::size_t>(per_object_)),
                  static_cast<int>(index % static_cast<std::size_t>(per_object_)));
    }
    const Field_send_state& operator[](std::size_t index) const {
        return at(static_cast<int>(index / static_cast<std::size_t>(per_object_)),
                  static_cast<int>(index % static_cast<std::size_t>(per_object_)));
    }

  private:
    std::vector<Field_send_state> states_;
    std::int32_t objects_ = 0;
    std::int32_t per_object_ = 1;
};

constexpr int sent_record_field_limit = 2048;

// One replicated field a packet carried. The position field's copy of the value sent is kept in the
// record's own list (Sent_packet_record::position_copies): the entries stay 8 bytes, and a packet's
// are written once and read back once, by its acknowledgement, long after they left the cache.
struct Replicated_field_entry {
    std::int32_t kind = 0;
    std::int32_t index = 0;
};

// A packet sent to a peer and not yet acknowledged (server side). Records are pooled and reused:
// their lists keep their room, so a steady stream of packets allocates nothing.
struct Sent_packet_record {
    std::uint32_t serial = 0;
    double send_time = 0.0;
    std::vector<std::int32_t> message_serials;  // in the order written; at most 250
    std::vector<Replicated_field_entry> fields; // at most sent_record_field_limit
    // The vector values of the position entries among the fields, in the order written.
    std::vector<std::array<float, 4>> position_copies;

    // Serial, time and the lists back to empty.
    void clear();
    // The new entry, or null when the record is full.
    Replicated_field_entry* add_field_entry(int kind, int index) {
        if (fields.size() >= static_cast<std::size_t>(sent_record_field_limit)) return nullptr;
        // Each member stored in place: an entry built aside and copied whole is read back as one
        // word from two narrower stores, which the processor cannot forward.
        Replicated_field_entry& e = fields.emplace_back();
        e.kind = kind;
        e.index = index;
        return &e;
    }
};

// A slot's sent-packet records in sending order, over a free list of records to reuse.
class Sent_packet_pool {
  public:
    // A record appended to the in-use list: a new one zeroed, a reused one as it was left.
    Sent_packet_record& acquire();
    // Takes the record at the position out of the in-use list (keeping the order) onto the free list.
    void release_at(std::size_t position);
    // The record's position before its release, or the list length when it is not in use.
    std::size_t release(const Sent_packet_record& record);
    void release_all();

    std::size_t size() const { return in_use_.size(); }
    bool empty() const { return in_use_.empty(); }
    Sent_packet_record& operator[](std::size_t i) { return *in_use_[i]; }
    const Sent_packet_record& operator[](std::size_t i) const { return *in_use_[i]; }
    std::size_t free_count() const { return free_.size(); }

  private:
    std::vector<std::unique_ptr<Sent_packet_record>> in_use_;
    std::vector<std::unique_ptr<Sent_packet_record>> free_;
};

struct Replicated_value {
    std::int32_t words[4] = {}; // word 0 int, word 2 float (as bits), word 3 the ping of player field 1
    float vector[4] = {};
    std::uint32_t change_stamp = 0;
    float applied_time = 0.0f; // client: mission seconds when last received or re-applied
};

// What a player's join request carries (Multiplayer_player::activate).
struct Player_join_data {
    std::int64_t player_id = 0;
    qorString name;
    std::int32_t gender = 0;
    std::int32_t banner = -1;
    std::int64_t face_code[4] = {};
    std::int32_t blood_stain_level = 0;
    std::int32_t particles = 0;
};

// Where a player's agent stood when the player's last packet arrived (or the camera, without a living
// agent): position, the two speed values (sideways, forward) and the direction angle.
struct Position_record {
    float v[4] = {-10000.0f, -10000.0f, -10000.0f, -10000.0f};
    float speed[2] = {};
    float direction = 0.0f;
};

struct Team_record {
    std::int32_t words[4] = {};
    std::int32_t faction = -1;
};

// A player remembered for a ban that a later script call carries out.
struct Pending_ban {
    std::int32_t player = -1;
    std::int64_t player_id = 0; // bans compare its low 24 bits
    qorString name;
    bool pending = false;
};

class Multiplayer_player {
  public:
    explicit Multiplayer_player(Multiplayer_session* owner = nullptr) : session_(owner) {}

    // Life cycle.
    void set_state(int new_state);
    void reset();
    void reset_game_state();
    // reset, then connecting: last receive and send time now, the link's id and peer address.
    void open(std::int32_t id, std::uint32_t address, std::uint16_t port);
    void activate(int kind, const Player_join_data& join);
    bool in_use() const { return state != slot_free; }

    // Queues. queue_message needs the slot not leaving and (client mode, or the slot in use);
    // send_message the slot not leaving and a client whose own slot is known and ready, or an
    // active and ready slot on a server.
    void queue_message(const Network_message& message);
    void send_message(const Network_message& message);
    void queue_delayed_message(const Network_message& message, double release_time);
    // Confirmed serial = max(confirmed, echo); sent messages up to the echo leave the queue front.
    void confirm_sent_up_to(std::uint32_t echo);
    void update_send_rate();

    // From the player's agent in the running mission (Player_spawn.h): the equipment the troop may use
    // becomes the spawn equipment; the price of what the troop does not carry by default. Without a
    // mission the spawn equipment is cleared and the price is 0.
    void record_equipment();
    int equipment_cost() const;

    void grow_position_records(int count);
    // The send states of a kind cover the entries 0..count-1 of its table.
    void grow_field_send_table(int kind, int count);

    // Where the player is seen from: the agent's position while it is in use and alive, else the
    // position record (the camera a client without a living agent reports).
    qorVector view_position() const;

    // Spawn equipment (script operations).
    void clear_spawn_equipment();
    void set_spawn_item(int i, int item);
    void store_spawn_item(int i, int item);
    bool spawn_flag(int i) const;

    // Session state.
    std::int32_t state = slot_free;
    std::int64_t reuse_start = 0; // application clock ticks; the slot may be taken again after it
    double join_time = 0.0;
    bool leaving = false;
    std::int64_t leave_deadline = 0; // application clock ticks
    std::int64_t player_id = 0;
    std::int32_t admission_kind = 0;
    qorString name;
    qorString name_lower;
    std::int32_t gender = 0;
    std::int32_t banner = -1;
    std::int64_t face_code[4] = {};
    std::int32_t blood_stain_level = 0;
    std::int32_t particles = 0;
    Field_send_table field_send[replicated_object_kinds];
    // Where the last replication pass stopped adding agent candidates (a full candidate list).
    std::int32_t replication_resume = 0;
    // Replicated fields that may still be owed to this client, a mask of fields for each object, and
    // how far into the session's change log they have been brought (Network_server::write_replication).
    std::vector<std::uint32_t> pending_fields[replicated_object_kinds];
    std::uint64_t change_log_read[replicated_object_kinds] = {};
    std::int32_t agent = -1;
    std::int32_t team = 2;
    std::int32_t troop = -1;
    std::int32_t ready = 0;
    std::int32_t spawn_items[spawn_equipment_count] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::int32_t spawn_flags[spawn_equipment_count] = {};
    // A script asked for the player's agent at an entry of the template; the server's next spawn pass
    // that finds the slot eligible places it.
    std::uint8_t spawn_requested = 0;
    std::int32_t spawn_entry = 0;
    std::int32_t random_word[2] = {};
    std::int32_t gold = 0;
    std::int16_t counters[3] = {};
    std::int32_t player_flag = 0;
    std::int32_t mute = 0;        // chat of this player is not shown (scripts' flag a)
    std::uint8_t mute_mirror = 0; // scripts' flag b: flag a as the server keeps it for the player
    std::int32_t status_words[4] = {};
    Slot_array slots; // the scripts' numbers on the player (object slots of kind 8); empty when freed
    std::vector<Position_record> position_records;
    Position_record position;
    std::vector<std::int32_t> small_vectors[2];
    float ping_sample_values[ping_sample_count];
    std::int32_t ping_sample_words[ping_sample_count] = {};

    // Transport state.
    std::uint16_t peer_slot_number = 0; // our slot at the peer, 0 while unknown
    std::int32_t connection_id = 0;
    std::uint32_t peer_address = 0; // network byte order
    std::uint16_t peer_port = 0;
    std::vector<Bit_stream> pending_datagrams;  // at most max_slot_datagrams
    std::vector<Bit_stream> received_datagrams; // at most max_slot_datagrams
    std::uint32_t last_received_serial = 0;
    double last_serial_time = 0.0; // server: when last_received_serial last moved (network clock)
    double serial_allowance = 0.0; // server: the advance left unspent when it last moved
    std::uint32_t confirmed_serial = 0;
    bool partial = false;
    std::vector<Network_message> outgoing;
    std::vector<Network_message> delayed;
    double delayed_release_time = 0.0;
    Sent_packet_pool sent_records;
    std::vector<std::uint32_t> acks;
    std::vector<std::uint32_t> ack_carriers;
    std::vector<Bit_stream> held_packets;
    std::vector<std::uint32_t> held_references;
    double last_receive_time = 0.0;
    double last_send_time = 0.0;
    std::uint16_t ping = 0;
    std::int32_t ping_sum = 0;
    std::int32_t ping_samples = 0;
    bool ping_reply_pending = false;
    double ping_probe_time = -1000.0;
    double ping_shown_time = 0.0;
    float send_interval = 0.1f;
    std::int32_t smoothed_packet_bits = 200;
    std::int32_t packet_budget = 300;
    std::int32_t bandwidth = 100000;
    double next_send_time = 0.0;
    std::int32_t bytes_sent_this_second = 0;
    std::int32_t bytes_per_second = 0;
    std::int32_t packets_sent_this_second = 0;
    std::int32_t packets_sent_last_second = 0;
    std::int32_t packets_lost_this_second = 0;
    std::uint64_t client_clock_stamp = 0;
    double mission_clock_at_stamp = 0.0;
    std::uint32_t last_control_flags = 0; // client: the control record of the last packet sent
    std::uint32_t last_action_word = 0;

    // Hostile-peer guards. A server slot opened by a datagram has answered once its peer acknowledged
    // a packet sent to this slot: until then it gets one reply per datagram it sent and nothing else.
    bool answered = true;
    bool reply_credit = false;
    double open_time = 0.0;
    std::int32_t dropped_datagrams = 0; // from the wrong address, port or connection id
    std::int32_t malformed = 0;         // packets or messages dropped as malformed
    // When the budget's lines come free again (application clock, s), the soonest at chat_next.
    double chat_free_at[chat_line_budget] = {};
    std::int32_t chat_next = 0;
    // One more chat line to relay now; false when the budget of the window is spent.
    bool take_chat_line(double now);

  private:
    Multiplayer_session* session_;
};

class Multiplayer_session {
  public:
    Multiplayer_session();
    Multiplayer_session(const Multiplayer_session&) = delete;
    Multiplayer_session& operator=(const Multiplayer_session&) = delete;

    void reset();
    void reset_for_hosting(bool server);
    // Slot index or -1 when none is free.
    int add_player_slot(std::int32_t connection_id, std::uint32_t address, std::uint16_t port);
    // False when the kind is refused or its limit is reached.
    bool admit_player(int kind, const Player_join_data& join, int slot);
    int find_player_by_agent(int agent) const;
    void start_leave_timer(int slot);
    // client: queues the client's disconnect (any slot), else the server's when the slot is in use.
    void send_disconnect(int slot, bool client);
    void kick_player(int slot, bool client);
    // The host's log line when an active player goes: "Player <name> (slot <n>) <what>."
    void log_player_exit(int slot, const char* what) const;
    void ensure_server_name();
    // The next map's seed word from the shared generator; only a server draws.
    void draw_mission_seed(bool server);

    // Replicated values (kind, object, field), under the session lock (taken here; it is re-entrant).
    void set_replicated_int(int kind, int object, int field, std::int32_t value, bool force);
    void set_replicated_word1(int kind, int object, int field, std::int32_t value, bool force);
    void set_replicated_float(int kind, int object, int field, float value, bool force);
    void set_replicated_word3(int kind, int object, int field, std::int32_t value, bool force);
    void set_replicated_vector(int kind, int object, int field, const float v[4], bool force);
    void set_replicated_pair(int kind, int object, int field, const float v[2], bool force);
    void store_replicated_int(int kind, int object, int field, std::int32_t value);
    void store_replicated_vector(int kind, int object, int field, const float v[4]);
    void get_replicated_vector(int kind, int object, int field, float out[4]);
    void resize_replication_table(int kind, int count);
    void resize_client_replication(int kind, int count);
    // Entry of (kind, object, field), grown to cover it; null for a bad kind or a negative index.
    Replicated_value* replicated_entry(int kind, int object, int field);
    // Gives the entry a new change stamp and notes its index in the change log, from which the
    // replication writer learns which fields each client may be owed. Every stamp goes through here.
    void stamp_replicated(int kind, std::size_t index, std::uint32_t stamp);

    Multiplayer_player& slot(int i) { return slots_[static_cast<std::size_t>(i)]; }
    const Multiplayer_player& slot(int i) const { return slots_[static_cast<std::size_t>(i)]; }
    static bool valid_slot(int i) { return i >= 0 && i < multiplayer_slot_count; }

    std::vector<Multiplayer_profile> profiles; // profiles.dat
    std::int32_t current_profile = -1;
    // Reads profiles.dat; a missing or newer file changes nothing, and so does a damaged one, which
    // is logged by name and answers false.
    bool load_profiles(const std::string& path);
    std::atomic<bool> browsing{false}; // read by the network threads without the lock
    qorString server_message;
    std::int32_t own_slot = -1;
    std::int32_t active_count = 0;
    std::int32_t in_use_count = 0;
    std::int32_t player_limit[2] = {default_player_limit, default_player_limit};
    Team_record teams[4];
    // Map and game state.
    std::int32_t current_map = -1;
    std::int32_t current_map_type = -1;
    std::int32_t next_map = -1;
    std::int32_t next_map_word = 0;
    std::int32_t next_map_type = -1;
    std::int32_t next_team_words[2] = {};
    std::int32_t current_map_word = 0;
    std::int32_t current_extra_word = 0;
    std::int32_t next_extra_word = 0;
    bool map_change_pending = false;
    qorString texts[4]; // 0 the server name, 1 the welcome text for joining players, 3 the server password
    std::int32_t fields_per_object[replicated_object_kinds] = {28, 2};
    std::vector<Replicated_value> replicated[replicated_object_kinds];
    std::vector<Replicated_value> client_replicated[replicated_object_kinds];
    // The server table entries stamped, in stamping order, each as its object shifted left by
    // change_log_field_bits and its field in the low bits; change_log_start is the log
    // position of the first one kept (the front is dropped once every client has read it).
    std::vector<std::int32_t> change_log[replicated_object_kinds];
    std::uint64_t change_log_start[replicated_object_kinds] = {};
    // The log entries from merged_from to merged_to (positions, which are never reused) as a mask of
    // fields for each object: the clients of a send pass have mostly read the log up to the same
    // place, so one pass over their part of the log serves them all.
    std::vector<std::uint32_t> merged_changes[replicated_object_kinds];
    std::uint64_t merged_from[replicated_object_kinds] = {};
    std::uint64_t merged_to[replicated_object_kinds] = {};
    // Raised by every call that may change a server table's values (replicated_entry, the setters,
    // growth, the change detection and resets): the replication writer keeps each written value in
    // its codec for as long as this stays the same, so that the clients of one send pass share it.
    std::uint32_t replicated_generation = 1;
    std::vector<std::uint64_t> wire_bits[replicated_object_kinds];
    std::vector<std::uint32_t> wire_generation[replicated_object_kinds];
    std::uint32_t packet_counter = 0;
    std::vector<std::int32_t> kick_list;
    std::vector<std::int32_t> drop_list;
    std::vector<std::int64_t> ban_queue;
    std::vector<bool> ban_temporary;
    Pending_ban pending_ban;
    bool receive_pass = false;
    std::uint64_t queued_messages = 0;            // messages put into the slots' outgoing queues so far
    bool client_mode = false;                     // slot queues follow the client's rules
    std::recursive_mutex* session_lock = nullptr; // the context's; the replicated value calls take it
    Network_context* context = nullptr;           // the battle a player's view position is read from

    qorString& server_name() { return texts[0]; }

  private:
    friend class Multiplayer_player;
    std::unique_ptr<Multiplayer_player[]> slots_;
};

// Resend modes and expiry classes of Network_message.
constexpr int resend_every_packet = 0;
constexpr int resend_after_confirmation = 1;
