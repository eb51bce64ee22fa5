// The network battle starts of the multiplayer screens, with the program's wiring on the bundled
// module: the host's map word, its battle screen and its session, and a port that cannot be had.
#include "platform/net/Net_platform.h"
#include "program/src/driver/Start_window.h"
#include "program/src/agents/Agent_equipment.h"
#include "program/src/agents/Blow.h"
#include "program/src/agents/Missile.h"
#include "program/src/combat/Blows.h"
#include "program/src/combat/Team.h"
#include "program/src/combat/Team_relations.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Script.h"
#include "program/src/data/Skill_numbers.h"
#include "program/src/data/Troop.h"
#include "program/src/missions/Battle_screen.h"
#include "program/src/data/Script_variables.h"
#include "program/src/missions/Entry_point_choice.h"
#include "program/src/missions/Mission.h"
#include "program/src/multiplayer/Mission_link.h"
#include "program/src/multiplayer/Mission_messages.h"
#include "program/src/multiplayer/Multiplayer_profile.h"
#include "program/src/multiplayer/Packet_layer.h"
#include "program/src/multiplayer/Session_scenes.h"
#include "program/src/multiplayer/Session_scripts.h"
#include "program/src/multiplayer/Status_listener.h"
#include "program/src/screens/Game_window.h"
#include "program/src/screens/Hosted_presentation_windows.h"
#include "program/src/screens/Multiplayer_client_window.h"
#include "program/src/screens/Network_battle_start.h"
#include "program/src/screens/Profile_window.h"
#include "program/src/services/Program_context.h"
#include "program/src/shell/Config.h"
#include "program/src/driver/Frame_step.h"
#include "tests/program/src/app/Marsh_battle_fixture.h"
#include "tests/program/src/app/Program_runner.h"
#include "tests/support/Message_delivery.h"
#include "tests/support/test_support.h"
#include "tests/program/src/script/script_test_support.h"

#include "qor/ui/Ui_input.h"
#include "qor/core/App_globals.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Safe_format.h"
#include "qor/core/qorClock.h"
#include "qor/ui/Presentation_runtime.h"
#include "qor/ui/qorTable_widget.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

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
    // A joined player admitted to the host's session and ready, as the scene confirmation leaves it; its
    // slot, or -1. The caller holds the session lock.
    static int admit_ready_player(const char* name, std::uint16_t port) {
        Network_context& net = network_context();
        const int slot = net.session.add_player_slot(9, 0x0200007F, port);
        Player_join_data join;
        join.name = name;
        if (slot < 0 || !net.session.admit_player(1, join, slot)) return -1;
        net.session.slot(slot).ready = 1;
        return slot;
    }
    // The agent a session slot plays, read under the session's lock; null when it has none.
    static Agent* slot_agent(int slot) {
        Network_context& net = network_context();
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        return current_mission().agent_at(net.session.slot(slot).agent);
    }
    // One mission frame of the given length, with the application clock moved on by as much.
    static void step_frame(float seconds) {
        Clocks[application_clock] += static_cast<std::int64_t>(seconds * static_cast<float>(ticks_per_unit));
        current_mission().update_frame(seconds, true);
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
    EXPECT_EQ(trigger_parameters()[0], net.session.own_slot) << "the -15 triggers see the host's slot";
}

