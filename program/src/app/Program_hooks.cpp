#include "program/src/app/Program_hooks.h"

#include "platform/achievements/Local_achievement_store.h"
#include "platform/dialogs/Dialog.h"
#include "platform/system/System_info.h"
#include "platform/window/Window.h"
#include "program/src/app/Game_application.h"
#include "program/src/app/Campaign_wiring.h"
#include "program/src/app/Game_data_wiring.h"
#include "program/src/app/Input_wiring.h"
#include "program/src/editmode/Edit_mode_wiring.h"
#include "program/src/app/Battle_wiring.h"
#include "program/src/app/Mission_wiring.h"
#include "program/src/app/Multiplayer_wiring.h"
#include "program/src/app/Render_wiring.h"
#include "program/src/app/Scene_wiring.h"
#include "program/src/app/Screen_wiring.h"
#include "program/src/app/Video_option_wiring.h"
#include "program/src/app/Start_window.h"
#include "program/src/app/Ui_wiring.h"
#include "program/src/data/Game.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Troop.h"
#include "program/src/script/Game_scripts.h"
#include "program/src/shell/Achievement_manager.h"
#include "program/src/shell/CD3DApplication.h"
#include "program/src/shell/Module_paths.h"
#include "program/src/shell/Render_sync.h"
#include "program/src/shell/System_report.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Configuration_dialog.h"
#include "program/src/shell/Device_settings_dialog.h"
#include "program/src/shell/Language_question.h"
#include "program/src/shell/Frame_step.h"
#include "program/src/shell/Program_entry.h"
#include "program/src/shell/Main_loop.h"
#include "program/src/shell/Shell_services.h"
#include "qor/core/App_globals.h"
#include "program/src/shell/Sound_manager.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorError.h"
#include "qor/scene/qorPhysics_manager.h"

#include <cstdio>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace {

platform::Window_system* window_system = nullptr;

// module.ini's declared versions; the keys it lacks leave the values as they are.
bool read_module_version_bounds(const char* name, int& min, int& max) {
    if (!is_safe_module_name(name)) return false;
    const std::string path = module_file_path(name, "module.ini");
    std::FILE* file = open_game_file(path, "r");
    if (!file) return false;
    auto table = std::make_unique<Ini_pair_table>();
    table->read_file(file, path.c_str());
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

// The statistics service on this machine: the user's achievements.txt, written off the frame.
std::unique_ptr<platform::Local_achievement_store> achievement_store;

void start_achievements() {
    if (!achievement_store)
        achievement_store = std::make_unique<platform::Local_achievement_store>(
            app_globals.app_data_user_folder() + "/" + platform::achievements_file_name,
            achievement_manager.service_names(),
            [](const std::string& text) { Engine_log.write_c_string((text + "\n").c_str()); });
    achievement_manager.start(achievement_store.get());
}

void shutdown_achievements() {
    achievement_manager.start(nullptr);
    achievement_store.reset(); // writes what the last store left
}

void install_achievement_hooks() {
    achievement_service.start_achievements = start_achievements;
    achievement_service.run_achievement_callbacks = [] { achievement_manager.run_callbacks(); };
    achievement_service.shutdown_achievements = shutdown_achievements;
    achievement_service.unlock_achievement = [](int n) { achievement_manager.unlock(n); };
}

// The display memory: what the GL driver tells of the first adapter, else what the kernel's DRM
// driver publishes; none when neither tells.
std::optional<std::uint64_t> video_memory_bytes(const platform::System_info& info) {
    if (application && application->gfx && !application->gfx->adapters().empty()) {
        const std::int64_t bytes = application->gfx->adapters().front().video_memory_bytes;
        if (bytes > 0) return static_cast<std::uint64_t>(bytes);
    }
    return info.video_memory_bytes;
}

// The machine for the log; the GPU part once the device exists.
std::string system_report() {
    const platform::System_info info = platform::read_system_info("/");
    Gpu_report gpu;
    gpu.available_texture_mb = -1; // the device does not tell
    const bool with_device = application && application->gfx && application->device;
    if (with_device) {
        for (const platform::Gfx_adapter_info& a : application->gfx->adapters()) {
            Gpu_adapter_report r;
            r.driver = a.driver_version;
            r.description = a.description;
            if (a.video_memory_bytes > 0)
                r.video_memory_mb = static_cast<int>(a.video_memory_bytes >> 20);
            else if (info.video_memory_bytes)
                r.video_memory_mb = static_cast<int>(*info.video_memory_bytes >> 20);
            gpu.adapters.push_back(r);
        }
    }
    return build_system_report(info, with_device ? &gpu : nullptr);
}

void graphics_defaults(Config& options, bool full) {
    const std::optional<std::uint64_t> memory = video_memory_bytes(platform::read_system_info("/"));
    Threaded_lock_guard guard(device_lock);
    apply_graphics_defaults(options, full, memory ? platform::video_memory_text(*memory) : std::string());
}

platform::Dialog_backend* program_dialogs = nullptr;

int language_question() {
    if (!program_dialogs) return language_question_no;
    Language_question_services services;
    services.get_text = [](const char* key) { return language_string_table.get_text(key); };
    services.language_code = [] { return language_string_table.language_code().c_str(); };
    services.set_language = [](const char* code) { language_string_table.set_language(code, true); };
    services.restart_program = restart_program;
    return run_language_question(*program_dialogs, services);
}

bool configuration_dialog() {
    if (!program_dialogs) return false;
    Configuration_services services;
    services.get_text = [](const char* key) { return language_string_table.get_text(key); };
    services.language_code = [] { return language_string_table.language_code().c_str(); };
    services.set_language = [](const char* code_or_name) {
        return language_string_table.set_language(code_or_name, true);
    };
    services.restart_program = restart_program;
    services.apply_graphics_defaults = graphics_defaults;
    const platform::Gfx_system* gfx = application ? application->gfx.get() : nullptr;
    return run_configuration_dialog(*program_dialogs, gfx, services);
}

bool device_settings_dialog(CD3DApplication& app, Device_settings& windowed_settings,
                            Device_settings& fullscreen_settings, bool& windowed) {
    return program_dialogs && run_device_settings_dialog(*program_dialogs, app.adapters, windowed_settings,
                                                         fullscreen_settings, windowed);
}

void install_system_hooks() {
    dialog_service.language_question = language_question;
    dialog_service.device_settings_dialog = device_settings_dialog;
    system_service.build_system_report = system_report;
    system_service.apply_graphics_defaults = graphics_defaults;
    launcher_services.apply_graphics_defaults = graphics_defaults;
    launcher_services.run_configuration_dialog = configuration_dialog;
}

} // namespace

