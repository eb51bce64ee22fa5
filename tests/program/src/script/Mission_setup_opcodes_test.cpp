// The next mission's scene, template and entry as scripts choose them before a screen request
// starts it; choosing the template puts its spawn records back as the module gave them.
#include "tests/program/src/script/script_test_support.h"

#include "program/src/data/Mission_template.h"
#include "program/src/data/Site.h"

namespace {

class Mission_setup_opcodes : public Script_test {
  protected:
    void SetUp() override {
        Script_test::SetUp();
        current_game = new Game();
        current_game->scenes = std::make_unique<Site[]>(4);
        current_game->scene_count = 3;
        mission_templates = std::make_unique<Mission_template[]>(2);
        mission_template_count = 2;
        Mission_template& t = mission_templates[1];
        t.groups = std::make_unique<Mission_template_group[]>(2);
        t.group_count = 2;
        for (int i = 0; i < 2; ++i) {
            t.groups[i].flags_b = 0x10 + static_cast<std::uint32_t>(i);
            t.groups[i].override_count = 1;
            t.groups[i].overrides[0] = 7;
            t.groups[i].restore();
        }
    }
    void TearDown() override {
        mission_templates.reset();
        mission_template_count = 0;
        Script_test::TearDown();
    }
    static bool run(const std::vector<Op>& ops) {
        Statement_block block;
        load_ops(block, ops);
        return block.run(0);
    }
};

} // namespace

TEST_F(Mission_setup_opcodes, TheNextMissionAndItsSpawnRecords) {
    Mission_template_group& group = mission_templates[1].groups[1];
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
    EXPECT_EQ(group.current_overrides[2], -1);
    EXPECT_EQ(log_text(), "");
}

TEST_F(Mission_setup_opcodes, ValuesOutsideTheirTablesChangeNothing) {
    const struct {
        int opcode;
        std::int64_t value;
        const char* message;
    } cases[] = {{op_set_next_mission_scene, 3, "Invalid Scene ID: 3"},
                 {op_set_next_mission_scene, -1, "Invalid Scene ID: -1"},
                 {op_set_next_mission_template, 2, ""},
                 {op_set_next_mission_template, -1, ""},
                 {op_set_next_mission_entry, 128, ""},
                 {op_set_next_mission_entry, -1, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opcode * 1000 + c.value);
        Engine_log.reset();
        current_game->screen_scene = 1;
        current_game->screen_template = 1;
        current_game->screen_mission_value = 4;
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
