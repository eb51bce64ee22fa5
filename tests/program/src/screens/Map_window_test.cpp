/*
 * These tests drive the campaign map window as the program does: keys are pressed, the window
 * manager runs one update of the current window, and the resulting game, widget and window state
 * is read back. Tests of tooltips, saved state and position printing call the window's methods
 * directly instead. They work on globals such as the clocks, the UI and graphics managers and the
 * post effect list, so a test that swaps shared rendering data puts the old values back before it
 * ends. The order within a test matters: game data is set up first, then the window is updated or
 * switched to, then the result is checked.
 */
#include "tests/program/src/screens/screens_test_support.h"
#include "tests/program/src/campaign/Map_fixture.h"
#include "tests/qor/render/Test_frame_stages.h"

#include "platform/window/Key_codes.h"
#include "program/src/campaign/Map_view.h"
#include "program/src/data/Faction.h"
#include "program/src/data/Game.h"
#include "program/src/data/Module_loader.h"
#include "program/src/data/Party.h"
#include "program/src/data/Troop.h"
#include "program/src/screens/Map_window.h"
#include "program/src/shell/Render_command_queue.h"
#include "qor/render/Draw_item.h"
#include "qor/render/Graphics_frame.h"
#include "qor/render/Render_context.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Render_host.h"
#include "qor/render/qorGraphics_manager.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorShader.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/ui/qorText_box.h"
#include "qor/ui/qorUI_manager.h"
#include "qor/ui/qorWidget_base.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Opens the map window on a game that has a main party. The window belongs to the window manager;
// the fixture borrows the pointer and does not delete it.
class Map_screen : public Screens_test {
  protected:
    void SetUp() override {
        Screens_test::SetUp();
        for (int id : {5, 18, 21, 22})
            probe(id);
        Game& game = *current_game;
        // Tests find the main party again through this id, so it has to come from create_party and
        // not be a fixed number.
        game.main_party_id = game.create_party();
        game.campaign_timer.restart();
        window_manager.switch_to_window(window_map);
        // The cast gives null when the switch ended in a window of another type. The assertion
        // then fails SetUp, and the test body, which uses the pointer unchecked, is not run.
        map = dynamic_cast<Map_window*>(window_manager.current_window());
        ASSERT_NE(map, nullptr);
        calls.clear();
    }
    // A key press lasts for one frame, because the keys are released after the update. A test that
    // needs a key in two frames running must press it again before the second.
    void frame() {
        window_manager.update_current_window(0.1f);
        release_keys();
    }

    Map_window* map = nullptr;
};

} // namespace

TEST_F(Map_screen, TimeOfDayBandsBelongToTheLaterBandAtTheirBound) {
    struct Case {
        float hour;
        const char* key;
    };
    // The pairs sit on both sides of a bound: 22.99 is still evening and 23.0 already midnight.
    // Midnight runs across the end of the day, so 0.99 belongs to it as well and 1.0 starts the
    // late night.
    for (const Case& c : {Case{23.0f, "ui_midnight"}, Case{22.99f, "ui_evening"}, Case{13.0f, "ui_afternoon"},
                          Case{0.99f, "ui_midnight"}, Case{1.0f, "ui_late_night"}, Case{4.0f, "ui_dawn"},
                          Case{19.99f, "ui_dusk"}})
        EXPECT_STREQ(time_of_day_key(c.hour), c.key) << c.hour;
}

TEST_F(Map_screen, TheLabelsFollowTheClockAndPausedShowsWhileTimeStands) {
    // Thirteen and a half units put the clock in the middle of the hour. The fraction is dropped
    // for shown_hour, which gives 13, and a small advance during the frame cannot cross into
    // another hour.
    Clocks[campaign_clock] += 13 * ticks_per_unit + ticks_per_unit / 2;
    frame();
    EXPECT_NE(std::string(map->time_text.c_str()).find("ui_afternoon"), std::string::npos);
    EXPECT_EQ(map->shown_hour, 13);
    EXPECT_FALSE(map->paused_label->state_flags & widget_hidden) << "time stands";
    press_key(key_space);
    frame(); // Space runs time: the label goes in the frame after the step
    // The first frame released Space, so it is pressed again to keep time running through the
    // frame that hides the label.
    press_key(key_space);
    frame();
    EXPECT_TRUE(map->paused_label->state_flags & widget_hidden) << "time ran";
    EXPECT_GT(current_game->campaign_dt, 0.0f);
}

