// The network battle starts of the multiplayer screens, with the program's wiring on the bundled
// module: the host's map word, its battle screen and its session, and a port that cannot be had.
#include "platform/net/Net_platform.h"
#include "program/src/data/Script_variables.h"
#include "program/src/missions/Mission.h"
#include "program/src/multiplayer/Packet_layer.h"
#include "program/src/screens/Game_window.h"
#include "program/src/screens/Network_battle_start.h"
#include "tests/program/src/app/Marsh_battle_fixture.h"
#include "tests/support/test_support.h"

#include "qor/core/qorClock.h"

#include <mutex>

namespace {

// Stands in for the battle screen: it only records how it was opened.
struct Battle_window_double : Game_window {
    int notified = 0;
    int builds = 0;
    void notify() override { ++notified; }
    void build() override { ++builds; }
    bool closes_lower_windows() const override { return true; }
};

class Network_battle : public Marsh_battle {
  protected:
    void SetUp() override {
        Marsh_battle::SetUp();
        battle = new Battle_window_double;
        delete window_manager.windows[window_tactical];
        window_manager.windows[window_tactical] = battle;
    }
    void TearDown() override {
        window_manager.delete_all_windows();
        Network_context& net = network_context();
        Network_manager::signal_stop(net);
        if (net.thread.valid()) wait_for_thread(net.thread);
        net.manager.mode = network_mode_none;
        net.manager.server.game_port = default_game_port;
        Marsh_battle::TearDown();
    }
    // The next map as the server screen's presentation announces it.
    void announce_skirmish(int mode, std::uint16_t port) {
        Network_context& net = network_context();
        net.manager.mode = mode;
        net.manager.server.game_port = port;
        net.session.next_map = field_site();
        net.session.next_map_type = find_by_id(
            mission_template_count, [](int i) { return std::string(mission_templates[i].id.c_str()); },
            "mp_skirmish");
        net.session.map_change_pending = true;
        ASSERT_GE(net.session.next_map, 0);
        ASSERT_GE(net.session.next_map_type, 0);
    }
    Battle_window_double* battle = nullptr;
};

TEST_F(Network_battle, TheHostDrawsTheMapWordOpensTheBattleScreenAndHosts) {
    ASSERT_NO_FATAL_FAILURE(announce_skirmish(network_mode_dedicated, 0));
    reset_random_generators();
    const int expected_word = random_draw();
    reset_random_generators();
    ASSERT_TRUE(start_hosted_battle());
    Network_context& net = network_context();
    EXPECT_EQ(net.session.current_map_word, expected_word);
    EXPECT_EQ(net.session.current_map, field_site());
    EXPECT_FALSE(net.session.map_change_pending);
    EXPECT_TRUE(has_current_mission());
    EXPECT_EQ(window_manager.current_window_id(), window_tactical);
    EXPECT_EQ(battle->return_window, NO_RETURN_WINDOW);
    EXPECT_EQ(battle->notified, 1);
    EXPECT_EQ(battle->builds, 1);
    EXPECT_TRUE(Network_manager::is_thread_running(net));
    EXPECT_EQ(net.session.slot(net.session.own_slot).admission_kind, 3);
    EXPECT_EQ(trigger_parameters[0], net.session.own_slot) << "the -15 triggers see the host's slot";
}

TEST_F(Network_battle, AHostWhosePortIsTakenEndsTheProgram) {
    const int taken = platform::open_datagram_socket(0, 0);
    ASSERT_GE(taken, 0);
    ASSERT_NO_FATAL_FAILURE(announce_skirmish(network_mode_server, platform::bound_port(taken)));
    try {
        start_hosted_battle();
        ADD_FAILURE() << "hosting on a taken port went on";
    } catch (const Fatal_error_exception& e) {
        EXPECT_STREQ(e.what(), "Server could not be started due to a network error. Quitting...");
    }
    EXPECT_EQ(window_manager.current_window_id(), window_tactical) << "the battle screen opened first";
    EXPECT_FALSE(Network_manager::is_thread_running(network_context()));
    platform::close_socket(taken);
}

} // namespace

