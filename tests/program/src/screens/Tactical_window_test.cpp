// Window 10: what its build does with the player's character and the chat line, its camera, the
// order of its frame's steps, the requests it serves and how a mission ends.
#include "tests/program/src/screens/screens_test_support.h"
#include "tests/program/src/script/script_test_support.h"

#include "../agents/Event_triggers.h"

#include "platform/window/Key_codes.h"
#include "program/src/agents/Agent.h"
#include "program/src/agents/Mission_object_record.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/data/Site.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/Module_settings.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorShader.h"
#include "program/src/data/Game_menu.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Mission_template.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Troop.h"
#include "program/src/missions/Mission.h"
#include "program/src/screens/Tactical_window.h"
#include "program/src/services/Null_providers.h"
#include "qor/ui/qorUI_manager.h"
#include "program/src/shell/Key_bindings.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/Presentation_runtime.h"
#include "qor/ui/qorCheck_box_widget.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorScene_widget.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <tuple>

namespace {

// The program's answer to whether the order panel shows: the battle screen's.
class Order_panel_ui : public Null_game_window_service {
  public:
    bool order_panel_shown() override { return tactical_order_panel_shown(); }
};

class Tactical_window_test : public Screens_test {
  protected:
    std::unique_ptr<Mission> mission;
    Order_panel_ui ui;
    std::unique_ptr<Event_triggers> triggers;
    Battle_screen_globals globals_before = battle_screen_globals();
    Key_bindings keys_before = key_bindings;

