#include "program/src/screens/Pending_actions.h"

#include "program/src/data/Campaign_start.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Party.h"
#include "program/src/data/Save_files.h"
#include "program/src/missions/Mission.h"
#include "program/src/screens/Conversation_window.h"
#include "program/src/screens/Game_window.h"
#include "program/src/screens/Window_step.h"
#include "program/src/services/Program_context.h"

#include <bit>

namespace {

constexpr int leave_menu_action = 1;
constexpr int conversation_with_encounter = 1;
constexpr int conversation_with_talk_party = 2;
constexpr int conversation_with_talk_troop = 3;
constexpr int conversation_with_own_side = 4;

void apply_encounter_flags(std::uint32_t& flags) {
    if (flags && current_game) meta_mission.apply_encounter_flags(flags);
    flags = 0;
}

void conclude_battle() {
    if (current_game) meta_mission.conclude_battle();
}

// Opens a window the dispatcher hands the game to: it comes back here when left.
void open(int id, bool comes_back = true) {
    if (Game_window* w = window_manager.window(id); w && comes_back) w->return_window = NO_RETURN_WINDOW;
    window_manager.switch_to_window(id);
}

void open_with_mode(int id, int mode) {
    if (Game_window* w = window_manager.window(id)) w->open_mode = mode;
    open(id);
}

// After a battle: a campaign saves and rides on on its map; a game that is no campaign of its own (a
// battle started from the command line) has neither map nor slot, and goes back where a custom battle
// goes, the main menu, saving nothing.
void ride_on_after_battle(Game& game) {
    conclude_battle();
    if (game.special_start) {
        game_session().leave_game();
        request_leave_game();
        return;
    }
    autosave();
    open(window_map, false);
}

void notify(int id) {
    if (Game_window* w = window_manager.window(id)) w->notify();
}

// The leader (the troop of stack 0) of a party; a party id never given out is fatal in the lookup.
int party_leader(const Game& game, int party) {
    return game.parties.get(party).stack_troop(0);
}

void start_encounter_conversation(Game& game) {
    const int party = meta_mission.side_parties[meta_mission.player_side_code & 1];
    const int seed =
        party == game.main_party_id ? game.stack_random_table[0][0] : game.party_stack_seed(party, 0, 0, 0);
    start_conversation_scene(party_leader(game, party), seed, party, conversation_with_encounter);
}

} // namespace

bool pending_game_action_waiting() {
    const Game* game = current_game;
    return game && (meta_mission.pending_actions != 0 || game->pending_encounter_flags != 0 ||
                    pending_action_state.conversation_started != 0 ||
                    game->top_pending_action() == leave_menu_action);
}

void run_pending_game_action() {
    Game* game = current_game;
    if (!game) return;
    Meta_mission& record = meta_mission;
    Pending_action_state& state = pending_action_state;
    if (state.conversation_started) {
        // The encounter conversation ended without choosing a menu: that ends the encounter.
        if (record.menu_at_return <= 0 && game->deferred_encounter_flags == 0)
            game->deferred_encounter_flags |= 1;
        apply_encounter_flags(game->deferred_encounter_flags);
        state.conversation_started = 0;
    }
    apply_encounter_flags(game->pending_encounter_flags);

    std::uint32_t chosen = 0;
    if (record.pending_actions) {
        chosen = record.pending_actions & (~record.pending_actions + 1); // the lowest set bit
        record.pending_actions &= ~chosen;
    }
    switch (chosen) {
    case action_encounter_conversation:
        state.conversation_started = 1;
        start_encounter_conversation(*game);
        open(window_conversation);
        return;
    case action_talk_troop:
        game->parties.get(record.side_parties[record.player_side_code & 1]); // it must exist
        start_conversation_scene(record.talk_troop, -1, -1, conversation_with_talk_troop);
        open(window_conversation);
        return;
    case action_mission_by_type:
        start_mission_by_type(record);
        // The same scene set-up as a mission with a template: without it the scene would not be built.
        finish_mission_start(record);
        notify(window_tactical);
        open(window_tactical);
        return;
    case action_mission_with_template:
        start_mission_with_template(record, game->screen_template, game->screen_scene,
                                    game->screen_mission_value);
        finish_mission_start(record);
        notify(window_tactical);
        open(window_tactical);
        return;
    case action_talk_party:
        start_conversation_scene(party_leader(*game, record.talk_party), -1, record.talk_party,
                                 conversation_with_talk_party);
        open(window_conversation);
        return;
    case action_talk_own_side: {
        const int party = record.side_parties[1 - (record.player_side_code & 1)];
        start_conversation_scene(party_leader(*game, party), -1, party, conversation_with_own_side);
        open(window_conversation);
        return;
    }
    case action_inventory:
        open_with_mode(window_inventory, 1);
        return;
    case action_party:
        open_with_mode(window_party, 4);
        return;
    case action_conclude_battle:
        ride_on_after_battle(*game);
        return;
    case action_mission_conversation:
        start_mission_conversation(game->screen_troop, game->screen_template, game->screen_scene,
                                   game->screen_mission_value);
        open(window_conversation);
        return;
    case action_presentation:
        open(window_presentation);
        return;
    case action_notes:
        open(window_notes);
        return;
    case action_map:
        open(window_map);
        return;
    default:
        break;
    }
    if (game->top_pending_action() == leave_menu_action) {
        game->pop_pending_action();
        ride_on_after_battle(*game);
        return;
    }
    notify(window_menu);
    open(window_menu);
}

void start_prepared_action(std::uint32_t action) {
    if (current_game) current_game->clear_pending_actions();
    meta_mission.pending_actions |= action;
    run_pending_game_action();
}

void jump_to_game_menu(int return_window) {
    if (Game* game = current_game) {
        game->clear_pending_actions();
        game->screen_mission_value = 0;
    }
    if (return_window == NO_RETURN_WINDOW)
        run_pending_game_action();
    else
        window_manager.switch_to_window(window_menu);
}
