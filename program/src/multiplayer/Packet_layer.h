// The packet layer: serials, the message section, the client and server send and receive passes,
// acknowledgements, expiry, time-outs and rate control.
#pragma once

#include "program/src/multiplayer/Network_manager.h"

#include <cstdint>
#include <vector>

constexpr std::uint32_t serial_modulus = 65500;
constexpr int packet_serial_bits = 16; // a packet's serial, the first field of every datagram body
constexpr int packet_message_budget_bits = 10400;
constexpr int max_packet_messages = 250;
constexpr int max_packet_acks = 30;
constexpr int packet_size_warning_bytes = 1400;
constexpr std::uint32_t stale_message_limit = 8000;       // packets a message may wait unconfirmed
constexpr std::uint32_t unconfirmed_packet_limit = 10000; // client packets without an echo
// How far a client's packet serials may advance: a client sends at most one packet a frame, and no
// client runs max_client_packet_rate frames a second; the base covers a network that bunches or loses
// a run of its packets. Each slot holds an allowance that every advance the server takes spends, that
// grows by max_client_packet_rate a second and that is kept at most serial_jump_base while the serial
// moves, so a run of packets, each within reach, advances the serial no further than one would. A serial
// beyond the allowance is forged (it would make the player's real packets look old) and its packet is
// dropped and counted.
constexpr std::uint32_t serial_jump_base = 100;
constexpr double max_client_packet_rate = 1000.0;
constexpr double active_timeout = 20.0;
constexpr double connecting_timeout = 3.0;
constexpr double leaving_silence = 1.0;
constexpr double leave_time = 3.0;

// The processor time of one kind of work (the calling thread's clock), taken while counting is on for
// one call in `every` (drawn at random) and scaled to all of them, the clock's own cost (overhead_ns a lap)
// taken off: what a benchmark reports of the network's cost apart. A lap costs two clock reads, so only some
// are timed.
struct Network_cost_meter {
    bool counting = false;
    int every = 4;
    std::int64_t calls = 0;
    std::int64_t timed = 0;
    std::int64_t nanoseconds = 0; // of the timed calls
    double overhead_ns = 0.0;
    std::uint64_t draw = 1; // which calls are timed: drawn, so that no pattern of the calls biases them
    void restart() { calls = timed = nanoseconds = 0; }
    double estimate_seconds() const {
        if (timed == 0) return 0.0;
        const double per_call =
            (static_cast<double>(nanoseconds) - overhead_ns * static_cast<double>(timed)) /
            static_cast<double>(timed);
        return per_call * static_cast<double>(calls) * 1e-9;
    }
};
// The replication writer (the sections of the send pass) and the acknowledged fields' bookkeeping
// (the receive pass); the host's mission sends (Mission_messages.h).
Network_cost_meter& replication_meter();
Network_cost_meter& host_send_meter();

// A call's lap of the meter: the time from its making to its end.
class Network_cost_lap {
  public:
    explicit Network_cost_lap(Network_cost_meter& meter);
    ~Network_cost_lap();
    Network_cost_lap(const Network_cost_lap&) = delete;
    Network_cost_lap& operator=(const Network_cost_lap&) = delete;

  private:
    Network_cost_meter& meter_;
    std::int64_t start_ = -1;
};

// The 16-bit serial field and its unwrapping against a reference serial.
void write_packet_serial(Bit_stream& stream, std::uint32_t serial);
std::uint32_t read_packet_serial(Bit_stream& stream, std::uint32_t reference);
std::uint32_t unwrap_packet_serial(std::uint32_t field, std::uint32_t reference);

// Packs the slot's eligible queued messages into a packet whose packet_serial is set; true when every
// eligible message fitted. partial_marker: write the marker when they did not (servers only).
bool pack_queued_messages(Network_context& net, int slot, Bit_stream& packet, std::uint32_t oldest,
                          Sent_packet_record* record, double now, int& packed, bool partial_marker);
// Server: a whole packet with the one message, for a peer that has no slot here (a refused opening).
void write_slotless_packet(Network_context& net, Bit_stream& packet, const Network_message& message);
// Logs a server packet past packet_size_warning_bytes with its size; the packet is still sent. Its
// messages, player-state block and replication each keep to their own budget, so the line means that
// those budgets no longer add up.
void log_oversized_packet(const Bit_stream& packet);
// Appends a copy of the body to the slot's pending datagrams (the flush sends them).
bool send_packet(Network_context& net, int slot, const Bit_stream& body);
void update_bandwidth(Network_context& net);
// The oldest first-sent serial among the slot's queued messages, or fallback when none was sent.
std::uint32_t oldest_sent_serial(const Multiplayer_player& player, std::uint32_t fallback);

