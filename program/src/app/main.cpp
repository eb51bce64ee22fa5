// The program's entry: reads its own options, chooses the window and graphics backends, wires the hooks
// and runs the start-up, whose main loop lasts until the window closes.
#include "platform/dialogs/Dialog.h"
#include "platform/gfx/Null_gfx.h"
#include "platform/sound/Null_sound.h"
#include "platform/window/Message_box.h"
#include "platform/window/Null_window.h"
#include "program/src/app/Game_application.h"
#include "program/src/app/Global_objects.h"
#include "program/src/app/Input_wiring.h"
#include "program/src/app/Program_hooks.h"
#include "program/src/app/Service_wiring.h"
#include "program/src/shell/Frame_step.h"
#include "program/src/shell/Intro_videos.h"
#include "program/src/shell/Main_loop.h"
#include "program/src/shell/Program_entry.h"
#include "program/src/shell/Sound_manager.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr const char* usage =
    "Usage: sorvantel [--skip-launcher] [--headless] [--quit-after-frames=N] [-sm <module>]\n"
    "  --skip-launcher          start the module chosen last (or the one -sm names) without the launcher\n"
    "  --headless               run without a window or graphics device (implies --skip-launcher)\n"
    "  --quit-after-frames=N    close the program after N frames\n"
    "  -sm <module>             run the module in Modules/<module>/\n";

struct Program_options {
    bool skip_launcher = false;
    bool headless = false;
    int quit_after_frames = 0;
    std::string command_line; // what is left, joined by blanks
};

bool parse_options(int argc, char** argv, Program_options& options) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--skip-launcher") == 0) {
            options.skip_launcher = true;
        } else if (std::strcmp(arg, "--headless") == 0) {
            options.headless = true;
            options.skip_launcher = true;
        } else if (std::strncmp(arg, "--quit-after-frames=", 20) == 0) {
            char* end = nullptr;
            const long n = std::strtol(arg + 20, &end, 10);
            if (!*(arg + 20) || *end || n < 1 || n > 1000000000) return false;
            options.quit_after_frames = static_cast<int>(n);
        } else if (std::strcmp(arg, "--help") == 0 || std::strncmp(arg, "--", 2) == 0) {
            return false;
        } else {
            if (!options.command_line.empty()) options.command_line += ' ';
            options.command_line += arg;
        }
    }
    return true;
}

std::unique_ptr<platform::Gfx_system> null_gfx(platform::Window_system&, platform::Gfx_status& status) {
    status = platform::Gfx_status::ok;
    return std::make_unique<platform::Null_gfx_system>();
}

void quit_on_signal(int) {
    game_quit_requested = true;
}

} // namespace

int main(int argc, char** argv) {
    Program_options options;
    if (!parse_options(argc, argv, options)) {
        std::fputs(usage, stderr);
        return 2;
    }

    std::unique_ptr<platform::Window_system> windows;
    if (options.headless) {
        windows = std::make_unique<platform::Null_window_system>();
        game_application.gfx_factory = null_gfx;
        // No sound card is assumed: sound runs on the null system, which never fails to set up.
        sound_manager.hooks.create_system = [] {
            return std::unique_ptr<platform::Sound_system>(std::make_unique<platform::Null_sound_system>());
        };
    } else {
        std::string error;
        windows = platform::create_sdl_window_system(&error);
        if (!windows) {
            platform::show_message_box("Sorvantel!", ("The program cannot open a window: " + error).c_str(),
                                       platform::Box_icon::error);
            return 1;
        }
    }
    game_application.window_system = windows.get();
    install_program_hooks(*windows);
    // A wiring lost on the way shows here as well as in the test of the real wiring.
    for (const std::string& name : unwired_service_entries())
        std::fprintf(stderr, "sorvantel: service entry %s is not wired\n", name.c_str());
    std::signal(SIGINT, quit_on_signal);
    std::signal(SIGTERM, quit_on_signal);
    quit_after_frames = options.quit_after_frames;

    std::unique_ptr<platform::Dialog_backend> dialogs;
    if (!options.skip_launcher) {
        std::string error;
        dialogs = platform::create_imgui_dialog_backend(*windows, &error);
        if (!dialogs)
            std::fprintf(stderr, "sorvantel: no launcher (%s); starting the module chosen last\n",
                         error.c_str());
    }

    Process_intro_player intro;
    Start_up_objects objects;
    objects.application = &game_application;
    objects.modules = &module_list;
    objects.game_started_mutex = &game_started_mutex();
    objects.dialogs = dialogs.get();
    objects.intro_player = &intro;
    Start_up_options start;
    start.skip_launcher = options.skip_launcher;
    const int exit_code = win_main(options.command_line.c_str(), objects, start);

    // The window system goes before the global objects do.
    release_input_devices();
    dialogs.reset();
    game_application.device.reset();
    game_application.gfx.reset();
    game_application.window.reset();
    game_application.window_system = nullptr;
    windows.reset();
    return exit_code;
}
