// Two players fight across three processes on 127.0.0.1: a dedicated host and two test clients with
// plans, each a program of its own with its own home. Both join and are given agents on opposite sides,
// walk up to each other and trade blows; each client's once-a-second positions of the agents match
// the host's at the same second; one leaves and the other sees it; all end with exit 0.
#include "platform/net/Net_platform.h"
#include "program/src/multiplayer/Mission_messages.h"
#include "program/src/multiplayer/Network_manager.h"
#include "tests/program/src/app/Program_runner.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::string plan_client = SORV_PLAN_CLIENT_PATH;

struct Position {
    float x, y, z;
    double wall = 0.0, clock = 0.0; // when the program logged it: the wall clock and its game clock
};
// (second, agent) -> where the log put it.
using Position_log = std::map<std::pair<long long, int>, Position>;

// The distance from p to the segment from a to b.
float distance_to_segment(const Position& p, const Position& a, const Position& b) {
    const float ab[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
    const float ap[3] = {p.x - a.x, p.y - a.y, p.z - a.z};
    const float length2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
    float t = length2 > 0.0f ? (ap[0] * ab[0] + ap[1] * ab[1] + ap[2] * ab[2]) / length2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    return std::hypot(ap[0] - t * ab[0], ap[1] - t * ab[1], ap[2] - t * ab[2]);
}

Position_log positions_in(const std::string& log) {
    Position_log out;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        long long second = 0;
        int agent = 0;
        Position p{};
        if (std::sscanf(line.c_str(), " Position %lld agent %d: %f %f %f hit points %*d wall %lf clock %lf",
                        &second, &agent, &p.x, &p.y, &p.z, &p.wall, &p.clock) == 7)
            out[{second, agent}] = p;
    }
    return out;
}

// The time a program's frame steps did not cover between two of its lines: a step covers 0.1 s at most, so
// in a longer frame (a stall on a loaded machine) its game clock falls behind the wall clock.
double time_lost(const Position& from, const Position& to) {
    return std::max(0.0, (to.wall - from.wall) - (to.clock - from.clock));
}

// A program's lines of one agent: the one of that second and the nearest before and after it (a stalled
// program logs none in the seconds it stood).
struct Around {
    const Position* before = nullptr;
    const Position* at = nullptr;
    const Position* after = nullptr;
};
Around around(const Position_log& log, long long second, int agent) {
    const auto line = [&](long long s) {
        const auto i = log.find({s, agent});
        return i == log.end() ? nullptr : &i->second;
    };
    Around a;
    a.at = line(second);
    for (long long s = second - 1; !a.before && s >= second - 30; --s)
        a.before = line(s);
    for (long long s = second + 1; !a.after && s <= second + 30; ++s)
        a.after = line(s);
    return a;
}

// The time a program lost to stalls over those seconds.
double time_lost(const Around& a) {
    const Position* first = a.before ? a.before : a.at;
    const Position* last = a.after ? a.after : a.at;
    return first && last ? time_lost(*first, *last) : 0.0;
}

// How fast the agent went on the host over those seconds, by the host's game clock.
double host_speed(const Around& a) {
    double path = 0.0, time = 0.0;
    for (const auto& [from, to] : {std::pair{a.before, a.at}, std::pair{a.at, a.after}})
        if (from && to) {
            path += std::hypot(to->x - from->x, to->y - from->y, to->z - from->z);
            time += to->clock - from->clock;
        }
    return time > 0.0 ? path / time : 0.0;
}

// How many messages of the type the run's output says it read.
unsigned messages_read(const std::string& output, int type) {
    const std::string key = "Messages read of type " + std::to_string(type) + ": ";
    const std::size_t at = output.find(key);
    return at == std::string::npos ? 0u : static_cast<unsigned>(std::stoul(output.substr(at + key.size())));
}

std::string write_plan(const char* tag, const std::string& text) {
    const std::string path = make_temp_dir(tag) + "/plan.txt";
    std::ofstream(path) << text;
    return path;
}

struct Fight_run {
    Program_run host, alice, bob, carol;
    std::string host_log, alice_log, bob_log, carol_log;
};

// The host asks for it; Alice and Bob give it, Carol the same letters in another case.
const std::string server_password = "Marsh_gate";
const std::string wrong_password = "marsh_gate";

