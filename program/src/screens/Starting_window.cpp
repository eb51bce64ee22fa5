#include "program/src/screens/Starting_window.h"

#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/data/Module_loader.h"
#include "program/src/missions/Mission.h"
#include "program/src/screens/Loading_window.h"
#include "program/src/screens/Window_builders.h"
#include "program/src/services/Program_context.h"
#include "program/src/services/System_service.h"
#include "program/src/shell/Pending_join.h"
#include "program/src/shell/Render_command_queue.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorError.h"
#include "qor/ui/Widget_builders.h"
#include "qor/ui/qorCheck_box_widget.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <string>

bool starting_window_stays = false;

namespace {

constexpr std::uint32_t status_colour = 0xFFBBAA22;
constexpr std::uint32_t status_colour_alarm = 0xFFFF0000;
constexpr std::uint32_t text_centred = 0x10;

} // namespace

Starting_window* starting_window() {
    return static_cast<Starting_window*>(window_manager.window(window_starting));
}

void destroy_game() {
    // The running mission is the game's: its agents, triggers and scene name the game's troops, scripts
    // and module, so it ends whole with it instead of running on into whatever comes next.
    if (current_game || game_session().holds_game()) end_current_mission();
    clear_current_game();
    start_game_session();
}

Starting_window::Starting_window() : loader(std::make_unique<Module_loader>()) {}

Starting_window::~Starting_window() = default;

void Starting_window::build() {
    UI_manager.clear_screen();
    root = add_window_root("starting", true);
    progress_bar = add_progress_bar(*root, 0.1f, 0.07f, 0.8f, 0.03f);
    status_label = add_text_label(*root, qorString(), 0.0f, 0.025f, 1.0f, 0.04f);
    status_label->set_text_flags(text_centred);
    status_label->set_text_size(0.03f, 0.03f);
    status_label->set_color(status_colour);
    // The module's layout definitions exist before any later window is built.
    load_game_variables();
    logo = add_game_logo(*root);
    if (!set_load_menu_background(*root)) status_label->set_color(status_colour_alarm);
    shown_step = -1;
    start_time = monotonic_milliseconds();
}

void Starting_window::hide_status() {
    if (root) {
        auto& roots = UI_manager.roots;
        if (const auto at = std::find(roots.begin(), roots.end(), root); at != roots.end()) {
            roots.erase(at);
            UI_manager.forget_widget(root);
            delete root;
        }
    }
    root = nullptr;
    status_label = logo = nullptr;
    progress_bar = nullptr;
}

void Starting_window::update(float) {
    if (loader) {
        if (loader->load_module_step()) {
            loader.reset();
            Engine_log.write_c_string("Finished All...\n");
            program_context().program_start().module_loaded();
            // The module may have opened another window.
            if (window_manager.current_window() != this) return;
            if (pending_join.active) {
                // The module was switched for a join: its own effect file replaces the old module's, and
                // the join goes on in the server browser.
                reload_effect_files();
                open_loading_window(loading_multiplayer, 0, window_initial);
                return;
            }
            if (!starting_window_stays) {
                window_manager.switch_to_window(window_initial);
                return;
            }
        }
    } else {
        program_context().program_start().loaded_frame();
        if (window_manager.current_window() != this) return;
    }
    if (!root) return;
    if (loader) {
        progress_bar->set_float_value(loader->progress());
        // The label takes the loader's status when the step changes; the last one stays once it is done.
        if (loader->load_step != shown_step) {
            shown_step = loader->load_step;
            status_label->set_text(loader->status_text);
        }
    } else {
        progress_bar->set_float_value(1.0f);
    }
}

void Starting_window::close() {
    start_time = monotonic_milliseconds() - start_time;
    root = nullptr;
    status_label = logo = nullptr;
    progress_bar = nullptr;
    close_and_clear_screen();
    Engine_log.write_c_string(("loading time: " + std::to_string(start_time) + "\n").c_str());
    // The module is in: from here on its warning lines are shown and logged.
    set_warning_lines_enabled(true);
}

bool Starting_window::module_loaded() const {
    return !loader && game_session().game();
}
