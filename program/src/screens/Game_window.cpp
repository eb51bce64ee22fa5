#include "program/src/screens/Game_window.h"

#include "program/src/screens/Party_window.h"
#include "program/src/screens/Pending_actions.h"
#include "program/src/screens/Question_windows.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Context_parts.h"
#include "qor/ui/Presentation_runtime.h"
#include "qor/ui/qorUI_manager.h"

#include <string>

namespace {

// The game's windows of one run and what they share. The windows hold the UI's widgets and presentation
// runtimes and clear them as they go: the part is made after the interface and ends before it.
struct Screen_objects {
    Pending_action_state pending_action_state;
    bool question_open = false;
    std::uint8_t party_screen_open = 0;
    Window_manager window_manager; // last, so that its windows end while the rest still is
};

Context_object<Screen_objects> screen_objects_part("the game windows", user_interface_part());

} // namespace

constinit Window_manager& window_manager = screen_objects_part.storage.object.window_manager;
constinit Pending_action_state& pending_action_state =
    screen_objects_part.storage.object.pending_action_state;
constinit bool& question_open = screen_objects_part.storage.object.question_open;
constinit std::uint8_t& party_screen_open = screen_objects_part.storage.object.party_screen_open;

void close_and_clear_screen() {
    UI_manager.clear_screen();
}

Window_manager::~Window_manager() {
    delete_all_windows();
}

Game_window* Window_manager::window(int id) const {
    return id >= 0 && id < window_table_size ? windows[id] : nullptr;
}

Game_window* Window_manager::current_window() const {
    return window(current_window_id());
}

namespace {

// A switch to a window that is not in the table would leave the stack empty and the game without a
// frame: the switch is refused where it is asked for.
bool refuse_missing(const Window_manager& manager, int id) {
    if (manager.window(id)) return false;
    Engine_log.write_c_string(("WARNING: no game window " + std::to_string(id) + " to open.\n").c_str());
    return true;
}

} // namespace

void Window_manager::push_window(int id) {
    if (refuse_missing(*this, id)) return;
    UI_manager.reset_tooltip(nullptr, true);
    window_stack.push_back(id);
    windows[id]->build();
    // The build may have opened another window on top.
    if (const Game_window* top = current_window()) UI_manager.show_cursor(top->shows_mouse_cursor());
}

void Window_manager::switch_to_window(int id) {
    if (refuse_missing(*this, id)) return;
    UI_manager.reset_tooltip(nullptr, true);
    if (windows[id]->closes_lower_windows()) {
        while (!window_stack.empty()) {
            if (Game_window* top = current_window()) top->close();
            window_stack.pop_back();
        }
        UI_manager.clear_screen();
    }
    if (current_presentation_runtime) current_presentation_runtime->clear_overlays();
    push_window(id);
}

void Window_manager::pop_window() {
    if (window_stack.empty()) return;
    UI_manager.reset_tooltip(nullptr, true);
    if (Game_window* top = current_window()) top->close();
    window_stack.pop_back();
    if (Game_window* below = current_window()) {
        below->refresh();
        UI_manager.show_cursor(below->shows_mouse_cursor());
    }
}

void Window_manager::reset_windows() {
    for (Game_window* w : windows) {
        if (!w) continue;
        w->open_mode = 0;
        w->state = 99;
    }
}

void Window_manager::update_current_window(float dt) {
    if (Game_window* top = current_window()) top->update(dt);
}

void Window_manager::delete_all_windows() {
    window_stack.clear();
    for (Game_window*& w : windows) {
        delete w;
        w = nullptr;
    }
}
