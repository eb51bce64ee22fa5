// Blows on a host seen by its clients over 127.0.0.1: a host and two clients, each a process of its own on
// the program's wiring on flat ground, stepped frame by frame in turn. The host strikes through its own blow
// resolution; the clients join through the real join, one of them without blood. The hit effect reaches
// only the player who wants blood, and the second missile of a critical hit reaches both.
#include "program/src/driver/Network_frame.h"
#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_animation.h"
#include "program/src/agents/Blow.h"
#include "program/src/agents/Missile.h"
#include "program/src/combat/Blows.h"
#include "program/src/data/Game.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Skill_numbers.h"
#include "program/src/data/Troop.h"
#include "program/src/missions/Mission.h"
#include "program/src/multiplayer/Mission_messages.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/services/Program_context.h"
#include "program/src/shell/Config.h"
#include "tests/program/src/app/Flat_world_peers.h"
#include "tests/support/Loopback_peers.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/scene/qorScene.h"
#include "qor/scene/qorSkeleton.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr int blows_levy_troop = 1, blows_archer_troop = 3; // the bundled module's troops
constexpr int blows_neutral_team = 7;                       // nobody fights on their own
constexpr int blows_max_missiles = 8;

// What one process tells the test after each command.
struct Missile_view {
    std::int32_t id = -1, launcher = -1, ammo = -1, shooter = -1, shown = 0;
    float position[3] = {}, direction[3] = {}, speed = 0.0f;
};
struct Peer_report {
    std::int32_t own_agent = -1;            // a client's agent, once the host gave it one
    std::int32_t victim = -1, shooter = -1; // the host's two soldiers
    std::int32_t victim_known = 0;          // the victim is in this process's mission with a body
    std::uint32_t hit_effects_read = 0, missiles_read = 0;
    std::uint64_t victim_colours = 0; // a hash of the victim's vertex colours
    std::int32_t particle_systems = 0;
    std::int32_t critical = -1; // the host's second missile after a critical strike
    std::int32_t missile_count = 0;
    Missile_view missiles[blows_max_missiles];
};
struct Peer_command {
    char op = 'q';
    std::int32_t victim = -1;
};
constexpr char blows_op_frame = 'f', blows_op_strike = 'm', blows_op_critical = 'c', blows_op_quit = 'q';

// The colours of every vertex of the agent's meshes, hashed: a stain changes it.
std::uint64_t colour_hash(const Agent* agent) {
    std::uint64_t hash = 1469598103934665603ull;
    qorSkeleton* skeleton = agent ? agent_body_skeleton(*agent) : nullptr;
    if (!skeleton) return 0;
    std::vector<qorMeta_mesh*> metas;
    skeleton->collect_meshes(metas);
    for (const qorMeta_mesh* meta : metas)
        for (int level = 0; level < meta->level_count && level < meta_mesh_levels; ++level)
            for (const qorMesh* mesh : meta->levels[level])
                if (mesh)
                    for (const qorMesh_vertex& v : mesh->get_vertices())
                        hash = (hash ^ v.colour) * 1099511628211ull;
    return hash;
}

Peer_report report_of(const Mission& mission, const Network_context& net, int victim) {
    Peer_report r;
    r.own_agent = mission.player_agent;
    const Agent* v = mission.agent_at(victim);
    r.victim_known = v && v->body_entity ? 1 : 0;
    r.victim_colours = colour_hash(v);
    r.hit_effects_read = net.manager.messages_read[s2c_hit_effect];
    r.missiles_read = net.manager.messages_read[s2c_create_missile];
    r.particle_systems = mission.scene ? mission.scene->live_particle_systems : 0;
    for (int id = mission.missiles.first_used();
         id < mission.missiles.count && r.missile_count < blows_max_missiles;
         mission.missiles.next_used(id)) {
        const Missile& m = *mission.missiles.record_at(id);
        Missile_view& out = r.missiles[r.missile_count++];
        out.id = id;
        out.launcher = m.launcher.kind;
        out.ammo = m.ammo.kind;
        out.shooter = m.shooter;
        out.shown = m.entity != nullptr;
        const float p[3] = {m.launch_position.x, m.launch_position.y, m.launch_position.z};
        const float d[3] = {m.launch_direction.x, m.launch_direction.y, m.launch_direction.z};
        std::copy(std::begin(p), std::end(p), out.position);
        std::copy(std::begin(d), std::end(d), out.direction);
        out.speed = m.launch_speed;
    }
    return r;
}

