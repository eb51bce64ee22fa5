// The map window's camera and cursor: how keys, stick and wheel move the view, how it follows the
// tracked party, and the orders a click on the map gives the player's party.
#include "tests/program/src/screens/screens_test_support.h"
#include "tests/program/src/campaign/Map_fixture.h"

#include "platform/window/Key_codes.h"
#include "program/src/campaign/Map_mesh.h"
#include "program/src/campaign/Map_view.h"
#include "program/src/data/Campaign_start.h"
#include "program/src/data/Game_session.h"
#include "program/src/services/Null_providers.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_record_files.h"
#include "program/src/data/Module_script_files.h"
#include "program/src/data/Script.h"
#include "program/src/data/Party_template.h"
#include "program/src/data/Script_variables.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/screens/Map_window.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Sound_manager.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorMesh.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/qorCheck_box_widget.h"
#include "qor/ui/qorScene_widget.h"
#include "qor/ui/qorUI_manager.h"
#include "tests/program/src/script/script_test_support.h"

#include <cmath>
#include <gmock/gmock.h>
#include <string>
#include <vector>

namespace {

// Opens the map window for each test and drives it one cursor step at a time. The helpers find the
// mouse position by projecting a map point through the window's camera as it stands at that
// moment, so a test places the camera, usually with look_down_at, before it hovers or clicks.
class Map_camera : public Screens_test {
  protected:
    // The party exists and is the main party before the map window opens. A failed assertion here
    // makes the test framework skip the test body, so the tests use map without checking it again;
    // TearDown still runs.
    void SetUp() override {
        Screens_test::SetUp();
        // The camera's limits as a module without settings of its own has them: an earlier test may
        // have read a module's.
        module_settings = Module_settings();
        Game& game = *current_game;
        game.main_party_id = game.create_party();
        window_manager.switch_to_window(window_map);
        map = dynamic_cast<Map_window*>(window_manager.current_window());
        ASSERT_NE(map, nullptr);
    }
    // The stick value lives in the shared input manager and would go on panning in a later test.
    // The loaded map is released before the base class takes down the rest.
    void TearDown() override {
        input_manager.left_stick_x = 0;
        release_map();
        Screens_test::TearDown();
    }
    static void load_map(const std::string& text) { load_map_text(text); }
    // The mouse over the map point (x, y, 0).
    void point_at(float x, float y) {
        const qorVector_2d at = map->map_camera.world_to_screen(qorVector{x, y, 0.0f, 1.0f});
        // Rounding to whole pixels shifts the point a little on the map, which is why tests that
        // compare a party's destination with the clicked point allow 0.05.
        UI_manager.cursor_x = static_cast<int>(std::lround(at.x));
        UI_manager.cursor_y = static_cast<int>(std::lround(at.y));
        // The UI position is kept apart from the pixel cursor. This fixed height replaces the one
        // a preceding click_list_row left behind; mouse_x stays as it was.
        UI_manager.mouse_y = 0.4f;
    }
    // A frame of the cursor step in which the button (none: -1) is released.
    void release(int button) {
        if (button >= 0) {
            // A release is an edge: down in the previous frame and up in this one. Both arrays
            // have to be set, as the current state alone can't be told from a button that was
            // never pressed.
            input_manager.previous_key_state[button] = 1;
            input_manager.key_state[button] = 0;
        }
        map->update_cursor();
        // Without this, the next step, even a plain hover, would see the same release again and
        // count as another click.
        if (button >= 0) input_manager.previous_key_state[button] = 0;
    }
    // A left click released over the map point (x, y, 0).
    void click_at(float x, float y) {
        point_at(x, y);
        release(key_mouse_left);
    }
    void hover_at(float x, float y) {
        point_at(x, y);
        release(-1);
    }
    // Leaves mouse_moved alone, so a test can set it beforehand to make the same release the end
    // of a drag.
    void right_click_at(float x, float y) {
        point_at(x, y);
        release(key_mouse_right);
    }
    // A left click on the open list, at height above the bottom of its box.
    void click_list_row(float above) {
        float m[2], mx[2];
        // Needs an open list. A failure leaves just this helper, not the calling test, so the
        // checks after the call still run.
        ASSERT_TRUE(UI_manager.list_box(m[0], m[1], mx[0], mx[1]));
        UI_manager.mouse_x = (m[0] + mx[0]) * 0.5f;
        // The tests' heights go up in steps of 0.015: 0.0075 falls in the bottom row, 0.0225 in
        // the second from the bottom and 0.0375 in the third.
        UI_manager.mouse_y = m[1] + above;
        release(key_mouse_left);
    }
    // Parties at (x, y) with their entities on the map, seen by the player.
    int party_at(float x, float y) {
        Game& game = *current_game;
        const int id = game.create_party();
        Party& p = game.parties.get(id);
        p.position[0] = x;
        p.position[1] = y;
        p.visibility = 1.0f;
        // Tests run map_scene->update_entities after adding parties and before pointing at them,
        // so that the scene has the new entities when the cursor step picks.
        create_party_entity(game, id);
        return id;
    }
    // Turns the follow off first, or update_camera would steer toward the tracked party and away
    // from the given point. The step of zero seconds sets the camera from target and zoom at once,
    // with no glide, so points can be projected right after the call.
    void look_down_at(float x, float y) {
        current_game->camera_follows = 0;
        map->camera_target[0] = x;
        map->camera_target[1] = y;
        map->camera_target[2] = 0.0f;
        map->zoom = 12.0f;
        map->update_camera(0.0f);
    }

