// The player in a battle: the keys and mouse turned into the camera's angles and the agent's input
// words, and the camera that follows, flies free, spectates or plays the scripts' camera.
#include "platform/window/Key_codes.h"
#include "program/src/agents/Agent_network.h"
#include "program/src/data/Action_set.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/missions/Battle_screen.h"
#include "qor/scene/qorBody_part.h"
#include "program/src/missions/Mission_object_use.h"
#include "program/src/agents/Mission_object_record.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/missions/Action_prompt.h"
#include "program/src/missions/Hud_indicators.h"
#include "program/src/missions/Mission_input.h"
#include "program/src/missions/Order_panel.h"
#include "qor/core/Module_settings.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Key_bindings.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/App_globals.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorSkeleton_model.h"
#include "qor/scene/qorEntity.h"
#include "qor/ui/qorUI_manager.h"
#include "tests/program/src/missions/Spawn_fixture.h"
#include "tests/program/src/script/script_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace spawn_test;

constexpr int key_left_shift_code = 0x2A, key_f9_code = 0x43, key_q_code = 0x10, key_crouch_code = 0x2C;

qorVector point_at(qorVector v) {
    v.w = 1.0f;
    return v;
}

void advance(int clock, float seconds) {
    Clocks[clock] += static_cast<std::int64_t>(std::llround(seconds * static_cast<double>(ticks_per_unit)));
}

class Mission_input_test : public Spawn_fixture {
  protected:
    Battle_screen screen;
    Battle_screen_globals globals_before = battle_screen_globals();
    Key_bindings bindings_before{Key_bindings::Unread{}};
    Config config_before = config;
    qorEntity body;
    int player_id = -1;

    void SetUp() override {
        Spawn_fixture::SetUp();
        bindings_before = key_bindings;
        key_bindings.set_defaults();
        input_manager.reset();
        UI_manager.cursor_visible = 0;
        UI_manager.focused = nullptr;
        screen.reset_camera_and_input(1.0f);
        battle_screen_globals().zoom_distance = 1.0f;
        config.mouse_sensitivity = 0.5f;
        config.invert_mouse = 0;
        config.cheat_mode = 0;
        Agent_spawn spawn;
        spawn.frame = &mission->entry_points[0].current;
        spawn.from.troop = player;
        spawn.from.team = spawn.from.team_record = 0;
        player_id = mission->spawn_agent_with_horse(spawn);
        mission->player_agent = player_id;
        Agent& agent = *mission->agents.record_at(player_id);
        agent.controller = controller_player;
        agent.position = {10.0f, 20.0f, 0.0f, 1.0f};
        body.frame.o = agent.position;
        agent.body_entity = &body;
    }
    void TearDown() override {
        for (int id = mission->agents.first_used(); id < mission->agents.count; mission->agents.next_used(id))
            if (mission->agents.record_at(id)->body_entity == &body)
                mission->agents.record_at(id)->body_entity = nullptr;
        battle_screen_globals() = globals_before;
        key_bindings = bindings_before;
        config = config_before;
        input_manager.reset();
        UI_manager.cursor_visible = 1;
        Spawn_fixture::TearDown();
    }
    Agent& agent() { return *mission->agents.record_at(player_id); }
    // The next frame: this frame's keys become the previous ones, then the given keys are down.
    void frame_keys(std::initializer_list<int> down) {
        for (int c = 0; c < key_code_count; ++c) {
            input_manager.previous_key_state[c] = input_manager.key_state[c];
            input_manager.key_state[c] = 0;
        }
        for (int c : down)
            input_manager.key_state[c] = 1;
    }
    void input(std::initializer_list<int> down, float dt = 0.02f) {
        frame_keys(down);
        handle_mission_input(screen, dt);
    }
};

TEST_F(Mission_input_test, MovementAndActionWordsFollowTheKeys) {
    struct Case {
        std::initializer_list<int> keys;
        std::int32_t moves;
        std::int32_t actions;
    };
    const Case cases[] = {
        {{key_w}, 0x1, 0},
        {{key_s}, 0x2, 0},
        {{key_w, key_s}, 0x0, 0},
        {{key_d}, 0x4, 0},
        {{key_a}, 0x8, 0},
        {{key_a, key_d}, 0x0, 0},
        {{key_w, key_left_shift_code}, 0x101, 0},
    };
    for (const Case& c : cases) {
        input({});
        input(c.keys);
        EXPECT_EQ(agent().control.movement_flags, c.moves);
        EXPECT_EQ(agent().control.action_flags, c.actions);
    }
    // Jump on the key's edge only, and only once the jump timer has run.
    agent().jump_timer.reset(0.0f);
    input({});
    input({key_space});
    EXPECT_EQ(agent().control.action_flags & 0x10, 0x10);
    input({key_space});
    EXPECT_EQ(agent().control.action_flags & 0x10, 0);
    agent().jump_timer.reset(-1.0f);
    input({});
    input({key_space});
    EXPECT_EQ(agent().control.action_flags & 0x10, 0);

    // Walking in multiplayer needs the module's permission; crouching needs can_crouch.
    mission->is_multiplayer = 1;
    module_settings.multiplayer_walk_enabled = 0;
    input({key_w, key_left_shift_code});
    EXPECT_EQ(agent().control.movement_flags, 0x1);
    module_settings.multiplayer_walk_enabled = 1;
    input({key_w, key_left_shift_code});
    EXPECT_EQ(agent().control.movement_flags, 0x101);
    mission->is_multiplayer = 0;
    key_bindings.codes[game_key_crouch][0] = key_crouch_code;
    module_settings.can_crouch = 0;
    input({});
    input({key_crouch_code});
    EXPECT_EQ(agent().control.action_flags & 0x20000000, 0);
    module_settings.can_crouch = 1;
    input({});
    input({key_crouch_code});
    EXPECT_EQ(agent().control.action_flags & 0x20000000, 0x20000000);

    // Group keys: everyone is code 14 in bits 24-27; Shift adds to the selection and the menu resets.
    key_bindings.codes[29][0] = key_q_code;
    screen.order_menu = -2;
    input({});
    input({key_q_code, key_left_shift_code});
    EXPECT_EQ(agent().control.action_flags & 0x0F800000, (14 << 24) | 0x800000);
    EXPECT_EQ(screen.order_menu, -1);
}

TEST_F(Mission_input_test, MouseLookClampsPitchAndAClientsJump) {
    screen.yaw = screen.pitch = 0.0f;
    input_manager.mouse_moved_y = -100000;
    input({});
    EXPECT_FLOAT_EQ(screen.pitch, 1.2566371f);
    input_manager.mouse_moved_y = 100000;
    screen.pitch_velocity = 0.0f;
    input({});
    input({});
    EXPECT_FLOAT_EQ(screen.pitch, -1.3659099f);

    // A client turns at most 10 dt + 0.3 in one frame, however far the mouse jumps.
    fixture_role = 1;
    screen.reset_camera_and_input(1.0f);
    screen.yaw = 0.0f;
    input_manager.mouse_moved_x = 1000000;
    input_manager.mouse_moved_y = 0;
    input({}, 0.02f);
    EXPECT_NEAR(screen.yaw, -(10.0f * 0.02f + 0.3f), 1e-5f);

    // The turn follows the formula: field of view x sensitivity x 0.000054 x mouse.
    fixture_role = 0;
    screen.reset_camera_and_input(1.0f);
    screen.yaw = 0.0f;
    input_manager.mouse_moved_x = 100;
    input({}, 0.02f);
    const float s = std::exp(4.0f * 0.5f) * 0.04f;
    EXPECT_NEAR(screen.yaw, -(75.0f * s * 0.000054f * 100.0f), 1e-6f);
    input_manager.mouse_moved_x = 0;
}