void set_program_dialogs(platform::Dialog_backend* dialogs) {
    program_dialogs = dialogs;
}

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

    module_service.module_name = [] { return current_module_name.c_str(); };
    // The console's cheat menu line runs its game script with the values as script parameters.
    app_globals.hooks.call_game_script_2 = [](int code, std::int64_t first, std::int64_t second) {
        return call_game_script_2(code, static_cast<std::int32_t>(first), static_cast<std::int32_t>(second));
    };

    // The player's troop as the text templates name it; its texts live as long as the game.
    app_globals.hooks.player_troop = [](Template_troop& troop) {
        const Troop* record = current_game ? current_game->troop_record(current_game->player_troop) : nullptr;
        if (!record) return false;
        troop.custom_name = record->custom_name != 0;
        troop.name = record->name.c_str();
        troop.id = record->id.c_str();
        troop.flags = static_cast<std::uint32_t>(record->flags);
        return true;
    };
    module_service.module_exists = module_exists;
    module_service.set_current_module = choose_module;
    language_service.set_language = [](const char* code) { language_string_table.set_language(code, false); };
    language_service.load_language_files = load_language_files;
    launcher_services.get_text = [](const char* key) { return language_string_table.get_text(key); };
    launcher_services.current_module_name = [] { return current_module_name.c_str(); };
    launcher_services.set_current_module = choose_module;
    launcher_services.read_module_version_bounds = read_module_version_bounds;
    launcher_services.load_image = platform::load_dialog_image;
    resource_service.start_texture_loader = start_texture_loader;
    resource_service.stop_texture_loader = stop_texture_loader;
    resource_service.release_texture_loader_queues = release_texture_loader_queues;
    sound_service.init_sound = init_sound;
    sound_service.close_sound = close_sound;
    sound_service.sound_update = sound_update;
    physics_service.init_physics = [] { physics_manager.init(); };
    physics_service.shutdown_physics = [] { physics_manager.shutdown(); };
    sound_manager.hooks.focus_main_window = [] {
        if (application && application->window) application->window->raise();
    };

    install_render_hooks();
    install_module_switch_hooks();
    install_resource_hooks();
    install_input_hooks(windows);
    install_achievement_hooks();
    install_system_hooks();
    install_multiplayer_hooks();
    install_mission_hooks();
    install_prop_instance_hooks();
    install_battle_hooks();
    install_edit_mode();
    install_game_data_hooks();
    install_campaign_hooks();
    install_ui_hooks();
    install_screen_hooks();
    install_video_option_hooks();
    install_start_window(); // the start-up window's backdrop

    campaign_service.load_game_variables = load_game_variables;
    language_service.reload_language_tables = reload_language_tables;
}