    void SetUp() override {
        Screens_test::SetUp();
        reset_clocks();
        for (int id : {5, 6, 13, 15, 18})
            probe(id);
        mission = std::make_unique<Mission>();
        set_current_mission(mission.get());
        mission->scene = new qorScene(0.0f, 0.0f, 100.0f, 100.0f, 2, 2, mission_clock);
        mission_templates = std::make_unique<Mission_template[]>(1);
        mission_template_count = 1;
        mission_templates[0].flags = 0x2; // a battle
        mission->template_index = 0;
        mission->reset_for_start();
        // The template's answer to whether the mission may end (-21): no unless a test says so; and a
        // trigger at each of the mission frame's timed checks.
        triggers =
            std::make_unique<Event_triggers>(*mission, std::vector<int>{-21, Event_triggers::every_check});
        triggers->set_result(-21, 0);
        program_context().set_game_windows(ui); // as the program's wiring does
    }
    void TearDown() override {
        window_manager.delete_all_windows();
        triggers.reset();
        mission.reset();
        mission_templates.reset();
        mission_template_count = 0;
        program_context().reset();
        battle_screen_globals() = globals_before;
        key_bindings = keys_before;
        Screens_test::TearDown();
    }
    Tactical_window& window() {
        return *static_cast<Tactical_window*>(window_manager.window(window_tactical));
    }
    Agent& add_player(float health) {
        const int id = mission->agents.allocate();
        Agent& agent = *mission->agents.record_at(id);
        agent.is_horse = 0;
        agent.life_state = life_alive;
        agent.set_health(health);
        agent.max_hit_points = health;
        mission->player_agent = id;
        return agent;
    }
    void open() {
        window().notify();
        window_manager.switch_to_window(window_tactical);
    }
    // One frame of the screen with these keys down: what was down last frame is the keys' previous state.
    void frame_with_keys(std::initializer_list<int> down) {
        std::memcpy(input_manager.previous_key_state, input_manager.key_state,
                    sizeof input_manager.key_state);
        std::memset(input_manager.key_state, 0, sizeof input_manager.key_state);
        for (int code : down)
            input_manager.key_state[code] = 1;
        window().update(0.01f);
    }
};

TEST_F(Tactical_window_test, BuildKeepsHealthOnReequipAndRaisesItWithTheMaximum) {
    current_game->troops = std::make_unique<Troop[]>(1);
    current_game->troop_count = 1;
    current_game->player_troop = 0;
    current_game->troops[0].attributes[0] = 18; // 35 + 18 = 53
    Agent& player = add_player(40.0f);
    Battle_screen& screen = window().screen;
    open();
    // Re-equipping wins over a changed character, which then waits for the next build.
    battle_screen_globals().reequip_player = 1;
    screen.character_changed = 1;
    screen.saved_max_health = 47.0f;
    window().build();
    EXPECT_EQ(battle_screen_globals().reequip_player, 0);
    EXPECT_EQ(screen.character_changed, 1);
    EXPECT_FLOAT_EQ(player.hit_points, 40.0f);
    // 53 against a saved 47: six more.
    window().build();
    EXPECT_EQ(screen.character_changed, 0);
    EXPECT_FLOAT_EQ(player.hit_points, 46.0f);
    EXPECT_FLOAT_EQ(player.max_hit_points, 53.0f);
}

TEST_F(Tactical_window_test, TheSceneCameraAndTheChatLineAcrossARebuild) {
    open();
    // The mission camera's record: its near and far planes and its field of view in degrees.
    const qorCamera& camera = window().camera;
    const Battle_screen& record = window().screen;
    const float fov = record.field_of_view * 0.017453292f;
    EXPECT_FLOAT_EQ(camera.near, 0.03f);
    EXPECT_FLOAT_EQ(camera.far, 2000.0f);
    EXPECT_FLOAT_EQ(camera.fov, fov);
    EXPECT_FLOAT_EQ(camera.top, 0.03f * std::tan(0.5f * fov));
    for (const auto& [multiplayer, mode, kept] :
         {std::tuple{0, 3, 3}, std::tuple{1, 3, 0}, std::tuple{0, 1, 0}, std::tuple{1, 2, 2}}) {
        mission->is_multiplayer = static_cast<std::uint8_t>(multiplayer);
        window().screen.chat_mode = mode;
        window().build();
        EXPECT_EQ(window().screen.chat_mode, kept) << multiplayer << " " << mode;
    }
}

// The input step copies the key mode and the screen's camera into the mission; the camera step places
// the window's camera where the screen's camera frame is.
// What the frame's steps had left when the mission frame between them checked its template's triggers.
struct Mid_frame {
    int checks = 0;
    int input_direction = -1;  // the input step's: the key mode copied in
    int order_refresh = -1;    // the order panel step's: its refresh served
    bool panel_hidden = false; // and the panel it hid
    qorVector camera;          // the camera step's: the window's camera placed
};
Mid_frame mid_frame;

// The input step copies the key mode into the mission and the order panel step serves the panel's
// refresh before the mission frame; the camera step places the window's camera after it.
TEST_F(Tactical_window_test, TheFrameRunsTheInputOrderPanelAndCameraStepsInOrderAndEndsUnderItsLastCode) {
    open();
    window_manager.update_current_window(1.0f / 60.0f); // the mission's first frame checks no triggers
    Battle_screen& screen = window().screen;
    ASSERT_NE(screen.orders_container, nullptr);
    screen.orders_container->show();
    screen.order_refresh = 1;
    screen.order_menu = -2; // no menu: the refresh hides the panel
    mission->key_mode = 3;
    mission->input_direction = 0;
    window().camera.frame.o = {-7.0f, -7.0f, -7.0f, 1.0f};
    mid_frame = Mid_frame{};
    triggers->set_on_run([](const Event_triggers::Run& run) {
        if (run.event != Event_triggers::every_check) return;
        auto& w = *static_cast<Tactical_window*>(window_manager.window(window_tactical));
        ++mid_frame.checks;
        mid_frame.input_direction = current_mission().input_direction;
        mid_frame.order_refresh = w.screen.order_refresh;
        mid_frame.panel_hidden = (w.screen.orders_container->state_flags & widget_hidden) != 0;
        mid_frame.camera = w.camera.frame.o;
    });
    window_manager.update_current_window(1.0f / 60.0f);
    ASSERT_EQ(mid_frame.checks, 1);
    EXPECT_EQ(mid_frame.input_direction, 3) << "the input step ran before the mission frame";
    EXPECT_EQ(mid_frame.order_refresh, 0) << "the order panel step ran before the mission frame";
    EXPECT_TRUE(mid_frame.panel_hidden);
    EXPECT_FLOAT_EQ(mid_frame.camera.x, -7.0f) << "the camera step runs after the mission frame";
    EXPECT_FLOAT_EQ(window().camera.frame.o.x, screen.camera_frame.o.x);
    EXPECT_FLOAT_EQ(window().camera.frame.o.y, screen.camera_frame.o.y);
    EXPECT_FLOAT_EQ(window().camera.frame.o.z, screen.camera_frame.o.z);
    EXPECT_EQ(mission->progress_code, 45);
}

// What scripts set as the mission colour becomes the scene's tint at each frame, through its blend.
TEST_F(Tactical_window_test, TheFrameGivesTheSceneTheScriptedTint) {
    open();
    window_manager.update_current_window(1.0f / 60.0f);
    EXPECT_EQ(mission->scene->screen_tint, 0u) << "no tint before a script sets one";
    mission->mission_colour = 0x80FF0000;
    window_manager.update_current_window(1.0f / 60.0f);
    EXPECT_EQ(mission->scene->screen_tint, 0x80FF0000u);
    // Faded out over two seconds of the mission clock: halfway after one.
    mission->mission_colour_target = 0x00FF0000;
    mission->mission_colour_duration = 2.0f;
    mission->mission_colour_timer.restart();
    Clocks[mission_clock] += ticks_per_unit;
    window_manager.update_current_window(1.0f / 60.0f);
    EXPECT_NEAR(static_cast<int>(mission->scene->screen_tint >> 24), 0x40, 3)
        << std::hex << mission->scene->screen_tint;
    EXPECT_EQ(mission->scene->screen_tint & 0xFFFFFF, 0xFF0000u);
    Clocks[mission_clock] += 2 * ticks_per_unit;
    window_manager.update_current_window(1.0f / 60.0f);
    EXPECT_EQ(mission->scene->screen_tint, 0x00FF0000u);
}

TEST_F(Tactical_window_test, ScriptsPlaceTheOrderFlagOnlyOnTheBattleScreen) {
    Battle_screen& screen = window().screen;
    start_order_flag_placement(); // the window is not open
    EXPECT_EQ(screen.order_flag_shown, 0);
    open();
    window_manager.push_window(window_question);
    start_order_flag_placement(); // a question over it
    EXPECT_EQ(screen.order_flag_shown, 0);
    window_manager.pop_window();
    screen.chosen_order = 4;
    start_order_flag_placement();
    EXPECT_EQ(screen.order_flag_state, -2);
    EXPECT_EQ(screen.chosen_order, -1);
    EXPECT_EQ(screen.order_flag_shown, 1);
}

TEST_F(Tactical_window_test, ScreenRequestsOpenTheirWindowsReturningHere) {
    const struct {
        int code;
        int window;
    } cases[] = {{19, 15}, {20, 13}, {17, 6}};
    for (const auto& c : cases) {
        open();
        current_game->push_pending_action(c.code, 0);
        current_game->push_pending_action(99, 0); // below the request: dropped with the stack
        window_manager.update_current_window(0.01f);
        EXPECT_EQ(window_manager.current_window_id(), c.window) << c.code;
        EXPECT_EQ(window_manager.window(c.window)->return_window, window_tactical);
    }
}

TEST_F(Tactical_window_test, APresentationOfTheSameIdReplacesTheRunningOneOneThatStaysStays) {
    open();
    auto* staying = new Presentation_runtime;
    staying->presentation = 3;
    staying->flags = 0x2;
    staying->duration = 100.0f;
    auto* same = new Presentation_runtime;
    same->presentation = 4;
    same->flags = 0x2;
    same->duration = 100.0f;
    window().presentations = {staying, same};
    current_game->push_pending_action(15, 4);
    window_manager.update_current_window(0.01f);
    ASSERT_EQ(window().presentations.size(), 2u);
    EXPECT_EQ(window().presentations[0], staying);
    EXPECT_NE(window().presentations[1], same);
    EXPECT_TRUE(window().presentation_takes_mouse());
    window_manager.switch_to_window(18);
    EXPECT_TRUE(window().presentations.empty());
    EXPECT_EQ(current_presentation_runtime, nullptr);
}

TEST_F(Tactical_window_test, AMissionEndsOnTheLeaveKeyOrAFinishedCountdownUnlessAQuestionIsOpen) {
    key_bindings.codes[18][0] = 0x0F; // Tab
    open();
    window().return_window = 6;
    press_key(0x0F);
    window_manager.update_current_window(0.01f); // the template's -21 says no
    EXPECT_EQ(window_manager.current_window_id(), window_tactical);
    triggers->set_result(-21, 1);
    window_manager.update_current_window(0.01f);
    EXPECT_EQ(window_manager.current_window_id(), 6);
    release_keys();

    open();
    window().return_window = 6;
    mission->start_countdown(0);
    window_manager.push_window(window_question);
    window().update(0.01f);
    EXPECT_EQ(window_manager.current_window_id(), window_question);
    window_manager.pop_window();
    window_manager.update_current_window(0.01f);
    EXPECT_EQ(window_manager.current_window_id(), 6);
}

} // namespace