// The host, then Alice, then Bob; each client plays its plan to its end, then the host is stopped.
void run_fight(Fight_run& run) {
    const std::string host_program = private_program_copy("fight_host", plan_client);
    const std::string alice_program = private_program_copy("fight_alice", plan_client);
    const std::string bob_program = private_program_copy("fight_bob", plan_client);
    const std::string carol_program = private_program_copy("fight_carol", plan_client);
    const auto home = [](const char* tag) { return "SORVANTEL_HOME=" + make_temp_dir(tag); };
    const std::string right_password = "SORVANTEL_JOIN_PASSWORD=" + server_password;

    // The host's password lives in its multiplayer settings, not on its command line.
    const std::string host_home = make_temp_dir("fight_host_home");
    std::filesystem::create_directories(host_home + "/.config/sorvantel");
    std::ofstream(host_home + "/.config/sorvantel/Multiplayer.txt")
        << "server_password=" << server_password << "\n";
    const Started_program host = start_program({"--headless", "--host", "-sm", "Duzeza"},
                                               {"SORVANTEL_HOME=" + host_home}, host_program);
    ASSERT_TRUE(wait_for_log_text(host_program, "Hosting on port 7240 (dedicated)."))
        << log_text(host_program);

    // Both wait for the other's agent and face it. Alice gives an order with the order keys (the movement
    // orders, then "follow me"), whose line comes back from the host. Alice asks to be put on the chest
    // by the western start, stands there a while and walks off it towards Bob (a fall the host tells Bob of),
    // while Bob jumps and kicks the air. Once she stands within 3 m, each plan goes on from there: Bob steps
    // in and strikes every 1.2 s, and Alice first holds her guard for 8 s (his blows meet it, which delays
    // his next action and hers), then strikes twice herself, drops her weapon, asks for the nearest object
    // and leaves; Bob stays until she is gone. Bob keeps within his sword's reach: should his steps carry him
    // nearer than 1.1 m (a slow frame on a loaded machine), he steps back: from 0.9 m his swings met nothing.
    const std::string alice_plan = write_plan("fight_alice_plan", "0 wait_for_opponent\n"
                                                                  "0.5 chat hello from Alice\n"
                                                                  "0.8 script_event 5\n"
                                                                  "1 face\n"
                                                                  "1.2 hold 23 0.1\n"
                                                                  "1.6 hold 24 0.1\n"
                                                                  "2.5 advance 2.5\n"
                                                                  "3 wait_for_opponent_near 3\n"
                                                                  "3.5 face\n"
                                                                  "3.6 block 8\n"
                                                                  "12 attack 0.5\n"
                                                                  "13.2 attack 0.5\n"
                                                                  "14.4 drop\n"
                                                                  "15 use\n"
                                                                  "17 leave\n");
    std::string bob_lines = "0 wait_for_opponent\n0.5 team_chat hi team\n1 face\n3 hold jump 0.3\n"
                            "6 hold kick 0.3\n7 wait_for_opponent_near 3\n7.5 face\n8 advance 1.5 1.1\n";
    for (int blow = 0; blow < 12; ++blow)
        bob_lines += std::to_string(8.5 + 1.2 * blow) + " attack 0.5\n";
    const std::string bob_plan = write_plan("fight_bob_plan", bob_lines + "30 leave\n");
    const Started_program alice = start_program(
        {"--plan=" + alice_plan, "--headless", "--join=127.0.0.1", "--name=Alice", "-sm", "Duzeza"},
        {home("fight_alice_home"), right_password}, alice_program);
    ASSERT_TRUE(wait_for_log_text(alice_program, "Ready in slot 1.")) << log_text(alice_program);
    const Started_program bob =
        start_program({"--plan=" + bob_plan, "--headless", "--join=127.0.0.1", "--name=Bob", "-sm", "Duzeza"},
                      {home("fight_bob_home"), right_password}, bob_program);
    ASSERT_TRUE(wait_for_log_text(bob_program, "Ready in slot 2.")) << log_text(bob_program);
    // Carol's password differs only in letter case: she is refused and her program ends.
    const std::string carol_plan = write_plan("fight_carol_plan", "1 chat let me in\n");
    const Started_program carol = start_program(
        {"--plan=" + carol_plan, "--headless", "--join=127.0.0.1", "--name=Carol", "-sm", "Duzeza"},
        {home("fight_carol_home"), "SORVANTEL_JOIN_PASSWORD=" + wrong_password}, carol_program);
    run.carol = wait_for(carol, 120);
    run.carol_log = log_text(carol_program);

    run.alice = wait_for(alice, 180);
    run.bob = wait_for(bob, 180);
    kill(host.pid, SIGINT);
    run.host = wait_for(host);
    run.host_log = log_text(host_program);
    run.alice_log = log_text(alice_program);
    run.bob_log = log_text(bob_program);
}

