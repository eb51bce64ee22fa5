#include "program/src/multiplayer/Packet_layer.h"

#include "program/src/multiplayer/Client_prediction.h"
#include "program/src/multiplayer/Message_dispatch.h"
#include "program/src/multiplayer/Mission_link.h"
#include "program/src/multiplayer/Session_scripts.h"
#include "program/src/multiplayer/Net_datagrams.h"

#include "qor/core/Engine_log.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorError.h"

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <type_traits>

namespace {

constexpr int age_width_bits = 4;
constexpr double free_slot_reuse = 50.0;
constexpr double removed_player_reuse = 180.0;
constexpr double sent_record_lifetime = 3.0;
// Acknowledgements a client keeps for a server that never echoes them.
constexpr std::size_t max_pending_acks = 256;

using Lock = std::lock_guard<std::recursive_mutex>;

double expiry_delay(int expiry_class) {
    switch (expiry_class) {
    case 1:
        return 0.6;
    case 2:
        return 0.3;
    case 3:
        return 0.15;
    default:
        return 0.0;
    }
}

// A message never sent is eligible whatever its mode: otherwise a mode-2 message alone in the queue
// would never go out.
bool eligible(const Network_message& m, std::uint32_t confirmed) {
    if (m.first_packet_serial == 0 || m.resend_mode == resend_every_packet) return true;
    return m.resend_mode == resend_after_confirmation &&
           (m.first_packet_serial == 0 || confirmed >= m.last_packet_serial);
}

void write_raw_float(Bit_stream& s, float v) {
    s.write_float(v, 32, 0.0f, 1.0f);
}

float read_raw_float(Bit_stream& s) {
    return s.read_float(32, 0.0f, 1.0f);
}

void log_line(const char* text) {
    Engine_log.write_c_string(text);
}

std::int64_t ticks_after(double seconds) {
    return application_clock_now() + static_cast<std::int64_t>(seconds * static_cast<double>(ticks_per_unit));
}

void count_malformed(Network_context& net, Multiplayer_player& p, bool message) {
    ++p.malformed;
    if (message)
        ++net.manager.drops.malformed_messages;
    else
        ++net.manager.drops.malformed_packets;
}

// A kept message moved to an earlier place of its queue: its bookkeeping and the bytes of its payload
// that hold bits (nothing reads past payload_bits), not the whole 508-byte payload.
void move_queued_message(Network_message& to, const Network_message& from) {
    static_assert(std::is_trivially_copyable_v<Network_message> &&
                  std::is_standard_layout_v<Network_message>);
    constexpr std::size_t payload_at = offsetof(Network_message, payload);
    static_assert(payload_at + sizeof from.payload + alignof(Network_message) > sizeof(Network_message),
                  "the payload ends the record");
    const std::size_t used = static_cast<std::size_t>(
        std::clamp((from.payload_bits + 7) / 8, 0, static_cast<int>(Network_message::payload_bytes)));
    std::memcpy(static_cast<void*>(&to), static_cast<const void*>(&from), payload_at + used);
}

// The player record's lines that the send and receive passes read for every slot.
void prefetch_player(const Multiplayer_player& p) {
    __builtin_prefetch(&p.state);
    __builtin_prefetch(&p.agent);
    __builtin_prefetch(&p.received_datagrams);
    __builtin_prefetch(&p.outgoing);
    __builtin_prefetch(&p.sent_records);
    __builtin_prefetch(&p.last_receive_time);
    __builtin_prefetch(&p.send_interval);
    __builtin_prefetch(&p.next_send_time);
    __builtin_prefetch(&p.pending_fields);
    __builtin_prefetch(&p.field_send);
}

// The pending-field masks the replication writer walks first for a slot whose packet comes next.
void prefetch_pending_masks(const Multiplayer_player& p) {
    for (const std::vector<std::uint32_t>& masks : p.pending_fields) {
        const auto* at = reinterpret_cast<const char*>(masks.data());
        const std::size_t bytes = masks.size() * sizeof(std::uint32_t);
        for (std::size_t b = 0; b < bytes; b += 64)
            __builtin_prefetch(at + b);
    }
}

void prefetch_queue_front(const Multiplayer_player& p) {
    if (p.state == slot_free) return;
    const Network_message* m = p.outgoing.data();
    const std::size_t n = std::min<std::size_t>(p.outgoing.size(), 4);
    for (std::size_t k = 0; k < n; ++k)
        __builtin_prefetch(m + k);
}

// A slot with datagrams waiting: the datagrams, the front of its queue and its sent-packet list.
void prefetch_received(const Multiplayer_player& p) {
    if (p.state == slot_free || p.received_datagrams.empty()) return;
    for (const Bit_stream& d : p.received_datagrams) {
        const auto* at = reinterpret_cast<const char*>(&d);
        __builtin_prefetch(at);
        __builtin_prefetch(at + 64);
    }
    prefetch_queue_front(p);
    if (!p.sent_records.empty()) __builtin_prefetch(&p.sent_records[0]);
}

// The first sent-packet records of a slot with datagrams waiting (their list asked for a slot ago).
void prefetch_sent_records(const Multiplayer_player& p) {
    if (p.state == slot_free || p.received_datagrams.empty()) return;
    const std::size_t n = std::min<std::size_t>(p.sent_records.size(), 6);
    for (std::size_t r = 0; r < n; ++r)
        __builtin_prefetch(&p.sent_records[r]);
}

// Reads count messages of a section; false when one could not be read (the rest is dropped).
bool run_section(Network_context& net, int slot, Bit_stream& s, int count, int width, std::uint32_t reference,
                 Control_record* control) {
    for (int i = 0; i < count; ++i) {
        const bool ok = control ? handle_server_message(net, slot, s, reference, width, *control)
                                : handle_client_message(net, slot, s, reference, width);
        if (!ok) {
            count_malformed(net, net.session.slot(slot), true);
            return false;
        }
    }
    return true;
}

} // namespace

