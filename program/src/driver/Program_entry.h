// The program's start on its first thread, in one fixed order: module and language, the thread model, the
// options, the launcher, the log, sound and physics, the intro, then the window, the device and the main
// loop; and the exit handler.
#pragma once

#include "program/src/shell/Config.h"
#include "program/src/driver/Launcher.h"

#include <cstdint>
#include <string>

class Program_application;
class Intro_player;
class Module_list;
class Named_mutex;

namespace platform {
class Dialog_backend;
}

// The version the log names and modules declare compatibility with.
constexpr const char* program_version = "0.800";
constexpr const char* log_file_name = "qor_log.txt";
constexpr const char* game_started_mutex_name = "has_game_started";

// Stacks of the worker threads.
constexpr std::size_t texture_loader_stack_size = 0x40000;

// What the program's entry has made before the start.
struct Start_up_objects {
    Program_application* application = nullptr;
    Module_list* modules = nullptr;
    Named_mutex* game_started_mutex = nullptr;
    platform::Dialog_backend* dialogs = nullptr; // null: no launcher can be shown
    Intro_player* intro_player = nullptr;        // null: no intro
};

struct Start_up_options {
    bool skip_launcher = false; // start the current module at once
    bool register_exit_handler = true;
    std::string arguments; // the program's whole command line, for the log
};

// Global start-up state read elsewhere.
extern std::uint64_t start_up_affinity_mask; // process-wide: as read at start
extern bool texture_loader_started; // process-wide: the loader thread was started and not yet stopped

// The exit code when the graphics system, the window or the device cannot be made (the message has been
// shown): a failed start must not look like a success to the caller.
constexpr int start_up_failed = 1;

// Runs the start and then the main loop; gives the main loop's exit code, 0 when the launcher or the
// language question ended the start, or start_up_failed. command_line holds the program's arguments
// joined by blanks.
int win_main(const char* command_line, const Start_up_objects& objects, const Start_up_options& options);

// The exit handler: frees the texture loader's queues; with the render thread still on, it takes the
// render lists for good so no frame is handed over while the process ends.
void release_at_exit();

// Stops every worker thread the start made (each wait bounded by 2000 ms). Runs before the program's
// entry returns, so that no thread outlives the global objects.
void stop_worker_threads();

// The module name a command line selects: the text after a leading "-sm ", blanks trimmed at both ends;
// empty for any other line and for a name that could leave the modules folder.
std::string module_name_from_command_line(const char* command_line);
// Why the module a command line names cannot be used ("" when it can, or when none is named):
// module_exists answers whether "Modules/<name>/module.ini" exists.
std::string module_choice_problem(const char* command_line, bool (*module_exists)(const char* name));

// The thread model: a texture loader thread (decided on the options as they stand before qor_config.txt
// is read) and a render thread of its own.
bool texture_loader_wanted(std::uint64_t affinity_mask, const Config& options);
bool render_thread_wanted(std::uint64_t affinity_mask, const Config& options);

// The language question of a first start on a Turkish system, on the dialogs shown before the game
// window, in the language string table's language; no dialogs answer no. Gives language_question_yes
// (the game switched to Turkish and starts again: the start ends) or language_question_no.
int ask_language_question(platform::Dialog_backend* dialogs);

// Puts the start-up state back (tests).
void reset_start_up_state();