// The host's blow through its own resolution: the attacker made the victim's enemy for the one blow, so
// that neither fights on its own before or after. It strikes the victim's chest going the way given: a
// missile blow with the missile given.
void strike(Mission& mission, int attacker, int victim, const qorVector& along, Missile* missile) {
    Agent& a = *mission.agent_at(attacker);
    const Agent& v = *mission.agent_at(victim);
    Blow blow;
    blow.attacker = attacker;
    blow.missile = missile;
    blow.position = v.position.add(qorVector{-0.1f, 0.0f, 1.3f, 0.0f});
    blow.direction = blow.push_direction = along;
    blow.missile_position = blow.position;
    blow.missile_direction = blow.direction;
    blow.bone = 8;
    blow.raw_damage = 20.0f;
    blow.damage_type = 0;
    a.set_relation_override(victim, -1);
    resolve_blow(attacker, victim, blow);
    a.set_relation_override(victim, 0);
}

// The archer's first bow and the arrows it shoots; false without them.
bool bow_and_arrows(const Agent& agent, Item& launcher, Item& ammo) {
    launcher = ammo = Item{};
    for (const Item& item : agent.items) {
        const Item_kind* kind = item.get_kind();
        if (!kind) continue;
        if (kind->get_type() == item_type_bow && !launcher.get_kind()) launcher = item;
        if (kind->get_type() == item_type_arrows && !ammo.get_kind()) ammo = item;
    }
    return launcher.get_kind() && ammo.get_kind();
}

// An arrow shot east at the victim, and its critical blow on the victim's chest: the module's critical
// variables as the game reads them (a sure draw for an archer of power draw 1), for this blow only. The
// second arrow goes on east from half a metre past the chest, where nobody stands. Its id, or -1.
int land_critical_arrow(Mission& mission, Game& game, int shooter, int victim) {
    Agent& archer = *mission.agent_at(shooter);
    Item launcher, ammo;
    if (!bow_and_arrows(archer, launcher, ammo)) return -1;
    const qorVector from = archer.position.add(qorVector{0.0f, 0.0f, 1.5f, 0.0f});
    const qorVector east{1.0f, 0.0f, 0.0f, 0.0f};
    const int first = mission.shoot_missile(false, from, east, launcher, ammo, shooter);
    if (first < 0) return -1;
    const int variables = Game_variables.count;
    for (const auto& [key, value] :
         {std::pair{"skill_critical_chance", "1.5"}, std::pair{"skill_critical_damage_multiplier", "1"},
          std::pair{"skill_critical_velocity_multiplier", "1.5"}}) {
        Ini_pair& pair = Game_variables.pairs[Game_variables.count++];
        pair.key = key;
        pair.value = value;
    }
    const int skill = game.get_troop_skill_level(blows_archer_troop, skill_power_draw, false);
    game.troops[blows_archer_troop].set_skill(skill_power_draw, 1);
    std::vector<int> before;
    for (int id = mission.missiles.first_used(); id < mission.missiles.count; mission.missiles.next_used(id))
        before.push_back(id);
    strike(mission, shooter, victim, east, mission.missiles.record_at(first));
    game.troops[blows_archer_troop].set_skill(skill_power_draw, skill);
    Game_variables.count = variables;
    for (int id = mission.missiles.first_used(); id < mission.missiles.count; mission.missiles.next_used(id))
        if (std::find(before.begin(), before.end(), id) == before.end()) return id;
    return -1;
}

// ---- the host's process

