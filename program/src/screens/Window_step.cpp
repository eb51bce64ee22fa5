#include "program/src/screens/Window_step.h"

#include "program/src/screens/Game_window.h"
#include "program/src/screens/Loading_window.h"
#include "program/src/screens/Starting_window.h"
#include "program/src/script/Script_vm.h"
#include "program/src/shell/Module_list.h"
#include "qor/ui/qorUI_manager.h"

#include <string>

namespace {

void finish_leaving_game() {
    game_leave_requested = false;
    window_manager.reset_windows();
    destroy_game();
    vm_game_left = false;
    open_loading_window(loading_main_menu, 0);
}

// The server module the browser switches to for a join; served before the next window frame, when no
// window's frame is running (every window is made anew).
std::string module_switch_name;
Module_list* switch_list = nullptr;

void finish_module_switch() {
    const std::string name = std::move(module_switch_name);
    module_switch_name.clear();
    UI_manager.clear_screen();
    window_manager.reset_windows();
    if (switch_list) switch_module(*switch_list, name.c_str());
    // The start-up window loads the module; the pending join goes on from there.
    create_game_windows();
}

} // namespace

void request_leave_game() {
    game_leave_requested = true;
}

void request_module_switch(const char* name) {
    module_switch_name = name;
}

void set_screen_module_list(Module_list* list) {
    switch_list = list;
}

void create_game_windows() {
    create_all_windows();
    window_manager.switch_to_window(window_starting);
}

void update_program_window(float dt) {
    if (game_leave_requested) finish_leaving_game();
    if (!module_switch_name.empty()) finish_module_switch();
    window_manager.update_current_window(dt);
}

bool top_window_cursor_wish(bool& wants_cursor) {
    const Game_window* top = window_manager.current_window();
    if (!top) return false;
    wants_cursor = top->shows_mouse_cursor();
    return true;
}

bool start_module_loaded() {
    const Starting_window* window = starting_window();
    return window && window->module_loaded();
}
