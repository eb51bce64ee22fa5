#include "program/src/multiplayer/Net_datagrams.h"

#include "program/src/multiplayer/Network_manager.h"
#include "program/src/multiplayer/Packet_layer.h"

#include "platform/net/Net_platform.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace {

constexpr int header_bytes_without_slot = 3;
constexpr int header_bytes_with_slot = 4;
constexpr double keepalive_idle = 0.5;
constexpr double ping_period = 1.0;
constexpr double recent_join = 5.0;

void count_sent(Network_context& net, Multiplayer_player& p, int bytes, double now) {
    net.manager.bytes_sent += bytes;
    p.bytes_sent_this_second += bytes;
    p.last_send_time = now;
}

// Frames and sends a body to the slot; the bytes sent, or -1.
int send_body(Network_context& net, int slot, const Bit_stream& body, double now) {
    Multiplayer_player& p = net.session.slot(slot);
    std::uint8_t datagram[max_datagram_bytes];
    const int length = frame_datagram_bytes(body, p.peer_slot_number, p.connection_id, datagram);
    if (length == 0) {
        ++net.manager.drops.oversized_packets;
        return 0;
    }
    if (!net.socket) return -1;
    const int n =
        platform::send_datagram(net.socket->datagram_socket, datagram, length, p.peer_address, p.peer_port);
    if (n > 0) count_sent(net, p, n, now);
    return n;
}

int send_control(Network_context& net, int slot, int extra_bits, int extra_value, double now) {
    Bit_stream body;
    write_packet_serial(body, 0);
    if (extra_bits) body.write_int(extra_value, 1);
    return send_body(net, slot, body, now);
}

bool due_for_keepalive(Network_context& net, int slot) {
    const Multiplayer_player& p = net.session.slot(slot);
    if (net.manager.is_server()) return slot != 0 && p.state == slot_active;
    return slot == 0 && !net.session.browsing && net.manager.active && net.session.own_slot > 0;
}

bool keepalive_wanted(Network_context& net, int slot, double now) {
    const Multiplayer_player& p = net.session.slot(slot);
    return p.pending_datagrams.empty() && due_for_keepalive(net, slot) &&
           now - p.last_send_time > keepalive_idle;
}

void add_ping_sample(Multiplayer_player& p, double seconds) {
    if (seconds < 0.0) seconds = 0.0;
    p.ping_sum += static_cast<std::int32_t>(seconds * 1000.0);
    ++p.ping_samples;
}

// Whether a new peer from the address may have a slot: per-address and overall limits on slots
// that are still connecting or unanswered.
bool may_open_slot(Network_context& net, std::uint32_t address) {
    int from_address = 0, unanswered = 0;
    for (int i = 1; i < multiplayer_slot_count; ++i) {
        const Multiplayer_player& p = net.session.slot(i);
        if (p.state != slot_connecting) continue;
        if (p.peer_address == address) ++from_address;
        if (!p.answered) ++unanswered;
    }
    return from_address < net.manager.max_connecting_per_address &&
           unanswered < net.manager.max_unanswered_slots;
}

// A peer whose packet opened no slot is told why, as a join refusal it can act on (a busy host is
// asked again shortly), within a small allowance per address: the reply goes to whatever address the
// datagram claims.
void tell_refused_opening(Network_context& net, std::int32_t id, std::uint32_t address, std::uint16_t port,
                          int code, double now) {
    if (!net.socket || !net.manager.refusal_replies.take(address, now)) return;
    Network_message m;
    m.init();
    Network_manager::build_s2c_join_refused(m, code);
    Bit_stream body;
    write_slotless_packet(net, body, m);
    std::uint8_t datagram[max_datagram_bytes];
    const int length = frame_datagram_bytes(body, 0, id, datagram);
    if (length == 0) return;
    const int n = platform::send_datagram(net.socket->datagram_socket, datagram, length, address, port);
    if (n > 0) net.manager.bytes_sent += n;
}

