#include "program/src/app/Start_window_text.h"

#include "program/src/app/Game_data_wiring.h"
#include "program/src/data/Game.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_loader.h"
#include "program/src/shell/Shell_services.h"
#include "qor/render/Text_mesh.h"
#include "qor/render/qorFont.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>

namespace {

constexpr std::uint32_t status_colour = 0xFFBBAA22;

struct Start_text {
    void (*window_step)(float dt) = nullptr; // the start window's own step, run first
    void (*delete_windows)() = nullptr;
    bool built = false;
    bool closed = false; // another view took the window over: no text until the windows are deleted
    // Owned by the UI manager from the build until the screen is cleared.
    qorPopup* root = nullptr;
    qorWidget_base *title = nullptr, *welcome = nullptr, *status = nullptr;
    int shown_step = -1; // the loader step whose status the label shows
};

Start_text& start_text() {
    static Start_text text;
    return text;
}

bool root_is_shown(const Start_text& s) {
    return s.root &&
           std::find(UI_manager.roots.begin(), UI_manager.roots.end(), s.root) != UI_manager.roots.end();
}

// A text line across the band left..right (relative to the root), its first baseline at y.
qorWidget_base* add_line(qorPopup& root, float x, float y, float width, float height, float text_size,
                         std::uint32_t text_flags, std::uint32_t colour) {
    auto* line = new qorWidget_base;
    root.add_child(line);
    line->set_position(x, y);
    line->set_size(width, height);
    line->set_text_size(text_size, text_size);
    line->set_text_position(0.0f, 0.0f);
    line->set_color(colour);
    line->set_text_flags(text_flags);
    return line;
}

void build(Start_text& s) {
    s.built = true;
    UI_manager.clear_screen();
    s.root = new qorPopup(qorString("starting"));
    s.root->set_size(1.0f, 0.75f);
    UI_manager.add_root(s.root);
    s.title = add_line(*s.root, 0.05f, 0.62f, 0.9f, 0.07f, 0.06f, text_centred | text_wrap, 0xFFFFFFFF);
    s.welcome = add_line(*s.root, 0.05f, 0.54f, 0.9f, 0.05f, 0.025f, text_centred | text_wrap, 0xFFFFFFFF);
    // The loading screen's status line: along the bottom, centred, in its gold.
    s.status = add_line(*s.root, 0.0f, 0.025f, 1.0f, 0.04f, 0.03f, text_centred, status_colour);
    s.shown_step = -1;
}

void set_if_changed(qorWidget_base& widget, const qorString& text) {
    if (!(widget.display_text == text)) widget.set_text(text);
}

void update_with_text(float dt) {
    Start_text& s = start_text();
    if (s.window_step) s.window_step(dt);
    if (!ui_font || s.closed) return;
    if (!s.built) build(s);
    if (!root_is_shown(s)) {
        // Another screen cleared it: the widgets are gone.
        s.root = nullptr;
        s.title = s.welcome = s.status = nullptr;
        return;
    }
    set_if_changed(*s.title, current_module_name);
    set_if_changed(*s.welcome, language_string_table.get_text("ui_module_welcome"));
    // The label takes the loader's status when the step changes; the last one stays once it is done.
    if (const Module_loader* loader = start_window_loader(); loader && loader->load_step != s.shown_step) {
        s.shown_step = loader->load_step;
        s.status->set_text(loader->status_text);
    }
}

void delete_with_text() {
    Start_text& s = start_text();
    delete_start_window_text();
    s.closed = false;
    if (s.delete_windows) s.delete_windows();
}

} // namespace

void install_start_window_text() {
    Start_text& s = start_text();
    if (ui_service.update_current_window != update_with_text)
        s.window_step = ui_service.update_current_window;
    ui_service.update_current_window = update_with_text;
    if (ui_service.delete_all_windows != delete_with_text) s.delete_windows = ui_service.delete_all_windows;
    ui_service.delete_all_windows = delete_with_text;
}

void delete_start_window_text() {
    Start_text& s = start_text();
    // Closing the start window clears the screen, while the widgets' materials still exist.
    if (root_is_shown(s)) UI_manager.clear_screen();
    s.root = nullptr;
    s.title = s.welcome = s.status = nullptr;
    s.built = false;
    s.shown_step = -1;
}

void close_start_window_text() {
    delete_start_window_text();
    start_text().closed = true;
}
