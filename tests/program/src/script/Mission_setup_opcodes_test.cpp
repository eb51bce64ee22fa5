// The next mission's scene, template and entry as scripts choose them before a screen request
// starts it; choosing the template puts its spawn records back as the module gave them. The spawn
// records' team and item overrides, the spawn frame and the script light colour.
#include "tests/program/src/script/script_test_support.h"

#include "program/src/data/Game_session.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Mission_template.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Site.h"

namespace {

// Adds a game with three scenes and a table of two templates to the script fixture; only template
// 1 has spawn records. The base sets up first and tears down last, around these tables.
class Mission_setup_opcodes : public Script_test {
  protected:
    void SetUp() override {
        Script_test::SetUp();
        game_session().set_game(std::make_unique<Game>());
        // One more Site than scene_count, so scene 3 exists in memory and only the count can
        // refuse it.
        current_game->scenes = std::make_unique<Site[]>(4);
        current_game->scene_count = 3;
        mission_templates = std::make_unique<Mission_template[]>(2);
        mission_template_count = 2;
        Mission_template& t = mission_templates[1];
        t.groups = std::make_unique<Mission_template_group[]>(2);
        t.group_count = 2;
        for (int i = 0; i < 2; ++i) {
            // The saved values differ, 0x10 and 0x11, so a record mixed up with its neighbour
            // shows. restore() copies the saved values into the current ones, so it has to come
            // last.
            t.groups[i].flags_b = 0x10 + static_cast<std::uint32_t>(i);
            t.groups[i].override_count = 1;
            t.groups[i].overrides[0] = 7;
            t.groups[i].restore();
        }
    }
    void TearDown() override {
        item_kinds.reset();
        item_kind_count = 0;
        mission_templates.reset();
        mission_template_count = 0;
        Script_test::TearDown();
    }
    // Each call loads a fresh block, so successive runs share only the game and the global tables.
    // The result is that of Statement_block::run.
    static bool run(const std::vector<Op>& ops) {
        Statement_block block;
        load_ops(block, ops);
        return block.run(0);
    }
};

} // namespace

TEST_F(Mission_setup_opcodes, TheNextMissionAndItsSpawnRecords) {
    Mission_template_group& group = mission_templates[1].groups[1];
    // Spoils the current values so that choosing the template has something to put back.
    group.current_flags_b = 0x99;
    group.current_override_count = 3;
    group.current_overrides[2] = 5;
    EXPECT_TRUE(run({{op_set_next_mission_scene, {2}},
                     {op_set_next_mission_template, {1}},
                     {op_set_next_mission_entry, {127}}}));
    const Game& game = *current_game;
    EXPECT_EQ(game.screen_scene, 2);
    EXPECT_EQ(game.screen_template, 1);
    EXPECT_EQ(game.screen_mission_value, 127);
    EXPECT_EQ(group.current_flags_b, 0x11u);
    EXPECT_EQ(group.current_override_count, 1);
    EXPECT_EQ(group.current_overrides[0], 7);
    // Slot 2 held 5 and lies past the restored count of 1; it is -1 again, so the restore covers
    // unused slots as well.
    EXPECT_EQ(group.current_overrides[2], -1);
    EXPECT_EQ(log_text(), "");
}

TEST_F(Mission_setup_opcodes, ValuesOutsideTheirTablesChangeNothing) {
    // Each value lies just past one end of its range: three scenes allow 0 to 2, two templates 0
    // and 1, and entries stop at 127. An empty message means that the refusal leaves no log line.
    const struct {
        int opcode;
        std::int64_t value;
        const char* message;
    } cases[] = {{op_set_next_mission_scene, 3, "Invalid Scene ID: 3"},
                 {op_set_next_mission_scene, -1, "Invalid Scene ID: -1"},
                 {op_set_next_mission_template, 2, "Invalid Mission Template ID: 2"},
                 {op_set_next_mission_template, -1, "Invalid Mission Template ID: -1"},
                 {op_set_next_mission_entry, 128, ""},
                 {op_set_next_mission_entry, -1, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opcode * 1000 + c.value);
        Engine_log.reset();
        current_game->screen_scene = 1;
        current_game->screen_template = 1;
        current_game->screen_mission_value = 4;
        // A refused value does not fail the block: run still returns true.
        EXPECT_TRUE(run({{c.opcode, {c.value}}}));
        EXPECT_EQ(current_game->screen_scene, 1);
        EXPECT_EQ(current_game->screen_template, 1);
        EXPECT_EQ(current_game->screen_mission_value, 4);
        if (*c.message)
            EXPECT_NE(log_text().find(c.message), std::string::npos);
        else
            EXPECT_EQ(log_text(), "");
    }
}

