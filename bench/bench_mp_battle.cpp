// A hosted battle with 249 clients over 127.0.0.1, on the program's own wiring and the bundled
// module: 250 soldiers on the marsh field (per side 75 levies with sword and shield, 25 archers, 25
// riders on their horses), every division charging, one soldier watched by each player. The host
// runs its mission and network steps at 60 frames a second of wall clock; the clients run in a
// child process at 30 frames a second, so that their readers never touch the host's mission.
//
// Run it on one processor (taskset -c N) and the clients share it with the host, as in the figures
// the notes compare; given two or more (taskset -c N,M), the host keeps the first and the clients'
// process takes the second, so that nothing of theirs but the loopback's delivery runs on the host's.
//
// Reported:
//   host_network_core_share   the host's network steps (receive pass, resends, change detection,
//                             replication, packets, datagrams, keep-alives) and the messages the
//                             mission frame sends (building them and queueing them for every player)
//                             as a share of one core, CPU time (the messages' from one send in 8
//                             timed on the thread's clock; mission_frame_ms, the whole frame, holds
//                             them too)
//   replication_candidates_per_packet  the fields pending for a client when its packet is written
//                             (the last packet of each frame)
//   downstream_kbit_median    per client, what the host sent it (the median over the 249)
//   (both rates over the wall time the measured frames took: a loaded machine runs them late)
//   network_<step>_us_per_frame  the host's network steps one by one (receive pass, keep-alives and
//                             pings, expiry and lists, change detection, the packets with their
//                             messages, player state and replication, the datagrams' send calls,
//                             rate updates), CPU time a frame; network_messages_us_per_frame the
//                             mission frame's sends
//   network_replication_us_per_frame  of the steps above, the replication's share: change detection,
//                             the replication sections and the acknowledged fields' bookkeeping (the
//                             last two from one call in 16 timed on the thread's clock)
//   host_transport_core_share  the network share without the replication's part: the messages,
//                             packets, datagrams, acknowledgements and keep-alives alone
//   messages_per_frame        the mission frame's sends (each to one player or to all)
//   queued_messages_per_client  what waits in a client's queue after the frame's packets, on average
//   full_state_bytes          a new player's full state in that battle with 300 run-time objects
//   full_state_seconds        from the state's queueing until the client acknowledged all of it
//   spawn_pass_ms             249 spawn requests placed in one pass
//   field_N_share             the share of the replication bits that field N took (5 % or more)
#include "tests/program/src/app/Bundled_module_session.h"
#include "tests/support/Loopback_peers.h"

#include "program/src/agents/Agent.h"
#include "program/src/combat/Team.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/missions/Mission.h"
#include "program/src/multiplayer/Mission_messages.h"
#include "program/src/multiplayer/Net_datagrams.h"
#include "program/src/multiplayer/Packet_layer.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/agents/Agent_state_handlers.h"
#include "program/src/multiplayer/Replication.h"

#include "bench/bench_replication_fields.h"

#include <benchmark/benchmark.h>

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int levy = 1, archer = 3, rider = 4; // the bundled module's troops
constexpr int client_count = 249;
constexpr int object_count = 300;
constexpr double host_frame_seconds = 1.0 / 60.0;
constexpr double measured_seconds = 10.0;

using Steady = std::chrono::steady_clock;

double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

Bundled_module_session& session() {
    static Bundled_module_session* s = [] {
        auto* opened = new Bundled_module_session;
        opened->install_hooks();
        if (!opened->open(std::filesystem::path(SORV_PROGRAM_PATH).parent_path()) ||
            opened->field_site() < 0 || Bundled_module_session::marsh_template() < 0 ||
            opened->raiders_party() < 0) {
            std::fprintf(stderr, "bench_mp_battle: the bundled module did not load\n");
            std::exit(1);
        }
        return opened;
    }();
    return *s;
}