TEST_F(Mission_input_test, ZoomNarrowsTheViewAndTheDistanceStaysInItsRange) {
    key_bindings.codes[19][0] = 0x2E;
    for (int i = 0; i < 20; ++i)
        input({0x2E}, 0.05f);
    EXPECT_FLOAT_EQ(screen.zoom_level, 1.0f);
    EXPECT_FLOAT_EQ(screen.field_of_view, 37.0f);
    input({}, 0.1f);
    EXPECT_NEAR(screen.field_of_view, 75.0f - 38.0f * (1.0f - 0.583f), 1e-4f);
    module_settings.can_adjust_camera_distance = 1;
    for (int i = 0; i < 10; ++i)
        input({0x4A}, 0.1f);
    EXPECT_FLOAT_EQ(battle_screen_globals().zoom_distance, 1.6f);
    for (int i = 0; i < 10; ++i)
        input({0x4E}, 0.1f);
    EXPECT_FLOAT_EQ(battle_screen_globals().zoom_distance, 0.7f);
}

TEST_F(Mission_input_test, CheatKeysOnlyWithCheatModeOutsideMultiplayer) {
    battle_screen_globals().slow_motion = 0;
    input({});
    input({0x1D, key_f9_code});
    EXPECT_EQ(battle_screen_globals().slow_motion, 0);
    config.cheat_mode = 1;
    mission->is_multiplayer = 1;
    input({});
    input({0x1D, key_f9_code});
    EXPECT_EQ(battle_screen_globals().slow_motion, 0);
    mission->is_multiplayer = 0;
    input({});
    input({0x1D, key_f9_code});
    EXPECT_EQ(battle_screen_globals().slow_motion, 1);
    // Ctrl+H heals the player.
    agent().max_hit_points = 50.0f;
    agent().set_health(10.0f);
    input({});
    input({0x1D, 0x23});
    EXPECT_FLOAT_EQ(agent().hit_points, 50.0f);
}

TEST_F(Mission_input_test, GameKeysCountEitherBindingAndNameThePrimary) {
    key_bindings.codes[4][0] = -1;
    key_bindings.codes[4][1] = 0x21;
    input({0x21});
    EXPECT_TRUE(key_bindings.is_down(4, input_manager));
    EXPECT_TRUE(key_bindings.went_down(4, input_manager));
    input({});
    EXPECT_TRUE(key_bindings.released(4, input_manager));
    const std::string name = game_key_binding_text(4, key_bindings).c_str();
    EXPECT_NE(name.find("ui_no_key_assigned"), std::string::npos) << name;
    for (int outside : {-1, 52, 1000})
        EXPECT_FALSE(key_bindings.is_down(outside, input_manager));
}

TEST_F(Mission_input_test, TheThirdPersonCameraStandsBehindAndAboveTheAgent) {
    screen.yaw = 0.0f;
    screen.pitch = 0.0f;
    update_mission_camera(screen, 0.02f);
    const qorFrame& f = screen.camera_frame;
    // Looking along +y (the agent's heading 0), the eye 1.6 m up, the camera r behind and 0.37 r above.
    EXPECT_NEAR(-f.z_axis.y, 1.0f, 1e-5f);
    EXPECT_NEAR(f.o.x, 10.0f, 1e-4f);
    EXPECT_NEAR(f.o.y, 20.0f - 1.0f, 1e-4f);
    EXPECT_NEAR(f.o.z, 1.6f + 0.37f, 1e-4f);
    EXPECT_FLOAT_EQ(screen.camera_near, 0.03f);
    EXPECT_FLOAT_EQ(screen.camera_far, 2000.0f);
    EXPECT_EQ(screen.followed_agent, player_id);
    // The scene's camera and the battle's readers see the same frame.
    EXPECT_FLOAT_EQ(mission->camera_frame.o.y, f.o.y);

    // A quarter turn: the heading pi/2 looks along -x.
    screen.yaw = 1.5707964f;
    update_mission_camera(screen, 0.02f);
    EXPECT_NEAR(-screen.camera_frame.z_axis.x, -1.0f, 1e-5f);
    EXPECT_NEAR(screen.camera_frame.o.x, 11.0f, 1e-4f);
}

TEST_F(Mission_input_test, ScriptedCameraEasesAndIgnoresFramesThatAreNotFinite) {
    EXPECT_NEAR(ease_camera_progress(0.25f, 3), 0.8535534f, 1e-5f);
    EXPECT_FLOAT_EQ(ease_camera_progress(0.25f, 0), 0.25f);
    // An even count has no curve to follow: linear.
    EXPECT_FLOAT_EQ(ease_camera_progress(0.25f, 2), 0.25f);
    EXPECT_FLOAT_EQ(ease_camera_progress(0.25f, 4), 0.25f);

    qorFrame target;
    target.o = {4.0f, 0.0f, 0.0f, 1.0f};
    mission->camera_start_frame = qorFrame{};
    mission->camera_target_frame = target;
    mission->camera_start_fov = 75.0f;
    mission->camera_target_fov = 55.0f;
    mission->camera_duration = 2.0f;
    mission->camera_ease = 0;
    mission->camera_timer.restart();
    advance(mission_clock, 1.0f);
    qorFrame out;
    float fov = 0.0f;
    ASSERT_TRUE(compute_mission_camera_frame(*mission, out, fov));
    EXPECT_NEAR(out.o.x, 2.0f, 1e-5f);
    EXPECT_NEAR(fov, 65.0f, 1e-4f);
    advance(mission_clock, 1.5f);
    ASSERT_TRUE(compute_mission_camera_frame(*mission, out, fov));
    EXPECT_FLOAT_EQ(out.o.x, 4.0f);
    EXPECT_EQ(mission->camera_duration, 0.0f);

    const qorFrame before = out;
    mission->camera_start_frame.o.x = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(compute_mission_camera_frame(*mission, out, fov));
    EXPECT_FLOAT_EQ(out.o.x, before.o.x);
    mission->camera_start_frame = qorFrame{};
    mission->camera_start_fov = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(compute_mission_camera_frame(*mission, out, fov));
}

TEST_F(Mission_input_test, AnEasedSweepSteppedPastItsEndFinishes) {
    // The sine sweep read past its end would swing back toward its start.
    for (float t : {1.0f, 1.2f, 1.9f, 3.0f})
        EXPECT_FLOAT_EQ(ease_camera_progress(t, 1), 1.0f) << t;
    EXPECT_FLOAT_EQ(ease_camera_progress(-0.5f, 1), 0.0f);

    // A script's move while the camera follows the player: the view flies back from the target and,
    // with a frame stepping over the end, rests behind the player for good.
    qorFrame far_away;
    far_away.o = {80.0f, 60.0f, 25.0f, 1.0f};
    mission->camera_target_frame = far_away;
    mission->camera_target_fov = 75.0f;
    mission->camera_duration = 6.0f;
    mission->camera_ease = 1;
    mission->camera_timer.restart();
    update_mission_camera(screen, 0.02f);
    EXPECT_GT(screen.camera_frame.o.x, 60.0f);
    for (float step : {5.5f, 1.5f, 4.0f}) {
        advance(mission_clock, step);
        update_mission_camera(screen, 0.02f);
    }
    EXPECT_EQ(mission->camera_duration, 0.0f);
    EXPECT_LT(std::fabs(screen.camera_frame.o.x - agent().position.x), 3.0f);
    EXPECT_LT(std::fabs(screen.camera_frame.o.y - agent().position.y), 3.0f);
}

