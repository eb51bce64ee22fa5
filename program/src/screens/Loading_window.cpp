/*
 * Shows a status line and a hint while a loader works in steps, then switches to the window the
 * load was meant for. open_loading_window stores the request on the window, build copies it into a
 * new Savegame_loader, and update runs one step per call. A non-null loader means work is in
 * progress; update takes it away before acting on the final result.
 */
#include "program/src/screens/Loading_window.h"

#include "program/src/data/Campaign_start.h"
#include "program/src/data/Game.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Module_loader.h"
#include "program/src/screens/Pending_actions.h"
#include "program/src/screens/Profile_window.h"
#include "program/src/screens/Starting_window.h"
#include "program/src/screens/Window_builders.h"
#include "program/src/script/Game_scripts.h"
#include "program/src/services/System_service.h"
#include "qor/core/Game_script_codes.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorVector.h"
#include "qor/render/qorMesh.h"
#include "qor/ui/Widget_builders.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorUI_manager.h"

#include <string>

namespace {

constexpr std::uint32_t text_centred = 0x10;
constexpr std::uint32_t text_wrapped = 0x100;
constexpr std::uint32_t status_colour = 0xFFF3DDE0;
constexpr std::uint32_t status_backing = 0xAA000000;
constexpr std::uint32_t hint_backing = 0xAAFFFFFF;

// A translucent plane in the widget's slot 0 over the rectangle.
void add_backing(qorWidget_base& widget, float x0, float y0, float x1, float y1, std::uint32_t colour) {
    // Without the plane mesh the widget simply goes without a backing.
    qorMesh* plane = find_resource_mesh_copy("white_plane");
    if (!plane) return;
    plane->set_color(colour);
    widget.set_mesh_at(plane, widget_slot_background, x0, y0, x1, y1);
}

} // namespace

// Hints are numbered from 1 while the draw starts at 0: with 20 hints, a draw of 47 gives index 7,
// key "hint_8" and a text with " #8: " in it. A count of zero or less returns an empty string.
qorString loading_hint_text(int hint_count) {
    if (hint_count <= 0) return qorString();
    int index = 0;
    if (hint_count > 1) {
        // Seeding from the clock makes the pick depend on the moment of the call. A single hint
        // needs no draw and leaves the seed untouched.
        Random_seed = monotonic_milliseconds();
        index = random_draw() % hint_count;
    }
    const std::string number = std::to_string(index + 1);
    const std::string key = "hint_" + number;
    qorString text = language_string_table.get_text("ui_hint");
    text.append_c_string(" #").append_c_string(number.c_str()).append_c_string(": ");
    // A hint without a translation shows its key instead, so the line is never left blank after
    // the number.
    const qorString* hint = language_string_table.find_translation(key.c_str());
    return text.append(hint ? *hint : qorString(key.c_str()));
}

// The request must be stored before the switch, because build reads open_mode and slot_index. A
// negative return_to keeps the return window already set.
void open_loading_window(int mode, int slot, int return_to) {
    if (Game_window* window = window_manager.window(window_loading)) {
        window->open_mode = mode;
        if (return_to >= 0) window->return_window = return_to;
        if (auto* loading = dynamic_cast<Loading_window*>(window)) loading->slot_index = slot;
    }
    window_manager.switch_to_window(window_loading);
}

Loading_window::Loading_window() = default;
Loading_window::~Loading_window() = default;