// One fight for every check below: three programs for about a minute.
class Network_fight : public ::testing::Test {
  protected:
    static inline Fight_run* fight = nullptr;
    static inline bool skipped = false;

    static void SetUpTestSuite() {
        skipped = game_port_taken();
        if (skipped) return;
        fight = new Fight_run;
        run_fight(*fight);
    }
    static void TearDownTestSuite() {
        delete fight;
        fight = nullptr;
    }
    void SetUp() override {
        if (skipped) GTEST_SKIP() << "port 7240 is taken on this machine";
        ASSERT_FALSE(fight->host_log.empty()) << "the fight did not run to its end";
    }
};

TEST_F(Network_fight, TwoPlayersJoinTradeBlowsOnOppositeSidesAndOneLeaves) {
    const Fight_run& run = *fight;
    const Program_run& alice_run = run.alice;
    const Program_run& bob_run = run.bob;
    const Program_run& host_run = run.host;
    EXPECT_EQ(alice_run.exit_status, 0) << alice_run.output;
    EXPECT_EQ(bob_run.exit_status, 0) << bob_run.output;
    EXPECT_EQ(host_run.exit_status, 0) << host_run.output;

    const std::string& host_log = run.host_log;
    const std::string& alice_log = run.alice_log;
    const std::string& bob_log = run.bob_log;
    expect_in_order(host_log, {"Player Alice is ready in slot 1.", "Player Bob is ready in slot 2."});
    expect_in_order(alice_log, {"Plan: chat hello from Alice", "Plan: advance 2.5", "Plan: block 8",
                                "Plan: attack 0.5", "Plan: drop", "Plan: use", "Plan: leave"});
    EXPECT_NE(bob_log.find("Shown: [Alice] hello from Alice"), std::string::npos) << bob_log;

    // Each side's agent reached both clients, and the player who stayed saw the other leave.
    EXPECT_GE(messages_read(alice_run.output, s2c_create_agent), 2u) << alice_run.output;
    EXPECT_GE(messages_read(bob_run.output, s2c_create_agent), 2u) << bob_run.output;
    EXPECT_GE(messages_read(bob_run.output, s2c_create_mission_object), 1u) << "Alice's dropped weapon\n"
                                                                            << bob_run.output;
    EXPECT_EQ(messages_read(bob_run.output, s2c_player_left), 1u) << bob_run.output;
}

// Alice's order keys reach the host as her controls; the host gives the order and sends her its line,
// which her message log shows under her name.
TEST_F(Network_fight, AClientsOrderComesBackAsTheHostsLine) {
    const Fight_run& run = *fight;
    EXPECT_GE(messages_read(run.alice.output, s2c_order_announcement), 1u) << run.alice.output;
    EXPECT_NE(run.alice_log.find("Shown: [Alice]: "), std::string::npos) << run.alice_log;
}

// A password the host does not take: the join is refused with code 4 and its text, the refused client's
// program ends by itself, and the host keeps its two players. No log or output holds the password.
TEST_F(Network_fight, AClientWithAWrongPasswordIsRefusedAndTheSecretIsNeverLogged) {
    const Fight_run& run = *fight;
    EXPECT_EQ(run.carol.exit_status, 0) << run.carol.output;
    expect_in_order(run.carol_log, {"Network result code 4", "The server's password is not correct.",
                                    "The link to the server has ended."});
    EXPECT_EQ(run.carol_log.find("Ready in slot"), std::string::npos) << run.carol_log;
    EXPECT_EQ(run.carol_log.find("Plan: chat"), std::string::npos) << "the plan starts only once joined";
    EXPECT_EQ(messages_read(run.carol.output, s2c_join_reply), 1u) << "one reply, the refusal\n"
                                                                   << run.carol.output;
    EXPECT_NE(run.host_log.find("Joining players must give the server password."), std::string::npos);
    EXPECT_EQ(run.host_log.find("Carol"), std::string::npos) << "never admitted";
    for (const std::string* text :
         {&run.host_log, &run.host.output, &run.alice_log, &run.bob_log, &run.carol_log, &run.carol.output})
        for (const std::string& secret : {server_password, wrong_password})
            EXPECT_EQ(text->find(secret), std::string::npos) << *text;
}

// The message types that any of the runs read (the host reads the clients' rows, the clients the host's).
std::set<int> types_read(std::initializer_list<const Program_run*> runs) {
    std::set<int> types;
    for (const Program_run* run : runs)
        for (int type = 0; type < 64; ++type)
            if (messages_read(run->output, type) > 0) types.insert(type);
    return types;
}