// The soldiers in ranks 40 m apart, charging; the ids of the soldiers (not their horses).
std::vector<int> set_up_battle(Mission& mission) {
    const auto kind = [](const char* id) { return find_item_kind_by_id(id, 0); };
    const std::vector<std::int32_t> levy_kit{kind("itm_reed_sword"), kind("itm_willow_shield")};
    const std::vector<std::int32_t> archer_kit{kind("itm_ash_bow"), kind("itm_reed_arrows"),
                                               kind("itm_reed_sword")};
    const std::vector<std::int32_t> rider_kit{kind("itm_reed_spear"), kind("itm_willow_shield")};
    std::vector<int> soldiers;
    for (int team = 0; team < 2; ++team) {
        const auto place = [&](float back, float y, int troop, const std::vector<std::int32_t>& kit) {
            const float x = team == 0 ? 64.0f - back : 104.0f + back;
            const int id = Bundled_module_session::spawn_soldier(mission, troop, team, x, y,
                                                                 team == 0 ? -1.5707964f : 1.5707964f, kit);
            if (id < 0) return;
            mission.agent_at(id)->clear_relation_overrides();
            soldiers.push_back(id);
        };
        for (int i = 0; i < 75; ++i)
            place(1.4f * static_cast<float>(i / 25), 40.0f + 1.4f * static_cast<float>(i % 25), levy,
                  levy_kit);
        for (int i = 0; i < 25; ++i)
            place(9.0f, 40.0f + 1.4f * static_cast<float>(i), archer, archer_kit);
        for (int i = 0; i < 25; ++i)
            place(15.0f + 3.0f * static_cast<float>(i / 13), 38.0f + 3.0f * static_cast<float>(i % 13), rider,
                  rider_kit);
        for (Division& d : mission.teams[team].divisions)
            d.movement_order = order_charge;
    }
    return soldiers;
}

// The program's own network context made a dedicated host on 127.0.0.1 (any port).
bool start_host(Network_context& net) {
    if (!host_on_loopback(net, network_mode_dedicated)) return false;
    // Every client comes from 127.0.0.1: lift the per-address guards that a real host keeps.
    net.manager.max_connecting_per_address = multiplayer_slot_count;
    net.manager.max_unanswered_slots = multiplayer_slot_count;
    net.manager.opening_limiter.burst = 1000.0;
    net.session.player_limit[0] = multiplayer_slot_count;
    net.session.player_limit[1] = multiplayer_slot_count;
    return true;
}

// The clients' process: each opens its link with one message and then runs at 30 frames a second
// until the deadline; it reads what the host sends (no mission here: the creations are dropped)
// and acknowledges it.
[[noreturn]] void run_clients(std::uint16_t host_port, const Module_id_counts& counts,
                              const Id_bit_widths& widths, double seconds) {
    set_current_mission(nullptr);
    set_current_battle(nullptr);
    network_context().manager.mode = network_mode_client; // the roles the readers ask for
    const Steady::time_point start = Steady::now();
    set_network_clock(10.0); // the slots' times start from the clock the loop runs
    std::vector<std::unique_ptr<Loopback_client>> clients;
    for (int i = 0; i < client_count; ++i) {
        clients.push_back(std::make_unique<Loopback_client>());
        Loopback_client& c = *clients.back();
        c.net.manager.id_counts = counts;
        c.net.manager.id_widths = widths;
        if (!c.connect(host_port, i + 1)) _exit(2);
        Network_message hello;
        hello.init();
        Network_manager::build_c2s_action_flags(hello, 0);
        c.server_slot().queue_message(hello);
    }
    for (Steady::time_point next = start; Steady::now() - start < std::chrono::duration<double>(seconds);) {
        set_network_clock(10.0 + std::chrono::duration<double>(Steady::now() - start).count());
        for (auto& c : clients) {
            c->frame();
            c->thread_pass();
        }
        next += std::chrono::microseconds(33333);
        std::this_thread::sleep_until(next);
    }
    _exit(0);
}

