#include "program/src/data/Game_session.h"

#include "program/src/data/Game.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Troop.h"
#include "program/src/shell/Config.h"
#include "qor/core/Localisation.h"

#include <memory>

namespace {

// Made on first use, so that a session exists whatever order the globals are made in.
std::unique_ptr<Game_session>& current_session() {
    static std::unique_ptr<Game_session> session = [] {
        auto first = std::make_unique<Game_session>();
        game_session_detail::current = first.get();
        return first;
    }();
    return session;
}

// After the current session changed hands.
void keep_current_session() {
    game_session_detail::current = current_session().get();
}

// A game lent for a while stands in for the session's own: the innermost scoped switch first, then a
// game lent until further notice.
struct Lending {
    bool active = false;
    Game* game = nullptr;
};
Lending scoped;
Lending lent;

} // namespace

void refresh_current_game() {
    const std::unique_ptr<Game_session>& session = current_session();
    Current_game::now = scoped.active ? scoped.game
                        : lent.active ? lent.game
                        : session     ? session->game()
                                      : nullptr;
}

Game_session::Game_session() = default;

Game_session::~Game_session() = default;

void Game_session::set_game(std::unique_ptr<Game> game) {
    std::unique_ptr<Game> before = std::move(played);
    played = std::move(game);
    // A game the current session is given is the current game, as when a loader makes one: it ends a
    // game lent until further notice (a scoped switch still holds to its end).
    if (played && current_session().get() == this) lent = {};
    refresh_current_game(); // before the old game goes, so that nothing names it while it is destroyed
    before.reset();
}

void Game_session::leave_game() {
    if (!played) return;
    left = std::move(played);
    refresh_current_game();
}

std::unique_ptr<Game> Game_session::release_game() {
    std::unique_ptr<Game> game = std::move(played);
    refresh_current_game();
    return game;
}

Game_session& game_session_detail::first_session() {
    return *current_session();
}

void start_game_session(std::unique_ptr<Game> game) {
    std::unique_ptr<Game_session>& session = current_session();
    {
        // The old one goes before the new one is made: never two at once.
        std::unique_ptr<Game_session> ending = std::move(session);
        keep_current_session();
        refresh_current_game();
    }
    session = std::make_unique<Game_session>();
    keep_current_session();
    session->set_game(std::move(game));
}

void start_game_session() {
    start_game_session(nullptr);
}

std::unique_ptr<Game_session> replace_game_session(std::unique_ptr<Game_session> next) {
    std::unique_ptr<Game_session> before = std::move(current_session());
    current_session() = std::move(next);
    keep_current_session();
    refresh_current_game();
    return before;
}

Scoped_current_game::Scoped_current_game(Game* game) : was_lending(scoped.active), was_lent(scoped.game) {
    scoped = {true, game};
    refresh_current_game();
}

Scoped_current_game::~Scoped_current_game() {
    scoped = {was_lending, was_lent};
    refresh_current_game();
}

void lend_current_game(Game* game) {
    lent = {true, game};
    refresh_current_game();
}

void clear_current_game() {
    lent = {};
    game_session().set_game(nullptr);
}

const char* Game_data_app_host::language_code() {
    return current_language_code.c_str();
}

// The troop's texts live as long as the game.
bool Game_data_app_host::player_troop(Template_troop& troop) {
    const Troop* record = current_game ? current_game->troop_record(current_game->player_troop) : nullptr;
    if (!record) return false;
    troop.custom_name = record->custom_name != 0;
    troop.name = record->name.c_str();
    troop.id = record->id.c_str();
    troop.flags = static_cast<std::uint32_t>(record->flags);
    return true;
}

const char* Game_data_app_host::find_translation(const char* key) {
    return ::find_translation(key);
}

bool Game_data_app_host::cheat_mode() {
    return config.cheat_mode != 0;
}

bool Game_data_app_host::call_game_script_2(int, std::int64_t, std::int64_t) {
    return false;
}

// Templates check the index before they ask.
std::int64_t Game_data_app_host::script_register(int index) {
    return game_session().registers[index];
}

const qorString& Game_data_app_host::string_register(int index) {
    return game_session().string_registers[index];
}

Console_history* Game_data_app_host::console_history() {
    return nullptr;
}