// The order is set to travelling before both passes, since the pass without Ctrl turns it into
// holding. Time mode is 2 either way, so Ctrl changes what happens to the order and not whether
// time runs.
TEST_F(Map_screen, SpaceStopsTheMainPartyAndCtrlSpaceLeavesItsOrder) {
    Party& main = current_game->parties.get(current_game->main_party_id);
    main.behaviour_point[0] = main.behaviour_point[1] = 5.0f; // not reached
    for (bool ctrl : {false, true}) {
        main.behaviour = behaviour_travel_to_point;
        press_key(key_space);
        if (ctrl) press_key(key_left_ctrl);
        frame();
        EXPECT_EQ(current_game->time_mode, 2);
        EXPECT_EQ(main.behaviour, ctrl ? behaviour_travel_to_point : behaviour_hold);
    }
    // No key is down here, because frame() released them. The travel order alone now gives mode 1,
    // which tells it apart from the 2 that Space gives.
    main.behaviour = behaviour_travel_to_point;
    frame();
    EXPECT_EQ(current_game->time_mode, 1); // going somewhere
}

TEST_F(Map_screen, EscapeClosesTheCommandLineFirstThenOpensTheEscapeMenu) {
    press_key(key_grave);
    press_key(key_left_ctrl);
    frame();
    ASSERT_EQ(current_game->text_input_mode, 3);
    // The box is dereferenced from here on, so a null has to end the test.
    ASSERT_NE(map->command_box, nullptr);
    EXPECT_EQ(UI_manager.focused, map->command_box);
    EXPECT_EQ(map->command_box->editing, 1) << "typing goes into the line";
    // The first Escape is used up by the command line: the mode returns to 0 and the box is hidden
    // but still exists, while the map stays the current window. A second press, with the line
    // closed, reaches the escape menu.
    press_key(key_escape);
    frame();
    EXPECT_EQ(current_game->text_input_mode, 0);
    EXPECT_TRUE(map->command_box->state_flags & widget_hidden);
    EXPECT_EQ(window_manager.current_window_id(), window_map);
    press_key(key_escape);
    frame();
    EXPECT_EQ(window_manager.current_window_id(), window_escape);
    // The escape window remembers the map as the window to go back to.
    EXPECT_EQ(window_manager.window(window_escape)->return_window, window_map);
}

TEST_F(Map_screen, PendingActionsOpenTheirWindows) {
    struct Case {
        int code, argument, window, mode;
    };
    // The argument of code 15 arrives as the open mode of its window, 7 in both places. The other
    // two pass 0 and open in mode 0.
    for (const Case& c :
         {Case{18, 0, window_menu, 0}, Case{15, 7, window_presentation, 7}, Case{16, 0, window_notes, 0}}) {
        // The previous case left another window open, and it is the map's update that is being
        // tested, so each case starts by going back to the map.
        window_manager.switch_to_window(window_map);
        current_game->push_pending_action(c.code, c.argument);
        frame();
        EXPECT_EQ(window_manager.current_window_id(), c.window) << c.code;
        EXPECT_EQ(window_manager.window(c.window)->open_mode, c.mode) << c.code;
        // The action must be gone once its window is open, or it would still be waiting when the
        // map is next updated.
        EXPECT_EQ(current_game->top_pending_action(), 0) << c.code;
    }
}