TEST_F(Mission_input_test, FreeCameraSpeedStepsAndTheSpectatorsFloor) {
    // Releasing W twice within 0.35 s doubles the speed, to 2 outside the edit mode and 32 in it.
    mission->is_multiplayer = 1;
    mission->player_agent = -1;
    screen.spectator_mode = -1;
    battle_screen_globals().server_camera_option = 0;
    screen.free_camera_position = {0.0f, 0.0f, 20000.0f, 1.0f};
    update_mission_camera(screen, 0.01f);
    EXPECT_FLOAT_EQ(screen.free_camera_position.x, 0.1f);
    EXPECT_FLOAT_EQ(screen.free_camera_position.y, 0.1f);
    EXPECT_FLOAT_EQ(screen.free_camera_position.z, 10.1f);
    EXPECT_EQ(screen.followed_agent, -1);

    for (bool edit : {false, true}) {
        screen.edit_mode = edit ? 1 : 0;
        screen.edit_camera_speed = 1.0f;
        advance(application_clock, 1.0f);
        for (int i = 0; i < 8; ++i) {
            frame_keys({key_w});
            update_mission_camera(screen, 0.01f);
            frame_keys({});
            advance(application_clock, 0.1f);
            update_mission_camera(screen, 0.01f);
        }
        EXPECT_FLOAT_EQ(screen.edit_camera_speed, edit ? 32.0f : 2.0f);
        // A pause longer than 0.35 s starts over.
        advance(application_clock, 0.5f);
        frame_keys({key_w});
        update_mission_camera(screen, 0.01f);
        frame_keys({});
        update_mission_camera(screen, 0.01f);
        EXPECT_FLOAT_EQ(screen.edit_camera_speed, 1.0f);
    }
    // E lifts the edit camera, which runs on the unscaled frame time.
    const float z = screen.free_camera_position.z;
    application_frame_time = 0.05f;
    for (int i = 0; i < 5; ++i) {
        frame_keys({key_e});
        update_mission_camera(screen, 0.0f);
    }
    application_frame_time = 0.0f;
    EXPECT_GT(screen.free_camera_position.z, z + 0.5f);
}

TEST_F(Mission_input_test, FlyToKeepsTheYawWithinPi) {
    screen.edit_mode = 1;
    screen.yaw = 3.0f;
    screen.free_camera_position = {0.0f, 0.0f, 5.0f, 1.0f};
    // The target lies at heading -3.0 (just across pi from the yaw).
    screen.fly_to_target = {std::sin(3.0f) * 10.0f, -std::cos(3.0f) * 10.0f, 5.0f, 1.0f};
    screen.fly_to_timer.reset(-5.0f);
    for (int i = 0; i < 50; ++i) {
        application_frame_time = 0.05f;
        update_mission_camera(screen, 0.05f);
        EXPECT_GE(screen.yaw, -3.1415927f);
        EXPECT_LE(screen.yaw, 3.1415927f);
    }
    application_frame_time = 0.0f;
}

TEST_F(Mission_input_test, SpectatingWrapsOnceAndFindsNobodyWithoutAgents) {
    mission->is_multiplayer = 1;
    battle_screen_globals().server_camera_option = 0;
    Agent_spawn spawn;
    spawn.frame = &mission->entry_points[1].current;
    spawn.from.troop = footman;
    spawn.from.team = spawn.from.team_record = 0;
    const int other = mission->spawn_agent_with_horse(spawn);
    qorEntity other_body;
    mission->agents.record_at(other)->body_entity = &other_body;
    const int low = std::min(player_id, other), high = std::max(player_id, other);
    screen.last_followed_agent = high;
    EXPECT_EQ(choose_spectated_agent(screen, 1), low);
    EXPECT_EQ(choose_spectated_agent(screen, -1), low);
    screen.last_followed_agent = low;
    EXPECT_EQ(choose_spectated_agent(screen, 1), high);
    mission->agents.record_at(other)->body_entity = nullptr;
    agent().body_entity = nullptr;
    EXPECT_EQ(choose_spectated_agent(screen, 1), -1);
    EXPECT_EQ(find_nearest_watchable_agent(screen), -1);
}

} // namespace

