// The scripted camera, the stopwatches and team strength, the scene look, the main effect's
// parameters, prop meshes and AI-mesh groups, run as blocks through the virtual machine on a real
// Mission: what each row changes, and that a failed check reports and changes nothing.
#include "tests/program/src/missions/Current_mission_pools.h"
#include "tests/program/src/script/script_test_support.h"

#include "program/src/data/Campaign_start.h"
#include "program/src/data/Game_menu.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Skill.h"
#include "program/src/data/Tableau_material_table.h"
#include "program/src/data/Troop.h"
#include "program/src/missions/Battle_opcodes.h"
#include "program/src/missions/Mission.h"
#include "program/src/script/Opcode_bodies.h"
#include "qor/core/qorClock.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Scene_light.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/render/qorRender_device.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorMaterial.h"
#include "qor/scene/AI_mesh.h"
#include "qor/scene/Scene_options.h"
#include "qor/scene/Sun_shadow.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorManifold.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/qorUI_manager.h"
#include "tests/program/src/services/Test_network.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs script operations as blocks and checks what they change in a real Mission, the current
// game, the scene or the main effect. The fixture's run loads the operations into a new block and
// returns the block's result; values come back through registers, and warnings are found by their
// text. Time moves only when a test advances the clock, so halfway points of sweeps and fades are
// exact. Operands with fractions are given in hundredths, as SetUp sets the multiplier to 100.
// Tests that change global render state put it back themselves.
int role = 0;

// Parameters the main effect declares, and what the rows set.
class Recording_effect : public platform::Gfx_effect {
  public:
    std::vector<std::string> names{"fog_tint", "wave_matrix", "flash_count"};
    std::vector<std::pair<platform::Gfx_parameter, std::vector<float>>> floats;
    std::vector<std::pair<platform::Gfx_parameter, int>> ints;

    platform::Gfx_technique find_technique(const char*) const override { return platform::no_technique; }
    // The handle is the index plus one, so wave_matrix is found as 2. A name that is not in the
    // list gives no_parameter, which the rows have to take as nothing to set.
    platform::Gfx_parameter find_parameter(const char* name) const override {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return static_cast<platform::Gfx_parameter>(i + 1);
        return platform::no_parameter;
    }
    // The values are copied, because the caller's array need not exist any longer when the test
    // looks at them.
    void set_floats(platform::Gfx_parameter p, const float* v, int n) override {
        floats.push_back({p, {v, v + n}});
    }
    void set_ints(platform::Gfx_parameter p, const int* v, int n) override {
        // The first integer is enough for these rows; an empty array is recorded as 0 instead of
        // being read.
        ints.push_back({p, n > 0 ? v[0] : 0});
    }
};

class Mission_rows : public Script_test {
  protected:
    std::unique_ptr<Mission> mission;
    Current_mission_pools pools;

    // The base fixture is set up first and the mission last, after the network role, the pools and
    // the game it works with. The position registers are cleared by hand, so a test starts with
    // default frames.
    void SetUp() override {
        Script_test::SetUp();
        register_battle_opcodes();
        reset_clocks();
        role = 0;
        test_network().role = [] { return role; };
        program_context().set_mission(pools);
        game_session().set_game(std::make_unique<Game>());
        mission = std::make_unique<Mission>();
        set_current_mission(mission.get());
        mission->reset_for_start();
        // A script operand of 25 then stands for 0.25. TearDown sets the multiplier back to 0.
        fixed_point_multiplier() = 100;
        for (qorFrame& f : position_registers())
            f = qorFrame{};
    }
    // The mission is destroyed before the shared settings are put back, and the base fixture is
    // taken down last, in the reverse order of SetUp.
    void TearDown() override {
        mission.reset();
        fixed_point_multiplier() = 0;
        config.battle_size = 0.0f;
        meta_mission.side_flag = 0;
        Script_test::TearDown();
    }

    // False means that a condition in the block failed. A row with a bad id reports it and the
    // block can still return true, so tests check the warnings as well as this result.
    static bool run(const std::vector<Op>& ops) {
        Statement_block block;
        load_ops(block, ops);
        return block.run(0);
    }
    static std::int64_t r(int n) { return game_session().registers[n]; }
    static void advance(float seconds) {
        Clocks[mission_clock] += static_cast<std::int64_t>(seconds * static_cast<float>(ticks_per_unit));
    }
    // Counts the shown lines that contain the text, not its occurrences, so two in the same line
    // count as one.
    static int errors(const char* text) {
        int n = 0;
        for (const std::string& line : shown_texts())
            n += line.find(text) != std::string::npos;
        return n;
    }

    // The agent is made alive by writing its fields, so the team's count of living agents has to
    // be raised here too; otherwise the counts would not match the pool.
    Agent& spawn(int team) {
        Agent& agent = *mission->agents.record_at(mission->agents.allocate());
        agent.reset();
        agent.life_state = life_alive;
        agent.team = team;
        ++mission->team_counts[team][life_alive];
        return agent;
    }
};

// ---- The scripted camera

TEST_F(Mission_rows, CameraModeAndFieldOfViewAreClamped) {
    // Modes are held to 0 or 1, and the field of view reads back as 37 or 149 at its bounds. The
    // cases share one mission: the second returns the mode to 0, which the later ones then expect.
    const struct {
        Op op;
        std::int64_t mode, fov;
    } cases[] = {
        {{op_set_camera_mode, {5, 0, 0}}, 1, 75}, {{op_set_camera_mode, {-3, 0, 0}}, 0, 75},
        {{op_set_camera_fov, {20}}, 0, 37},       {{op_set_camera_fov, {200}}, 0, 149},
        {{op_set_camera_fov, {90}}, 0, 90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op.word);
        EXPECT_TRUE(run({c.op, {op_store_camera_fov, {reg(1)}}}));
        EXPECT_EQ(mission->camera_mode, c.mode);
        EXPECT_EQ(r(1), c.fov);
    }
}