    // Borrowed from the window manager in SetUp and not deleted here. Tests that switch to the map
    // window again go on using this pointer.
    Map_window* map = nullptr;
};

} // namespace

TEST_F(Map_camera, ThePitchGrowsWithTheZoomUpToTheMaximumElevation) {
    current_game->camera_follows = 0;
    struct Case {
        float zoom, pitch;
    };
    for (const Case& c :
         {Case{3.5f, 0.328f}, Case{47.8f, 1.5684f}, Case{48.0f, 1.5708f}, Case{175.0f, 1.5708f}}) {
        map->zoom = c.zoom;
        map->update_camera(0.0f);
        EXPECT_NEAR(map->pitch, c.pitch, 0.0005f) << c.zoom;
    }
}

TEST_F(Map_camera, TheStickPansOnlyBeyondItsDeadZone) {
    // Checks both sides of the edge: 10000 is still inside the dead zone and 10001 is outside it.
    // The negative value shows that the test is on the size of the deflection, not on its sign.
    for (const auto& [value, pans] :
         {std::pair{10000, false}, std::pair{10001, true}, std::pair{-10001, true}}) {
        // handle_camera_keys changes both the velocity and the follow flag, so each case puts them
        // back; otherwise a pan from the case before would pass for one of its own.
        map->pan_velocity[0] = map->pan_velocity[1] = 0.0f;
        current_game->camera_follows = 1;
        input_manager.left_stick_x = static_cast<std::int16_t>(value);
        map->handle_camera_keys(0.1f);
        EXPECT_EQ(map->pan_velocity[0] != 0.0f, pans) << value;
        EXPECT_EQ(current_game->camera_follows, pans ? 0 : 1) << "a pan stops the follow";
    }
}

TEST_F(Map_camera, ZoomingOutAtTheLimitLeavesTheLabelScale) {
    current_game->camera_follows = 0;
    map->zoom = module_settings.map_max_distance;
    // A marker value: if update_camera worked out the scale again although the zoom did not
    // change, the 123 would be gone.
    current_game->map_icon_scale = 123.0f;
    press_key(key_wheel_down);
    map->handle_camera_keys(0.1f);
    release_keys();
    // The wheel still builds up zoom velocity at the limit. It is update_camera that holds the
    // zoom at the maximum, so the two steps are checked separately.
    EXPECT_GT(map->zoom_velocity, 0.0f);
    map->update_camera(0.1f);
    EXPECT_EQ(map->zoom, module_settings.map_max_distance);
    EXPECT_EQ(current_game->map_icon_scale, 123.0f);
    // The counterpart: away from the limit the velocity does change the zoom, and the scale
    // follows the new value. A zoom of exactly 10 would give (0.7 + 1) * 0.8 = 1.36; the check
    // uses the zoom after the step.
    map->zoom = 10.0f;
    map->zoom_velocity = 1.0f;
    map->update_camera(0.1f);
    EXPECT_NEAR(current_game->map_icon_scale, (map->zoom * 0.07f + 1.0f) * 0.8f, 1e-5f);
}

// Home after a pan: the camera follows the player's party again (even when another party was tracked)
// and glides back over it.
TEST_F(Map_camera, HomeBringsTheCameraBackToThePlayersParty) {
    constexpr int key_home = 199;
    Game& game = *current_game;
    Party& own = game.parties.get(game.main_party_id);
    own.position[0] = 15.0f;
    own.position[1] = -10.0f;
    const int other = game.create_party();
    look_down_at(-20.0f, 20.0f);
    // look_down_at has switched the follow off, so naming a tracked party must not move the target
    // by itself. It also gives Home a wrong party to replace.
    game.tracked_party = other;
    map->update_camera(0.5f);
    EXPECT_FLOAT_EQ(map->camera_target[0], -20.0f) << "a panned camera stays";

    press_key(key_home);
    map->handle_camera_keys(0.02f);
    release_keys();
    EXPECT_EQ(game.camera_follows, 1);
    EXPECT_EQ(game.tracked_party, game.main_party_id);
    // The key sets only the follow flag and the tracked party; the movement comes from
    // update_camera. 400 steps of 0.02 make 8 seconds for the glide, and the checks allow one unit
    // because the camera need not have settled exactly.
    for (int frame = 0; frame < 400; ++frame)
        map->update_camera(0.02f);
    EXPECT_NEAR(map->camera_target[0], 15.0f, 1.0f);
    EXPECT_NEAR(map->camera_target[1], -10.0f, 1.0f);
}