// The mouse ray through the battle's view: the window's pixels, the middle of the window straight ahead.
TEST_F(Tactical_window_test, TheViewFillsTheWindowForTheMouseRay) {
    UI_manager.screen_width = 1280;
    UI_manager.screen_height = 720;
    open();
    const qorCamera& camera = window().camera;
    EXPECT_FLOAT_EQ(camera.viewport_width, 1280.0f);
    EXPECT_FLOAT_EQ(camera.viewport_height, 720.0f);
    qorVector near_point, far_point;
    camera.mouse_ray(640.0f, 360.0f, near_point, far_point);
    qorVector ahead = far_point.subtract(near_point);
    ahead.normalize();
    const qorVector view = camera.frame.z_axis.scaled(-1.0f);
    EXPECT_GT(dot_product(ahead, view), 0.9999f) << "the middle pixel looks straight ahead";
    camera.mouse_ray(0.0f, 0.0f, near_point, far_point);
    qorVector corner = far_point.subtract(near_point);
    corner.normalize();
    EXPECT_LT(dot_product(corner, camera.frame.x_axis), 0.0f) << "the top left corner looks left";
    EXPECT_GT(dot_product(corner, camera.frame.y_axis), 0.0f) << "and up";
    UI_manager.screen_width = 1024;
    UI_manager.screen_height = 768;
}