// Durations are in milliseconds, so 1000 is one second. After a quarter of it the linear sweep
// stands at 2.5 of 10 and the eased one at about 1.68; both are at 5 halfway and stop on 10.
TEST_F(Mission_rows, CameraSweepIsLinearOrEasedAndEndsOnTheTarget) {
    position_registers()[1].o = {10.0f, 0.0f, 0.0f, 1.0f};
    const struct {
        std::int64_t ease;
        float at_quarter;
    } cases[] = {{0, 2.5f}, {1, 1.6839f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ease);
        // The former case ended on the target, so the start frame and the duration are put back
        // before the next sweep.
        mission->camera_start_frame = qorFrame{};
        mission->camera_duration = 0.0f;
        EXPECT_TRUE(run({{op_move_camera, {1, 1000, c.ease}}}));
        // Starting a sweep drops the follow value, which would otherwise hold the camera on its
        // start frame.
        EXPECT_EQ(mission->camera_follow_value, -1);
        EXPECT_FLOAT_EQ(mission->get_camera_frame().o.x, 0.0f);
        advance(0.25f);
        EXPECT_NEAR(mission->get_camera_frame().o.x, c.at_quarter, 1e-3f);
        advance(0.25f);
        EXPECT_NEAR(mission->get_camera_frame().o.x, 5.0f, 1e-4f);
        advance(0.5f);
        EXPECT_FLOAT_EQ(mission->get_camera_frame().o.x, 10.0f);
        EXPECT_TRUE(run({{op_store_camera_frame, {2}}}));
        EXPECT_FLOAT_EQ(position_registers()[2].o.x, 10.0f);
    }
    // A follow value holds the start frame.
    EXPECT_TRUE(run({{op_set_camera_follow_value, {3}}}));
    // The view goes from 10 back to 0, since the finished sweep left camera_start_frame as it was
    // and did not write the target into it.
    EXPECT_FLOAT_EQ(mission->get_camera_frame().o.x, 0.0f);
    // A jump: the register becomes the start frame at once.
    position_registers()[3].o = {0.0f, 7.0f, 0.0f, 1.0f};
    EXPECT_TRUE(run({{op_set_camera_frame, {3}}}));
    EXPECT_FLOAT_EQ(mission->get_camera_frame().o.y, 7.0f);
    EXPECT_EQ(mission->camera_duration, 0.0f);
}

TEST_F(Mission_rows, CameraMoveOfNoTimeOrABadRegisterChangesNothing) {
    position_registers()[1].o = {10.0f, 0.0f, 0.0f, 1.0f};
    mission->camera_start_frame.o = {1.0f, 2.0f, 3.0f, 1.0f};
    mission->camera_follow_value = 4;
    mission->camera_ease = 2;
    const Mission& m = *mission;
    // Gathers the camera fields into one list, so a single comparison shows that none of them
    // changed.
    auto snapshot = [&m] {
        return std::vector<float>{m.camera_start_frame.o.x,
                                  m.camera_target_frame.o.x,
                                  m.camera_start_fov,
                                  m.camera_target_fov,
                                  m.camera_duration,
                                  static_cast<float>(m.camera_follow_value),
                                  static_cast<float>(m.camera_ease)};
    };
    const std::vector<float> before = snapshot();
    // The three moves with a time of 0 or less are ignored without a word, while the four bad
    // registers 200, -1, 128 and 300 are reported. The block still runs to its end and returns
    // true.
    EXPECT_TRUE(run({{op_move_camera, {1, 0, 1}},
                     {op_zoom_camera, {60, 0, 1}},
                     {op_move_and_zoom_camera, {1, 60, -5, 1}},
                     {op_move_camera, {200, 1000, 1}},
                     {op_move_and_zoom_camera, {-1, 60, 1000, 1}},
                     {op_set_camera_frame, {128}},
                     {op_store_camera_frame, {300}}}));
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(errors("Invalid Register ID"), 4);
}

TEST_F(Mission_rows, ZoomMovesTheFieldOfViewWithTheFrame) {
    position_registers()[1].o = {0.0f, 4.0f, 0.0f, 1.0f};
    // The field of view goes from 60 to 100 in 2 seconds, so it is 80 after one, while the frame
    // is halfway to y = 4.
    EXPECT_TRUE(run({{op_set_camera_fov, {60}}, {op_move_and_zoom_camera, {1, 100, 2000, 0}}}));
    advance(1.0f);
    EXPECT_TRUE(run({{op_store_camera_fov, {reg(1)}}}));
    EXPECT_EQ(r(1), 80);
    EXPECT_FLOAT_EQ(mission->get_camera_frame().o.y, 2.0f);
    // From where it is now, the frame stays and the field of view goes on to 40.
    EXPECT_TRUE(run({{op_zoom_camera, {40, 1000, 0}}}));
    // The new zoom starts from what was shown at that moment, 80, and not from the former start of
    // 60. Half of the way to 40 is then 60.
    EXPECT_FLOAT_EQ(mission->camera_start_fov, 80.0f);
    advance(0.5f);
    EXPECT_TRUE(run({{op_store_camera_fov, {reg(1)}}}));
    EXPECT_EQ(r(1), 60);
    EXPECT_FLOAT_EQ(mission->get_camera_frame().o.y, 2.0f);
    // Mode 0 with a time: the target becomes the camera now.
    EXPECT_TRUE(run({{op_set_camera_mode, {0, 500, 3}}}));
    EXPECT_EQ(mission->camera_ease, 3);
    EXPECT_FLOAT_EQ(mission->camera_target_fov, 60.0f);
}

TEST_F(Mission_rows, CameraAgentValueAndColourFades) {
    Agent& a = spawn(0);
    EXPECT_TRUE(run({{op_set_camera_agent, {a.id, 7}}}));
    EXPECT_EQ(mission->camera_agent, a.id);
    EXPECT_EQ(mission->camera_agent_value, 7);
    // The bad id is refused as a whole: the value 8 that came with it is not stored either.
    EXPECT_TRUE(run({{op_set_camera_agent, {99, 8}}}));
    EXPECT_EQ(errors("Invalid Agent ID"), 1);
    EXPECT_EQ(mission->camera_agent_value, 7);
    EXPECT_TRUE(run({{op_clear_camera_agent, {}}}));
    EXPECT_EQ(mission->camera_agent, -1);

    // The value: set at once, then faded; single player only.
    EXPECT_TRUE(run({{op_set_mission_value, {50}}, {op_fade_mission_value, {150, 1000}}}));
    advance(0.5f);
    EXPECT_TRUE(run({{op_store_mission_value, {reg(1)}}}));
    EXPECT_EQ(r(1), 100);
    advance(0.5f);
    EXPECT_TRUE(run({{op_store_mission_value, {reg(1)}}, {op_set_mission_flag, {1}}}));
    EXPECT_EQ(r(1), 150);
    EXPECT_EQ(mission->mission_flag, 0);
    role = 2;
    EXPECT_TRUE(run({{op_set_mission_value, {20}}, {op_set_mission_flag, {1}}}));
    // The field still holds the 0.5 that the fade began from: reaching the end does not write the
    // target into it, and in role 2 the row that asks for 0.2 is ignored. The flag behaves the
    // other way round, refused in role 0 and set in role 2.
    EXPECT_FLOAT_EQ(mission->mission_value, 0.5f);
    EXPECT_EQ(mission->mission_flag, 1);

    // The colour: each byte blended; the end writes the target back.
    EXPECT_TRUE(run({{op_set_mission_colour, {0x00000000}}, {op_fade_mission_colour, {0xFF6400C8, 1000}}}));
    advance(0.5f);
    // Bytes are blended on their own and cut to whole numbers: FF gives 7F, 64 gives 32, 00 stays
    // and C8 gives 64. The stored colour remains the start until the fade is over.
    EXPECT_EQ(mission->get_mission_colour(), 0x7F320064u);
    EXPECT_EQ(mission->mission_colour, 0u);
    advance(0.5f);
    EXPECT_EQ(mission->get_mission_colour(), 0xFF6400C8u);
    EXPECT_EQ(mission->mission_colour, 0xFF6400C8u);
    EXPECT_EQ(mission->mission_colour_duration, 0.0f);
}