namespace {

TEST_F(Mission_input_test, OrderMenusByTheirLines) {
    // (menu, advanced) -> the codes of its lines, in order.
    const struct {
        int menu;
        bool advanced;
        std::vector<int> keys;
        std::vector<int> codes;
    } cases[] = {
        {-1, false, {23, 24, 25}, {-1, -1, -1}},
        {-1, true, {23, 24, 25, 26}, {-1, -1, -1, -1}},
        {0, false, {23, 24, 25, 26, 27}, {1, 2, 3, 4, 5}},
        {0, true, {23, 24, 25, 26, 27, 28, 50}, {1, 2, 3, 4, 5, 10, 11}},
        {1, false, {23, 24, 25, 26, 27, 28}, {10, 11, 13, 12, 6, 7}},
        {1, true, {23, 24, 25, 26, 27, 28, 50}, {23, 24, 25, 26, 27, 13, 12}},
        {2, false, {23, 24, 25, 26}, {8, 9, 14, 15}},
        {2, true, {23, 24}, {9, 19}},
        {3, false, {}, {}},
        {3, true, {23, 24, 25, 26, 27, 28}, {16, 17, 14, 15, 6, 7}},
        {4, false, {29, 40, 30, 31, 32}, {0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        Order_line lines[8];
        const int n = order_menu_lines(c.menu, c.advanced, false, lines);
        std::vector<int> keys, codes;
        for (int i = 0; i < n; ++i) {
            keys.push_back(lines[i].game_key);
            codes.push_back(lines[i].label && c.menu >= 0 ? lines[i].code : (c.menu == -1 ? -1 : 0));
        }
        EXPECT_EQ(keys, c.keys) << "menu " << c.menu << " advanced " << c.advanced;
        EXPECT_EQ(codes, c.codes) << "menu " << c.menu << " advanced " << c.advanced;
    }
    // With a division selected the advanced fire menu fires on command.
    Order_line lines[8];
    ASSERT_EQ(order_menu_lines(2, true, true, lines), 2);
    EXPECT_EQ(lines[1].code, 18);
}

TEST_F(Mission_input_test, OrderKeysOpenAMenuAndPickAnOrder) {
    Module_settings before = module_settings;
    module_settings.use_advanced_formation = 0;
    auto order_bits = [&] { return (agent().control.action_flags >> 12) & 0xFF; };
    // F1 pressed and released opens the movement menu; F3 released there charges.
    input({key_f1});
    input({});
    EXPECT_EQ(screen.order_menu, 0);
    EXPECT_EQ(screen.order_refresh, 1);
    EXPECT_EQ(order_bits(), 0);
    input({key_f3});
    input({});
    EXPECT_EQ(order_bits(), 3);
    EXPECT_EQ(screen.order_menu, -2);
    EXPECT_EQ(screen.selected_label, 2);

    // Without advanced formations F4 opens nothing; F3 opens the fire menu.
    input({key_f4});
    input({});
    EXPECT_EQ(screen.order_menu, -2);
    input({key_f3});
    input({});
    EXPECT_EQ(screen.order_menu, 2);
    // Escape closes an open menu and is swallowed for the frame.
    input({0x01});
    EXPECT_EQ(screen.order_menu, -2);
    EXPECT_FALSE(input_manager.key_went_down(0x01));

    // F1 held past 0.3 s closes the menu for the flag; its release gives no order code.
    input({key_f2});
    input({});
    EXPECT_EQ(screen.order_menu, 1);
    input({key_f1});
    advance(application_clock, 0.35f);
    input({key_f1});
    EXPECT_EQ(screen.order_menu, -2);
    EXPECT_EQ(screen.order_key, 1);
    input({});
    EXPECT_EQ(order_bits(), 0);
    EXPECT_EQ(screen.order_key, 0);

    // F1 goes down, and comes up while a blow keeps the input from being read: the next F1 tap still
    // opens the menu (no flag placed at once, no hold order).
    screen.order_menu = -2;
    input({key_f1});
    EXPECT_EQ(screen.order_key, 1);
    agent().control_timer.reset(-0.6f);
    input({});
    input({});
    agent().control_timer.reset(0.0f);
    advance(application_clock, 0.5f);
    input({});
    EXPECT_EQ(screen.order_key, 0);
    input({key_f1});
    input({});
    EXPECT_EQ(screen.order_menu, 0);
    EXPECT_EQ(order_bits(), 0);
    module_settings = before;
}

TEST_F(Mission_input_test, GroupKeysSelectTheirDivisionCodes) {
    // Group 1 is code 1 (division 0): a code of 0 would select nothing.
    const int key_1 = 0x02;
    screen.order_menu = 0;
    input({});
    input({key_1});
    EXPECT_EQ((agent().control.action_flags >> 24) & 0xF, 1);
    EXPECT_EQ(screen.order_menu, -1);
}

TEST_F(Mission_input_test, PromptAvailabilityByDistanceAndSide) {
    // A horse: mounted within 1.3 m with the skill, from foot only.
    Agent_spawn spawn;
    spawn.frame = &mission->entry_points[1].current;
    spawn.from.troop = rider;
    spawn.from.team = spawn.from.team_record = 1;
    const int enemy = mission->spawn_agent_with_horse(spawn);
    ASSERT_GE(enemy, 0);
    Agent& player_agent = agent();
    player_agent.horse_id = -1;
    const int horse = mission->agents.record_at(enemy)->horse_id;
    ASSERT_GE(horse, 0);
    Agent& mount = *mission->agents.record_at(horse);
    for (float distance : {1.29f, 1.31f}) {
        mount.position = player_agent.position.add({distance, 0.0f, 0.0f, 0.0f});
        EXPECT_EQ(prompt_is_available(*mission, player_agent, 2, horse, distance), distance < 1.3f)
            << distance;
    }
    // Talking: an enemy never, and nobody in a battle template.
    EXPECT_FALSE(prompt_is_available(*mission, player_agent, 1, enemy, 1.0f));
    // Items and use within 2.7 m, chests within 5 m.
    EXPECT_TRUE(prompt_is_available(*mission, player_agent, 7, -1, 2.7f));
    EXPECT_FALSE(prompt_is_available(*mission, player_agent, 7, -1, 2.71f));
    EXPECT_TRUE(prompt_is_available(*mission, player_agent, 5, -1, 5.0f));
    EXPECT_FALSE(prompt_is_available(*mission, player_agent, 5, -1, 5.1f));
}

// A riderless horse in the look: its name, and "ui_mount" when the player on foot stands within 1.3 m
// with the riding skill its difficulty asks; too little skill says so at any distance; a horse that
// carries a rider is no prompt.
TEST_F(Mission_input_test, ALookAtARiderlessHorseOffersToMountIt) {
    mission->playable_min_x = mission->playable_min_y = -1000.0f;
    mission->playable_max_x = mission->playable_max_y = 1000.0f;
    item_kinds[pony].name = qorString("Pony");
    item_kinds[pony].difficulty = 3;
    Agent_spawn spawn;
    spawn.frame = &mission->entry_points[1].current;
    spawn.from.troop = rider;
    spawn.from.team = spawn.from.team_record = 0;
    const int owner = mission->spawn_agent_with_horse(spawn);
    ASSERT_GE(owner, 0);
    const int horse = mission->agents.record_at(owner)->horse_id;
    ASSERT_GE(horse, 0);
    Agent& a = agent(); // the spawn may have moved the records
    a.horse_id = -1;
    a.control.look_dir = {1.0f, 0.0f, 0.0f, 0.0f};
    Agent& mount = *mission->agents.record_at(horse);
    mount.body_entity = &body; // standing in the scene
    // The prompt's texts come from the language table (the fixture empties it).
    language_string_table.set_text(qorString("ui_mount"), qorString("Mount"));
    language_string_table.set_text(qorString("ui_riding_skill_not_adequate_to_mount"),
                                   qorString("Too unskilled"));
    struct Case {
        const char* what;
        float distance;
        int skill;   // the player's riding (the troop's bonus to it)
        bool ridden; // the horse carries its rider
        int kind;
        int available;
        std::vector<std::string> lines;
    } cases[] = {
        {"within reach", 1.29f, 3, false, 2, 1, {"Pony", " ", "Mount"}},
        {"out of reach", 1.31f, 5, false, 2, 0, {"Pony"}},
        {"too little skill", 1.29f, 2, false, 2, 0, {"Pony", " ", "Too unskilled"}},
        {"unskilled, far", 4.0f, 0, false, 2, 0, {"Pony", " ", "Too unskilled"}},
        {"with a rider", 1.29f, 5, true, -1, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        game->troops[player].derived_values[troop_riding_check_bonus] = c.skill;
        mount.rider_id = c.ridden ? owner : -1;
        mission->agents.record_at(owner)->horse_id = c.ridden ? horse : -1;
        mission->agents.record_at(owner)->position = point_at(a.position.add({40.0f, 40.0f, 0.0f, 0.0f}));
        mount.position = point_at(a.position.add({c.distance, 0.0f, 0.0f, 0.0f}));
        update_action_prompt(screen);
        EXPECT_EQ(screen.prompt_kind, c.kind);
        EXPECT_EQ(screen.prompt_target, c.kind < 0 ? -1 : horse);
        EXPECT_EQ(screen.prompt_available, c.available);
        std::vector<std::string> lines;
        for (int i = 0; i < UI_manager.tooltip_line_count; ++i)
            lines.emplace_back(UI_manager.tooltip_lines[i].c_str());
        EXPECT_EQ(lines, c.lines);
    }
    UI_manager.reset_tooltip(nullptr, true);
}

// The prompt names the nearest ally the look meets within reach: one off to the side of the look or
// past 10.5 m is not met, and a nearer one hides one behind it.
TEST_F(Mission_input_test, ThePromptFindsTheNearestAllyAlongTheLook) {
    mission->playable_min_x = mission->playable_min_y = -1000.0f;
    mission->playable_max_x = mission->playable_max_y = 1000.0f;
    std::vector<int> allies;
    for (int i = 0; i < 2; ++i) {
        Agent_spawn spawn;
        spawn.frame = &mission->entry_points[0].current;
        spawn.from.troop = footman;
        spawn.from.team = spawn.from.team_record = 0;
        allies.push_back(mission->spawn_agent_with_horse(spawn));
        ASSERT_GE(allies.back(), 0);
        mission->agents.record_at(allies.back())->body_entity = &body; // standing in the scene
    }
    Agent& a = agent(); // the spawns may have moved the records
    a.horse_id = -1;
    a.control.look_dir = {1.0f, 0.0f, 0.0f, 0.0f};
    struct Case {
        qorVector first, second; // the allies' places from the player
        int kind;
        int target; // index into allies
    } cases[] = {
        {{3.0f, 0.0f, 0.0f, 0.0f}, {40.0f, 40.0f, 0.0f, 0.0f}, prompt_agent, 0},
        {{3.0f, 0.6f, 0.0f, 0.0f}, {40.0f, 40.0f, 0.0f, 0.0f}, prompt_none, -1},  // beside the look
        {{11.5f, 0.0f, 0.0f, 0.0f}, {40.0f, 40.0f, 0.0f, 0.0f}, prompt_none, -1}, // out of reach
        {{6.0f, 0.0f, 0.0f, 0.0f}, {2.5f, 0.1f, 0.0f, 0.0f}, prompt_agent, 1},    // the nearer one
        {{-3.0f, 0.0f, 0.0f, 0.0f}, {40.0f, 40.0f, 0.0f, 0.0f}, prompt_none, -1}, // behind
    };
    for (const Case& c : cases) {
        mission->agents.record_at(allies[0])->position = point_at(a.position.add(c.first));
        mission->agents.record_at(allies[1])->position = point_at(a.position.add(c.second));
        update_action_prompt(screen);
        EXPECT_EQ(screen.prompt_kind, c.kind) << c.first.x << " " << c.first.y;
        EXPECT_EQ(screen.prompt_target, c.target < 0 ? -1 : allies[static_cast<std::size_t>(c.target)])
            << c.first.x << " " << c.first.y;
    }
}

// Aiming at a prop the player may use asks the module what using it means: the hook gets its two
// parameters.
TEST_F(Mission_input_test, AUsablePropsPromptAsksTheUseStringHookWithTwoParameters) {
    scene_prop_kinds = std::make_unique<Scene_prop_kind[]>(1);
    scene_prop_kind_count = 1;
    Scene_prop_kind& kind = scene_prop_kinds[0];
    kind.flags = 0x4000000 | 0x2; // shown without a mesh; used by whoever reaches it
    kind.triggers.triggers = std::make_unique<Simple_trigger[]>(1);
    kind.triggers.count = 1;
    kind.triggers.triggers[0].interval = static_cast<float>(event_use_completed);
    const int props_usable = module_settings.can_use_scene_props_in_single_player;
    module_settings.can_use_scene_props_in_single_player = 1;
    Agent& a = agent();
    a.control.look_dir = {1.0f, 0.0f, 0.0f, 0.0f};
    const qorVector place = {a.position.x + 0.8f, a.position.y, a.position.z + a.get_head_height(), 1.0f};
    qorEntity prop;
    prop.body_part = new qorSphere(place, 0.3f);
    const int object = mission->mission_objects.allocate();
    Mission_object_record& record = *mission->mission_objects.record_at(object);
    record.meta_type = 0;
    record.sub_kind_id = 0;
    record.frame.o = place;
    record.entity = &prop;
    define_second_parameter_probe("game_get_use_string");
    update_action_prompt(screen);
    EXPECT_EQ(screen.prompt_kind, prompt_use);
    EXPECT_EQ(screen.prompt_target, object);
    EXPECT_EQ(game_session().registers[8], 1) << "the hook ran to its end";
    EXPECT_EQ(game_session().registers[9], 0);
    record.entity = nullptr;
    mission->mission_objects.free(object);
    module_settings.can_use_scene_props_in_single_player = props_usable;
    scene_prop_kinds.reset();
    scene_prop_kind_count = 0;
    script_table.resize(0);
    script_table.bind_game_script_codes();
}

TEST_F(Mission_input_test, LookingOutOverTheBorderPromptsToLeave) {
    mission->playable_min_x = 0.0f;
    mission->playable_min_y = 0.0f;
    mission->playable_max_x = 100.0f;
    mission->playable_max_y = 100.0f;
    Agent& a = agent();
    a.horse_id = -1;
    a.position = {99.6f, 50.0f, 0.0f, 1.0f};
    a.control.look_dir = {1.0f, 0.0f, 0.0f, 0.0f};
    update_action_prompt(screen);
    EXPECT_EQ(screen.prompt_kind, 8);
    EXPECT_EQ(screen.prompt_available, 1);
    a.control.look_dir = {0.0f, 1.0f, 0.0f, 0.0f};
    update_action_prompt(screen);
    EXPECT_EQ(screen.prompt_kind, -1);
    a.position = {99.0f, 50.0f, 0.0f, 1.0f}; // a metre inside: no prompt
    a.control.look_dir = {1.0f, 0.0f, 0.0f, 0.0f};
    update_action_prompt(screen);
    EXPECT_EQ(screen.prompt_kind, -1);
}

// The player's agent wields the kind in its right hand (nothing with -1).
void wield(Agent& a, int kind) {
    for (Item& item : a.items)
        item = Item{};
    a.wielded_item[0] = a.wielded_item[1] = -1;
    if (kind < 0) return;
    a.items[0].set_kind(kind);
    a.wielded_item[0] = 0;
}

TEST_F(Mission_input_test, ReticuleAndArrowTargetsByWeaponAndAction) {
    constexpr int pieces = 1; // what is lit: 0 nothing, the pieces, or an arrow as its gadget + 10
    struct Case {
        const char* name;
        int kind;
        int action;
        int reticule_option, direction_option, direction_control;
        bool alive, viewing_outfit;
        int lit;
    };
    const Case cases[] = {
        {"a bow on foot shows the pieces", bow, 0, 1, 1, 1, true, false, pieces},
        {"a bow with the reticule switched off shows nothing", bow, 0, 0, 1, 1, true, false, 0},
        {"a bow while looking at the outfit shows nothing", bow, 0, 1, 1, 1, true, true, 0},
        {"a dead archer shows nothing", bow, 0, 1, 1, 1, false, false, 0},
        {"bare hands show nothing", -1, 489, 1, 1, 1, true, false, 0},
        {"a thrust lights the down arrow", sword, 489, 1, 1, 1, true, false, 10 + gadget_arrow_down},
        {"an overhead swing lights the up arrow", sword, 478, 1, 1, 1, true, false, 10 + gadget_arrow_up},
        {"a right block lights the right arrow", sword, 354, 1, 1, 1, true, false, 10 + gadget_arrow_right},
        {"a left block lights the left arrow", sword, 359, 1, 1, 1, true, false, 10 + gadget_arrow_left},
        {"a shield block without an enemy faced suggests nothing", sword, 319, 1, 1, 1, true, false, 0},
        {"without the direction display and mouse control no arrow", sword, 489, 1, 0, 1, true, false, 0},
        {"a thrown javelin counts as ranged", javelin, 0, 1, 1, 1, true, false, pieces},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wield(agent(), c.kind);
        agent().action_channels[upper_channel].action = c.action;
        agent().life_state = c.alive ? life_alive : life_killed;
        config.display_targeting_reticule = c.reticule_option;
        config.display_attack_direction = c.direction_option;
        config.attack_direction_control = c.direction_control;
        frame_keys(c.viewing_outfit ? std::initializer_list<int>{0x29} : std::initializer_list<int>{});
        float targets[hud_gadget_count];
        compute_reticule_targets(*mission, targets);
        for (int g = 0; g < hud_gadget_count; ++g) {
            float expected = 0.0f;
            if (c.lit == pieces && g <= gadget_crosshair_right) expected = 0.9f;
            if (c.lit == 10 + g) expected = 0.7f;
            EXPECT_FLOAT_EQ(targets[g], expected) << "gadget " << g;
        }
    }
}

TEST_F(Mission_input_test, TheReticuleFadesInAndOutAndFollowsTheCamera) {
    // In over 1.5 s at a rate of 0.5 rising 1.2 times faster, out over 1.8 s; arrows at 2.5.
    float alpha = 0.0f;
    for (int frame = 0; frame < 149; ++frame)
        alpha = step_indicator_alpha(alpha, 0.9f, 0.01f, 0.5f);
    EXPECT_LT(alpha, 0.9f);
    alpha = step_indicator_alpha(alpha, 0.9f, 0.02f, 0.5f);
    EXPECT_FLOAT_EQ(alpha, 0.9f);
    for (int frame = 0; frame < 179; ++frame)
        alpha = step_indicator_alpha(alpha, 0.0f, 0.01f, 0.5f);
    EXPECT_GT(alpha, 0.0f);
    alpha = step_indicator_alpha(alpha, 0.0f, 0.02f, 0.5f);
    EXPECT_FLOAT_EQ(alpha, 0.0f);
    EXPECT_FLOAT_EQ(step_indicator_alpha(0.0f, 0.7f, 0.1f, 2.5f), 0.3f);

    qorEntity gadgets[hud_gadget_count];
    for (int g = 0; g < hud_gadget_count; ++g) {
        gadgets[g].add_mesh(new qorMesh);
        mission->hud_gadgets[g] = &gadgets[g];
    }
    wield(agent(), bow);
    agent().aim_spread = 0.05f;
    agent().aim_sway = 0.01f;
    config.display_targeting_reticule = 1;
    screen.camera_frame = qorFrame{};
    screen.camera_frame.o = {1.0f, 2.0f, 3.0f, 1.0f};
    screen.field_of_view = 75.0f;
    float alphas[hud_gadget_count] = {};
    update_targeting_reticule(screen, *mission, 0.5f, alphas);
    EXPECT_FLOAT_EQ(alphas[gadget_crosshair_up], 0.3f);
    EXPECT_EQ(gadgets[gadget_crosshair_up].visible, 1);
    EXPECT_EQ(gadgets[gadget_arrow_up].visible, 0);
    EXPECT_EQ(gadgets[gadget_crosshair_up].meshes[0]->colour >> 24, 77u); // round(0.3 x 255)
    EXPECT_EQ(gadgets[gadget_crosshair_up].meshes[0]->colour & 0xFFFFFFu, 0xFFFFFFu);
    // Five metres before the camera (its axis 2 points back), the top piece above by the spread
    // radius, all scaled by the view's width.
    const float fov = 75.0f * 0.017453292f;
    const float k = (fov - 0.64f) * 7.14f + 4.7f;
    const float radius = std::tan(0.06f) * 0.5f / std::tan(fov / 2.0f);
    const qorFrame& top = gadgets[gadget_crosshair_up].frame;
    EXPECT_NEAR(top.o.x, 1.0f, 1e-5f);
    EXPECT_NEAR(top.o.y, 2.0f + radius * k, 1e-4f);
    EXPECT_NEAR(top.o.z, 3.0f - 5.0f, 1e-5f);
    EXPECT_NEAR(top.x_axis.x, k, 1e-4f);
    const qorFrame& left = gadgets[gadget_crosshair_left].frame;
    EXPECT_LT(left.o.x, 1.0f);
    EXPECT_LT(left.o.y, 2.0f);

    // A thrust with a sword: the pieces fade while the down arrow comes in, in the arrows' colour.
    wield(agent(), sword);
    agent().action_channels[upper_channel].action = 489;
    config.display_attack_direction = 1;
    update_targeting_reticule(screen, *mission, 0.1f, alphas);
    EXPECT_FLOAT_EQ(alphas[gadget_crosshair_up], 0.25f);
    EXPECT_FLOAT_EQ(alphas[gadget_arrow_down], 0.3f);
    EXPECT_EQ(gadgets[gadget_arrow_down].visible, 1);
    EXPECT_EQ(gadgets[gadget_arrow_down].meshes[0]->colour, 0x4DFFBB11u);
    EXPECT_NEAR(gadgets[gadget_arrow_down].frame.o.y, 2.0f - 0.075f * k, 1e-4f);

    // The scripts' switch hides them all and keeps their alphas.
    battle_screen_globals().reticule_shown = 0;
    update_targeting_reticule(screen, *mission, 0.1f, alphas);
    for (const qorEntity& gadget : gadgets)
        EXPECT_EQ(gadget.visible, 0);
    EXPECT_FLOAT_EQ(alphas[gadget_arrow_down], 0.3f);
    for (qorEntity*& gadget : mission->hud_gadgets)
        gadget = nullptr;
}

TEST_F(Mission_input_test, CheatKeysStrikeAndRoutTheFirstOrEveryAgentOfASide) {
    config.cheat_mode = 1;
    // Two enemies on foot and an ally beside the player.
    const auto spawn = [&](int team, float x) {
        Agent_spawn spawn;
        spawn.frame = &mission->entry_points[0].current;
        spawn.from.troop = footman;
        spawn.from.team = spawn.from.team_record = team;
        const int id = mission->spawn_agent_with_horse(spawn);
        EXPECT_GE(id, 0);
        mission->agents.record_at(id)->position = {x, 25.0f, 0.0f, 1.0f};
        return id;
    };
    int enemies[2] = {spawn(1, 12.0f), spawn(1, 14.0f)};
    // "First" is in the order of ids, which the pool hands out as it likes.
    if (enemies[1] < enemies[0]) std::swap(enemies[0], enemies[1]);
    const int ally = spawn(0, 16.0f);
    const auto stored = [&](int id) { return mission->agents.record_at(id)->has_stored_blow != 0; };
    const auto fleeing = [&](int id) { return mission->agents.record_at(id)->is_retreating == 1; };
    constexpr int ctrl = 0x1D, shift = 0x2A, alt = 0x38, f4 = 0x3E, f6 = 0x40, f7 = 0x41, f8 = 0x42;

    input({});
    input({ctrl, f4});
    EXPECT_TRUE(stored(enemies[0]));
    EXPECT_FALSE(stored(enemies[1]));
    EXPECT_FALSE(stored(ally));
    EXPECT_FLOAT_EQ(mission->agents.record_at(enemies[0])->stored_blow.raw_damage, 100.0f);
    input({});
    input({ctrl, alt, f4});
    EXPECT_TRUE(stored(enemies[1]));
    input({});
    input({ctrl, f6});
    EXPECT_TRUE(stored(ally));

    input({});
    input({ctrl, f8});
    EXPECT_TRUE(fleeing(enemies[0]));
    EXPECT_FALSE(fleeing(enemies[1]));
    EXPECT_FALSE(fleeing(ally));
    input({});
    input({ctrl, shift, f8});
    EXPECT_TRUE(fleeing(enemies[1]));
    input({});
    input({ctrl, f7});
    EXPECT_TRUE(fleeing(ally));
    EXPECT_FALSE(fleeing(player_id)); // the player never runs
}

TEST_F(Mission_input_test, EnterSendsTheChatLineInMultiplayerAndRunsItAlone) {
    static std::vector<std::pair<bool, std::string>> sent;
    sent.clear();
    struct Chat_network : Spawn_network {
        void send_chat(bool team, const char* text) override { sent.emplace_back(team, text); }
    };
    static Chat_network chat;
    chat.role = network.role;
    program_context().set_network(chat);
    mission->is_multiplayer = 1;
    fixture_role = 1;
    UI_manager.cursor_visible = 0;
    screen.chat_mode = 2;
    screen.chat_text = qorString("hold the gate");
    // No box was opened in this test: the work text goes as it stands.
    input({0x1C});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].first);
    EXPECT_EQ(sent[0].second, "hold the gate");
    EXPECT_EQ(screen.chat_mode, 0);

    // An empty line sends nothing.
    screen.chat_mode = 1;
    input({});
    input({0x1C});
    EXPECT_EQ(sent.size(), 1u);

    // Alone the line is a console command, never a chat message.
    mission->is_multiplayer = 0;
    fixture_role = 0;
    screen.chat_mode = 3;
    screen.chat_text = qorString("nothing_here");
    input({});
    input({0x1C});
    EXPECT_EQ(sent.size(), 1u);
    program_context().set_network(network);
}

// The action key held on a usable prop: a client asks its host to start the use, once, and to stop it
// when the key comes up (the host runs a client's use); alone, nothing goes out.
TEST_F(Mission_input_test, AClientAsksItsHostToStartAndStopAUse) {
    static std::vector<std::pair<int, bool>> sent;
    sent.clear();
    struct Use_network : Spawn_network {
        void send_use_mission_object(int object, bool stop) override { sent.emplace_back(object, stop); }
    };
    static Use_network use;
    use.role = network.role;
    program_context().set_network(use);
    constexpr int key_f = 33;
    const int object = mission->mission_objects.allocate();
    mission->is_multiplayer = 1;
    fixture_role = 1;
    screen.prompt_kind = prompt_use;
    screen.prompt_target = object;
    screen.prompt_available = 1;
    input({key_f});
    input({key_f});
    EXPECT_NE(agent().control.movement_flags & 0x40000, 0) << "using";
    ASSERT_EQ(sent.size(), 1u) << "asked once while held";
    EXPECT_EQ(sent[0], std::make_pair(object, false));
    input({});
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], std::make_pair(object, true));