[[noreturn]] void blows_host_process(int commands, int answers) {
    flat_world_peers::Flat_world world;
    if (!world.open()) _exit(3);
    Mission& mission = *world.mission;
    Network_context& net = network_context();
    if (!host_on_loopback(net, network_mode_dedicated)) _exit(4);
    net.session.current_map = world.session.field_site();
    net.session.current_map_type = Bundled_module_session::marsh_template();
    const std::uint16_t port = net.socket->local_port();
    if (!flat_world_peers::write_all(answers, &port, sizeof port)) _exit(5);

    // The victim facing the archer 10 m west of it; each player's agent 5 m north of the victim and 3 m to
    // a side, within sight of the hit and out of the arrows' way.
    const int victim = Bundled_module_session::spawn_soldier(mission, blows_levy_troop, blows_neutral_team,
                                                             60.0f, 60.0f, 1.5707964f);
    const int shooter = Bundled_module_session::spawn_soldier(mission, blows_archer_troop, blows_neutral_team,
                                                              50.0f, 60.0f, -1.5707964f);
    if (victim < 0 || shooter < 0) _exit(6);
    int critical = -1;
    int players = 0;
    for (int frame = 0;; ++frame) {
        Peer_command command;
        if (!flat_world_peers::read_all(commands, &command, sizeof command) || command.op == blows_op_quit)
            _exit(0);
        if (command.op == blows_op_strike) {
            strike(mission, shooter, victim, qorVector{1.0f, 0.0f, 0.0f, 0.0f}, nullptr);
        } else if (command.op == blows_op_critical) {
            critical = land_critical_arrow(mission, *world.session.game, shooter, victim);
        } else {
            flat_world_peers::set_clocks(frame);
            poll_socket(net, false); // the host's receive thread
            send_keepalives_and_pings(net);
            Network_server(net).receive_step();
            Network_server(net).expire_sent_packets();
            for (int slot = 1; slot < multiplayer_slot_count; ++slot) {
                const Multiplayer_player& p = net.session.slot(slot);
                if (slot == net.session.own_slot || p.state != slot_active || p.ready != 1 || p.agent >= 0)
                    continue;
                const float x = players++ == 0 ? 57.0f : 63.0f;
                const int agent = Bundled_module_session::spawn_soldier(
                    mission, blows_levy_troop, blows_neutral_team, x, 65.0f, 3.14159f);
                mission.bind_player_agent(slot, agent);
            }
            mission.update_frame(flat_world_peers::frame_seconds, false);
            flat_world_peers::host_send_stages(net);
        }
        Peer_report r = report_of(mission, net, victim);
        r.victim = victim;
        r.shooter = shooter;
        r.critical = critical;
        if (!flat_world_peers::write_all(answers, &r, sizeof r)) _exit(7);
    }
}

// ---- a client's process: its blood setting as the player chose it, then the real join

[[noreturn]] void blows_client_process(int commands, int answers, std::uint16_t host_port, int blood_stains,
                                       std::int64_t player_id, const char* name) {
    flat_world_peers::Flat_world world;
    if (!world.open()) _exit(3);
    Mission& mission = *world.mission;
    config.enable_blood = 1;
    config.blood_stains = blood_stains;
    Network_context& net = network_context();
    flat_world_peers::set_clocks(0);
    net.manager.mode = network_mode_client;
    net.session.client_mode = true;
    net.socket = Net_socket::create(0, 0);
    if (!net.socket) _exit(4);
    net.session.reset();
    net.session.own_slot = -1;
    net.manager.active = true;
    net.player_id = player_id;
    net.typed_name = name;
    open_server_link(net, platform::loopback_address(), host_port);
    bool confirmed = false;
    for (int frame = 0;; ++frame) {
        Peer_command command;
        if (!flat_world_peers::read_all(commands, &command, sizeof command) || command.op == blows_op_quit) {
            close_network(net);
            _exit(0);
        }
        flat_world_peers::set_clocks(frame);
        poll_socket(net, true); // the client's network thread
        send_keepalives_and_pings(net);
        Network_client(net).receive_step(true);
        if (!confirmed && net.manager.stage == 8) {
            // The scene is this process's flat field: loaded as soon as the host names it.
            net.session.reset_for_hosting(false);
            Network_manager::confirm_loaded_scene(net);
            confirmed = true;
        }
        mission.update_frame(flat_world_peers::frame_seconds, false);
        flat_world_peers::client_send_stages(net);
        const Peer_report r = report_of(mission, net, command.victim);
        if (!flat_world_peers::write_all(answers, &r, sizeof r)) _exit(7);
    }
}

