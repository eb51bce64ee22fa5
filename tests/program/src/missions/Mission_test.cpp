/*
 * These tests drive a Mission directly, with no scene, script or host, and read its public fields
 * back. They cover its state after construction and after a clear, then team relations, entry
 * points, the countdown, scene bounds, template lookup and the direction key. Templates, clocks
 * and the random seed are globals rather than parts of the Mission, so the fixture resets clocks
 * and generators before each test and drops the template table after it. Tests that need templates
 * fill that table first.
 */
#include "program/src/missions/Mission.h"

#include "program/src/data/Mission_template.h"
#include "program/src/shell/Key_bindings.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/qorError.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

// A type's position in the list becomes its template's index, so {4, 2} makes template 0 of type 4
// and template 1 of type 2. Count and array are replaced together because lookups go by both.
void set_template_types(std::initializer_list<int> types) {
    mission_template_count = static_cast<int>(types.size());
    mission_templates = std::make_unique<Mission_template[]>(types.size());
    int i = 0;
    for (int type : types)
        mission_templates[i++].type = static_cast<std::uint32_t>(type);
}

// The Mission is built with the fixture, before SetUp resets the clocks, and is destroyed after
// TearDown has emptied the template table, so neither its constructor nor its destructor may count
// on either.
struct Mission_test : ::testing::Test {
    std::unique_ptr<Mission> mission = std::make_unique<Mission>();
    void SetUp() override {
        reset_clocks();
        reset_random_generators();
    }
    void TearDown() override {
        mission_templates.reset();
        mission_template_count = 0;
    }
};

} // namespace

TEST_F(Mission_test, ConstructionLeavesTheStateBetweenMissions) {
    EXPECT_EQ(mission->player_agent, -1);
    EXPECT_EQ(mission->player_horse, -1);
    EXPECT_EQ(mission->auto_charge_switch, 1);
    EXPECT_FLOAT_EQ(mission->camera_point.z, 10.0f);
    EXPECT_FLOAT_EQ(mission->get_camera_fov(), 75.0f);
    EXPECT_EQ(mission->agent_grid.cells_x, 256);
    EXPECT_FLOAT_EQ(mission->agent_grid.cell_size, 1.5f);
    EXPECT_FLOAT_EQ(mission->entry_points[127].spacing, 6.0f);
    EXPECT_EQ(mission->entry_points[0].timer.clock_index, mission_clock);
}

TEST_F(Mission_test, ClearEmptiesTheGridAndForgetsThePlayer) {
    int tag = 0;
    // Only the address of tag matters: it stands in for an Agent and must never be read through.
    // With cells of 1.5, the point falls at 3 / 1.5 = 2 on both axes, the cell checked below.
    mission->agent_grid.insert(reinterpret_cast<Agent*>(&tag), 3.0f, 3.0f);
    mission->player_agent = 4;
    mission->key_mode = 3;
    mission->reset_happened = 1;
    mission->camera_point = {1, 2, 3, 0};
    mission->clear();
    EXPECT_EQ(mission->agent_grid.head(2, 2), nullptr);
    // The node used by the insert has to return to the pool; clearing the cell heads alone would
    // leave this count short.
    EXPECT_EQ(mission->agent_grid.nodes.free_count(), 1024);
    EXPECT_EQ(mission->player_agent, -1);
    EXPECT_EQ(mission->key_mode, 0);
    EXPECT_EQ(mission->reset_happened, 0);
    EXPECT_FLOAT_EQ(mission->camera_point.x, 10.0f);
}

TEST_F(Mission_test, TeamRelationsAreSelfAlliedHostileAndNeutralForTeamSeven) {
    // Both the table and the override list are dirtied first, so the reset has to undo each of
    // them.
    mission->team_relations[2].relation[3] = 1;
    mission->team_relations[2].overrides.push_back({3, 1});
    mission->reset_team_relations();
    for (int a = 0; a < 8; ++a)
        for (int b = 0; b < 8; ++b) {
            // Team 7 is tested before equality, so 7 with itself gives 0, while 2 with 2 gives 1
            // and 2 with 3 gives -1.
            const int expected = (a == 7 || b == 7) ? 0 : (a == b ? 1 : -1);
            EXPECT_EQ(mission->team_relations[a].relation[b], expected) << a << " " << b;
        }
    EXPECT_TRUE(mission->team_relations[2].overrides.empty());
}