TEST_F(Mission_rows, WithoutAMissionTheCameraRowsDoNothing) {
    set_current_mission(nullptr);
    game_session().registers[1] = -5;
    EXPECT_TRUE(run({{op_set_camera_fov, {90}},
                     {op_store_camera_fov, {reg(1)}},
                     {op_store_mission_value, {reg(1)}},
                     {op_move_camera, {1, 1000, 1}},
                     {op_store_timer_a, {reg(1)}},
                     {op_store_team_strength, {reg(1), 0}}}));
    // The store rows leave the register alone instead of writing 0, so a script keeps its former
    // value.
    EXPECT_EQ(r(1), -5);
    EXPECT_EQ(mission->camera_start_fov, 75.0f);
    EXPECT_TRUE(shown.empty());
    // Put back by the test itself, so that the mission is current again when TearDown destroys it.
    set_current_mission(mission.get());
}

// ---- Conversation values, texts and the menu tableau

TEST_F(Mission_rows, ConversationTextsAndMenuTableau) {
    // Index 5 for the text is refused without marking a text as used; the two values of the same
    // block are stored nevertheless.
    EXPECT_TRUE(run({{op_set_conversation_value_a, {4}},
                     {op_set_conversation_value_b, {-2}},
                     {op_set_conversation_text, {5, 0}}}));
    EXPECT_EQ(current_game->conversation_values[0], 4);
    EXPECT_EQ(current_game->conversation_values[1], -2);
    EXPECT_EQ(current_game->conversation_text_used, 0);
    game_session().string_registers[0] = "Well met";
    EXPECT_TRUE(run({{op_set_conversation_text, {2, 0}}}));
    EXPECT_EQ(std::string(current_game->conversation_texts[2].c_str()), "Well met");
    EXPECT_EQ(current_game->conversation_text_used, 1);

    // With a count of 2, tableau 1 is accepted and tableau 2 is refused. Both counts are global,
    // so they go back to 0 at the end.
    game_menu_count = 1;
    tableau_material_table.count = 2;
    // One position register carries the layout: x and y are the place and z is the scale.
    position_registers()[4].o = {0.25f, 0.5f, 1.5f, 1.0f};
    EXPECT_TRUE(run({{op_set_menu_tableau, {1, 77, 4}}}));
    EXPECT_EQ(current_game->menu_tableau, 1);
    EXPECT_EQ(current_game->menu_tableau_value, 77);
    EXPECT_FLOAT_EQ(current_game->menu_tableau_x, 0.25f);
    EXPECT_FLOAT_EQ(current_game->menu_tableau_y, 0.5f);
    EXPECT_FLOAT_EQ(current_game->menu_tableau_scale, 1.5f);
    // Either bad operand stops the whole row, so the value 5 never replaces 77.
    EXPECT_TRUE(run({{op_set_menu_tableau, {2, 5, 4}}, {op_set_menu_tableau, {0, 5, 200}}}));
    EXPECT_EQ(errors("Invalid Tableau ID"), 1);
    EXPECT_EQ(errors("Invalid Register ID"), 1);
    EXPECT_EQ(current_game->menu_tableau_value, 77);
    game_menu_count = 0;
    tableau_material_table.count = 0;
}

// ---- Stopwatches and team strength

TEST_F(Mission_rows, StopwatchesRoundTheirSeconds) {
    EXPECT_TRUE(run({{op_restart_timer_a, {}}, {op_restart_timer_c, {}}}));
    // Whole seconds are rounded, not cut: 2.5 reads as 2, but 2.6 reads as 3 and 3.6 as 4. The
    // millisecond rows give the same times unrounded, as 2500 and 3600. Timer b starts 2.6 seconds
    // after the other two and reads 1 at the end.
    advance(2.5f);
    EXPECT_TRUE(run({{op_store_timer_a, {reg(1)}}, {op_store_timer_a_ms, {reg(2)}}}));
    EXPECT_EQ(r(1), 2);
    EXPECT_EQ(r(2), 2500);
    advance(0.1f);
    EXPECT_TRUE(run({{op_store_timer_a, {reg(1)}}, {op_restart_timer_b, {}}}));
    EXPECT_EQ(r(1), 3);
    advance(1.0f);
    EXPECT_TRUE(
        run({{op_store_timer_b, {reg(1)}}, {op_store_timer_c, {reg(2)}}, {op_store_timer_c_ms, {reg(3)}}}));
    EXPECT_EQ(r(1), 1);
    EXPECT_EQ(r(2), 4);
    EXPECT_EQ(r(3), 3600);
    // The clock is set to a number whose last digits show the conversion: it is divided by 100 and
    // the rest is dropped.
    Clocks[application_clock] = 123456789;
    EXPECT_TRUE(run({{op_store_application_time, {reg(1)}}, {op_set_auto_charge, {0}}}));
    EXPECT_EQ(r(1), 1234567);
    EXPECT_EQ(mission->auto_charge_switch, 0);
}