// ---- the test, which only steps the three

struct Blows_peer {
    pid_t pid = -1;
    int commands = -1, answers = -1;
    Peer_report last;
};

template <class Body> bool fork_blows_peer(Blows_peer& peer, Body body) {
    int to_peer[2], from_peer[2];
    if (pipe(to_peer) != 0) return false;
    if (pipe(from_peer) != 0) return false;
    peer.pid = fork();
    if (peer.pid < 0) return false;
    if (peer.pid == 0) {
        close(to_peer[1]);
        close(from_peer[0]);
        body(to_peer[0], from_peer[1]);
        _exit(0);
    }
    close(to_peer[0]);
    close(from_peer[1]);
    peer.commands = to_peer[1];
    peer.answers = from_peer[0];
    return true;
}

bool command_peer(Blows_peer& peer, char op, int victim) {
    Peer_command c;
    c.op = op;
    c.victim = victim;
    return flat_world_peers::write_all(peer.commands, &c, sizeof c) &&
           flat_world_peers::read_all(peer.answers, &peer.last, sizeof peer.last);
}

void end_blows_peer(Blows_peer& peer) {
    if (peer.commands >= 0) {
        Peer_command quit;
        flat_world_peers::write_all(peer.commands, &quit, sizeof quit);
        close(peer.commands);
    }
    if (peer.pid > 0) {
        int status = 0;
        for (int i = 0; i < 100 && waitpid(peer.pid, &status, WNOHANG) == 0; ++i)
            usleep(50000);
        if (waitpid(peer.pid, &status, WNOHANG) == 0) {
            kill(peer.pid, SIGKILL);
            waitpid(peer.pid, &status, 0);
        }
    }
    if (peer.answers >= 0) close(peer.answers);
    peer = Blows_peer{};
}

// What the run saw: each client's report before the blow, after it, and from the frame it read the
// host's missiles after the critical strike; the host's report after that strike.
struct Blows_run {
    bool joined = false;
    Peer_report before[2], after_blow[2], after_critical[2];
    Peer_report host_critical;
    int frames = 0;
};

class Network_blows : public ::testing::Test {
  protected:
    static inline Blows_run* run = nullptr;
    static inline Blows_peer host, clients[2];

    static bool step_all(int victim) {
        if (!command_peer(host, blows_op_frame, -1)) return false;
        for (Blows_peer& c : clients)
            if (!command_peer(c, blows_op_frame, victim)) return false;
        ++run->frames;
        return true;
    }

    static void SetUpTestSuite() {
        run = new Blows_run;
        ASSERT_TRUE(fork_blows_peer(host, [](int in, int out) { blows_host_process(in, out); }));
        std::uint16_t port = 0;
        ASSERT_TRUE(flat_world_peers::read_all(host.answers, &port, sizeof port))
            << "the host process did not start";
        // Client 0 sees no blood, client 1 sees it everywhere.
        ASSERT_TRUE(fork_blows_peer(
            clients[0], [port](int in, int out) { blows_client_process(in, out, port, 0, 0x91, "Ash"); }));
        ASSERT_TRUE(fork_blows_peer(
            clients[1], [port](int in, int out) { blows_client_process(in, out, port, 2, 0x92, "Wren"); }));

        // Both join, are given agents and know the victim; then half a second for the host to know
        // where they stand.
        int victim = -1;
        for (int i = 0; i < 1200 && !run->joined; ++i) {
            ASSERT_TRUE(step_all(victim)) << "a process ended";
            victim = host.last.victim;
            run->joined = std::all_of(std::begin(clients), std::end(clients), [](const Blows_peer& c) {
                return c.last.own_agent >= 0 && c.last.victim_known;
            });
        }
        ASSERT_TRUE(run->joined) << "not both clients joined with the victim in sight by frame "
                                 << run->frames;
        for (int i = 0; i < 30; ++i)
            ASSERT_TRUE(step_all(victim));
        for (int c = 0; c < 2; ++c)
            run->before[c] = clients[c].last;

        // The blow lands on the host and is applied in its next frame; a few frames carry its effects.
        ASSERT_TRUE(command_peer(host, blows_op_strike, -1));
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(step_all(victim));
            for (int c = 0; c < 2; ++c)
                run->after_blow[c].particle_systems =
                    std::max(run->after_blow[c].particle_systems, clients[c].last.particle_systems);
        }
        for (int c = 0; c < 2; ++c) {
            const int most = run->after_blow[c].particle_systems;
            run->after_blow[c] = clients[c].last;
            run->after_blow[c].particle_systems = most;
        }

