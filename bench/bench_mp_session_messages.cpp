// The server's session messages on a client, and the end of a hosted session: the client dispatcher
// over a mix of chat, player information, team and script-event rows, and the time a host's
// close_session takes to reach 249 clients over 127.0.0.1.
#include "tests/support/Loopback_peers.h"

#include "program/src/multiplayer/Message_dispatch.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int client_count = 249;
constexpr int age_width = 4;

// One section of every row kind, as the dispatcher meets them in a packet.
Bit_stream mixed_section(const Network_manager& server, int& count) {
    std::vector<Network_message> rows;
    auto add = [&rows](auto fill) {
        Network_message m;
        m.init();
        fill(m);
        rows.push_back(m);
    };
    Multiplayer_player player;
    player.name = "Ulla";
    player.team = 1;
    player.troop = 3;
    Team_record team;
    team.faction = 1;
    const std::int32_t values[4] = {1, 2, 3, 4};
    for (int i = 0; i < 8; ++i) {
        add([&](Network_message& m) { server.build_s2c_chat(m, 3, "hold the line at the ford"); });
        add([&](Network_message& m) { server.build_s2c_player_info(m, 3 + i, player); });
        add([&](Network_message& m) { server.build_s2c_player_team(m, 3 + i, 0); });
        add([&](Network_message& m) { server.build_s2c_team_info(m, i & 1, team); });
        add([&](Network_message& m) { Network_manager::build_s2c_script_event(m, 12, values, i % 5); });
        add([&](Network_message& m) { server.build_s2c_player_counters(m, 3 + i, player); });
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

void BM_client_dispatcher_mixed_rows(benchmark::State& state) {
    Network_context client;
    client.manager.mode = network_mode_client;
    client.manager.id_counts = Module_id_counts{4, 30, 100, 10, 10};
    client.manager.id_widths.update_id_bit_widths(client.manager.id_counts);
    client.session.own_slot = 5;
    client.session.slot(5).set_state(slot_active);
    client.session.slot(5).ready = 1;
    Network_manager server;
    server.id_widths = client.manager.id_widths;
    int count = 0;
    const Bit_stream section = mixed_section(server, count);
    std::uint32_t serial = 1;
    for (auto _ : state) {
        Bit_stream s = section;
        s.set_cursor(0);
        s.packet_serial = static_cast<std::int32_t>(++serial);
        for (int i = 0; i < count; ++i)
            if (!handle_client_message(client, 0, s, serial - 1, age_width))
                state.SkipWithError("unread row");
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_close_session_with_249_clients(benchmark::State& state) {
    for (auto _ : state) {
        reset_clocks();
        set_network_clock(10.0);
        Loopback_host host;
        if (!host.start()) {
            state.SkipWithError("no host socket");
            return;
        }
        // Every client comes from 127.0.0.1: lift the per-address guards that a real host keeps.
        host.net.manager.max_connecting_per_address = multiplayer_slot_count;
        host.net.manager.max_unanswered_slots = multiplayer_slot_count;
        host.net.manager.opening_limiter.burst = 1000.0;
        host.net.session.player_limit[1] = multiplayer_slot_count;
        std::vector<std::unique_ptr<Loopback_client>> clients;
        for (int i = 0; i < client_count; ++i) {
            clients.push_back(std::make_unique<Loopback_client>());
            if (!clients.back()->connect(host.port(), i + 1)) {
                state.SkipWithError("no client socket");
                return;
            }
            // A client speaks first (its join request in the game); the host answers with its slot.
            Network_message hello;
            hello.init();
            Network_manager::build_c2s_action_flags(hello, 0);
            clients.back()->server_slot().queue_message(hello);
        }
        double clock = 10.0;
        bool all = false;
        for (int f = 0; f < 600 && !all; ++f) {
            set_network_clock(clock += 1.0 / 60.0);
            for (auto& c : clients)
                c->frame();
            host.frame();
            host.thread_pass();
            all = true;
            for (auto& c : clients)
                all = all && c->server_slot().peer_slot_number > 0;
        }
        for (auto& c : clients) {
            const int slot = c->server_slot().peer_slot_number;
            Player_join_data join;
            if (slot <= 0 || !host.net.session.admit_player(2, join, slot)) {
                state.SkipWithError("a client did not join");
                return;
            }
            host.net.session.slot(slot).ready = 1;
        }
        // The host's network thread ends the session; the clients' frames notice the goodbye.
        const auto start = std::chrono::steady_clock::now();
        std::thread closer([&host] { Network_manager::close_session(host.net); });
        int seen = 0;
        while (seen < client_count && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
            seen = 0;
            for (auto& c : clients) {
                c->frame();
                seen += c->server_slot().leaving || !c->server_slot().in_use();
            }
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        closer.join();
        state.SetIterationTime(seconds);
        state.counters["clients_told"] = seen;
    }
}

} // namespace

BENCHMARK(BM_client_dispatcher_mixed_rows);
// Each iteration's time runs from the stop request to the last client's notice of the disconnect.
BENCHMARK(BM_close_session_with_249_clients)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
