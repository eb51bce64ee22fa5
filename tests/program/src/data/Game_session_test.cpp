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
        current_game = nullptr;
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

    current_game = &game;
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

} // namespace
