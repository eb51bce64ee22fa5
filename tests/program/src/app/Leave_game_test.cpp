// A script that leaves the game: the Game is out of reach at once, but stays alive for the trigger
// list and window that ran the script until the program's next window frame frees it.
#include "program/src/app/Screen_wiring.h"
#include "program/src/data/Campaign_start.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Trigger.h"
#include "program/src/screens/Game_window.h"
#include "program/src/screens/Starting_window.h"
#include "program/src/screens/Window_step.h"
#include "program/src/script/Script_windows.h"
#include "program/src/script/Script_vm.h"
#include "program/src/shell/Module_list.h"
#include "program/src/services/Program_context.h"
#include "qor/core/Engine_log.h"
#include "tests/program/src/script/script_test_support.h"

#include <gtest/gtest.h>

namespace {

// Stands in for the loading window, which would load a game: it only records how it was opened.
struct Loading_window_double : Game_window {
    int builds = 0;
    void build() override { ++builds; }
    bool closes_lower_windows() const override { return true; }
};

TEST(Leave_game, TheGameGoesAfterTheScriptsThatUseItHaveReturned) {
    reset_script_vm();
    install_screen_hooks();
    create_all_windows();
    Starting_window* owner = starting_window();
    ASSERT_NE(owner, nullptr);
    auto* loading = new Loading_window_double;
    delete window_manager.windows[window_loading];
    window_manager.windows[window_loading] = loading;
    clear_current_game();
    game_session().set_game(std::make_unique<Game>());
    // Two triggers: the first leaves the game, then the rest of its block and the second trigger, both
    // of which would use the Game, do not run.
    Trigger_list& triggers = current_game->triggers;
    triggers.triggers = std::make_unique<Trigger[]>(2);
    triggers.count = 2;
    for (int i = 0; i < 2; ++i)
        triggers.triggers[i].check_interval = -5.0f;
    load_ops(triggers.triggers[0].consequences, {{op_leave_game, {}}, {op_set_pending_encounter_flag, {}}});
    load_ops(triggers.triggers[1].consequences, {{op_set_conversation_value_a, {3}}});
    Game* game = current_game;
    game->triggers.check_all(-5);
    EXPECT_EQ(current_game, nullptr);
    EXPECT_TRUE(game_session().holds_game()) << "left, but kept while its scripts may still walk it";
    EXPECT_EQ(game->conversation_values[0], 0);
    EXPECT_EQ(game->pending_encounter_flags, 0u);
    update_program_window(0.0f); // the program's next window step
    EXPECT_FALSE(game_session().holds_game());
    EXPECT_EQ(current_game, nullptr);
    // The loading window opens for the main menu.
    EXPECT_EQ(window_manager.current_window_id(), window_loading);
    EXPECT_EQ(loading->open_mode, 4);
    EXPECT_EQ(loading->builds, 1);
    // Scripts run again once the game is gone; without a game the row does nothing.
    Statement_block block;
    load_ops(block, {{op_leave_game, {}}});
    EXPECT_TRUE(block.run(0));
    window_manager.delete_all_windows();
    program_context().reset();
    Engine_log.reset();
}

} // namespace
