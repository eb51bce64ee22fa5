// Screens of the bundled module that run missions: the live scene behind the main menu, which the
// module's script chooses, and which the menu keeps running across its builds.
#include "Marsh_battle_fixture.h"

#include "program/src/missions/Mission_input.h"
#include "program/src/screens/Game_window.h"
#include "program/src/screens/Initial_window.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorScene_widget.h"
#include "qor/ui/qorUI_manager.h"

namespace {

int template_named(const char* id) {
    return find_by_id(
        mission_template_count, [](int i) { return std::string(mission_templates[i].id.c_str()); }, id);
}

int scene_named(const Game& game, const char* id) {
    return find_by_id(
        game.scene_count, [&](int i) { return std::string(game.scenes[i].id.c_str()); }, id);
}

} // namespace

// The module's script picks the town walk in the reed village; the menu starts it, shows it through
// the scripted camera, which the template's start trigger placed over the village, and runs one
// mission frame a menu frame. A second build shows the running mission again without asking the
// script.
TEST_F(Marsh_battle, TheMainMenuRunsTheTownWalkBehindItsButtons) {
    ASSERT_NE(game, nullptr);
    create_all_windows();
    auto& menu = *static_cast<Initial_window*>(window_manager.window(window_initial));
    window_manager.switch_to_window(window_initial);
    ASSERT_TRUE(has_current_mission());
    Mission& mission = current_mission();
    EXPECT_EQ(mission.template_index, template_named("town_walk"));
    EXPECT_EQ(mission.site, scene_named(*game, "scn_reed_village"));
    EXPECT_EQ(menu.scene_started, 1);
    ASSERT_NE(menu.scene_view, nullptr);
    EXPECT_EQ(menu.scene_view->scene, mission.scene);
    EXPECT_EQ(game->screen_scene, -1);
    EXPECT_EQ(game->screen_template, -1);
    EXPECT_EQ(menu.root->meshes[0], nullptr) << "no picture behind a live scene";
    ASSERT_FALSE(menu.root->children.empty());
    EXPECT_EQ(menu.root->children.front(), menu.scene_view) << "drawn before the buttons";
    ASSERT_NE(menu.background, nullptr);
    EXPECT_TRUE(menu.background->state_flags & widget_hidden);

    const std::int32_t frames = mission.frame_count;
    const int serial = mission.mission_number;
    menu.update(0.05f);
    EXPECT_EQ(mission.frame_count, frames + 1);
    qorFrame scripted;
    float field_of_view = 0.0f;
    ASSERT_TRUE(compute_mission_camera_frame(mission, scripted, field_of_view));
    EXPECT_NEAR(menu.scene_view->view.camera.frame.o.x, -2.0f, 1e-3f);
    EXPECT_NEAR(menu.scene_view->view.camera.frame.o.y, -26.0f, 1e-3f);
    EXPECT_NEAR(menu.scene_view->view.camera.frame.o.z, 3.5f, 1e-3f);
    EXPECT_NEAR(menu.scene_view->view.camera.fov, field_of_view * 0.017453292f, 1e-5f);
    // Looking north over the village and a little down.
    EXPECT_LT(menu.scene_view->view.camera.frame.z_axis.y, -0.9f);
    EXPECT_GT(menu.scene_view->view.camera.frame.z_axis.z, 0.1f);

    window_manager.switch_to_window(window_initial);
    ASSERT_NE(menu.scene_view, nullptr);
    EXPECT_EQ(&current_mission(), &mission);
    EXPECT_EQ(mission.mission_number, serial) << "the running mission is shown, not started again";
    EXPECT_EQ(game->screen_scene, -1) << "the script was not asked again";
    window_manager.delete_all_windows();
    UI_manager.clear_screen();
}