void log_oversized_packet(const Bit_stream& packet) {
    if (packet.length_bytes() > packet_size_warning_bytes) {
        char text[64];
        format_text(text, sizeof text, "Packet size exceeded 1400 bytes: %d\n", packet.length_bytes());
        log_line(text);
    }
}

Network_cost_meter& replication_meter() {
    static Network_cost_meter meter;
    return meter;
}

Network_cost_meter& host_send_meter() {
    static Network_cost_meter meter;
    return meter;
}

namespace {

std::int64_t thread_nanoseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

} // namespace

Network_cost_lap::Network_cost_lap(Network_cost_meter& meter) : meter_(meter) {
    if (!meter.counting) return;
    ++meter.calls;
    meter.draw = meter.draw * 6364136223846793005u + 1442695040888963407u;
    if ((meter.draw >> 33) % static_cast<std::uint64_t>(std::max(1, meter.every)) == 0)
        start_ = thread_nanoseconds();
}

Network_cost_lap::~Network_cost_lap() {
    if (start_ < 0) return;
    meter_.nanoseconds += thread_nanoseconds() - start_;
    ++meter_.timed;
}

// ---- serials

void write_packet_serial(Bit_stream& stream, std::uint32_t serial) {
    const std::uint32_t field = serial == 0 ? 0 : ((serial - 1) % serial_modulus) + 1;
    stream.write_int(static_cast<std::int32_t>(field), packet_serial_bits);
}

std::uint32_t unwrap_packet_serial(std::uint32_t v, std::uint32_t r) {
    if (v == 0) return 0;
    if (r == 0) return v;
    const std::uint32_t epoch = (r - 1) / serial_modulus;
    const std::uint32_t r16 = ((r - 1) % serial_modulus) + 1;
    const std::uint32_t distance = v > r16 ? v - r16 : r16 - v;
    if (distance <= serial_modulus / 2) return v + epoch * serial_modulus;
    if (r16 >= serial_modulus / 2) return v + (epoch + 1) * serial_modulus;
    // Nothing lies before the first round: the field is taken in the reference's own round.
    return epoch == 0 ? v : v + (epoch - 1) * serial_modulus;
}

std::uint32_t read_packet_serial(Bit_stream& stream, std::uint32_t reference) {
    return unwrap_packet_serial(stream.read_uint(packet_serial_bits), reference);
}

std::uint32_t oldest_sent_serial(const Multiplayer_player& player, std::uint32_t fallback) {
    std::uint32_t oldest = 0;
    for (const Network_message& m : player.outgoing)
        if (m.first_packet_serial != 0 && (oldest == 0 || m.first_packet_serial < oldest))
            oldest = m.first_packet_serial;
    return oldest == 0 ? fallback : oldest;
}

// ---- message section

namespace {

// A message's payload after its type and age: 56 bits at a time through the stream's word writer,
// what write_bits(payload, payload_bits) writes.
void append_payload(Bit_stream& packet, const Network_message& m) {
    const int bits = std::clamp(m.payload_bits, 0, Network_message::max_payload_bits);
    for (int at = 0; at < bits; at += 56) {
        const int n = std::min(56, bits - at);
        const int from = at / 8; // at is a multiple of 8
        std::uint64_t word = 0;
        std::memcpy(&word, m.payload + from, static_cast<std::size_t>(std::min(8, (n + 7) / 8)));
        packet.append_bits(word & ((std::uint64_t{1} << n) - 1), n);
    }
}

} // namespace

bool pack_queued_messages(Network_context& net, int slot, Bit_stream& packet, std::uint32_t oldest,
                          Sent_packet_record* record, double now, int& packed, bool partial_marker) {
    Multiplayer_player& p = net.session.slot(slot);
    const std::uint32_t serial = static_cast<std::uint32_t>(packet.packet_serial);
    const int budget = packet_message_budget_bits - packet.length_bits();
    const std::uint32_t span = serial > oldest ? serial - oldest : 0;
    const int width = std::clamp(bit_count(span), 1, 1 << age_width_bits);

    // One walk: expired messages leave (the queue closes up once), and the eligible messages that fit
    // are picked in queue order.
    std::vector<Network_message>& queue = p.outgoing;
    std::uint16_t picked[max_packet_messages];
    bool all_fitted = true;
    int count = 0;
    int total = 0;
    std::size_t kept = 0;
    const std::size_t size = queue.size();
    for (std::size_t i = 0; i < size; ++i) {
        if (i + 4 < size) __builtin_prefetch(&queue[i + 4]);
        Network_message& m = queue[i];
        if (m.first_packet_serial != 0 && m.expiry_class != 0 &&
            m.first_send_time + expiry_delay(m.expiry_class) < now)
            continue;
        if (kept != i) move_queued_message(queue[kept], m);
        Network_message& k = queue[kept];
        if (eligible(k, p.confirmed_serial)) {
            total += k.packed_cost();
            if (count < max_packet_messages && total < budget) {
                __builtin_prefetch(k.payload);
                picked[count++] = static_cast<std::uint16_t>(kept);
            } else {
                all_fitted = false;
            }
        }
        ++kept;
    }
    if (kept != size) queue.resize(kept);

    if (!all_fitted && partial_marker) packet.write_int(0, message_count_width);
    packet.write_int(count + 1, message_count_width);
    packet.write_int(width - 1, age_width_bits);

    const std::uint64_t age_mask = (std::uint64_t{1} << width) - 1;
    for (int k = 0; k < count; ++k) {
        Network_message& m = queue[picked[k]];
        if (m.first_packet_serial == 0) {
            m.first_packet_serial = serial;
            m.last_packet_serial = serial;
            m.first_send_time = now;
        } else if (m.resend_mode == resend_every_packet) {
            m.last_packet_serial = serial;
        } else {
            // Eligible after confirmation: sent again as new.
            m.first_packet_serial = serial;
            m.last_packet_serial = serial;
        }
        const std::uint64_t age = static_cast<std::uint32_t>(serial - m.first_packet_serial);
        packet.append_bits((m.type & ((1u << Network_message::type_bits) - 1)) |
                               ((age & age_mask) << Network_message::type_bits),
                           Network_message::type_bits + width);
        append_payload(packet, m);
        if (record) record->message_serials.push_back(m.serial);
    }
    packed = count;
    return all_fitted;
}