TEST_F(Mission_rows, TeamStrengthCountsAlliesAgainstTheBattleSize) {
    // Teams 0 and 2 are allies, 1 their enemy; the player fights on team 0.
    for (int t : {0, 2})
        mission->team_relations[0].relation[t] = mission->team_relations[t].relation[0] = 1;
    // Relations are written in both directions, so the result does not depend on which of the two
    // teams is asked.
    mission->team_relations[0].relation[1] = mission->team_relations[1].relation[0] = -1;
    EXPECT_TRUE(run({{op_store_team_strength, {reg(1), 0}}, {op_store_highest_team_with_agents, {reg(2)}}}));
    EXPECT_EQ(r(1), 0);
    EXPECT_EQ(r(2), -1);
    mission->player_agent = spawn(0).id;
    config.battle_size = 1.0f; // factor 5.25
    EXPECT_TRUE(run({{op_store_team_strength, {reg(1), 0}}}));
    // One agent against 5.25 would round to 0, but a side with a living member reports at least 1.
    // With nobody alive the row gave 0 above.
    EXPECT_EQ(r(1), 1); // one living ally, far below the factor
    for (int i = 0; i < 20; ++i)
        spawn(2);
    for (int i = 0; i < 30; ++i)
        spawn(1);
    mission->battle_advantage = 15; // the player's side twice the factor, the enemy's 0.2 of it
    EXPECT_TRUE(run({{op_store_team_0_strength, {reg(1)}},
                     {op_store_team_1_strength, {reg(2)}},
                     {op_store_no_strength, {reg(3)}},
                     {op_store_team_strength, {reg(4), 9}},
                     {op_store_highest_team_with_agents, {reg(5)}}}));
    EXPECT_EQ(r(1), 2);  // 21 / 10.5
    EXPECT_EQ(r(2), 29); // 30 / 1.05 = 28.57
    EXPECT_EQ(r(3), 0);
    EXPECT_EQ(r(4), 0);
    EXPECT_EQ(r(5), 2);
    // The player's side and the other: by the side mode, else by the set-up record's flag.
    const struct {
        int side_mode, flag;
        std::int64_t own, other;
    } sides[] = {{0, 0, 2, 29}, {1, 0, 29, 2}, {2, 0, 29, 2}, {2, 1, 2, 29}};
    for (const auto& c : sides) {
        SCOPED_TRACE(c.side_mode * 10 + c.flag);
        mission->player_side_code = c.side_mode;
        meta_mission.side_flag = static_cast<std::uint8_t>(c.flag);
        EXPECT_TRUE(run({{op_store_own_side_strength, {reg(1)}}, {op_store_other_side_strength, {reg(2)}}}));
        EXPECT_EQ(r(1), c.own);
        EXPECT_EQ(r(2), c.other);
    }
}

// ---- Scene look and shader parameters

TEST_F(Mission_rows, RiverMaterialWithoutARiverIsLogged) {
    EXPECT_TRUE(run({{op_set_river_material, {}}}));
    EXPECT_NE(log_text().find("\nWarning: Could not change river material!\n"), std::string::npos);
    EXPECT_TRUE(run({{op_set_postfx_params, {3}}}));
    EXPECT_EQ(errors("Invalid Postfx_param ID"), 1);
}

TEST_F(Mission_rows, SkyboxesPassTheRegisterCheckEachOnItsOwn) {
    Game::Environment_overrides& overrides = current_game->environment_overrides;
    overrides.skybox = 2;
    overrides.hdr_skybox = -1;
    // The two operands are checked separately, so a bad first one does not keep the second from
    // being stored. The accepted number itself becomes the skybox; no position register is read
    // for it.
    EXPECT_TRUE(run({{op_set_skyboxes, {200, 5}}}));
    EXPECT_EQ(overrides.skybox, 2);
    EXPECT_EQ(overrides.hdr_skybox, 5);
    EXPECT_EQ(errors("Invalid Register ID: 200"), 1);
    EXPECT_TRUE(run({{op_set_skyboxes, {7, -1}}}));
    EXPECT_EQ(overrides.skybox, 7);
    EXPECT_EQ(overrides.hdr_skybox, 5);
    EXPECT_EQ(errors("Invalid Register ID: -1"), 1);
}

// Puts the components into a list so that all four, the last one included, are compared in one
// step.
static std::vector<float> rgba(const qorVector& v) {
    return {v.x, v.y, v.z, v.w};
}

TEST_F(Mission_rows, SceneLightAndColours) {
    const bool enabled_before = effects_enabled;
    // Without a scene the colours are still kept for the next one.
    EXPECT_TRUE(run({{op_set_scene_light_colour, {25, 100, 400}}, {op_set_scene_colour_a, {10, 20, 30}}}));
    EXPECT_EQ(current_game->scene_light_colour[2], 4.0f);
    EXPECT_EQ(current_game->scene_colour_a[1], 0.2f);

    mission->scene = new qorScene(0.0f, 0.0f, 40.0f, 40.0f, 3, 3, mission_clock);
    Scene_light* sun = mission->scene->add_light();
    sun->kind = scene_light_directional;
    struct Case {
        bool effects;
        int kind;
        float diffuse; // of the first component after 2390 (25, 100, 400)
    };
    // With effects on, the light takes the colour as it is: 0.25 and 4. With effects off it takes
    // the square root, 0.5 and 2. A point light is not touched and keeps the 9 it was filled with.
    for (const Case& c : {Case{true, scene_light_directional, 0.25f},
                          Case{false, scene_light_directional, 0.5f}, Case{true, scene_light_point, 9.0f}}) {
        SCOPED_TRACE(c.kind * 10 + c.effects);
        effects_enabled = c.effects;
        sun->kind = c.kind;
        // Filled with a value the row never produces here, so a light left alone can be told from
        // one that was written.
        std::fill(std::begin(sun->diffuse), std::end(sun->diffuse), 9.0f);
        std::fill(std::begin(sun->specular), std::end(sun->specular), 9.0f);
        EXPECT_TRUE(run({{op_set_scene_light_colour, {25, 100, 400}}}));
        EXPECT_EQ(sun->diffuse[0], c.diffuse);
        EXPECT_EQ(sun->specular[0], c.diffuse);
        EXPECT_EQ(sun->specular[2], c.kind == scene_light_point ? 9.0f : c.effects ? 4.0f : 2.0f);
    }

    qorScene& scene = *mission->scene;
    // Both colours start alike, with 0.5 as the last component as well. This shows that row a
    // changes the ambient colour alone, row b the ground colour alone, and that the last component
    // becomes 1.
    scene.ambient_colour = scene.ground_ambient_colour = {0.5f, 0.5f, 0.5f, 0.5f};
    EXPECT_TRUE(run({{op_set_scene_colour_a, {10, 20, 30}}}));
    EXPECT_EQ(rgba(scene.ambient_colour), (std::vector<float>{0.1f, 0.2f, 0.3f, 1.0f}));
    EXPECT_EQ(rgba(scene.ground_ambient_colour), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));
    EXPECT_TRUE(run({{op_set_scene_colour_b, {40, 50, 60}}}));
    EXPECT_EQ(rgba(scene.ambient_colour), (std::vector<float>{0.1f, 0.2f, 0.3f, 1.0f}));
    EXPECT_EQ(rgba(scene.ground_ambient_colour), (std::vector<float>{0.4f, 0.5f, 0.6f, 1.0f}));
    EXPECT_EQ(current_game->scene_colour_b[2], 0.6f);

    // A multiplier of 0 warns and changes nothing.
    fixed_point_multiplier() = 0;
    EXPECT_TRUE(run({{op_set_scene_colour_b, {1, 1, 1}}, {op_set_scene_light_colour, {1, 1, 1}}}));
    EXPECT_EQ(rgba(scene.ground_ambient_colour), (std::vector<float>{0.4f, 0.5f, 0.6f, 1.0f}));
    EXPECT_EQ(current_game->scene_light_colour[2], 4.0f);
    EXPECT_GE(errors("Division by zero"), 1);

    // Without a mission nothing is kept.
    fixed_point_multiplier() = 100;
    set_current_mission(nullptr);
    EXPECT_TRUE(run({{op_set_scene_colour_a, {90, 90, 90}}}));
    EXPECT_EQ(current_game->scene_colour_a[0], 0.1f);
    set_current_mission(mission.get());
    // The scene is deleted by the test, and the pointer is cleared so that the mission does not
    // keep the address of a deleted scene.
    delete mission->scene;
    mission->scene = nullptr;
    effects_enabled = enabled_before;
}

