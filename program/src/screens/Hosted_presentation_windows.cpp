/*
 * Runs scripted presentations as whole windows: the credits, the admin panel, the banner choice
 * and the custom battle designer. The shared build starts the presentation chosen by the window's
 * code, and each update runs one frame of the runtime before testing whether its time is up. What
 * follows differs by window: the credits simply leave, while the others clear the presentation
 * first and may go on to another one in the same window. That next step comes from the game's
 * pending actions, which are read from the top.
 */
#include "program/src/screens/Hosted_presentation_windows.h"

#include "program/src/data/Campaign_start.h"
#include "program/src/data/Game.h"
#include "program/src/data/Presentation_table.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/screens/Initial_window.h"
#include "program/src/screens/Loading_window.h"
#include "program/src/screens/Network_battle_start.h"
#include "program/src/screens/Pending_actions.h"
#include "program/src/screens/Presentation_window.h"
#include "program/src/screens/Starting_window.h"
#include "program/src/services/Program_context.h"
#include "program/src/shell/Sound_manager.h"
#include "qor/core/qorClock.h"
#include "qor/ui/Widget_builders.h"
#include "qor/ui/Widget_definition.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorUI_manager.h"

namespace {

// Each code is an index into the presentation table's engine_codes, which gives the presentation
// to show.
constexpr int presentation_credits = 2;
constexpr int presentation_admin_panel = 4;
constexpr int presentation_banner_selection = 5;
constexpr int presentation_custom_battle = 6;

bool time_is_up(const Presentation_runtime& runtime) {
    // Strictly less: a presentation whose elapsed time just equals its duration gets another
    // frame.
    return runtime.duration < runtime.elapsed_seconds();
}

// A code-15 action on top chains into its presentation in the same window; true when it did.
bool chain_presentation(Presentation_runtime& runtime, qorPopup& root, int& open_mode) {
    // On false the pending action is left in place, so the caller can still act on it.
    Game* game = current_game;
    if (!game || game->top_pending_action() != screen_action_presentation) return false;
    // The argument belongs to the top action, so it is read before the pop. The pop in turn comes
    // before the new presentation starts, so the same action is not found again when that one
    // ends.
    open_mode = game->top_pending_action_argument();
    game->pop_pending_action();
    show_presentation_in_window(runtime, root, open_mode, nullptr);
    return true;
}

} // namespace

void Hosted_presentation_window::build() {
    UI_manager.clear_screen();
    root = add_window_root(name, false);
    const int shown =
        show_presentation_in_window(runtime, *root, presentation_table.engine_codes[code], nullptr);
    // Without a presentation the window still waits out its duration from now.
    if (shown < 0) runtime.start_time = Clocks[runtime.clock];
    // The stock background is only a fallback: a presentation that has set its own background mesh
    // keeps it.
    if (shown < 0 || !root->meshes[widget_slot_background])
        root->set_mesh_fill(copy_ui_mesh("load_window"), widget_slot_background);
}

void Hosted_presentation_window::close() {
    root = nullptr;
    close_and_clear_screen();
}

// Only the overlays and the children go. The root widget stays, so a chained presentation can be
// built in it.
void Hosted_presentation_window::end_presentation() {
    runtime.clear_overlays();
    if (runtime.root) runtime.root->remove_all_children();
}

// With no return window set, the game's pending action decides where to go; otherwise that action
// is not consulted here.
void Hosted_presentation_window::leave() {
    if (return_window == NO_RETURN_WINDOW)
        run_pending_game_action();
    else
        window_manager.switch_to_window(return_window);
}

Credits_window::Credits_window() : Hosted_presentation_window("credits", presentation_credits) {}

void Credits_window::build() {
    sound_manager.set_music_situation(music_situation_main_menu);
    Hosted_presentation_window::build();
}

void Credits_window::update(float) {
    runtime.run_frame();
    // No clearing and no chaining here, unlike the other windows: the end of the credits goes
    // straight to leave.
    if (time_is_up(runtime)) leave();
}

Multiplayer_server_window::Multiplayer_server_window()
    : Hosted_presentation_window("multiplayer_server", presentation_admin_panel) {}

void Multiplayer_server_window::build() {
    // Done before the base build, so the name is already there when the panel's presentation
    // starts.
    network_context().session.ensure_server_name();
    Hosted_presentation_window::build();
}

void Multiplayer_server_window::update(float) {
    runtime.run_frame();
    if (time_is_up(runtime)) {
        end_presentation();
        // When a presentation is chained the window stays open, and the next update runs the new
        // one in the same runtime.
        if (root && chain_presentation(runtime, *root, open_mode)) return;
        leave();
        return;
    }
    // The panel's scripts have announced the first map: the server starts and its battle opens.
    if (map_change_pending(network_context())) start_hosted_battle();
}

Banner_selection_window::Banner_selection_window()
    : Hosted_presentation_window("banner_selection", presentation_banner_selection) {}

void Banner_selection_window::build() {
    Multiplayer_session& session = network_context().session;
    // Puts the player's banner back to -1 before the presentation starts, so a choice from an
    // earlier visit does not carry over. The slot is checked first because own_slot may not hold a
    // valid one.
    if (Multiplayer_session::valid_slot(session.own_slot)) session.slot(session.own_slot).banner = -1;
    Hosted_presentation_window::build();
}

void Banner_selection_window::update(float) {
    runtime.run_frame();
    if (!time_is_up(runtime)) return;
    end_presentation();
    if (root && chain_presentation(runtime, *root, open_mode)) return;
    // Goes on to the profile window whatever return_window holds.
    window_manager.switch_to_window(window_profile);
}

Quick_battle_window::Quick_battle_window()
    : Hosted_presentation_window("quick_battle", presentation_custom_battle) {}

void Quick_battle_window::build() {
    network_context().session.ensure_server_name();
    Hosted_presentation_window::build();
}

void Quick_battle_window::update(float) {
    runtime.run_frame();
    if (!time_is_up(runtime)) return;
    end_presentation();
    Game* game = current_game;
    // Having no game counts as action 0, the same as having nothing pending.
    const int action = game ? game->top_pending_action() : 0;
    switch (action) {
    case 0:
        // Nothing follows the designer: the game made for the custom battle goes.
        window_manager.reset_windows();
        // The windows are reset while the game still exists, and the loading window is opened last
        // so that the reset does not take it away.
        destroy_game();
        open_loading_window(loading_main_menu, 0);
        return;
    case screen_action_presentation:
        // The result is not needed, since the case has already matched the action; the chain pops
        // it and the window stays open.
        if (root) chain_presentation(runtime, *root, open_mode);
        return;
    case screen_action_mission:
        start_prepared_action(action_mission_with_template);
        return;
    case screen_action_jump_menu:
        jump_to_game_menu(return_window);
        return;
    default:
        return;
    }
}