void write_slotless_packet(Network_context& net, Bit_stream& packet, const Network_message& m) {
    const std::uint32_t serial = std::max<std::uint32_t>(net.session.packet_counter, 1);
    packet.packet_serial = static_cast<std::int32_t>(serial);
    write_packet_serial(packet, serial);
    write_packet_serial(packet, 0); // nothing of the peer's was received
    packet.write_int(2, message_count_width);
    packet.write_int(0, age_width_bits); // one bit of age, age 0
    packet.append_bits(static_cast<std::uint64_t>(m.type & ((1u << Network_message::type_bits) - 1)),
                       Network_message::type_bits + 1);
    append_payload(packet, m);
    // Player state without a stamp or an agent, and two empty replication sections.
    packet.write_varint64(0);
    packet.write_int(0, 1);
    packet.write_varint4(0);
    packet.write_varint4(0);
}

bool send_packet(Network_context& net, int slot, const Bit_stream& body) {
    Lock lock(net.session_lock);
    if (!Multiplayer_session::valid_slot(slot)) return true;
    Multiplayer_player& p = net.session.slot(slot);
    if (static_cast<int>(p.pending_datagrams.size()) < max_slot_datagrams)
        p.pending_datagrams.push_back(body);
    return true;
}

// ---- rate control

void update_bandwidth(Network_context& net) {
    Lock lock(net.session_lock);
    const double now = network_now();
    const double elapsed = now - net.manager.last_bandwidth_tick;
    if (elapsed < 1.0) return;
    Multiplayer_session& s = net.session;
    if (net.manager.is_server()) {
        double sum = 0.0;
        for (int i = 0; i < multiplayer_slot_count; ++i) {
            Multiplayer_player& p = s.slot(i);
            if (p.state != slot_active) continue;
            const double loss =
                p.packets_sent_last_second > 0
                    ? static_cast<double>(p.packets_lost_this_second) / p.packets_sent_last_second
                    : 0.0;
            p.bytes_per_second = static_cast<std::int32_t>(p.bytes_sent_this_second / elapsed);
            if (loss > 0.3)
                p.bandwidth = std::max(3000, static_cast<int>(0.9 * p.bandwidth));
            else if (p.bytes_per_second > 0.8 * p.bandwidth)
                p.bandwidth += 1000;
            p.update_send_rate();
            p.packets_sent_last_second = p.packets_sent_this_second;
            p.packets_sent_this_second = 0;
            p.packets_lost_this_second = 0;
            p.bytes_sent_this_second = 0;
            sum += p.bandwidth;
        }
        const double limit = static_cast<double>(net.manager.server.upload_limit);
        if (sum > limit) {
            for (int i = 0; i < multiplayer_slot_count; ++i) {
                Multiplayer_player& p = s.slot(i);
                if (p.state != slot_active) continue;
                p.bandwidth = std::max(3000, static_cast<int>(p.bandwidth * (limit / sum)));
                p.update_send_rate();
            }
        }
    }
    net.manager.last_bytes_sent = net.manager.bytes_sent;
    net.manager.last_bytes_received = net.manager.bytes_received;
    net.manager.bytes_sent = 0;
    net.manager.bytes_received = 0;
    net.manager.last_bandwidth_tick = now;
}

// ---- time-outs

bool check_slot_timeout(Network_context& net, int slot, double now) {
    Multiplayer_player& p = net.session.slot(slot);
    if (!p.in_use()) return false;
    const double silent = now - p.last_receive_time;
    bool drop = false;
    if (p.leaving && (silent > leaving_silence || application_clock_now() >= p.leave_deadline)) drop = true;
    if (p.state == slot_active && silent > active_timeout) drop = true;
    if (p.state == slot_connecting && silent > connecting_timeout) drop = true;
    if (p.state == slot_connecting && !p.answered && now - p.open_time > connecting_timeout) {
        // Datagrams from its address kept coming, but nothing we sent was ever acknowledged.
        ++net.manager.drops.unanswered_freed;
        drop = true;
    }
    if (!drop) return true;
    // A leaving player's line was written when it started to leave.
    if (net.manager.is_server() && !p.leaving) net.session.log_player_exit(slot, "timed out");
    if (net.manager.is_server())
        Network_server(net).remove_player(slot);
    else
        Network_client(net).reset_peer(slot);
    return false;
}

