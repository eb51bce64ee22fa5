#include "program/src/driver/Program_entry.h"

#include "platform/dialogs/Dialog.h"
#include "platform/system/User_folders.h"
#include "platform/system/Work_progress.h"
#include "program/src/driver/Program_application.h"
#include "program/src/driver/Frame_step.h"
#include "program/src/driver/Process_resources.h"
#include "program/src/driver/Program_dialogs.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_resources.h"
#include "program/src/driver/Framework_timer.h"
#include "program/src/driver/Intro_videos.h"
#include "program/src/driver/Language_question.h"
#include "program/src/driver/Main_loop.h"
#include "program/src/shell/Module_list.h"
#include "program/src/driver/Named_mutex.h"
#include "program/src/shell/Pending_join.h"
#include "program/src/shell/Render_command_queue.h"
#include "program/src/driver/Render_loop.h"
#include "program/src/shell/Render_sync.h"
#include "qor/core/App_globals.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Localisation.h"
#include "qor/core/Registry_settings.h"
#include "qor/core/Printable_text.h"
#include "qor/core/qorError.h"
#include "qor/core/qorThread.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/qorPhysics_manager.h"
#include "program/src/shell/Sound_manager.h"
#include "program/src/services/System_service.h"
#include "program/src/shell/Config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

std::uint64_t start_up_affinity_mask = 0;
bool texture_loader_started = false;

namespace {

constexpr std::size_t max_module_name_length = 100;

bool exit_handler_registered = false;

// The question's language is the language string table's; a new one starts the program again.
class Program_language_question_services : public Language_question_services {
  public:
    qorString get_text(const char* key) override { return language_string_table.get_text(key); }
    const char* language_code() override { return language_string_table.language_code().c_str(); }
    void set_language(const char* code) override { language_string_table.set_language(code, true); }
    bool restart_program() override { return ::restart_program(); }
};

// Folder names that stay inside "Modules/": printable, no separators, not hidden and not "." or "..".
bool is_plain_folder_name(const std::string& name) {
    if (name.empty() || name.size() > max_module_name_length || name[0] == '.') return false;
    for (const char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '/' || c == '\\') return false;
    }
    return true;
}

// The log restarts in the user's application data folder: the program folder may belong to another
// user or be shared by two installs. Only when that folder cannot be made does it fall back to the
// working folder, so that a start is never without its log.
void restart_log() {
    const std::string folder = app_globals.app_data_user_folder();
    if (!platform::make_folders(folder) ||
        Engine_log.open((folder + "/" + log_file_name).c_str(), false) != 0)
        Engine_log.open(log_file_name, false);
    Engine_log.set_auto_flush(true);
    Engine_log.write_c_string("Starting new log file.\n");
    Engine_log.write_c_string("Version: ");
    Engine_log.write_c_string(program_version);
    Engine_log.write_c_string("\n");
}

bool language_question_due() {
    if (!config.first_time || current_language_code == "tr") return false;
    const int locale = environment_locale();
    return locale == turkish_locale && platform::file_exists("languages/tr");
}

// The text after a leading "-sm ", blanks trimmed; whatever it holds.
std::string module_argument(const char* command_line) {
    if (!command_line || std::strncmp(command_line, "-sm ", 4) != 0) return {};
    std::string name = command_line + 4;
    const std::size_t first = name.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return name.substr(first, name.find_last_not_of(' ') - first + 1);
}

void log_line(const std::string& text) {
    Engine_log.write_c_string((text + "\n").c_str());
}

} // namespace

std::string module_name_from_command_line(const char* command_line) {
    const std::string name = module_argument(command_line);
    return is_plain_folder_name(name) ? name : std::string();
}