TEST_F(Map_camera, ARemovedTrackedPartyStopsTheFollowAtOnce) {
    Game& game = *current_game;
    const int other = game.create_party();
    game.parties.get(other).position[0] = 30.0f;
    game.camera_follows = 1;
    game.tracked_party = other;
    map->update_camera(0.1f);
    EXPECT_GT(map->camera_velocity[0], 0.0f) << "it glides toward the party";
    game.remove_party(other);
    map->update_camera(0.1f);
    // Exactly zero, not merely smaller: the speed gained on the way to the party must not carry
    // the camera on once there is nothing to follow.
    EXPECT_EQ(map->camera_velocity[0], 0.0f);
}

TEST_F(Map_camera, ACameraNeverGoesBelowHalfAUnitAboveTheGround) {
    load_map(grid_map_text(4, 4, std::vector<int>(16, 3)));
    current_game->camera_follows = 0;
    map->camera_target[0] = map->camera_target[1] = 2.0f;
    // With the target 5 below zero height and a zoom of 1, the camera would end up underground, so
    // the height seen below can come only from the limit. The small tolerance allows for float
    // rounding.
    map->camera_target[2] = -5.0f;
    map->zoom = 1.0f;
    map->update_camera(0.0f);
    EXPECT_GE(map->map_camera.frame.o.z, 0.5f - 1e-4f);
}

// A click on ground the party can reach sends it there; across the sea nothing happens.
TEST_F(Map_camera, AClickOnReachableGroundSendsTheMainPartyThere) {
    // Land in the two left columns, sea in the two right ones.
    std::vector<int> codes;
    // The codes go row by row, with i as the column along x. A point with x below 2 is therefore
    // land (3), and one with x above 2 is sea (0).
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            codes.push_back(i < 2 ? 3 : 0);
    load_map(grid_map_text(4, 4, codes));
    Game& game = *current_game;
    Party& main = game.parties.get(game.main_party_id);
    main.position[0] = main.position[1] = 0.5f;
    // The party needs the face it stands on, since whether the clicked ground can be reached is
    // judged from there. A negative face means the point is off the map, and the test stops.
    main.current_face = find_map_face(0.5f, 0.5f);
    ASSERT_GE(main.current_face, 0);
    look_down_at(2.0f, 2.0f);

    click_at(1.5f, 3.5f);
    EXPECT_EQ(map->ground_face, find_map_face(1.5f, 3.5f));
    EXPECT_EQ(main.behaviour, behaviour_travel_to_point);
    EXPECT_NEAR(main.behaviour_point[0], 1.5f, 0.05f);
    EXPECT_NEAR(main.behaviour_point[1], 3.5f, 0.05f);
    // look_down_at had turned the follow off, so the 1 here comes from the click.
    EXPECT_EQ(game.camera_follows, 1);

    // Puts the order from the first click back to hold, so that an ignored click on the sea can be
    // told from a repeated travel order.
    main.behaviour = behaviour_hold;
    click_at(3.5f, 1.5f);
    EXPECT_EQ(main.behaviour, behaviour_hold) << "the sea is another region";
}

// After a pan, any click on the map brings the view back to the player's party, also where the click
// gives no order: on the party itself, on a party of the other pick kind, on ground it cannot reach.
TEST_F(Map_camera, EveryClickOnTheMapFollowsThePlayersPartyAgainOrderOrNot) {
    std::vector<int> codes;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            codes.push_back(i < 2 ? 3 : 0);
    load_map(grid_map_text(4, 4, codes));
    Game& game = *current_game;
    Party& main = game.parties.get(game.main_party_id);
    main.position[0] = main.position[1] = 0.5f;
    main.current_face = find_map_face(0.5f, 0.5f);
    main.visibility = 1.0f;
    create_party_entity(game, game.main_party_id);
    const int other_kind = party_at(1.5f, 2.5f);
    // The entity's first word holds its pick kind. Overwriting it turns an ordinary party into one
    // of the other kind; the cast relies on party_at having given the party its entity.
    static_cast<qorStrategic_entity*>(game.parties.get(other_kind).entity)->words[0] = pick_kind_other;
    // Has no entity, so it can't be picked. It serves as the tracked party in each case, which
    // makes the switch back to the main party visible.
    const int elsewhere = game.create_party();
    map_scene->update_entities(0.0f);
    struct Case {
        const char* what;
        float x, y;
        std::int32_t hovered_kind;
    };
    // The third case expects kind 0, nothing picked: x = 3.5 lies in the sea columns with no party
    // near.
    for (const Case& c : {Case{"the main party", 0.5f, 0.5f, static_cast<std::int32_t>(pick_kind_party)},
                          Case{"the other pick kind", 1.5f, 2.5f, static_cast<std::int32_t>(pick_kind_other)},
                          Case{"the sea", 3.5f, 1.5f, 0}}) {
        SCOPED_TRACE(c.what);
        look_down_at(c.x, c.y);
        game.tracked_party = elsewhere;
        main.behaviour = behaviour_hold;
        main.behaviour_target = -1;
        // Hovering runs the same cursor step without the button release, so the follow flag
        // turning from 0 to 1 afterwards is due to the click alone.
        hover_at(c.x, c.y);
        EXPECT_EQ(game.camera_follows, 0) << "hovering alone leaves the panned view";
        click_at(c.x, c.y);
        EXPECT_EQ(map->hovered_kind, c.hovered_kind);
        EXPECT_EQ(game.camera_follows, 1);
        EXPECT_EQ(game.tracked_party, game.main_party_id);
        EXPECT_EQ(main.behaviour, behaviour_hold) << "no order";
        EXPECT_EQ(main.behaviour_target, -1);
    }
}

