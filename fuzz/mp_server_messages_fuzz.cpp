// Arbitrary message sections and player-state blocks of a server packet into a joined client: every
// session, scene, player, chat and script row of the client's table reads its fields to the end and
// applies only ids it can hold. Nothing may crash, read out of bounds or grow a list past its limit.
#include "fuzz/fuzz_support.h"

#include "program/src/multiplayer/Net_datagrams.h"
#include "program/src/multiplayer/Packet_layer.h"

#include "qor/core/qorClock.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 2048) return 0;
    Clocks[application_clock] = 1000 * ticks_per_unit;
    // One context for the whole run (building 250 slots per input would dominate), reset per input.
    static Network_context net;
    net.manager.mode = network_mode_client;
    net.manager.active = true;
    net.manager.drops = Net_drop_counters{};
    net.manager.server_list.clear();
    net.manager.shown_servers.clear();
    net.manager.servers_copied = 0;
    net.manager.id_counts = Module_id_counts{3, 40, 200, 20, 20};
    net.manager.id_widths.update_id_bit_widths(net.manager.id_counts);
    net.session.reset();
    net.session.client_mode = true;
    net.session.browsing = (data[0] & 1) != 0;
    net.session.own_slot = data[0] >> 1 & 1 ? 7 : -1;
    if (net.session.add_player_slot(0x123, 0x0100007F, 7240) != 0) return 0;

    // The serials, then the fuzzer's bytes as the rest of the body: count, age width, messages, the
    // player-state block and whatever follows.
    Bit_stream body;
    write_packet_serial(body, 1 + data[1]);
    write_packet_serial(body, 0);
    body.write_bits(data + 2, static_cast<int>(size - 2) * 8);
    Bit_stream datagram;
    if (!frame_datagram(body, 0, 0x123, datagram)) return 0;
    Network_client(net).process_packet(0, datagram, true);

    FUZZ_CHECK(net.session.own_slot >= -1 && net.session.own_slot < multiplayer_slot_count);
    FUZZ_CHECK(net.session.kick_list.size() <= static_cast<std::size_t>(multiplayer_slot_count));
    FUZZ_CHECK(net.session.in_use_count <= multiplayer_slot_count);
    FUZZ_CHECK(net.manager.server_list.size() <= 250);
    for (const Server_entry& e : net.manager.server_list)
        FUZZ_CHECK(e.module_settings.size() <= static_cast<std::size_t>(max_module_settings));
    for (int i = 0; i < multiplayer_slot_count; ++i) {
        const Multiplayer_player& p = net.session.slot(i);
        FUZZ_CHECK(p.team >= -1 && p.team <= 3);
        FUZZ_CHECK(p.troop >= -1 && p.troop < 40);
    }
    for (const Team_record& t : net.session.teams)
        FUZZ_CHECK(t.faction >= -1 && t.faction < 3);
    return 0;
}
