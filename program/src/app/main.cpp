// The program's entry: reads its own options, chooses the window and graphics backends, wires the hooks
// and runs the start-up, whose main loop lasts until the window closes.
#include "platform/dialogs/Dialog.h"
#include "platform/dialogs/Dialog_layer.h"
#include "platform/gfx/Null_gfx.h"
#include "platform/system/Work_progress.h"
#include "platform/window/Message_box.h"
#include "platform/window/Null_window.h"
#include "program/src/missions/Battle_weather.h"
#include "program/src/app/Screen_wiring.h"
#include "program/src/app/Ai_mesh_view.h"
#include "program/src/app/Campaign_wiring.h"
#include "program/src/app/Game_application.h"
#include "program/src/app/Global_objects.h"
#include "program/src/app/Input_wiring.h"
#include "program/src/app/Multiplayer_wiring.h"
#include "program/src/app/Program_hooks.h"
#include "program/src/app/Scene_viewer.h"
#include "program/src/app/Widget_gallery.h"
#include "program/src/app/Service_wiring.h"
#include "program/src/app/Window_options.h"
#include "program/src/data/Site.h"
#include "program/src/editmode/Edit_mode_wiring.h"
#include "qor/core/App_globals.h"
#include "program/src/screens/Starting_window.h"
#include "program/src/shell/Debug_menu.h"
#include "program/src/shell/Dialog_layer_host.h"
#include "program/src/shell/Frame_step.h"
#include "program/src/shell/Intro_videos.h"
#include "program/src/shell/Main_loop.h"
#include "program/src/shell/Program_entry.h"
#include "program/src/shell/Render_command_queue.h"
#include "program/src/shell/Shutdown_watch.h"
#include "program/src/shell/Sound_manager.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr const char* usage =
    "Usage: sorvantel [--skip-launcher] [--headless] [--quit-after-frames=N [--screenshot=FILE]] [-sm "
    "<module>] [--scene [<id>] [--ai-mesh]] [--widgets[=<page>]] [--presentation <id>] [--campaign]\n"
    "       [--window <id>] [--menu <id>] [--battle [<scene id>]] [--weather=<hour>[,rain]] "
    "[--edit [<scene id>]] "
    "[--host[=<scene>,<template>]]\n"
    "       [--join=<address>[:<port>] --name=<name>]\n"
    "  --skip-launcher          start the module chosen last (or the one -sm names) without the launcher\n"
    "  --headless               run without a window or graphics device (implies --skip-launcher)\n"
    "  --quit-after-frames=N    close the program after N drawn frames\n"
    "  --screenshot=FILE        write the last of those frames to FILE (PNG) before closing\n"
    "  -sm <module>             run the module in Modules/<module>/\n"
    "  --scene [<id>]           view the module's scene <id> (without one, its first scene) with a\n"
    "                           circling camera\n"
    "  --widgets[=<page>]       a gallery of the UI's widgets over the scene viewer's scene, opened on\n"
    "                           its page controls (the default), troops or inventory\n"
    "  --presentation <id>      show the module's presentation <id> (a name in presentations.txt) in the\n"
    "                           presentation window once the module has loaded\n"
    "  --window <id>            open game window <id> over the new game once the module has loaded\n"
    "  --menu <id>              open the game menu window on the module's menu <id> (a name in\n"
    "                           menus.txt) once the module has loaded; with --campaign in place of\n"
    "                           the map, over the new campaign\n"
    "  --battle [<scene id>]    fight the bundled battle against the marsh raiders on the scene (without\n"
    "                           one, scn_marsh_field) in the battle screen once the module has loaded;\n"
    "                           Tab leaves it; with --headless every agent fights under the AI until\n"
    "                           a side has nobody standing (600 s at most), the tally is printed and\n"
    "                           the program ends\n"
    "  --weather=<hour>[,rain]  battles at that hour (0-23), in heavy rain when ',rain' follows\n"
    "  --edit [<scene id>]      the battle --battle starts, with the scene editor switched on (for this\n"
    "                           run only): its dialog in the window, Ctrl+E leaves it\n"
    "  --ai-mesh                with --scene: show the scene's navigation mesh, the face under the\n"
    "                           figure picked out\n"
    "  --campaign               start a new campaign once the module is loaded (its map's counts go to\n"
    "                           the log)\n"
    "  --host[=<scene>,<template>]  host a network battle on UDP port 7240 (default scn_marsh_field with\n"
    "                           mp_skirmish); with --headless a dedicated host, whose own slot has no\n"
    "                           agent; joining players give the password server_password= of the\n"
    "                           multiplayer settings (Multiplayer.txt) when it is set; no launcher\n"
    "  --join=<address>[:<port>]  join the network battle of a host (port 7240 when not given) with the\n"
    "                           password in SORVANTEL_JOIN_PASSWORD; the program ends when the link ends;\n"
    "                           no launcher (the module -sm names, or the one chosen last)\n"
    "  --name=<name>            the player name --join joins with (letters, digits and _ [ ] * - ~)\n"
    "  -h, --help               show this help and exit\n"
    "  --version                show the program's version and exit\n";