// ---- client

void Network_client::reset_peer(int slot) {
    Lock lock(net_.session_lock);
    if (!Multiplayer_session::valid_slot(slot)) return;
    Multiplayer_player& p = net_.session.slot(slot);
    p.reset();
    p.reuse_start = ticks_after(free_slot_reuse);
}

void Network_client::send_packets() {
    Lock lock(net_.session_lock);
    Multiplayer_session& s = net_.session;
    ++s.packet_counter;
    const int first = s.browsing ? 1 : 0;
    const int last = s.browsing ? multiplayer_slot_count - 1 : 0;
    for (int i = first; i <= last; ++i) {
        if (!s.slot(i).in_use()) continue;
        const Client_trailer_state trailer = client_trailer();
        if (!send_packet_to_peer(i, trailer)) net_.manager.active = false;
    }
}

bool Network_client::send_packet_to_peer(int slot, const Client_trailer_state& trailer) {
    Lock lock(net_.session_lock);
    Multiplayer_session& s = net_.session;
    Multiplayer_player& p = s.slot(slot);
    const double now = network_now();
    const std::uint32_t counter = s.packet_counter;

    if (!p.delayed.empty() && now > p.delayed_release_time) {
        if (!p.leaving) p.outgoing.insert(p.outgoing.end(), p.delayed.begin(), p.delayed.end());
        p.delayed.clear();
    }
    const double interval = p.peer_slot_number == 0 ? 0.1 : p.send_interval;
    const bool input_changed =
        trailer.control.flags != p.last_control_flags || trailer.control.action_word != p.last_action_word;
    if (!input_changed && now - interval < p.next_send_time) return true;
    const bool own_ready =
        s.own_slot >= 0 && s.own_slot < multiplayer_slot_count && s.slot(s.own_slot).ready == 1;
    const bool download = net_.manager.client.download_running;
    // A joining player owes the server its acknowledgements: without them the server resends the
    // unconfirmed part of a world too big for one packet in every packet, nothing else fits, every
    // packet is partial and held, and the player info that would make this player ready never comes.
    const bool owes_acknowledgements = slot == 0 && !s.browsing && !p.acks.empty();
    if (!own_ready && p.outgoing.empty() && !download && !owes_acknowledgements) return true;
    if (scene_change_pending() && !download) return true;

    const std::uint32_t oldest = oldest_sent_serial(p, counter);
    if (oldest + stale_message_limit <= counter) return false;

    Bit_stream packet;
    packet.packet_serial = static_cast<std::int32_t>(counter);
    if (download && slot == 0) queue_scene_file_requests();
    if (trailer.has_agent) {
        Network_message m;
        m.init();
        Network_manager::build_c2s_action_flags(m, trailer.control.action_word);
        p.send_message(m);
        if (p.outgoing.size() > 20) {
            const bool stale =
                std::all_of(p.outgoing.begin(), p.outgoing.end(), [&](const Network_message& q) {
                    return q.type == c2s_action_flags ||
                           (q.first_packet_serial != 0 && counter - q.first_packet_serial >= 15);
                });
            if (stale) p.outgoing.erase(p.outgoing.begin(), p.outgoing.end() - 20);
        }
    }

    write_packet_serial(packet, counter);
    const int n = static_cast<int>(std::min<std::size_t>(max_packet_acks, p.acks.size()));
    packet.write_int(n, ack_count_width);
    if (n >= 1) {
        write_packet_serial(packet, p.acks[0]);
        for (int i = 1; i < n; ++i)
            packet.write_varint4(p.acks[static_cast<std::size_t>(i)] -
                                 p.acks[static_cast<std::size_t>(i) - 1]);
    }
    int packed = 0;
    // No partial marker from a client: a server cannot read a packet that carries one.
    pack_queued_messages(net_, slot, packet, oldest, nullptr, now, packed, false);

    bool result = true;
    if (p.peer_slot_number > 0 || packed >= 1) {
        while (static_cast<int>(p.ack_carriers.size()) < n)
            p.ack_carriers.push_back(counter);
        // Client trailer.
        packet.write_varint64(trailer.mission_clock);
        for (float v : trailer.control.look)
            write_raw_float(packet, v);
        packet.write_int(static_cast<std::int32_t>(trailer.control.flags), 32);
        if (trailer.controls_living || s.browsing) {
            packet.write_int(0, 1);
        } else {
            packet.write_int(1, 1);
            for (float v : trailer.camera)
                write_raw_float(packet, v);
        }
        const double last = net_.manager.client.last_packet_time;
        const double since = last < 0.0 ? 0.0 : std::clamp(now - last, 0.0, 1.0);
        packet.write_float(static_cast<float>(since), 10, 0.0f, 0.001f);
        p.last_control_flags = trailer.control.flags;
        p.last_action_word = trailer.control.action_word;
        p.next_send_time = std::max(p.next_send_time + interval, now - interval);
        send_packet(net_, slot, packet);
        if (p.confirmed_serial != 0 && counter >= p.confirmed_serial + unconfirmed_packet_limit)
            result = false;
    }
    if (flush_pending_datagrams(net_) < 0) {
        log_line("Error sending outgoing packets\n");
        return false;
    }
    return result;
}

