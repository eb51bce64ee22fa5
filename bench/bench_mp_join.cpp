// The server dispatcher over the clients' messages: a mix of chat, team chat and script events from
// the players of a host with 8 ready players, the relayed lines included. And 249 clients joining one
// host over 127.0.0.1: request, validation, reply, scene confirmation and the session part of the full
// state, with the host's CPU time per frame.
#include "tests/support/Loopback_peers.h"
#include "tests/program/src/multiplayer/Test_module_identity.h"
#include "tests/program/src/multiplayer/Session_module.h"

#include "platform/system/User_folders.h"
#include "program/src/multiplayer/Message_dispatch.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

// The scene files go to a home of the benchmark's own, never the user's.
void scratch_home() {
    static const bool made = [] {
        char pattern[] = "/tmp/bench_mp_join_XXXXXX";
        const char* folder = mkdtemp(pattern);
        if (folder) setenv(platform::home_override_variable, folder, 1);
        return folder != nullptr;
    }();
    (void)made;
}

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

double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

constexpr int joining_clients = 249;
constexpr double host_frame_seconds = 1.0 / 60.0;

// Every client sends its join request in the same frame (argument 0), or the requests come one after
// another over the first second (argument 1); a client confirms the scene in the frame after its
// acceptance arrives (the battle start of a client that has the scene). The host runs at 60 frames a
// second of network clock; its CPU time is its frame step and receive pass only. Each ready player is
// told of every other and every other of it: the player information grows with the square of the
// players; in a burst the host reads the packets of players still joining in later frames once a frame
// has queued its share, so the confirmations spread over a few frames.
void BM_249_clients_join_one_host(benchmark::State& state) {
    const bool spread = state.range(0) != 0;
    double frames_sum = 0.0, cpu_sum = 0.0, worst_sum = 0.0, first_second_sum = 0.0, over_sum = 0.0;
    // Every client has the host's map: the module's own scene 1.
    scratch_home();
    const Module_scenes scenes({"scn_plain", "scn_marsh_field"});
    for (auto _ : state) {
        reset_clocks();
        set_network_clock(10.0);
        Test_module_identity host_module;
        Loopback_host host;
        host.net.manager.id_counts.factions = 1;
        if (!host.start()) {
            state.SkipWithError("no host socket");
            return;
        }
        // Every client comes from 127.0.0.1: lift the per-address guards that a real host keeps.
        host.net.manager.max_connecting_per_address = multiplayer_slot_count;
        host.net.manager.max_unanswered_slots = multiplayer_slot_count;
        host.net.manager.opening_limiter.burst = 1000.0;
        host.net.session.player_limit[0] = multiplayer_slot_count;
        host.net.session.player_limit[1] = multiplayer_slot_count;
        host.net.session.texts[3] = "pass";
        host.net.session.current_map = 1;
        host.net.session.current_map_type = 2;
        host.net.session.current_map_word = 31;
        host.net.session.teams[0].faction = 0;
        host.net.session.teams[1].faction = 0;

        std::vector<Network_message> requests;
        std::vector<std::unique_ptr<Loopback_client>> clients;
        for (int i = 0; i < joining_clients; ++i) {
            clients.push_back(std::make_unique<Loopback_client>());
            Loopback_client& c = *clients.back();
            c.net.manager.id_counts.factions = 1;
            if (!c.connect(host.port(), i + 1)) {
                state.SkipWithError("no client socket");
                return;
            }
            Player_join_data join;
            join.player_id = 0x1000 + i;
            const std::string name = "joiner" + std::to_string(i);
            join.name = name.c_str();
            Network_message request;
            request.init();
            Network_manager::build_c2s_join_request(request, join, "pass");
            requests.push_back(request);
        }
        std::vector<char> confirmed(joining_clients, 0);
        std::vector<double> frame_cpu;
        double clock = 10.0;
        int ready = 0;
        for (int f = 0; f < 600 && ready < joining_clients; ++f) {
            set_network_clock(clock += host_frame_seconds);
            for (int i = 0; i < joining_clients; ++i) {
                Loopback_client& c = *clients[static_cast<std::size_t>(i)];
                if ((spread ? i * 60 / joining_clients : 0) == f)
                    c.server_slot().queue_message(requests[static_cast<std::size_t>(i)]);
                c.frame();
                if (!confirmed[static_cast<std::size_t>(i)] &&
                    c.net.manager.stage == 8) { // the scene is loading
                    c.net.session.reset_for_hosting(false);
                    Network_manager::confirm_loaded_scene(c.net);
                    confirmed[static_cast<std::size_t>(i)] = 1;
                }
            }
            const double t0 = thread_seconds();
            host.thread_pass();
            host.frame();
            frame_cpu.push_back(thread_seconds() - t0);
            ready = 0;
            for (int slot = 1; slot < multiplayer_slot_count; ++slot)
                ready +=
                    host.net.session.slot(slot).state == slot_active && host.net.session.slot(slot).ready;
        }
        if (ready < joining_clients) {
            state.SkipWithError("not every client became ready in 10 s");
            return;
        }
        const double frames = static_cast<double>(frame_cpu.size());
        double cpu = 0.0, first_second = 0.0;
        for (std::size_t i = 0; i < frame_cpu.size(); ++i) {
            cpu += frame_cpu[i];
            if (i < 60) first_second += frame_cpu[i];
            if (frame_cpu[i] > 0.016) over_sum += 1.0;
        }
        frames_sum += frames;
        cpu_sum += cpu;
        first_second_sum += first_second;
        worst_sum += *std::max_element(frame_cpu.begin(), frame_cpu.end());
        state.SetIterationTime(cpu);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["host_frames_until_all_ready"] = frames_sum / n;
    state.counters["seconds_until_all_ready"] = frames_sum / n * host_frame_seconds;
    // The host's CPU over the first second of network clock, as a share of one core.
    state.counters["host_core_share_first_second"] = first_second_sum / n;
    state.counters["host_worst_frame_ms"] = worst_sum / n * 1000.0;
    state.counters["host_frames_over_16ms"] = over_sum / n;
    state.counters["host_cpu_ms_total"] = cpu_sum / n * 1000.0;
}

} // namespace

BENCHMARK(BM_server_dispatcher_mixed_client_rows);
// Each iteration's time is the host's CPU time from the requests until every player is ready.
BENCHMARK(BM_249_clients_join_one_host)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
