// The battle screen with the program's wiring on the bundled module: in a network battle, what a client's
// screen asks of its host over 127.0.0.1 (a pick-up, the hold-here point, whether a presentation has the
// player's mouse) and the host's own slot, and a host's and a client's round restart to the next map; in
// the campaign, a passage and a script's next mission starting that mission.
#include "tests/program/src/app/Marsh_battle_fixture.h"
#include "tests/support/Loopback_peers.h"

#include "platform/net/Net_platform.h"
#include "program/src/agents/Agent.h"
#include "program/src/agents/Mission_object_record.h"
#include "program/src/combat/Team.h"
#include "program/src/combat/Team_relations.h"
#include "program/src/data/Campaign_start.h"
#include "program/src/data/Game_menu.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Presentation_table.h"
#include "program/src/data/Statement_block.h"
#include "program/src/missions/Battle_screen.h"
#include "program/src/missions/Mission.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/screens/Game_window.h"
#include "program/src/screens/Network_battle_start.h"
#include "program/src/screens/Presentation_window.h"
#include "program/src/screens/Tactical_window.h"
#include "program/src/services/Program_context.h"
#include "program/src/shell/Key_bindings.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/ui/Presentation_runtime.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int action_key = 33;          // F
constexpr int order_key = 2;            // 1: the first order key
constexpr int round_restarted_reg = 40; // the -16 triggers write 16 here
constexpr int ready_slot_reg = 41;      // the -15 triggers write their slot here

std::string reg_text(int n) {
    return std::to_string((std::int64_t{1} << 56) + n);
}

class Network_battle_screen : public Marsh_battle {
  protected:
    Key_bindings keys_before{Key_bindings::Unread{}};

    void SetUp() override {
        Marsh_battle::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        keys_before = key_bindings;
        key_bindings.codes[4][0] = action_key;
        key_bindings.codes[23][0] = order_key;
        game_session().registers[round_restarted_reg] = 0;
        game_session().registers[ready_slot_reg] = -1;
    }
    void TearDown() override {
        if (!IsSkipped()) {
            std::memset(input_manager.key_state, 0, sizeof input_manager.key_state);
            std::memset(input_manager.previous_key_state, 0, sizeof input_manager.previous_key_state);
            key_bindings = keys_before;
            window_manager.delete_all_windows();
            UI_manager.clear_screen();
            Network_context& net = network_context();
            close_network(net);
            net.manager.mode = network_mode_none;
            net.manager.active = false;
            net.session.client_mode = false;
        }
        Marsh_battle::TearDown();
    }
    static int skirmish() {
        return find_by_id(
            mission_template_count, [](int i) { return std::string(mission_templates[i].id.c_str()); },
            "mp_skirmish");
    }
    // The skirmish's template triggers become the test's: a round restart (-16) and a ready player (-15)
    // leave their marks in registers.
    static void mark_restarts_and_ready() {
        const std::string text = "2 -16.0 0.0 0.0 0 1 2133 2 " + reg_text(round_restarted_reg) +
                                 " 16 -15.0 0.0 0.0 0 1 2071 1 " + reg_text(ready_slot_reg) + " ";
        qorIO_text_stream stream;
        stream.buffer = text.c_str();
        mission_templates[skirmish()].triggers.load(stream, "Mission Template mp_skirmish");
    }
    // The skirmish on the marsh field in the battle screen, with a levy of team 0 as the player's agent.
    Tactical_window& open_battle() {
        meta_mission.init();
        create_all_windows();
        start_network_mission(field_site(), skirmish());
        Game_window* battle = window_manager.window(window_tactical);
        battle->notify();
        battle->return_window = NO_RETURN_WINDOW;
        window_manager.switch_to_window(window_tactical);
        Mission& mission = current_mission();
        player = Bundled_module_session::spawn_soldier(mission, levy, 0, 60.0f, 60.0f, 0.0f);
        mission.player_agent = player;
        return *static_cast<Tactical_window*>(battle);
    }
    static Battle_screen_globals& globals() { return battle_screen_globals(); }
    // What a script asks of the battle screen: the module's first presentation, which takes the mouse; its
    // second, made one that leaves the mouse to the battle; the options window.
    static void open_mouse_presentation() {
        current_game->push_pending_action(screen_action_presentation, 0);
    }
    static void open_presentation_without_mouse() {
        presentation_table.presentations[1].flags |= presentation_no_mouse;
        current_game->push_pending_action(screen_action_presentation, 1);
    }
    static void open_options_over_battle() { current_game->push_pending_action(screen_action_options, 0); }
    static void frame(float dt = 0.02f) { window_manager.update_current_window(dt); }
    static void advance(float seconds) {
        Clocks[application_clock] += static_cast<std::int64_t>(seconds * static_cast<float>(ticks_per_unit));
    }
    int player = -1;
};