void Network_client::receive_step(bool process_held) {
    Lock lock(net_.session_lock);
    Multiplayer_session& s = net_.session;
    if (!s.browsing && net_.socket) poll_socket(net_, true);
    const double now = network_now();
    const int first = s.browsing ? 1 : 0;
    const int last = s.browsing ? multiplayer_slot_count - 1 : 0;
    for (int i = first; i <= last; ++i) {
        if (!check_slot_timeout(net_, i, now)) continue;
        Multiplayer_player& p = s.slot(i);
        // By index: a handler that resets the slot empties the list and ends the walk.
        for (std::size_t k = 0; k < p.received_datagrams.size(); ++k)
            process_packet(i, p.received_datagrams[k], process_held);
        p.received_datagrams.clear();
    }
    s.receive_pass = true;
}

void Network_client::process_packet(int slot, Bit_stream& d, bool process_held) {
    Lock lock(net_.session_lock);
    Multiplayer_session& s = net_.session;
    Multiplayer_player& p = s.slot(slot);
    d.set_cursor(datagram_body_bit(d));
    const std::uint32_t serial = read_packet_serial(d, p.last_received_serial);
    const std::uint32_t echo = read_packet_serial(d, s.packet_counter);
    net_.manager.client.last_packet_time = d.receive_time;
    if (d.read_failed()) {
        count_malformed(net_, p, false);
        return;
    }
    if (serial <= p.last_received_serial) return;
    // Messages that do not decode to the end leave the link as it was: none of them is run, and
    // neither the serials nor the acknowledgements move.
    bool message_fault = false;
    if (!messages_decode(slot, d, serial, message_fault)) {
        count_malformed(net_, p, message_fault);
        return;
    }
    const std::uint32_t reference = p.last_received_serial;
    p.last_received_serial = serial;
    d.packet_serial = static_cast<std::int32_t>(serial);

    // An echo beyond anything sent would confirm messages the server never saw.
    if (echo <= s.packet_counter) p.confirm_sent_up_to(echo);
    std::size_t confirmed = 0;
    while (confirmed < p.ack_carriers.size() && p.ack_carriers[confirmed] <= p.confirmed_serial)
        ++confirmed;
    confirmed = std::min(confirmed, p.acks.size());
    p.acks.erase(p.acks.begin(), p.acks.begin() + static_cast<std::ptrdiff_t>(confirmed));
    p.ack_carriers.erase(p.ack_carriers.begin(),
                         p.ack_carriers.begin() + static_cast<std::ptrdiff_t>(confirmed));
    if (p.acks.size() >= max_pending_acks) {
        p.acks.erase(p.acks.begin());
        if (!p.ack_carriers.empty()) p.ack_carriers.erase(p.ack_carriers.begin());
    }
    p.acks.push_back(serial);

    const int count_field = static_cast<int>(d.read_uint(message_count_width));
    if (d.read_failed()) {
        count_malformed(net_, p, false);
        return;
    }
    if (count_field == 0) {
        if (static_cast<int>(p.held_packets.size()) >= max_held_packets) {
            ++net_.manager.drops.held_overflow;
            return;
        }
        p.held_packets.push_back(d); // cursor after the marker
        p.held_references.push_back(reference);
        return;
    }
    if (process_held) {
        for (std::size_t h = 0; h < p.held_packets.size(); ++h) {
            Bit_stream& held = p.held_packets[h];
            const int held_count = static_cast<int>(held.read_uint(message_count_width)) - 1;
            const int held_width = static_cast<int>(held.read_uint(age_width_bits)) + 1;
            if (held.read_failed() || held_count < 0 || held_count > max_packet_messages) {
                count_malformed(net_, p, false);
                continue;
            }
            run_section(net_, slot, held, held_count, held_width, p.held_references[h], nullptr);
        }
    }
    p.held_packets.clear();
    p.held_references.clear();

    const int count = count_field - 1;
    const int width = static_cast<int>(d.read_uint(age_width_bits)) + 1;
    if (d.read_failed() || count > max_packet_messages) {
        count_malformed(net_, p, false);
        return;
    }
    if (!run_section(net_, slot, d, count, width, reference, nullptr)) return;

    if (slot == 0 && !s.browsing && d.remaining_bits() > 0) {
        if (!read_player_state(d)) {
            count_malformed(net_, p, false);
            return;
        }
        s.resize_client_replication(0, 200 * s.fields_per_object[0]);
        s.resize_client_replication(1, 200 * s.fields_per_object[1]);
        if (!read_replication(d)) count_malformed(net_, p, false);
        replay_confirmed_state(net_);
    }
}

bool Network_client::messages_decode(int slot, const Bit_stream& d, std::uint32_t serial,
                                     bool& message_fault) {
    Bit_stream probe = d; // positioned after the echo
    probe.packet_serial = static_cast<std::int32_t>(serial);
    int count_field = static_cast<int>(probe.read_uint(message_count_width));
    // A partial packet's own section follows its marker; it is run later, but decoded now.
    if (count_field == 0) count_field = static_cast<int>(probe.read_uint(message_count_width));
    const int width = static_cast<int>(probe.read_uint(age_width_bits)) + 1;
    if (probe.read_failed() || count_field == 0 || count_field - 1 > max_packet_messages) return false;
    message_fault = true;
    for (int i = 0; i < count_field - 1; ++i)
        if (!decode_client_message(net_, slot, probe, width)) return false;
    message_fault = false;
    return true;
}