constexpr const char* no_display_message = "no display: set DISPLAY, or run with --headless";

struct Program_options {
    bool skip_launcher = false;
    bool headless = false;
    bool help = false;
    bool version = false;
    int quit_after_frames = 0;
    std::string screenshot;   // --screenshot's file
    std::string module;       // -sm's value, as given
    bool scene = false;       // --scene: the scene viewer
    bool campaign = false;    // --campaign: a new campaign after the module loads
    std::string scene_id;     // its scene, empty for the module's first
    bool widgets = false;     // --widgets: the widget gallery over the viewer
    int widgets_page = 13;    // the gallery's page shown first
    bool ai_mesh = false;     // --ai-mesh: the viewer shows the scene's navigation mesh
    std::string presentation; // --presentation's id: the presentation window
    std::string window;       // --window's id
    std::string menu;         // --menu's id
    bool battle = false;      // --battle: the bundled battle
    bool edit = false;        // --edit: that battle in edit mode
    std::string battle_scene; // its scene, empty for the marsh field
    bool host = false;        // --host: a network battle hosted here
    std::string host_scene = "scn_marsh_field";
    std::string host_template = "mp_skirmish";
    std::string join_address; // --join's server
    int join_port = 7240;
    std::string name;      // --name
    std::string arguments; // the whole command line, for the log
};

