/*
 * Creates, resets and tears down the campaign state, and keeps the stack of pending screen
 * actions. The constructor runs reset, which restores campaign fields but leaves the record tables
 * alone; those go through free_module_data. set_identity has to follow a reset, because reset puts
 * save_slot back to -1.
 */
#include "program/src/data/Game.h"

#include "program/src/data/Faction.h"
#include "program/src/data/Info_page.h"
#include "program/src/data/Quest.h"
#include "program/src/data/Site.h"
#include "program/src/data/Troop.h"
#include "program/src/shell/Sound_manager.h"

#include <algorithm>
#include <iterator>

Game::Game() {
    reset();
}

Game::~Game() {
    // The sound layer writes to this field through its address, so it must let go before the
    // object's memory does.
    sound_manager.detach_channel(&last_sound_channel);
    if (module_data_loaded) free_module_data();
}

void Game::reset() {
    edit_state = Edit_state{};
    save_slot = -1;
    save_name.clear();
    selected_map_event = -1;
    selected_party = -1;
    selected_object = -1;
    elapsed_hours = 0;
    elapsed_days = 0;
    elapsed_weeks = 0;
    elapsed_months = 0;
    elapsed_years = 0;
    map_frozen = 0;
    map_revealed = 0;
    time_mode = 0;
    rest_hours = 0;
    rest_speed = 0;
    rest_cancelable = 0;
    rest_protected = 0;
    campaign_dt = 0;
    text_input_mode = 0;
    repeat_object = 0;
    for (qorString& text : conversation_texts)
        text.clear();
    conversation_text_used = 0;
    key_input_locked = 0;
    player_kills = player_knockouts = player_ally_kills = player_ally_knockouts = 0;
    game_started = 1;
    // Spawned template stacks take 0-100 % of their range until a script narrows it.
    campaign_values.words_1080[0] = 0;
    campaign_values.words_1080[1] = 100;
    // Divides in double and narrows last, so a large tick count is not rounded to float first.
    reset_time = static_cast<float>(static_cast<double>(Clocks[application_clock]) / ticks_per_unit);
    session_timer.restart();
}

void Game::set_identity(const char* name, int slot, bool special) {
    module_name = name;
    save_slot = slot;
    special_start = special ? 1 : 0;
    player_troop = 0;
    main_party_id = 0;
    for (std::uint32_t& value : player_start_values)
        value = 0;
    player_words[0] = 1;
    player_words[1] = 2;
    player_words[2] = 1;
}

// Each count is zeroed with its table, so loops bounded by it do not run over freed records.
// Clearing the loaded flag keeps the destructor from calling this again.
void Game::free_module_data() {
    troops.reset();
    troop_count = 0;
    factions.reset();
    faction_count = 0;
    scenes.reset();
    scene_count = 0;
    spare_scene_taken = 0;
    quests.reset();
    quest_count = 0;
    info_pages.reset();
    info_page_count = 0;
    module_data_loaded = 0;
}

void Game::remove_pending_parties() {
    // Walks by slot, while remove takes the id stored in that slot's record.
    for (int slot = 0; slot < parties.slot_count; ++slot) {
        const Party& party = parties.record_of_slot(slot);
        if (party.in_use == 2) parties.remove(party.id);
    }
}

int Game::top_pending_action() const {
    // An empty stack and an action pushed with code 0 both give 0.
    return pending_actions.empty() ? 0 : pending_actions.back().first;
}

int Game::top_pending_action_argument() const {
    return pending_actions.empty() ? 0 : pending_actions.back().second;
}

void Game::set_spawn_frame(const qorFrame& frame) {
    spawn_frame = frame;
    // Offsets are relative to the frame, so a new frame starts with no offset and white light
    // instead of the previous subject's values.
    std::fill(std::begin(script_light_offset), std::end(script_light_offset), 0.0f);
    std::fill(std::begin(script_light_colour), std::end(script_light_colour), 1.0f);
}

void Game::push_pending_action(int code, int argument) {
    pending_actions.emplace_back(code, argument);
}

void Game::pop_pending_action() {
    // pop_back on an empty vector is undefined, hence the test.
    if (!pending_actions.empty()) pending_actions.pop_back();
}

void Game::clear_pending_actions() {
    pending_actions.clear();
}
