/*
 * Runs a module presentation over the whole screen in place of the start window's scene, and gives
 * the UI's presentation runtime its way into the module's data. One static view holds the runtime,
 * the popup and the progress flags. Installing it registers a step and a release function: the
 * step clears the screen, waits for the module, opens the presentation once, then runs a frame and
 * tests the time. When the time is up, a requested presentation reuses the popup; otherwise the
 * popup goes and the scene is unset.
 */
#include "program/src/app/Presentation_view.h"

#include "program/src/app/Game_data_wiring.h"
#include "program/src/app/Start_window.h"
#include "program/src/app/Start_window_text.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item.h"
#include "program/src/data/Presentation_table.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Tableau_material_table.h"
#include "program/src/script/Presentation_opcodes.h"
#include "program/src/script/Script_meshes.h"
#include "program/src/shell/CD3DApplication.h"
#include "program/src/shell/Frame_step.h"
#include "program/src/shell/Shell_services.h"
#include "qor/core/App_globals.h"
#include "qor/render/Graphics_frame.h"
#include "qor/render/Render_context.h"
#include "qor/ui/Presentation_runtime.h"
#include "qor/ui/Ui_hooks.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <cstdio>

namespace {

// The opened flag records the attempt, not its success: it stays set after a failure and after the
// last show, so the step opens the id once for each install. The window pointer is null before the
// popup is made and after it has gone.
struct View {
    bool on = false;
    bool failed = false;
    bool opened = false;
    std::string id;
    Presentation_runtime runtime;
    qorPopup* window = nullptr; // owned by the UI manager
    Render_context backdrop;    // clears the screen under the presentation
};

View& view() {
    static View v;
    return v;
}

int find_presentation(const std::string& id) {
    for (int i = 0; i < presentation_table.count; ++i)
        if (presentation_table.presentations[i].id == id.c_str()) return i;
    return -1;
}

// Compares the pointer with the manager's roots and never follows it, so the test also holds when
// a screen clear has already deleted the popup.
bool window_shown(const View& v) {
    const auto& roots = UI_manager.roots;
    return v.window && std::find(roots.begin(), roots.end(), v.window) != roots.end();
}

// The newest request for a presentation, taken off the list; -1 when there is none.
int take_presentation_request() {
    if (!current_game) return -1;
    auto& requests = current_game->screen_requests;
    // Walks from the back, stepping down before reading because end() is no element; an empty list
    // skips the loop. Older presentation requests stay in the list: with requests for 4 and then
    // 7, this returns 7 and leaves 4.
    for (auto at = requests.end(); at != requests.begin();) {
        --at;
        if (at->first != screen_request_show_presentation) continue;
        const int presentation = at->second;
        requests.erase(at);
        return presentation;
    }
    return -1;
}

void show(View& v, int presentation) {
    // Set again for each show, since a following presentation reuses the runtime and would
    // otherwise start with the clock and duration the last one left there.
    v.runtime.clock = application_clock;
    v.runtime.duration = 1.0f;
    show_presentation_in_window(v.runtime, *v.window, presentation, nullptr);
}

void open(View& v) {
    // Set before the lookup, so a missing id is not looked up again every frame.
    v.opened = true;
    const int presentation = find_presentation(v.id);
    if (presentation < 0) {
        std::fprintf(stderr, "sorvantel: the module has no presentation '%s'\n", v.id.c_str());
        v.failed = true;
        game_quit_requested = true;
        return;
    }
    close_start_window_text(); // its lines would cover the presentation
    v.window = new qorPopup(qorString("presentation_window"));
    v.window->set_size(1.0f, 0.75f);
    // The popup must be among the roots from here on: window_shown looks for it there, and the
    // step runs no frame without it.
    UI_manager.add_root(v.window);
    show(v, presentation);
}

// The time is up: the runtime and the root are cleared; a requested presentation follows in the same
// runtime, else the window goes and the start window's scene comes back.
void end_show(View& v) {
    v.runtime.clear_overlays();
    v.runtime.presentation = -1;
    if (v.runtime.root) v.window->remove_child(v.runtime.root, true);
    // The runtime outlives this show, so the pointer to the removed root must not stay in it.
    v.runtime.root = nullptr;
    const int next = take_presentation_request();
    // The request has already left the list, so one with an index outside the table is dropped and
    // the view closes as if none had come.
    if (next >= 0 && next < presentation_table.count) {
        show(v, next);
        return;
    }
    qorPopup* window = v.window;
    v.window = nullptr;
    auto& roots = UI_manager.roots;
    const auto at = std::find(roots.begin(), roots.end(), window);
    // The popup is deleted only while it is still a root; otherwise it is no longer this view's to
    // delete. It leaves the roots and the manager's records first, so neither keeps a pointer to a
    // freed widget.
    if (at != roots.end()) {
        roots.erase(at);
        UI_manager.forget_widget(window);
        delete window;
    }
    v.on = false;
    set_start_window_scene(nullptr, nullptr);
}

void clear_backdrop(View& v) {
    if (!application) return;
    const platform::Gfx_surface_desc& screen = application->back_buffer_desc;
    if (screen.width <= 0 || screen.height <= 0) return;
    Render_context& c = v.backdrop;
    c.viewport = {0, 0, screen.width, screen.height, 0.0f, 1.0f};
    c.flags = context_clear_colour | context_clear_depth;
    c.clear_colour = 0xFF101418;
    graphics_frame.add_render_context(c);
}

void release_view() {
    View& v = view();
    v.runtime.clear_overlays();
    v.runtime.root = nullptr;
    v.window = nullptr; // the screen clear deletes it
    v.backdrop.reset_after_frame();
}

} // namespace

