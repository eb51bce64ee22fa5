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
    static std::unique_ptr<Game_session> session = std::make_unique<Game_session>();
    return session;
}

} // namespace

Game_session& game_session() {
    return *current_session();
}

void start_game_session() {
    std::unique_ptr<Game_session>& session = current_session();
    session.reset(); // the old one goes before the new one is made: never two at once
    session = std::make_unique<Game_session>();
}

std::unique_ptr<Game_session> replace_game_session(std::unique_ptr<Game_session> next) {
    std::unique_ptr<Game_session> before = std::move(current_session());
    current_session() = std::move(next);
    return before;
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
    const qorString* text = language_string_table.find_translation(key);
    return text ? text->c_str() : nullptr;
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