// 2393 after a change of the sun: the next mission frame sets the shadows of the scene up again, from
// the scene's collision ground here (a site neither indoor nor of generated terrain).
TEST_F(Mission_rows, ShadowsAreSetUpAgainByTheFrameAfterAScriptAsks) {
    const int quality_before = render_options.shader_quality;
    const Scene_options options_before = scene_options;
    const bool effects_before = effects_enabled;
    effects_enabled = false; // no shaders here: the set-up takes the fall-back
    reset_sun_shadow();
    render_options.shader_quality = 1;
    mission->site_flags = 0;
    mission->scene = new qorScene(-20.0f, -20.0f, 20.0f, 20.0f, 3, 3, mission_clock);
    auto* ground = new qorManifold;
    const qorVector corners[4] = {{-8, -8, 0, 1}, {8, -8, 0, 1}, {8, 8, 3, 1}, {-8, 8, 3, 1}};
    ground->add_face(4, corners);
    mission->scene->set_collision_manifold(ground);
    // The mission frame's terrain refresh: a frame counts when it set the shadows up again.
    int refreshes = 0;
    // Each frame compares the upper bound before and after the update. A refresh works out the
    // bounds anew, so a changed x is the sign that it took place.
    auto frame = [&] {
        const float seen = sun_shadow.bounds_max.x;
        mission->update_frame(0.1f, false);
        refreshes += sun_shadow.bounds_max.x != seen;
    };
    // Without a current scene the row asks nothing.
    EXPECT_TRUE(run({{op_refresh_shadow_state, {}}}));
    EXPECT_EQ(sun_shadow.cached_state.version, -1);
    frame();
    EXPECT_EQ(refreshes, 0);

    // Set up with the scene: frames leave it alone until the row asks.
    shadow_reset_bounds(*mission->scene);
    shadow_setup();
    // No box of this small ground reaches down to -1000, so a refresh is bound to change the
    // value, even if it finds the same bounds as before.
    sun_shadow.bounds_max.x = -1000.0f; // what a refresh would replace
    frame();
    EXPECT_EQ(refreshes, 0);
    // The row does no work on the shadows itself: it sets the cached version to -1, and the next
    // frame finds it, sets the shadows up and stores a version again.
    EXPECT_TRUE(run({{op_refresh_shadow_state, {}}}));
    EXPECT_EQ(sun_shadow.cached_state.version, -1);
    frame();
    EXPECT_EQ(refreshes, 1);
    EXPECT_GT(sun_shadow.bounds_max.x, sun_shadow.bounds_min.x); // the ground's box in the sun's frame
    EXPECT_EQ(sun_shadow.cached_state.version, 1);
    // The mark is set again to show that one request gives one refresh; without a new request the
    // next frame leaves the bounds alone.
    sun_shadow.bounds_max.x = -1000.0f;
    frame();
    EXPECT_EQ(refreshes, 1);
    // A new shader quality is the other reason.
    render_options.shader_quality = 2;
    frame();
    EXPECT_EQ(refreshes, 2);

    // Shadow state, scene options, effects and shader quality are global, so they are put back for
    // the tests that follow.
    reset_sun_shadow();
    scene_options = options_before;
    effects_enabled = effects_before;
    render_options.shader_quality = quality_before;
}

TEST_F(Mission_rows, PriceTooltipFormatsThePriceSafely) {
    current_game->troops = std::make_unique<Troop[]>(1);
    current_game->troop_count = 1;
    current_game->troops[0].name = "Ferryman";
    current_game->troops[0].custom_name = 1;
    position_registers()[2].o = {0.4f, 0.6f, 0.0f, 1.0f};
    // The second format asks for something other than one number. It must be shown as plain text,
    // not used for formatting, as the check after the loop shows for this last case.
    for (const char* format : {"Price: %d", "Price: %s%n"}) {
        SCOPED_TRACE(format);
        language_string_table.clear();
        language_string_table.set_text("ui_buying_price", format);
        EXPECT_TRUE(run({{op_show_troop_price, {0, 2, 250}}}));
        ASSERT_EQ(UI_manager.tooltip_line_count, 2);
        EXPECT_EQ(std::string(UI_manager.tooltip_lines[0].c_str()), "Ferryman");
        EXPECT_EQ(UI_manager.tooltip_colours[1], 0xFFC0B0E0u);
    }
    EXPECT_EQ(std::string(UI_manager.tooltip_lines[1].c_str()), "Price: %s%n");
    // The tooltip of the loop is cleared first, so a count of 0 proves that neither row below
    // built one. The negative price is passed over in silence, while the unknown troop 4 is
    // reported.
    UI_manager.reset_tooltip(nullptr, true);
    EXPECT_TRUE(run({{op_show_troop_price, {0, 2, -1}}, {op_show_troop_price, {4, 2, 5}}}));
    EXPECT_EQ(UI_manager.tooltip_line_count, 0);
    EXPECT_EQ(errors("Invalid Troop ID"), 1);
    language_string_table.clear();
}