// The host's network steps, each timed on its own.
enum Network_stage {
    stage_receive,
    stage_keepalives,
    stage_expiry,
    stage_detection,
    stage_sending,
    stage_datagrams,
    stage_rates,
    stage_messages, // inside the mission frame
    stage_count
};
constexpr const char* stage_names[stage_count] = {"receive", "keepalives", "expiry", "detection",
                                                  "sending", "datagrams",  "rates",  "messages"};

// The meters of the replication's and the mission sends' processor time, calibrated with the cost of
// an empty lap and started afresh; they count until the measured frames end.
void start_cost_meters() {
    Network_cost_meter probe;
    probe.counting = true;
    probe.every = 1;
    for (int i = 0; i < 2000; ++i)
        const Network_cost_lap lap(probe);
    const double overhead = static_cast<double>(probe.nanoseconds) / static_cast<double>(probe.timed);
    for (Network_cost_meter* m : {&host_send_meter(), &replication_meter()}) {
        m->restart();
        m->overhead_ns = overhead;
        m->counting = true;
    }
    host_send_meter().every = 8;
    replication_meter().every = 16;
}

struct Host_frame_cost {
    double network = 0.0; // the network steps, the mission frame's sends not yet in
    double mission = 0.0;
    double stages[stage_count] = {};
    int candidates = -1; // of the frame's last replication section written, -1 none
};

// One host frame as the program's frame step and receive thread run it, with the bytes each slot
// was sent added up.
Host_frame_cost host_frame(Mission& mission, Network_context& net, std::vector<std::int64_t>& bytes) {
    Host_frame_cost cost;
    double t = thread_seconds();
    mission.update_frame(static_cast<float>(host_frame_seconds), false);
    cost.mission = thread_seconds() - t;
    t = thread_seconds();
    const double start = t;
    const auto lap = [&](Network_stage stage) {
        const double now = thread_seconds();
        cost.stages[stage] += now - t;
        t = now;
    };
    Network_server server(net);
    poll_socket(net, false);
    lap(stage_receive);
    send_keepalives_and_pings(net);
    lap(stage_keepalives);
    server.receive_step();
    lap(stage_receive);
    server.expire_sent_packets();
    process_kick_list(net);
    process_drop_list(net);
    lap(stage_expiry);
    server.detect_replicated_changes();
    lap(stage_detection);
    replication_scratch().count = -1;
    server.write_packets();
    lap(stage_sending);
    flush_pending_datagrams(net);
    lap(stage_datagrams);
    cost.candidates = replication_scratch().count;
    for (int s = 1; s < multiplayer_slot_count; ++s)
        bytes[static_cast<std::size_t>(s)] = net.session.slot(s).bytes_sent_this_second;
    update_bandwidth(net);
    lap(stage_rates);
    cost.network = t - start;
    return cost;
}