// A datagram naming slot 0 on a server or a browser: the connecting (or just joined) slot of its
// sender, or a new one. -1 when it is dropped; a refused packet (not a control datagram) is answered.
int match_slot(Network_context& net, std::int32_t id, std::uint32_t address, std::uint16_t port, bool packet,
               double now) {
    int low_byte_match = -1;
    for (int i = 1; i < multiplayer_slot_count; ++i) {
        const Multiplayer_player& p = net.session.slot(i);
        const bool candidate =
            p.state == slot_connecting || (p.state == slot_active && now - p.join_time < recent_join);
        if (!candidate || p.connection_id != id || (p.peer_address & 0xFFu) != (address & 0xFFu)) continue;
        // Address and port both: a slot belongs to one sender, not to whoever guesses its id.
        if (p.peer_address == address && p.peer_port == port) return i;
        if (low_byte_match < 0) low_byte_match = i;
    }
    const bool server = net.manager.is_server();
    if (server && (!may_open_slot(net, address) || !net.manager.opening_limiter.take(address, now))) {
        ++net.manager.drops.refused_openings;
        if (packet) tell_refused_opening(net, id, address, port, join_refused_busy, now);
        return -1;
    }
    const int slot = net.session.add_player_slot(id, address, port);
    if (slot < 0) {
        ++net.manager.drops.refused_openings;
        if (server && packet) tell_refused_opening(net, id, address, port, join_refused_full, now);
        return -1;
    }
    Multiplayer_player& p = net.session.slot(slot);
    if (low_byte_match >= 0) {
        p.ping_probe_time = net.session.slot(low_byte_match).ping_probe_time;
        // An answer to a broadcast query: the server knows the query by the broadcast slot's number,
        // but this slot is where its packets arrive and the only one that can acknowledge them, and a
        // server reads nothing from a peer that has acknowledged nothing. The query is asked again
        // from here, under this slot's number.
        if (!server) {
            Network_message m;
            m.init();
            Network_manager::build_c2s_server_info_request(m, slot);
            p.queue_message(m);
        }
    }
    if (server) {
        p.answered = false; // a packet from it earns one reply, see handle_datagram
        Network_message m;
        m.init();
        Network_manager::build_s2c_peer_slot(m, slot);
        p.queue_message(m);
    }
    return slot;
}

// The length of the datagram at bytes: 0 when fewer than 2 bytes are given, or the length field
// exceeds count or is shorter than the header it announces (a length below its own header would
// never move the walk on).
int framed_length(const std::uint8_t* bytes, int count) {
    if (!bytes || count < 2) return 0;
    const int length = bytes[0] | ((bytes[1] & 0x07) << 8);
    const bool with_slot = (bytes[1] & 0x08) != 0;
    const int header = with_slot ? header_bytes_with_slot : header_bytes_without_slot;
    if (length > count || length < header) return 0;
    return length;
}

// One framed datagram of length bytes (framed_length's). The header is read from the bytes; a packet
// is kept as a stream made once, in place among its slot's received datagrams.
void handle_datagram(Network_context& net, const std::uint8_t* bytes, int length, std::uint32_t address,
                     std::uint16_t port, bool measure_later, double now) {
    // Length (11 bits), slot flag, optional slot + 1 (8 bits), connection id (12 bits), LSB first;
    // framed_length has made sure that the header's bytes are all there.
    const bool flag = (bytes[1] & 0x08) != 0;
    std::uint32_t word = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                         static_cast<std::uint32_t>(bytes[2]) << 16;
    if (flag) word |= static_cast<std::uint32_t>(bytes[3]) << 24;
    const int slot = flag ? static_cast<int>((word >> 12) & 0xFFu) - 1 : 0;
    const std::int32_t id = static_cast<std::int32_t>((word >> (flag ? 20 : 12)) & 0xFFFu);
    if (slot < 0 || slot >= multiplayer_slot_count) {
        ++net.manager.drops.unknown_slot;
        return;
    }
    const int body = (flag ? header_bytes_with_slot : header_bytes_without_slot) * 8;
    const int bits = length * 8;
    int chosen = slot;
    if (slot == 0 && (net.manager.is_server() || net.session.browsing)) {
        // A datagram that cannot even hold its serial is dropped before it may open a slot.
        if (bits - body < packet_serial_bits) {
            ++net.manager.drops.malformed_packets;
            return;
        }
        const bool packet = bytes[body / 8] != 0 || bytes[body / 8 + 1] != 0; // a serial, not 0
        chosen = match_slot(net, id, address, port, packet, now);
        if (chosen < 0) return;
    }
    Multiplayer_player& p = net.session.slot(chosen);
    if (!p.in_use()) {
        ++net.manager.drops.unknown_slot;
        return;
    }
    if (p.connection_id != id || p.peer_address != address || p.peer_port != port) {
        ++net.manager.drops.wrong_sender;
        ++p.dropped_datagrams;
        return;
    }
    if (bits - body < packet_serial_bits) {
        ++net.manager.drops.malformed_packets;
        ++p.malformed;
        return;
    }
    // The serial field starts on a byte; unwrapped against 0 it is the field itself.
    const std::uint32_t serial =
        static_cast<std::uint32_t>(bytes[body / 8]) | static_cast<std::uint32_t>(bytes[body / 8 + 1]) << 8;
    if (serial != 0) {
        if (static_cast<int>(p.received_datagrams.size()) >= max_slot_datagrams) {
            ++net.manager.drops.queue_full;
            return;
        }
        Bit_stream& d = p.received_datagrams.emplace_back(bytes, length);
        d.receive_time = now;
        p.reply_credit = true;
    } else if (bits > body + packet_serial_bits) {
        if ((bytes[(body + packet_serial_bits) / 8] & 1) != 0) {
            send_control(net, chosen, 1, 0, now); // the reply, at once
        } else if (measure_later) {
            p.ping_reply_pending = true;
        } else {
            add_ping_sample(p, now - p.ping_probe_time);
        }
    }
    p.last_receive_time = now;
}

} // namespace