// Fills options; on a bad argument gives false with the complaint in error.
bool parse_options(int argc, char** argv, Program_options& options, std::string& error) {
    for (int i = 0; i < argc; ++i) {
        if (i > 0) options.arguments += ' ';
        options.arguments += argv[i];
    }
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        constexpr std::string_view frames_option = "--quit-after-frames=";
        constexpr std::string_view screenshot_option = "--screenshot=";
        if (arg == "--skip-launcher") {
            options.skip_launcher = true;
        } else if (arg == "--headless") {
            options.headless = true;
            options.skip_launcher = true;
        } else if (arg == "--campaign") {
            options.campaign = true;
        } else if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg.rfind(frames_option, 0) == 0) {
            const std::string value = arg.substr(frames_option.size());
            char* end = nullptr;
            const long n = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end || n < 1 || n > 1000000000) {
                error = "--quit-after-frames needs a whole number from 1 to 1000000000, not '" + value + "'";
                return false;
            }
            options.quit_after_frames = static_cast<int>(n);
        } else if (arg.rfind("--weather=", 0) == 0) {
            const std::string value = arg.substr(10);
            char* end = nullptr;
            const long hour = std::strtol(value.c_str(), &end, 10);
            const std::string rest = end ? end : "";
            if (value.empty() || end == value.c_str() || hour < 0 || hour > 23 ||
                (!rest.empty() && rest != ",rain")) {
                error = "--weather needs an hour from 0 to 23, then ',rain' or nothing, not '" + value + "'";
                return false;
            }
            battle_weather_request.hour = static_cast<float>(hour);
            battle_weather_request.rain = !rest.empty();
        } else if (arg.rfind(screenshot_option, 0) == 0) {
            options.screenshot = arg.substr(screenshot_option.size());
            if (options.screenshot.empty()) {
                error = "--screenshot needs a file name";
                return false;
            }
        } else if (arg == "-sm") {
            // A following option is not a module name: the value is missing.
            if (i + 1 >= argc || argv[i + 1][0] == '\0' || argv[i + 1][0] == '-') {
                error = "-sm needs a module name";
                return false;
            }
            options.module = argv[++i];
        } else if (arg == "--scene" || arg.rfind("--scene=", 0) == 0) {
            options.scene = true;
            if (arg.size() > 7)
                options.scene_id = arg.substr(8);
            else if (i + 1 < argc && argv[i + 1][0] != '-')
                options.scene_id = argv[++i];
            // The id names a file of the module: no paths.
            if (!options.scene_id.empty() && !is_safe_scene_id(options.scene_id.c_str())) {
                error = "--scene needs a scene id of letters, digits, '_' and '-', not '" + options.scene_id +
                        "'";
                return false;
            }
        } else if (arg == "--battle" || arg.rfind("--battle=", 0) == 0 || arg == "--edit" ||
                   arg.rfind("--edit=", 0) == 0) {
            options.battle = true;
            const bool edit = arg.rfind("--edit", 0) == 0;
            options.edit = options.edit || edit;
            const std::size_t name_length = edit ? 6 : 8;
            if (arg.size() > name_length)
                options.battle_scene = arg.substr(name_length + 1);
            else if (i + 1 < argc && argv[i + 1][0] != '-')
                options.battle_scene = argv[++i];
            if (!options.battle_scene.empty() && !is_safe_scene_id(options.battle_scene.c_str())) {
                error = std::string(edit ? "--edit" : "--battle") +
                        " needs a scene id of letters, digits, '_' and '-', not '" + options.battle_scene +
                        "'";
                return false;
            }
        } else if (arg == "--presentation" || arg.rfind("--presentation=", 0) == 0) {
            if (arg.size() > 14)
                options.presentation = arg.substr(15);
            else if (i + 1 < argc && argv[i + 1][0] != '-')
                options.presentation = argv[++i];
            if (!is_safe_scene_id(options.presentation.c_str())) {
                error = "--presentation needs a presentation id of letters, digits, '_' and '-', not '" +
                        options.presentation + "'";
                return false;
            }
        } else if (arg == "--window" || arg == "--menu") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0' || argv[i + 1][0] == '-') {
                error = arg + " needs an id";
                return false;
            }
            std::string& value = arg == "--window" ? options.window : options.menu;
            value = argv[++i];
            if (arg == "--menu" && !is_safe_scene_id(value.c_str())) {
                error = "--menu needs a menu id of letters, digits, '_' and '-', not '" + value + "'";
                return false;
            }
            if (arg == "--window" && !request_window(value, error)) return false;
        } else if (arg == "--widgets" || arg.rfind("--widgets=", 0) == 0) {
            options.widgets = true;
            const std::string page = arg == "--widgets" ? "controls" : arg.substr(10);
            options.widgets_page = gallery_page_of(page.c_str());
            if (options.widgets_page < 0) {
                error = "--widgets opens the page controls, troops or inventory, not '" + page + "'";
                return false;
            }
        } else if (arg == "--ai-mesh") {
            options.ai_mesh = true;
        } else if (arg == "--host" || arg.rfind("--host=", 0) == 0) {
            // A session asked for by name needs no launcher in front of it.
            options.host = true;
            options.skip_launcher = true;
            if (arg.size() > 6) {
                const std::string value = arg.substr(7);
                const std::size_t comma = value.find(',');
                options.host_scene = value.substr(0, comma);
                options.host_template = comma == std::string::npos ? "" : value.substr(comma + 1);
                if (!is_safe_scene_id(options.host_scene.c_str()) ||
                    !is_safe_scene_id(options.host_template.c_str())) {
                    error = "--host takes a scene id and a mission template id: --host=<scene>,<template>, "
                            "not '" +
                            value + "'";
                    return false;
                }
            }
        } else if (arg.rfind("--join=", 0) == 0) {
            options.skip_launcher = true;
            const std::string value = arg.substr(7);
            const std::size_t colon = value.rfind(':');
            options.join_address = value.substr(0, colon);
            if (colon != std::string::npos) {
                const std::string port = value.substr(colon + 1);
                char* end = nullptr;
                const long n = std::strtol(port.c_str(), &end, 10);
                if (port.empty() || *end || n < 1 || n > 65535) {
                    error = "--join needs a port from 1 to 65535 after ':', not '" + port + "'";
                    return false;
                }
                options.join_port = static_cast<int>(n);
            }
            if (options.join_address.empty()) {
                error = "--join needs a server address: --join=<address>[:<port>]";
                return false;
            }
        } else if (arg.rfind("--name=", 0) == 0) {
            options.name = arg.substr(7);
            if (!App_globals::is_valid_name(options.name.c_str())) {
                error = "--name needs at most 49 letters, digits and _ [ ] * - ~, not '" + options.name + "'";
                return false;
            }
        } else if (arg + "=" == frames_option || arg + "=" == screenshot_option) {
            // The value given as the next argument, as many programs take it: say how it is written.
            const std::string value = i + 1 < argc && argv[i + 1][0] != '-' ? argv[i + 1]
                                      : arg + "=" == frames_option          ? "N"
                                                                            : "FILE";
            error = arg + " takes its value after '=': write " + arg + "=" + value;
            return false;
        } else if (!arg.empty() && arg[0] == '-') {
            error = "unknown option '" + arg + "'";
            return false;
        } else {
            error = "unexpected argument '" + arg + "'";
            return false;
        }
    }
    if (options.ai_mesh && !options.scene) {
        error = "--ai-mesh shows the mesh of the scene --scene views";
        return false;
    }
    const int views = (options.scene || options.widgets ? 1 : 0) + (options.presentation.empty() ? 0 : 1) +
                      (options.window.empty() ? 0 : 1) + (options.menu.empty() ? 0 : 1) +
                      (options.battle ? 1 : 0);
    if (views > 1) {
        error = "--scene, --widgets, --presentation, --window, --menu and --battle each open their own view: "
                "give one";
        return false;
    }
    if (options.host && !options.join_address.empty()) {
        error = "--host and --join each start their own session: give one";
        return false;
    }
    if (!options.name.empty() && options.join_address.empty()) {
        error = "--name is the name --join joins with";
        return false;
    }
    if ((options.host || !options.join_address.empty()) && views > 0) {
        error = "--host and --join open the battle screen themselves: give no other view";
        return false;
    }
    if (!options.screenshot.empty() && options.quit_after_frames == 0) {
        error = "--screenshot needs --quit-after-frames=N: the picture is of frame N";
        return false;
    }
    return true;
}