// ---- a client's requests

// The program's session as a client of the host: linked by a first message, admitted by the host and
// ready on both sides. Answers the client's slot at the host.
int join_as_client(Loopback_host& host) {
    Network_context& net = network_context();
    net.manager.mode = network_mode_client;
    net.session.client_mode = true;
    net.socket = Net_socket::create(0, 0);
    if (!net.socket) return -1;
    net.session.reset();
    net.session.own_slot = -1;
    net.manager.active = true;
    if (net.session.add_player_slot(41, platform::loopback_address(), host.port()) != 0) return -1;
    Network_message hello;
    hello.init();
    Network_manager::build_c2s_display_preferences(hello, 0, 0);
    net.session.slot(0).queue_message(hello);
    for (int f = 0; f < 120 && net.session.slot(0).peer_slot_number <= 0; ++f) {
        set_network_clock(network_now() + 1.0 / 60.0);
        Network_client(net).receive_step(true);
        Network_client(net).send_packets();
        poll_socket(net, true);
        host.frame();
        host.thread_pass();
    }
    const int slot = net.session.slot(0).peer_slot_number;
    if (slot <= 0) return -1;
    Player_join_data data;
    data.name = "Client";
    if (!host.net.session.admit_player(1, data, slot)) return -1;
    host.net.session.slot(slot).ready = 1;
    net.session.own_slot = slot;
    net.session.slot(slot).ready = 1;
    return slot;
}

// Network frames of both sides until done() holds (at most a second of them).
template <class Done> bool exchange(Loopback_host& host, Done done) {
    Network_context& net = network_context();
    for (int f = 0; f < 60; ++f) {
        set_network_clock(network_now() + 1.0 / 60.0);
        Network_client(net).send_packets();
        poll_socket(net, true);
        host.frame();
        host.thread_pass();
        Network_client(net).receive_step(true);
        if (done()) return true;
    }
    return false;
}