TEST_F(Map_screen, TheCameraStateIsNineFloatsInOrderAndNonNumbersKeepTheStartValues) {
    // The nine fields get the values 1 to 9 in stream order: target 1 to 3, velocity 4 to 6, then
    // yaw, pitch and zoom. As all differ, two swapped fields or a skipped one would show.
    for (int k = 0; k < 3; ++k) {
        map->camera_target[k] = 1.0f + static_cast<float>(k);
        map->camera_velocity[k] = 4.0f + static_cast<float>(k);
    }
    map->yaw = 7.0f;
    map->pitch = 8.0f;
    map->zoom = 9.0f;
    qorIO_binary_stream out;
    map->save_state(out);
    Map_window copy;
    copy.load_state(out);
    // The pointers are listed in stream order, so the field at index k must hold k + 1.
    const float* fields[9] = {&copy.camera_target[0],
                              &copy.camera_target[1],
                              &copy.camera_target[2],
                              &copy.camera_velocity[0],
                              &copy.camera_velocity[1],
                              &copy.camera_velocity[2],
                              &copy.yaw,
                              &copy.pitch,
                              &copy.zoom};
    for (int k = 0; k < 9; ++k)
        EXPECT_FLOAT_EQ(*fields[k], 1.0f + static_cast<float>(k)) << k;
    qorIO_binary_stream damaged;
    // Index 7 is the pitch and becomes infinite, index 8 is the zoom and becomes NaN; the seven
    // before them stay valid. Both kinds of non-number must be refused.
    for (int k = 0; k < 9; ++k)
        damaged.write_float(k == 8 ? NAN : k == 7 ? INFINITY : 1.0f + static_cast<float>(k));
    Map_window other;
    other.load_state(damaged);
    // The yaw of 7 comes from the stream, while pitch and zoom keep the 1 and 5 of a newly made
    // window.
    EXPECT_FLOAT_EQ(other.yaw, 7.0f);
    EXPECT_FLOAT_EQ(other.pitch, 1.0f);
    EXPECT_FLOAT_EQ(other.zoom, 5.0f);
}

// A detected party's troop list is its whole attached tree's, heroes first: the hero of an attached party
// stands above the leader's own soldiers, and the soldiers of both trees are one row.
TEST_F(Map_screen, ThePartyTooltipListsTheWholeTreeHeroesFirst) {
    Game& game = *current_game;
    game.troops = std::make_unique<Troop[]>(3);
    game.troop_count = 3;
    game.troops[1].name = "Levy";
    game.troops[1].custom_name = 1;
    game.troops[2].name = "Ilse";
    game.troops[2].custom_name = 1;
    game.troops[2].flags = 0x10; // a hero
    // Hit points at the maximum are what make the hero's line read 100%.
    game.troops[2].hit_points = static_cast<float>(game.troops[2].get_max_hit_points());
    const int leader = game.create_party();
    const int follower = game.create_party();
    // The leader has five of troop 1 and the follower three, which must add up to the single row
    // "Levy (8)". The one hero is in the follower, so it can reach the list only through the
    // attached party.
    game.parties.get(leader).add_troops(game, 1, 5, 0, 0, true);
    game.parties.get(follower).add_troops(game, 2, 1, 0, 0, true);
    game.parties.get(follower).add_troops(game, 1, 3, 0, 0, true);
    game.attach_party(follower, leader);
    game.parties.get(leader).detected = 1;
    map->show_map_tooltip(1, leader);
    std::vector<std::string> lines;
    for (int i = 0; i < UI_manager.tooltip_line_count; ++i)
        lines.emplace_back(UI_manager.tooltip_lines[i].c_str());
    // Without a language table a key shows as itself after a marker.
    const auto troops = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        // The suffix is nine characters long. The size is tested first because size() - 9 is
        // unsigned and would wrap round for a shorter line.
        return line.size() >= 9 && line.compare(line.size() - 9, 9, "ui_troops") == 0;
    });
    // Without the heading, troops + 1 below would step past the end of the list.
    ASSERT_NE(troops, lines.end());
    // Everything after the heading is compared, so an extra row, a second Levy row or the wrong
    // order fails too.
    EXPECT_EQ(std::vector<std::string>(troops + 1, lines.end()),
              (std::vector<std::string>{"Ilse (100%)", "Levy (8)"}));
}

