/*
 * Drives the presentation window one update at a time and checks how it ends: by running out its
 * duration, or by a queued action that opens another window or starts a mission. A helper opens
 * the window with a presentation number and a return window; a test then moves the clock or queues
 * an action, calls one update, and reads back the current window. The queue, the pending bits, the
 * current mission and the window manager are globals, so the tests clear or restore some of what
 * they change there.
 */
#include "tests/program/src/screens/screens_test_support.h"
#include "tests/support/test_support.h"

#include "program/src/data/Campaign_start.h"
#include "program/src/data/Game.h"
#include "program/src/data/Site.h"
#include "program/src/missions/Mission.h"
#include "program/src/screens/Pending_actions.h"
#include "program/src/screens/Presentation_window.h"
#include "qor/render/Render_hooks.h"
#include "qor/scene/qorPhysics_manager.h"

#include <memory>

namespace {

class Presentation_screen : public Screens_test {
  protected:
    void SetUp() override {
        Screens_test::SetUp();
        // Window 22, the presentation window, is left out because window() casts it to the real
        // Presentation_window.
        for (int id : {6, 7, 11, 13, 15, 18, 21})
            probe(id);
    }
    Presentation_window& window() {
        return *static_cast<Presentation_window*>(window_manager.window(window_presentation));
    }
    // Mode and return window are set before the switch, as opening turns the mode into the
    // presentation that runs: open(2, 6) gives runtime.presentation 2.
    void open(int presentation, int return_window) {
        window().open_mode = presentation;
        window().return_window = return_window;
        window_manager.switch_to_window(window_presentation);
    }
};

TEST_F(Presentation_screen, EndsAfterOneSecondUnlessAnEarlierOneSetItsDuration) {
    open(2, 6);
    EXPECT_EQ(window().runtime.presentation, 2);
    advance(0.9f);
    window_manager.update_current_window(0.016f);
    EXPECT_EQ(window_manager.current_window_id(), window_presentation);
    advance(0.2f);
    window_manager.update_current_window(0.016f);
    EXPECT_EQ(window_manager.current_window_id(), 6);

    open(3, 6);
    // Set after open(), as a running script would do it.
    window().runtime.duration = 3.0f; // as the presentation's script sets it
    advance(3.5f);
    window_manager.update_current_window(0.016f);
    open(4, NO_RETURN_WINDOW);
    // At 2.0 s a one-second default would already have ended presentation 4; it stays until 3.5 s
    // because the 3.0 set during presentation 3 carries over.
    advance(2.0f);
    window_manager.update_current_window(0.016f);
    EXPECT_EQ(window_manager.current_window_id(), window_presentation) << "the duration is kept";
    advance(1.5f);
    window_manager.update_current_window(0.016f);
    EXPECT_EQ(window_manager.current_window_id(), window_menu) << "return window 100: the dispatcher";
}

TEST_F(Presentation_screen, ScriptActionsChainAndHandOnTheReturnWindow) {
    // Row {3, 7, 4}: code 3 is queued, one update makes window 7 current with mode 4, and window 7
    // returns to 6, the presentation's own return window. Code 4 opens the same window with mode
    // 2.
    struct Case {
        int code;
        int window;
        int mode; // of the opened window, -1 not checked
    } cases[] = {{15, 22, 9}, {18, 18, -1}, {16, 21, -1}, {3, 7, 4},    {4, 7, 2},
                 {11, 11, 1}, {12, 11, 2},  {19, 15, -1}, {20, 13, -1}, {9, 22, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        open(2, 6);
        calls.clear();
        current_game->screen_troop = 17;
        current_game->push_pending_action(c.code, 9);
        window_manager.update_current_window(0.016f);
        EXPECT_EQ(window_manager.current_window_id(), c.window);
        EXPECT_EQ(window_manager.window(c.window)->return_window, 6);
        if (c.mode >= 0) {
            EXPECT_EQ(window_manager.window(c.window)->open_mode, c.mode);
        }
        if (c.code == 15) {
            EXPECT_EQ(window().runtime.presentation, 9) << "the next presentation in the same window";
        }
        if (c.code == 11) {
            EXPECT_EQ(window_manager.window(11)->subject_troop, 17);
            EXPECT_EQ(calls.front(), "11:notify");
        }
        // Code 9 changes no window and stays queued, while the other codes are taken from the
        // queue; hence the clear that follows.
        EXPECT_EQ(current_game->pending_actions.size(), c.code == 9 ? 1u : 0u);
        current_game->clear_pending_actions();
    }
}

// The dispatcher starts the prepared mission on the game's scene with its conversation at once.
TEST_F(Presentation_screen, MissionCodeStartsThroughTheDispatcher) {
    probe(window_conversation);
    // The mission to start, and the scene it is prepared on: flat, without terrain, meshes or objects.
    const bool effects_before = effects_enabled;
    effects_enabled = false; // no shaders here: the shadows take the fall-back texture
    auto mission = std::make_unique<Mission>();
    set_current_mission(mission.get());
    current_game->scenes = std::make_unique<Site[]>(1);
    current_game->scene_count = 1;
    current_game->main_party_id = current_game->parties.allocate();
    Site& site = current_game->scenes[0];
    site.id = "scn_talk";
    site.mesh_name = "none";
    site.body_name = "none";
    site.objects_loaded = 1;
    site.max_corner[0] = site.max_corner[1] = 40.0f;
    current_game->screen_scene = 0;
    current_game->screen_mission_value = 3;
    open(2, 6);
    // Code 14 opens no window by itself: the same update raises the dispatcher's bit and has it
    // served, which ends in the conversation window.
    current_game->push_pending_action(14, 0);
    window_manager.update_current_window(0.016f);
    EXPECT_TRUE(current_game->pending_actions.empty());
    EXPECT_EQ(meta_mission.pending_actions, 0u) << "the dispatcher served the bit at once";
    EXPECT_EQ(window_manager.current_window_id(), window_conversation);
    EXPECT_EQ(mission->site, 0);
    EXPECT_EQ(mission->player_entry, 3) << "the prepared mission's value";
    EXPECT_NE(mission->scene, nullptr) << "its scene was set up";
    // The global holds a plain pointer, so it is cleared before the mission it points to is
    // destroyed. The checks above are EXPECTs, so a failed one still reaches this cleanup.
    set_current_mission(nullptr);
    mission.reset();
    physics_manager().reset();
    effects_enabled = effects_before;
}

} // namespace