namespace {

TEST_F(Network_battle, AJoiningClientStartsTheAnnouncedBattleAfterFourFrames) {
    ASSERT_NO_FATAL_FAILURE(announce_skirmish(network_mode_client, 0));
    Network_context& net = network_context();
    net.session.next_map_word = 1234;
    int wait = 0;
    for (int frame = 1; frame <= 3; ++frame) {
        EXPECT_FALSE(start_joined_battle(wait)) << frame;
        EXPECT_EQ(window_manager.current_window_id(), -1) << frame;
    }
    EXPECT_TRUE(start_joined_battle(wait));
    EXPECT_EQ(net.session.current_map, field_site());
    EXPECT_EQ(net.session.current_map_word, 1234) << "the server's word, no draw of our own";
    EXPECT_FALSE(net.session.map_change_pending);
    EXPECT_EQ(window_manager.current_window_id(), window_tactical);
    EXPECT_FALSE(start_joined_battle(wait)) << "nothing announced any more";
}

// The program's game port answers a server's scene the way the client handlers need.
TEST_F(Network_battle, AServersSceneNameThatIsNoPlainIdCannotBeLoaded) {
    Multiplayer_game_port& port = network_context().port();
    EXPECT_EQ(port.find_or_load_user_scene("../../etc/passwd", 0, 0), -2);
    EXPECT_EQ(port.find_or_load_user_scene("", 0, 0), -2);
    EXPECT_EQ(port.find_or_load_user_scene("scn_nowhere", 1, 2), -1) << "a plain name is fetched";
}

} // namespace

namespace {

// The bundled skirmish on a dedicated host: each player who confirms the scene goes to the other side
// than the one before, with that side's troop; the next frame's spawn pass makes the agents, which take
// their troop's items; a player whose agent died has one again 3 s later.
TEST_F(Network_battle, TheSkirmishSidesItsPlayersAndBringsTheDeadBack) {
    ASSERT_NO_FATAL_FAILURE(announce_skirmish(network_mode_dedicated, 0));
    ASSERT_TRUE(start_hosted_battle());
    Network_context& net = network_context();
    Mission& mission = current_mission();
    const auto troop_id = [&](const char* id) {
        return find_by_id(
            game->troop_count, [&](int i) { return std::string(game->troops[i].id.c_str()); }, id);
    };
    const int troops[2] = {troop_id("trp_duel_swordsman"), troop_id("trp_duel_spearman")};
    ASSERT_GE(troops[0], 0);
    ASSERT_GE(troops[1], 0);
    int slots[2] = {-1, -1};
    {
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        for (int i = 0; i < 2; ++i) {
            slots[i] = net.session.add_player_slot(9, 0x0200007F, static_cast<std::uint16_t>(6000 + i));
            Player_join_data join;
            join.name = i == 0 ? "Wren" : "Ash";
            ASSERT_TRUE(net.session.admit_player(1, join, slots[i]));
            net.session.slot(slots[i]).ready = 1;
            net.port().player_ready(slots[i]);
        }
    }
    const auto agent_of = [&](int slot) {
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        return mission.agent_at(net.session.slot(slot).agent);
    };
    const auto step = [&](float seconds) {
        Clocks[application_clock] += static_cast<std::int64_t>(seconds * static_cast<float>(ticks_per_unit));
        mission.update_frame(seconds, true);
    };
    step(0.05f);
    for (int i = 0; i < 2; ++i) {
        const Agent* a = agent_of(slots[i]);
        ASSERT_NE(a, nullptr) << i;
        EXPECT_EQ(a->life_state, life_alive);
        EXPECT_EQ(a->team, i);
        EXPECT_EQ(a->troop_no, troops[i]);
        EXPECT_EQ(a->player_no, slots[i]);
        EXPECT_GE(a->wielded_item[0], 0) << "a weapon of the troop in hand";
        EXPECT_GE(a->items[5].kind, 0) << "the troop's body armour";
    }
    const Agent* swordsman = agent_of(slots[0]);
    EXPECT_GE(swordsman->wielded_item[1], 0) << "its shield on the other arm";

    const int first_agent = swordsman->id;
    Network_server(net).kill_player_agent(slots[0]);
    EXPECT_NE(agent_of(slots[0])->life_state, life_alive);
    for (int frame = 0; frame < 14; ++frame)
        step(0.2f); // 2.8 s
    EXPECT_EQ(agent_of(slots[0])->id, first_agent) << "not yet";
    for (int frame = 0; frame < 3; ++frame)
        step(0.2f);
    const Agent* again = agent_of(slots[0]);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->id, first_agent);
    EXPECT_EQ(again->life_state, life_alive);
    EXPECT_EQ(again->team, 0);
    EXPECT_EQ(again->troop_no, troops[0]);
    EXPECT_EQ(agent_of(slots[1])->life_state, life_alive) << "the other player is left alone";
}

} // namespace
