// A host's replication for 249 clients at 30 packets a second each, 250 agents (one per player): a
// third walk (position, heading, look and gait change every frame), the rest fight in place (actions,
// hit points and now and then a weapon change). Every packet (its two serials and the replication
// sections) goes among its slot's pending datagrams and out, framed, by the host's datagram flush to
// its client's own socket on 127.0.0.1; the clients' sockets are emptied outside the host's time (no
// client waits in a receive call, as none does when it polls once a frame). The acknowledgements come
// back as calls, not datagrams: the host's receive pass is not in these figures.
//
// Reported (CPU time of the host's thread, as a share of one core):
//   host_core_share            change detection, candidates, selection, writing and the
//                              acknowledgements
//   host_transport_core_share  the datagram flush: framing and the system's sending calls, the
//                              loopback's delivery into the clients' sockets with them
//   host_all_in_core_share     the two together: the host's whole frame of replication
//   (each _best_second: the least of the measured seconds, as the others' load comes and goes)
//   write_us_per_packet_median  one packet's replication (candidates, selection, writing)
//   acknowledgement_us_per_packet, acknowledgement_core_share  of the host's share, the
//                              acknowledged fields' bookkeeping (a packet's fields raised when its
//                              client confirms it)
//   transport_us_per_datagram   the flush's time over the datagrams it sent
// with each client's downstream rate and the bits per agent; the fields that fill the packets are
// listed when the budget binds.
#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_state_handlers.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/multiplayer/Packet_layer.h"
#include "program/src/multiplayer/Replication.h"

#include "program/src/multiplayer/Net_datagrams.h"

#include "bench/bench_replication_fields.h"

#include "platform/net/Net_platform.h"

#include "qor/core/Module_settings.h"
#include "qor/core/qorClock.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

constexpr int client_count = 249;
constexpr int agent_total = 250;
constexpr int packets_per_second = 30;
// The packet's two serials come before the replication sections.
constexpr int serial_bytes = 2 * packet_serial_bits / 8;

double clock_seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The host thread's CPU time: a system call, microseconds on a virtual machine.
double thread_seconds() {
    return clock_seconds(CLOCK_THREAD_CPUTIME_ID);
}

// The monotonic clock, read without a system call: what one packet's write is timed by, inside the
// frame whose CPU time the shares count (the thread's clock read twice a packet would add its own
// cost to them). The benchmark runs pinned, so a packet's wall time is its CPU time but for the rare
// preemption, which the median passes over.
double packet_clock_seconds() {
    return clock_seconds(CLOCK_MONOTONIC);
}

struct Load {
    Network_context net;
    Battle_context battle;

    // The clients' sockets, by slot - 1.
    std::vector<int> client_sockets;

    Load() {
        // The battle of a module whose agents may crouch: an agent replicates all its fields.
        module_settings.can_crouch = 1;
        net.session.reset();
        net.session.reset_for_hosting(true);
        net.manager.mode = network_mode_server;
        net.battle = &battle;
        for (int i = 0; i < agent_total; ++i) {
            Agent& a = *battle.agents.record_at(battle.agents.allocate());
            a.in_use = 1;
            a.is_horse = 0;
            a.life_state = life_alive;
            a.position = {100.0f + 3.0f * static_cast<float>(i % 16),
                          100.0f + 3.0f * static_cast<float>(i / 16), 0.0f, 0.0f};
            a.hit_points_int = 100;
            a.items[0].kind = 5;
            a.wielded_item[0] = 0;
        }
        for (int s = 1; s <= client_count; ++s) {
            Multiplayer_player& p = net.session.slot(s);
            p.set_state(slot_active);
            p.ready = 1;
            p.packet_budget = 1350;
            p.agent = s;
            battle.agents.record_at(s)->control.look_dir = {0.0f, 1.0f, 0.0f, 0.0f};
        }
    }
    ~Load() {
        for (int socket : client_sockets)
            platform::close_socket(socket);
    }