    // Alone the mission starts the use itself.
    mission->is_multiplayer = 0;
    fixture_role = 0;
    input({key_f});
    input({});
    EXPECT_EQ(sent.size(), 2u);
    program_context().set_network(network);
}

// The controller's left stick counts as the direction keys beyond 10000 in either axis, and only while
// the controller answers.
TEST_F(Mission_input_test, TheLeftStickMovesLikeTheDirectionKeys) {
    struct Case {
        std::int16_t x, y;
        bool answers;
        std::int32_t moves;
    };
    const Case cases[] = {
        {0, 12000, true, 0x1}, {0, -12000, true, 0x2}, {12000, 0, true, 0x4},     {-12000, 0, true, 0x8},
        {0, 10000, true, 0x0}, {-10000, 0, true, 0x0}, {12000, 12000, true, 0x5}, {0, 12000, false, 0x0},
    };
    for (const Case& c : cases) {
        input_manager.gamepad_answered = c.answers;
        input_manager.left_stick_x = c.x;
        input_manager.left_stick_y = c.y;
        input({});
        EXPECT_EQ(agent().control.movement_flags, c.moves) << c.x << ", " << c.y;
    }
    // A spectator who pushes the stick goes back to the free camera.
    input_manager.gamepad_answered = true;
    input_manager.left_stick_x = 0;
    input_manager.left_stick_y = 20000;
    mission->is_multiplayer = 1;
    battle_screen_globals().server_camera_option = 0;
    screen.spectator_mode = 2;
    screen.followed_agent = player_id;
    input({});
    EXPECT_EQ(screen.spectator_mode, 0);
    EXPECT_EQ(screen.followed_agent, -1);
}