TEST_F(Map_camera, AClickOnAnotherPartyStartsTheHuntAndItWinsOverTheMainParty) {
    load_map(grid_map_text(4, 4, std::vector<int>(16, 3)));
    Game& game = *current_game;
    Party& main = game.parties.get(game.main_party_id);
    main.position[0] = main.position[1] = 2.0f;
    main.current_face = find_map_face(2.0f, 2.0f);
    const int bandits = game.create_party();
    Party& b = game.parties.get(bandits);
    // On the main party's spot: as near as the main party, it still wins the pick.
    b.position[0] = b.position[1] = 2.0f;
    b.visibility = 1.0f;
    // Both entities stand at the same point and the main party's is made first, so neither
    // distance nor creation order favours the main party in a way that would hide the rule under
    // test.
    create_party_entity(game, game.main_party_id);
    create_party_entity(game, bandits);
    map_scene->update_entities(0.0f);
    look_down_at(2.0f, 2.0f);
    click_at(2.0f, 2.0f);
    EXPECT_EQ(map->hovered_kind, 1);
    EXPECT_EQ(map->hovered_id, bandits);
    EXPECT_EQ(main.behaviour, behaviour_attack);
    EXPECT_EQ(main.behaviour_target, bandits);
}

// Three parties under the cursor: the click opens the list of them instead of giving an order, and a
// click on a row hunts that row's party. The two sides of one battle open no list.
TEST_F(Map_camera, OverlappingPartiesOpenTheirListAndARowOrdersTheHunt) {
    load_map(grid_map_text(4, 4, std::vector<int>(16, 3)));
    Game& game = *current_game;
    Party& main = game.parties.get(game.main_party_id);
    main.position[0] = main.position[1] = 0.5f;
    main.current_face = find_map_face(0.5f, 0.5f);
    const int ids[3] = {party_at(2.0f, 2.0f), party_at(2.0f, 2.0f), party_at(2.0f, 2.0f)};
    map_scene->update_entities(0.0f);
    look_down_at(2.0f, 2.0f);

    click_at(2.0f, 2.0f);
    ASSERT_EQ(map->party_list_mode, 1);
    EXPECT_EQ(main.behaviour, behaviour_hold) << "the list opens instead of an order";
    ASSERT_EQ(game.map_info_line_count_used, 3);
    // While the party list is open, map_info_colours holds each row's party id. The order of the
    // rows isn't fixed in advance, so the ids are compared in any order and kept to tell which
    // party a clicked row stands for.
    std::vector<int> rows;
    for (int i = 0; i < 3; ++i)
        rows.push_back(static_cast<int>(game.map_info_colours[i]));
    EXPECT_THAT(rows, ::testing::UnorderedElementsAre(ids[0], ids[1], ids[2]));
    EXPECT_EQ(map->party_list_subject, rows[0]);
    EXPECT_NE(UI_manager.list_mesh, nullptr);

    // The bottom row is the last one.
    click_list_row(0.001f);
    EXPECT_EQ(main.behaviour, behaviour_attack);
    EXPECT_EQ(main.behaviour_target, rows[2]);
    EXPECT_EQ(map->party_list_mode, -1);
    EXPECT_EQ(UI_manager.list_mesh, nullptr);

    // Two sides of one battle: the click hunts the one picked.
    struct Map_entities : Null_campaign_service {
        void release_party_entity(Party& party) override { ::release_party_entity(party); }
    } map_entities;
    // The replacement service is a local object, so the former one is remembered and put back
    // right after the removal, before map_entities goes out of scope.
    Campaign_service& campaign = program_context().campaign();
    program_context().set_campaign(map_entities);
    game.remove_party(ids[2]);
    program_context().set_campaign(campaign);
    // Giving the two remaining parties the same map_event makes them sides of one battle. Which of
    // the two gets hunted is left open, so the checks cover the order and the closed list.
    game.parties.get(ids[0]).map_event = game.parties.get(ids[1]).map_event = 0;
    map_scene->update_entities(0.0f);
    main.behaviour = behaviour_hold;
    click_at(2.0f, 2.0f);
    EXPECT_EQ(map->party_list_mode, -1);
    EXPECT_EQ(main.behaviour, behaviour_attack);
}