    // The host's socket and one of each client's on 127.0.0.1, the slots' peers; false when one
    // cannot be opened.
    bool open_sockets() {
        net.socket = Net_socket::create(platform::loopback_address(), 0);
        if (!net.socket) return false;
        for (int s = 1; s <= client_count; ++s) {
            const int socket = platform::open_datagram_socket(platform::loopback_address(), 0);
            if (socket == platform::invalid_socket) return false;
            client_sockets.push_back(socket);
            platform::set_socket_option(socket, platform::socket_option_non_blocking, 1);
            platform::set_socket_option(socket, platform::socket_option_receive_buffer,
                                        platform::socket_buffer_bytes);
            Multiplayer_player& p = net.session.slot(s);
            p.peer_address = platform::loopback_address();
            p.peer_port = platform::bound_port(socket);
            p.connection_id = 1 + s;
        }
        return true;
    }

    // Empties every client's socket; the datagrams and bytes taken.
    void drain(std::int64_t& datagrams, std::int64_t& bytes) {
        constexpr int batch = 8;
        static std::uint8_t buffers[batch][net_receive_buffer_bytes];
        platform::Incoming_datagram in[batch];
        for (int i = 0; i < batch; ++i)
            in[i].buffer = buffers[i];
        for (int socket : client_sockets) {
            for (;;) {
                const int n = platform::receive_datagrams(socket, in, batch, net_receive_buffer_bytes);
                for (int i = 0; i < n; ++i) {
                    ++datagrams;
                    bytes += std::max(0, in[i].result);
                }
                if (n < batch) break;
            }
        }
    }

    // One server frame of agent changes.
    void change(int frame) {
        Multiplayer_session& s = net.session;
        for (int id = 0; id < agent_total; ++id) {
            Agent& a = *battle.agents.record_at(id);
            if (id % 3 == 0) {
                a.position.y += 0.1f;
                a.movement_dirf = std::sin(static_cast<float>(frame + id) * 0.05f);
                const float offset[4] = {std::fmod(a.position.x, 20.0f), std::fmod(a.position.y, 20.0f), 0.0f,
                                         0.0f};
                s.set_replicated_vector(0, id, agent_field_position, offset, false);
                s.set_replicated_float(0, id, agent_field_movement_dirf, a.movement_dirf, false);
                s.set_replicated_float(0, id, agent_field_look_yaw, a.movement_dirf, false);
                a.walk_state = 2 + (frame / 20) % 2;
            } else {
                if ((frame + id) % 30 == 0)
                    s.set_replicated_int(0, id, agent_field_upper_action, 100 + (frame / 30) % 8, false);
                if ((frame + id) % 45 == 0)
                    s.set_replicated_int(0, id, agent_field_lower_action, (frame / 45) % 2, false);
                if ((frame + id) % 90 == 0) a.hit_points_int = std::max(1, a.hit_points_int - 7);
                s.set_replicated_float(0, id, agent_field_look_yaw,
                                       std::sin(static_cast<float>(frame) * 0.1f), false);
            }
            if ((frame + id) % 600 == 0) a.wielded_item[0] = a.wielded_item[0] == 0 ? -1 : 0;
        }
    }
};

