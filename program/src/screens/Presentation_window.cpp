/*
 * Runs one presentation over the whole screen and hands control on when it ends. Each update runs
 * a frame, leaves for the return window if the time is up, and otherwise serves at most one action
 * from the top of the game's stack. Windows opened through switch_handing_on_return go back to
 * where the presentation itself would have gone.
 */
#include "program/src/screens/Presentation_window.h"

#include "program/src/data/Campaign_start.h"
#include "program/src/data/Game.h"
#include "program/src/screens/Pending_actions.h"
#include "qor/ui/Widget_builders.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorUI_manager.h"

void switch_handing_on_return(const Game_window& from, int id) {
    if (Game_window* target = window_manager.window(id)) target->return_window = from.return_window;
    window_manager.switch_to_window(id);
}

void Presentation_window::build() {
    UI_manager.clear_screen();
    root = add_window_root("presentation", false);
    show_presentation_in_window(runtime, *root, open_mode, nullptr);
}

void Presentation_window::close() {
    root = nullptr;
    close_and_clear_screen();
}

namespace {

void open_inventory(const Presentation_window& from, int mode) {
    if (Game_window* inventory = window_manager.window(window_inventory)) {
        // current_game is not tested here: update returns early without a game, so both open
        // helpers are reached only with one.
        inventory->subject_troop = current_game->screen_troop;
        inventory->open_mode = mode;
    }
    switch_handing_on_return(from, window_inventory);
}

void open_character(const Presentation_window& from, int mode) {
    if (Game_window* character = window_manager.window(window_character)) {
        character->subject_troop = current_game->screen_troop;
        character->open_mode = mode;
        character->notify();
    }
    switch_handing_on_return(from, window_character);
}

} // namespace

void Presentation_window::update(float) {
    runtime.run_frame();
    // The time check comes before the stack is read, so an action pushed in the last frame is not
    // served here and stays on the stack.
    if (runtime.duration < runtime.elapsed_seconds()) {
        if (return_window == NO_RETURN_WINDOW)
            run_pending_game_action();
        else
            window_manager.switch_to_window(return_window);
        return;
    }
    Game* game = current_game;
    if (!game || game->pending_actions.empty()) return;
    switch (game->top_pending_action()) {
    case screen_action_presentation:
        // The argument belongs to the top entry and must be read before the pop. return_window is
        // left alone, so the next presentation ends where this one would have.
        open_mode = game->top_pending_action_argument();
        game->pop_pending_action();
        window_manager.switch_to_window(window_presentation);
        return;
    case screen_action_jump_menu:
        game->pop_pending_action();
        switch_handing_on_return(*this, window_menu);
        return;
    case screen_action_notes:
        game->pop_pending_action();
        switch_handing_on_return(*this, window_notes);
        return;
    case screen_action_trade:
    case screen_action_loot: {
        // Trade and loot share this case, so the code has to be told apart before the pop removes
        // it.
        const int mode = game->top_pending_action() == screen_action_trade ? 4 : 2;
        game->pop_pending_action();
        open_inventory(*this, mode);
        return;
    }
    case screen_action_character:
    case screen_action_character_of: {
        const int mode = game->top_pending_action() == screen_action_character ? 1 : 2;
        game->pop_pending_action();
        open_character(*this, mode);
        return;
    }
    case screen_action_mission:
        // No pop is needed: start_prepared_action empties the whole stack before it runs the
        // dispatcher.
        start_prepared_action(action_mission_with_template);
        return;
    case screen_action_mission_conversation:
        start_prepared_action(action_mission_conversation);
        return;
    case screen_action_controls:
        game->pop_pending_action();
        switch_handing_on_return(*this, window_controls);
        return;
    case screen_action_options:
        game->pop_pending_action();
        switch_handing_on_return(*this, window_options);
        return;
    default:
        return;
    }
}