TEST(Tactical_window_hud, ShieldLevelsByHitPoints) {
    struct Case {
        int hit_points, maximum, level;
    };
    for (const Case& c : {Case{21, 100, 2}, Case{100, 100, 5}, Case{1, 100, 1}, Case{0, 100, 0},
                          Case{80, 100, 4}, Case{5, 0, 0}, Case{-1, -1, -1}})
        EXPECT_EQ(shield_status_level(c.hit_points, c.maximum), c.level) << c.hit_points << "/" << c.maximum;
}

// The health bar's fill: the bar's rectangle with its right edge pulled in by the health missing; none
// at no health or without a maximum. (The fill was once shortened before being fitted to the bar,
// which undid the shortening: the bar stayed full.)
TEST_F(Tactical_window_test, TheHealthFillCoversTheShareOfHealthLeft) {
    add_piece("status_health_bar", 1.0f, 1.0f);
    resource_manager.sort_meshes();
    Agent& player = add_player(40.0f);
    open();
    Tactical_window& w = window();
    w.player_health_bar->set_size(0.12f, 0.015f);
    w.player_health_bar->set_mesh_origin(0.0f, 0.0f);
    struct Case {
        float health, maximum, share; // share -1: no fill
    };
    // Each case changes the health: the fill is made anew only then.
    for (const Case& c : {Case{20, 40, 0.5f}, Case{40, 40, 1.0f}, Case{10, 40, 0.25f}, Case{0, 40, -1.0f},
                          Case{30, 40, 0.75f}, Case{5, 0, -1.0f}}) {
        player.set_health(c.health);
        player.max_hit_points = c.maximum;
        w.update(0.02f);
        const qorMesh* fill = w.player_health_bar->mesh_at(widget_slot_background);
        if (c.share < 0.0f) {
            EXPECT_EQ(fill, nullptr) << c.health << "/" << c.maximum;
            continue;
        }
        ASSERT_NE(fill, nullptr) << c.health << "/" << c.maximum;
        float low = 1e9f, high = -1e9f;
        for (const qorMesh_position& p : fill->get_positions()) {
            low = std::min(low, p.base.x);
            high = std::max(high, p.base.x);
        }
        EXPECT_NEAR(low, 0.0f, 1e-5f);
        EXPECT_NEAR(high, 0.12f * c.share, 1e-5f) << c.health << "/" << c.maximum;
    }
}

TEST_F(Tactical_window_test, StatusPlaceholderAndProgressBarsFollowTheMission) {
    add_player(40.0f);
    open();
    Tactical_window& w = window();
    w.update(0.02f);
    EXPECT_FALSE(w.status_container->state_flags & widget_hidden);
    EXPECT_TRUE(w.placeholder_text->state_flags & widget_hidden);
    battle_screen_globals().status_shown = 0;
    w.update(0.02f);
    EXPECT_TRUE(w.status_container->state_flags & widget_hidden);
    EXPECT_FALSE(w.placeholder_text->state_flags & widget_hidden);
    battle_screen_globals().status_shown = 1;

    // The use bar while a use runs; the target's health only without one, while the player aims at the
    // destructible prop.
    scene_prop_kinds = std::make_unique<Scene_prop_kind[]>(1);
    scene_prop_kind_count = 1;
    scene_prop_kinds[0].flags = prop_kind_destructible;
    const int post = mission->mission_objects.allocate();
    mission->mission_objects.record_at(post)->sub_kind_id = 0;
    w.screen.prompt_kind = prompt_use_destructible;
    w.screen.prompt_target = post;
    w.screen.prompt_available = 1;
    w.screen.prompt_timer.restart();
    battle_screen_globals().prompt_refresh = 0;
    mission->use_progress = 0.5f;
    mission->prop_health_fraction = 0.25f;
    mission->prop_health_timer.reset(-5.0f); // shown for 5 s more
    w.update(0.02f);
    EXPECT_FALSE(w.use_progress_bar->state_flags & widget_hidden);
    EXPECT_TRUE(w.target_health_bar->state_flags & widget_hidden);
    mission->use_progress = -1.0f;
    w.screen.prompt_timer.restart();
    w.update(0.02f);
    EXPECT_TRUE(w.use_progress_bar->state_flags & widget_hidden);
    EXPECT_FALSE(w.target_health_bar->state_flags & widget_hidden);
    scene_prop_kinds.reset();
    scene_prop_kind_count = 0;
}