std::string module_choice_problem(const char* command_line, bool (*module_exists)(const char* name)) {
    const std::string name = module_argument(command_line);
    if (name.empty()) return {};
    if (!is_plain_folder_name(name))
        return "module \"" + printable_text(name, max_module_name_length) +
               "\" is not used: the name is not a folder name inside Modules/";
    if (!module_exists || !module_exists(name.c_str()))
        return "module \"" + name + "\" is not used: Modules/" + name + "/module.ini was not found";
    return {};
}

namespace {

// The module that runs, by its name and folder.
void log_module() {
    const char* name = current_module_name.c_str();
    if (!name || !*name)
        log_line("Module: none");
    else
        log_line(std::string("Module: ") + name + " (folder Modules/" + name + "/)");
}

// What the launcher needs, from the program's own parts.
class Program_launcher_services : public Launcher_services {
  public:
    qorString get_text(const char* key) override { return language_string_table.get_text(key); }
    const char* current_module_name() override { return ::current_module_name.c_str(); }
    bool set_current_module(const char* name) override { return choose_module(name); }
    bool read_module_version_bounds(const char* name, int& min, int& max) override {
        return ::read_module_version_bounds(name, min, max);
    }
    std::shared_ptr<const platform::Dialog_image> load_image(const std::string& path) override {
        return platform::load_dialog_image(path);
    }
    bool has_configuration_dialog() override { return true; }
    bool run_configuration_dialog() override { return run_program_configuration_dialog(); }
    void apply_graphics_defaults(Config& options, bool full) override {
        apply_machine_graphics_defaults(options, full);
    }
};

} // namespace

bool texture_loader_wanted(std::uint64_t affinity_mask, const Config& options) {
    return options.force_single_threading == 0 && affinity_mask > 7;
}

// Two processors (mask 3) keep rendering on the first thread; three or more give it a thread of its own.
bool render_thread_wanted(std::uint64_t affinity_mask, const Config& options) {
    return options.force_single_threading == 0 && affinity_mask > 3;
}

void release_at_exit() {
    if (texture_loader_started && config.use_ondemand_textures && config.use_ondemand_textures_mt)
        release_texture_loader_queues();
    if (render_thread_enabled) render_list_lock.lock(); // never released: the process is ending
}

void stop_worker_threads() {
    stop_render_thread();
    if (texture_loader_started) stop_texture_loader_thread();
    texture_loader_started = false;
}

int ask_language_question(platform::Dialog_backend* dialogs) {
    if (!dialogs) return language_question_no;
    Program_language_question_services services;
    return run_language_question(*dialogs, services);
}