TEST_F(Mission_test, ResettingAnEntryPointPutsItBackOnItsBaseFrame) {
    Entry_record& entry = mission->entry_points[5];
    entry.base.o = {4, 5, 6, 0};
    entry.current.o = {9, 9, 9, 0};
    // The three frames start out different, which shows that the reset copies base into current
    // and previous but leaves placed alone.
    entry.placed.o = {1, 1, 1, 0};
    entry.rank_count = 3;
    entry.spawn_count = 7;
    int face = 0;
    entry.ground_face = &face;
    mission->reset_entry_record(5);
    // -1 and 128 lie just outside the entry points, so these calls must return without touching a
    // record.
    mission->reset_entry_record(-1);
    mission->reset_entry_record(128);
    EXPECT_FLOAT_EQ(entry.current.o.y, 5.0f);
    EXPECT_FLOAT_EQ(entry.previous.o.z, 6.0f);
    EXPECT_FLOAT_EQ(entry.placed.o.x, 1.0f);
    EXPECT_EQ(entry.rank_count, 0);
    EXPECT_EQ(entry.spawn_count, 0);
    EXPECT_EQ(entry.ground_face, nullptr);
}

TEST_F(Mission_test, CountdownFinishesOnlyWhenArmed) {
    EXPECT_FALSE(mission->is_countdown_finished());
    // The clock is moved well past zero before arming, so a countdown measured from zero instead
    // of from its start would finish at once.
    Clocks[mission_clock] = 10'000'000;
    EXPECT_FALSE(mission->is_countdown_finished()) << "time passed but never armed";
    mission->start_countdown(3);
    EXPECT_FALSE(mission->is_countdown_finished());
    // Three seconds are 300,000 ticks: one tick short is still running, and reaching the exact
    // total finishes it.
    Clocks[mission_clock] += 299'999;
    EXPECT_FALSE(mission->is_countdown_finished());
    Clocks[mission_clock] += 1;
    EXPECT_TRUE(mission->is_countdown_finished());
}

TEST_F(Mission_test, SceneBoundsIncludeTheMinimumAndClampKeepsAMargin) {
    mission->scene_min_x = 0;
    mission->scene_min_y = -10;
    mission->scene_max_x = 100;
    mission->scene_max_y = 10;
    struct Case {
        float x, y;
        bool inside;
    } cases[] = {{0, -10, true}, {99.9f, 9.9f, true}, {100, 0, false}, {50, 10, false}, {-0.01f, 0, false}};
    for (const Case& c : cases)
        EXPECT_EQ(mission->is_inside_scene_bounds({c.x, c.y, 0, 0}), c.inside) << c.x << " " << c.y;

    // The margin is 15 on each side, so x = -5 becomes 0 + 15 = 15. In y the limits cross, at -10
    // + 15 = 5 and 10 - 15 = -5, and the lower one must be applied last to give 5.
    qorVector p{-5, 3, 7, 0};
    mission->clamp_to_scene_bounds(p);
    EXPECT_FLOAT_EQ(p.x, 15.0f);
    EXPECT_FLOAT_EQ(p.y, 5.0f) << "narrower than 30 m: the lower bound wins";
    EXPECT_FLOAT_EQ(p.z, 7.0f);
    p = {200, -20, 0, 0};
    mission->clamp_to_scene_bounds(p);
    EXPECT_FLOAT_EQ(p.x, 85.0f);
    EXPECT_FLOAT_EQ(p.y, 5.0f);
}

TEST_F(Mission_test, TemplateFlagTwoReadsTheRunningTemplate) {
    set_template_types({0, 0});
    mission_templates[1].flags = 0x2;
    mission->template_index = 1;
    EXPECT_TRUE(mission->template_has_flag_2());
    mission->template_index = 0;
    EXPECT_FALSE(mission->template_has_flag_2());
    // Index 5 is past the two templates and must read as no flag.
    mission->template_index = 5;
    EXPECT_FALSE(mission->template_has_flag_2());
}