// The speed line, and "travelling" against "holding" for a party going to a point, follow whether the
// party moved since its last tick: for the main party against the Game's last position, for any other
// against its own. A loaded party has not moved.
TEST_F(Map_screen, ThePartyTooltipsSpeedLineFollowsAMoveSinceTheLastTick) {
    Game& game = *current_game;
    const int other = game.create_party();
    const auto tooltip = [&](int party) {
        map->party_tooltip_time = 1.0f; // the same party's tooltip is kept for a second: build it anew
        map->show_map_tooltip(1, party);
        std::vector<std::string> lines;
        for (int i = 0; i < UI_manager.tooltip_line_count; ++i)
            lines.emplace_back(UI_manager.tooltip_lines[i].c_str());
        return lines;
    };
    // Compares the end of the line, since a marker may stand before the key. The size check keeps
    // the unsigned subtraction from wrapping on short lines.
    const auto has_line_ending = [](const std::vector<std::string>& lines, const std::string& key) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.size() >= key.size() && line.compare(line.size() - key.size(), key.size(), key) == 0;
        });
    };
    struct Case {
        bool main, moved;
    };
    for (const Case& c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
        SCOPED_TRACE(testing::Message() << "main " << c.main << ", moved " << c.moved);
        const int id = c.main ? game.main_party_id : other;
        ASSERT_TRUE(game.parties.is_valid_id(id));
        Party& party = game.parties.get(id);
        // The order is the same in all four cases, so "holding" can come only from the party not
        // having moved.
        party.behaviour = behaviour_travel_to_point;
        party.position[0] = 10.0f;
        party.position[1] = 20.0f;
        float* before = c.main ? game.main_party_previous_position : party.previous_position;
        // The y values are equal in every case and x decides: 9.5 against 10 is a move, 10 against
        // 10 is none.
        before[0] = c.moved ? 9.5f : 10.0f;
        before[1] = 20.0f;
        const std::vector<std::string> lines = tooltip(id);
        EXPECT_EQ(has_line_ending(lines, "ui_speed_equals"), c.moved);
        EXPECT_EQ(has_line_ending(lines, "ui_travelling"), c.moved);
        EXPECT_EQ(has_line_ending(lines, "ui_holding"), !c.moved);
    }

    // The tick takes the position it starts from; a party read from a save starts where it stands.
    Party& party = game.parties.get(other);
    // Any value other than the party's x of 10 would do; it shows that the update really
    // overwrites the old position.
    party.previous_position[0] = -1.0f;
    party.flags |= party_flag_disabled; // a disabled party does not move, yet its tick takes where it stands
    party.update(game, 0.0f);
    EXPECT_EQ(party.previous_position[0], party.position[0]);
    qorIO_binary_stream stream;
    party.write_record(stream);
    Party loaded;
    ASSERT_TRUE(loaded.read_record(stream, false));
    EXPECT_EQ(loaded.previous_position[0], party.position[0]);
    EXPECT_EQ(loaded.previous_position[1], party.position[1]);
}

namespace {

// Keeps the post effects from loading: the device work is only counted.
struct Counting_render_host : Null_render_host {
    int device_work = 0;
    // Returns true without carrying out the work, so no graphics device is needed.
    bool post_device_work(int, std::uintptr_t, int) override {
        ++device_work;
        return true;
    }
};

} // namespace

TEST_F(Map_screen, TheMapTakesItsOwnPostEffectsBackFromTheLastBattle) {
    Counting_render_host host;
    // Declared after the host, so it is destroyed first and the host outlives its use.
    const Scoped_render_host scoped(host);
    // The list is global and is put back on the last line. The checks in between are EXPECTs,
    // which do not leave the test early, so that line is reached after a failed check too.
    const std::vector<Postfx_params> postfx_before = postfx_params;
    postfx_params.assign(2, Postfx_params());
    postfx_params[0].name = "pfx_default";
    postfx_params[1].name = "pfx_map_params";
    // A value to recognise the entry by: finding it in the active effects shows that the
    // parameters were taken over and not just the name.
    postfx_params[1].flags = 7;
    for (bool effects : {true, false}) {
        SCOPED_TRACE(effects);
        qorPostfx_params battle;
        battle.name = "pfx_battle";
        // Both passes start with the battle's effects active, so whatever is active afterwards is
        // the result of the switch to the map. With effects off the switch must leave them alone.
        graphics_manager.set_postfx_params(battle);
        effects_enabled = effects;
        window_manager.switch_to_window(window_map);
        effects_enabled = false;
        EXPECT_STREQ(graphics_manager.postfx.active.name.c_str(), effects ? "pfx_map_params" : "pfx_battle");
        if (effects) {
            EXPECT_EQ(graphics_manager.postfx.active.flags, 7);
        }
    }
    postfx_params = postfx_before;
}