TEST_F(Mission_setup_opcodes, SpawnRecordsKeepTheirTeamAndAtMostTenItems) {
    // Kinds 0 to 11 exist, so the eleven adds below all name a valid kind, and 12 is the first
    // number refused.
    item_kinds = std::make_unique<Item_kind[]>(12);
    item_kind_count = 12;
    Mission_template_group& group = mission_templates[1].groups[0];
    // The operands are the template, the record and then the value. Clearing first drops the one
    // override from SetUp, so the adds fill from slot 0.
    std::vector<Op> block = {{op_set_spawn_record_team, {1, 0, 3}}, {op_clear_spawn_record_items, {1, 0}}};
    for (int k = 0; k < 11; ++k)
        block.push_back({op_add_spawn_record_item, {1, 0, k + 1}});
    EXPECT_TRUE(run(block));
    // The team replaces the 0x10 from SetUp outright; merged into it, the result would be 0x13.
    EXPECT_EQ(group.current_flags_b, 3u);
    // Kind 11 came eleventh and is dropped without a log line.
    ASSERT_EQ(group.current_override_count, 10);
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(group.current_overrides[k], k + 1);
    EXPECT_EQ(log_text(), "");
    // The saved copies are what 1911 puts back.
    EXPECT_EQ(group.flags_b, 0x10u);
    EXPECT_EQ(group.override_count, 1);

    // A record outside the template is silently nothing; a bad template or item reports.
    const struct {
        Op op;
        const char* message;
    } cases[] = {{{op_set_spawn_record_team, {1, 2, 9}}, ""},
                 {{op_clear_spawn_record_items, {1, -1}}, ""},
                 {{op_add_spawn_record_item, {1, 2, 4}}, ""},
                 {{op_set_spawn_record_team, {2, 0, 9}}, "Invalid Mission Template ID: 2"},
                 {{op_clear_spawn_record_items, {-1, 0}}, "Invalid Mission Template ID: -1"},
                 {{op_add_spawn_record_item, {1, 1, 12}}, "Invalid Item Kind ID: 12"}};
    // The record that the bad item kind is aimed at; its single override from SetUp must stay the
    // only one.
    Mission_template_group& other = mission_templates[1].groups[1];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op.word);
        Engine_log.reset();
        EXPECT_TRUE(run({c.op}));
        EXPECT_EQ(group.current_flags_b, 3u);
        EXPECT_EQ(group.current_override_count, 10);
        EXPECT_EQ(other.current_override_count, 1);
        if (*c.message)
            EXPECT_NE(log_text().find(c.message), std::string::npos) << log_text();
        else
            EXPECT_EQ(log_text(), "");
    }
}

TEST_F(Mission_setup_opcodes, TheSpawnFrameKeepsTheLightSettingsThatItsSetterResets) {
    Game& game = *current_game;
    position_registers()[4] = qorFrame{};
    position_registers()[4].o = {3.0f, 4.0f, 5.0f, 1.0f};
    // Light operands are hundredths: 250 gives 2.5, with no cap at 1, and -20 gives -0.2. The
    // spawn position comes last, so that a reset by it would wipe the values just set.
    EXPECT_TRUE(run({{op_set_script_light_colour, {50, 100, 250}},
                     {op_set_script_light_offset, {10, -20, 0}},
                     {op_set_spawn_position, {4}}}));
    EXPECT_FLOAT_EQ(game.spawn_frame.o.y, 4.0f);
    const float colour[3] = {0.5f, 1.0f, 2.5f};
    const float offset[3] = {0.1f, -0.2f, 0.0f};
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(game.script_light_colour[k], colour[k]);
        EXPECT_FLOAT_EQ(game.script_light_offset[k], offset[k]);
    }
    // A prop's set-up places the frame the other way: both settings back to their start.
    game.set_spawn_frame(qorFrame{});
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(game.script_light_colour[k], 1.0f);
        EXPECT_FLOAT_EQ(game.script_light_offset[k], 0.0f);
    }
    Engine_log.reset();
    EXPECT_TRUE(run({{op_set_spawn_position, {-1}}}));
    EXPECT_NE(log_text().find("Invalid Register ID"), std::string::npos);
    // The refused register leaves the default frame placed above.
    EXPECT_FLOAT_EQ(game.spawn_frame.o.y, 0.0f);
}

TEST_F(Mission_setup_opcodes, ThePromptSwitchesExcludeEachOther) {
    Game& game = *current_game;
    struct Case {
        int op;
        std::uint8_t enemy, talk;
    };
    // Nothing is reset between the cases, so each operation has to clear the switch that the one
    // before it set; the third case shows the way back.
    const Case cases[] = {
        {op_block_talk_prompt, 0, 1}, {op_prompt_enemies, 1, 0}, {op_block_talk_prompt, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        EXPECT_TRUE(run({{c.op, {}}}));
        EXPECT_EQ(game.enemy_prompt_switch, c.enemy);
        EXPECT_EQ(game.talk_prompt_block, c.talk);
    }
}