// What a browser and the status page learn of the bundled skirmish: the names of its map and game type
// (game scripts 37 and 38) and two module settings (script 40): the player limit, then the respawn delay.
TEST_F(Network_battle, TheHostNamesItsMapAndGameTypeAndGivesTwoModuleSettings) {
    ASSERT_NO_FATAL_FAILURE(announce_skirmish(network_mode_dedicated, 0));
    ASSERT_TRUE(start_hosted_battle());
    Network_context& net = network_context();
    const int type = net.session.current_map_type;
    EXPECT_EQ(script_name(37, net.session.current_map), "Marsh Field");
    EXPECT_EQ(script_name(38, type), "Skirmish");
    net.session.player_limit[0] = 24;
    std::int64_t value = -1;
    ASSERT_TRUE(module_setting(type, 0, value));
    EXPECT_EQ(value, 24);
    ASSERT_TRUE(module_setting(type, 1, value));
    EXPECT_EQ(value, 3);
    EXPECT_FALSE(module_setting(type, 2, value)) << "two settings, then the end of the list";

    // A script whose one setting needs 64 bits: the session and the status page give it whole.
    const int script =
        script_table.game_script_codes[script_game_get_multiplayer_server_option_for_mission_template];
    ASSERT_GE(script, 0);
    constexpr std::int64_t wide = 5000000000;
    load_ops(script_table.scripts[script].block, {{op_store_parameter_2, {reg(1)}},
                                                  {op_equal, {reg(1), 0}},
                                                  {op_assign, {reg(0), wide}},
                                                  {op_set_result, {1}}});
    ASSERT_TRUE(module_setting(type, 0, value));
    EXPECT_EQ(value, wide);
    std::string status;
    write_server_stats(net, status);
    EXPECT_NE(status.find("<ModuleSetting0>5000000000</ModuleSetting0>\n</ServerStats>"), std::string::npos)
        << status;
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

// The shutdown stops the host's thread before the game and the mission go, which it reads until its
// goodbyes are out. On a busy machine that takes longer than a stop used to wait (2 s): here the thread is
// held at the session's lock until the stop says it waits on, and the stop returns only once the thread
// has ended.
TEST_F(Network_battle, StoppingTheNetworkThreadWaitsForItHoweverLongItTakes) {
    ASSERT_NO_FATAL_FAILURE(announce_skirmish(network_mode_dedicated, 0));
    ASSERT_TRUE(start_hosted_battle());
    Network_context& net = network_context();
    ASSERT_TRUE(Network_manager::is_thread_running(net));
    Engine_log.reset();
    const std::string waiting = "Network thread has not ended after 2000 ms; waiting for it.\n";
    std::atomic<bool> stopped{false};
    std::atomic<bool> holding{false};
    std::thread slow_side([&] {
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        holding = true;
        for (;;) {
            {
                std::lock_guard<std::recursive_mutex> guard(Engine_log.lock);
                if (std::string(Engine_log.buffer.c_str()).find(waiting) != std::string::npos) break;
            }
            if (stopped) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    while (!holding)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    program_context().driver().end_session_by_player();
    const bool running = Network_manager::is_thread_running(net);
    stopped = true;
    slow_side.join();
    EXPECT_FALSE(running) << "the stop returned while the network thread still ran";
    EXPECT_NE(std::string(Engine_log.buffer.c_str()).find(waiting), std::string::npos)
        << Engine_log.buffer.c_str();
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

// The same through the server browser: while a joined client waits in it, the map the server announced
// opens the battle screen on the fourth frame of the browser.
TEST_F(Network_battle, TheBrowserOfAJoinedClientOpensTheBattleOnTheFourthFrame) {
    Network_context& net = network_context();
    {
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        net.session.profiles.emplace_back(qorString("Ayla"), 0);
        net.session.current_profile = 0;
    }
    auto* browser = new Multiplayer_client_window;
    delete window_manager.windows[window_multiplayer_client];
    window_manager.windows[window_multiplayer_client] = browser;
    window_manager.switch_to_window(window_multiplayer_client);
    ASSERT_EQ(window_manager.current_window_id(), window_multiplayer_client);
    ASSERT_NE(browser->server_table, nullptr);
    browser->browse_request = -1;
    {
        // Joined: the server's slot in use, no browse; then the server announces its map.
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        net.session.browsing = false;
        ASSERT_EQ(net.session.add_player_slot(77, platform::loopback_address(), 7240), 0);
    }
    window_manager.update_current_window(0.016f);
    ASSERT_NO_FATAL_FAILURE(announce_skirmish(network_mode_client, 0));
    net.session.next_map_word = 1234;
    for (int frame = 1; frame <= 3; ++frame) {
        window_manager.update_current_window(0.016f);
        EXPECT_EQ(window_manager.current_window_id(), window_multiplayer_client) << frame;
    }
    window_manager.update_current_window(0.016f);
    EXPECT_EQ(window_manager.current_window_id(), window_tactical);
    EXPECT_EQ(battle->notified, 1);
    EXPECT_EQ(net.session.current_map, field_site());
    EXPECT_EQ(net.session.current_map_word, 1234);
    EXPECT_FALSE(net.session.map_change_pending);
    std::lock_guard<std::recursive_mutex> lock(net.session_lock);
    net.session.reset();
    net.session.profiles.clear();
    net.session.current_profile = -1;
}

// A server's scene is looked up the way the client handlers need.
TEST_F(Network_battle, AServersSceneNameThatIsNoPlainIdCannotBeLoaded) {
    EXPECT_EQ(find_or_load_session_scene("../../etc/passwd", 0, 0), -2);
    EXPECT_EQ(find_or_load_session_scene("", 0, 0), -2);
    EXPECT_EQ(find_or_load_session_scene("scn_nowhere", 1, 2), -1) << "a plain name is fetched";
}

} // namespace

namespace {

// The bundled skirmish on a dedicated host: each player who confirms the scene goes to the other side
// than the one before, with that side's troop and 500 gold, at the entry point the choice of the
// crowding and the markers gives; the next frame's spawn pass makes the agents, which take their
// troop's items; a kill pays the killer's player 100; a player whose agent died has one again 3 s later.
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
    int chosen[2] = {-1, -1};
    {
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        for (int i = 0; i < 2; ++i) {
            slots[i] = admit_ready_player(i == 0 ? "Wren" : "Ash", static_cast<std::uint16_t>(6000 + i));
            ASSERT_GE(slots[i], 0);
            // The script's choice is the first draw of its trigger: the same draws give the same point.
            const std::uint32_t seed = Random_seed;
            chosen[i] = choose_entry_point(mission, i, 0);
            Random_seed = seed;
            player_ready(net, slots[i]);
            EXPECT_EQ(net.session.slot(slots[i]).gold, 500) << i;
            EXPECT_EQ(net.session.slot(slots[i]).spawn_entry, chosen[i]) << i;
        }
    }
    ASSERT_GE(chosen[0], 0);
    // The template's entries 0-63 name the scene's entry points of the same numbers.
    const qorVector first_point = mission.entry_points[chosen[0]].placed.o;
    step_frame(0.05f);
    for (int i = 0; i < 2; ++i) {
        const Agent* a = slot_agent(slots[i]);
        ASSERT_NE(a, nullptr) << i;
        EXPECT_EQ(a->life_state, life_alive);
        EXPECT_EQ(a->team, i);
        EXPECT_EQ(a->troop_no, troops[i]);
        EXPECT_EQ(a->player_no, slots[i]);
        EXPECT_GE(a->wielded_item[0], 0) << "a weapon of the troop in hand";
        EXPECT_GE(a->items[5].kind, 0) << "the troop's body armour";
    }
    const Agent* swordsman = slot_agent(slots[0]);
    EXPECT_GE(swordsman->wielded_item[1], 0) << "its shield on the other arm";
    EXPECT_NEAR(swordsman->position.x, first_point.x, 0.01f);
    EXPECT_NEAR(swordsman->position.y, first_point.y, 0.01f);

    const int first_agent = swordsman->id;
    const std::int32_t nowhere[3] = {-10000, -10000, -10000};
    slot_agent(slots[0])->die(slot_agent(slots[1])->id, 0, nowhere, qorVector{});
    EXPECT_NE(slot_agent(slots[0])->life_state, life_alive);
    EXPECT_EQ(net.session.slot(slots[1]).gold, 600) << "the killer's player is paid";
    EXPECT_EQ(net.session.slot(slots[0]).gold, 500);
    for (int frame = 0; frame < 14; ++frame)
        step_frame(0.2f); // 2.8 s
    EXPECT_EQ(slot_agent(slots[0])->id, first_agent) << "not yet";
    for (int frame = 0; frame < 3; ++frame)
        step_frame(0.2f);
    const Agent* again = slot_agent(slots[0]);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->id, first_agent);
    EXPECT_EQ(again->life_state, life_alive);
    EXPECT_EQ(again->team, 0);
    EXPECT_EQ(again->troop_no, troops[0]);
    const int entry = net.session.slot(slots[0]).spawn_entry;
    ASSERT_TRUE(entry >= 0 && entry < 64) << entry;
    const qorVector& point = mission.entry_points[entry].placed.o;
    EXPECT_LT(std::hypot(again->position.x - point.x, again->position.y - point.y), 10.0f)
        << "by the entry point chosen for it";
    EXPECT_EQ(slot_agent(slots[1])->life_state, life_alive) << "the other player is left alone";
}

// A host whose user plays is player 0 of its own session: its agent is armed like any joined player's, a
// blow that fells it pays the player who struck it, and it stands again 3 s later.
TEST_F(Network_battle, TheHostingPlayersAgentIsArmedPaysItsKillerAndComesBack) {
    ASSERT_NO_FATAL_FAILURE(announce_skirmish(network_mode_server, 0));
    ASSERT_TRUE(start_hosted_battle());
    Network_context& net = network_context();
    const int own = net.session.own_slot;
    ASSERT_EQ(own, 0);
    int joined = -1;
    {
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        joined = admit_ready_player("Ash", 6000);
        ASSERT_GE(joined, 0);
        player_ready(net, joined);
    }
    ASSERT_GT(joined, own);
    step_frame(0.05f);
    for (const int slot : {own, joined}) {
        const Agent* a = slot_agent(slot);
        ASSERT_NE(a, nullptr) << slot;
        EXPECT_EQ(a->player_no, slot);
        EXPECT_GE(a->wielded_item[0], 0) << slot << ": a weapon of the troop in hand";
        EXPECT_GE(a->items[5].kind, 0) << slot << ": the troop's body armour";
    }
    const int first_agent = slot_agent(own)->id;
    const std::int32_t nowhere[3] = {-10000, -10000, -10000};
    slot_agent(own)->die(slot_agent(joined)->id, 0, nowhere, qorVector{});
    EXPECT_EQ(net.session.slot(joined).gold, 600) << "the killer's player is paid";
    for (int frame = 0; frame < 17; ++frame)
        step_frame(0.2f); // 3.4 s
    const Agent* again = slot_agent(own);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->id, first_agent);
    EXPECT_EQ(again->life_state, life_alive);
    EXPECT_GE(again->wielded_item[0], 0) << "armed again";
}

} // namespace

namespace {

// The skirmish marks each side's ground for the spawn choice once the mission has started: the post by
// the western start is side 0's marker, the hut east of the fence side 1's. Without them the choice
// knows no side, and the entry points the scene leaves unplaced (laid out around the field's middle,
// east of the fence) win as often as the two placed ones of a side.
TEST_F(Network_battle, TheSkirmishMarksEachSidesGroundAndTheSpawnChoiceKeepsToIt) {
    ASSERT_NO_FATAL_FAILURE(announce_skirmish(network_mode_dedicated, 0));
    ASSERT_TRUE(start_hosted_battle());
    const Mission& mission = current_mission();
    const auto prop_kind = [](const char* id) {
        return find_by_id(
            scene_prop_kind_count, [](int i) { return std::string(scene_prop_kinds[i].id.c_str()); }, id);
    };
    EXPECT_EQ(mission.team_marker_kinds[0], prop_kind("spr_marsh_post"));
    EXPECT_EQ(mission.team_marker_kinds[1], prop_kind("spr_reed_hut"));
    constexpr float fence_x = 84.0f;
    const float expected_x[2] = {53.0f, 90.0f};
    for (int i = 0; i < 2; ++i) {
        const Mission_object_record* marker =
            mission.mission_objects.checked_record_at(mission.team_markers[i]);
        ASSERT_NE(marker, nullptr) << i;
        EXPECT_EQ(marker->sub_kind_id, mission.team_marker_kinds[i]) << i;
        EXPECT_NEAR(marker->frame.o.x, expected_x[i], 0.01f) << i;
    }
    EXPECT_EQ(mission.team_markers[2], -1) << "the list ends after the two";

    // Over many draws each side starts on its own half of the fence more often than not (side 0 about
    // three times in four: its two placed entry points win whenever the draw samples one of them;
    // without markers hardly ever).
    int own_half[2] = {0, 0};
    constexpr int draws = 40;
    for (int draw = 0; draw < draws; ++draw)
        for (int team = 0; team < 2; ++team) {
            const int entry = choose_entry_point(mission, team, 0);
            ASSERT_TRUE(entry >= 0 && entry < 64) << entry;
            const bool west = mission.entry_points[entry].placed.o.x < fence_x;
            own_half[team] += west == (team == 0) ? 1 : 0;
        }
    EXPECT_GT(own_half[0], draws / 2);
    EXPECT_GT(own_half[1], draws / 2);
}

} // namespace

namespace {

// The session's own calls answer from the running battle: the scene change the battle screen has
// pending, the screen that shows messages, the team relations, the Team records, the equipment, the
// announcements and the clearing of the mission.
TEST_F(Network_battle, TheSessionsCallsAnswerFromTheRunningBattle) {
    ASSERT_NO_FATAL_FAILURE(announce_skirmish(network_mode_dedicated, 0));
    ASSERT_TRUE(start_hosted_battle());
    Network_context& net = network_context();
    Mission& mission = current_mission();
    Battle_screen_globals& screen = battle_screen_globals();
    const int own = net.session.own_slot;
    // A player of the levies with an agent: an item of its troop, and one it lacks.
    const int agent = session.spawn_soldier(mission, levy, 0, 60.0f, 60.0f, 0.0f);
    ASSERT_GE(agent, 0);
    Agent& soldier = *mission.agent_at(agent);
    Multiplayer_player player;
    player.troop = levy;
    player.agent = agent;
    const Troop& levies = game->troops[levy];
    int carried = -1;
    int lacked = -1;
    for (int k = 1; k < item_kind_count; ++k) {
        const Item item{k};
        if (!item_kinds[k].is_weapon() || is_ammunition_type(item_kinds[k].get_type())) continue;
        const auto holds = [k](const Item& i) { return i.kind == k; };
        const bool carries = std::any_of(std::begin(levies.equipment), std::end(levies.equipment), holds) ||
                             std::any_of(std::begin(levies.inventory), std::end(levies.inventory), holds);
        if (carries && levies.meets_item_difficulty(item) && carried < 0) carried = k;
        if (!carries && item_kinds[k].price > 0 && lacked < 0) lacked = k;
    }
    ASSERT_GE(carried, 0);
    ASSERT_GE(lacked, 0);
    const auto carry_only = [&soldier](int kind, std::uint8_t marked) {
        for (int i = 0; i < 8; ++i)
            soldier.items[i] = Item{};
        soldier.items[0].set_kind(kind);
        soldier.item_usable[0] = marked;
    };
    const std::int32_t everyone[1] = {-1};
    const std::int32_t unknown_order[2] = {999, -1};
    int admitted = -1;
    struct Case {
        const char* name;
        std::function<void()> set;
        std::function<bool()> answer;
        bool expected;
    };
    const Case cases[] = {
        {"a scene change pending", [&] { screen.scene_change_pending = 1; },
         [] { return scene_change_pending(); }, true},
        {"no scene change pending", [&] { screen.scene_change_pending = 0; },
         [] { return scene_change_pending(); }, false},
        {"the battle screen is up", [] {},
         [] { return program_context().game_windows().battle_shows_messages(); }, true},
        {"the battle screen has closed", [] { window_manager.pop_window(); },
         [] { return program_context().game_windows().battle_shows_messages(); }, false},
        {"a team allied to itself", [&] { mission.team_relations[1].relation[1] = 1; },
         [] { return team_self_friendly(1); }, true},
        {"a team hostile to itself", [&] { mission.team_relations[1].relation[1] = -1; },
         [] { return team_self_friendly(1); }, false},
        {"an admitted player's slot has its Team record afresh",
         [&] {
             std::lock_guard<std::recursive_mutex> lock(net.session_lock);
             admitted = net.session.add_player_slot(9, 0x0200007F, 6300);
             Team* team = battle_team(admitted);
             if (!team) return;
             team->number = 0;
             team->divisions.clear();
             Player_join_data join;
             join.name = "Wren";
             net.session.admit_player(1, join, admitted);
         },
         [&] {
             const Team* team = battle_team(admitted);
             return team && team->number == admitted && team->divisions.size() == default_division_count;
         },
         true},
        {"an unmarked item of the troop is the spawn equipment",
         [&] {
             carry_only(carried, 0);
             player.record_equipment();
         },
         [&] { return player.spawn_items[0] == carried && player.spawn_items[8] == -1; }, true},
        {"a marked item is not",
         [&] {
             carry_only(carried, 1);
             player.record_equipment();
         },
         [&] { return player.spawn_items[0] == -1; }, true},
        {"a marked item the troop lacks is paid for", [&] { carry_only(lacked, 1); },
         [&] { return player.equipment_cost() == item_kinds[lacked].price; }, true},
        {"a marked item of the troop is not", [&] { carry_only(carried, 1); },
         [&] { return player.equipment_cost() == 0; }, true},
        {"a selection announced to everyone", [] {}, [&] { return announce_order(own, 0, everyone, 1); },
         true},
        {"an order without a known order code", [] {},
         [&] { return announce_order(own, 1, unknown_order, 2); }, false},
        {"the mission cleared leaves no agent", [] {},
         [&] {
             clear_mission_agents_and_objects();
             return mission.agents.first_used() == mission.agents.count;
         },
         true},
    };
    for (const Case& c : cases) {
        c.set();
        EXPECT_EQ(c.answer(), c.expected) << c.name;
    }
    mission.team_relations[1].relation[1] = 1;
}

// Team chat needs the speaker's team allied to itself in the battle's relations: a team a script made
// hostile to itself hears none.
TEST_F(Network_battle, TeamChatReachesOnlyATeamAlliedToItself) {
    ASSERT_NO_FATAL_FAILURE(announce_skirmish(network_mode_dedicated, 0));
    ASSERT_TRUE(start_hosted_battle());
    Network_context& net = network_context();
    std::lock_guard<std::recursive_mutex> lock(net.session_lock);
    int slots[2] = {-1, -1};
    for (int i = 0; i < 2; ++i) {
        slots[i] = admit_ready_player(i == 0 ? "Wren" : "Ash", static_cast<std::uint16_t>(6100 + i));
        ASSERT_GE(slots[i], 0);
        net.session.slot(slots[i]).team = 1;
    }
    for (const int relation : {-1, 1}) {
        current_mission().team_relations[1].relation[1] = relation;
        net.session.slot(slots[1]).outgoing.clear();
        Network_manager::post_team_chat(net, slots[0], "hold the ford");
        const auto& outgoing = net.session.slot(slots[1]).outgoing;
        const bool heard = std::any_of(outgoing.begin(), outgoing.end(),
                                       [](const Network_message& m) { return m.type == s2c_team_chat; });
        EXPECT_EQ(heard, relation == 1) << relation;
    }
}

// A missile's critical hit: the module's three critical variables (a sure draw for an archer of power
// draw 1) and a shooter and a target, enemies, on the marsh field.
struct Critical_shot {
    int shooter = -1, target = -1, missile = -1;
};
void set_critical_variables(int& count_before) {
    count_before = Game_variables.count;
    const std::pair<const char*, const char*> values[] = {{"skill_critical_chance", "1.5"},
                                                          {"skill_critical_damage_multiplier", "2"},
                                                          {"skill_critical_velocity_multiplier", "1.5"}};
    for (const auto& [key, value] : values) {
        Ini_pair& pair = Game_variables.pairs[Game_variables.count++];
        pair.key = key;
        pair.value = value;
    }
}
// The shooter's first launcher and the ammunition it shoots; false without them.
bool launcher_and_ammo(const Agent& agent, Item& launcher, Item& ammo) {
    launcher = ammo = Item{};
    for (const Item& item : agent.items) {
        const Item_kind* kind = item.get_kind();
        if (!kind) continue;
        if (kind->get_type() == item_type_bow && !launcher.get_kind()) launcher = item;
        if (kind->get_type() == item_type_arrows && !ammo.get_kind()) ammo = item;
    }
    return launcher.get_kind() && ammo.get_kind();
}
// An arrow of the shooter that strikes the target's chest; the missile pool's missiles after the blow.
std::vector<int> strike_critically(Mission& mission, const Critical_shot& shot) {
    Agent& shooter = *mission.agent_at(shot.shooter);
    Agent& target = *mission.agent_at(shot.target);
    Blow blow;
    blow.attacker = shooter.id;
    blow.missile = mission.missiles.record_at(shot.missile);
    blow.missile_position = target.position.add(qorVector{0.0f, -0.3f, 1.3f, 0.0f});
    blow.missile_direction = qorVector{0.0f, 1.0f, 0.0f, 0.0f};
    blow.position = blow.missile_position;
    blow.direction = blow.push_direction = blow.missile_direction;
    blow.bone = 12;
    blow.raw_damage = 20.0f;
    blow.damage_type = 1;
    resolve_blow(shooter.id, target.id, blow);
    std::vector<int> ids;
    for (int id = mission.missiles.first_used(); id < mission.missiles.count; mission.missiles.next_used(id))
        ids.push_back(id);
    return ids;
}

// A critical hit of a missile launches a second one half a metre on from where the first struck, with
// its launcher, ammunition and shooter and its velocity times the multiplier. A host tells every player
// of it in exactly one create-missile message; a battle without a network tells no one, whatever a
// session left behind holds.
TEST_F(Network_battle, ACriticalMissileHitLaunchesASecondMissileThatOnlyAHostSends) {
    int slots[2] = {-1, -1}; // the host's two players, left in the session for the battle after it
    for (const bool hosted : {true, false}) {
        SCOPED_TRACE(hosted ? "hosted" : "single player");
        if (hosted) {
            ASSERT_NO_FATAL_FAILURE(announce_skirmish(network_mode_dedicated, 0));
            ASSERT_TRUE(start_hosted_battle());
        } else {
            Network_context& net = network_context();
            Network_manager::signal_stop(net);
            if (net.thread.valid()) wait_for_thread(net.thread);
            net.manager.mode = network_mode_none;
            ASSERT_NE(session.start_empty_marsh_field(), nullptr);
        }
        Network_context& net = network_context();
        Mission& mission = current_mission();
        if (hosted) {
            std::lock_guard<std::recursive_mutex> lock(net.session_lock);
            for (int i = 0; i < 2; ++i) {
                slots[i] = admit_ready_player(i == 0 ? "Wren" : "Ash", static_cast<std::uint16_t>(6200 + i));
                ASSERT_GE(slots[i], 0);
            }
        }
        Critical_shot shot;
        shot.shooter = session.spawn_soldier(mission, archer, 0, 60.0f, 60.0f, 0.0f);
        shot.target = session.spawn_soldier(mission, levy, 1, 60.0f, 70.0f, 3.14159f);
        ASSERT_GE(shot.shooter, 0);
        ASSERT_GE(shot.target, 0);
        Agent& shooter = *mission.agent_at(shot.shooter);
        ASSERT_TRUE(shooter.is_enemy_of(*mission.agent_at(shot.target)));
        Item launcher, ammo;
        ASSERT_TRUE(launcher_and_ammo(shooter, launcher, ammo)) << "the archer's bow and arrows";
        const qorVector from = shooter.position.add(qorVector{0.0f, 0.0f, 1.5f, 0.0f});
        const qorVector along{0.0f, 1.0f, 0.05f, 0.0f};
        shot.missile = mission.add_missile(false, from, along, along, launcher, ammo, shooter.id, 40.0f, -1);
        ASSERT_GE(shot.missile, 0);
        const qorVector struck_velocity = mission.missiles.record_at(shot.missile)->get_velocity();

        int variables = 0;
        set_critical_variables(variables);
        const int skill_before = game->get_troop_skill_level(archer, skill_power_draw, false);
        game->troops[archer].set_skill(skill_power_draw, 1);
        {
            std::lock_guard<std::recursive_mutex> lock(net.session_lock);
            for (const int slot : slots)
                net.session.slot(slot).outgoing.clear();
        }
        const std::vector<int> missiles = strike_critically(mission, shot);
        game->troops[archer].set_skill(skill_power_draw, skill_before);
        Game_variables.count = variables;

        ASSERT_EQ(missiles.size(), 2u) << "the struck arrow and the critical one";
        const int second = missiles[0] == shot.missile ? missiles[1] : missiles[0];
        const Missile& critical = *mission.missiles.record_at(second);
        EXPECT_EQ(critical.launcher.kind, launcher.kind);
        EXPECT_EQ(critical.ammo.kind, ammo.kind);
        EXPECT_EQ(critical.shooter, shooter.id);
        // Launched with the struck arrow's velocity times 1.5: its direction and 1.5 times its speed.
        qorVector struck_direction = struck_velocity;
        const float struck_speed = struck_direction.normalize();
        EXPECT_NEAR(critical.launch_speed, 1.5f * struck_speed, 0.01f);
        EXPECT_NEAR(critical.launch_direction.x, struck_direction.x, 1e-4f);
        EXPECT_NEAR(critical.launch_direction.y, struck_direction.y, 1e-4f);
        EXPECT_NEAR(critical.launch_direction.z, struck_direction.z, 1e-4f);
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        for (const int slot : slots) {
            const auto& outgoing = net.session.slot(slot).outgoing;
            EXPECT_EQ(std::count_if(outgoing.begin(), outgoing.end(),
                                    [](const Network_message& m) { return m.type == s2c_create_missile; }),
                      hosted ? 1 : 0)
                << "slot " << slot;
        }
    }
}

// A client takes the host's messages about its battle: a cleared mission leaves it without agents and
// spawned objects, an order announcement shows the ordering player's line, and the blood of a hit
// springs from the point the host names.
TEST_F(Network_battle, AClientClearsItsMissionShowsTheHostsOrderLineAndBleedsWhereTheHitWas) {
    ASSERT_NO_FATAL_FAILURE(announce_skirmish(network_mode_client, 0));
    Network_context& net = network_context();
    net.session.next_map_word = 1234;
    int wait = 0;
    for (int frame = 0; frame < 4 && !start_joined_battle(wait); ++frame) {
    }
    ASSERT_TRUE(has_current_mission());
    Mission& mission = current_mission();
    {
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        net.session.client_mode = true;
        net.session.own_slot = 3;
        net.session.slot(3).set_state(slot_active);
        net.session.slot(3).name = "Ayla";
    }
    UI_manager.ui_enabled = true;
    UI_manager.history.clear();
    Network_manager server;
    server.id_widths = net.manager.id_widths;

    const std::int32_t everyone[1] = {-1};
    Network_message order;
    order.init();
    server.build_s2c_order_announcement(order, 3, 0, everyone, 1);
    EXPECT_TRUE(deliver_message(net, 0, order, false));
    ASSERT_EQ(UI_manager.history.size(), 1u);
    EXPECT_EQ(std::string(UI_manager.history[0].c_str()).rfind("[Ayla]: ", 0), 0u)
        << "the ordering player's line";

    const int agent = session.spawn_soldier(mission, levy, 0, 60.0f, 60.0f, 0.0f);
    ASSERT_GE(agent, 0);
    Agent& soldier = *mission.agent_at(agent);
    ASSERT_NE(soldier.body_entity, nullptr);
    const qorVector offset{0.2f, -0.4f, 1.3f, 0.0f};
    const qorVector direction{0.0f, 1.0f, 0.0f, 0.0f};
    Network_message hit;
    hit.init();
    Network_manager::build_s2c_hit_effect(hit, -1, agent, qorVector{}, offset, direction, 20.0f, 0);
    EXPECT_TRUE(deliver_message(net, 0, hit, false));
    EXPECT_NEAR(soldier.stored_blow.position.x, soldier.position.x + offset.x, 0.02f);
    EXPECT_NEAR(soldier.stored_blow.position.y, soldier.position.y + offset.y, 0.02f);
    EXPECT_NEAR(soldier.stored_blow.position.z, soldier.position.z + offset.z, 0.02f);
    EXPECT_NEAR(soldier.stored_blow.push_direction.y, 1.0f, 0.02f);

    qorFrame at;
    at.o = soldier.position;
    const int spawned = mission.spawn_mission_object(10, 0, 0, at, 0, 60.0f);
    ASSERT_TRUE(mission.mission_objects.is_valid(spawned));
    Network_message clear;
    clear.init();
    Network_manager::build_s2c_clear_mission(clear);
    EXPECT_TRUE(deliver_message(net, 0, clear, false));
    EXPECT_EQ(mission.agents.first_used(), mission.agents.count) << "no agent left";
    EXPECT_FALSE(mission.mission_objects.is_valid(spawned));
    UI_manager.ui_enabled = false;
}

// Operation 416 on a host empties its battle of agents and spawned objects and tells every player to do
// the same: given the message the host queued for it, a client's battle is emptied as well. On both, an
// object spawned without a lifetime stays.
TEST_F(Network_battle, ClearingTheMissionOnTheHostEmptiesItsClientsAndKeepsLastingObjects) {
    ASSERT_NO_FATAL_FAILURE(announce_skirmish(network_mode_dedicated, 0));
    ASSERT_TRUE(start_hosted_battle());
    Network_context& net = network_context();
    Mission& mission = current_mission();
    struct Round {
        int agent, timed, lasting;
    };
    // What a round leaves: an agent, an object spawned for a minute and one spawned for good.
    const auto play_round = [&] {
        Round r{session.spawn_soldier(mission, levy, 0, 60.0f, 60.0f, 0.0f), -1, -1};
        qorFrame at;
        at.o = {62.0f, 60.0f, 0.0f, 1.0f};
        r.timed = mission.spawn_mission_object(10, 0, 0, at, 0, 60.0f);
        r.lasting = mission.spawn_mission_object(10, 0, 0, at, 0, -1.0f);
        return r;
    };
    const auto expect_cleared = [&](const Round& r, const char* side) {
        EXPECT_EQ(mission.agents.first_used(), mission.agents.count) << side << ": no agent left";
        EXPECT_FALSE(mission.mission_objects.is_valid(r.timed)) << side;
        EXPECT_TRUE(mission.mission_objects.is_valid(r.lasting)) << side << ": no lifetime, no clearing";
    };
    Network_message cleared;
    {
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        const int joined = admit_ready_player("Wren", 6400);
        ASSERT_GE(joined, 0);
        const Round host_round = play_round();
        ASSERT_GE(host_round.agent, 0);
        ASSERT_TRUE(mission.mission_objects.is_valid(host_round.timed));
        net.session.slot(joined).outgoing.clear();
        Statement_block block;
        load_ops(block, {{op_clear_mission, {}}});
        block.run(0);
        expect_cleared(host_round, "host");
        int clears = 0;
        for (const Network_message& m : net.session.slot(joined).outgoing)
            if (m.type == s2c_clear_mission) {
                cleared = m;
                ++clears;
            }
        ASSERT_EQ(clears, 1) << "every player is told once";
    }
    // The player's side: the program as that client, its battle as the last round left it.
    Network_manager::signal_stop(net);
    if (net.thread.valid()) wait_for_thread(net.thread);
    net.manager.mode = network_mode_client;
    net.session.client_mode = true;
    const Round client_round = play_round();
    ASSERT_GE(client_round.agent, 0);
    EXPECT_TRUE(deliver_message(net, 0, cleared, false));
    expect_cleared(client_round, "client");
    net.session.client_mode = false;
}

// "ui_downloading_map" with 0 when the host's map must be fetched, the progress past 20 KB and
// "ui_download_completed" reach the message log while the battle screen is up, and only then, each
// formatted as the translation writes its number. The host's scene is the module's reed village under
// another hash.
TEST_F(Network_battle, TheDownloadLinesShowOnlyOverTheBattleScreen) {
    Network_context& net = network_context();
    // The lines in the language the program has.
    const std::string downloading = language_string_table.get_text("ui_downloading_map").c_str();
    const std::string completed = language_string_table.get_text("ui_download_completed").c_str();
    const std::vector<std::string> three = {safe_format(downloading.c_str(), {0}).c_str(),
                                            safe_format(downloading.c_str(), {20}).c_str(), completed};
    struct Case {
        const char* name;
        bool battle_screen_up;
        const char* translation; // of "ui_downloading_map"; null keeps the language's
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"outside", false, nullptr, {}},
        {"in battle", true, nullptr, three},
        {"in battle, a translation with %i",
         true,
         "Fetching the map (%i KB, 100%%)",
         {"Fetching the map (0 KB, 100%)", "Fetching the map (20 KB, 100%)", completed}},
    };
    const int reed = find_by_id(
        game->scene_count, [&](int i) { return std::string(game->scenes[i].id.c_str()); },
        "scn_reed_village");
    ASSERT_GE(reed, 0);
    std::string record_text;
    std::string objects_path;
    ASSERT_TRUE(scene_download_source(reed, record_text, objects_path));
    std::ifstream file(objects_path, std::ios::binary);
    const std::string objects((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GT(objects.size(), 20480u) << "a map big enough for one progress line";
    for (const Case& c : cases) {
        if (c.translation) language_string_table.set_text("ui_downloading_map", c.translation);
        if (c.battle_screen_up) {
            // The joined battle on the battle screen.
            ASSERT_NO_FATAL_FAILURE(announce_skirmish(network_mode_client, 0));
            int wait = 0;
            for (int frame = 0; frame < 4 && !start_joined_battle(wait); ++frame) {
            }
        }
        ASSERT_EQ(window_manager.current_window_id() == window_tactical, c.battle_screen_up) << c.name;
        net.manager.mode = network_mode_client;
        net.session.client_mode = true;
        net.manager.active = true;
        UI_manager.ui_enabled = true;
        UI_manager.history.clear();
        Network_manager server;
        server.id_widths = net.manager.id_widths;
        Scene_announcement scene;
        scene.scene_id = reed;
        scene.text_hash = 1; // not the module's: fetched
        scene.map_type = 0;
        scene.scene_name = "scn_reed_village";
        scene.server_name = "Reed host";
        Network_message load;
        load.init();
        server.build_s2c_load_scene(load, scene);
        ASSERT_TRUE(deliver_message(net, 0, load, false)) << c.name;
        ASSERT_TRUE(net.manager.client.download_running) << c.name;
        // The chunks the client asks for, as the host answers them.
        for (int pass = 0; pass < 20 && net.manager.client.download_running; ++pass) {
            std::vector<int> asked;
            Network_client(net).collect_scene_file_requests(asked);
            for (const int index : asked) {
                Network_message chunk;
                chunk.init();
                const std::size_t at = static_cast<std::size_t>(std::max(index, 0)) * 450;
                const std::string part = index < 0             ? record_text + '\0'
                                         : at < objects.size() ? objects.substr(at, 450)
                                                               : "";
                Network_manager::build_s2c_scene_file_chunk(
                    chunk, index, part.data(), static_cast<int>(std::min<std::size_t>(part.size(), 450)));
                ASSERT_TRUE(deliver_message(net, 0, chunk, false)) << c.name;
            }
        }
        EXPECT_FALSE(net.manager.client.download_running) << c.name << ": complete";
        // The download's lines in the log: the language's, or the translation's however they came out.
        std::vector<std::string> shown;
        for (const qorString& line : UI_manager.history)
            if (std::find(three.begin(), three.end(), line.c_str()) != three.end() ||
                std::string(line.c_str()).rfind("Fetching the map", 0) == 0)
                shown.push_back(line.c_str());
        EXPECT_EQ(shown, c.lines) << c.name;
    }
    language_string_table.set_text("ui_downloading_map", downloading.c_str());
    UI_manager.ui_enabled = false;
    net.manager.mode = network_mode_none;
    net.session.client_mode = false;
}

// The join and the host's own admission carry the player's blood stains (none without blood) and
// particles.
TEST_F(Network_battle, TheJoinCarriesTheDisplayPreferences) {
    struct Case {
        int enable_blood, blood_stains, enable_particles;
        std::int32_t level, particles;
    };
    const Case cases[] = {{1, 2, 1, 2, 1}, {0, 3, 1, 0, 1}, {1, 1, 0, 1, 0}};
    const Config before = config;
    for (const Case& c : cases) {
        config.enable_blood = c.enable_blood;
        config.blood_stains = c.blood_stains;
        config.enable_particles = c.enable_particles;
        const Player_join_data join = local_join_data(network_context());
        EXPECT_EQ(join.blood_stain_level, c.level) << c.blood_stains;
        EXPECT_EQ(join.particles, c.particles) << c.blood_stains;
    }
    ASSERT_NO_FATAL_FAILURE(announce_skirmish(network_mode_server, 0));
    ASSERT_TRUE(start_hosted_battle());
    Network_context& net = network_context();
    EXPECT_EQ(net.session.slot(net.session.own_slot).blood_stain_level, 1);
    EXPECT_EQ(net.session.slot(net.session.own_slot).particles, 0);
    config = before;
}

// Operation 459 keeps, of a player's agent, the unmarked items the troop can use that are no ammunition,
// and its living mount; operation 460 prices the marked items the troop does not carry by default, and
// the mount.
TEST_F(Network_battle, ThePlayersSpawnEquipmentAndItsPrice) {
    ASSERT_NO_FATAL_FAILURE(announce_skirmish(network_mode_dedicated, 0));
    ASSERT_TRUE(start_hosted_battle());
    Network_context& net = network_context();
    Mission& mission = current_mission();
    const Troop& troop = game->troops[rider];
    const auto carries = [&troop](int kind) {
        return std::any_of(std::begin(troop.equipment), std::end(troop.equipment),
                           [kind](const Item& i) { return i.kind == kind; }) ||
               std::any_of(std::begin(troop.inventory), std::end(troop.inventory),
                           [kind](const Item& i) { return i.kind == kind; });
    };
    // Weapons anybody can wield that the troop lacks, one it carries, and arrows.
    std::vector<int> lacked;
    int carried = -1;
    int arrows = -1;
    for (int k = 1; k < item_kind_count; ++k) {
        const Item item{k};
        if (item_kinds[k].get_type() == item_type_arrows && arrows < 0) arrows = k;
        if (!item_kinds[k].is_weapon()) continue;
        if (carries(k) && carried < 0) carried = k;
        if (!carries(k) && item.get_difficulty() == 0 && lacked.size() < 2) lacked.push_back(k);
    }
    ASSERT_EQ(lacked.size(), 2u);
    ASSERT_GE(carried, 0);
    ASSERT_GE(arrows, 0);

    const int agent = session.spawn_soldier(mission, rider, 0, 60.0f, 60.0f, 0.0f);
    ASSERT_GE(agent, 0);
    Agent& soldier = *mission.agent_at(agent);
    const Agent* horse = mission.agent_at(soldier.horse_id);
    ASSERT_NE(horse, nullptr) << "the troop rides";
    std::lock_guard<std::recursive_mutex> lock(net.session_lock);
    const int slot = admit_ready_player("Wren", 6200);
    ASSERT_GE(slot, 0);
    Multiplayer_player& player = net.session.slot(slot);
    player.troop = rider;
    player.agent = agent;

    struct Case {
        const char* name;
        int kind;
        std::uint8_t marked;
        bool kept;   // by 459
        bool priced; // by 460
    };
    const Case cases[] = {
        {"an unmarked weapon", lacked[0], 0, true, false},
        {"unmarked arrows", arrows, 0, false, false},
        {"a marked weapon the troop lacks", lacked[1], 1, false, true},
        {"a marked weapon of the troop", carried, 1, false, false},
    };
    int price = item_kinds[horse->horse_item.kind].price;
    for (int i = 0; i < 8; ++i)
        soldier.items[i] = Item{};
    for (int i = 0; i < 4; ++i) {
        soldier.items[i].set_kind(cases[i].kind);
        soldier.item_usable[i] = cases[i].marked;
        if (cases[i].priced) price += item_kinds[cases[i].kind].price;
    }
    player.set_spawn_item(5, 7);
    Statement_block block;
    load_ops(block, {{op_rebuild_player_items, {slot}}, {op_store_player_equipment_cost, {reg(1), slot}}});
    block.run(0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(player.spawn_items[i], cases[i].kept ? cases[i].kind : -1) << cases[i].name;
    EXPECT_EQ(player.spawn_items[5], -1) << "cleared first";
    EXPECT_EQ(player.spawn_items[8], horse->horse_item.kind) << "the living mount";
    EXPECT_EQ(player.spawn_flags[8], 1);
    EXPECT_EQ(game_session().registers[1], price);
    EXPECT_GT(price, 0);

    // A horse that another rider owns is no mount of the player's to keep.
    mission.agent_at(soldier.horse_id)->horse_owner_id = agent + 1;
    block.run(0);
    EXPECT_EQ(player.spawn_items[8], -1) << "another rider's horse";
    EXPECT_EQ(player.spawn_items[0], cases[0].kind) << "the rest kept as before";
}

} // namespace

namespace {

// A game on 127.0.0.1 through the multiplayer screens, between this process (the bundled module with the
// program's wiring, stepped by the program's frame step) and the built program in a process of its own.
// An entry of its own, which holds the game port.
class Network_screens_run : public Network_battle {
  protected:
    void SetUp() override {
        Network_battle::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (game_port_taken()) GTEST_SKIP() << "port 7240 is taken on this machine";
        // Each test starts as a first start does: the hooks above read the profiles file, which an earlier
        // test's screens wrote, and its first profile would play here under its name.
        forget_profiles();
        // The two screens of the way; the battle screen stays the double.
        delete window_manager.windows[window_profile];
        window_manager.windows[window_profile] = new Profile_window;
        delete window_manager.windows[window_multiplayer_client];
        window_manager.windows[window_multiplayer_client] = new Multiplayer_client_window;
        // No UI input source: the clicks are the widgets' own events, which the frame's UI input pass
        // would clear.
        saved_ui_input = ui_input_source;
        ui_input_source = nullptr;
    }
    void TearDown() override {
        Network_context& net = network_context();
        Network_manager::signal_stop(net);
        if (net.thread.valid()) wait_for_thread(net.thread);
        close_network(net);
        forget_profiles();
        net.browser.look_on_this_machine = false;
        config.look_for_server_on_this_machine = 0;
        net.browser.query_list.clear();
        ui_input_source = saved_ui_input;
        // The frame step's window hook keeps copies of pack meshes: they go with the windows, while the
        // module's packs are still there.
        delete_start_scene_window();
        if (other.pid > 0) {
            kill(other.pid, SIGINT);
            const Program_run ended = wait_for(other, 60);
            EXPECT_EQ(ended.exit_status, 0) << ended.output;
        }
        Network_battle::TearDown();
    }
    // No profile in memory nor in the profiles file.
    static void forget_profiles() {
        Network_context& net = network_context();
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        net.session.profiles.clear();
        net.session.current_profile = -1;
        std::error_code none_there;
        std::filesystem::remove(profiles_file_path(), none_there);
    }
    // The program's frame steps (the network's and the current window's) until done, at most the time.
    static bool frames_until(const std::function<bool()>& done, double seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            game_frame_step(0.016);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
        return done();
    }
    Started_program other; // the built program in its own process
    Ui_input_source* saved_ui_input = nullptr;
};

// The built program hosts a dedicated server; this process goes the player's way from the profile screen:
// Join, the local network (looking on this machine too), the host's row read back, a double-click on it,
// and the battle screen once the host's map is announced.
TEST_F(Network_screens_run, AProfileFindsTheHostOnThisMachineAndJoinsItsBattleFromTheBrowser) {
    const std::string host_program = private_program_copy("screens_host");
    other = start_program({"--headless", "--host", "-sm", "Duzeza"}, {}, host_program);
    ASSERT_TRUE(wait_for_log_text(host_program, "Hosting on port 7240 (dedicated)."))
        << log_text(host_program);

    Network_context& net = network_context();
    {
        // A profile that browsed the local network last time; look_for_server_on_this_machine is on.
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        net.session.profiles.emplace_back(qorString("Tester"), 0);
        net.session.profiles[0].server_source = browse_local_network;
        net.session.current_profile = 0;
    }
    // The browser reads the option at each browse.
    config.look_for_server_on_this_machine = 1;
    window_manager.switch_to_window(window_profile);
    auto& profiles = *static_cast<Profile_window*>(window_manager.window(window_profile));
    ASSERT_NE(profiles.join_button, nullptr);
    profiles.join_button->event_bits |= widget_event_activated;
    ASSERT_TRUE(
        frames_until([] { return window_manager.current_window_id() == window_multiplayer_client; }, 5.0));
    auto& browser =
        *static_cast<Multiplayer_client_window*>(window_manager.window(window_multiplayer_client));

    // The host's row: its name, module, players and ping as the browse found them.
    int row = -1;
    const auto host_row_shown = [&] {
        const qorTable_widget* t = browser.server_table;
        for (std::size_t i = 0; t && i < t->rows.size(); ++i) {
            const auto* address = dynamic_cast<const qorTable_string_cell*>(t->rows[i]->cell(column_ip));
            const auto* port = dynamic_cast<const qorTable_int_cell*>(t->rows[i]->cell(column_port));
            if (address && port && address->value == "127.0.0.1" && port->value == default_game_port)
                row = static_cast<int>(i);
        }
        return row >= 0;
    };
    ASSERT_TRUE(frames_until(host_row_shown, 20.0)) << "no row for the host on 127.0.0.1";
    const qorTable_row& shown = *browser.server_table->rows[static_cast<std::size_t>(row)];
    const auto* name = dynamic_cast<const qorTable_string_cell*>(shown.cell(column_server_name));
    const auto* module = dynamic_cast<const qorTable_string_cell*>(shown.cell(column_module_name));
    const auto* players = dynamic_cast<const qorTable_player_count_cell*>(shown.cell(column_players));
    const auto* ping = dynamic_cast<const qorTable_int_cell*>(shown.cell(column_ping));
    ASSERT_TRUE(name && module && players && ping);
    EXPECT_FALSE(name->value.is_empty());
    EXPECT_EQ(module->value, "Duzeza");
    EXPECT_EQ(players->players, 1) << "the host's own slot";
    EXPECT_GT(players->maximum, 0);
    EXPECT_GE(ping->value, 0);
    // A round trip the browse measured: it found the row within the 20 s wait, so no longer than that.
    EXPECT_LT(ping->value, 20000);

    // A double-click on the row joins: the browse stops, the client connects, and the battle screen
    // opens once the host's map has been announced and loaded.
    browser.server_table->set_int_value(row);
    browser.server_table->rows[static_cast<std::size_t>(row)]->event_bits |= widget_event_double_click;
    ASSERT_TRUE(frames_until([] { return window_manager.current_window_id() == window_tactical; }, 30.0))
        << "the battle screen did not open; network stage " << net.manager.stage << ", result code "
        << net.manager.result_code;
    EXPECT_EQ(battle->notified, 1);
    EXPECT_EQ(net.server_port, default_game_port);
    EXPECT_EQ(net.session.current_map, field_site());
    EXPECT_TRUE(Network_manager::is_thread_running(net)) << "the client's thread";
    EXPECT_EQ(std::string(net.session.slot(net.session.own_slot).name.c_str()), "Tester");
}

// The other way round: this process hosts through the profile screen's Host and the admin panel's Start
// (operation 470 announces the skirmish, the server starts, the battle screen opens), and the test client
// joins it from the command line, plays its plan (a chat line, then it leaves). The host counts the
// player in and out. An entry of its own, which holds the game port.
class Network_screens_host_run : public Network_screens_run {};

TEST_F(Network_screens_host_run, APlayerJoinsAHostStartedFromTheAdminPanelAndLeavesAgain) {
    Network_context& net = network_context();
    {
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        net.session.profiles.emplace_back(qorString("Keeper"), 0);
        net.session.current_profile = 0;
    }
    delete window_manager.windows[window_multiplayer_server];
    window_manager.windows[window_multiplayer_server] = new Multiplayer_server_window;
    window_manager.switch_to_window(window_profile);
    auto& profiles = *static_cast<Profile_window*>(window_manager.window(window_profile));
    ASSERT_NE(profiles.host_button, nullptr);
    ASSERT_FALSE(profiles.host_button->state_flags & widget_disabled) << "the module has its admin panel";
    profiles.host_button->event_bits |= widget_event_activated;
    ASSERT_TRUE(
        frames_until([] { return window_manager.current_window_id() == window_multiplayer_server; }, 5.0));

    // The panel keeps its Start button's overlay in register 65 (its Back button's in 66).
    ASSERT_NE(current_presentation_runtime, nullptr);
    const Presentation_runtime& panel = *current_presentation_runtime;
    const std::int64_t start = game_session().registers[65];
    ASSERT_TRUE(start >= 0 && start < static_cast<std::int64_t>(panel.overlays.size())) << start;
    ASSERT_NE(start, game_session().registers[66]);
    panel.overlays[static_cast<std::size_t>(start)]->event_bits |= widget_event_activated;
    ASSERT_TRUE(frames_until([] { return window_manager.current_window_id() == window_tactical; }, 10.0))
        << "the battle screen did not open; map change pending " << int(net.session.map_change_pending);
    EXPECT_EQ(battle->notified, 1);
    EXPECT_EQ(net.manager.mode, network_mode_server);
    EXPECT_EQ(net.session.current_map, field_site());
    ASSERT_TRUE(Network_manager::is_thread_running(net)) << "hosting";
    ASSERT_EQ(net.manager.server.game_port, default_game_port);

    const std::string client_program = private_program_copy("screens_host_client", SORV_PLAN_CLIENT_PATH);
    const std::string plan = make_temp_dir("screens_host_plan") + "/plan.txt";
    std::ofstream(plan) << "0.5 chat hello from the client\n4 leave\n";
    other =
        start_program({"--plan=" + plan, "--headless", "--join=127.0.0.1", "--name=Tester", "-sm", "Duzeza"},
                      {"SORVANTEL_HOME=" + make_temp_dir("screens_host_client_home")}, client_program);
    const auto tester_slot = [&] {
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        for (int i = 1; i < multiplayer_slot_count; ++i)
            if (net.session.slot(i).state == slot_active && net.session.slot(i).name == "Tester") return i;
        return -1;
    };
    const auto tester_ready = [&] {
        const int slot = tester_slot();
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        return slot > 0 && net.session.slot(slot).ready == 1;
    };
    ASSERT_TRUE(frames_until(tester_ready, 60.0)) << log_text(client_program);
    EXPECT_TRUE(frames_until(
        [&] { return log_text(client_program).find("Ready in slot") != std::string::npos; }, 10.0))
        << log_text(client_program);

    // The plan's leave: the client says goodbye and ends, and the host lets the slot go.
    EXPECT_TRUE(frames_until([&] { return tester_slot() < 0; }, 30.0)) << "the player's slot is still taken";
    const Program_run client = wait_for(other, 30);
    other.pid = -1;
    EXPECT_EQ(client.exit_status, 0) << client.output;
}

} // namespace
