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
#include "program/src/app/Program_options.h"
#include "program/src/app/Scene_viewer.h"
#include "program/src/app/Widget_gallery.h"
#include "program/src/app/Window_options.h"
#include "program/src/data/Site.h"
#include "program/src/editmode/Edit_mode_wiring.h"
#include "qor/core/App_globals.h"
#include "qor/core/Context_parts.h"
#include "program/src/screens/Starting_window.h"
#include "program/src/driver/Debug_menu.h"
#include "program/src/shell/Dialog_layer_host.h"
#include "program/src/driver/Frame_step.h"
#include "program/src/driver/Intro_videos.h"
#include "program/src/shell/Key_bindings.h"
#include "program/src/driver/Main_loop.h"
#include "program/src/driver/Program_entry.h"
#include "program/src/shell/Render_command_queue.h"
#include "program/src/driver/Shutdown_watch.h"
#include "program/src/shell/Sound_manager.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr const char* no_display_message = "no display: set DISPLAY, or run with --headless";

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
    system->keeps_pixels = false;    // no window shows them, however large the window options ask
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
        std::fprintf(stderr, "sorvantel: %s\n%s", error.c_str(), program_usage);
        return 2;
    }
    if (options.help) {
        std::fputs(program_usage, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("sorvantel %s\n", program_version);
        return 0;
    }

    // The program's context (interface, input, configuration, the module's data), then the module list
    // (with its battle state) and the application: ended after everything below, in the reverse order.
    Program_context_scope program_context;
    Program_objects program_objects;
    key_bindings.read();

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
    objects.modules = &program_objects.modules();
    set_screen_module_list(&program_objects.modules());
    objects.game_started_mutex = &program_objects.game_started_mutex();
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