int frame_datagram_header(const Bit_stream& body, int peer_slot_number, std::int32_t connection_id,
                          std::uint8_t* out) {
    const bool with_slot = peer_slot_number > 0 && peer_slot_number < multiplayer_slot_count;
    const int header = with_slot ? header_bytes_with_slot : header_bytes_without_slot;
    const int total = body.length_bytes() + header;
    if (total > max_datagram_bytes) return 0;
    // Length (11 bits), slot flag, optional slot + 1 (8 bits), connection id (12 bits), LSB first.
    const std::uint32_t id = static_cast<std::uint32_t>(connection_id) & 0xFFFu;
    std::uint32_t bits = static_cast<std::uint32_t>(total) | (with_slot ? 1u << 11 : 0u);
    bits |= with_slot ? (static_cast<std::uint32_t>(peer_slot_number + 1) << 12) | (id << 20) : id << 12;
    for (int i = 0; i < header; ++i)
        out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    return header;
}

int frame_datagram_bytes(const Bit_stream& body, int peer_slot_number, std::int32_t connection_id,
                         std::uint8_t* out) {
    const int header = frame_datagram_header(body, peer_slot_number, connection_id, out);
    if (header == 0) return 0;
    std::memcpy(out + header, body.data(), static_cast<std::size_t>(body.length_bytes()));
    return header + body.length_bytes();
}

bool frame_datagram(const Bit_stream& body, int peer_slot_number, std::int32_t connection_id,
                    Bit_stream& out) {
    std::uint8_t bytes[max_datagram_bytes];
    const int total = frame_datagram_bytes(body, peer_slot_number, connection_id, bytes);
    if (total == 0) return false;
    out = Bit_stream(bytes, total);
    return true;
}

Bit_stream unframe_datagram(const std::uint8_t* bytes, int count) {
    const int length = framed_length(bytes, count);
    if (length == 0) return Bit_stream();
    Bit_stream d(bytes, length);
    d.set_cursor(datagram_length_bits);
    return d;
}

int datagram_body_bit(const Bit_stream& datagram) {
    if (datagram.length_bits() < 12) return datagram.length_bits();
    return (datagram.data()[1] & 0x08) ? header_bytes_with_slot * 8 : header_bytes_without_slot * 8;
}

int flush_pending_datagrams(Network_context& net) {
    std::lock_guard<std::recursive_mutex> lock(net.session_lock);
    const double now = network_now();
    int result = 0;
    // Every slot's datagrams go out together: each is its header and the pending body itself, sent
    // in as few calls as the system allows. Keep-alives are bodies of their own.
    struct Queued {
        int slot;
        std::uint8_t header[header_bytes_with_slot];
    };
    thread_local std::vector<Queued> queued;
    thread_local std::vector<platform::Outgoing_datagram> out;
    thread_local std::vector<Bit_stream> keepalives;
    queued.clear();
    out.clear();
    keepalives.clear();
    keepalives.reserve(multiplayer_slot_count);
    const auto add = [&](int slot, const Bit_stream& body) {
        Multiplayer_player& p = net.session.slot(slot);
        std::uint8_t header[header_bytes_with_slot];
        const int bytes = frame_datagram_header(body, p.peer_slot_number, p.connection_id, header);
        if (bytes == 0) {
            ++net.manager.drops.oversized_packets;
            return;
        }
        Queued& q = queued.emplace_back();
        q.slot = slot;
        std::memcpy(q.header, header, sizeof header);
        platform::Outgoing_datagram& d = out.emplace_back();
        d.header_bytes = bytes;
        d.body = body.data();
        d.body_bytes = body.length_bytes();
        d.address = p.peer_address;
        d.port = p.peer_port;
    };
    for (int i = 0; i < multiplayer_slot_count; ++i) {
        Multiplayer_player& p = net.session.slot(i);
        if (!p.in_use()) {
            p.pending_datagrams.clear();
            continue;
        }
        if (keepalive_wanted(net, i, now)) {
            Bit_stream& body = keepalives.emplace_back();
            write_packet_serial(body, 0);
            add(i, body);
        } else {
            for (const Bit_stream& body : p.pending_datagrams)
                add(i, body);
        }
    }
    if (!out.empty()) {
        if (!net.socket) {
            result = -1;
        } else {
            for (std::size_t k = 0; k < out.size(); ++k)
                out[k].header = queued[k].header;
            platform::send_datagrams(net.socket->datagram_socket, out.data(), static_cast<int>(out.size()));
            for (std::size_t k = 0; k < out.size(); ++k) {
                if (out[k].result > 0) count_sent(net, net.session.slot(queued[k].slot), out[k].result, now);
                if (out[k].result < 0) result = -1;
            }
        }
    }
    for (int i = 0; i < multiplayer_slot_count; ++i)
        net.session.slot(i).pending_datagrams.clear();
    return result;
}

