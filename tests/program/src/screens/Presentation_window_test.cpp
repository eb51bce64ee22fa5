#include "tests/program/src/screens/screens_test_support.h"
#include "tests/support/test_support.h"

#include "program/src/data/Campaign_start.h"
#include "program/src/screens/Pending_actions.h"
#include "program/src/screens/Presentation_window.h"

namespace {

class Presentation_screen : public Screens_test {
  protected:
    void SetUp() override {
        Screens_test::SetUp();
        for (int id : {6, 7, 11, 13, 15, 18, 21})
            probe(id);
    }
    Presentation_window& window() {
        return *static_cast<Presentation_window*>(window_manager.window(window_presentation));
    }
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
    window().runtime.duration = 3.0f; // as the presentation's script sets it
    advance(3.5f);
    window_manager.update_current_window(0.016f);
    open(4, NO_RETURN_WINDOW);
    advance(2.0f);
    window_manager.update_current_window(0.016f);
    EXPECT_EQ(window_manager.current_window_id(), window_presentation) << "the duration is kept";
    advance(1.5f);
    window_manager.update_current_window(0.016f);
    EXPECT_EQ(window_manager.current_window_id(), window_menu) << "return window 100: the dispatcher";
}

TEST_F(Presentation_screen, ScriptActionsChainAndHandOnTheReturnWindow) {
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
        EXPECT_EQ(current_game->pending_actions.size(), c.code == 9 ? 1u : 0u);
        current_game->clear_pending_actions();
    }
}

TEST_F(Presentation_screen, MissionCodeStartsThroughTheDispatcher) {
    probe(window_conversation);
    open(2, 6);
    current_game->push_pending_action(14, 0);
    // The dispatcher starts the prepared mission with its conversation at once: without a mission to
    // start here, that start stops the frame.
    try {
        window_manager.update_current_window(0.016f);
        ADD_FAILURE() << "the conversation's mission was not started";
    } catch (const Fatal_error_exception& e) {
        EXPECT_STREQ(e.what(), "No mission is set up.");
    }
    EXPECT_TRUE(current_game->pending_actions.empty());
    EXPECT_EQ(meta_mission.pending_actions, 0u) << "the dispatcher served the bit at once";
}

} // namespace