TEST_F(Map_screen, TheTooltipFrameTakesTheFirstSidesRelationColour) {
    for (const char* corner : {"frame_corner_a", "frame_corner_b", "frame_corner_c", "frame_corner_d"})
        add_piece(corner, 0.01f, 0.01f);
    UI_manager.build_tooltip_frame();
    Game& game = *current_game;
    game.faction_count = 3;
    game.factions = std::make_unique<Faction[]>(3);
    // Row i, column j is the relation of faction i to faction j, and the table is symmetric. The
    // main party is in faction 0, so the first row gives the expected values: -0.5 for faction 1
    // and 0.5 for faction 2.
    game.factions[0].relations = {1.0f, -0.5f, 0.5f};
    game.factions[1].relations = {-0.5f, 1.0f, 0.0f};
    game.factions[2].relations = {0.5f, 0.0f, 1.0f};
    game.parties.get(game.main_party_id).faction = 0;
    struct Case {
        const char* what;
        int faction;
        float relation;
        std::uint32_t background;
    } cases[] = {{"an enemy", 1, -0.5f, 0xFF200000},
                 {"a friend", 2, 0.5f, 0xFF002000},
                 {"no faction", -1, 0.0f, 0xFF101010}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new party for each case, because the tooltip of the same party is kept for a second
        // and would not be rebuilt.
        const int party = game.create_party();
        game.parties.get(party).faction = c.faction;
        map->show_map_tooltip(1, party);
        ASSERT_GT(UI_manager.tooltip_line_count, 0);
        // The frame colour is worked out from the relation with the same function, while the
        // panel's background is checked against a fixed colour for negative, positive and zero.
        const std::uint32_t frame = relation_colour(c.relation, true);
        for (qorMesh* corner : UI_manager.tooltip_corners) {
            ASSERT_NE(corner, nullptr);
            EXPECT_EQ(corner->colour, frame);
        }
        EXPECT_EQ(UI_manager.tooltip_panel->colour, c.background);
    }
    // A widget's own tooltip afterwards is framed in white again.
    UI_manager.reset_tooltip(nullptr, true);
    UI_manager.reset_tooltip(new qorMesh, true);
    UI_manager.add_tooltip_line(qorString("plain"), 0.02f, 0xFFFFFFFF, true);
    EXPECT_EQ(UI_manager.tooltip_corners[0]->colour, 0xFFFFFFFFu);
}

