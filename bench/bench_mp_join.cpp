// The server dispatcher over the clients' messages: a mix of chat, team chat and script events from
// the players of a host with 8 ready players, the relayed lines included.
#include "tests/program/src/multiplayer/Loopback_peers.h"

#include "program/src/multiplayer/Message_dispatch.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int age_width = 4;
constexpr int player_count = 8;

Bit_stream mixed_section(int& count) {
    std::vector<Network_message> rows;
    auto add = [&rows](auto fill) {
        Network_message m;
        m.init();
        fill(m);
        rows.push_back(m);
    };
    const std::int32_t values[4] = {1, 2, 3, 4};
    for (int i = 0; i < 8; ++i) {
        // Eight lines a pass: a player's whole chat budget of a window.
        if (i < 4) {
            add([&](Network_message& m) { Network_manager::build_c2s_chat(m, "hold the line at the ford"); });
            add([&](Network_message& m) { Network_manager::build_c2s_team_chat(m, "to the left"); });
        }
        for (int n = 0; n <= 4; ++n)
            add([&](Network_message& m) { Network_manager::build_c2s_script_event(m, 12, values, n); });
        add([&](Network_message& m) { Network_manager::build_c2s_script_event_string(m, 3, "flag"); });
        add([&](Network_message& m) { Network_manager::build_c2s_player_flag(m, i & 1); });
    }
    Bit_stream section;
    for (const Network_message& m : rows) {
        section.write_int(m.type, Network_message::type_bits);
        section.write_int(0, age_width);
        section.write_bits(m.payload, m.payload_bits);
    }
    count = static_cast<int>(rows.size());
    return section;
}

void BM_server_dispatcher_mixed_client_rows(benchmark::State& state) {
    reset_clocks();
    Network_context host;
    host.manager.mode = network_mode_dedicated;
    host.session.client_mode = false;
    host.session.reset();
    host.session.reset_for_hosting(true);
    std::vector<int> slots;
    for (int i = 0; i < player_count; ++i) {
        const int slot =
            host.session.add_player_slot(i + 1, 0x0100007F, static_cast<std::uint16_t>(5000 + i));
        Player_join_data join;
        join.name = ("p" + std::to_string(i)).c_str();
        host.session.admit_player(1, join, slot);
        host.session.slot(slot).ready = 1;
        slots.push_back(slot);
    }
    int count = 0;
    const Bit_stream section = mixed_section(count);
    Control_record control;
    std::uint32_t serial = 1;
    double now = 10.0;
    for (auto _ : state) {
        // A new chat window for every pass: the lines are relayed, not cut as a flood.
        now += 11.0;
        set_network_clock(now);
        const int sender = slots[serial % player_count];
        Bit_stream s = section;
        s.set_cursor(0);
        s.packet_serial = static_cast<std::int32_t>(++serial);
        for (int i = 0; i < count; ++i)
            if (!handle_server_message(host, sender, s, serial - 1, age_width, control))
                state.SkipWithError("unread row");
        for (int slot : slots)
            host.session.slot(slot).outgoing.clear();
    }
    state.SetItemsProcessed(state.iterations() * count);
    if (host.manager.drops.chat_flood != 0) state.SkipWithError("chat cut as a flood");
}

} // namespace

BENCHMARK(BM_server_dispatcher_mixed_client_rows);