// ---- server

void Network_server::remove_player(int slot) {
    Lock lock(net_.session_lock);
    if (!Multiplayer_session::valid_slot(slot)) return;
    Multiplayer_player& p = net_.session.slot(slot);
    if (!p.in_use()) return;
    const bool was_active = p.state == slot_active;
    if (was_active) {
        ::player_removed(slot);
        kill_player_agent(slot);
    }
    p.reset();
    p.reuse_start = ticks_after(was_active ? removed_player_reuse : free_slot_reuse);
    if (!was_active) return;
    Network_message left;
    left.init();
    net_.manager.build_s2c_player_left(left, slot);
    broadcast_message(left);
    // The next player of the slot starts from the defaults of the player fields.
    const int fields = net_.session.fields_per_object[replicated_kind_player];
    for (int f = 0; f < fields; ++f)
        reset_replicated_field(replicated_kind_player, fields * slot + f);
}

void Network_server::send_packets() {
    Lock lock(net_.session_lock);
    write_packets();
    if (flush_pending_datagrams(net_) < 0) log_line("Error sending outgoing packets\n");
}

void Network_server::write_packets() {
    Lock lock(net_.session_lock);
    Multiplayer_session& s = net_.session;
    const double now = network_now();
    const std::uint32_t counter = s.packet_counter;
    for (int i = 1; i < multiplayer_slot_count; ++i) {
        // Two slots ahead, the lines of the player record this loop reads; one ahead, the front of
        // its queue (its record's lines asked for one slot ago).
        if (i + 2 < multiplayer_slot_count) prefetch_player(s.slot(i + 2));
        if (i + 1 < multiplayer_slot_count) prefetch_queue_front(s.slot(i + 1));
        Multiplayer_player& p = s.slot(i);
        if (p.ready == 1 && !(now - p.send_interval < p.next_send_time)) prefetch_pending_masks(p);
        if (!p.in_use()) continue;
        double interval = p.send_interval;
        if (p.state == slot_connecting)
            interval = 0.1;
        else if (p.partial)
            interval = std::max<double>(p.send_interval, std::min(p.ping * 0.001 * 0.7, 0.1));
        if (now - interval < p.next_send_time) continue;
        const std::uint32_t oldest = oldest_sent_serial(p, counter);
        if (oldest + stale_message_limit <= counter) {
            s.log_player_exit(i, "was dropped: it acknowledged nothing for 8000 packets");
            remove_player(i);
            continue;
        }
        if (!p.delayed.empty() && now > p.delayed_release_time) {
            p.outgoing.insert(p.outgoing.end(), p.delayed.begin(), p.delayed.end());
            p.delayed.clear();
            if (p.in_use()) s.start_leave_timer(i);
        }
        // A peer that has not answered yet gets one packet per datagram it sent.
        if (!p.answered && !p.reply_credit) continue;

        // Written in place among the slot's pending datagrams (a slot that has its 20 already writes a
        // packet that goes nowhere, as send_packet would drop it).
        thread_local Bit_stream dropped;
        const bool room = static_cast<int>(p.pending_datagrams.size()) < max_slot_datagrams;
        if (!room) dropped = Bit_stream();
        Bit_stream& packet = room ? p.pending_datagrams.emplace_back() : dropped;
        packet.packet_serial = static_cast<std::int32_t>(counter);
        write_packet_serial(packet, counter);
        // The echo is 0 until a packet came in: an echo of 1 would confirm the client's first packet
        // (serial 1) before the server has seen it.
        write_packet_serial(packet, p.last_received_serial);
        Sent_packet_record& record = p.sent_records.acquire();
        record.clear();
        const int before = packet.length_bits();
        int packed = 0;
        const bool all_fitted = pack_queued_messages(net_, i, packet, oldest, &record, now, packed, true);
        if (p.state == slot_connecting && packed == 0) {
            p.sent_records.release(record);
            if (room) p.pending_datagrams.pop_back();
            continue;
        }
        ++p.packets_sent_this_second;
        p.partial = !all_fitted;
        record.serial = counter;
        record.send_time = now;
        p.smoothed_packet_bits =
            static_cast<std::int32_t>(0.1 * (packet.length_bits() - before) + 0.9 * p.smoothed_packet_bits);
        log_oversized_packet(packet);
        write_player_state(i, packet);
        log_oversized_packet(packet);
        if (all_fitted && p.ready == 1) {
            const Network_cost_lap lap(replication_meter());
            write_replication(i, packet, record);
        } else {
            packet.write_varint4(0);
            packet.write_varint4(0);
        }
        log_oversized_packet(packet);
        p.reply_credit = false;
        p.next_send_time = static_cast<float>(std::max(p.next_send_time + interval, now - interval));
    }
}

