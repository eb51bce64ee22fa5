// Vector, presentation and overlay opcodes: their checks, what they store and when they store nothing.
#include "script_test_support.h"

#include "program/src/data/Game_session.h"
#include "program/src/data/Presentation_table.h"
#include "program/src/services/Null_providers.h"
#include "program/src/data/String_tables.h"
#include "program/src/script/Presentation_opcodes.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/ui/Presentation_runtime.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorScrollable_widget.h"

#include <cmath>
#include <string>

namespace {

// Drives vector, overlay, scroll and presentation statements against a live presentation runtime
// and a stub window service. The fixture provides a mesh, three presentation ids and a multiplier
// of 100; show then starts presentation 1 in a test window, and overlays created after that get
// ids counting up from 0. run appends a closing assignment and answers whether the block reached
// it, while error texts are looked up in the message log. Tests that need a campaign first hand a
// new game to the session. The difficulty rating tests mostly call the game directly.
constexpr int done_register = 99; // the block's last statement sets it: nothing before failed

// The mission window is on top once a test names the presentation it shows.
class Presentation_ui : public Null_game_window_service {
  public:
    int mission_shows = -1; // none: another window is on top
    // Three answers: -1 when no mission window is on top, so that op_presentation_is_shown goes by
    // the fixture's own runtime, and otherwise 1 or 0 for a match. Once mission_shows is set, that
    // runtime no longer counts.
    int mission_presentation_shown(int presentation) override {
        if (mission_shows < 0) return -1;
        return presentation == mission_shows ? 1 : 0;
    }
};

class Presentation_opcodes : public Script_test {
  protected:
    Presentation_ui ui;
    Presentation_runtime runtime;
    qorContainer_widget window{qorString("window")};

    void SetUp() override {
        Script_test::SetUp();
        resource_manager.clear();
        // The manager was cleared just before, so this small rectangle is the only mesh registered
        // while the overlays are built.
        qorMesh* fallback = resource_manager.allocate_block<qorMesh>(1);
        fallback->name = "battle_track";
        fallback->add_rectangle({0, 0, 0, 0}, 0.02f, 0.02f, 0, 1, 1, 1, 0xffffffff);
        resource_manager.register_resource(fallback, "core_ui_meshes", 0);
        program_context().set_game_windows(ui);
        // Makes ids 0 to 2 valid, which is why starting presentation 3 is reported.
        presentation_table.count = 3;
        fixed_point_multiplier() = 100;
        window.set_size(1.0f, 0.75f);
    }
    void TearDown() override {
        // Undone from the inside out: overlays first, then the window's widgets, and the meshes
        // last, because the widgets were built while those were registered.
        runtime.clear_overlays();
        window.remove_all_children();
        presentation_table.count = 0;
        resource_manager.clear();
        Script_test::TearDown();
    }

    void show() { show_presentation_in_window(runtime, window, 1, nullptr); }