// The list stays while the mouse wanders up to 0.2 outside it; farther, or a click beside the rows,
// closes it.
TEST_F(Map_camera, TheListClosesWhenTheMouseLeavesItOrClicksBesideIt) {
    load_map(grid_map_text(4, 4, std::vector<int>(16, 3)));
    for (int i = 0; i < 3; ++i)
        party_at(2.0f, 2.0f);
    map_scene->update_entities(0.0f);
    look_down_at(2.0f, 2.0f);
    struct Case {
        float dx, dy;
        bool click, stays;
    };
    // The offsets count outward from the box: positive ones from the right or top edge, negative
    // ones from the left or bottom. For example, dy = -0.19 puts the mouse 0.19 below the bottom
    // edge, still within 0.2. The last case is only 0.05 away but clicks, and so closes the list.
    for (const Case& c :
         {Case{0.15f, 0.0f, false, true}, Case{0.0f, -0.19f, false, true}, Case{0.25f, 0.0f, false, false},
          Case{0.0f, 0.21f, false, false}, Case{0.05f, 0.0f, true, false}}) {
        // Two of the cases leave the list open. It is closed by hand so that the next click opens
        // a fresh one instead of acting on the old.
        map->party_list_mode = -1;
        click_at(2.0f, 2.0f);
        ASSERT_EQ(map->party_list_mode, 1);
        float m[2], mx[2];
        ASSERT_TRUE(UI_manager.list_box(m[0], m[1], mx[0], mx[1]));
        UI_manager.mouse_x = (c.dx >= 0.0f ? mx[0] : m[0]) + c.dx;
        UI_manager.mouse_y = (c.dy >= 0.0f ? mx[1] : m[1]) + c.dy;
        release(c.click ? key_mouse_left : -1);
        EXPECT_EQ(map->party_list_mode, c.stays ? 1 : -1) << c.dx << " " << c.dy << " " << c.click;
        // Outside the box no row may be selected, whether the list stays open or not.
        EXPECT_EQ(map->list_selected_row, -1);
    }
}

// A right click (not a drag) asks the module for the menu's rows; "attack" hunts the party, other rows
// go back to the module with their value.
TEST_F(Map_camera, ARightClickOpensTheModulesMenuAndItsRowsAct) {
    load_map(grid_map_text(4, 4, std::vector<int>(16, 3)));
    Game& game = *current_game;
    Party& main = game.parties.get(game.main_party_id);
    const int bandits = party_at(2.0f, 2.0f);
    map_scene->update_entities(0.0f);
    look_down_at(2.0f, 2.0f);
    // The 0 in the operations below names this string register, so the rows share the text "Row"
    // and differ only in their values, 9 and -7.
    game_session().string_registers[0] = "Row";
    // Script 0 fills the menu: a module row (value 9) over "attack"; script 1 is told of a clicked row.
    script_table.resize(2);
    load_ops(script_table.scripts[0].block,
             {{op_add_map_info_line, {0, 9}}, {op_add_map_info_line, {0, -7}}});
    load_ops(script_table.scripts[1].block, {{op_add_map_info_line, {0, 0}}});
    // Slot 25 names the script that fills the menu and slot 26 the one run for a clicked module
    // row; both hold indexes into script_table.scripts.
    script_table.game_script_codes[25] = 0;
    script_table.game_script_codes[26] = 1;

    map->mouse_moved = 1;
    right_click_at(2.0f, 2.0f);
    EXPECT_EQ(map->party_list_mode, -1) << "turning the view is no click";
    map->mouse_moved = 0;
    hover_at(2.0f, 2.0f);
    EXPECT_NE(UI_manager.tooltip_mesh, nullptr) << "the party's tooltip";
    right_click_at(2.0f, 2.0f);
    ASSERT_EQ(map->party_list_mode, 0);
    EXPECT_EQ(map->party_list_subject, bandits);
    ASSERT_EQ(game.map_info_line_count_used, 2);
    EXPECT_EQ(UI_manager.tooltip_mesh, nullptr) << "the menu stands where the tooltip stood";

    click_list_row(0.0225f); // the second row from the bottom: the module's
    EXPECT_EQ(map->party_list_mode, -1);
    // Closing the menu leaves its two lines counted, and script 1 adds one more. The 3 therefore
    // proves that the script ran.
    EXPECT_EQ(game.map_info_line_count_used, 3) << "the module heard of the click";
    EXPECT_EQ(main.behaviour, behaviour_hold);
    hover_at(2.0f, 2.0f);
    EXPECT_NE(UI_manager.tooltip_mesh, nullptr) << "the tooltip back once the menu closed";

    right_click_at(2.0f, 2.0f);
    ASSERT_EQ(map->party_list_mode, 0);
    click_list_row(0.0075f);
    EXPECT_EQ(main.behaviour, behaviour_attack);
    EXPECT_EQ(main.behaviour_target, bandits);

    // A module that adds no rows leaves the menu closed.
    script_table.game_script_codes[25] = 1;
    script_table.scripts[1].block = Statement_block{};
    right_click_at(2.0f, 2.0f);
    EXPECT_EQ(map->party_list_mode, -1);
    // The script table is shared, so these scripts must not be left for later tests.
    script_table.resize(0);
}