Presentation_runtime& presentation_view_runtime() {
    return view().runtime;
}

void update_presentation_view(float) {
    View& v = view();
    if (!v.on || v.failed) return;
    // Comes before the module test, so the screen is also cleared on the frames spent waiting for
    // the module.
    clear_backdrop(v);
    if (!v.opened) {
        if (!start_module_loaded() || !current_game) return;
        open(v);
    }
    if (v.failed) return;
    if (!window_shown(v)) {
        // A screen clear took the window and its widgets (the runtime forgot them first).
        v.window = nullptr;
        return;
    }
    v.runtime.run_frame();
    // Tested after the frame has run, so even an expired presentation gets that frame. end_show
    // may delete the popup, so nothing after it may use the window.
    if (v.runtime.time_is_up()) end_show(v);
}

void install_presentation_view(const std::string& presentation_id) {
    View& v = view();
    v.on = true;
    // Clearing both flags lets the step look up the new id on its next run, even when an earlier
    // id failed.
    v.opened = v.failed = false;
    v.id = presentation_id;
    set_start_window_scene(update_presentation_view, release_view);
}

bool open_presentation_view() {
    View& v = view();
    // Skips the step's wait for the module. A second call opens nothing and only repeats whether
    // the first attempt failed.
    if (!v.opened) open(v);
    return !v.failed;
}

bool presentation_view_shown() {
    const View& v = view();
    return v.on && v.window && window_shown(v);
}

bool presentation_view_failed() {
    return view().failed;
}

void install_presentation_hooks() {
    Presentation_hooks& h = presentation_hooks;
    h.presentation_record = [](int presentation, std::uint32_t& flags, int& background_mesh) {
        // On false, flags and background_mesh keep what the caller had in them.
        if (presentation < 0 || presentation >= presentation_table.count) return false;
        const Presentation& record = presentation_table.presentations[presentation];
        flags = record.flags;
        background_mesh = static_cast<int>(record.mesh);
        return true;
    };
    h.fire_event = [](int presentation, int event) {
        if (presentation >= 0 && presentation < presentation_table.count)
            presentation_table.presentations[presentation].triggers.fire(event);
    };
    h.set_trigger_parameter = [](int n, std::int64_t value) {
        // Parameters count from 1 and string registers from 0: parameter 1 goes to element 0,
        // while register 0 is itself valid. Numbers out of range are ignored.
        if (n >= 1 && n <= trigger_parameter_count) trigger_parameters[n - 1] = value;
    };
    h.set_string_register = [](int n, const qorString& text) {
        if (n >= 0 && n < register_count) app_globals.string_registers[n] = text;
    };
    h.create_module_mesh = create_module_mesh;
    h.tableau_instance = get_tableau_instance;
    h.create_item_display_meshes = [](int item_kind, float size, qorMesh*(&out)[3]) {
        Item item;
        item.set_kind(item_kind);
        // Only the first of the three slots is written, which the returned count of 1 tells the
        // caller. Without a game the troop is -1.
        out[0] = item.create_display_mesh(size, current_game ? current_game->player_troop : -1);
        return 1;
    };
    ui_hooks.create_tableau_mesh = create_tableau_mesh;
    ui_hooks.interface_hidden = [] { return current_game && current_game->interface_hidden != 0; };
    ui_service.running_presentation_overlay_count = [] {
        // A result of 0 means a runtime without overlays, while -1 means that no runtime is
        // current.
        return current_presentation_runtime ? static_cast<int>(current_presentation_runtime->overlays.size())
                                            : -1;
    };
}
