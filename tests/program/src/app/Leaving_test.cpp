// What is left running after the player leaves something: the main menu's scene once its game goes, a
// battle once the escape menu leaves it for the main menu, the edit mode's overlays once the edit mode is
// left, and a battle's edit mode once the next battle starts.
#include "Custom_battle_designer.h"
#include "Marsh_battle_fixture.h"

#include "program/src/data/Game_session.h"
#include "program/src/missions/Battle_screen.h"
#include "program/src/screens/Escape_window.h"
#include "program/src/screens/Initial_window.h"
#include "program/src/screens/Tactical_window.h"
#include "program/src/services/Program_context.h"
#include "qor/ui/qorSimple_button.h"
#include "qor/ui/qorUI_manager.h"

namespace {

int agents_in_use(const Mission& mission) {
    int count = 0;
    for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id))
        ++count;
    return count;
}

Tactical_window& start_custom_battle() {
    meta_mission.init();
    Quick_battle_window& designer = open_designer();
    press_start(designer);
    return *static_cast<Tactical_window*>(window_manager.window(window_tactical));
}

} // namespace

// Each of the menu's buttons that ends the menu's game ends the scene it runs behind its buttons: no agent,
// scene or frame of it is left for the next screen.
TEST_F(Marsh_battle, TheMainMenusSceneEndsWithItsGame) {
    ASSERT_NE(game, nullptr);
    // Each button ends the session and its game: the test keeps the loaded game and lends it to each
    // pass's menu, and hands it back to the session at the end, however the test ends, for the fixture
    // to close.
    struct Kept_game {
        std::unique_ptr<Game> game = game_session().release_game();
        ~Kept_game() { game_session().set_game(std::move(game)); }
    } kept;
    ASSERT_EQ(kept.game.get(), game);
    for (const char* button : {"new game", "custom battle"}) {
        SCOPED_TRACE(button);
        lend_current_game(game);
        create_all_windows();
        auto& menu = *static_cast<Initial_window*>(window_manager.window(window_initial));
        menu.scene_started = 0;
        window_manager.switch_to_window(window_initial);
        ASSERT_EQ(menu.scene_started, 1);
        Mission& mission = current_mission();
        ASSERT_NE(mission.scene, nullptr);
        ASSERT_GT(agents_in_use(mission), 0);
        qorWidget_base* pressed =
            std::string(button) == "new game" ? menu.new_game_button : menu.custom_battle_button;
        ASSERT_NE(pressed, nullptr);
        pressed->post_event(widget_event_activated);
        menu.update(0.05f);
        EXPECT_EQ(current_game, nullptr);
        EXPECT_EQ(mission.scene, nullptr);
        EXPECT_EQ(agents_in_use(mission), 0);
        EXPECT_EQ(mission.player_agent, -1);
        window_manager.delete_all_windows();
        UI_manager.clear_screen();
    }
}

// The water plane shows the water level while the edit mode is on, like the other overlays: leaving hides
// it, entering again shows the same entity. A battle started after one that was edited starts outside the
// edit mode, with none of the last one's overlays.
TEST_F(Marsh_battle, TheEditModesOverlaysGoWhenItIsLeft) {
    ASSERT_NE(game, nullptr);
    Tactical_window& battle = start_custom_battle();
    ASSERT_EQ(window_manager.current_window_id(), window_tactical);
    battle.update(1.0f / 60.0f);
    Mission& mission = current_mission();
    battle.enter_edit_mode();
    ASSERT_NE(mission.water_plane_entity, nullptr);
    qorEntity* plane = mission.water_plane_entity;
    EXPECT_EQ(plane->visible, 1);
    EXPECT_EQ(game->edit_mode_on, 1);
    battle.update(1.0f / 60.0f);
    program_context().edit_mode().leave_edit_mode(false); // the program's edit mode

    battle.screen.edit_mode = 0;
    EXPECT_EQ(game->edit_mode_on, 0);
    EXPECT_EQ(plane->visible, 0) << "the water plane is the edit mode's";
    for (const qorEntity* overlay :
         {mission.ai_mesh_entity, mission.edit_cursor_entity, mission.hover_entity, mission.preview_entity})
        if (overlay) {
            EXPECT_EQ(overlay->visible, 0);
        }
    battle.enter_edit_mode();
    EXPECT_EQ(mission.water_plane_entity, plane) << "made once";
    EXPECT_EQ(plane->visible, 1);
    battle.update(1.0f / 60.0f);

    // The next battle, with the edit mode still on in this one.
    window_manager.delete_all_windows();
    UI_manager.clear_screen();
    Tactical_window& next = start_custom_battle();
    ASSERT_EQ(window_manager.current_window_id(), window_tactical);
    EXPECT_EQ(game->edit_mode_on, 0);
    EXPECT_EQ(next.screen.edit_mode, 0);
    EXPECT_EQ(current_mission().water_plane_entity, nullptr);
    EXPECT_EQ(current_mission().ai_mesh_entity, nullptr);
    window_manager.delete_all_windows();
    UI_manager.clear_screen();
}

// The escape menu's exit from a running battle ends the battle with the game: the next screen finds no
// agent, scene or player of it, and the main menu's own scene starts from an empty mission.
TEST_F(Marsh_battle, ABattleLeftForTheMainMenuEndsWithItsGame) {
    ASSERT_NE(game, nullptr);
    Tactical_window& battle = start_custom_battle();
    ASSERT_EQ(window_manager.current_window_id(), window_tactical);
    for (int frame = 0; frame < 3; ++frame)
        battle.update(1.0f / 60.0f);
    Mission& mission = current_mission();
    ASSERT_NE(mission.scene, nullptr);
    ASSERT_GT(agents_in_use(mission), 0);
    ASSERT_GE(mission.player_agent, 0);

    // A game saved at will: its escape menu has the exit without saving.
    game->save_anytime = 1;
    auto& escape = *static_cast<Escape_window*>(window_manager.window(window_escape));
    escape.return_window = window_tactical;
    window_manager.switch_to_window(window_escape);
    ASSERT_EQ(window_manager.current_window_id(), window_escape);
    ASSERT_NE(escape.exit_button, nullptr);
    escape.exit_button->post_event(widget_event_activated);
    escape.update(0.05f);
    EXPECT_EQ(current_game, nullptr);
    EXPECT_NE(window_manager.current_window_id(), window_tactical);
    // Ended whole: the battle's Mission is no longer the one that runs.
    ASSERT_TRUE(has_current_mission());
    EXPECT_NE(&current_mission(), &mission);
    EXPECT_EQ(mission.scene, nullptr);
    EXPECT_EQ(agents_in_use(mission), 0);
    EXPECT_EQ(mission.player_agent, -1);
    EXPECT_EQ(mission.missiles.first_used(), mission.missiles.count);
    window_manager.delete_all_windows();
    UI_manager.clear_screen();
}