namespace {

constexpr int action_key = 33; // F, the action key's binding in these tests

// The frame with the prompt as the test set it: the prompt's own refresh waits.
void keep_prompt(Tactical_window& w) {
    w.screen.prompt_timer.restart();
    battle_screen_globals().prompt_refresh = 0;
}

} // namespace

// A chest's variation indexes the scene's chest troops: variation 0 opens chest troop 0 of the scene, not
// troop 0 (the player). In a mission whose template keeps its own items, what the player's agent wears
// goes into the player's troop first, so that the inventory shows it.
TEST_F(Tactical_window_test, AChestOpensTheScenesChestTroopAndAKeptInventoryWearsTheAgentsItems) {
    probe(window_inventory);
    key_bindings.codes[4][0] = action_key;
    current_game->troops = std::make_unique<Troop[]>(4);
    current_game->troop_count = 4;
    current_game->player_troop = 0;
    current_game->scenes = std::make_unique<Site[]>(2);
    current_game->scene_count = 1;
    current_game->scenes[0].chest_troops[0] = 2;
    current_game->scenes[0].chest_troop_count = 1;
    mission->site = 0;
    for (const std::uint32_t template_flags : {0x2u, 0x10002u}) {
        SCOPED_TRACE(template_flags);
        mission_templates[0].flags = template_flags;
        current_game->troops[0].equipment[5].set_kind(7);
        Agent& player = add_player(40.0f);
        player.items[5].set_kind(9);
        const int chest = mission->mission_objects.allocate();
        mission->mission_objects.record_at(chest)->variation_id = 0;
        open();
        Tactical_window& w = window();
        w.screen.prompt_kind = prompt_chest;
        w.screen.prompt_target = chest;
        w.screen.prompt_available = 1;
        keep_prompt(w);
        press_key(action_key);
        w.update(0.01f);
        release_keys();
        EXPECT_EQ(window_manager.current_window_id(), window_inventory);
        const Game_window& inventory = *window_manager.window(window_inventory);
        EXPECT_EQ(inventory.subject_troop, 2);
        EXPECT_EQ(inventory.open_mode, 3);
        EXPECT_EQ(current_game->troops[0].equipment[5].kind, template_flags & 0x10000 ? 9 : 7);
        mission->mission_objects.free(chest);
        mission->agents.free(mission->player_agent);
    }
}

// The party key asks the module for the party screen, with both the hook's parameters, outside a battle;
// in a battle (template flag 0x2) the key does nothing.
TEST_F(Tactical_window_test, ThePartyKeyRunsItsHookWithTwoParametersOutsideABattle) {
    constexpr int party_key = 25; // P, the party key's binding in this test
    constexpr int game_key_party = 45;
    key_bindings.codes[game_key_party][0] = party_key;
    add_player(40.0f);
    for (const std::uint32_t template_flags : {0x2u, 0x0u}) {
        SCOPED_TRACE(template_flags);
        mission_templates[0].flags = template_flags;
        define_second_parameter_probe("game_party_screen_requested");
        open();
        press_key(party_key);
        window().update(0.01f);
        release_keys();
        EXPECT_EQ(game_session().registers[8], template_flags ? 0 : 1) << "the hook ran to its end";
        EXPECT_EQ(game_session().registers[9], template_flags ? -1 : 0);
    }
    script_table.resize(0);
    script_table.bind_game_script_codes();
}