void BM_replication_249_clients(benchmark::State& state) {
    reset_clocks();
    Random_seed = 1;
    Load load;
    if (!load.open_sockets()) {
        state.SkipWithError("no loopback sockets");
        return;
    }
    Network_server server(load.net);
    std::vector<double> selection_times;
    Replication_field_tally tally;
    int frame = 0;
    double host_cpu = 0.0;
    double transport_cpu = 0.0;
    // The least of the seconds: on a shared machine the others' load comes and goes.
    double best_second = 1e9;
    double best_all_in_second = 1e9;
    double best_transport_second = 1e9;
    const std::int64_t sent_before = load.net.manager.bytes_sent;
    // The sections are written as the bench has always written them, from the start of a stream of
    // their own (the packet's budget and the section's limit count from there), and copied behind the
    // serials.
    Bit_stream section;
    std::int64_t delivered = 0, delivered_bytes = 0;
    double seconds = 0.0;
    std::int64_t bits = 0;
    std::int64_t packets = 0;
    std::int64_t entries = 0;
    std::int64_t candidates = 0;
    double acknowledgements = 0.0; // the acknowledged fields' bookkeeping, on the monotonic clock
    std::int64_t acknowledged = 0;
    // Every packet's bytes and the generator after the run: the same selections, order and bits.
    std::uint64_t fingerprint = 1469598103934665603u;
    for (auto _ : state) {
        const double host_cpu_before = host_cpu;
        const double transport_cpu_before = transport_cpu;
        for (int f = 0; f < packets_per_second; ++f, ++frame) {
            load.change(frame);
            const double t0 = thread_seconds();
            server.detect_replicated_changes();
            const std::uint32_t counter = load.net.session.packet_counter;
            for (int s = 1; s <= client_count; ++s) {
                Multiplayer_player& p = load.net.session.slot(s);
                section.release();
                Sent_packet_record& record = p.sent_records.acquire();
                record.clear();
                record.serial = counter;
                // Every tenth frame's packets are timed one by one.
                const bool timed = frame % 10 == 0;
                const double a = timed ? packet_clock_seconds() : 0.0;
                server.write_replication(s, section, record);
                if (timed) selection_times.push_back(packet_clock_seconds() - a);
                bits += section.length_bits();
                // The datagram's body among the slot's pending datagrams: the serials, then the sections.
                Bit_stream& packet = p.pending_datagrams.emplace_back();
                packet.packet_serial = static_cast<std::int32_t>(counter);
                write_packet_serial(packet, counter);
                write_packet_serial(packet, 0);
                packet.write_bits(section.data(), section.length_bits());
                candidates += replication_scratch().count;
                ++packets;
                entries += static_cast<std::int64_t>(record.fields.size());
                // A client acknowledges what arrives about a tenth of a second later.
                if (p.sent_records.size() > 3) {
                    const double b = packet_clock_seconds();
                    server.fields_acknowledged(s, p.sent_records[0]);
                    acknowledgements += packet_clock_seconds() - b;
                    ++acknowledged;
                    p.sent_records.release_at(0);
                }
            }
            const double t1 = thread_seconds();
            host_cpu += t1 - t0;
            // The fingerprint of the sections (after the serials), taken outside the host's time.
            for (int s = 1; s <= client_count; ++s) {
                const Bit_stream& packet = load.net.session.slot(s).pending_datagrams.back();
                for (int b = serial_bytes; b < packet.length_bytes(); ++b)
                    fingerprint = (fingerprint ^ packet.data()[b]) * 1099511628211u;
            }
            const double t2 = thread_seconds();
            flush_pending_datagrams(load.net);
            transport_cpu += thread_seconds() - t2;
            load.drain(delivered, delivered_bytes);
            // What filled each packet, counted outside the host's time: the newest record of each client.
            for (int s = 1; s <= client_count; ++s) {
                const Sent_packet_pool& records = load.net.session.slot(s).sent_records;
                tally.add(records[records.size() - 1], load.net.session.fields_per_object[0]);
            }
        }
        seconds += 1.0;
        best_second = std::min(best_second, host_cpu - host_cpu_before);
        best_transport_second = std::min(best_transport_second, transport_cpu - transport_cpu_before);
        best_all_in_second =
            std::min(best_all_in_second, host_cpu + transport_cpu - host_cpu_before - transport_cpu_before);
    }
    const std::int64_t sent = load.net.manager.bytes_sent - sent_before;
    std::sort(selection_times.begin(), selection_times.end());
    const double median = selection_times.empty() ? 0.0 : selection_times[selection_times.size() / 2];
    state.counters["host_core_share"] = host_cpu / seconds;
    state.counters["host_core_share_best_second"] = best_second;
    state.counters["host_transport_core_share"] = transport_cpu / seconds;
    state.counters["host_transport_core_share_best_second"] = best_transport_second;
    state.counters["host_all_in_core_share"] = (host_cpu + transport_cpu) / seconds;
    state.counters["host_all_in_core_share_best_second"] = best_all_in_second;
    state.counters["transport_us_per_datagram"] = transport_cpu / static_cast<double>(packets) * 1e6;
    // Every datagram sent arrived, whole: the loopback did all of its work.
    state.counters["datagrams_lost"] = static_cast<double>(packets - delivered);
    state.counters["bytes_sent_not_delivered"] = static_cast<double>(sent - delivered_bytes);
    state.counters["write_us_per_packet_median"] = median * 1e6;
    state.counters["acknowledgement_us_per_packet"] =
        acknowledged > 0 ? acknowledgements / static_cast<double>(acknowledged) * 1e6 : 0.0;
    state.counters["acknowledgement_core_share"] = acknowledgements / seconds;
    state.counters["kbit_per_s_per_client"] =
        static_cast<double>(bits) / static_cast<double>(client_count) / seconds / 1000.0;
    state.counters["bits_per_packet"] = static_cast<double>(bits) / static_cast<double>(packets);
    state.counters["bits_per_agent_per_packet"] =
        static_cast<double>(bits) / static_cast<double>(packets) / agent_total;
    state.counters["candidates_per_packet"] = static_cast<double>(candidates) / static_cast<double>(packets);
    state.counters["fields_per_packet"] = static_cast<double>(entries) / static_cast<double>(packets);
    for (int kind = 0; kind < 2; ++kind) {
        for (int field = 0; field < (kind == 0 ? agent_replicated_field_count : 2); ++field) {
            if (tally.share(kind, field) < 0.05) continue;
            char name[32];
            std::snprintf(name, sizeof name, "%s_%d_share", kind == 0 ? "field" : "player_field", field);
            state.counters[name] = tally.share(kind, field);
        }
    }
    std::printf("output fingerprint %016llx, generator %08x\n", static_cast<unsigned long long>(fingerprint),
                static_cast<unsigned>(Random_seed));
    tally.print("249 clients, 250 agents");
    std::vector<int> walking, fighting;
    for (int id = 0; id < agent_total; ++id)
        (id % 3 == 0 ? walking : fighting).push_back(id);
    tally.print_agents("walking (a third)", walking);
    tally.print_agents("fighting in place", fighting);
}