// The bundled module's menu for another party: "Follow" (-6), "Attack" (-7) and a row of its own
// (1) that its clicked-row script answers with a message; none for the player's own party.
TEST_F(Map_camera, TheBundledModulesMenuFollowsAttacksAndAnswersItsOwnRow) {
    // Set before the loaders run, as they read the files of the module this path names.
    current_module_path = SORV_DATA_DIR "/Modules/Duzeza/";
    load_scripts_file();
    load_quick_strings_file();
    load_map(grid_map_text(4, 4, std::vector<int>(16, 3)));
    Game& game = *current_game;
    ASSERT_EQ(game.main_party_id, 0) << "the module's scripts know the player's party as party 0";
    Party& main = game.parties.get(game.main_party_id);
    main.position[0] = main.position[1] = 0.5f;
    main.visibility = 1.0f;
    create_party_entity(game, game.main_party_id);
    const int bandits = party_at(2.5f, 2.5f);
    map_scene->update_entities(0.0f);
    look_down_at(2.5f, 2.5f);

    right_click_at(2.5f, 2.5f);
    ASSERT_EQ(map->party_list_mode, 0);
    ASSERT_EQ(game.map_info_line_count_used, 3);
    // Text and value of each row from top to bottom. The game itself acts on -6 and -7; the value
    // 1 goes back to the module's script.
    const std::vector<std::pair<std::string, std::int32_t>> rows = {
        {"Follow", -6}, {"Attack", -7}, {"Your scouts will keep an eye on them.", 1}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(std::string(game.map_info_lines[i].c_str()), rows[static_cast<std::size_t>(i)].first);
        EXPECT_EQ(static_cast<std::int32_t>(game.map_info_colours[i]),
                  rows[static_cast<std::size_t>(i)].second);
    }
    click_list_row(0.0375f); // the top row
    EXPECT_EQ(main.behaviour, behaviour_follow);
    EXPECT_EQ(main.behaviour_target, bandits);

    right_click_at(2.5f, 2.5f);
    click_list_row(0.0225f);
    EXPECT_EQ(main.behaviour, behaviour_attack);
    EXPECT_EQ(main.behaviour_target, bandits);

    right_click_at(2.5f, 2.5f);
    click_list_row(0.0075f);
    EXPECT_EQ(std::string(UI_manager.log_texts[UI_manager.newest_line].c_str()),
              "Your scouts will keep an eye on them.");
    // The order is still the one from the Attack row before; the module's row changed nothing.
    EXPECT_EQ(main.behaviour, behaviour_attack) << "the module's own row gives no order";

    look_down_at(0.5f, 0.5f);
    right_click_at(0.5f, 0.5f);
    EXPECT_EQ(map->party_list_mode, -1) << "no menu for the player's own party";
    script_table.resize(0);
}

// A spotted track under the cursor shows its tooltip; an unspotted one is not picked.
TEST_F(Map_camera, ASpottedTrackUnderTheCursorShowsItsTooltip) {
    load_map(grid_map_text(4, 4, std::vector<int>(16, 3)));
    Game& game = *current_game;
    language_string_table.set_text("ui_tracks", "Tracks");
    Map_track track;
    track.position[0] = track.position[1] = 2.0f;
    // The low byte holds the size, here 30, with neither the spotted nor the battle flag set.
    track.info = 30;
    game.map_tracks.push_back(track);
    look_down_at(2.0f, 2.0f);
    hover_at(2.0f, 2.0f);
    EXPECT_EQ(map->hovered_track, -1) << "not spotted";
    game.map_tracks[0].info |= map_track_spotted;
    hover_at(2.0f, 2.0f);
    EXPECT_EQ(map->hovered_track, 0);
    // One line, the title alone: age and size are added only for a skilled enough tracker.
    EXPECT_EQ(UI_manager.tooltip_line_count, 1);
    EXPECT_EQ(std::string(UI_manager.tooltip_lines[0].c_str()), "Tracks");
    hover_at(2.6f, 2.0f);
    EXPECT_EQ(map->hovered_track, -1);
}