void BM_hosted_battle_with_249_clients(benchmark::State& state) {
    for (auto _ : state) {
        Bundled_module_session& s = session();
        Mission& mission = *s.start_empty_marsh_field();
        Network_context& net = network_context();
        set_network_clock(10.0);
        if (!start_host(net)) {
            state.SkipWithError("no host socket");
            return;
        }
        net.session.current_map_type = Bundled_module_session::marsh_template();
        const std::vector<int> soldiers = set_up_battle(mission);
        // The run-time objects a new player is told of.
        for (int i = 0; i < object_count; ++i) {
            qorFrame frame;
            frame.o = {70.0f + static_cast<float>(i % 20), 20.0f + static_cast<float>(i / 20), 0.0f, 1.0f};
            mission.spawn_mission_object(0, i % std::max(1, scene_prop_kind_count), 0, frame, 0, -1.0f);
        }
        Random_seed = 11;

        // With two processors or more given, the host keeps the first and the clients take the second.
        cpu_set_t given;
        int host_cpu = -1, clients_cpu = -1;
        if (sched_getaffinity(0, sizeof given, &given) == 0 && CPU_COUNT(&given) >= 2) {
            for (int cpu = 0; cpu < CPU_SETSIZE && clients_cpu < 0; ++cpu) {
                if (!CPU_ISSET(cpu, &given)) continue;
                (host_cpu < 0 ? host_cpu : clients_cpu) = cpu;
            }
        }
        const auto pin = [](int cpu) {
            if (cpu < 0) return;
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            sched_setaffinity(0, sizeof one, &one);
        };
        const pid_t child = fork();
        if (child < 0) {
            state.SkipWithError("no client process");
            return;
        }
        pin(child == 0 ? clients_cpu : host_cpu);
        if (child == 0)
            run_clients(net.socket->local_port(), net.manager.id_counts, net.manager.id_widths,
                        600.0); // ended by this process

        // Admit every client whose link opened (a join does this on its request); each player watches
        // one soldier.
        const Steady::time_point start = Steady::now();
        std::vector<std::int64_t> bytes(multiplayer_slot_count, 0), total(multiplayer_slot_count, 0);
        Replication_field_tally tally;
        int admitted = 0;
        Steady::time_point next = start;
        while (admitted < client_count && Steady::now() - start < std::chrono::seconds(10)) {
            set_network_clock(10.0 + std::chrono::duration<double>(Steady::now() - start).count());
            Network_server server(net);
            poll_socket(net, false);
            send_keepalives_and_pings(net);
            server.receive_step();
            server.send_packets();
            for (int slot = 1; slot < multiplayer_slot_count; ++slot) {
                Multiplayer_player& p = net.session.slot(slot);
                if (p.state != slot_connecting) continue;
                Player_join_data join;
                const std::string name = "player" + std::to_string(slot);
                join.name = name.c_str();
                if (!net.session.admit_player(1, join, slot)) continue;
                p.ready = 1;
                p.team = slot & 1;
                p.agent = soldiers[static_cast<std::size_t>(slot) % soldiers.size()];
                ++admitted;
            }
            next += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(next);
        }
        if (admitted < client_count) {
            int connecting = 0, answered = 0, active = 0;
            for (int slot = 1; slot < multiplayer_slot_count; ++slot) {
                const Multiplayer_player& p = net.session.slot(slot);
                connecting += p.state == slot_connecting;
                answered += p.state == slot_connecting && p.answered;
                active += p.state == slot_active;
            }
            std::fprintf(stderr,
                         "admitted %d, connecting %d (%d answered), active %d, refused openings %lld\n",
                         admitted, connecting, answered, active,
                         static_cast<long long>(net.manager.drops.refused_openings));
            kill(child, SIGTERM);
            waitpid(child, nullptr, 0);
            state.SkipWithError("not every client was admitted in 10 s");
            return;
        }

        // Two seconds for the fronts to close, then the measured seconds.
        double network = 0.0, frame_total = 0.0;
        double stages[stage_count] = {};
        int frames = 0;
        std::int64_t candidates = 0, waiting = 0;
        int sampled_packets = 0;
        const int warm = 120;
        const int measured = static_cast<int>(measured_seconds * 60.0);
        Steady::time_point measure_start = Steady::now();
        for (int f = 0; f < warm + measured; ++f) {
            if (f == warm) {
                measure_start = Steady::now();
                start_cost_meters();
            }
            set_network_clock(10.0 + std::chrono::duration<double>(Steady::now() - start).count());
            const std::vector<std::int64_t> before = bytes;
            const Host_frame_cost cost = host_frame(mission, net, bytes);
            if (f >= warm) {
                network += cost.network;
                frame_total += cost.mission;
                for (int k = 0; k < stage_count; ++k)
                    stages[k] += cost.stages[k];
                ++frames;
                for (int slot = 1; slot <= client_count; ++slot)
                    waiting += static_cast<std::int64_t>(net.session.slot(slot).outgoing.size());
                if (cost.candidates >= 0) {
                    candidates += cost.candidates;
                    ++sampled_packets;
                }
                for (int slot = 1; slot < multiplayer_slot_count; ++slot) {
                    const std::size_t i = static_cast<std::size_t>(slot);
                    // The count starts again once a second.
                    total[i] += bytes[i] >= before[i] ? bytes[i] - before[i] : bytes[i];
                    // What filled the packet sent this frame, by field.
                    const Sent_packet_pool& records = net.session.slot(slot).sent_records;
                    if (records.empty() || records[records.size() - 1].serial != net.session.packet_counter)
                        continue;
                    tally.add(records[records.size() - 1], net.session.fields_per_object[0]);
                }
            }
            next += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(next);
        }
        // The mission frame's sends join the network's cost; the replication's part of it, apart.
        for (Network_cost_meter* m : {&host_send_meter(), &replication_meter()})
            m->counting = false;
        // The replication meter's laps run inside the network steps: their own clock reads are no
        // part of the host's work. Its calls are a packet's section (sending) and its acknowledgement
        // (receive), one each: half the laps in either step.
        const double replication_laps =
            static_cast<double>(replication_meter().timed) * replication_meter().overhead_ns * 1e-9;
        network -= replication_laps;
        stages[stage_sending] -= replication_laps / 2.0;
        stages[stage_receive] -= replication_laps / 2.0;
        stages[stage_messages] = host_send_meter().estimate_seconds();
        const double replication = replication_meter().estimate_seconds() + stages[stage_detection];
        const std::int64_t messages = host_send_meter().calls;
        network += stages[stage_messages];
        // A loaded machine runs the frames late: rates are taken over the time the frames took.
        const double measured_wall = std::chrono::duration<double>(Steady::now() - measure_start).count();
        std::vector<double> kbit;
        for (int slot = 1; slot <= client_count; ++slot)
            kbit.push_back(static_cast<double>(total[static_cast<std::size_t>(slot)]) * 8.0 / measured_wall /
                           1000.0);
        std::sort(kbit.begin(), kbit.end());
        int standing = 0;
        for (int id : soldiers)
            standing += mission.agent_at(id) && mission.agent_at(id)->life_state == life_alive;

        // The agents by kind, before the spawn pass below adds the players' own.
        std::vector<int> by_troop[3], horses;
        for (int id = 0; id < mission.agents.capacity; ++id) {
            const Agent* a = mission.agent_at(id);
            if (!a) continue;
            if (a->is_horse_agent())
                horses.push_back(id);
            else
                by_troop[a->troop_no == archer ? 1 : a->troop_no == rider ? 2 : 0].push_back(id);
        }
        // A new player's full state: player 1 is told the world again.
        Multiplayer_player& newcomer = net.session.slot(1);
        newcomer.outgoing.clear();
        double t = thread_seconds();
        Network_server(net).send_full_state(1);
        const double state_cpu = thread_seconds() - t;
        std::int64_t state_bits = 0;
        for (const Network_message& m : newcomer.outgoing)
            state_bits += m.payload_bits + Network_message::type_bits;
        const std::size_t state_messages = newcomer.outgoing.size();
        // Delivered once the player confirmed every message of it (a confirmed message leaves the queue).
        std::vector<std::int32_t> state_serials;
        for (const Network_message& m : newcomer.outgoing)
            state_serials.push_back(m.serial);
        std::sort(state_serials.begin(), state_serials.end());
        const Steady::time_point queued = Steady::now();
        double until_acknowledged = -1.0;
        while (until_acknowledged < 0.0 && Steady::now() - queued < std::chrono::seconds(20)) {
            set_network_clock(10.0 + std::chrono::duration<double>(Steady::now() - start).count());
            host_frame(mission, net, bytes);
            const bool waiting = std::any_of(
                newcomer.outgoing.begin(), newcomer.outgoing.end(), [&](const Network_message& m) {
                    return std::binary_search(state_serials.begin(), state_serials.end(), m.serial);
                });
            if (!waiting) until_acknowledged = std::chrono::duration<double>(Steady::now() - queued).count();
            next += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(next);
        }
        int child_status = 0;
        const bool clients_ran_on = waitpid(child, &child_status, WNOHANG) == 0;
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
        if (!clients_ran_on) {
            std::fprintf(stderr, "the clients' process ended: %s %d\n",
                         WIFSIGNALED(child_status) ? "signal" : "exit",
                         WIFSIGNALED(child_status) ? WTERMSIG(child_status) : WEXITSTATUS(child_status));
            state.SkipWithError("the clients' process ended early");
        }

        // 249 spawn requests in one pass.
        for (int slot = 1; slot <= client_count; ++slot) {
            Multiplayer_player& p = net.session.slot(slot);
            p.agent = -1;
            p.troop = slot % 3 == 0 ? archer : levy;
            p.spawn_requested = 1;
            p.spawn_entry = slot & 1;
        }
        t = thread_seconds();
        mission.spawn_requested_player_agents();
        const double spawn_cpu = thread_seconds() - t;
        int spawned = 0;
        for (int slot = 1; slot <= client_count; ++slot)
            spawned += mission.agent_at(net.session.slot(slot).agent) != nullptr;

        state.SetIterationTime(network);
        state.counters["host_network_core_share"] = network / measured_wall;
        state.counters["measured_wall_seconds"] = measured_wall;
        state.counters["host_network_us_per_frame"] = network / frames * 1e6;
        state.counters["network_replication_us_per_frame"] = replication / frames * 1e6;
        state.counters["host_transport_core_share"] = (network - replication) / measured_wall;
        state.counters["mission_frame_ms"] = frame_total / frames * 1000.0;
        for (int k = 0; k < stage_count; ++k)
            state.counters[std::string("network_") + stage_names[k] + "_us_per_frame"] =
                stages[k] / frames * 1e6;
        // The candidates of the last replication section of each measured frame.
        state.counters["replication_candidates_per_packet"] =
            sampled_packets > 0 ? static_cast<double>(candidates) / sampled_packets : 0.0;
        state.counters["messages_per_frame"] = static_cast<double>(messages) / frames;
        state.counters["queued_messages_per_client"] = static_cast<double>(waiting) / frames / client_count;
        state.counters["clients_on_own_cpu"] = clients_cpu >= 0 ? 1 : 0;
        state.counters["downstream_kbit_median"] = kbit[kbit.size() / 2];
        state.counters["downstream_kbit_max"] = kbit.back();
        state.counters["soldiers_standing_at_end"] = standing;
        // The fields that fill the replication sections (those of 5 % of the bits or more).
        for (int kind = 0; kind < 2; ++kind) {
            for (int field = 0; field < (kind == 0 ? agent_replicated_field_count : replicated_player_fields);
                 ++field) {
                if (tally.share(kind, field) < 0.05) continue;
                const std::string name =
                    (kind == 0 ? "field_" : "player_field_") + std::to_string(field) + "_share";
                state.counters[name] = tally.share(kind, field);
            }
        }
        tally.print("hosted battle, 249 clients");
        tally.print_agents("levies", by_troop[0]);
        tally.print_agents("archers", by_troop[1]);
        tally.print_agents("riders", by_troop[2]);
        tally.print_agents("horses", horses);
        state.counters["full_state_bytes"] = static_cast<double>(state_bits) / 8.0;
        state.counters["full_state_messages"] = static_cast<double>(state_messages);
        state.counters["full_state_build_ms"] = state_cpu * 1000.0;
        state.counters["full_state_seconds"] = until_acknowledged;
        state.counters["spawn_pass_ms"] = spawn_cpu * 1000.0;
        state.counters["spawned"] = spawned;
        close_network(net);
        net.manager.mode = network_mode_none;
    }
}
BENCHMARK(BM_hosted_battle_with_249_clients)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

} // namespace