// A network battle's texts: the watched agent's name while spectating another agent, and the local
// player's gold, each rebuilt when it changes.
TEST_F(Tactical_window_test, TheWatchedAgentAndTheGoldShowInANetworkBattle) {
    language_string_table.set_text(qorString("ui_watching_value"), qorString("Watching %s"));
    module_settings.show_multiplayer_gold = 1;
    current_game->troops = std::make_unique<Troop[]>(2);
    current_game->troop_count = 2;
    current_game->troops[1].name = qorString("Reed archer");
    Network_context& net = network_context();
    net.session.own_slot = 3;
    net.session.slot(3).gold = 250;
    mission->is_multiplayer = 1;
    add_player(40.0f);
    const int other = mission->agents.allocate();
    Agent& archer = *mission->agents.record_at(other);
    archer.life_state = life_alive;
    archer.troop_no = 1;
    open();
    Tactical_window& w = window();
    ASSERT_NE(w.watching.text, nullptr);
    ASSERT_NE(w.gold.text, nullptr);
    w.screen.spectator_mode = 1;
    w.screen.followed_agent = other;
    w.update(0.01f);
    EXPECT_STREQ(w.watching.text->display_text.c_str(), "Watching Reed archer");
    EXPECT_STREQ(w.watching.shadow->display_text.c_str(), "Watching Reed archer");
    EXPECT_FALSE(w.watching.text->state_flags & widget_hidden);
    EXPECT_EQ(w.watching_agent, other);
    EXPECT_STREQ(w.gold.text->display_text.c_str(), "250");
    net.session.slot(3).gold = 1075;
    w.screen.spectator_mode = -1; // back with the player's own agent
    w.update(0.01f);
    EXPECT_TRUE(w.watching.text->state_flags & widget_hidden);
    EXPECT_EQ(w.watching_agent, -1);
    EXPECT_STREQ(w.gold.text->display_text.c_str(), "1075");
    EXPECT_EQ(w.gold_shown, 1075);
    net.session.slot(3).gold = 0;
    net.session.own_slot = -1;
    module_settings.show_multiplayer_gold = 0;
}

// Aiming at a prop whose kind shows its health (0x8000 and 0x800) with its prompt available shows its hit
// points at once, for 2 s; once the player looks at no such prop the bar goes.
TEST_F(Tactical_window_test, AimingAtAPropThatShowsItsHealthShowsItsHitPoints) {
    scene_prop_kinds = std::make_unique<Scene_prop_kind[]>(2);
    scene_prop_kind_count = 2;
    scene_prop_kinds[0].flags = prop_kind_destructible | prop_kind_shows_health;
    scene_prop_kinds[1].flags = prop_kind_destructible; // no bar while aimed at
    add_player(40.0f);
    const int door = mission->mission_objects.allocate();
    Mission_object_record& record = *mission->mission_objects.record_at(door);
    record.sub_kind_id = 0;
    record.hit_points = 30.0f;
    record.hit_points_max = 120.0f;
    open();
    Tactical_window& w = window();
    w.screen.prompt_kind = prompt_use_destructible;
    w.screen.prompt_target = door;
    w.screen.prompt_available = 1;
    keep_prompt(w);
    w.update(0.01f);
    EXPECT_FLOAT_EQ(mission->prop_health_fraction, 0.25f);
    EXPECT_NEAR(mission->prop_health_timer.get_elapsed_time(), -2.0f, 1e-3f);
    keep_prompt(w);
    w.update(0.01f); // the bar is drawn before the prompt's step
    EXPECT_FALSE(w.target_health_bar->state_flags & widget_hidden);
    record.sub_kind_id = 1;
    mission->prop_health_fraction = -1.0f;
    keep_prompt(w);
    w.update(0.01f);
    EXPECT_FLOAT_EQ(mission->prop_health_fraction, -1.0f) << "a kind without the health flag";
    record.sub_kind_id = 0;
    keep_prompt(w);
    w.update(0.01f);
    EXPECT_FLOAT_EQ(mission->prop_health_fraction, 0.25f);
    w.screen.prompt_kind = prompt_none; // looking away
    w.screen.prompt_target = -1;
    keep_prompt(w);
    w.update(0.01f);
    EXPECT_FLOAT_EQ(mission->prop_health_fraction, -1.0f);
    scene_prop_kinds.reset();
    scene_prop_kind_count = 0;
}

