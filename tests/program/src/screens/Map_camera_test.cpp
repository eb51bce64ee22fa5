// The map window's camera and cursor: how keys, stick and wheel move the view, how it follows the
// tracked party, and the orders a click on the map gives the player's party.
#include "tests/program/src/screens/screens_test_support.h"
#include "tests/program/src/campaign/Map_fixture.h"

#include "program/src/campaign/Campaign_steps.h"
#include "program/src/campaign/Map_mesh.h"
#include "program/src/campaign/Map_view.h"
#include "program/src/screens/Map_window.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/qorUI_manager.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int key_left_click = 224;
constexpr int key_wheel_back = 239;

class Map_camera : public Screens_test {
  protected:
    void SetUp() override {
        Screens_test::SetUp();
        campaign_steps = {};
        map_window_steps = {};
        Game& game = *current_game;
        game.main_party_id = game.create_party();
        window_manager.switch_to_window(window_map);
        map = dynamic_cast<Map_window*>(window_manager.current_window());
        ASSERT_NE(map, nullptr);
    }
    void TearDown() override {
        input_manager.left_stick_x = 0;
        release_map();
        Screens_test::TearDown();
    }
    static void load_map(const std::string& text) { load_map_text(text); }
    // A left click released over the map point (x, y, 0).
    void click_at(float x, float y) {
        const qorVector_2d at = map->map_camera.world_to_screen(qorVector{x, y, 0.0f, 1.0f});
        UI_manager.cursor_x = static_cast<int>(std::lround(at.x));
        UI_manager.cursor_y = static_cast<int>(std::lround(at.y));
        UI_manager.mouse_y = 0.4f;
        input_manager.previous_key_state[key_left_click] = 1;
        input_manager.key_state[key_left_click] = 0;
        map->update_cursor();
        input_manager.previous_key_state[key_left_click] = 0;
    }
    void look_down_at(float x, float y) {
        current_game->camera_follows = 0;
        map->camera_target[0] = x;
        map->camera_target[1] = y;
        map->camera_target[2] = 0.0f;
        map->zoom = 12.0f;
        map->update_camera(0.0f);
    }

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
    for (const auto& [value, pans] :
         {std::pair{10000, false}, std::pair{10001, true}, std::pair{-10001, true}}) {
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
    current_game->map_icon_scale = 123.0f;
    press_key(key_wheel_back);
    map->handle_camera_keys(0.1f);
    release_keys();
    EXPECT_GT(map->zoom_velocity, 0.0f);
    map->update_camera(0.1f);
    EXPECT_EQ(map->zoom, module_settings.map_max_distance);
    EXPECT_EQ(current_game->map_icon_scale, 123.0f);
    map->zoom = 10.0f;
    map->zoom_velocity = 1.0f;
    map->update_camera(0.1f);
    EXPECT_NEAR(current_game->map_icon_scale, (map->zoom * 0.07f + 1.0f) * 0.8f, 1e-5f);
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
    EXPECT_EQ(map->camera_velocity[0], 0.0f);
}

TEST_F(Map_camera, ACameraNeverGoesBelowHalfAUnitAboveTheGround) {
    load_map(grid_map_text(4, 4, std::vector<int>(16, 3)));
    current_game->camera_follows = 0;
    map->camera_target[0] = map->camera_target[1] = 2.0f;
    map->camera_target[2] = -5.0f;
    map->zoom = 1.0f;
    map->update_camera(0.0f);
    EXPECT_GE(map->map_camera.frame.o.z, 0.5f - 1e-4f);
}

// A click on ground the party can reach sends it there; across the sea nothing happens.
TEST_F(Map_camera, AClickOnReachableGroundSendsTheMainPartyThere) {
    // Land in the two left columns, sea in the two right ones.
    std::vector<int> codes;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            codes.push_back(i < 2 ? 3 : 0);
    load_map(grid_map_text(4, 4, codes));
    Game& game = *current_game;
    Party& main = game.parties.get(game.main_party_id);
    main.position[0] = main.position[1] = 0.5f;
    main.current_face = find_map_face(0.5f, 0.5f);
    ASSERT_GE(main.current_face, 0);
    look_down_at(2.0f, 2.0f);

    click_at(1.5f, 3.5f);
    EXPECT_EQ(map->ground_face, find_map_face(1.5f, 3.5f));
    EXPECT_EQ(main.behaviour, behaviour_travel_to_point);
    EXPECT_NEAR(main.behaviour_point[0], 1.5f, 0.05f);
    EXPECT_NEAR(main.behaviour_point[1], 3.5f, 0.05f);
    EXPECT_EQ(game.camera_follows, 1);

    main.behaviour = behaviour_hold;
    click_at(3.5f, 1.5f);
    EXPECT_EQ(main.behaviour, behaviour_hold) << "the sea is another region";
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