TEST_F(Mission_test, TemplateFlagsOneAndTwoAreReadApart) {
    struct Case {
        const char* name;
        std::uint32_t flags;
        int index;
        bool flag_1, flag_2;
    };
    const Case cases[] = {
        {"neither", 0x0, 1, false, false},
        {"flag 1 alone", 0x1, 1, true, false},
        {"flag 2 alone", 0x2, 1, false, true},
        {"both, with others", 0xff, 1, true, true},
        {"both on a template not running", 0x3, 0, false, false},
        {"no such template", 0x3, 5, false, false},
        {"a negative index", 0x3, -1, false, false},
    };
    set_template_types({0, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The flags go on template 1 in each case, so an index of 0 finds a template without
        // flags.
        mission_templates[1].flags = c.flags;
        mission->template_index = c.index;
        const Battle_context& battle = *mission;
        EXPECT_EQ(battle.template_has_flag_1(), c.flag_1);
        EXPECT_EQ(battle.template_has_flag_2(), c.flag_2);
    }
}

TEST_F(Mission_test, ChoosingByTypeDrawsOnlyAmongSeveral) {
    set_template_types({4, 2, 4, 4, 7});
    Random_seed = 99;
    EXPECT_EQ(choose_mission_template_by_type(2), 1);
    EXPECT_EQ(Random_seed, 99u) << "one match draws nothing";

    // The draw is learnt in advance and the seed put back, so the call repeats it. This holds only
    // while the choice makes one draw and takes it modulo the three matches: a draw of 7 gives 7 %
    // 3 = 1, template 2.
    Random_seed = 99;
    const int draw = random_draw();
    Random_seed = 99;
    const int candidates[] = {0, 2, 3};
    EXPECT_EQ(choose_mission_template_by_type(4), candidates[draw % 3]);
    EXPECT_NE(Random_seed, 99u);

    try {
        choose_mission_template_by_type(5);
        FAIL() << "no template of type 5";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("Unable to find matching mission template for mission type 5."),
                  std::string::npos)
            << e.what();
    }
}

TEST_F(Mission_test, ChoosingByTypeKeepsToTheFirst32Matches) {
    mission_template_count = 40;
    mission_templates = std::make_unique<Mission_template[]>(40);
    for (int i = 0; i < 40; ++i)
        mission_templates[i].type = 3;
    // Without the cap, about one draw in five would land on templates 32 to 39, so 200 seeds would
    // show it.
    for (int seed = 0; seed < 200; ++seed) {
        Random_seed = static_cast<std::uint32_t>(seed);
        EXPECT_LT(choose_mission_template_by_type(3), 32);
    }
}

TEST_F(Mission_test, DirectionKeyIsTheFirstOfTheFourThatWentDown) {
    Key_bindings bindings;
    bindings.set_defaults();
    qorInput_manager input;
    // Clears both key states, so each listed key counts as having gone down in this frame.
    auto press = [&](std::initializer_list<int> game_keys) {
        for (int& state : input.previous_key_state)
            state = 0;
        for (int& state : input.key_state)
            state = 0;
        for (int key : game_keys)
            input.key_state[bindings.codes[key][0]] = 1;
    };
    press({3});
    mission->update_direction_key(bindings, input);
    EXPECT_EQ(mission->key_mode, 3);
    press({3, 0});
    mission->update_direction_key(bindings, input);
    EXPECT_EQ(mission->key_mode, 0) << "forward and right together: forward";
    press({});
    // A non-zero mode is set by hand to show that a frame without a new press keeps the last
    // direction.
    mission->key_mode = 2;
    mission->update_direction_key(bindings, input);
    EXPECT_EQ(mission->key_mode, 2);
    press({1});
    // This must follow press, which clears the previous state.
    input.previous_key_state[bindings.codes[1][0]] = 1; // held, not just pressed
    mission->update_direction_key(bindings, input);
    EXPECT_EQ(mission->key_mode, 2);
}