int win_main(const char* command_line, const Start_up_objects& objects, const Start_up_options& options) {
    Program_application* app = objects.application;
    bool go_on = true;

    // "-sm <module>" selects a module that has a module.ini. A name that cannot be used is said, here and
    // in the log once it is open; the current module stays.
    const std::string module_problem = module_choice_problem(command_line, ::module_exists);
    const std::string module = module_name_from_command_line(command_line);
    if (module_problem.empty() && !module.empty()) choose_module(module.c_str());
    if (!module_problem.empty()) std::fprintf(stderr, "sorvantel: %s\n", module_problem.c_str());

    // The language.
    language_string_table.set_language("en", false);
    load_language_files("");
    // A quit asked for during the start-up ends it at the launcher: until then each step of the start-up
    // is progress towards the end for the shutdown's watch.
    platform::note_work_progress();

    // Achievements. (The edit-mode text control library and the dialog skin kit have nothing to set up
    // here.) The exit handler.
    start_achievements();
    if (options.register_exit_handler && !exit_handler_registered) {
        exit_handler_registered = true;
        std::atexit(release_at_exit);
    }

    // Until the render thread exists the first thread is both.
    set_main_thread_id(current_thread_id());
    set_render_thread_id(current_thread_id());

    // The texture loader, decided before qor_config.txt is read.
    start_up_affinity_mask = system_affinity_mask();
    config.use_ondemand_textures_mt = texture_loader_wanted(start_up_affinity_mask, config) ? 1 : 0;
    if (config.use_ondemand_textures && config.use_ondemand_textures_mt)
        texture_loader_started = start_texture_loader_thread();

    // The graphics system.
    render_thread_enabled = false;
    if (!app || app->create_direct3d() < 0) {
        stop_worker_threads();
        return start_up_failed;
    }
    platform::note_work_progress();

    // The options (there is no vendor interface to probe first).
    load_config(config);

    // The language question, then the launcher.
    bool question_ended_start = false;
    bool played_from_launcher = false;
    if (language_question_due() && ask_language_question(objects.dialogs) == language_question_yes) {
        question_ended_start = true;
        go_on = false;
    }
    // A join that waits for its module goes on without the launcher.
    if (!question_ended_start && !options.skip_launcher && !pending_join.active && objects.dialogs &&
        objects.modules) {
        Program_launcher_services launcher;
        if (run_launcher(*objects.dialogs, *objects.modules, launcher) == launcher_result_play)
            played_from_launcher = true;
        else
            go_on = false;
    }

    platform::note_work_progress();
    // Wait for any other start to pass the same point.
    if (objects.game_started_mutex && objects.game_started_mutex->lock())
        objects.game_started_mutex->unlock();

    // The options again (the configuration dialog may have written them).
    load_config(config);
    apply_machine_graphics_defaults(config, false);

    // The render thread, decided on the options of the file.
    if (!(render_thread_wanted(start_up_affinity_mask, config) && start_render_thread())) {
        set_render_thread_id(main_thread_id());
        set_thread_name(current_thread_id(), "Main & DirectX(!) Thread");
    }
    platform::note_work_progress();

    // The log, sound, the timer, physics.
    restart_log();
    if (!options.arguments.empty()) log_line("Command line: " + options.arguments);
    if (!module_problem.empty()) log_line("Warning: " + module_problem);
    init_sound();
    framework_timer.frequency();
    physics_manager().init();
    platform::note_work_progress();

    // Quit when the launcher or the language question said so.
    if (!go_on) {
        stop_worker_threads();
        platform::note_work_progress();
        release_at_exit();
        platform::note_work_progress();
        log_line(game_quit_requested ? "Quit requested before the game started: the program ends."
                                     : "The launcher was left without playing: the program ends.");
        Engine_log.write_c_string("\nClosing log file... ");
        log_line("OK!");
        Engine_log.close_output();
        return 0;
    }
    log_module();

    // Frame pacing; a frame rate of 0 or less sets no limit.
    app->min_frame_time = config.max_framerate > 0 ? 1.0f / static_cast<float>(config.max_framerate) : 0.0f;
    app->start_fullscreen = config.start_windowed == 0;

    // The intro.
    if (objects.intro_player) play_intro_videos(*objects.intro_player);

    // The window and the device.
    if (app->create_window() < 0) {
        stop_worker_threads();
        return start_up_failed;
    }
    if (app->window) app->window->raise();
    if (app->create() < 0) {
        stop_worker_threads();
        return start_up_failed;
    }
    log_line(std::string("Window: ") + (app->windowed ? "windowed " : "full screen ") +
             std::to_string(app->present_params.back_buffer_width) + "x" +
             std::to_string(app->present_params.back_buffer_height));
    // Only a module that has started is remembered for the next start.
    if (played_from_launcher) {
        if (const char* name = current_module_name.c_str(); *name)
            registry_settings.write_string(Module_list::last_module_value, name);
    }

    // The first frame resets the device; the machine goes into the log.
    request_device_reset();
    {
        Named_device_lock guard("the graphics device to write the system report");
        const std::string report = system_report();
        if (!report.empty()) Engine_log.write_c_string(report.c_str());
    }

    // The main loop.
    const int exit_code = run_main_loop(*app);
    stop_worker_threads();
    return exit_code;
}

void reset_start_up_state() {
    start_up_affinity_mask = 0;
    texture_loader_started = false;
    intro_video_state = intro_not_started;
}
