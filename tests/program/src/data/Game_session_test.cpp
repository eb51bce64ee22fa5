// The game data's answers to the core: the console follows the live cheat_mode option, templates show
// the current session's registers and the current game's player, and a fresh session shows none of
// the session before it.
#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Troop.h"
#include "program/src/shell/Config.h"
#include "qor/core/App_globals.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class Game_data_host : public ::testing::Test {
  protected:
    void TearDown() override {
        clear_current_game();
        language_string_table.clear();
        config.cheat_mode = 0;
        start_game_session();
    }
    std::string expand(const char* text) {
        qorString out;
        app_globals.expand_template(out, text);
        return out.c_str();
    }

    Game_data_app_host host;
    Scoped_app_host installed{host};
};

TEST_F(Game_data_host, CheatModeReachesTheConsole) {
    App_globals globals;
    config.cheat_mode = 0;
    globals.run_console_line("show_ping_samples 1");
    EXPECT_FALSE(globals.show_ping_samples);
    config.cheat_mode = 1;
    globals.run_console_line("show_ping_samples 1");
    EXPECT_TRUE(globals.show_ping_samples);
    EXPECT_FALSE(globals.has_history()) << "the data alone keeps no console history";
    EXPECT_FALSE(host.call_game_script_2(4, 1, 0)) << "no game script is bound by the data alone";
}

TEST_F(Game_data_host, TemplatesShowTheSessionAndThePlayer) {
    Game game;
    game.troop_count = 2;
    game.troops = std::make_unique<Troop[]>(2);
    game.player_troop = 1;
    game.troops[1].id = "trp_player";
    game.troops[1].name = "Sir Odo";
    game.troops[1].flags = 1; // the female form
    game_session().registers[12] = -4;
    game_session().string_registers[3] = "reeds";
    EXPECT_EQ(expand("[{playername}] {he/she} {reg12} {s3}"), "[] he -4 reeds") << "no game yet";

    lend_current_game(&game);
    EXPECT_EQ(expand("[{playername}] {he/she} {reg12} {s3}"), "[Sir Odo] she -4 reeds");
    language_string_table.set_text("trp_player", "Herrin Oda");
    EXPECT_EQ(expand("{playername}"), "Herrin Oda");

    global_variables().set(2, 8);
    script_result() = 3;
    start_game_session();
    EXPECT_EQ(expand("{reg12} [{s3}]"), "0 []");
    EXPECT_EQ(global_variables().get(2), 0);
    EXPECT_EQ(script_result(), 0);
}

// A new game's session owns its Game and the script cells: the next new game sees nothing of the one
// before, and what named the old game names the new one (or none) at once.
TEST(Game_session_owner, ANewGameSeesNothingOfTheOneBefore) {
    clear_current_game();
    start_game_session(std::make_unique<Game>());
    Game* const first = current_game;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(game_session().game(), first);
    first->player_troop = 4;
    game_session().registers[1] = 11;
    global_variables().set(3, 5);
    position_registers()[127].o.x = 6.0f;
    position_registers()[0].y_axis.x = 0.5f;
    trigger_parameters()[0] = 21;
    trigger_parameters()[7] = -3;
    fixed_point_multiplier() = 100;

    start_game_session(std::make_unique<Game>());
    ASSERT_NE(current_game, nullptr);
    EXPECT_EQ(current_game->player_troop, Game().player_troop);
    EXPECT_EQ(game_session().registers[1], 0);
    EXPECT_EQ(global_variables().get(3), 0);
    EXPECT_EQ(position_registers()[127].o.x, 0.0f);
    EXPECT_EQ(position_registers()[0].y_axis.x, 0.0f);
    EXPECT_EQ(trigger_parameters()[0], 0);
    EXPECT_EQ(trigger_parameters()[7], 0);
    EXPECT_EQ(fixed_point_multiplier(), 0);

    start_game_session(); // back to the menu
    EXPECT_EQ(current_game, nullptr);
    EXPECT_FALSE(game_session().holds_game());
}

// A switch lends a game for a scope, nested or to none, and the one before comes back, even when the
// session's own game changed meanwhile.
TEST(Game_session_owner, AScopedSwitchRestoresTheCurrentGame) {
    clear_current_game();
    start_game_session(std::make_unique<Game>());
    Game* const played = current_game;
    Game building, other;
    {
        const Scoped_current_game outer(&building);
        EXPECT_EQ(current_game, &building);
        {
            const Scoped_current_game none(nullptr);
            EXPECT_EQ(current_game, nullptr);
            const Scoped_current_game inner(&other);
            EXPECT_EQ(current_game, &other);
        }
        EXPECT_EQ(current_game, &building);
        game_session().set_game(std::make_unique<Game>());
        EXPECT_EQ(current_game, &building) << "the switch still holds";
    }
    EXPECT_NE(current_game, nullptr);
    EXPECT_NE(current_game, played) << "the session's new game, not the one it ended";
    EXPECT_EQ(current_game, game_session().game());
    start_game_session();
}

// A loader puts a fresh session in place while it builds its game and may put the old one back: what
// reads the current session follows each hand-over at once.
TEST(Game_session_owner, AReplacedSessionIsCurrentUntilTheOldOneComesBack) {
    start_game_session();
    Game_session* const first = &game_session();
    first->registers[5] = 1;
    auto next = std::make_unique<Game_session>();
    Game_session* const second = next.get();
    next->registers[5] = 9;
    std::unique_ptr<Game_session> before = replace_game_session(std::move(next));
    EXPECT_EQ(before.get(), first);
    EXPECT_EQ(&game_session(), second);
    EXPECT_EQ(game_session().registers[5], 9);
    std::unique_ptr<Game_session> replaced = replace_game_session(std::move(before));
    EXPECT_EQ(replaced.get(), second);
    EXPECT_EQ(&game_session(), first);
    EXPECT_EQ(game_session().registers[5], 1);
    start_game_session();
}

// A script that leaves the game takes it out of reach at once; it lives on until its session ends.
TEST(Game_session_owner, ALeftGameLivesUntilItsSessionEnds) {
    clear_current_game();
    start_game_session(std::make_unique<Game>());
    Game* const left = current_game;
    left->player_troop = 2;
    game_session().leave_game();
    EXPECT_EQ(current_game, nullptr);
    EXPECT_EQ(game_session().game(), nullptr);
    EXPECT_TRUE(game_session().holds_game());
    EXPECT_EQ(left->player_troop, 2); // still whole: the sanitizer would see a freed game
    start_game_session();
    EXPECT_FALSE(game_session().holds_game());
}

} // namespace