int send_keepalives_and_pings(Network_context& net) {
    std::lock_guard<std::recursive_mutex> lock(net.session_lock);
    const double now = network_now();
    const bool server = net.manager.is_server();
    for (int i = server ? 1 : 0; i < multiplayer_slot_count; ++i) {
        Multiplayer_player& p = net.session.slot(i);
        if (!p.in_use()) continue;
        if (p.ping_reply_pending) {
            p.ping_reply_pending = false;
            if (now - p.ping_probe_time > 0.0) add_ping_sample(p, now - p.ping_probe_time);
        }
        if (server && now - p.ping_probe_time > ping_period) {
            // A peer that never answered is sent nothing it did not ask for.
            if (p.answered) send_ping_request(net, i, now);
        } else if (keepalive_wanted(net, i, now)) {
            if (send_control(net, i, 0, 0, now) < 0) return -1;
        }
    }
    return 0;
}

void send_ping_request(Network_context& net, int slot, double now) {
    std::lock_guard<std::recursive_mutex> lock(net.session_lock);
    if (!Multiplayer_session::valid_slot(slot)) return;
    if (send_control(net, slot, 1, 1, now) > 0) net.session.slot(slot).ping_probe_time = now;
}

void handle_received_buffer(Network_context& net, const std::uint8_t* bytes, int count, std::uint32_t address,
                            std::uint16_t port, bool measure_later, double now) {
    int offset = 0;
    while (offset < count) {
        const int length = framed_length(bytes + offset, count - offset);
        if (length == 0) {
            ++net.manager.drops.short_datagrams;
            break;
        }
        handle_datagram(net, bytes + offset, length, address, port, measure_later, now);
        offset += length;
    }
}

int receive_datagrams(Network_context& net, bool measure_later) {
    std::lock_guard<std::recursive_mutex> lock(net.session_lock);
    if (!net.socket) return -1;
    Net_socket& s = *net.socket;
    const int n = platform::receive_datagram(s.datagram_socket, s.buffer, net_receive_buffer_bytes,
                                             &s.source_address, &s.source_port);
    s.received_length = n;
    if (n == platform::oversized_datagram) {
        // Larger than any datagram a peer frames: dropped whole, and the pass goes on.
        ++net.manager.drops.oversized_datagrams;
        return 1;
    }
    if (n <= 0) return n;
    net.manager.bytes_received += n;
    handle_received_buffer(net, s.buffer, n, s.source_address, s.source_port, measure_later, network_now());
    return 1;
}

void poll_socket(Network_context& net, bool measure_later) {
    std::lock_guard<std::recursive_mutex> lock(net.session_lock);
    // Up to 1000 datagrams, taken from the socket a batch at a time, each handled as
    // receive_datagrams handles one.
    constexpr int batch = 32;
    struct Buffers {
        std::uint8_t bytes[batch][net_receive_buffer_bytes];
    };
    thread_local std::unique_ptr<Buffers> buffers;
    if (!buffers) buffers = std::make_unique<Buffers>();
    platform::Incoming_datagram in[batch];
    for (int i = 0; i < batch; ++i)
        in[i].buffer = buffers->bytes[i];
    for (int taken = 0; taken < 1000;) {
        if (!net.socket) return;
        const int wanted = std::min(batch, 1000 - taken);
        const int n =
            platform::receive_datagrams(net.socket->datagram_socket, in, wanted, net_receive_buffer_bytes);
        if (n <= 0) return;
        taken += n;
        for (int i = 0; i < n; ++i) {
            if (!net.socket) return;
            Net_socket& s = *net.socket;
            const platform::Incoming_datagram& d = in[i];
            s.received_length = d.result;
            s.source_address = d.address;
            s.source_port = d.port;
            if (d.result == platform::oversized_datagram) {
                ++net.manager.drops.oversized_datagrams;
                continue;
            }
            if (d.result <= 0) continue;
            net.manager.bytes_received += d.result;
            handle_received_buffer(net, static_cast<const std::uint8_t*>(d.buffer), d.result, d.address,
                                   d.port, measure_later, network_now());
        }
        if (n < wanted) return; // the socket had no more
    }
}