// A press a widget took reads as held from before: Ctrl + grave then opens no command line, and the
// previous states are back when the input is done. The next press of its own opens it.
TEST_F(Mission_input_test, AKeyTheInterfaceTookOpensNoChat) {
    constexpr int key_grave_code = 0x29, key_left_ctrl_code = 0x1D;
    frame_keys({key_grave_code, key_left_ctrl_code});
    input_manager.note_consumed_key(key_grave_code);
    handle_mission_input(screen, 0.02f);
    EXPECT_EQ(screen.chat_mode, chat_closed);
    EXPECT_EQ(input_manager.previous_key_state[key_grave_code], 0) << "restored";
    EXPECT_TRUE(input_manager.consumed_keys.empty());
    input({});
    input({key_grave_code, key_left_ctrl_code});
    EXPECT_EQ(screen.chat_mode, chat_command_line);
    screen.chat_mode = chat_closed;
}

// A key a script names (77) is still the game's: the jump key's press makes a jump. 78 empties the
// script's list only, so a key a widget took this frame stays taken.
TEST_F(Mission_input_test, AKeyAScriptNamesReachesTheBattleControls) {
    struct Case {
        const char* what;
        std::vector<Op> block;
        bool widget_took_it;
        bool jumps;
    };
    const Case cases[] = {
        {"nothing named", {}, false, true},
        {"the jump key named", {{op_add_script_key, {key_space}}}, false, true},
        {"named and cleared", {{op_add_script_key, {key_space}}, {op_clear_script_keys, {}}}, false, true},
        {"a widget took it", {}, true, false},
        {"a widget took it and a script cleared its keys", {{op_clear_script_keys, {}}}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        agent().jump_timer.reset(0.0f);
        input({});
        frame_keys({key_space});
        if (c.widget_took_it) input_manager.note_consumed_key(key_space);
        Statement_block block;
        load_ops(block, c.block);
        EXPECT_TRUE(block.run(0));
        handle_mission_input(screen, 0.02f);
        EXPECT_EQ((agent().control.action_flags & 0x10) != 0, c.jumps);
        EXPECT_EQ(input_manager.previous_key_state[key_space], 0) << "the previous state is back";
        EXPECT_TRUE(input_manager.consumed_keys.empty());
        input_manager.script_keys.clear();
    }
}

// Ctrl+O switches the cursor mesh off and on again.
TEST_F(Mission_input_test, CtrlOTogglesTheCursorMesh) {
    constexpr int key_o_code = 0x18, key_left_ctrl_code = 0x1D;
    UI_manager.cursor_mesh_hidden = 0;
    input({});
    input({key_o_code, key_left_ctrl_code});
    EXPECT_EQ(UI_manager.cursor_mesh_hidden, 1);
    input({key_o_code, key_left_ctrl_code});
    EXPECT_EQ(UI_manager.cursor_mesh_hidden, 1) << "held, not pressed again";
    input({});
    input({key_o_code});
    EXPECT_EQ(UI_manager.cursor_mesh_hidden, 1) << "O alone";
    input({key_o_code, key_left_ctrl_code});
    input({});
    input({key_o_code, key_left_ctrl_code});
    EXPECT_EQ(UI_manager.cursor_mesh_hidden, 0);
}

// A player given another agent looks along it once: the view takes the agent's heading, level.
TEST_F(Mission_input_test, ANewPlayerAgentTurnsTheViewToItsHeadingOnce) {
    screen.yaw = -2.0f;
    screen.pitch = 0.6f;
    agent().movement_dirf = 1.25f;
    mission->face_player_heading = 1;
    input({});
    EXPECT_FLOAT_EQ(screen.yaw, 1.25f);
    EXPECT_FLOAT_EQ(screen.pitch, 0.0f);
    EXPECT_FLOAT_EQ(agent().control.look_dirf, 1.25f);
    EXPECT_EQ(mission->face_player_heading, 0);
    screen.yaw = 0.5f;
    input({});
    EXPECT_FLOAT_EQ(screen.yaw, 0.5f) << "once";
}

// A camera path: an action whose animation moves the view along its root translations and turns it by
// its first channel's rotations, over the sequence's keys in its duration; past the end the scripts'
// camera switches itself off. An index naming no action does the same.
TEST_F(Mission_input_test, TheScriptsCameraPathMovesAndTurnsTheViewThenEnds) {
    Action_set saved = std::move(action_set);
    qorSkeleton_anim path;
    path.root_translations.times = {10, 30};
    path.root_translations.values = {{0.0f, 0.0f, 5.0f, 0.0f}, {20.0f, 0.0f, 5.0f, 0.0f}};
    path.channels.resize(1);
    const float half = std::sqrt(0.5f);
    path.channels[0].rotations.times = {10, 30};
    path.channels[0].rotations.values = {qorQuaternion{}, qorQuaternion{half, 0.0f, 0.0f, half}};
    action_set = Action_set{};
    action_set.count = 1;
    action_set.actions = std::make_unique<Animation_action[]>(1);
    action_set.actions[0].sequence_count = 1;
    action_set.actions[0].sequences = std::make_unique<Action_sequence[]>(1);
    Action_sequence& sequence = action_set.actions[0].sequences[0];
    sequence.animation = &path;
    sequence.start_frame = 10;
    sequence.end_frame = 30;
    sequence.duration = 4.0f;

    mission->camera_mode = 1;
    mission->camera_follow_value = 0;
    mission->camera_timer.restart();
    advance(mission_clock, 1.0f);
    qorFrame out;
    float fov = 0.0f;
    ASSERT_TRUE(compute_mission_camera_frame(*mission, out, fov));
    EXPECT_NEAR(out.o.x, 5.0f, 1e-4f) << "a quarter of the way";
    EXPECT_NEAR(out.o.z, 5.0f, 1e-4f);
    // A quarter of the quarter turn about z: the mission's first axis (the camera's negated right)
    // turned by about pi/8 (the two keys blended, then normalised).
    EXPECT_NEAR(mission->camera_start_frame.x_axis.x, std::cos(0.3926991f), 0.02f);
    EXPECT_NEAR(mission->camera_start_frame.x_axis.y, std::sin(0.3926991f), 0.02f);
    advance(mission_clock, 3.0f);
    ASSERT_TRUE(compute_mission_camera_frame(*mission, out, fov));
    EXPECT_NEAR(out.o.x, 20.0f, 1e-4f);
    EXPECT_EQ(mission->camera_mode, 1);
    advance(mission_clock, 0.5f);
    ASSERT_TRUE(compute_mission_camera_frame(*mission, out, fov));
    EXPECT_EQ(mission->camera_mode, 0) << "past the end";
    EXPECT_NEAR(out.o.x, 20.0f, 1e-4f) << "resting where the path ended";

    mission->camera_mode = 1;
    mission->camera_follow_value = 7;
    ASSERT_TRUE(compute_mission_camera_frame(*mission, out, fov));
    EXPECT_EQ(mission->camera_mode, 0);
    mission->camera_follow_value = -1;
    action_set = std::move(saved);
}

} // namespace