// Every family of messages the fight gives occasion for was read at least once: the clients read the
// host's rows, the host the clients'. A row of alternatives is met by any of them (the axis an agent
// first crosses a cell boundary on goes with where it spawned). The skirmish's host triggers send the rows
// only script operations send: script events with values and with a text, a puff of smoke, a multiplier
// and the turning lever's moves (its motion reaching each newcomer in the full state).
TEST_F(Network_fight, EveryFamilyOfMessagesIsReadAtLeastOnce) {
    const Fight_run& run = *fight;
    const std::set<int> by_clients = types_read({&run.alice, &run.bob, &run.carol});
    const std::set<int> by_host = types_read({&run.host});
    struct Row {
        const char* family;
        bool host_reads;
        std::vector<int> any_of;
    };
    const Row rows[] = {
        {"join request", true, {c2s_join_request}},
        {"scene confirmation", true, {c2s_scene_loaded}},
        {"controls", true, {c2s_action_flags}},
        {"chat", true, {c2s_chat}},
        {"team chat", true, {c2s_team_chat}},
        {"script event", true, {c2s_script_event_0}},
        {"drop", true, {c2s_drop_wielded_item}},
        {"object use", true, {c2s_use_mission_object}},
        {"leaving", true, {c2s_disconnect}},
        {"peer slot", false, {s2c_peer_slot}},
        {"join reply", false, {s2c_join_reply}},
        {"server options", false, {s2c_server_options}},
        {"team info", false, {s2c_team_info}},
        {"player info", false, {s2c_player_info}},
        {"player counters", false, {s2c_player_counters}},
        {"player team", false, {s2c_player_team}},
        {"player troop", false, {s2c_player_troop}},
        {"gold", false, {s2c_player_gold}},
        {"chat", false, {s2c_chat}},
        {"team chat", false, {s2c_team_chat}},
        {"script event", false, {s2c_script_event_0}},
        {"agent creation", false, {s2c_create_agent}},
        {"object creation (a dropped weapon)", false, {s2c_create_mission_object}},
        {"cell steps", false, {s2c_agent_cell_step_x, s2c_agent_cell_step_x + 1, s2c_agent_cell_step_x + 2}},
        {"division leader", false, {s2c_set_division_leader}},
        {"a jump", false, {s2c_agent_jump}},
        {"a kick", false, {s2c_agent_kick}},
        {"a fall (Alice walks off the chest)", false, {s2c_agent_landed}},
        {"an action delay (a blow meets a guard)", false, {s2c_shift_agent_clock}},
        {"sounds", false, {s2c_sound_at_position, s2c_agent_sound, s2c_agent_sound_2}},
        {"a kill", false, {s2c_agent_killed}},
        {"script event with values",
         false,
         {s2c_script_event_0 + 1, s2c_script_event_0 + 2, s2c_script_event_0 + 3, s2c_script_event_0 + 4}},
        {"script event with a text", false, {s2c_script_event_string}},
        {"particles", false, {s2c_particle_system}},
        {"agent multiplier", false, {s2c_agent_multiplier}},
        {"object animation", false, {s2c_animate_mission_object}},
        {"object stopped", false, {s2c_stop_mission_object}},
        {"object placed", false, {s2c_mission_object_frame}},
        {"a moving object in the full state", false, {s2c_mission_object_motion}},
        {"player left", false, {s2c_player_left}},
        {"disconnect", false, {s2c_disconnect}},
    };
    for (const Row& row : rows) {
        const std::set<int>& read = row.host_reads ? by_host : by_clients;
        EXPECT_TRUE(
            std::any_of(row.any_of.begin(), row.any_of.end(), [&](int type) { return read.count(type); }))
            << row.family << (row.host_reads ? " (to the host)" : " (to the clients)");
    }
}

// Alice walks off the chest she asked to be put on: the host tells the other player that her fall
// starts, never Alice herself, whose own program moves her agent.
TEST_F(Network_fight, AFallIsToldToTheOtherPlayersNotToTheOneWhoFalls) {
    const Fight_run& run = *fight;
    EXPECT_NE(run.alice_log.find("Plan: script_event 5"), std::string::npos) << run.alice_log;
    // The host had her standing on the chest's top, 1 m up at (51, 60).
    const Position_log on_host = positions_in(run.host_log);
    EXPECT_TRUE(std::any_of(on_host.begin(), on_host.end(), [](const auto& logged) {
        const Position& p = logged.second;
        return std::hypot(p.x - 51.0f, p.y - 60.0f) < 0.6f && std::fabs(p.z - 1.0f) < 0.05f;
    })) << run.host_log;
    EXPECT_GE(messages_read(run.bob.output, s2c_agent_landed), 1u) << run.bob.output;
    EXPECT_EQ(messages_read(run.alice.output, s2c_agent_landed), 0u) << run.alice.output;
}

