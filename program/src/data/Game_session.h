// One game as a whole: its Game record and what its scripts and texts read beside it, the script
// registers, string registers and position registers, the global variables, the fixed-point multiplier,
// the trigger parameters and the script results. A session is made whole
// when a game is made (new or loaded) and goes whole with the next one or when the player leaves to the
// menu. Of it only the Game and the global variables are saved; a loaded game starts with empty
// registers and results.
#pragma once

#include "program/src/data/Slot_array.h"
#include "qor/core/App_host.h"
#include "qor/core/qorFrame.h"
#include "qor/core/qorString.h"

#include <cstdint>
#include <memory>

class Game;

constexpr int position_register_count = 128;
constexpr int trigger_parameter_count = 8;

class Game_session {
  public:
    Game_session();
    ~Game_session();
    Game_session(const Game_session&) = delete;
    Game_session& operator=(const Game_session&) = delete;

    // The game this session plays: null in the menu and while a loaded game is still being built.
    Game* game() const { return played.get(); }
    // The session owns game from here on (the one before goes); if it is the current session, game is
    // the current game.
    void set_game(std::unique_ptr<Game> game);
    // The game goes out of reach at once but lives until the session ends: a script that left it may
    // still be walking its records.
    void leave_game();
    // The game leaves the session for another owner, and no game is current (a tool or test that keeps
    // a loaded game beside the next one).
    std::unique_ptr<Game> release_game();
    // A game is played or was left and is not freed yet.
    bool holds_game() const { return played || left; }

    std::int64_t registers[register_count] = {};          // reg0 to reg127
    qorString string_registers[register_count];           // s0 to s127
    qorFrame position_registers[position_register_count]; // pos0 to pos127
    Slot_array global_variables;                          // saved with the game
    std::int32_t fixed_point_multiplier = 0; // v stands for v / multiplier; 0 until a script sets it
    // What the engine hands the triggers and scripts it fires: parameter n (1-8) is element n - 1.
    std::int64_t trigger_parameters[trigger_parameter_count] = {};
    // What a script answers the engine through; the engine writes its default first.
    std::int64_t script_result = 0;
    qorString script_result_string;

  private:
    std::unique_ptr<Game> played;
    std::unique_ptr<Game> left; // left by a script, freed with the session
};

namespace game_session_detail {
// The current session, kept in step by the functions below that change it; null until the first use
// makes one. Scripts, opcodes and the engine's events read the session's cells all the time: a load
// and a test here, not a call.
inline Game_session* current = nullptr;
Game_session& first_session();
} // namespace game_session_detail

// The current game's session; there is one from start-up on.
inline Game_session& game_session() {
    if (Game_session* session = game_session_detail::current) [[likely]]
        return *session;
    return game_session_detail::first_session();
}
// Ends the current session (its game too) and makes a fresh one current that plays game (a game is
// made, the player leaves to the menu, or a test starts anew).
void start_game_session(std::unique_ptr<Game> game);
void start_game_session(); // ... without a game
// Makes next current and hands back the session it replaces (a loader keeps it until its game is
// whole).
std::unique_ptr<Game_session> replace_game_session(std::unique_ptr<Game_session> next);

// The application host as the game data answers it: the language table's texts, the current language,
// the current game's player troop, the cheat_mode option and the current session's registers. No game
// script is bound and no console history kept here (the program's own host adds both).
class Game_data_app_host : public App_host {
  public:
    const char* language_code() override;
    bool player_troop(Template_troop& troop) override;
    const char* find_translation(const char* key) override;
    bool cheat_mode() override;
    bool call_game_script_2(int code, std::int64_t first, std::int64_t second) override;
    std::int64_t script_register(int index) override;
    const qorString& string_register(int index) override;
    Console_history* console_history() override;
};