TEST_F(Mission_rows, ShaderParametersByNameWhenEffectsAreOn) {
    Recording_effect effect;
    platform::Gfx_effect* effect_before = main_effect;
    const bool enabled_before = effects_enabled;
    main_effect = &effect;
    // Written with a space on purpose: the row still finds wave_matrix, so spaces in the register
    // text are turned into underscores before the search.
    game_session().string_registers[0] = "wave matrix";
    game_session().string_registers[1] = "fog_tint";
    game_session().string_registers[2] = "no_such_thing";
    game_session().string_registers[3] = "flash_count";
    const std::vector<Op> rows = {
        {op_set_shader_matrix, {0, 100, 0, 0, 0, 100, 0, 0, 0, 100, 0, 0, 0}},
        {op_set_shader_vector, {1, 50, 25, 100, 200}},
        {op_set_shader_float, {2, 50}},
        {op_set_shader_int, {3, 7}},
    };
    // With effects off the rows succeed but must not reach the effect, so both lists stay empty.
    effects_enabled = false;
    EXPECT_TRUE(run(rows));
    EXPECT_TRUE(effect.floats.empty());
    EXPECT_TRUE(effect.ints.empty());
    effects_enabled = true;
    EXPECT_TRUE(run(rows));
    ASSERT_EQ(effect.floats.size(), 2u); // the unknown name sets nothing
    const std::vector<float> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(effect.floats[0].first, 2);
    EXPECT_EQ(effect.floats[0].second, identity);
    EXPECT_EQ(effect.floats[1].second, (std::vector<float>{0.5f, 0.25f, 1.0f, 2.0f}));
    ASSERT_EQ(effect.ints.size(), 1u);
    // Integers are passed on as they are, while the floats of the other rows are divided by the
    // multiplier.
    EXPECT_EQ(effect.ints[0].second, 7);
    // The effect is a local object, so the global pointer has to leave it before the test ends.
    main_effect = effect_before;
    effects_enabled = enabled_before;
}

// ---- Game switches, skills, prop meshes and AI-mesh groups

TEST_F(Mission_rows, GameSwitchesAndSkillFlags) {
    // Any value other than 0 switches on and is stored as 1, as the 3 shows.
    EXPECT_TRUE(run({{op_set_game_switch_a, {3}}, {op_set_game_switch_b, {0}}}));
    EXPECT_EQ(current_game->game_switch_a, 1);
    EXPECT_EQ(current_game->game_switch_b, 0);
    const std::uint32_t before = skills[4].flags;
    // The two values differ in bit 0x10 alone, so that is the bit the row asks about. The ids 42
    // and -1 are not tested against a flag and count as success.
    skills[4].flags = 0x12;
    EXPECT_TRUE(run({{op_skill_has_flag, {4}}}));
    skills[4].flags = 0x2;
    EXPECT_FALSE(run({{op_skill_has_flag, {4}}}));
    EXPECT_TRUE(run({{op_skill_has_flag, {42}}}));
    EXPECT_TRUE(run({{op_skill_has_flag, {-1}}}));
    skills[4].flags = before;
}

// Adds a prop with a mesh of two levels and two parts, and two named materials. The entity is a
// member of the fixture, not made by the mission's scene, so its link to the prop lasts only from
// SetUp to TearDown.
class Prop_mesh_rows : public Mission_rows {
  protected:
    qorEntity entity;
    qorMeta_mesh* meta = new qorMeta_mesh();
    int prop = -1;

    void SetUp() override {
        Mission_rows::SetUp();
        // Every mesh has key frames 0 to 20.
        for (int level = 0; level < 2; ++level)
            for (int part = 0; part < 2; ++part) {
                auto* mesh = new qorMesh();
                mesh->anim_keys.times = {0, 20};
                mesh->anim_keys.keys.resize(2);
                meta->add_mesh(level, mesh);
            }
        entity.meta_meshes.push_back(meta);
        resource_manager.clear();
        for (const char* name : {"default", "sail_red"}) {
            auto* material = resource_manager.allocate_block<qorMaterial>(1);
            material->name = name;
            resource_manager.register_resource(material, "test_pack", 0);
        }
        prop = mission->mission_objects.allocate();
        mission->mission_objects.record_at(prop)->entity = &entity;
    }
    void TearDown() override {
        // The prop lets go of the entity before the base fixture destroys the mission, which must
        // not deal with an object it does not own. The mesh list is emptied before the mesh is
        // deleted for the same reason.
        mission->mission_objects.record_at(prop)->entity = nullptr;
        entity.meta_meshes.clear();
        delete meta;
        resource_manager.clear();
        Mission_rows::TearDown();
    }
};

TEST_F(Prop_mesh_rows, LevelsTimesAndAnimationProgress) {
    EXPECT_TRUE(run({{op_set_prop_mesh_level, {prop, 1}}}));
    EXPECT_EQ(meta->forced_level, 1);
    // The levels are 0 and 1, so 2 is refused and the forced level stays at 1. The value -1 is
    // accepted and takes the forcing off.
    EXPECT_TRUE(run({{op_set_prop_mesh_level, {prop, 2}}}));
    EXPECT_EQ(meta->forced_level, 1);
    EXPECT_TRUE(run({{op_set_prop_mesh_level, {prop, -1}}}));
    EXPECT_EQ(meta->forced_level, -1);

    EXPECT_TRUE(run({{op_set_prop_mesh_time, {prop, 12}}, {op_store_prop_mesh_time, {reg(1), prop}}}));
    EXPECT_EQ(r(1), 12);
    EXPECT_FLOAT_EQ(meta->levels[1][1]->anim_time, 12.0f);
    EXPECT_EQ(meta->anim_mode, meta_anim_off);
    EXPECT_TRUE(run({{op_store_prop_mesh_progress, {reg(1), prop}}}));
    EXPECT_EQ(r(1), 0);

    // Progress is in hundredths of the duration: 0.5 of 2 seconds gives 25. The loop below starts
    // over after its 1 second, so 1.25 seconds also give 25 and not 125.
    EXPECT_TRUE(run({{op_play_prop_mesh_animation, {prop, 0, 10, 2000}}}));
    advance(0.5f);
    EXPECT_TRUE(run({{op_store_prop_mesh_progress, {reg(1), prop}}}));
    EXPECT_EQ(r(1), 25);
    EXPECT_TRUE(run({{op_loop_prop_mesh_animation, {prop, 0, 10, 1000}}}));
    advance(1.25f);
    EXPECT_TRUE(run({{op_store_prop_mesh_progress, {reg(1), prop}}}));
    EXPECT_EQ(r(1), 25);
    // No time: finished at once, at its end frame.
    EXPECT_TRUE(
        run({{op_play_prop_mesh_animation, {prop, 2, 8, 0}}, {op_store_prop_mesh_progress, {reg(1), prop}}}));
    EXPECT_EQ(r(1), 100);
    Bounding_box no_bounds;
    // A duration of 0 reports 100 at once, but the meshes take the end frame 8 only with this
    // update, which also ends the animation.
    meta->update(prop, no_bounds, qorFrame{}, 0.0f);
    EXPECT_FLOAT_EQ(meta->levels[0][0]->anim_time, 8.0f);
    EXPECT_EQ(meta->anim_mode, meta_anim_off);
}