// The zoom key's depth of field: the scene widget's zoom value is 8 x the zoom level, its focus the
// action prompt's; without the key both go back to 0.
TEST_F(Tactical_window_test, TheZoomGivesTheSceneItsDepthOfField) {
    constexpr int zoom_key = 0x2C;
    key_bindings.codes[19][0] = zoom_key;
    Agent& player = add_player(40.0f);
    player.control.look_dir = {1.0f, 0.0f, 0.0f, 0.0f};
    open();
    Tactical_window& w = window();
    press_key(zoom_key);
    battle_screen_globals().prompt_refresh = 1;
    w.update(0.1f);
    ASSERT_GT(w.screen.zoom_level, 0.0f);
    EXPECT_FLOAT_EQ(w.scene_widget->view.dof_range, 8.0f * w.screen.zoom_level);
    EXPECT_FLOAT_EQ(w.scene_widget->view.dof_focus, 1.0f) << "nothing along the look: the far plane";
    release_keys();
    for (int i = 0; i < 3; ++i) {
        battle_screen_globals().prompt_refresh = 1;
        w.update(0.1f);
    }
    EXPECT_FLOAT_EQ(w.screen.zoom_level, 0.0f);
    EXPECT_FLOAT_EQ(w.scene_widget->view.dof_range, 0.0f);
    EXPECT_FLOAT_EQ(w.scene_widget->view.dof_focus, 0.0f);
}

// A battle fought while the party waits on the map goes back to the map, whatever window it returns to
// otherwise; without the wait it returns there.
TEST_F(Tactical_window_test, AMissionEndedDuringAWaitReturnsToTheMap) {
    key_bindings.codes[18][0] = 0x0F; // Tab
    triggers->set_result(-21, 1);
    for (const auto& [hours, waiting, expected] :
         {std::tuple{5.0f, 1, int{window_map}}, std::tuple{5.0f, 0, 5}, std::tuple{0.0f, 1, 5}}) {
        current_game->rest_hours = hours;
        current_game->rest_cancelable = waiting;
        open();
        window().return_window = 5;
        press_key(0x0F);
        window_manager.update_current_window(0.01f);
        release_keys();
        EXPECT_EQ(window_manager.current_window_id(), expected) << hours << " " << waiting;
    }
}

// Left Alt with L shades the scene again: its objects and, in a scene without outdoor terrain, its
// interior.
TEST_F(Tactical_window_test, AltLShadesTheInteriorOfASceneWithoutOutdoorTerrain) {
    config.enable_edit_mode = 1;
    mission->scene->ambient_colour = {0.1f, 0.1f, 0.1f, 1.0f};
    qorShader shader;
    shader.flags = 0x80;
    qorMaterial material;
    material.shader = &shader;
    qorMesh interior;
    interior.add_vertex(interior.add_position({0, 0, 0, 1}), 0, 0, 0x40808080u, {0, 0, 1, 0});
    interior.set_material(&material);
    mission->interior_meshes.push_back(&interior);
    open();
    for (const auto& [site_flags, shaded] : {std::pair{0x100u, false}, std::pair{0x0u, true}}) {
        interior.vertices[0].colour = 0x40808080u;
        mission->site_flags = site_flags;
        input_manager.key_state[key_left_alt] = 1;
        input_manager.previous_key_state[key_l] = 1; // L comes up with Alt held
        window_manager.update_current_window(0.01f);
        release_keys();
        EXPECT_EQ(interior.vertices[0].colour != 0x40808080u, shaded) << std::hex << site_flags;
    }
    mission->interior_meshes.clear();
    config.enable_edit_mode = 0;
}

// A screen a pending action opens only marks the frame: a mission whose end the script's countdown
// decided in that frame still ends, going to its return window; without one (100) the menu's game
// action is not run over the screen just opened.
TEST_F(Tactical_window_test, AMissionEndingInTheFrameAPendingScreenOpensStillEnds) {
    game_menus = std::make_unique<Game_menu[]>(2);
    game_menu_count = 2;
    game_menus[1].flags = 0x10;
    current_game->current_menu = 1;
    // The window the frame leaves on: the mission's return window, or the screen the action opened.
    for (const auto& [return_to, expected] :
         {std::pair{5, 5}, std::pair{NO_RETURN_WINDOW, int{window_controls}}}) {
        SCOPED_TRACE(return_to);
        current_game->pending_encounter_flags = 0;
        open();
        window().return_window = return_to;
        mission->start_countdown(0); // as the script's countdown operation does
        current_game->push_pending_action(19, 0);
        window_manager.update_current_window(0.01f);
        EXPECT_TRUE(current_game->pending_actions.empty());
        EXPECT_EQ(window_manager.window(window_controls)->return_window, window_tactical);
        EXPECT_EQ(window_manager.current_window_id(), expected);
        EXPECT_EQ(current_game->pending_encounter_flags & 1u, 0u) << "no game action over the new screen";
    }
    current_game->current_menu = 0;
    game_menus.reset();
    game_menu_count = 0;
}

