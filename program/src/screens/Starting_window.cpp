#include "program/src/screens/Starting_window.h"

#include "program/src/data/Game.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_loader.h"
#include "program/src/screens/Window_builders.h"
#include "qor/core/Engine_log.h"
#include "qor/render/qorFont.h"
#include "qor/ui/Widget_builders.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <chrono>
#include <string>

Starting_window_hooks starting_window_hooks;

namespace {

constexpr std::uint32_t status_colour = 0xFFBBAA22;
constexpr std::uint32_t text_centred = 0x10;
constexpr std::uint32_t text_wrap = 0x100;

std::uint32_t milliseconds_now() {
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

qorWidget_base* add_line(qorPopup& root, float x, float y, float width, float height, float text_size,
                         std::uint32_t flags, std::uint32_t colour) {
    qorWidget_base* line = add_text_label(root, qorString(), x, y, width, height);
    line->set_text_size(text_size, text_size);
    line->set_text_position(0.0f, 0.0f);
    line->set_color(colour);
    line->set_text_flags(flags);
    return line;
}

void set_if_changed(qorWidget_base& widget, const qorString& text) {
    if (!(widget.display_text == text)) widget.set_text(text);
}

} // namespace

Starting_window* starting_window() {
    return static_cast<Starting_window*>(window_manager.window(window_starting));
}

Starting_window::Starting_window() : loader(std::make_unique<Module_loader>()) {}

Starting_window::~Starting_window() {
    delete_game();
}

void Starting_window::build() {
    UI_manager.clear_screen();
    root = add_window_root("starting", false);
    title_label = add_line(*root, 0.05f, 0.62f, 0.9f, 0.07f, 0.06f, text_centred | text_wrap, 0xFFFFFFFF);
    welcome_label = add_line(*root, 0.05f, 0.54f, 0.9f, 0.05f, 0.025f, text_centred | text_wrap, 0xFFFFFFFF);
    status_label = add_line(*root, 0.0f, 0.025f, 1.0f, 0.04f, 0.03f, text_centred, status_colour);
    shown_step = -1;
    start_time = milliseconds_now();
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
    title_label = welcome_label = status_label = nullptr;
}

void Starting_window::update(float) {
    if (loader) {
        if (loader->load_module_step()) {
            game = loader->take_game();
            loader.reset();
            Engine_log.write_c_string("Finished All...\n");
            if (starting_window_hooks.module_loaded) starting_window_hooks.module_loaded();
            // The module may have opened another window.
            if (window_manager.current_window() != this) return;
        }
    } else if (starting_window_hooks.loaded_frame) {
        starting_window_hooks.loaded_frame(game);
        if (window_manager.current_window() != this) return;
    }
    if (!root || !ui_font) return;
    set_if_changed(*title_label, current_module_name);
    set_if_changed(*welcome_label, language_string_table.get_text("ui_module_welcome"));
    // The label takes the loader's status when the step changes; the last one stays once it is done.
    if (loader && loader->load_step != shown_step) {
        shown_step = loader->load_step;
        status_label->set_text(loader->status_text);
    }
}

void Starting_window::close() {
    start_time = milliseconds_now() - start_time;
    root = nullptr;
    title_label = welcome_label = status_label = nullptr;
    close_and_clear_screen();
    Engine_log.write_c_string(("loading time: " + std::to_string(start_time) + "\n").c_str());
}

void Starting_window::delete_game() {
    if (current_game == game.get() || (loader && current_game == loader->game.get())) current_game = nullptr;
    game.reset();
}