bool environment_has(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// A chosen video driver (SDL_VIDEODRIVER, e.g. offscreen) is the user's own choice of display.
bool display_available() {
    return environment_has("DISPLAY") || environment_has("WAYLAND_DISPLAY") ||
           environment_has("SDL_VIDEODRIVER");
}

std::unique_ptr<platform::Gfx_system> null_gfx(platform::Window_system&, platform::Gfx_status& status) {
    status = platform::Gfx_status::ok;
    auto system = std::make_unique<platform::Null_gfx_system>();
    system->journal_enabled = false; // nobody reads it, and a long headless run would grow it forever
    return system;
}

} // namespace

int main(int argc, char** argv) {
    // Before anything slow, so that Ctrl+C or a TERM from the start on shuts the program down in order;
    // and before any thread starts, so that each of them leaves the signals to the watcher.
    start_signal_watch();

    Program_options options;
    std::string error;
    if (!parse_options(argc, argv, options, error)) {
        std::fprintf(stderr, "sorvantel: %s\n%s", error.c_str(), usage);
        return 2;
    }
    if (options.help) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("sorvantel %s\n", program_version);
        return 0;
    }

    std::unique_ptr<platform::Window_system> windows;
    if (options.headless) {
        auto null_windows = std::make_unique<platform::Null_window_system>();
        null_windows->journal_enabled = false; // nobody reads it, and a long run would grow it forever
        windows = std::move(null_windows);
        game_application.gfx_factory = null_gfx;
        // No sound card is assumed: sound runs on the null system, which never fails to set up.
        sound_manager.null_system = true;
    } else {
        if (!display_available()) {
            std::fprintf(stderr, "sorvantel: %s\n", no_display_message);
            return 1;
        }
        windows = platform::create_sdl_window_system(&error);
        if (!windows) {
            platform::show_message_box("Sorvantel!", ("The program cannot open a window: " + error).c_str(),
                                       platform::Box_icon::error);
            return 1;
        }
    }
    game_application.window_system = windows.get();
    set_signal_watch_window_system(windows.get());
    install_program_hooks(*windows);
    // The dialogs inside the game window draw with OpenGL: only a real window has them.
    std::unique_ptr<platform::Dialog_layer> dialog_layer;
    if (std::string(windows->name()) == "sdl") {
        dialog_layer = std::make_unique<platform::Dialog_layer>();
        dialog_layer->set_menu_bar(&debug_menu_bar);
        game_dialog_layer = dialog_layer.get();
    }
    // A wiring lost on the way shows here as well as in the test of the real wiring.
    for (const std::string& name : unwired_service_entries())
        std::fprintf(stderr, "sorvantel: service entry %s is not wired\n", name.c_str());
    if (options.campaign) request_campaign_start();
    // These views draw over the start-up window; without one the main menu follows the loading.
    starting_window_stays = options.campaign || options.scene || options.widgets;
    if (options.scene || options.widgets) {
        install_scene_viewer(options.scene_id);
        if (options.ai_mesh) install_ai_mesh_view();
    }
    if (options.widgets) install_widget_gallery(options.widgets_page);
    if (!options.presentation.empty()) request_presentation(options.presentation);
    if (!options.menu.empty()) request_menu(options.menu);
    if (options.battle) request_battle(options.battle_scene, options.headless);
    if (options.edit) request_edit_mode_entry();
    if (options.host) request_hosting(options.host_scene, options.host_template, options.headless);
    if (!options.join_address.empty())
        request_joining(options.join_address, static_cast<std::uint16_t>(options.join_port), options.name);
    quit_after_frames = options.quit_after_frames;
    if (!options.screenshot.empty()) {
        screenshot_at_frame = options.quit_after_frames;
        screenshot_at_frame_path = options.screenshot;
    }

    std::unique_ptr<platform::Dialog_backend> dialogs;
    if (!options.skip_launcher) {
        std::string error;
        dialogs = platform::create_imgui_dialog_backend(*windows, &error);
        if (!dialogs)
            std::fprintf(stderr, "sorvantel: no launcher (%s); starting the module chosen last\n",
                         error.c_str());
    }
    set_program_dialogs(dialogs.get());

    Process_intro_player intro;
    Start_up_objects objects;
    objects.application = &game_application;
    objects.modules = &module_list;
    set_screen_module_list(&module_list);
    objects.game_started_mutex = &game_started_mutex();
    objects.dialogs = dialogs.get();
    objects.intro_player = &intro;
    Start_up_options start;
    start.skip_launcher = options.skip_launcher;
    start.arguments = options.arguments;
    const std::string command_line = options.module.empty() ? std::string() : "-sm " + options.module;
    const int exit_code = win_main(command_line.c_str(), objects, start);

    // The window system goes before the global objects do; the dialogs in the window first, with the
    // device's context for their OpenGL objects. Each release is progress for the shutdown's watch.
    release_edit_mode_dialog();
    if (game_dialog_layer) {
        if (game_application.device) game_application.device->make_current();
        game_dialog_layer->release_device_objects();
    }
    dialog_layer.reset();
    game_dialog_layer = nullptr;
    platform::note_work_progress();
    release_input_devices();
    dialogs.reset();
    platform::note_work_progress();
    game_application.device.reset();
    platform::note_work_progress();
    game_application.gfx.reset();
    platform::note_work_progress();
    game_application.window.reset();
    game_application.window_system = nullptr;
    set_signal_watch_window_system(nullptr);
    windows.reset();
    end_signal_watch();
    return exit_code == 0 && (scene_viewer_failed() || window_request_failed() || requested_session_failed())
               ? 1
               : exit_code;
}