// The mesh time and progress the block runner reads itself, through a literal, locals, a register, a
// global and an id's payload, on a prop without a mesh, one without an entity, a freed, a negative
// and an unknown id, negated and into a literal: decoded as through their bodies.
TEST_F(Prop_mesh_rows, MeshReadsRunInlineAsThroughTheirBodies) {
    qorEntity meshless;
    const int bare = mission->mission_objects.allocate();
    mission->mission_objects.record_at(bare)->entity = &meshless;
    const int no_entity = mission->mission_objects.allocate();
    qorEntity holed; // its first mesh missing: read as no mesh, never followed
    holed.meta_meshes.push_back(nullptr);
    const int null_mesh = mission->mission_objects.allocate();
    mission->mission_objects.record_at(null_mesh)->entity = &holed;
    const int gone = mission->mission_objects.allocate();
    mission->mission_objects.free(gone);
    ASSERT_TRUE(run({{op_set_prop_mesh_time, {prop, 12}}}));
    // Fills the target cells beforehand, so that a read which stores nothing can be told from one
    // that stores 0.
    constexpr std::int64_t unread = -7;
    struct Row {
        std::int32_t opcode;
        std::int64_t value;
    };
    // The order matters: the time is read while no animation runs, and the animation for the
    // progress row is started later, within its own pass.
    for (const Row& row : {Row{op_store_prop_mesh_time, 12}, Row{op_store_prop_mesh_progress, 25}}) {
        SCOPED_TRACE(row.opcode);
        const std::int32_t op = row.opcode;
        std::vector<Op> ops = {ops::assign(local(0), prop), ops::assign(reg(24), prop),
                               ops::assign(global(3), unread), ops::assign(local(1), unread)};
        for (int k = 30; k < 60; ++k)
            ops.push_back(ops::assign(reg(k), unread));
        const std::vector<Op> reads = {
            {op, {reg(30), prop}},
            {op, {local(1), local(0)}},
            {op, {global(3), reg(24)}},
            {op, {reg(31), make_operand(4, prop)}},
            {op, {reg(32), bare}},      // nothing stored, nothing said
            {op, {reg(33), no_entity}}, // as well
            {op, {reg(34), gone}},      // reported, nothing stored
            {op, {reg(35), -1}},
            {op, {reg(36), prop + 50}},
            {op, {5, prop}}, // "Illegal lvalue"
            negated({op, {reg(37), prop}}),
            {op, {reg(38), (std::int64_t{1} << 32) + prop}}, // the id's low 32 bits
            {op, {reg(53), null_mesh}},                      // nothing stored, nothing said
        };
        for (std::size_t k = 0; k < reads.size(); ++k) {
            // Each read has its own try block, so a failed one does not stop the rest. The
            // register 40 + k is set to 1 only after a read that succeeded: read 10, the negated
            // one, leaves register 50 unset, and read 12 sets 52.
            ops.push_back(ops::try_begin());
            ops.push_back(reads[k]);
            ops.push_back(ops::assign(reg(40 + static_cast<int>(k)), 1));
            ops.push_back(ops::try_end());
        }
        // The local is copied into a register, where its value can be checked after the block has
        // ended.
        ops.push_back(ops::assign(reg(39), local(1)));
        if (op == op_store_prop_mesh_progress) {
            ASSERT_TRUE(run({{op_play_prop_mesh_animation, {prop, 0, 10, 2000}}}));
            advance(0.5f);
        }
        const Run_outcome outcome = run_both_ways(ops, [&](const Statement_block& block) {
            // The second over locals only (a literal in a cell of its own) the local form; the
            // third, over a register, the plain one.
            const int first = static_cast<int>(ops.size() - 1 - 4 * reads.size()) + 1;
            EXPECT_EQ(block.decoded_handler(first + 4), handler_read_object + local_form);
            EXPECT_EQ(block.decoded_handler(first + 8), handler_read_object);
        });
        const auto cell = [&](int n) { return outcome.cells[static_cast<std::size_t>(n)]; };
        EXPECT_EQ(cell(30), row.value);
        EXPECT_EQ(cell(39), row.value); // over locals
        EXPECT_EQ(outcome.cells.back(), row.value);
        EXPECT_EQ(cell(31), row.value);
        for (int k = 32; k < 37; ++k)
            EXPECT_EQ(cell(k), unread) << k;
        EXPECT_EQ(cell(37), row.value); // negated: stored, then failed
        EXPECT_EQ(cell(50), unread);
        EXPECT_EQ(cell(38), row.value);
        EXPECT_EQ(cell(53), unread);
        EXPECT_EQ(cell(52), 1); // and the statement succeeded
        // The freed, the negative and the unknown id are reported. The props without an entity or
        // a mesh are valid ids and add no warning.
        EXPECT_EQ(errors("Invalid Scene_prop Instance ID"), 3);
    }
    // Both entities are locals of this test and end before the mission, so the records must not
    // keep pointing at them.
    mission->mission_objects.record_at(bare)->entity = nullptr;
    mission->mission_objects.record_at(null_mesh)->entity = nullptr;
}

TEST_F(Prop_mesh_rows, MaterialsAndChecks) {
    game_session().string_registers[0] = "sail red";
    // Part 1 is changed at both levels while part 0 keeps no material. The name is given with a
    // space and still finds sail_red.
    EXPECT_TRUE(run({{op_set_prop_mesh_material, {prop, 1, 0}}}));
    qorMaterial* red = resource_manager.get_material("sail_red");
    EXPECT_EQ(meta->levels[0][1]->material, red);
    EXPECT_EQ(meta->levels[1][1]->material, red);
    EXPECT_EQ(meta->levels[0][0]->material, nullptr);
    // An unknown name gives the default material, here on every part.
    game_session().string_registers[0] = "no such material";
    // Part -1 stands for all parts. There is no part 5, so the second row has nothing to change.
    EXPECT_TRUE(run({{op_set_prop_mesh_material, {prop, -1, 0}}, {op_set_prop_mesh_material, {prop, 5, 0}}}));
    EXPECT_EQ(meta->levels[1][0]->material, resource_manager.get_default_material());
    EXPECT_EQ(meta->levels[0][1]->material, resource_manager.get_default_material());
    // A bad prop instance: a warning, nothing changed.
    game_session().registers[1] = -4;
    EXPECT_TRUE(run({{op_store_prop_mesh_time, {reg(1), prop + 5}}, {op_set_prop_mesh_level, {-1, 0}}}));
    EXPECT_EQ(r(1), -4);
    EXPECT_EQ(errors("Invalid Scene_prop Instance ID"), 2);
}

