// A host and a client, each a process of its own on the program's wiring with real Bullet, on flat
// ground over 127.0.0.1: the host's mission of 40 soldiers (8 of them riders) walks, the client joins
// through the real handlers, is told the world and mirrors it. The two step in turn, frame by frame at
// the same clock, so that positions compare at the same moment; a relay between them loses datagrams
// when asked (it also holds some back and reorders them). The client then walks its own agent by a
// plan of moves, predicting it, and must end where the host has it with no visual offset left.
#include "program/src/driver/Network_frame.h"
#include "program/src/agents/Agent.h"
#include "program/src/combat/Team.h"
#include "program/src/data/Item_kind.h"
#include "program/src/missions/Mission.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/services/Program_context.h"
#include "tests/program/src/app/Flat_world_peers.h"
#include "tests/support/Loopback_peers.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int levy = 1, rider = 4; // the bundled module's troops
constexpr int walkers = 32, riders = 8;

struct Place {
    std::int32_t id;
    float x, y, z;
};

// ---- the host's process

// Commands from the test: one byte a frame.
constexpr char run_frame = 'f', quit = 'q';

std::vector<Place> places(const Mission& mission) {
    std::vector<Place> out;
    for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id)) {
        const Agent& a = *mission.agents.record_at(id);
        out.push_back({id, a.position.x, a.position.y, a.position.z});
    }
    return out;
}

[[noreturn]] void host_process(int commands, int answers) {
    flat_world_peers::Flat_world world;
    if (!world.open()) _exit(3);
    Mission& mission = *world.mission;
    Network_context& net = network_context();
    if (!host_on_loopback(net, network_mode_dedicated)) _exit(4);
    net.session.current_map = world.session.field_site();
    net.session.current_map_type = Bundled_module_session::marsh_template();
    const std::uint16_t port = net.socket->local_port();
    if (!flat_world_peers::write_all(answers, &port, sizeof port)) _exit(5);

    // Two blocks of foot soldiers and a line of riders, each side marching to a point 60 m ahead; all
    // on the positive quarter, where the player state's positions (-50 m on) can name them.
    const auto kind = [](const char* id) { return find_item_kind_by_id(id, 0); };
    const std::vector<std::int32_t> levy_kit{kind("itm_reed_sword"), kind("itm_willow_shield")};
    const std::vector<std::int32_t> rider_kit{kind("itm_reed_spear"), kind("itm_willow_shield")};
    for (int i = 0; i < walkers; ++i)
        Bundled_module_session::spawn_soldier(mission, levy, i % 2, 40.0f + 2.0f * static_cast<float>(i / 2),
                                              30.0f + 2.0f * static_cast<float>(i % 2), 0.0f, levy_kit);
    for (int i = 0; i < riders; ++i)
        Bundled_module_session::spawn_soldier(mission, rider, 2 + i % 2, 48.0f + 4.0f * static_cast<float>(i),
                                              15.0f, 0.0f, rider_kit);
    for (int team = 0; team < 4; ++team)
        for (Division& d : mission.teams[team].divisions) {
            d.movement_order = order_hold;
            d.order_position = {50.0f + 6.0f * static_cast<float>(team), 95.0f, 0.0f, 0.0f};
        }

    int player_agent = -1;
    for (int frame = 0;; ++frame) {
        char command = quit;
        if (!flat_world_peers::read_all(commands, &command, 1) || command != run_frame) _exit(0);
        flat_world_peers::set_clocks(frame);
        poll_socket(net, false); // the host's receive thread
        send_keepalives_and_pings(net);
        Network_server(net).receive_step();
        Network_server(net).expire_sent_packets();
        // The joined player gets a soldier of its own once it is ready.
        for (int slot = 1; slot < multiplayer_slot_count && player_agent < 0; ++slot) {
            const Multiplayer_player& p = net.session.slot(slot);
            if (p.state != slot_active || p.ready != 1) continue;
            player_agent =
                Bundled_module_session::spawn_soldier(mission, levy, 0, 100.0f, 10.0f, 0.0f, levy_kit);
            mission.bind_player_agent(slot, player_agent);
        }
        mission.update_frame(flat_world_peers::frame_seconds, false);
        flat_world_peers::host_send_stages(net);
        const std::vector<Place> now = places(mission);
        const std::int32_t count = static_cast<std::int32_t>(now.size());
        if (!flat_world_peers::write_all(answers, &count, sizeof count) ||
            !flat_world_peers::write_all(answers, now.data(), now.size() * sizeof(Place)))
            _exit(6);
    }
}