// What a track tells a reader: the ranges narrow with the tracking skill.
TEST(Map_track_tooltip, TheSkillNarrowsTheAgeAndSizeRangesAndNamesThePartyKind) {
    for (const auto& [key, text] :
         std::initializer_list<std::pair<const char*, const char*>>{{"ui_tracks", "Tracks"},
                                                                    {"ui_battleground", "Battleground"},
                                                                    {"ui_1_hour", "An hour"},
                                                                    {"ui_n_hours", "%d hours"},
                                                                    {"ui_between_hours", "%d-%d hours"},
                                                                    {"ui_party_size", "%d troops"},
                                                                    {"ui_party_size_between", "%d-%d troops"},
                                                                    {"ui_combatants", "%d combatants"}})
        language_string_table.set_text(key, text);
    Game game;
    party_template_count = 14;
    party_templates = std::make_unique<Party_template[]>(14);
    party_templates[7].name = "Forest bandits";
    party_templates[13].name = "Sea raiders";
    struct Case {
        float age;
        std::uint32_t info;
        int skill;
        std::vector<std::string> lines;
    };
    const std::uint32_t battle = map_track_battle;
    // The low byte is the size and the next bits the party template: 30 | 7 << 8 is 30 + 1792 =
    // 1822, 30 of template 7. Skill 2 adds age and size, 4 narrows them. Template 7 is named at
    // skill 4, template 13 at 10 but not at 9, and 200 never, being past the 14 templates. An age
    // of 500 reads as 32 hours, and a size of 255, the most the byte holds, gets a plus sign.
    for (const Case& c : {
             Case{7.0f, 30, 1, {"Tracks"}},
             Case{7.0f, 30 | battle, 0, {"Battleground"}},
             Case{7.0f, 30, 2, {"Tracks", "6-7 hours", "30-39 troops"}},
             Case{7.0f, 30, 4, {"Tracks", "7 hours", "30-35 troops"}},
             Case{0.5f, 255, 5, {"Tracks", "An hour", "250-259 troops+"}},
             Case{500.0f, 4, 2, {"Tracks", "32 hours", "4 troops"}},
             Case{7.0f, 40 | battle, 9, {"Battleground", "7 hours", "40 combatants"}},
             Case{7.0f, 30 | 7 << 8, 4, {"Tracks", "7 hours", "30-35 troops", "Forest bandits"}},
             Case{7.0f, 30 | 13 << 8, 9, {"Tracks", "7 hours", "30 troops"}},
             Case{7.0f, 30 | 13 << 8, 10, {"Tracks", "7 hours", "30 troops", "Sea raiders"}},
             Case{7.0f, 30 | 200 << 8, 10, {"Tracks", "7 hours", "30 troops"}},
         }) {
        Map_track track;
        track.age = c.age;
        track.info = c.info;
        // Clears the lines of the case before, since add_track_tooltip_lines adds to whatever the
        // tooltip already holds.
        UI_manager.reset_tooltip(nullptr, true);
        add_track_tooltip_lines(game, track, c.skill);
        std::vector<std::string> lines;
        for (int i = 0; i < UI_manager.tooltip_line_count; ++i)
            lines.push_back(UI_manager.tooltip_lines[i].c_str());
        EXPECT_EQ(lines, c.lines) << c.age << " " << c.info << " skill " << c.skill;
    }
    // The tooltip, templates and strings are globals, and this test has no fixture to clear them.
    UI_manager.reset_tooltip(nullptr, true);
    party_templates.reset();
    party_template_count = 0;
    language_string_table.clear();
}

// On a stereo display the cursor is a 32-pixel mesh hanging below the mouse, made again when the
// screen changes; a screen of no pixels gets none; otherwise the system cursor shows.
TEST_F(Map_camera, AStereoDisplayDrawsTheCursorAsAMesh) {
    map->stereo_display = 1;
    UI_manager.screen_width = 1024;
    UI_manager.screen_height = 768;
    map->update_cursor();
    ASSERT_NE(UI_manager.cursor_mesh, nullptr);
    EXPECT_EQ(UI_manager.cursor_visible, 0);
    qorVector lo, hi;
    UI_manager.cursor_mesh->compute_bounding_box();
    UI_manager.cursor_mesh->get_bounding_box(lo, hi, false);
    // UI units measure the screen as 1 wide and 0.75 high, so 32 pixels are 32 / 1024 = 0.03125
    // across and 0.75 * 32 / 768 = 0.03125 down. The top edge at 0 makes the cursor hang below its
    // origin.
    EXPECT_NEAR(hi.x - lo.x, 32.0f / 1024.0f, 1e-6f);
    EXPECT_NEAR(lo.y, -0.75f * 32.0f / 768.0f, 1e-6f);
    EXPECT_NEAR(hi.y, 0.0f, 1e-6f);
    EXPECT_EQ(UI_manager.cursor_mesh->sort_order, 255);

    // Only the width doubles, so the same 32 pixels now take half the share, 0.015625. A mesh kept
    // from the first screen would fail the check.
    UI_manager.screen_width = 2048;
    map->update_cursor();
    ASSERT_NE(UI_manager.cursor_mesh, nullptr);
    UI_manager.cursor_mesh->compute_bounding_box();
    UI_manager.cursor_mesh->get_bounding_box(lo, hi, false);
    EXPECT_NEAR(hi.x - lo.x, 32.0f / 2048.0f, 1e-6f) << "made again for the new screen";

    UI_manager.screen_width = UI_manager.screen_height = 0;
    map->update_cursor();
    EXPECT_EQ(UI_manager.cursor_mesh, nullptr);

    map->stereo_display = 0;
    UI_manager.screen_width = 1024;
    UI_manager.screen_height = 768;
    map->update_cursor();
    EXPECT_EQ(UI_manager.cursor_mesh, nullptr);
    EXPECT_EQ(UI_manager.cursor_visible, 1);
    EXPECT_EQ(map->cursor_dirty, 1);
}