void Network_server::receive_step() {
    Lock lock(net_.session_lock);
    if (!net_.socket) return;
    poll_socket(net_, true);
    // Only here, in the frame step: the status document runs game scripts, which belong to the main
    // thread, so the host receive thread's polls leave the listener alone.
    run_status_service(net_);
    Multiplayer_session& s = net_.session;
    const double now = network_now();
    const std::uint64_t queued_before = s.queued_messages;
    for (int i = 1; i < multiplayer_slot_count; ++i) {
        // What a slot's packets read, asked for in three steps ahead of it: the player record, then
        // its datagrams, queue front and list of sent-packet records, then those records.
        if (i + 3 < multiplayer_slot_count) prefetch_player(s.slot(i + 3));
        if (i + 2 < multiplayer_slot_count) prefetch_received(s.slot(i + 2));
        if (i + 1 < multiplayer_slot_count) prefetch_sent_records(s.slot(i + 1));
        if (!check_slot_timeout(net_, i, now)) continue;
        Multiplayer_player& p = s.slot(i);
        // A joining player's packets (its join request, its scene confirmation) keep for the next frame
        // once this one has queued its share.
        if (p.ready != 1 && s.queued_messages - queued_before >= joining_messages_per_frame) continue;
        // A key pressed for one client frame (a jump, a kick) is in one packet's action word only: when
        // later packets without it arrive in the same frame, the agent keeps it for this frame.
        std::uint32_t frame_actions = 0;
        for (std::size_t k = 0; k < p.received_datagrams.size(); ++k) {
            Bit_stream& d = p.received_datagrams[k];
            if (d.length_bits() <= 1) continue;
            Control_record control;
            control.flags = p.agent >= 0 ? agent_control_flags(p.agent) : 0;
            process_packet(i, d, control);
            frame_actions |= control.action_word;
            control.action_word = frame_actions;
            if (p.agent >= 0) apply_control_record(p.agent, control);
        }
        p.received_datagrams.clear();
    }
    s.receive_pass = true;
}

void Network_server::process_packet(int slot, Bit_stream& d, Control_record& control) {
    Lock lock(net_.session_lock);
    Multiplayer_session& s = net_.session;
    Multiplayer_player& p = s.slot(slot);
    const double now = network_now();
    d.set_cursor(datagram_body_bit(d));
    const std::uint32_t serial = read_packet_serial(d, p.last_received_serial);
    int ack_count = static_cast<int>(d.read_uint(ack_count_width));
    ack_count = std::min(ack_count, max_packet_acks);
    std::uint32_t acks[max_packet_acks];
    for (int i = 0; i < ack_count; ++i)
        acks[i] = i == 0 ? read_packet_serial(d, s.packet_counter) : acks[i - 1] + d.read_varint4();
    if (d.read_failed()) {
        count_malformed(net_, p, false);
        return;
    }
    // A packet is applied whole or not at all: one whose messages or trailer do not decode to the end
    // changes nothing, not even the serials (a datagram forged from a player's address and id must not
    // run the first messages its garbage happens to spell).
    bool message_fault = false;
    if (!decodes_whole(slot, d, serial, message_fault)) {
        count_malformed(net_, p, message_fault);
        return;
    }
    // What this packet's advance leaves of the slot's allowance, if the server takes it.
    double allowance_left = serial_jump_base;
    if (p.last_received_serial != 0 && serial > p.last_received_serial) {
        const double since = std::max(0.0, now - p.last_serial_time);
        const double reach = p.serial_allowance + max_client_packet_rate * since;
        const double advance = static_cast<double>(serial - p.last_received_serial);
        if (advance > reach) {
            ++net_.manager.drops.serial_jumps;
            return;
        }
        allowance_left = std::min<double>(serial_jump_base, reach - advance);
    }
    if (!p.answered) {
        // The peer proves it receives what this slot sends by acknowledging one of its packets.
        for (int i = 0; i < ack_count && !p.answered; ++i)
            for (std::size_t r = 0; r < p.sent_records.size(); ++r)
                if (p.sent_records[r].serial == acks[i]) p.answered = true;
        if (!p.answered) return;
    }
    if (ack_count >= 1) p.confirmed_serial = std::max(p.confirmed_serial, acks[ack_count - 1]);
    const std::uint32_t reference = p.last_received_serial;
    p.last_received_serial = std::max(reference, serial);
    if (serial > reference) {
        p.last_serial_time = now;
        p.serial_allowance = allowance_left;
    }
    d.packet_serial = static_cast<std::int32_t>(serial);

    const int count_field = static_cast<int>(d.read_uint(message_count_width));
    const int width = static_cast<int>(d.read_uint(age_width_bits)) + 1;
    // A client never exceeds the budget: its partial marker is as malformed as a count above 250.
    if (d.read_failed() || count_field == 0 || count_field - 1 > max_packet_messages) {
        count_malformed(net_, p, false);
        return;
    }
    if (!run_section(net_, slot, d, count_field - 1, width, reference, &control)) return;

    // Client trailer.
    const std::uint64_t clock = d.read_varint64();
    float look[3];
    for (float& v : look)
        v = read_raw_float(d);
    const std::uint32_t flags = d.read_uint(32);
    const bool camera = d.read_uint(1) != 0;
    float camera_position[3] = {};
    if (camera)
        for (float& v : camera_position)
            v = read_raw_float(d);
    d.read_float(10, 0.0f, 0.001f);
    bool finite = true;
    for (float v : look)
        finite = finite && std::isfinite(v);
    for (float v : camera_position)
        finite = finite && std::isfinite(v);
    if (d.read_failed() || !finite) {
        count_malformed(net_, p, false);
        return;
    }
    if (serial > reference) {
        p.client_clock_stamp = clock;
        p.mission_clock_at_stamp = static_cast<double>(Clocks[mission_clock]) / ticks_per_unit;
        Position_record position;
        if (!(p.agent >= 0 && fill_agent_position(p.agent, position))) {
            position = Position_record{};
            for (int i = 0; i < 4; ++i)
                position.v[i] = 0.0f;
            if (camera)
                for (int i = 0; i < 3; ++i)
                    position.v[i] = std::clamp(camera_position[i], 0.0f, 1250.0f);
        }
        p.position = position;
        std::copy(std::begin(look), std::end(look), control.look);
        control.flags = flags;
        control.yaw = std::atan2(-look[0], look[1]);
    }

    if (now - p.ping_shown_time > 5.0 && p.ping_samples > 0) {
        const int average = std::min(p.ping_sum / p.ping_samples, 1000);
        if (std::abs(average - p.ping) > 30 || now - p.ping_shown_time > 15.0) {
            p.ping = static_cast<std::uint16_t>(average);
            p.ping_shown_time = now;
            p.ping_sum = 0;
            p.ping_samples = 0;
        }
    }
    apply_acknowledgements(slot, acks, ack_count);
}