void Loading_window::build() {
    UI_manager.clear_screen();
    root = add_window_root("loading", false);
    logo = add_game_logo(*root);
    status_label = add_text_label(*root, qorString(), 0.0f, 0.025f, 1.0f, 0.04f);
    hint_label = add_text_label(*root, qorString(), 0.61625f, 0.51125f, 0.3375f, 0.03f);
    hint_label->set_text_flags(text_wrapped);
    const qorString hint = loading_hint_text(module_settings.num_hints);
    // With no hint, the label stays empty and gets no backing.
    if (!hint.is_empty()) {
        hint_label->set_text(hint);
        if (qorMesh* text = hint_label->meshes[widget_slot_text]) {
            // The backing is sized from the text mesh, so this has to follow set_text. The plane
            // then extends past the text by 0.005 on each side and 0.02 above and below.
            text->compute_bounding_box();
            qorVector low, high;
            text->get_bounding_box(low, high, false);
            add_backing(*hint_label, low.x - 0.005f, low.y - 0.02f, high.x + 0.005f, high.y + 0.02f,
                        hint_backing);
        }
    }
    // The plane's corners are relative to the label, hence the subtraction. With position_y at
    // 0.025 they run from -0.02 to 0.025, which is 0.005 to 0.05 on the screen.
    add_backing(*status_label, 0.0f, 0.005f - status_label->position_y, 1.0f,
                0.05f - status_label->position_y, status_backing);
    status_label->set_text_flags(text_centred);
    status_label->set_text_size(0.03f, 0.03f);
    status_label->set_color(status_colour);
    set_module_background(*root, "loading_background", "load_screen_2", background_reported);
    // No step has been shown yet; -1 lets the first running step, counted from 0, set the status
    // text.
    shown_step = -1;
    loader = std::make_unique<Savegame_loader>();
    // The loader keeps its own copy of the mode, which update relies on once loading is done.
    loader->mode = open_mode;
    loader->slot = slot_index;
}

void Loading_window::close() {
    root = nullptr;
    status_label = hint_label = logo = nullptr;
    close_and_clear_screen();
}

// Runs one loader step per call and returns while more remain. After the final step loader is
// null, so further calls do nothing until build makes a new one.
void Loading_window::update(float) {
    if (!loader) return;
    const Savegame_load_result result = loader->load_savegame_step();
    if (result == Savegame_load_result::running) {
        // The text is set again only when the step number changes, not on each call.
        if (status_label && loader->step != shown_step) {
            shown_step = loader->step;
            status_label->set_text(loader->status_text);
        }
        return;
    }
    // Moved into a local, the finished loader stays alive for the switch on its mode, while the
    // member is already free for a new one.
    std::unique_ptr<Savegame_loader> done = std::move(loader);
    if (result == Savegame_load_result::failed) {
        // The loader has shown its error; the main menu takes over without a game.
        window_manager.switch_to_window(window_initial);
        return;
    }
    // What the window was opened for: the load's new-game step resets every window's mode, this one's
    // too, so the loader's copy decides.
    switch (done->mode) {
    case loading_new_campaign:
        current_game->current_menu = 0;
        // Set before the switch, so the menu already has the character window as its return window
        // when it opens.
        if (Game_window* menu = window_manager.window(window_menu)) menu->return_window = window_character;
        window_manager.switch_to_window(window_menu);
        return;
    case loading_saved_game:
        window_manager.switch_to_window(window_map);
        return;
    case loading_quick_battle:
        call_game_script_2(script_game_quick_start, 0, 0);
        // Hands on this window's own return window, so the battle screen goes back to where the
        // loading was started from.
        if (Game_window* battle = window_manager.window(window_quick_battle))
            battle->return_window = return_window;
        window_manager.switch_to_window(window_quick_battle);
        return;
    case loading_tutorial:
        call_game_script_2(script_game_quick_start, 0, 0);
        // Read after the quick start script has run, so a menu set by that script is the one
        // recorded.
        meta_mission.menu_at_return = current_game->current_menu;
        pending_action_state.conversation_started = 0;
        run_pending_game_action();
        return;
    case loading_main_menu:
        window_manager.switch_to_window(window_initial);
        return;
    case loading_multiplayer:
        call_game_script_2(script_game_quick_start, 0, 0);
        open_multiplayer_screens();
        return;
    // An unknown mode ends at the main menu, the same as loading_main_menu.
    default:
        window_manager.switch_to_window(window_initial);
        return;
    }
}