namespace {

// An ally 3 m ahead of the player, standing in the scene; its id.
int ally_ahead(Mission& mission, Agent& player, qorEntity& body) {
    Agent_spawn spawn;
    spawn.frame = &mission.entry_points[0].current;
    spawn.from.troop = footman;
    spawn.from.team = spawn.from.team_record = 0;
    const int ally = mission.spawn_agent_with_horse(spawn);
    if (ally < 0) return ally;
    Agent& a = *mission.agents.record_at(ally);
    a.body_entity = &body;
    a.position = point_at(player.position.add({3.0f, 0.0f, 0.0f, 0.0f}));
    return ally;
}

} // namespace

// Talking to an ally: the scripts' talk block (1936) takes the prompt away altogether; their switch (1935)
// lets the player talk where the template does not (a battle, a quiet mission); an ordinary mission allows
// it.
TEST_F(Mission_input_test, TheScriptsTalkBytesAndTheTemplateDecideTheTalkPrompt) {
    mission->playable_min_x = mission->playable_min_y = -1000.0f;
    mission->playable_max_x = mission->playable_max_y = 1000.0f;
    mission_templates = std::make_unique<Mission_template[]>(1);
    mission_template_count = 1;
    mission->template_index = 0;
    const int ally = ally_ahead(*mission, agent(), body);
    ASSERT_GE(ally, 0);
    Agent& a = agent(); // the spawn may have moved the records
    a.horse_id = -1;
    a.control.look_dir = {1.0f, 0.0f, 0.0f, 0.0f};
    struct Case {
        std::uint32_t template_flags; // 0x2 a battle, 0x1 quiet
        std::vector<Op> block;        // what the module's scripts ran before
        int kind, available;
    };
    const Op enemies{op_prompt_enemies, {}}, no_talk{op_block_talk_prompt, {}};
    const Case cases[] = {
        {0x0, {}, prompt_agent, 1},
        {0x2, {}, prompt_agent, 0},
        {0x1, {}, prompt_agent, 0},
        {0x2, {enemies}, prompt_agent, 1},
        {0x1, {enemies}, prompt_agent, 1},
        {0x0, {no_talk}, prompt_none, 0},
        {0x2, {enemies, no_talk}, prompt_none, 0},  // the block puts the switch off
        {0x2, {no_talk, enemies}, prompt_agent, 1}, // and the switch the block
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.template_flags << " after " << c.block.size() << " operations "
                                        << (c.block.empty() ? 0 : c.block.back().word));
        mission_templates[0].flags = c.template_flags;
        game->enemy_prompt_switch = game->talk_prompt_block = 0; // as a new game starts
        Statement_block block;
        load_ops(block, c.block);
        EXPECT_TRUE(block.run(0));
        update_action_prompt(screen);
        EXPECT_EQ(screen.prompt_kind, c.kind);
        EXPECT_EQ(screen.prompt_target, c.kind == prompt_none ? -1 : ally);
        EXPECT_EQ(screen.prompt_available, c.available);
    }
    UI_manager.reset_tooltip(nullptr, true);
}

