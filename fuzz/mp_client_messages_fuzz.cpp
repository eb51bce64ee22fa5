// Arbitrary message sections of a client packet into the server dispatcher of a host with one ready
// player and one connecting peer: every row reads its fields to the end and applies only what the
// sender may send and ids the host can hold. Nothing may crash, read out of bounds, grow the kick list
// or the delayed queues, or change the joined player.
#include "fuzz/fuzz_support.h"

#include "program/src/multiplayer/Message_dispatch.h"
#include "program/src/multiplayer/Packet_layer.h"

#include "qor/core/qorClock.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 2048) return 0;
    Clocks[application_clock] = 1000 * ticks_per_unit;
    // One context for the whole run (building 250 slots per input would dominate), reset per input.
    static Network_context net;
    net.manager.mode = network_mode_dedicated;
    net.manager.active = true;
    net.manager.drops = Net_drop_counters{};
    net.manager.join_limiter = Join_refusal_limiter{};
    net.manager.temporary_bans.clear();
    net.manager.id_counts = Module_id_counts{3, 40, 200, 20, 20};
    net.manager.id_widths.update_id_bit_widths(net.manager.id_counts);
    net.session.reset();
    net.session.client_mode = false;
    net.session.next_map = 2;
    net.session.next_map_type = 1;
    net.session.reset_for_hosting(true);
    net.session.texts[3] = (data[0] & 1) != 0 ? "secret" : "";
    const int own = net.session.add_player_slot(0, 0x0100007F, 7240);
    Player_join_data join;
    join.name = "Host";
    net.session.admit_player(3, join, own);
    net.session.own_slot = own;
    net.session.slot(own).ready = 1;
    const int player = net.session.add_player_slot(0x10, 0x0100007F, 5000);
    join.name = "Wren";
    net.session.admit_player(1, join, player);
    net.session.slot(player).ready = 1;
    const int peer = net.session.add_player_slot(0x11, 0x0200007F, 5001);
    const int sender = (data[0] & 2) != 0 ? player : peer;

    Bit_stream section;
    section.write_bits(data + 2, static_cast<int>(size - 2) * 8);
    section.set_cursor(0);
    section.packet_serial = 1 + data[1];
    Control_record control;
    const int age_width = 1 + (data[0] >> 2 & 7);
    for (int i = 0; i < max_packet_messages && section.cursor() < section.length_bits(); ++i)
        if (!handle_server_message(net, sender, section, 0, age_width, control)) break;

    FUZZ_CHECK(net.session.kick_list.size() <= static_cast<std::size_t>(multiplayer_slot_count));
    FUZZ_CHECK(net.session.in_use_count <= multiplayer_slot_count);
    FUZZ_CHECK(net.session.active_count <= multiplayer_slot_count);
    FUZZ_CHECK(net.session.slot(player).state == slot_active);
    FUZZ_CHECK(std::string(net.session.slot(player).name.c_str()) == "Wren");
    for (int i = 0; i < multiplayer_slot_count; ++i) {
        const Multiplayer_player& p = net.session.slot(i);
        FUZZ_CHECK(p.delayed.size() <= 2);
        FUZZ_CHECK(p.peer_slot_number < multiplayer_slot_count);
    }
    return 0;
}