// The host's skirmish triggers reach the clients through script events: each player, once in the field,
// reads the score so far; when Alice's agent falls (at the latest as she leaves), Bob reads who fell.
TEST_F(Network_fight, TheHostsTriggersTellThePlayersTheScoreAndWhoFell) {
    const Fight_run& run = *fight;
    EXPECT_NE(run.alice_log.find("Shown: The score stands at 0 to 0."), std::string::npos) << run.alice_log;
    EXPECT_NE(run.bob_log.find("Shown: The score stands at 0 to 0."), std::string::npos) << run.bob_log;
    const bool told = run.bob_log.find("Shown: Alice falls.") != std::string::npos ||
                      run.bob_log.find("Shown: Bob fells Alice.") != std::string::npos ||
                      run.bob_log.find("Shown: Alice fells Bob.") != std::string::npos;
    EXPECT_TRUE(told) << run.bob_log;
}

TEST_F(Network_fight, EachClientSeesTheAgentsWhereTheHostHasThem) {
    const Fight_run& run = *fight;
    const std::string& host_log = run.host_log;
    // Every second both logged, each client's agents stand within 0.5 m of where the host has them;
    // an agent that moved since the second before may trail by what it covers between two packets.
    const Position_log on_host = positions_in(host_log);
    ASSERT_FALSE(on_host.empty()) << host_log;
    for (const auto& [name, log] : {std::pair{"Alice", run.alice_log}, std::pair{"Bob", run.bob_log}}) {
        const Position_log seen = positions_in(log);
        int compared = 0;
        for (const auto& [key, p] : seen) {
            const auto h = on_host.find(key);
            if (h == on_host.end()) continue;
            const auto before = on_host.find({key.first - 1, key.second});
            // Alice on the chest, or just off it: the script put her there, a walk would not, and the
            // clients learn of it a packet later.
            if (h->second.z > 0.5f || (before != on_host.end() && before->second.z > 0.5f)) continue;
            ++compared;
            const bool standing = before != on_host.end() &&
                                  std::hypot(h->second.x - before->second.x, h->second.y - before->second.y,
                                             h->second.z - before->second.z) < 0.01f;
            // Each program logs once in each second of the clock, at a moment of its own within it: on a
            // busy machine the host's and a client's lines of one second lie up to a second apart, so a
            // moving agent is held to the host's path from the second before to the second after.
            float d = std::hypot(p.x - h->second.x, p.y - h->second.y, p.z - h->second.z);
            if (!standing) {
                const auto after = on_host.find({key.first + 1, key.second});
                if (before != on_host.end())
                    d = std::min(d, distance_to_segment(p, before->second, h->second));
                if (after != on_host.end()) d = std::min(d, distance_to_segment(p, h->second, after->second));
            }
            // Each second is compared by the wall clock, but each program's world is where its game clock
            // stands: time a stall lost on the host or on this client (the frame step is capped) puts
            // the two apart by what the agent covers in that time.
            const Around on_both[2] = {around(on_host, key.first, key.second),
                                       around(seen, key.first, key.second)};
            const double lost = time_lost(on_both[0]) + time_lost(on_both[1]);
            const float stalled = static_cast<float>(host_speed(on_both[0]) * lost);
            // Seconds lost to stalls also leave a client showing where the host had the agent that long
            // before: a spawn or a respawn there is a jump no speed covers, so the host's path over those
            // seconds counts as well.
            if (lost > 0.0) {
                const long long lag = static_cast<long long>(std::ceil(lost)) + 1;
                for (long long s = key.first - lag; s < key.first; ++s) {
                    const auto from = on_host.find({s, key.second});
                    if (from == on_host.end()) continue;
                    const auto to = on_host.find({s + 1, key.second});
                    d = std::min(d, to == on_host.end() ? distance_to_segment(p, from->second, from->second)
                                                        : distance_to_segment(p, from->second, to->second));
                }
            }
            EXPECT_LE(d, (standing ? 0.5f : 1.0f) + stalled)
                << name << " at second " << key.first << ", agent " << key.second
                << (standing ? "" : " (moving)") << ", " << lost << " s lost to stalls";
        }
        EXPECT_GE(compared, 10) << name << "'s positions the host logged in the same seconds";
    }
}

} // namespace