        ASSERT_TRUE(command_peer(host, blows_op_critical, -1));
        run->host_critical = host.last;
        // The arrows fly on after they are made: each client's report of the frame that made them.
        bool read[2] = {false, false};
        for (int i = 0; i < 6; ++i) {
            ASSERT_TRUE(step_all(victim));
            for (int c = 0; c < 2; ++c)
                if (!read[c]) {
                    run->after_critical[c] = clients[c].last;
                    read[c] = clients[c].last.missiles_read > run->after_blow[c].missiles_read;
                }
        }
    }
    static void TearDownTestSuite() {
        for (Blows_peer& c : clients)
            end_blows_peer(c);
        end_blows_peer(host);
        delete run;
        run = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(run && run->joined) << "the run did not get as far as the blows"; }
};

// The same blow, near both players: the host sends its hit effect only to the player whose blood setting
// is not 0, whose process stains the victim and sprays its blood; the other reads no hit effect and its
// victim stays as it was.
TEST_F(Network_blows, AHitEffectReachesOnlyTheClientWhoseBloodSettingIsNotZero) {
    const Blows_run& r = *run;
    struct Case {
        const char* client;
        bool shows;
    };
    const Case cases[2] = {{"blood setting 0", false}, {"blood setting 2", true}};
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(cases[c].client);
        EXPECT_EQ(r.before[c].hit_effects_read, 0u);
        EXPECT_NE(r.before[c].victim_colours, 0u) << "the victim has meshes to stain";
        EXPECT_EQ(r.after_blow[c].hit_effects_read, cases[c].shows ? 1u : 0u);
        EXPECT_EQ(r.after_blow[c].victim_colours != r.before[c].victim_colours, cases[c].shows)
            << "the victim's stains";
        EXPECT_EQ(r.after_blow[c].particle_systems > r.before[c].particle_systems, cases[c].shows)
            << "the blood's particle systems";
    }
}

// The host's critical missile hit launches a second arrow, which it tells every player of: each client
// makes it under the host's id, with the host's launcher, arrows, shooter, start, direction and speed, and
// shows it.
TEST_F(Network_blows, EachClientMakesAndShowsTheHostsCriticalMissile) {
    const Blows_run& r = *run;
    const Peer_report& host_report = r.host_critical;
    ASSERT_GE(host_report.critical, 0) << "the host's blow was not critical";
    const Missile_view* on_host = nullptr;
    for (int i = 0; i < host_report.missile_count; ++i)
        if (host_report.missiles[i].id == host_report.critical) on_host = &host_report.missiles[i];
    ASSERT_NE(on_host, nullptr);
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c == 0 ? "blood setting 0" : "blood setting 2");
        const Peer_report& seen = r.after_critical[c];
        EXPECT_EQ(seen.missiles_read - r.after_blow[c].missiles_read, 2u) << "the first arrow and the second";
        const Missile_view* made = nullptr;
        for (int i = 0; i < seen.missile_count; ++i)
            if (seen.missiles[i].id == host_report.critical) made = &seen.missiles[i];
        ASSERT_NE(made, nullptr) << "no missile under the host's id " << host_report.critical;
        EXPECT_EQ(made->launcher, on_host->launcher);
        EXPECT_EQ(made->ammo, on_host->ammo);
        EXPECT_EQ(made->shooter, host_report.shooter);
        EXPECT_EQ(made->shown, 1) << "the missile has its entity";
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(made->position[axis], on_host->position[axis], 0.05f) << axis;
            EXPECT_NEAR(made->direction[axis], on_host->direction[axis], 0.01f) << axis;
        }
        // The speed scales the direction as read, whose length the codec leaves within 1 % of 1.
        EXPECT_NEAR(made->speed, on_host->speed, 0.01f * on_host->speed);
    }
}

} // namespace