bool Network_server::decodes_whole(int slot, const Bit_stream& d, std::uint32_t serial, bool& message_fault) {
    Bit_stream probe = d; // positioned after the acknowledgements
    probe.packet_serial = static_cast<std::int32_t>(serial);
    const int count_field = static_cast<int>(probe.read_uint(message_count_width));
    const int width = static_cast<int>(probe.read_uint(age_width_bits)) + 1;
    // A client never exceeds the budget: its partial marker is as malformed as a count above 250.
    if (probe.read_failed() || count_field == 0 || count_field - 1 > max_packet_messages) return false;
    message_fault = true;
    for (int i = 0; i < count_field - 1; ++i)
        if (!decode_server_message(net_, slot, probe, width)) return false;
    message_fault = false;
    probe.read_varint64();
    float values[6] = {};
    for (int i = 0; i < 3; ++i)
        values[i] = read_raw_float(probe);
    probe.read_uint(32);
    if (probe.read_uint(1) != 0)
        for (int i = 3; i < 6; ++i)
            values[i] = read_raw_float(probe);
    probe.read_float(10, 0.0f, 0.001f);
    return !probe.read_failed() &&
           std::all_of(std::begin(values), std::end(values), [](float v) { return std::isfinite(v); });
}

namespace {

// Each serial removes the first queued message that carries it (a serial listed twice, two of them);
// the queue closes up once, however many go.
void remove_delivered_messages(std::vector<Network_message>& queue, std::vector<std::int32_t>& serials) {
    if (serials.empty() || queue.empty()) return;
    std::sort(serials.begin(), serials.end());
    thread_local std::vector<char> used;
    used.assign(serials.size(), 0);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < queue.size(); ++i) {
        if (i + 4 < queue.size()) __builtin_prefetch(&queue[i + 4]);
        const std::int32_t serial = queue[i].serial;
        bool delivered = false;
        for (auto it = std::lower_bound(serials.begin(), serials.end(), serial);
             it != serials.end() && *it == serial; ++it) {
            char& u = used[static_cast<std::size_t>(it - serials.begin())];
            if (!u) {
                u = 1;
                delivered = true;
                break;
            }
        }
        if (delivered) continue;
        if (kept != i) move_queued_message(queue[kept], queue[i]);
        ++kept;
    }
    queue.resize(kept);
}

} // namespace

void Network_server::apply_acknowledgements(int slot, const std::uint32_t* acks, int count) {
    Lock lock(net_.session_lock);
    Multiplayer_player& p = net_.session.slot(slot);
    auto& records = p.sent_records;
    // Scratch kept by the thread: an acknowledgement comes with nearly every packet.
    thread_local std::vector<std::int32_t> delivered;
    delivered.clear();
    std::size_t r = 0;
    for (int a = 0; a < count && r < records.size();) {
        if (records[r].serial < acks[a]) {
            ++r;
        } else if (records[r].serial > acks[a]) {
            ++a;
        } else {
            {
                const Network_cost_lap lap(replication_meter());
                fields_acknowledged(slot, records[r]);
            }
            delivered.insert(delivered.end(), records[r].message_serials.begin(),
                             records[r].message_serials.end());
            records.release_at(r);
            ++a;
        }
    }
    remove_delivered_messages(p.outgoing, delivered);
}

void Network_server::expire_sent_packets() {
    Lock lock(net_.session_lock);
    const double now = network_now();
    for (int i = 0; i < multiplayer_slot_count; ++i) {
        Multiplayer_player& p = net_.session.slot(i);
        if (!p.in_use()) continue;
        for (std::size_t r = 0; r < p.sent_records.size();) {
            if (now - p.sent_records[r].send_time > sent_record_lifetime) {
                p.sent_records.release_at(r);
                ++p.packets_lost_this_second;
            } else {
                ++r;
            }
        }
    }
}

void process_kick_list(Network_context& net) {
    Lock lock(net.session_lock);
    Multiplayer_session& s = net.session;
    const bool client = net.manager.is_client();
    for (std::int32_t slot : s.kick_list)
        if (Multiplayer_session::valid_slot(slot) && s.slot(slot).in_use()) s.kick_player(slot, client);
    s.kick_list.clear();
}

void process_drop_list(Network_context& net) {
    Lock lock(net.session_lock);
    Multiplayer_session& s = net.session;
    for (std::int32_t slot : s.drop_list) {
        if (!Multiplayer_session::valid_slot(slot) || !s.slot(slot).in_use()) continue;
        if (net.manager.is_server()) s.log_player_exit(slot, "was dropped");
        if (net.manager.is_server())
            Network_server(net).remove_player(slot);
        else
            Network_client(net).reset_peer(slot);
    }
    s.drop_list.clear();
}
