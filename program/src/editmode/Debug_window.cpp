/*
 * Keeps the single script debugger window and moves it in and out of the game's dialog layer. Two
 * flags on the Game drive this: debug_window_on is the request, debug_window_shown is what has
 * been done about it, and update_debug_window brings the second in line with the first. While a
 * script run is stopped, debugger_wait_for_key holds the calling thread in a loop that pumps
 * window events, redraws the debugger alone and sleeps. install_debug_window hooks that loop into
 * script_debugger.
 */
#include "program/src/editmode/Debug_window.h"

#include "platform/dialogs/Dialog_layer.h"
#include "platform/window/Input.h"
#include "platform/window/Window.h"
#include "program/src/data/Game.h"
#include "program/src/script/Script_debugger.h"
#include "program/src/script/Script_debugger_dialog.h"
#include "program/src/shell/Main_window.h"
#include "program/src/shell/Dialog_layer_host.h"
#include "program/src/shell/Frame_state.h"
#include "program/src/shell/Render_command_queue.h"
#include "program/src/shell/Render_sync.h"
#include "qor/core/Registry_settings.h"
#include "qor/core/qorString.h"

#include <chrono>
#include <memory>
#include <thread>

namespace {

// Beside the scene editor's dialog, which takes the left edge.
constexpr int window_x = 320;
constexpr int window_y = 30;
constexpr int first_number_key = 2; // key codes of the number keys 1-5
constexpr int last_number_key = 6;
// Used both as the sleep between redraws and, converted to 0.015 seconds, as the time step given
// to the dialog layer, so the two stay in agreement.
constexpr auto stopped_frame_time = std::chrono::milliseconds(15);

// Holds null until update_debug_window first has to show the window, and again after
// release_debug_window, so callers must test the pointer.
std::unique_ptr<Script_debugger_dialog>& window_slot() {
    static std::unique_ptr<Script_debugger_dialog> window;
    return window;
}

} // namespace

void open_debug_window() {
    if (Game* game = current_game) game->debug_window_on = 1;
}

void choose_debug_folder() {
    if (game_dialog_layer) game_dialog_layer->open_modal(std::make_unique<Module_folder_dialog>());
}

namespace {

// One frame of the window alone, drawn on the device straight away: the game's frame is not going on.
void redraw_stopped_debugger(Main_window& app) {
    Script_debugger_dialog* window = debug_window();
    if (!game_dialog_layer || !window || !app.window || !app.device) return;
    const platform::Rect client = app.window->client_rect();
    game_dialog_layer->build_frame_only(*window, client.width, client.height,
                                        std::chrono::duration<float>(stopped_frame_time).count());
    // Taken only after the dialog frame is built, then held to the end of the function so that the
    // whole span from begin_scene to present runs under the lock.
    Named_device_lock guard("the graphics device to draw the stopped frame's dialogs");
    platform::Gfx_device& device = *app.device;
    // A scene that cannot begin just drops this redraw; the waiting loop tries again on its next
    // pass.
    if (device.begin_scene() != platform::Gfx_status::ok) return;
    device.clear(platform::clear_target | platform::clear_depth, 0xFF000000u, 1.0f, 0);
    game_dialog_layer->draw();
    device.end_scene();
    // The loss is only recorded here; nothing in the waiting loop restores the device.
    if (device.present() == platform::Gfx_status::device_lost) app.device_lost = true;
}

} // namespace

Script_debugger_dialog* debug_window() {
    return window_slot().get();
}

void install_debug_window() {
    script_debugger.wait_for_key = debugger_wait_for_key;
}

void update_debug_window() {
    Game* game = current_game;
    if (!game) return;
    std::unique_ptr<Script_debugger_dialog>& window = window_slot();
    if (game->debug_window_on && !game->debug_window_shown) {
        // The window is created once and kept when hidden, so a later request opens the same
        // object again.
        if (!window) window = std::make_unique<Script_debugger_dialog>(script_debugger);
        qorString stored;
        registry_settings.read_string(module_system_folder_key, stored);
        if (!window->open(stored.c_str())) {
            // Withdrawing the request keeps a failed opening from being tried again on every
            // frame.
            game->debug_window_on = 0;
            return;
        }
        if (game_dialog_layer) {
            game_dialog_layer->add(*window, window_x, window_y);
            game_dialog_layer->show(*window, true);
        }
        game->debug_window_shown = 1;
    }
    // Clearing the request here lets the block below hide the window in the same call.
    if (window && window->take_close_request()) {
        game->debug_window_on = 0;
        script_debugger.close();
    }
    if (!game->debug_window_on && game->debug_window_shown) {
        if (game_dialog_layer && window) game_dialog_layer->show(*window, false);
        game->debug_window_shown = 0;
    }
}

void release_debug_window() {
    std::unique_ptr<Script_debugger_dialog>& window = window_slot();
    // The layer was given a reference to the window, so it has to let go before the object is
    // destroyed.
    if (game_dialog_layer && window) game_dialog_layer->remove(*window);
    window.reset();
    script_debugger.close();
}

std::optional<Debugger_key> debugger_pump_messages(platform::Window_system& windows) {
    platform::Window_event event;
    while (windows.poll_event(event)) {
        switch (event.kind) {
        case platform::Event_kind::quit:
            // Handed back for the main loop, which ends on it once the run is over.
            windows.post_quit(event.code);
            return Debugger_key::leave;
        case platform::Event_kind::close:
            game_quit_requested = true;
            return Debugger_key::leave;
        case platform::Event_kind::key_down: {
            const int code = platform::key_code_of_scancode(event.scancode);
            // Auto-repeat is ignored, so holding a key answers one stop and not a series of them.
            // Key code 4, the 3 key, gives 4 - 2 + 1 = 3, which means the values of Debugger_key
            // must follow the digits on the keys.
            if (!event.repeat && code >= first_number_key && code <= last_number_key)
                return static_cast<Debugger_key>(code - first_number_key + 1);
            break;
        }
        default:
            break;
        }
        if (game_dialog_layer) game_dialog_layer->feed(event);
    }
    return std::nullopt;
}

Debugger_key debugger_wait_for_key() {
    Main_window* app = main_window;
    // Without a window system no key could ever arrive, so the run continues to its end instead of
    // waiting forever.
    if (!app || !app->window_system) return Debugger_key::run_to_end;
    for (;;) {
        if (const std::optional<Debugger_key> key = debugger_pump_messages(*app->window_system)) return *key;
        // Read afresh on each pass, because the events just handed to the dialogs may have ended
        // debugging.
        const Game* game = current_game;
        if (!game || !game->script_debugging) return Debugger_key::leave;
        redraw_stopped_debugger(*app);
        std::this_thread::sleep_for(stopped_frame_time);
    }
}
