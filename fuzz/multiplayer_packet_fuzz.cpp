// Arbitrary received buffers through the datagram walk and the packet readers of both sides: a host
// with one joined player and a client linked to its server. Whatever arrives, nothing may crash, read
// out of bounds or grow a list past its limit.
#include "fuzz/fuzz_support.h"

#include "program/src/multiplayer/Net_datagrams.h"
#include "program/src/multiplayer/Packet_layer.h"

#include "qor/core/qorClock.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr std::uint32_t peer_address = 0x0100007F;
constexpr std::uint16_t peer_port = 5000;
constexpr std::int32_t peer_id = 0x123;

void run_queued(Network_context& net, bool server) {
    for (int i = 0; i < multiplayer_slot_count; ++i) {
        Multiplayer_player& p = net.session.slot(i);
        FUZZ_CHECK(static_cast<int>(p.received_datagrams.size()) <= max_slot_datagrams);
        std::vector<Bit_stream> datagrams;
        datagrams.swap(p.received_datagrams);
        for (Bit_stream& d : datagrams) {
            if (server) {
                Control_record control;
                Network_server(net).process_packet(i, d, control);
            } else {
                Network_client(net).process_packet(i, d, true);
            }
        }
        FUZZ_CHECK(static_cast<int>(p.held_packets.size()) <= max_held_packets);
        FUZZ_CHECK(p.acks.size() <= 256);
    }
    FUZZ_CHECK(net.session.kick_list.size() <= static_cast<std::size_t>(multiplayer_slot_count));
    FUZZ_CHECK(net.session.in_use_count <= multiplayer_slot_count);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 4097) return 0;
    const bool measure_later = (data[0] & 1) != 0;
    const int variant = (data[0] >> 1) & 3;
    const std::uint8_t* bytes = data + 1;
    const int count = static_cast<int>(size - 1);
    Clocks[application_clock] = 1000 * ticks_per_unit;

    // Server side: the bytes come from the joined player's address, or from a stranger.
    {
        // One context per side for the whole run (building 250 slots per input would dominate), reset
        // for every input.
        static Network_context net;
        net.manager.mode = network_mode_server;
        net.manager.drops = Net_drop_counters{};
        net.manager.opening_limiter = Slot_opening_limiter{};
        net.session.reset();
        net.session.own_slot = net.session.add_player_slot(0, 0, 0);
        const int slot = net.session.add_player_slot(peer_id, peer_address, peer_port);
        Player_join_data join;
        net.session.admit_player(1, join, slot);
        net.session.slot(slot).ready = 1;
        net.session.packet_counter = 70000u + static_cast<std::uint32_t>(variant) * 1000u;
        const std::uint16_t port = variant == 3 ? peer_port + 1 : peer_port;
        handle_received_buffer(net, bytes, count, peer_address, port, measure_later, network_now());
        run_queued(net, true);
    }
    // Client side: the bytes come from the server.
    {
        static Network_context net;
        net.manager.mode = network_mode_client;
        net.manager.drops = Net_drop_counters{};
        net.session.client_mode = true;
        net.session.reset();
        net.session.add_player_slot(peer_id, peer_address, peer_port);
        net.session.packet_counter = 70000u + static_cast<std::uint32_t>(variant) * 1000u;
        handle_received_buffer(net, bytes, count, peer_address, peer_port, measure_later, network_now());
        run_queued(net, false);
    }
    return 0;
}