class Network_client {
  public:
    explicit Network_client(Network_context& net) : net_(net) {}
    void send_packets();
    bool send_packet_to_peer(int slot, const Client_trailer_state& trailer);
    void receive_step(bool process_held);
    void process_packet(int slot, Bit_stream& datagram, bool process_held);
    // The message section of a server packet (datagram positioned after its echo) decodes to the end,
    // nothing applied. message_fault: the fault lies in a message, not in the section's counts.
    bool messages_decode(int slot, const Bit_stream& datagram, std::uint32_t serial, bool& message_fault);
    void reset_peer(int slot);
    // The player-state block after a server packet's messages; false when it was malformed.
    bool read_player_state(Bit_stream& packet);
    // The scene download: the chunk indices to ask for now (-1 the record text), the end marker of
    // the objects file, and whether everything has arrived. The packet step queues the requests.
    void collect_scene_file_requests(std::vector<int>& list);
    void note_scene_file_end(int index);
    bool is_scene_download_complete() const;
    void queue_scene_file_requests();
    // Both replication sections of a server packet (its packet_serial set), applied to the agents of
    // the context's battle and to the player slots; false when the sections were malformed.
    bool read_replication(Bit_stream& packet);
    // Default value and stamp 0 in the client's table.
    void reset_replicated_field(int kind, int index);

  private:
    Network_context& net_;
};

class Network_server {
  public:
    explicit Network_server(Network_context& net) : net_(net) {}
    // The packets of every slot due one, then the datagram flush.
    void send_packets();
    // The packets alone, left pending for flush_pending_datagrams.
    void write_packets();
    void receive_step();
    void process_packet(int slot, Bit_stream& datagram, Control_record& control);
    // The rest of a client packet (datagram positioned after its acknowledgements) decodes to the end:
    // its messages and its trailer, nothing applied. message_fault: the fault lies in a message.
    bool decodes_whole(int slot, const Bit_stream& datagram, std::uint32_t serial, bool& message_fault);
    void apply_acknowledgements(int slot, const std::uint32_t* acks, int count);
    void expire_sent_packets();
    // Replication (see Replication.cpp). Once per server frame: the packet counter advances and the
    // polled agent fields and the players' fields that changed are stamped.
    void detect_replicated_changes();
    // The slot's replication section of a packet; the written fields go into the record.
    void write_replication(int slot, Bit_stream& packet, Sent_packet_record& record);
    // Default value and stamp 0 in the host's table.
    void reset_replicated_field(int kind, int index);
    // The client acknowledged the record's packet: its fields count as received in that serial.
    void fields_acknowledged(int slot, const Sent_packet_record& record);
    // An active player is removed (reusable after 180 s, the others told), a connecting slot freed
    // (50 s).
    void remove_player(int slot);
    // To every active and ready player slot 1-249 (the own slot's player is shown nothing by these).
    void broadcast_message(const Network_message& message);
    void broadcast_message_except(const Network_message& message, int slot);
    // To every active and ready player slot 1-249 but the host's own that sees from within radius of
    // the point.
    void send_message_near(const Network_message& message, const qorVector& point, float radius);
    // A player's changes (scripts, requests). A new troop (-1 or one of the module's) and a new team
    // (0-3) are told to all unless this is a client; a new team also kills the player's agent.
    void set_player_troop(int slot, int troop);
    void set_player_team(int slot, int team);
    // The slot's agent, when alive, dies with no killer and no weapon, never knocked down instead.
    void kill_player_agent(int slot);
    void set_player_flag(int slot, int flag);
    // The block after the messages of every packet to the slot: the estimate of the client's clock now
    // and, with a living agent, where the agent stood at the client's last processed stamp.
    void write_player_state(int slot, Bit_stream& packet);
    // A player's requests about its own agent (alive, not a horse): drop the item in the right hand, else
    // the left one; use an object (cancel 0) or stop using one (1).
    void drop_wielded_item(int agent);
    void start_using_mission_object(int agent, int object, int cancel);
    // A move order placed on the ground: clamped 15 m inside the scene, given to the divisions of the
    // agent's team record that it leads.
    void set_order_position(int agent, qorVector position);
    // The values of a scene confirmation equal the map the players must load.
    bool check_scene_loaded(const Scene_announcement& loaded) const;
    // The map the players must load: the next one while a change is pending, else the current one.
    Scene_announcement expected_scene() const;
    // The world for a newly ready player: teams, every ready player, then the mission's part.
    void send_full_state(int slot);

  private:
    Network_context& net_;
};

// Drops the slots whose link timed out; true when the slot is still in use afterwards.
bool check_slot_timeout(Network_context& net, int slot, double now);

// The frame step's lists: every listed slot in use is kicked (it leaves), or removed.
void process_kick_list(Network_context& net);
void process_drop_list(Network_context& net);