TEST_F(Map_screen, EditModesControlEPrintsTheMainPartysPositionEveryFrameUntilPressedAgain) {
    Game& game = *current_game;
    Party& main = game.parties.get(game.main_party_id);
    // Both numbers are exact in binary, so printing them with two decimals gives 12.50 and -7.25
    // without rounding.
    main.position[0] = 12.5f;
    main.position[1] = -7.25f;
    // The three pieces, in order, as often as printed (the stream may separate them).
    const auto prints = [] {
        const std::string text = debug_text_stream.buffer.c_str();
        int count = 0;
        // The search goes on from the end of the piece last found, and the count rises only after
        // all three were found in order. With two full prints the seventh search fails and 2 is
        // returned; an incomplete print at the end is not counted.
        for (std::size_t at = 0;; ++count) {
            for (const char* piece :
                 {";-------------------;", "Position: 12.50, -7.25 ;", ";-------------------;"}) {
                at = text.find(piece, at);
                if (at == std::string::npos) return count;
                at += std::strlen(piece);
            }
        }
    };
    struct Case {
        const char* what;
        bool edit_mode, ctrl;
        bool printed;
    } cases[] = {{"edit mode, Ctrl+E", true, true, true},
                 {"E alone", true, false, false},
                 {"outside edit mode", false, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        game.show_position = 0;
        game.edit_mode_on = c.edit_mode ? 1 : 0;
        debug_text_stream.buffer.clear();
        press_key(key_e);
        if (c.ctrl) press_key(key_left_ctrl);
        // The window is updated directly instead of through frame(), so the keys have to be
        // released by hand. The update that sees Ctrl+E already prints once.
        map->update(0.0f);
        release_keys();
        EXPECT_EQ(game.show_position, c.printed ? 1 : 0);
        EXPECT_EQ(prints(), c.printed ? 1 : 0);
    }
    // Once on, every frame prints; Ctrl+E again ends it.
    game.edit_mode_on = 1;
    // The flag is set directly, without a key, so the two prints come from the two updates alone.
    game.show_position = 1;
    debug_text_stream.buffer.clear();
    map->update(0.0f);
    map->update(0.0f);
    EXPECT_EQ(prints(), 2);
    debug_text_stream.buffer.clear();
    // The update that switches printing off must itself print nothing.
    press_key(key_e);
    press_key(key_left_ctrl);
    map->update(0.0f);
    release_keys();
    EXPECT_EQ(game.show_position, 0);
    EXPECT_EQ(prints(), 0);
    debug_text_stream.buffer.clear();
}

// The sea is drawn on the map's own clock (the application clock's seconds, wrapping every 10000 s), not
// on the battle clock the renderer gives other water: the draw items of a map frame carry the map's time.
TEST_F(Map_screen, TheSeaIsDrawnWithTheMapsWaterTime) {
    std::vector<int> codes;
    // The codes go row by row, so each row of four reads 0, 0, 3, 3.
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            codes.push_back(i < 2 ? 0 : 3); // sea in the two left columns
    load_map_text(grid_map_text(4, 4, codes));
    build_map_terrain_meshes();
    ASSERT_FALSE(map_view.ocean.empty());
    qorMaterial* sea = map_view.ocean.front()->material;
    ASSERT_NE(sea, nullptr);
    qorShader water;
    water.flags = static_cast<std::int32_t>(shader_time_animated);
    qorShader* const shader_before = sea->shader;
    const bool effects = effects_enabled;
    const std::int64_t application_before = Clocks[application_clock];
    const std::int64_t mission_before = Clocks[mission_clock];
    Draw_item_sink& sink_before = draw_item_sink();
    // Whatever the outcome, the shared material, the clocks and the renderer are left as found.
    struct Restore {
        // The undo runs in a destructor because a failed ASSERT returns from the middle of the
        // test. This object is declared after the local shader and so is destroyed before it,
        // which means the material never points at a dead shader. The material is restored before
        // release_map, while the map still exists.
        std::function<void()> undo;
        ~Restore() { undo(); }
    } restore{[&] {
        set_draw_item_sink(sink_before);
        graphics_frame.reset();
        Clocks[application_clock] = application_before;
        Clocks[mission_clock] = mission_before;
        effects_enabled = effects;
        sea->shader = shader_before;
        release_map();
    }};
    sea->shader = &water;
    effects_enabled = false; // the map's shadows want shaders this test has none of
    // The clock counts 100000 ticks a second, so 1000000000 ticks are one wrap of 10000 s. Seven
    // whole wraps drop out and 123456789 ticks remain, which is 1234.56789 s.
    Clocks[application_clock] = 7 * 1000000000ll + 123456789;
    Clocks[mission_clock] = 40000000; // 400 s: the renderer's own water time would be 300
    Game& game = *current_game;
    Party& main = game.parties.get(game.main_party_id);
    main.position[0] = main.position[1] = 2.0f;

    // What the renderer fills in for the frame: the water's items as they are handed to the drawing.
    std::vector<std::pair<float, float>> sea_items; // animation time, the mesh's float
    Test_frame_stages stages;
    stages.prepare = [&sea_items](Render_context* snapshot, int count) {
        // The real filling has to run first, as it is what writes the times into the items. Only
        // items whose mesh is one of the map's ocean meshes are then kept.
        graphics_manager.sort_and_fill_items(snapshot, count);
        for (int c = 0; c < count; ++c)
            for (const Draw_item* item : snapshot[c].visible_items)
                if (std::find(map_view.ocean.begin(), map_view.ocean.end(), item->mesh) !=
                    map_view.ocean.end())
                    sea_items.push_back({item->animation_time, item->mesh_float});
        return true;
    };
    graphics_frame.reset();
    graphics_frame.install();
    graphics_frame.set_stages(stages);

    // SetUp opened the window before this map was loaded, so it is opened again with the terrain
    // and the sea in place.
    window_manager.switch_to_window(window_map);
    ASSERT_NE(map->scene_widget, nullptr);
    press_key(key_space); // time runs on the map while space is held
    frame();
    ASSERT_NE(game.campaign_dt, 0.0f) << "the map's time runs";
    // The numbers are copied into sea_items by the prepare stage, so they remain valid after the
    // render contexts are cleared.
    UI_manager.render();
    graphics_frame.render_frame();
    graphics_frame.clear_render_contexts();

    const float map_time = static_cast<float>(123456789) / 100000.0f;
    // With no items the loop below would check nothing and the test would pass.
    ASSERT_FALSE(sea_items.empty()) << "the sea is drawn";
    for (const auto& [time, mesh_float] : sea_items) {
        // Both values must be about 1234.568, the map's wrapped time; 300 would mean that the
        // renderer's battle clock had been used.
        EXPECT_FLOAT_EQ(time, map_time);
        EXPECT_FLOAT_EQ(mesh_float, map_time);
    }
}