    // Runs the statements and then one that marks the end: answers whether the block got there.
    static bool run(std::vector<Op> ops) {
        // The register keeps its 1 from an earlier successful block, so without this reset a
        // stopped block would still look finished.
        game_session().registers[done_register] = 0;
        // A false condition ends the block before this assignment, which lets the same helper
        // answer for condition rows.
        ops.push_back(ops::assign(reg(done_register), 1));
        Statement_block block;
        load_ops(block, ops);
        block.run(0);
        return game_session().registers[done_register] == 1;
    }
    static std::int64_t r(int n) { return game_session().registers[n]; }
    // Whether a line of the message log is the text (the block's "At" line follows each error).
    static bool logged(const std::string& text) {
        for (const std::string& line : shown_texts())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    static int count_logged(const std::string& text) {
        int n = 0;
        for (const std::string& line : shown_texts())
            n += line.find(text) != std::string::npos;
        return n;
    }
};

} // namespace

TEST_F(Presentation_opcodes, VectorLengthsAndProductsAreFixedPoint) {
    position_registers()[1].o = {0.3f, 0.4f, 0.0f, 1.0f};
    position_registers()[2].o = {0.125f, 0.0f, 0.0f, 1.0f};
    position_registers()[3].o = {0.0f, 2.0f, 0.0f, 1.0f};
    EXPECT_TRUE(run({{op_store_vector_length, {reg(1), 1}},
                     {op_store_vector_length, {reg(2), 2}},
                     {op_store_dot_product, {reg(3), 1, 3}},
                     {op_set_cross_product, {4, 2, 3}}}));
    // Lengths and products are multiplied by 100: sqrt(0.09 + 0.16) = 0.5 gives 50, and 0.4 x 2 =
    // 0.8 gives 80. The cross product stays a plain vector in its register, with z = 0.125 x 2 =
    // 0.25.
    EXPECT_EQ(r(1), 50);
    EXPECT_EQ(r(2), 12) << "12.5 rounds down";
    EXPECT_EQ(r(3), 80);
    EXPECT_FLOAT_EQ(position_registers()[4].o.z, 0.25f);
    EXPECT_FLOAT_EQ(position_registers()[4].o.x, 0.0f);

    game_session().registers[5] = -7;
    run({{op_store_vector_length, {reg(5), 128}}});
    EXPECT_EQ(r(5), -7);
    EXPECT_TRUE(logged("SCRIPT ERROR ON OPCODE 800: Invalid Register ID: 128; LINE NO: 0:"));
}

TEST_F(Presentation_opcodes, DurationAndRequests) {
    game_session().set_game(std::make_unique<Game>());
    show();
    // The duration is fixed point, 250 / 100 = 2.5. Starting presentation 2 only queues a request:
    // presentation 1 is still the one shown further down.
    EXPECT_TRUE(run({{op_set_presentation_duration, {250}}, {op_start_presentation, {2}}}));
    EXPECT_FLOAT_EQ(runtime.duration, 2.5f);
    ASSERT_EQ(current_game->pending_actions.size(), 1u);
    EXPECT_EQ(current_game->pending_actions[0], std::make_pair(screen_request_show_presentation, 2));
    run({{op_start_presentation, {3}}});
    EXPECT_EQ(current_game->pending_actions.size(), 1u);
    EXPECT_TRUE(logged("Invalid Presentation ID: 3"));

    // Only a game menu's block sets the menu presentation.
    run({{op_set_menu_presentation, {2}}});
    EXPECT_EQ(current_game->menu_presentation, -1);
    Statement_block menu_block;
    load_ops(menu_block, {{op_set_menu_presentation, {2}}});
    // The argument of run tells the row what kind of block it is in. The helper passes 0, which
    // left the menu presentation at -1 above.
    menu_block.run(8);
    EXPECT_EQ(current_game->menu_presentation, 2);

    EXPECT_TRUE(run({{op_presentation_is_shown, {1}}}));
    EXPECT_FALSE(run({{op_presentation_is_shown, {2}}}));
    ui.mission_shows = 2;
    EXPECT_TRUE(run({{op_presentation_is_shown, {2}}})) << "the mission window answers for its runtimes";
    EXPECT_FALSE(run({{op_presentation_is_shown, {1}}}));
}

TEST_F(Presentation_opcodes, CreationsStoreTheIdOnlyWhileAPresentationRuns) {
    game_session().string_registers[3] = "Reeds";
    // A marker that cannot be confused with a real result, since the first overlay id is 0.
    game_session().registers[1] = 55;
    EXPECT_TRUE(run({{op_add_text_overlay, {reg(1), 3, 0}}, {op_add_slider_overlay, {reg(2), 0, 10}}}));
    EXPECT_EQ(r(1), 55) << "no runtime: nothing stored, and the statement succeeds";
    show();
    EXPECT_TRUE(run({{op_add_text_overlay, {reg(1), 3, 0}},
                     {op_add_slider_overlay, {reg(2), 0, 10}},
                     {op_add_listbox_overlay, {reg(3)}}}));
    EXPECT_EQ(r(1), 0);
    EXPECT_EQ(r(2), 1);
    EXPECT_EQ(r(3), 2);
    qorString text;
    runtime.overlays[0]->get_text(text);
    EXPECT_EQ(text, "Reeds");

    run({{op_add_text_overlay, {reg(4), 128, 0}}});
    EXPECT_TRUE(logged("SCRIPT ERROR ON OPCODE 910: Invalid String Register ID: 128; LINE NO: 0:"));
    // A refused creation adds no overlay, so ids go on matching positions in the list.
    EXPECT_EQ(runtime.overlays.size(), 3u);
}

TEST_F(Presentation_opcodes, TheCurrentContainerIsAScrollAreaOrTheRoot) {
    show();
    // The flag 0x2000 makes overlay 1 a scroll area, while overlays 0 and 2 are plain texts. The
    // rest of the test depends on this order of creation.
    run({{op_add_text_overlay, {reg(1), 0, 0}},
         {op_add_text_overlay, {reg(2), 0, 0x2000}},
         {op_add_text_overlay, {reg(3), 0, 0}}});
    EXPECT_TRUE(run({{op_set_current_container, {-1}}}));

    run({{op_set_current_container, {5}}});
    EXPECT_TRUE(logged("SCRIPT ERROR ON OPCODE 945: Invalid Overlay ID: 5; LINE NO: 0:"));
    run({{op_set_current_container, {0}}});
    EXPECT_TRUE(logged("SCRIPT ERROR ON OPCODE 945: Invalid Overlay ID: 0; LINE NO: 0:"))
        << "a plain text has no inner container";
    // Both refused ids leave the container as it was, at -1, which stands for the root.
    EXPECT_EQ(runtime.current_container, -1);

    run({{op_set_current_container, {1}}, {op_add_text_overlay, {reg(4), 0, 0}}});
    // A new overlay goes under the scroll area's content widget, not under the scroll area itself.
    EXPECT_EQ(runtime.overlays[r(4)]->parent, runtime.scroll_area(1)->content);
    run({{op_move_overlay, {0, 2}}});
    EXPECT_EQ(runtime.overlays[0]->parent, runtime.root) << "951 refuses a plain overlay as container";
    run({{op_move_overlay, {0, 1}}});
    EXPECT_EQ(runtime.overlays[0]->parent, runtime.scroll_area(1)->content);
}

TEST_F(Presentation_opcodes, ScrollsNeedAScrollAreaAndAMultiplier) {
    show();
    run({{op_add_button_overlay, {reg(1), 0, 0}}, {op_add_text_overlay, {reg(2), 0, 0x2000}}});
    game_session().registers[3] = -5;
    EXPECT_TRUE(run({{op_store_overlay_scroll, {reg(3), 0}}}));
    EXPECT_EQ(r(3), -5) << "a button stores nothing";
    // The offset read back is the one set, in hundredths at multiplier 100 (truncated: 1 or 2).
    EXPECT_TRUE(run({{op_set_overlay_scroll, {1, 2}}, {op_store_overlay_scroll, {reg(3), 1}}}));
    EXPECT_NEAR(r(3), 2, 1);
    EXPECT_TRUE(run({{op_set_overlay_scroll, {1, 0}}, {op_store_overlay_scroll, {reg(3), 1}}}));
    EXPECT_EQ(r(3), 0);

    fixed_point_multiplier() = 0;
    game_session().registers[3] = -5;
    // Two warnings show that the first does not stop the block. The scroll row also leaves its
    // register at -5 instead of storing 0.
    run({{op_store_overlay_scroll, {reg(3), 1}}, {op_set_overlay_range, {0, 0, 100}}});
    EXPECT_EQ(r(3), -5);
    EXPECT_EQ(count_logged("SCRIPT WARNING : Division by zero"), 2) << "each warns once";
}

TEST_F(Presentation_opcodes, LevelsDifficultyMapLinesAndTheInterfaceSwitch) {
    game_session().registers[1] = game_session().registers[2] = game_session().registers[3] = -1;
    run({{op_store_level_experience, {reg(1), 64}},
         {op_store_level_experience, {reg(2), 1}},
         {op_store_level_experience, {reg(3), 2}}});
    // Level 64 is out of range and stores nothing, so the -1 stays. Level 1 needs 0 experience and
    // level 2 needs 600.
    EXPECT_EQ(r(1), -1);
    EXPECT_EQ(r(2), 0);
    EXPECT_EQ(r(3), 600);

    game_session().set_game(std::make_unique<Game>());
    run({{op_set_interface_shown, {0}}});
    // The statement says shown and the field says hidden, so the value is inverted; a non-zero
    // operand such as 3 counts as shown.
    EXPECT_EQ(current_game->interface_hidden, 1);
    run({{op_set_interface_shown, {3}}});
    EXPECT_EQ(current_game->interface_hidden, 0);

    game_session().string_registers[0] = "Salt road";
    // One round more than there is room for. The extra line has to be dropped without raising the
    // count.
    for (int i = 0; i < map_info_line_count + 1; ++i)
        run({{op_add_map_info_line, {0, 0xFF00FF00}}});
    EXPECT_EQ(current_game->map_info_line_count_used, map_info_line_count) << "a 51st line is refused";
    EXPECT_EQ(current_game->map_info_lines[49], "Salt road");
    EXPECT_EQ(current_game->map_info_colours[49], 0xFF00FF00u);

    run({{op_store_difficulty_average, {reg(4)}}});
    EXPECT_EQ(r(4), current_game->difficulty_rating());
}

TEST_F(Presentation_opcodes, TheDifficultyRatingFollowsTheOptions) {
    game_session().set_game(std::make_unique<Game>());
    struct Case {
        float battle_size;
        int reduce_combat, reduce_campaign, difficulty, defend, lance, speed;
        std::uint32_t save_anytime;
        int expected;
    };
    // The first row is the full rating of 100, and the averaging test below starts from the same
    // options. The other rows change several options at once and pin the combined results, 51 and
    // 15.
    for (const Case& c : {Case{0.5f, 0, 0, 2, 0, 1, 2, 0, 100}, Case{1.0f, 0, 0, 0, 1, 0, 2, 0, 51},
                          Case{0.5f, 2, 2, 0, 0, 0, 0, 1, 15}}) {
        config.battle_size = c.battle_size;
        config.reduce_combat_ai = c.reduce_combat;
        config.reduce_campaign_ai = c.reduce_campaign;
        config.combat_difficulty = config.friend_combat_difficulty = c.difficulty;
        config.defend_direction_control = c.defend;
        config.lance_control = c.lance;
        config.combat_speed = c.speed;
        current_game->save_anytime = c.save_anytime;
        EXPECT_EQ(current_game->difficulty_rating(), c.expected);
    }
}

TEST_F(Presentation_opcodes, TheAverageWeighsTheRatingByCampaignHours) {
    game_session().set_game(std::make_unique<Game>());
    config.battle_size = 0.5f;
    config.reduce_combat_ai = config.reduce_campaign_ai = config.defend_direction_control = 0;
    config.combat_difficulty = config.friend_combat_difficulty = 2;
    config.lance_control = 1;
    config.combat_speed = 2;
    current_game->update_difficulty_average();
    EXPECT_FLOAT_EQ(current_game->campaign_values.difficulty_average, 100.0f);
    // Ten more hours at an unchanged rating must not move the average.
    Clocks[campaign_clock] += 10 * ticks_per_unit;
    current_game->update_difficulty_average();
    EXPECT_FLOAT_EQ(current_game->campaign_values.difficulty_average, 100.0f);
    config.combat_speed = 0; // 90 %
    Clocks[campaign_clock] += 10 * ticks_per_unit;
    current_game->update_difficulty_average();
    // Ten hours at 100 and ten at 90 give (1000 + 900) / 20 = 95.
    EXPECT_NEAR(current_game->campaign_values.difficulty_average, 95.0f, 0.01f) << "half the hours at each";
    // A weight that is not a number would turn each later average into one as well, so the update
    // has to drop the history and take the current rating, 90, alone.
    current_game->campaign_values.difficulty_weight = NAN;
    current_game->update_difficulty_average();
    EXPECT_FLOAT_EQ(current_game->campaign_values.difficulty_average, 90.0f)
        << "a broken weight starts afresh";
    // The campaign clock is global and was moved on by twenty hours here.
    reset_clocks();
}

TEST_F(Presentation_opcodes, PositionsAndTriggerParametersReachScripts) {
    show();
    fixed_point_multiplier() = 1000;
    trigger_parameters()[0] = 4;
    trigger_parameters()[1] = -9;
    // Later rows use reg(1) as an operand and so read the overlay id stored earlier in the same
    // block; the creation has to come before them.
    EXPECT_TRUE(run({{op_set_position_x, {1, 500}},
                     {op_set_position_y, {1, 250}},
                     {op_add_text_overlay, {reg(1), 0, 0x10}},
                     {op_set_overlay_position, {reg(1), 1}},
                     {op_store_overlay_position, {2, reg(1)}},
                     {op_store_position_y, {reg(2), 1}},
                     {op_store_trigger_parameter_1, {reg(3)}},
                     {op_store_trigger_parameter, {reg(4), 2}}}));
    const qorWidget_base& text = *runtime.overlays[0];
    // With the flag 0x10 the text is centred on its position: its left edge plus half its width is
    // 0.5, from 500 / 1000.
    EXPECT_FLOAT_EQ(text.position_x + text.size_x / 2.0f, 0.5f);
    EXPECT_FLOAT_EQ(position_registers()[2].o.y, 0.25f);
    EXPECT_EQ(r(2), 250);
    EXPECT_EQ(r(3), 4);
    // Parameter ids count from 1: id 2 reads the second entry, -9, just as the dedicated first row
    // reads entry 0.
    EXPECT_EQ(r(4), -9);
    run({{op_store_trigger_parameter, {reg(4), 9}}});
    EXPECT_TRUE(logged("Invalid Trigger Parameter ID: 9"));
}

TEST_F(Presentation_opcodes, ChangesOfAMissingOverlayFail) {
    run({{op_set_overlay_color, {0, 0xFFFFFFFF}}});
    EXPECT_TRUE(logged("SCRIPT ERROR ON OPCODE 921: Invalid Overlay ID: 0; LINE NO: 0:"))
        << "without a presentation every id is invalid";
    show();
    run({{op_add_text_overlay, {reg(1), 0, 0}},
         {op_set_overlay_depth, {0, 500}},
         {op_set_overlay_depth, {1, 5}}});
    EXPECT_FLOAT_EQ(runtime.overlays[0]->depth_bias, 500.0f);
    EXPECT_TRUE(logged("SCRIPT ERROR ON OPCODE 952: Invalid Overlay ID: 1; LINE NO: 2:"));
}
