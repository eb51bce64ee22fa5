#include "program/src/app/Program_hooks.h"

#include "platform/dialogs/Dialog.h"
#include "platform/window/Window.h"
#include "program/src/app/Input_wiring.h"
#include "program/src/app/Multiplayer_wiring.h"
#include "program/src/app/Render_wiring.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Module_folders.h"
#include "program/src/shell/CD3DApplication.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Frame_step.h"
#include "program/src/shell/Program_entry.h"
#include "program/src/shell/Main_loop.h"
#include "program/src/shell/Shell_services.h"
#include "program/src/shell/Sound_manager.h"
#include "qor/core/qorError.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

platform::Window_system* window_system = nullptr;

// module.ini's declared versions; the keys it lacks leave the values as they are.
bool read_module_version_bounds(const char* name, int& min, int& max) {
    if (!is_safe_module_name(name)) return false;
    std::FILE* file = open_game_file(std::string("Modules/") + name + "/module.ini", "r");
    if (!file) return false;
    auto table = std::make_unique<Ini_pair_table>();
    table->read_file(file);
    std::fclose(file);
    const int min_index = table->find_key("works_with_version_min");
    if (min_index >= 0) min = ini_int(table->pairs[min_index].value.c_str());
    const int max_index = table->find_key("works_with_version_max");
    if (max_index >= 0) max = ini_int(table->pairs[max_index].value.c_str());
    return true;
}

void reload_language_tables() {
    language_string_table.clear();
    load_language_files("");
    load_language_files(current_module_path.c_str());
}

} // namespace

void install_program_hooks(platform::Window_system& windows) {
    window_system = &windows;
    install_config_hooks();
    install_language_table_hooks();

    Error_report_hooks errors;
    errors.set_main_window_visible = [](bool visible) {
        if (application && application->window) {
            if (visible)
                application->window->show();
            else
                application->window->hide();
        }
    };
    errors.get_cursor_visible = [] { return window_system->cursor_visible(); };
    errors.show_cursor = [](bool visible) { window_system->set_cursor_visible(visible); };
    set_error_report_hooks(errors);

    shell_services.module_name = [] { return current_module_name.c_str(); };
    shell_services.localised_text = [](const char* key) -> const char* {
        const qorString* text = language_string_table.find_translation(key);
        return text ? text->c_str() : nullptr;
    };

    Start_up_hooks& start = start_up_hooks;
    start.module_exists = module_exists;
    start.set_current_module = choose_module;
    start.set_language = [](const char* code) { language_string_table.set_language(code, false); };
    start.load_language_files = load_language_files;
    start.launcher.get_text = [](const char* key) { return language_string_table.get_text(key); };
    start.launcher.current_module_name = [] { return current_module_name.c_str(); };
    start.launcher.set_current_module = choose_module;
    start.launcher.read_module_version_bounds = read_module_version_bounds;
    start.launcher.load_image = platform::load_dialog_image;
    start.start_texture_loader = start_texture_loader;
    start.stop_texture_loader = stop_texture_loader;
    start.release_texture_loader_queues = release_texture_loader_queues;
    start.init_sound = init_sound;
    main_loop_hooks.close_sound = close_sound;
    frame_step_hooks.sound_update = sound_update;
    sound_manager.hooks.focus_main_window = [] {
        if (application && application->window) application->window->raise();
    };

    install_render_hooks();
    install_resource_hooks();
    install_input_hooks(windows);
    install_multiplayer_hooks();

    frame_step_hooks.load_game_variables = load_game_variables;
    frame_step_hooks.reload_language_tables = reload_language_tables;
}