// An agent sent to a prop charges at its frame; its movement value and formation place for scripts.
TEST_F(Prop_mesh_rows, AgentsSentToPropsMovementValuesAndFormationPlaces) {
    Agent& a = spawn(0);
    // Set to values the row has to clear: goal, target and planned movement of the agent's own
    // thinking would otherwise compete with the order to go to the prop.
    a.ai.goal_kind = 2;
    a.ai.target_agent = 5;
    a.ai.think_movement = 3;
    entity.frame.o = {7.0f, 8.0f, 1.0f, 1.0f};
    EXPECT_TRUE(run({{op_send_agent_to_prop, {a.id, prop}}}));
    EXPECT_EQ(a.ai.scripted_mode, 5);
    EXPECT_FLOAT_EQ(a.ai.scripted_destination_frame.o.x, 7.0f);
    EXPECT_EQ(a.ai.goal_kind, 0);
    EXPECT_EQ(a.ai.target_agent, -1);
    EXPECT_EQ(a.ai.think_movement, 0);
    a.gait_speed_ratio = 1.257f;
    EXPECT_TRUE(run({{op_store_agent_movement_value, {reg(2), a.id}}}));
    EXPECT_EQ(r(2), 125); // x 100, truncated
    // Rank 2 of a division at (30, 40) facing +x with spacing 4: 2 m ahead of the order position.
    a.group_no = 0;
    a.division = 0;
    a.ai.formation_rank = 2.0f;
    Division& d = mission->teams[0].divisions[0];
    d.order_position = {30.0f, 40.0f, 0.0f, 0.0f};
    d.order_direction = {1.0f, 0.0f, 0.0f, 0.0f};
    EXPECT_TRUE(run({{op_store_agent_formation_position, {3, a.id}}}));
    EXPECT_FLOAT_EQ(position_registers()[3].o.x, 32.0f);
    EXPECT_FLOAT_EQ(position_registers()[3].o.y, 40.0f);
    // Bad ids: warnings, nothing changed.
    EXPECT_TRUE(
        run({{op_send_agent_to_prop, {a.id, prop + 9}}, {op_store_agent_formation_position, {3, 999}}}));
    EXPECT_EQ(errors("Invalid Scene_prop Instance ID"), 1);
    EXPECT_EQ(errors("Invalid Agent ID"), 1);
}

TEST_F(Mission_rows, AiMeshGroupMovesSharedCornersOnce) {
    AI_mesh& mesh = mission->ai_mesh;
    AI_mesh_vertex* v[5];
    for (int i = 0; i < 5; ++i) {
        v[i] = mesh.new_vertex();
        v[i]->position = {static_cast<float>(i), 0.0f, 0.0f, 0.0f};
    }
    // Two triangles of group 3 share corners 1 and 2; a third face of group 0 shares corner 2.
    AI_mesh_vertex* const a[4] = {v[0], v[1], v[2], nullptr};
    AI_mesh_vertex* const b[4] = {v[1], v[3], v[2], nullptr};
    AI_mesh_vertex* const c[4] = {v[2], v[3], v[4], nullptr};
    AI_mesh_edge* const none[4] = {};
    AI_mesh_face* fa = mesh.new_face(3, a, none);
    AI_mesh_face* fb = mesh.new_face(3, b, none);
    AI_mesh_face* fc = mesh.new_face(3, c, none);
    // New faces start in group 0, so fc keeps that group and serves as the neighbour that must not
    // be moved.
    fa->group = fb->group = 3;
    position_registers()[1].o = {0.0f, 0.0f, 2.0f, 1.0f};
    EXPECT_TRUE(run({{op_move_ai_mesh_group, {3, 1}}}));
    // Corners 1 and 2 belong to both faces of the group but rise by 2 and not by 4, because a
    // moved corner is marked. Corner 3 moves through fb; corner 4 belongs to fc alone and stays.
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(v[i]->position.z, 2.0f) << i;
    EXPECT_FLOAT_EQ(v[4]->position.z, 0.0f);
    // The centre of fa follows its corners. That of fc is not worked out again although two of its
    // corners moved, otherwise the difference would be less than 2.
    EXPECT_FLOAT_EQ(fa->centre.z - fc->centre.z, 2.0f);
    // A group no face has moves nothing but clears every mark; a bad register is reported.
    EXPECT_TRUE(run({{op_move_ai_mesh_group, {8, 1}}, {op_move_ai_mesh_group, {3, 130}}}));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(v[i]->index, 0);
    EXPECT_FLOAT_EQ(v[1]->position.z, 2.0f);
    EXPECT_EQ(errors("Invalid Register ID"), 1);
}

// ---- Position registers on the scene

TEST_F(Mission_rows, GroundRowsKeepToTheSceneExtent) {
    mission->scene = new qorScene(0.0f, 0.0f, 40.0f, 40.0f, 3, 3, mission_clock);
    // The extent is kept in the mission as well as in the scene, and since no mission start has
    // filled it in, the test sets it by hand.
    mission->scene_max_x = mission->scene_max_y = 40.0f;
    auto* grid = new Terrain_height_grid();
    grid->resize(4, 4);
    grid->cell_size = 10.0f;
    for (auto& column : grid->samples)
        for (Terrain_height_sample& s : column)
            s.height = 2.0f;
    mission->scene->terrain_height_grid = grid;
    position_registers()[1].o = {40.0f, 10.0f, 7.0f, 1.0f};
    position_registers()[2].o = {10.0f, 10.0f, 7.5f, 1.0f};
    EXPECT_TRUE(run(
        {{op_set_to_ground, {1}}, {op_store_height_above_grid, {reg(1), 2}}, {op_line_of_sight, {1, 2}}}));
    EXPECT_FLOAT_EQ(position_registers()[1].o.z, 7.0f); // on the maximum edge: outside
    // The height is 7.5 over a ground of 2, which makes 5.5 and reads as 550 with the multiplier
    // of 100.
    EXPECT_EQ(r(1), 550);
    delete mission->scene;
    mission->scene = nullptr;
    // Without a scene the condition fails, although the same two positions saw each other a moment
    // ago.
    EXPECT_FALSE(run({{op_line_of_sight, {1, 2}}}));
}

} // namespace