TEST_F(Map_camera, TheViewsDepthOfFieldAndTheSoundListenerFollowTheCamera) {
    load_map(grid_map_text(4, 4, std::vector<int>(16, 3)));
    const bool effects = effects_enabled;
    effects_enabled = false; // the map's shadows want shaders this test has none of
    // Opens the window again now that the map is loaded and the effects are off, so that its scene
    // widget is built under these conditions.
    window_manager.switch_to_window(window_map);
    ASSERT_NE(map->scene_widget, nullptr);
    config.disable_sound = 0;
    for (float zoom : {4.0f, 40.0f}) {
        SCOPED_TRACE(zoom);
        // The first update moves the camera to the new zoom, but its view was still set from the
        // old camera. Only the second update's view matches the copy taken in between.
        map->zoom = zoom;
        map->update(0.0f);
        // The view takes the camera the frame starts with: the one the last frame left.
        const qorFrame camera = map->map_camera.frame;
        ASSERT_GT(camera.z_axis.z, 0.0f);
        map->update(0.0f);
        EXPECT_FLOAT_EQ(map->scene_widget->view.dof_range, 2.75f * camera.z_axis.z);
        EXPECT_FLOAT_EQ(map->scene_widget->view.dof_focus, 0.01f);
        // Map sounds are heard from where the camera stands, facing where it looks.
        const qorFrame& listener = sound_manager.listener;
        // Reads x, y and z as three consecutive floats. The listener is compared with the camera
        // as it is after the update, unlike the view, which uses the earlier copy.
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ((&listener.o.x)[k], (&map->map_camera.frame.o.x)[k]);
            EXPECT_FLOAT_EQ((&listener.z_axis.x)[k], (&map->map_camera.frame.z_axis.x)[k]);
        }
    }
    effects_enabled = effects;
}

TEST_F(Map_camera, ACheatMoveStartsTheNextTrackWhereThePartyLands) {
    load_map(grid_map_text(4, 4, std::vector<int>(16, 3)));
    config.cheat_mode = 1;
    Game& game = *current_game;
    Party& main = game.parties.get(game.main_party_id);
    main.position[0] = main.position[1] = 0.5f;
    main.current_face = find_map_face(0.5f, 0.5f);
    // Both points start where the party stands. Had the jump left them there, the next track would
    // run from (0.5, 0.5) across the map to the landing point.
    for (int k = 0; k < 2; ++k)
        main.previous_position[k] = main.last_track_position[k] = 0.5f;
    look_down_at(2.0f, 2.0f);
    // The move needs cheat mode and the control key held during the click; a plain click would
    // only order a journey.
    press_key(key_left_ctrl);
    click_at(3.5f, 3.5f);
    release_keys();
    EXPECT_NEAR(main.position[0], 3.5f, 0.05f);
    EXPECT_NEAR(main.position[1], 3.5f, 0.05f);
    for (int k = 0; k < 2; ++k) {
        // Compared exactly, because these are copies of the landing position; only the landing
        // itself is subject to pixel rounding.
        EXPECT_EQ(main.previous_position[k], main.position[k]);
        EXPECT_EQ(main.last_track_position[k], main.position[k]);
    }
    EXPECT_EQ(main.last_track_position[2], main.position[2]);
    config.cheat_mode = 0;
}

TEST_F(Map_camera, OnAWideScreenTheCompassAndTheBarKeepToTheLayout) {
    add_piece("compass", 0.1f, 0.1f);
    add_piece("map_bar", 1.0f, 0.05f);
    load_map(grid_map_text(4, 4, std::vector<int>(16, 3)));
    setup_map_view(*current_game, true);
    const bool effects = effects_enabled;
    effects_enabled = false;
    scaled_layout_on = true;
    window_manager.switch_to_window(window_map);
    struct Case {
        int width, height;
        float widening; // screen width over the layout's at the same height
    } cases[] = {{1024, 768, 1.0f}, {2560, 720, 2560.0f / (720.0f / 0.75f)}};
    // At 2560 by 720 the layout is 720 / 0.75 = 960 pixels wide, so the widening is 2560 / 960 =
    // 2.667. At 1024 by 768 it is 1 and nothing shifts.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        UI_manager.screen_width = c.width;
        UI_manager.screen_height = c.height;
        map->update(0.0f);
        ASSERT_NE(map_view.compass_entity, nullptr);
        // Measured in the camera's own axes, so the result doesn't depend on where the camera
        // stands. Only x is divided by the widening, going from about -1.794 to -0.673; the height
        // is the same on both screens.
        const qorVector at = map->map_camera.frame.world_to_local(map_view.compass_entity->frame.o);
        EXPECT_NEAR(at.x, -0.17f * 10.5551f / c.widening, 1e-3f);
        EXPECT_NEAR(at.y, -1.11943f, 1e-3f);
        qorMesh* bar = map->bar->meshes[widget_slot_background];
        ASSERT_NE(bar, nullptr);
        qorVector lo, hi;
        bar->compute_bounding_box();
        bar->get_bounding_box(lo, hi, false);
        // The extra width is shared by both sides. For 2.667 that is 0.833 each, so the bar
        // reaches from -0.833 to 1.833 and covers the whole screen instead of stopping at the
        // layout's edges.
        const float beyond = 0.5f * c.widening - 0.5f;
        EXPECT_NEAR(lo.x, -beyond, 1e-4f);
        EXPECT_NEAR(hi.x, 1.0f + beyond, 1e-4f);
    }
    effects_enabled = effects;
}
