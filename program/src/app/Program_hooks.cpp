/*
 * Connects the lower subsystems to the objects that answer them. The provider objects are static,
 * and most of them only forward a virtual call to a free function elsewhere in the program.
 * install_program_hooks registers the app host and the error report host, puts the providers on
 * the program context, and then lets each subsystem install its own hooks.
 * install_module_list_providers is a smaller step that can run earlier, for the module list alone.
 */
#include "program/src/app/Program_hooks.h"

#include "platform/dialogs/Dialog.h"
#include "platform/system/System_info.h"
#include "platform/window/Window.h"
#include "program/src/app/Game_application.h"
#include "program/src/app/Program_module_service.h"
#include "program/src/app/Campaign_wiring.h"
#include "program/src/app/Game_data_wiring.h"
#include "program/src/app/Input_wiring.h"
#include "program/src/editmode/Debug_window.h"
#include "program/src/editmode/Edit_mode.h"
#include "program/src/editmode/Edit_mode_wiring.h"
#include "program/src/editmode/Terrain_gen_window.h"
#include "program/src/app/Battle_wiring.h"
#include "program/src/app/Mission_wiring.h"
#include "program/src/app/Multiplayer_wiring.h"
#include "program/src/app/Render_wiring.h"
#include "program/src/app/Scene_wiring.h"
#include "program/src/app/Screen_wiring.h"
#include "program/src/app/Ui_wiring.h"
#include "program/src/multiplayer/Chat_history.h"
#include "program/src/agents/Face_mesh_cache.h"
#include "program/src/agents/Skin_heads.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/String_tables.h"
#include "program/src/campaign/Map_mesh.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_resources.h"
#include "program/src/data/Module_loader.h"
#include "program/src/data/Module_record_files.h"
#include "program/src/data/Troop.h"
#include "program/src/script/Game_scripts.h"
#include "program/src/shell/Achievement_manager.h"
#include "program/src/driver/Application.h"
#include "program/src/shell/Module_list.h"
#include "program/src/shell/Module_paths.h"
#include "program/src/shell/Render_command_queue.h"
#include "program/src/shell/Render_sync.h"
#include "program/src/driver/System_report.h"
#include "program/src/shell/Config.h"
#include "program/src/driver/Language_question.h"
#include "program/src/driver/Frame_step.h"
#include "program/src/driver/Program_entry.h"
#include "program/src/driver/Main_loop.h"
#include "program/src/services/Program_context.h"
#include "qor/core/App_globals.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorError.h"
#include "qor/ui/qorUI_manager.h"

#include <cstdio>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace {

// The overrides share their names with the free functions they forward to, so the leading :: is
// needed: without it each would call itself.
class Program_edit_mode_service : public Edit_mode_service {
  public:
    void update_edit_mode(Battle_screen& screen, float dt) override { ::update_edit_mode(screen, dt); }
    void leave_edit_mode(bool edited) override { ::leave_edit_mode(edited); }
    // Each call makes a new window and keeps no pointer to it, so whoever receives it must see to
    // its deletion.
    Game_window* create_terrain_gen_window() override { return new Terrain_gen_window; }
};

// The providers live as long as the process: the context may reach them until its end.
Program_module_service module_provider;
Program_session_module_service session_module_provider;
Program_driver_service driver_provider;
Program_head_builder_service head_builder_provider;
Program_edit_mode_service edit_mode_provider;

// The game data answers the core's texts and console; the cheat menu line runs its game script with
// the values as script parameters, and the console keeps its lines in the chat history.
class Program_app_host : public Game_data_app_host {
  public:
    // Gives out the address of the chat history itself, so console lines and chat lines end up in
    // one list.
    Console_history* console_history() override { return &chat_history(); }
    // The values arrive as 64 bits and are cut to the 32 bits that the game script takes. A value
    // such as 4294967297, which is 2 to the 32nd plus 1, reaches the script as 1.
    bool call_game_script_2(int code, std::int64_t first, std::int64_t second) override {
        return ::call_game_script_2(code, static_cast<std::int32_t>(first),
                                    static_cast<std::int32_t>(second));
    }
};
Program_app_host app_host_provider;

// The reports hide and show the application's window and its window system's cursor, reached as its
// window is: a report made once they have gone (a test's window system, the end of the run) touches
// neither. Warning lines go to the log only: the on-screen message log does not show them.
class Program_error_report_host : public Error_report_host {
  public:
    void set_main_window_visible(bool visible) override {
        // Both pointers are tested in this order because a report can come before the application
        // exists or after its window has gone.
        if (!application || !application->window) return;
        if (visible)
            application->window->show();
        else
            application->window->hide();
    }
    bool cursor_visible() override {
        // Without an application or a window system the cursor counts as hidden, and show_cursor
        // then does nothing.
        return application && application->window_system && application->window_system->cursor_visible();
    }
    void show_cursor(bool visible) override {
        if (application && application->window_system)
            application->window_system->set_cursor_visible(visible);
    }
    void post_game_message(const char* text, std::uint32_t colour) override {
        UI_manager.queue_message(qorString(text), colour);
    }
};
Program_error_report_host error_report_provider;

// Each setter is given an object defined above, which has to stay at file scope: a local one would
// be gone when the context next used it.
void install_program_providers(Program_context& context) {
    context.set_module(module_provider);
    context.set_session_module(session_module_provider);
    context.set_driver(driver_provider);
    context.set_head_builder(head_builder_provider);
    context.set_edit_mode(edit_mode_provider);
}

} // namespace

// Sets the module data and mission providers only. The session, driver, head builder and edit mode
// providers are left for install_program_hooks, so code that runs between the two calls must not
// count on them.
void install_module_list_providers(Program_context& context) {
    context.set_module(module_provider);
    install_mission_provider(context);
}

void install_program_hooks(platform::Window_system& windows) {
    set_app_host(app_host_provider);

    // Set before the subsystem hooks, so that a report made while they install already finds its
    // host. If there is no application at that moment, the host leaves window and cursor alone.
    set_error_report_host(error_report_provider);

    install_render_hooks();
    install_resource_hooks();
    // The one install here that takes the window system, which is why the window system has to
    // exist before install_program_hooks is called.
    install_input_hooks(windows);
    // Passes the same module_provider object that install_module_list_providers may already have
    // set, so the context does not change to another provider halfway through the start-up.
    install_program_providers(program_context());
    install_multiplayer_hooks();
    install_mission_hooks();
    install_prop_instance_hooks();
    install_battle_hooks();
    install_edit_mode();
    install_game_data_hooks();
    install_campaign_hooks();
    install_ui_hooks();
    install_screen_hooks();
}