// What a client's battle screen asks of its host reaches it: the pick-up of an item on the action key, the
// hold-here point when the order key comes up over the shown flag, and whether a presentation has the
// player's mouse: 1 when one opens, 0 when the last one goes, whether it closes, one without the mouse
// replaces it or the battle screen closes under it.
TEST_F(Network_battle_screen, AClientsRequestsReachTheHost) {
    Loopback_host host;
    ASSERT_TRUE(host.start());
    const int slot = join_as_client(host);
    ASSERT_GT(slot, 0);
    Tactical_window& w = open_battle();
    ASSERT_GE(player, 0);
    ASSERT_EQ(program_context().session().network_role(), network_mode_client);
    Mission& mission = current_mission();
    host.net.session.slot(slot).agent = player;
    Team* team = team_of(*mission.agent_at(player));
    ASSERT_NE(team, nullptr);
    for (Division& d : team->divisions)
        d.leader = player;
    // The player's first weapon lies at its head, its slot empty: the host's mission (this process's
    // one) gives it back on the request.
    Agent& own = *mission.agent_at(player);
    int weapon_slot = 0;
    while (weapon_slot < agent_weapon_slots && own.items[weapon_slot].kind < 0)
        ++weapon_slot;
    ASSERT_LT(weapon_slot, agent_weapon_slots);
    const Item weapon = own.items[weapon_slot];
    own.items[weapon_slot] = Item{};
    qorFrame at_head;
    at_head.o = {own.position.x, own.position.y, own.position.z + own.get_head_height(), 1.0f};
    const int item = mission.spawn_dropped_item(weapon, at_head, 0, 6);
    ASSERT_GE(item, 0);
    static int picked_kind;
    picked_kind = weapon.kind;
    Multiplayer_player& at_host = host.net.session.slot(slot);

    struct Step {
        const char* what;
        void (*act)(Tactical_window&, int item);
        bool (*reached)(Loopback_host&, int slot, int player, int item);
    };
    const Step steps[] = {
        {"pick-up",
         [](Tactical_window& w, int item) {
             w.screen.prompt_kind = prompt_item;
             w.screen.prompt_target = item;
             w.screen.prompt_available = 1;
             w.screen.prompt_timer.restart();
             battle_screen_globals().prompt_refresh = 0;
             input_manager.key_state[action_key] = 1;
         },
         [](Loopback_host&, int, int player, int item) {
             const Agent& a = *current_mission().agent_at(player);
             return !current_mission().mission_objects.is_valid(item) &&
                    std::any_of(std::begin(a.items), std::end(a.items),
                                [](const Item& i) { return i.kind == picked_kind; });
         }},
        {"hold here",
         [](Tactical_window& w, int) {
             qorEntity* flag = current_mission().scene->create_entity(entity_type_strategic);
             flag->frame.o = {70.0f, 64.0f, 0.0f, 1.0f};
             flag->visible = 1;
             w.screen.flag_entity = flag;
             w.screen.order_key = 1;
             w.screen.order_key_timer.restart();
             input_manager.previous_key_state[order_key] = 1; // the held key comes up
         },
         [](Loopback_host&, int, int player, int) {
             const Team* team = team_of(*current_mission().agent_at(player));
             const Division& d = team->divisions[0];
             return std::fabs(d.order_position.x - 70.0f) < 0.05f &&
                    std::fabs(d.order_position.y - 64.0f) < 0.05f;
         }},
        {"a presentation takes the mouse", [](Tactical_window&, int) { open_mouse_presentation(); },
         [](Loopback_host& host, int slot, int, int) {
             return host.net.session.slot(slot).player_flag == 1;
         }},
        {"the last presentation closes",
         [](Tactical_window& w, int) {
             for (Presentation_runtime* p : w.presentations)
                 p->duration = 0.0f;
             advance(0.1f);
         },
         [](Loopback_host& host, int slot, int, int) {
             return host.net.session.slot(slot).player_flag == 0;
         }},
        {"a presentation takes the mouse again", [](Tactical_window&, int) { open_mouse_presentation(); },
         [](Loopback_host& host, int slot, int, int) {
             return host.net.session.slot(slot).player_flag == 1;
         }},
        {"one without the mouse replaces it",
         [](Tactical_window&, int) { open_presentation_without_mouse(); },
         [](Loopback_host& host, int slot, int, int) {
             return host.net.session.slot(slot).player_flag == 0;
         }},
        {"a presentation takes the mouse once more", [](Tactical_window&, int) { open_mouse_presentation(); },
         [](Loopback_host& host, int slot, int, int) {
             return host.net.session.slot(slot).player_flag == 1;
         }},
        {"the battle screen closes under it", [](Tactical_window&, int) { open_options_over_battle(); },
         [](Loopback_host& host, int slot, int, int) {
             return host.net.session.slot(slot).player_flag == 0;
         }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_FALSE(s.reached(host, slot, player, item)) << "before the frame";
        s.act(w, item);
        frame();
        std::memset(input_manager.key_state, 0, sizeof input_manager.key_state);
        std::memset(input_manager.previous_key_state, 0, sizeof input_manager.previous_key_state);
        EXPECT_TRUE(exchange(host, [&] { return s.reached(host, slot, player, item); }));
    }
    EXPECT_EQ(at_host.state, slot_active);
}

// A host's own presentations set its own slot's flag, with no message: 1 while one has the mouse, 0 once
// none has it any more, however the last went.
TEST_F(Network_battle_screen, AHostsPresentationSetsItsOwnSlotsFlag) {
    Network_context& net = network_context();
    ASSERT_TRUE(host_on_loopback(net, network_mode_server));
    Tactical_window& w = open_battle();
    const int own = net.session.own_slot;
    ASSERT_GE(own, 0);
    struct Step {
        const char* what;
        void (*act)(Tactical_window&);
        int flag;
    };
    const Step steps[] = {
        {"a presentation takes the mouse", [](Tactical_window&) { open_mouse_presentation(); }, 1},
        {"it closes",
         [](Tactical_window& w) {
             for (Presentation_runtime* p : w.presentations)
                 p->duration = 0.0f;
             advance(0.1f);
         },
         0},
        {"a presentation takes the mouse again", [](Tactical_window&) { open_mouse_presentation(); }, 1},
        {"one without the mouse replaces it", [](Tactical_window&) { open_presentation_without_mouse(); }, 0},
        {"a presentation takes the mouse once more", [](Tactical_window&) { open_mouse_presentation(); }, 1},
        {"the battle screen closes under it", [](Tactical_window&) { open_options_over_battle(); }, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_NE(net.session.slot(own).player_flag, s.flag) << "before the frame";
        s.act(w);
        frame();
        EXPECT_EQ(net.session.slot(own).player_flag, s.flag);
    }
    EXPECT_EQ(window_manager.current_window_id(), window_options);
    EXPECT_TRUE(w.presentations.empty());
}

// ---- round restarts

// A host's script announces the next map (470): the battle stands still for 3 s while every player is told
// to load it (a new round value drawn), the presentations close and the template's -16 triggers run; then
// the next round's mission starts in a fresh battle screen, the host's slot ready with its -15 triggers.
TEST_F(Network_battle_screen, AHostRestartsTheRoundOnTheAnnouncedMap) {
    Network_context& net = network_context();
    ASSERT_TRUE(host_on_loopback(net, network_mode_server));
    mark_restarts_and_ready();
    const int joined = net.session.add_player_slot(7, platform::loopback_address(), 9);
    ASSERT_GT(joined, 0);
    Player_join_data data;
    data.name = "Joined";
    ASSERT_TRUE(net.session.admit_player(1, data, joined));
    net.session.slot(joined).ready = 1;
    Tactical_window& w = open_battle();
    const Mission* first = &current_mission();
    current_game->push_pending_action(15, 0);
    frame();
    ASSERT_FALSE(w.presentations.empty());
    program_context().session_scripts().set_next_mission(skirmish(), field_site(), 0);
    const std::int32_t announced_word = net.session.next_map_word;
    net.session.slot(joined).outgoing.clear();
    frame();
    EXPECT_EQ(globals().scene_change_pending, 1);
    EXPECT_EQ(globals().round_restart_request, 0);
    EXPECT_NEAR(globals().scene_change_timer.get_elapsed_time(), -3.0f, 0.05f);
    EXPECT_EQ(game_session().registers[round_restarted_reg], 16);
    EXPECT_NE(net.session.next_map_word, announced_word) << "a new round value";
    int load_scenes = 0;
    for (const Network_message& m : net.session.slot(joined).outgoing)
        load_scenes += m.type == s2c_load_scene ? 1 : 0;
    EXPECT_EQ(load_scenes, 1);
    advance(0.1f);
    frame(); // the closed presentations go
    EXPECT_TRUE(w.presentations.empty());
    advance(2.7f);
    frame();
    EXPECT_EQ(&current_mission(), first) << "still waiting";
    EXPECT_EQ(globals().scene_change_pending, 1);
    advance(0.3f);
    frame();
    EXPECT_NE(&current_mission(), first);
    EXPECT_EQ(current_mission().is_multiplayer, 1);
    EXPECT_EQ(current_mission().template_index, skirmish());
    EXPECT_EQ(globals().scene_change_pending, 0);
    EXPECT_FALSE(net.session.map_change_pending);
    EXPECT_EQ(net.session.slot(net.session.own_slot).ready, 1);
    EXPECT_EQ(game_session().registers[ready_slot_reg], net.session.own_slot);
    EXPECT_EQ(net.session.slot(joined).ready, 0) << "to confirm the new scene";
    EXPECT_EQ(window_manager.current_window_id(), window_tactical);
}

// A client told of the next map waits 5 s, then starts the next round's mission and tells its host it has
// loaded the scene.
TEST_F(Network_battle_screen, AClientRestartsTheRoundWhenTheHostAnnouncesTheMap) {
    Network_context& net = network_context();
    net.manager.mode = network_mode_client;
    net.session.client_mode = true;
    net.session.reset();
    net.session.own_slot = 2;
    net.session.slot(2).ready = 1;
    mark_restarts_and_ready();
    open_battle();
    const Mission* first = &current_mission();
    {
        // What the host's load-scene message leaves in the session.
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        net.session.next_map = field_site();
        net.session.next_map_type = skirmish();
        net.session.map_change_pending = true;
    }
    frame();
    EXPECT_EQ(globals().scene_change_pending, 1);
    EXPECT_NEAR(globals().scene_change_timer.get_elapsed_time(), -5.0f, 0.05f);
    EXPECT_EQ(game_session().registers[round_restarted_reg], 16);
    advance(4.9f);
    frame();
    EXPECT_EQ(&current_mission(), first) << "still waiting";
    advance(0.2f);
    frame();
    ASSERT_NE(&current_mission(), first);
    EXPECT_EQ(current_mission().is_multiplayer, 1);
    EXPECT_FALSE(net.session.map_change_pending);
    EXPECT_EQ(net.session.slot(2).ready, 1);
    EXPECT_EQ(game_session().registers[ready_slot_reg], -1) << "a client's ready is its message";
    int confirmations = 0;
    for (const Network_message& m : net.session.slot(0).outgoing)
        confirmations += m.type == c2s_scene_loaded ? 1 : 0;
    EXPECT_EQ(confirmations, 1);
    EXPECT_EQ(window_manager.current_window_id(), window_tactical);
}

// ---- the next mission from the battle

int scene_named(const Game& game, const char* id) {
    return find_by_id(
        game.scene_count, [&](int i) { return std::string(game.scenes[i].id.c_str()); }, id);
}

int template_named(const char* id) {
    return find_by_id(
        mission_template_count, [](int i) { return std::string(mission_templates[i].id.c_str()); }, id);
}

// A block of the scripts that sets up the next mission: its scene (1910) and its template (1911).
void load_next_mission(Statement_block& block, int scene, int mission_template) {
    const std::string text =
        "2 1910 1 " + std::to_string(scene) + " 1911 1 " + std::to_string(mission_template) + " ";
    qorIO_text_stream stream;
    stream.buffer = text.c_str();
    block.load(stream, "test block");
}

class Next_mission_screen : public Marsh_battle {
  protected:
    Key_bindings keys_before{Key_bindings::Unread{}};
    int walk = -1;
    int village = -1;

    void SetUp() override {
        Marsh_battle::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        keys_before = key_bindings;
        key_bindings.codes[4][0] = action_key;
        walk = template_named("town_walk");
        village = scene_named(*game, "scn_reed_village");
        ASSERT_GE(walk, 0);
        ASSERT_GE(village, 0);
        ASSERT_GT(game_menu_count, 0);
    }
    void TearDown() override {
        if (!IsSkipped()) {
            std::memset(input_manager.key_state, 0, sizeof input_manager.key_state);
            std::memset(input_manager.previous_key_state, 0, sizeof input_manager.previous_key_state);
            key_bindings = keys_before;
            window_manager.delete_all_windows();
            UI_manager.clear_screen();
        }
        Marsh_battle::TearDown();
    }
    // The town walk in the reed village on the battle screen, left to the pending action.
    Tactical_window& open_town_walk() {
        meta_mission.init();
        create_all_windows();
        start_mission_with_template(meta_mission, walk, village, 0);
        finish_mission_start(meta_mission);
        Game_window* battle = window_manager.window(window_tactical);
        battle->notify();
        battle->return_window = NO_RETURN_WINDOW;
        window_manager.switch_to_window(window_tactical);
        return *static_cast<Tactical_window*>(battle);
    }
};

// The action key on a passage: its variation is the next mission's entry and the menu option it stands
// for runs, whose next mission (scene and template) starts at the frame's end.
TEST_F(Next_mission_screen, APassageStartsTheMissionItsMenuOptionSetsUp) {
    Tactical_window& w = open_town_walk();
    const Mission* first = &current_mission();
    ASSERT_EQ(current_game->screen_scene, -1);
    const int marsh = field_site();
    game->current_menu = 0;
    Game_menu& menu = game_menus[0];
    ASSERT_GT(menu.item_count, 0);
    load_next_mission(menu.items[0].consequences, marsh, walk);
    Mission& mission = current_mission();
    const int gate = mission.mission_objects.allocate();
    Mission_object_record& passage = *mission.mission_objects.record_at(gate);
    passage.meta_type = 5;
    passage.variation_id = 3;
    passage.variation_2 = 0;
    w.screen.prompt_kind = prompt_passage;
    w.screen.prompt_target = gate;
    w.screen.prompt_available = 1;
    w.screen.prompt_timer.restart();
    battle_screen_globals().prompt_refresh = 0;
    input_manager.key_state[action_key] = 1;
    window_manager.update_current_window(0.02f);
    input_manager.key_state[action_key] = 0;
    ASSERT_NE(&current_mission(), first);
    EXPECT_EQ(current_mission().site, marsh);
    EXPECT_EQ(current_mission().template_index, walk);
    EXPECT_EQ(meta_mission.mission_entry, 3) << "the passage's entry";
    EXPECT_EQ(window_manager.current_window_id(), window_tactical);
    EXPECT_EQ(current_game->screen_scene, -1) << "taken by the start";
}

// A script sets up the next mission during the battle: the frame's end starts it.
TEST_F(Next_mission_screen, AScriptsNextMissionStartsAtTheFramesEnd) {
    open_town_walk();
    const Mission* first = &current_mission();
    window_manager.update_current_window(0.02f);
    ASSERT_EQ(&current_mission(), first) << "nothing set up: the walk goes on";
    Statement_block block;
    load_next_mission(block, field_site(), walk);
    block.run(0);
    ASSERT_EQ(current_game->screen_scene, field_site());
    window_manager.update_current_window(0.02f);
    ASSERT_NE(&current_mission(), first);
    EXPECT_EQ(current_mission().site, field_site());
    EXPECT_EQ(window_manager.current_window_id(), window_tactical);
}

} // namespace