// In a network battle an agent of a player goes by its player's name; one without a player by its troop's.
TEST_F(Mission_input_test, ANetworkBattleNamesAPlayersAgentByThePlayer) {
    struct Named_players : Spawn_network {
        std::string player_name(int player) override { return player == 5 ? "Wren" : "?"; }
    };
    static Named_players named;
    named.role = network.role;
    program_context().set_network(named);
    mission->playable_min_x = mission->playable_min_y = -1000.0f;
    mission->playable_max_x = mission->playable_max_y = 1000.0f;
    game->troops[footman].name = qorString("Footman");
    const int ally = ally_ahead(*mission, agent(), body);
    ASSERT_GE(ally, 0);
    agent().horse_id = -1;
    agent().control.look_dir = {1.0f, 0.0f, 0.0f, 0.0f};
    struct Case {
        std::uint8_t multiplayer;
        int player;
        const char* name;
    };
    for (const Case& c : {Case{1, 5, "Wren"}, Case{1, -1, "Footman"}, Case{0, 5, "Footman"}}) {
        mission->is_multiplayer = c.multiplayer;
        mission->agents.record_at(ally)->player_no = c.player;
        update_action_prompt(screen);
        ASSERT_EQ(screen.prompt_kind, prompt_agent);
        ASSERT_GE(UI_manager.tooltip_line_count, 1);
        EXPECT_STREQ(UI_manager.tooltip_lines[0].c_str(), c.name) << int{c.multiplayer} << " " << c.player;
    }
    mission->is_multiplayer = 0;
    UI_manager.reset_tooltip(nullptr, true);
    program_context().set_network(network);
}

// The zoomed view is sharp on what the prompt found: the focus is its distance over the far plane; with
// nothing met it is the far plane itself (1), and unzoomed it is 0.
TEST_F(Mission_input_test, TheZoomedFocusIsTheDistanceToWhatThePromptMeets) {
    mission->playable_min_x = mission->playable_min_y = -1000.0f;
    mission->playable_max_x = mission->playable_max_y = 1000.0f;
    const int ally = ally_ahead(*mission, agent(), body);
    ASSERT_GE(ally, 0);
    Agent& a = agent();
    a.horse_id = -1;
    a.control.look_dir = {1.0f, 0.0f, 0.0f, 0.0f};
    screen.camera_far = 2000.0f;
    screen.zoom_level = 1.0f;
    update_action_prompt(screen);
    ASSERT_EQ(screen.prompt_kind, prompt_agent);
    // From the start point (0.15 m along the look from the head) to the ally's middle.
    const Agent& other = *mission->agents.record_at(ally);
    qorVector start = a.position;
    start.z += a.get_head_height();
    start = start.add({0.15f, 0.0f, 0.0f, 0.0f});
    const qorVector middle = other.position.add({0.0f, 0.0f, 0.9f * other.scale, 0.0f});
    const qorVector gap = middle.subtract(start);
    EXPECT_NEAR(screen.focus_value * 2000.0f, std::sqrt(gap.x * gap.x + gap.y * gap.y + gap.z * gap.z),
                1e-2f);
    a.control.look_dir = {0.0f, 1.0f, 0.0f, 0.0f}; // nothing there
    update_action_prompt(screen);
    EXPECT_FLOAT_EQ(screen.focus_value, 1.0f);
    a.control.look_dir = {1.0f, 0.0f, 0.0f, 0.0f};
    screen.zoom_level = 0.0f;
    update_action_prompt(screen);
    EXPECT_FLOAT_EQ(screen.focus_value, 0.0f);
    UI_manager.reset_tooltip(nullptr, true);
}

// Ctrl+E, which turns the edit mode on or off where the edit mode is enabled (never on a client), gives
// no kick, though E is the kick key; E alone kicks, and so does Ctrl+E where the edit mode is not enabled.
TEST_F(Mission_input_test, CtrlEGivesNoKickWhereItTogglesTheEditMode) {
    ASSERT_TRUE(key_bindings.codes[8][0] == key_e || key_bindings.codes[8][1] == key_e);
    agent().horse_id = -1;
    struct Case {
        int enable_edit_mode;
        int role;
        bool ctrl;
        bool kicks;
    };
    for (const Case& c :
         {Case{1, 0, true, false}, Case{1, 0, false, true}, Case{0, 0, true, true}, Case{1, 1, true, true}}) {
        config.enable_edit_mode = c.enable_edit_mode;
        fixture_role = c.role;
        input({});
        if (c.ctrl)
            input({key_left_ctrl, key_e});
        else
            input({key_e});
        EXPECT_EQ((agent().control.action_flags & 0x10000000) != 0, c.kicks)
            << c.enable_edit_mode << " " << c.role << " " << c.ctrl;
    }
    fixture_role = 0;
}