// ---- the test, which is the client

class Network_mirror : public ::testing::Test {
  protected:
    pid_t host = -1;
    int commands = -1, answers = -1;
    std::map<int, Place> host_places;
    int frame = 0;
    std::unique_ptr<flat_world_peers::Flat_world> world;
    std::unique_ptr<Lossy_relay> relay;

    void TearDown() override {
        if (commands >= 0) {
            const char q = quit;
            flat_world_peers::write_all(commands, &q, 1);
            close(commands);
        }
        if (host > 0) {
            int status = 0;
            for (int i = 0; i < 100 && waitpid(host, &status, WNOHANG) == 0; ++i)
                usleep(50000);
            if (waitpid(host, &status, WNOHANG) == 0) {
                kill(host, SIGKILL);
                waitpid(host, &status, 0);
            }
        }
        if (answers >= 0) close(answers);
        Network_context& net = network_context();
        close_network(net);
        net.manager.mode = network_mode_none;
        relay.reset();
        world.reset();
    }

    // The host's frame, the relay both ways, the client's frame.
    bool step() {
        const char f = run_frame;
        if (!flat_world_peers::write_all(commands, &f, 1)) return false;
        std::int32_t count = 0;
        if (!flat_world_peers::read_all(answers, &count, sizeof count) || count < 0 || count > 4096)
            return false;
        std::vector<Place> now(static_cast<std::size_t>(count));
        if (!flat_world_peers::read_all(answers, now.data(), now.size() * sizeof(Place))) return false;
        host_places.clear();
        for (const Place& p : now)
            host_places[p.id] = p;
        flat_world_peers::set_clocks(frame);
        relay->pump();
        Network_context& net = network_context();
        poll_socket(net, true); // the client's network thread
        send_keepalives_and_pings(net);
        Network_client(net).receive_step(true);
        world->mission->update_frame(flat_world_peers::frame_seconds, false);
        flat_world_peers::client_send_stages(net);
        relay->pump();
        ++frame;
        return true;
    }

    // The largest distance between an agent here and the same agent at the host (the player's own
    // left out), and how many agents were compared.
    float worst_gap(int& compared, int leave_out = -1) const {
        const Mission& mission = *world->mission;
        float worst = 0.0f;
        compared = 0;
        for (const auto& [id, h] : host_places) {
            if (id == leave_out) continue;
            const Agent* a = mission.agent_at(id);
            if (!a) continue;
            ++compared;
            worst =
                std::max(worst, std::hypot(a->position.x - h.x, a->position.y - h.y, a->position.z - h.z));
        }
        return worst;
    }
};

