/*
 * Sets up and tears down the state a network session runs on: the socket pair, the per-address
 * allowance for opening slots, the manager's default options and the context that ties them to the
 * session. Game and script code reaches the default context through network_context(), and the
 * functions that read or change session data for it take the context's session lock first. Closing
 * goes the other way, dropping sockets, slots and counters together under that same lock.
 */
#include "program/src/multiplayer/Network_manager.h"

#include "platform/net/Net_platform.h"
#include "program/src/missions/Item_drops.h"
#include "program/src/missions/Mission.h"
#include "program/src/multiplayer/Client_prediction.h"
#include "program/src/multiplayer/Packet_layer.h"

#include <atomic>
#include <algorithm>
#include <cstring>

// ---- socket object

std::unique_ptr<Net_socket> Net_socket::create(std::uint32_t address, std::uint16_t port) {
    // An early return destroys s, so ~Net_socket closes a datagram socket already opened when the
    // stream socket fails.
    auto s = std::make_unique<Net_socket>();
    s->datagram_socket = platform::open_datagram_socket(address, port);
    if (s->datagram_socket < 0) return nullptr;
    s->stream_socket = platform::open_stream_socket();
    if (s->stream_socket < 0) return nullptr;
    platform::set_socket_option(s->datagram_socket, platform::socket_option_non_blocking, 1);
    platform::set_socket_option(s->datagram_socket, platform::socket_option_broadcast, 1);
    platform::set_socket_option(s->datagram_socket, platform::socket_option_receive_buffer,
                                platform::socket_buffer_bytes);
    platform::set_socket_option(s->datagram_socket, platform::socket_option_send_buffer,
                                platform::socket_buffer_bytes);
    s->bound_address = address;
    s->bound_port = port;
    return s;
}

Net_socket::~Net_socket() {
    platform::close_socket(datagram_socket);
    // The stream socket is closed too: nothing else owns it.
    platform::close_socket(stream_socket);
}

std::uint16_t Net_socket::local_port() const {
    return platform::bound_port(datagram_socket);
}

// ---- opening limiter

bool Slot_opening_limiter::take(std::uint32_t address, double now) {
    // A token bucket per address. With burst 4 and refill 1 per second, four openings at time 10
    // leave 0 tokens; a try at 10.5 finds 0.5 and is refused, one at 11 finds 1.0 and passes.
    Entry* oldest = nullptr;
    Entry* found = find_address_entry(
        table, address, [](const Entry& e) { return e.last_time; }, oldest);
    if (!found) {
        // An address without a record starts with the full burst and elapsed 0, so its first
        // opening passes as long as burst is at least 1.
        found = oldest;
        *found = Entry{address, burst, now, true};
    }
    const double elapsed = now - found->last_time;
    // A clock that stands still or steps back adds nothing, and a long silence never saves up more
    // than burst.
    if (elapsed > 0.0) found->tokens = std::min(burst, found->tokens + elapsed * refill_per_second);
    // Stored on a refusal too, since the time up to now has already been credited; the fraction of
    // a token gained stays in the entry.
    found->last_time = now;
    if (found->tokens < 1.0) return false;
    found->tokens -= 1.0;
    return true;
}

// ---- manager and context

Network_manager::Network_manager() {
    const float four = 4.0f;
    std::int32_t four_bits;
    // Option words are 32-bit integers, so word 1 carries the bit pattern of the float 4.0
    // (0x40800000), not the integer 4.
    std::memcpy(&four_bits, &four, 4);
    const std::int32_t defaults[option_count] = {0, four_bits, 1, 0, 100, 0, 0, 2, 1, 1, 0, 0};
    std::memcpy(server_options, defaults, sizeof defaults);
}

void Network_manager::build_s2c_peer_slot(Network_message& m, int slot) {
    m.type = s2c_peer_slot;
    Bit_stream s;
    s.write_int(slot, player_slot_codec.bits, player_slot_codec.offset);
    m.append_stream(s);
}

void Network_manager::build_c2s_action_flags(Network_message& m, std::uint32_t flags) {
    m.type = c2s_action_flags;
    Bit_stream s;
    // All 32 bits are written, so the cast to signed loses no flag.
    s.write_int(static_cast<std::int32_t>(flags), 32);
    m.append_stream(s);
}

Network_context::Network_context() : prediction(std::make_unique<Prediction_rings>()) {
    // The session points back into this object, so a context must stay at its address; copying is
    // deleted for that reason.
    session.session_lock = &session_lock;
    session.context = this;
}

Network_context::~Network_context() {
    // The reporting thread reads this context until it sees the session end.
    manager.active = false;
    // Waiting in the destructor's body keeps the members alive until the thread has ended; active
    // must be cleared before, or the wait might not finish.
    if (heartbeat.valid()) wait_for_thread(heartbeat);
}

bool Network_manager::pick_up_item(Network_context& net, int agent, int object) {
    std::lock_guard<std::recursive_mutex> lock(net.session_lock);
    return has_current_mission() && handle_pick_up_item(current_mission(), agent, object);
}

Network_context& network_context() {
    // Built on the first call, which C++ makes safe between threads, and destroyed at program
    // exit.
    static Network_context context;
    return context;
}

int network_role() {
    return network_context().manager.mode;
}

// Scripts ask this for every player operation: one atomic read of the slot's state, which
// Multiplayer_player::set_state writes atomically, instead of the session lock the network threads hold.
bool is_player_active(int slot) {
    if (!Multiplayer_session::valid_slot(slot)) return false;
    Multiplayer_player& p = network_context().session.slot(slot);
    return std::atomic_ref<std::int32_t>(p.state).load(std::memory_order_acquire) == slot_active;
}

std::string session_player_name(int slot) {
    if (!Multiplayer_session::valid_slot(slot)) return std::string();
    Network_context& net = network_context();
    std::lock_guard<std::recursive_mutex> lock(net.session_lock);
    const Multiplayer_player& p = net.session.slot(slot);
    return p.in_use() ? std::string(p.name.c_str()) : std::string();
}

bool map_change_pending(Network_context& net) {
    std::lock_guard<std::recursive_mutex> lock(net.session_lock);
    return net.session.map_change_pending;
}

void adopt_next_map(Network_context& net, const std::int32_t* map_word, int& map, int& map_type) {
    std::lock_guard<std::recursive_mutex> lock(net.session_lock);
    // Must come before the reset, which makes the next map current; a null map_word leaves the
    // word the session already holds.
    if (map_word) net.session.next_map_word = *map_word;
    net.session.reset_for_hosting(net.manager.is_server());
    map = net.session.current_map;
    map_type = net.session.current_map_type;
}

void close_network(Network_context& net) {
    std::lock_guard<std::recursive_mutex> lock(net.session_lock);
    close_status_connections(net);
    // Frees the socket object, whose destructor closes both sockets.
    net.socket.reset();
    net.session.reset();
    net.session.active_count = 0;
    net.session.in_use_count = 0;
    net.session.own_slot = -1;
    net.manager.client.last_packet_time = -1.0;
    abandon_scene_download(net);
    net.manager.client.kicked = false;
    net.manager.server.last_heartbeat_time = -1000.0;
    net.manager.server.heartbeat_index = 0;
    net.manager.stage = 0;
    net.manager.server_count = 0;
}
