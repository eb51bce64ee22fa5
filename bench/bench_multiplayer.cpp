// A host and 249 clients in one process over 127.0.0.1, every link at its 30 Hz packet rate with a
// typical message load. Reports the host's CPU time per simulated second (its share of one core) and
// the bytes each client sends and receives per second.
#include "tests/support/Loopback_peers.h"

#include "program/src/agents/Agent.h"
#include "program/src/missions/Mission.h"
#include "program/src/multiplayer/Message_dispatch.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int client_count = 249;
constexpr int load_type = 40; // a message row for the load: 48 bits of payload
constexpr int frames_per_second = 60;

bool read_load(Message_context& m) {
    m.stream.read_uint(16);
    m.stream.read_uint(32);
    return !m.stream.read_failed();
}

Network_message load_message(std::uint32_t i) {
    Network_message m;
    m.init();
    m.type = load_type;
    Bit_stream s;
    s.write_int(static_cast<std::int32_t>(i & 0xFFFF), 16);
    s.write_int(static_cast<std::int32_t>(i * 2654435761u), 32);
    m.append_stream(s);
    return m;
}

// The clients' mission: the player controls a living agent, so every packet carries its action flags
// and the full trailer. The host's own battle is empty: it replicates no agent of this one.
struct Playing {
    Mission mission;
    Battle_context host_battle;
    Playing() {
        mission.player_agent = mission.agents.allocate();
        Agent& own = *mission.agents.record_at(mission.player_agent);
        own.in_use = 1;
        own.life_state = life_alive;
        own.control.movement_flags = 0x40;
        set_current_mission(&mission);
    }
    ~Playing() { set_current_mission(nullptr); }
};

double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The mission runs on the program's clock.
void step_clock() {
    Clocks[application_clock] += ticks_per_unit / frames_per_second;
    Clocks[mission_clock] = Clocks[application_clock];
}

void BM_host_with_249_clients(benchmark::State& state) {
    set_client_message_reader(load_type, read_load);
    set_server_message_reader(load_type, read_load);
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
    Playing playing;
    host.net.battle = &playing.host_battle;
    std::vector<std::unique_ptr<Loopback_client>> clients;
    for (int i = 0; i < client_count; ++i) {
        clients.push_back(std::make_unique<Loopback_client>());
        if (!clients.back()->connect(host.port(), i + 1)) {
            state.SkipWithError("no client socket");
            return;
        }
        clients.back()->server_slot().queue_message(load_message(0));
    }
    // Joins.
    for (int f = 0; f < 600; ++f) {
        step_clock();
        for (auto& c : clients)
            c->frame();
        host.frame();
        host.thread_pass();
        bool all = true;
        for (auto& c : clients)
            all = all && c->server_slot().peer_slot_number > 0;
        if (all) break;
    }
    host.net.session.player_limit[1] = multiplayer_slot_count;
    for (auto& c : clients) {
        const int slot = c->server_slot().peer_slot_number;
        if (slot <= 0) {
            state.SkipWithError("a client did not join");
            return;
        }
        Player_join_data join;
        if (!host.net.session.admit_player(2, join, slot)) {
            state.SkipWithError("a client was not admitted");
            return;
        }
        host.net.session.slot(slot).ready = 1;
        c->net.session.own_slot = slot;
        c->net.session.slot(slot).ready = 1;
    }

    std::uint32_t n = 0;
    double host_cpu = 0.0;
    double receive_cpu = 0.0, send_cpu = 0.0, thread_cpu = 0.0;
    double seconds = 0.0;
    std::int64_t host_sent = 0, host_received = 0;
    for (auto _ : state) {
        const std::int64_t sent_before = host.net.manager.bytes_sent;
        const std::int64_t received_before = host.net.manager.bytes_received;
        double this_second = 0.0;
        std::int64_t sent = 0, received = 0;
        for (int f = 0; f < frames_per_second; ++f) {
            step_clock();
            for (auto& c : clients) {
                // A chat-like or order-like message now and then from each client.
                if ((n + f) % 12 == 0) c->server_slot().send_message(load_message(++n));
                c->frame();
                c->thread_pass();
            }
            const double t0 = thread_seconds();
            // A few messages to every player each frame: state changes, sounds, effects.
            if (f % 2 == 0)
                for (int s = 1; s <= client_count; ++s)
                    host.net.session.slot(s).send_message(load_message(++n));
            const std::int64_t s0 = host.net.manager.bytes_sent, r0 = host.net.manager.bytes_received;
            Network_server server(host.net);
            const double a = thread_seconds();
            server.receive_step();
            server.expire_sent_packets();
            process_kick_list(host.net);
            process_drop_list(host.net);
            const double b = thread_seconds();
            ++host.net.session.packet_counter;
            server.send_packets();
            update_bandwidth(host.net);
            const double c = thread_seconds();
            host.thread_pass();
            receive_cpu += b - a;
            send_cpu += c - b;
            thread_cpu += thread_seconds() - c;
            // update_bandwidth moves the per-second totals away: count what each frame added.
            const std::int64_t s1 = host.net.manager.bytes_sent, r1 = host.net.manager.bytes_received;
            sent += s1 >= s0 ? s1 - s0 : s1;
            received += r1 >= r0 ? r1 - r0 : r1;
            this_second += thread_seconds() - t0;
        }
        (void)sent_before;
        (void)received_before;
        state.SetIterationTime(this_second);
        host_cpu += this_second;
        seconds += 1.0;
        host_sent += sent;
        host_received += received;
    }
    state.counters["host_core_share"] = host_cpu / seconds;
    state.counters["receive_step_share"] = receive_cpu / seconds;
    state.counters["send_pass_share"] = send_cpu / seconds;
    state.counters["receive_thread_share"] = thread_cpu / seconds;
    state.counters["bytes_to_each_client_per_s"] = static_cast<double>(host_sent) / seconds / client_count;
    state.counters["bytes_from_each_client_per_s"] =
        static_cast<double>(host_received) / seconds / client_count;
    int active = 0;
    for (int s = 1; s <= client_count; ++s)
        active += host.net.session.slot(s).state == slot_active;
    state.counters["active_players"] = active;
    set_client_message_reader(load_type, nullptr);
    set_server_message_reader(load_type, nullptr);
}

} // namespace

// One iteration is one simulated second of 60 frames; its time is the host's CPU time in it.
BENCHMARK(BM_host_with_249_clients)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