TEST_F(Network_mirror, FortySoldiersWalkOnTheHostAndTheClientMirrorsThemThroughLossAndPredictsItsOwn) {
    int to_host[2], from_host[2];
    ASSERT_EQ(pipe(to_host), 0);
    ASSERT_EQ(pipe(from_host), 0);
    host = fork();
    ASSERT_GE(host, 0);
    if (host == 0) {
        close(to_host[1]);
        close(from_host[0]);
        host_process(to_host[0], from_host[1]);
    }
    close(to_host[0]);
    close(from_host[1]);
    commands = to_host[1];
    answers = from_host[0];
    std::uint16_t host_port = 0;
    ASSERT_TRUE(flat_world_peers::read_all(answers, &host_port, sizeof host_port))
        << "the host process did not start";

    world = std::make_unique<flat_world_peers::Flat_world>();
    ASSERT_TRUE(world->open());
    Mission& mission = *world->mission;
    relay = std::make_unique<Lossy_relay>(host_port, 0.0, 0.0, 84);

    // Join through the relay with the real handlers: the request, the scene this process has, the
    // confirmation; the host then tells the world.
    flat_world_peers::set_clocks(frame); // the slot's times start from the clock both sides step
    Network_context& net = network_context();
    net.manager.mode = network_mode_client;
    net.session.client_mode = true;
    net.socket = Net_socket::create(0, 0);
    ASSERT_TRUE(net.socket);
    net.session.reset();
    net.session.own_slot = -1;
    net.manager.active = true;
    ASSERT_EQ(net.session.add_player_slot(77, platform::loopback_address(), relay->port()), 0);
    Player_join_data join;
    join.player_id = 0x84;
    join.name = "Mirror";
    Network_message request;
    request.init();
    Network_manager::build_c2s_join_request(request, join, "");
    net.session.slot(0).queue_message(request);
    bool confirmed = false;
    int player = -1;
    while (frame < 600 && (player < 0 || mission.agent_at(player) == nullptr)) {
        ASSERT_TRUE(step()) << "the host process ended";
        if (!confirmed && net.manager.stage == 8) {
            net.session.reset_for_hosting(false);
            Network_manager::confirm_loaded_scene(net);
            confirmed = true;
        }
        player = mission.player_agent;
    }
    ASSERT_TRUE(confirmed) << "no join accepted by frame " << frame << ", stage " << net.manager.stage
                           << ", result " << net.manager.result_code;
    ASSERT_GE(player, 0) << "no agent of its own";
    int compared = 0;
    worst_gap(compared, player);
    ASSERT_EQ(compared, walkers + 2 * riders) << "the world was not told";

    // Quiet: 6 s of marching; over the last half second every agent is close to where the host has it.
    const std::map<int, Place> at_start = host_places;
    float quiet_worst = 0.0f;
    const int quiet_end = frame + 360;
    while (frame < quiet_end) {
        ASSERT_TRUE(step());
        if (quiet_end - frame <= 30) quiet_worst = std::max(quiet_worst, worst_gap(compared, player));
    }
    // Soldiers side-stepping into their ranks at 2.9 m/s are seen up to about 0.35 m behind (a few
    // frames of the host's movement): 0.5 m, where a lost or misread position shows metres.
    EXPECT_LT(quiet_worst, 0.5f);
    // They are marching, not standing (a few may have taken their place in the ranks and wait).
    int marching = 0;
    for (const auto& [id, h] : host_places) {
        const auto it = at_start.find(id);
        if (id != player && it != at_start.end() && std::hypot(h.x - it->second.x, h.y - it->second.y) > 1.0f)
            ++marching;
    }
    EXPECT_GE(marching, (walkers + 2 * riders) * 3 / 4) << "the soldiers did not march";

    // A second of 20 % loss, then 2 s of quiet.
    relay->set_loss(0.2);
    for (const int end = frame + 60; frame < end;)
        ASSERT_TRUE(step());
    relay->set_loss(0.0);
    for (const int end = frame + 120; frame < end;)
        ASSERT_TRUE(step());
    const float after_loss = worst_gap(compared, player);
    EXPECT_LT(after_loss, 1.0f);
    EXPECT_GT(relay->dropped, 0);

    // The player's plan: 2 s forward, a quarter turn left, 1 s forward, then stand 2 s.
    Agent& own = *mission.agent_at(player);
    const auto hold = [&](std::int32_t moves, int frames) {
        for (int i = 0; i < frames; ++i) {
            own.control.movement_flags = moves;
            ASSERT_TRUE(step());
        }
    };
    const float start_y = own.position.y;
    hold(move_forward, 120);
    own.set_control_yaw(own.control.look_dirf + 1.5707964f);
    hold(move_forward, 60);
    hold(0, 120);
    const Place& at_host = host_places[player];
    EXPECT_GT(at_host.y - start_y, 2.0f) << "the player's agent did not walk at the host";
    EXPECT_LT(std::hypot(own.position.x - at_host.x, own.position.y - at_host.y, own.position.z - at_host.z),
              0.1f);
    EXPECT_NEAR(own.position_correction.x, 0.0f, 1e-3f);
    EXPECT_NEAR(own.position_correction.y, 0.0f, 1e-3f);
    std::printf(
        "Largest gaps: %.3f m quiet, %.3f m 2 s after the loss (%lld datagrams lost), own agent %.3f m\n",
        quiet_worst, after_loss, static_cast<long long>(relay->dropped),
        std::hypot(own.position.x - at_host.x, own.position.y - at_host.y));
}

} // namespace