// The action key on a leave-area prompt that lets the player go at once (a mission marked to allow it,
// not a battle, or a battle won) answers for the next frame: the template's -30 triggers and the end come
// then, not in the frame of the key.
TEST_F(Tactical_window_test, LeavingTheAreaAtOnceEndsTheMissionOnTheNextFrame) {
    key_bindings.codes[4][0] = action_key;
    triggers.reset();
    triggers = std::make_unique<Event_triggers>(*mission, std::vector<int>{-30, -21});
    triggers->set_result(-21, 0);
    const struct {
        const char* why;
        std::int32_t mission_flags;
        std::uint32_t template_flags;
        std::int32_t result;
    } cases[] = {{"allowed", 0x1, 0x2, 0}, {"no battle", 0, 0x0, 0}, {"won", 0, 0x2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        mission->mission_flags = c.mission_flags;
        mission_templates[0].flags = c.template_flags;
        mission->result = c.result;
        if (!mission->agent_at(mission->player_agent)) add_player(40.0f);
        open();
        Tactical_window& w = window();
        w.return_window = 5;
        w.screen.leave_area_answer = -1;
        w.screen.prompt_kind = prompt_leave_area;
        w.screen.prompt_target = -1;
        w.screen.prompt_available = 1;
        keep_prompt(w);
        triggers->clear();
        press_key(action_key);
        w.update(0.01f);
        release_keys();
        EXPECT_EQ(w.screen.leave_area_answer, 0);
        EXPECT_EQ(triggers->runs(-30), 0) << "not in the key's frame";
        EXPECT_EQ(window_manager.current_window_id(), window_tactical);
        keep_prompt(w);
        w.update(0.01f);
        EXPECT_EQ(triggers->runs(-30), 1);
        EXPECT_EQ(window_manager.current_window_id(), 5);
    }
}

// Holding the first order key past 0.3 s drops the line of an order just given, even with no menu open:
// the panel goes at once instead of fading on.
TEST_F(Tactical_window_test, HoldingTheOrderKeyDropsTheOrderJustGiven) {
    key_bindings.codes[23][0] = key_f1;
    key_bindings.codes[25][0] = key_f3;
    module_settings.use_advanced_formation = 0;
    add_player(40.0f);
    open();
    Tactical_window& w = window();
    Battle_screen& screen = w.screen;
    ASSERT_NE(screen.orders_container, nullptr);
    Clocks[application_clock] += ticks_per_unit; // the panel's fade timer has run out long ago
    frame_with_keys({key_f1});
    frame_with_keys({}); // the movement menu
    ASSERT_EQ(screen.order_menu, 0);
    frame_with_keys({key_f3});
    frame_with_keys({}); // charge: its line stays while the others fade
    ASSERT_EQ(screen.selected_label, 2);
    ASSERT_EQ(screen.order_menu, -2);
    ASSERT_FALSE(screen.orders_container->state_flags & widget_hidden);
    frame_with_keys({key_f1});
    EXPECT_EQ(screen.selected_label, 2) << "a short hold keeps it";
    Clocks[application_clock] += static_cast<std::int64_t>(0.31 * static_cast<double>(ticks_per_unit));
    frame_with_keys({key_f1});
    EXPECT_EQ(screen.selected_label, -1);
    EXPECT_EQ(screen.order_menu, -2);
    EXPECT_TRUE(screen.orders_container->state_flags & widget_hidden);
    release_keys();
}

// Ctrl+E toggles the edit mode through the battle's frame and gives no kick; E alone, or Ctrl+E without
// the edit mode option, kicks.
TEST_F(Tactical_window_test, CtrlETogglesTheEditModeWithoutAKick) {
    key_bindings.codes[8][0] = key_e;
    const struct {
        int enable_edit_mode;
        bool ctrl;
        bool kicks;
        bool edits;
    } cases[] = {{1, true, false, true}, {1, false, true, false}, {0, true, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.enable_edit_mode << " " << c.ctrl);
        config.enable_edit_mode = c.enable_edit_mode;
        if (!mission->agent_at(mission->player_agent)) add_player(40.0f);
        Agent& player = *mission->agent_at(mission->player_agent);
        open();
        Tactical_window& w = window();
        w.screen.edit_mode = 0;
        frame_with_keys({});
        if (c.ctrl)
            frame_with_keys({key_left_ctrl, key_e});
        else
            frame_with_keys({key_e});
        EXPECT_EQ((player.control.action_flags & 0x10000000) != 0, c.kicks);
        EXPECT_EQ(w.screen.edit_mode != 0, c.edits);
        release_keys();
    }
    window().screen.edit_mode = 0;
    config.enable_edit_mode = 0;
}