BENCHMARK(BM_replication_249_clients)->Unit(benchmark::kMillisecond)->Iterations(5);

// The selection alone over n pending fields of a 10800-bit packet: priorities as the terms give them
// (view factor x weight x staleness, many equal), costs of the fields.
void BM_replication_selection(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<Replication_candidate> made(static_cast<std::size_t>(n));
    std::uint32_t seed = 7;
    const auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    for (Replication_candidate& c : made) {
        const int field = static_cast<int>(next() % agent_replicated_field_count);
        const float views[] = {1000.0f, 4.0f, 0.2f, 12.5f, 1.3f};
        const float staleness[] = {1.0f, 16.0f, 81.0f, 810000.0f, 0.0f, 10.0f};
        c.priority = views[next() % 5] * static_cast<float>(replicated_field_spec(0, field).weight) *
                     staleness[next() % 6];
        c.cost_bits = replicated_field_spec(0, field).cost_bits;
    }
    Replication_scratch& x = replication_scratch();
    for (auto _ : state) {
        std::copy(made.begin(), made.end(), x.candidates);
        for (int i = 0; i < n; ++i)
            x.positions[i] = i;
        x.count = n;
        x.selected_count = 0;
        select_replication_candidates(10800, 0, n);
        benchmark::DoNotOptimize(x.selected_count);
    }
}
BENCHMARK(BM_replication_selection)->Arg(500)->Arg(3000)->Unit(benchmark::kMicrosecond);

} // namespace
