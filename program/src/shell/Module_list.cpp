#include "program/src/shell/Module_list.h"

#include "program/src/services/Program_context.h"
#include "program/src/shell/Main_window.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Frame_state.h"
#include "program/src/shell/Module_paths.h"
#include "program/src/shell/Render_command_queue.h"
#include "program/src/shell/Render_sync.h"
#include "program/src/shell/Resource_packs.h"
#include "program/src/shell/Sound_kind_table.h"
#include "program/src/shell/Sound_manager.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Localisation.h"
#include "qor/core/Registry_settings.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorError.h"
#include "qor/render/qorFont.h"
#include "qor/render/qorResource_manager.h"

#include <climits>
#include <string>
#include <unistd.h>

namespace {

// A list that was given none: nothing to ask.
Program_context& no_services() {
    static Program_context none;
    return none;
}

} // namespace

Module_list::Module_list() : services_(&no_services()) {}

Module_list::Module_list(Program_context& context, bool enter_folder) : services_(&context) {
    if (enter_folder) enter_program_folder();
    Module_service& data = context.module();
    data.list_module_folders(names, count);
    if (count > 0) {
        data.set_current_module(names[0].c_str());
        qorString last;
        registry_settings.read_string(last_module_value, last);
        if (!last.is_empty()) data.set_current_module(last.c_str());
    }
    typed_character = -1;
    game_quit_requested = false;
    data.clear_game();
    context.mission().create_mission();
}

void Module_list::destroy() {
    services_->mission().destroy_mission();
    services_ = &no_services();
    for (qorString& name : names)
        name.clear();
    count = 0;
}

bool enter_program_folder() {
    char path[PATH_MAX + 1];
    const ssize_t length = ::readlink("/proc/self/exe", path, PATH_MAX);
    if (length <= 0) return false;
    std::string folder(path, static_cast<std::size_t>(length));
    const std::size_t slash = folder.rfind('/');
    if (slash == std::string::npos) return false;
    folder.resize(slash == 0 ? 1 : slash);
    return ::chdir(folder.c_str()) == 0;
}

// ---- bringing a module in

int multisample_type_in_use = 0;

void set_resource_module_folder(const qorString& module_path, bool edit_mode) {
    resource_manager.module_folder = module_path;
    resource_manager.edit_mode = edit_mode ? 1 : 0;
}

void create_ui_font(const qorString& module_path) {
    delete ui_font;
    ui_font = new qorFont;
    ui_font->language_scale = current_font_scale();
    const std::string language_file =
        std::string("Data/languages/") + current_language_code.c_str() + "/font_data.xml";
    load_font_data(*ui_font, module_path, language_file.c_str(), "Data/font_data.xml");
}

void apply_multisampling(Main_window& application, Config& options) {
    const int type = options.antialiasing < 2 ? 0 : options.antialiasing;
    options.alpha2coverage = type ? 1 : 0;
    if (type != multisample_type_in_use) {
        multisample_type_in_use = type;
        if (multisample_clear_count == 0) multisample_clear_count = render_thread_enabled ? 2 : 1;
    }
    Device_settings& settings = application.current_settings();
    settings.multisample_type = type;
    application.present_params.multisample_type = type;
    application.present_params.multisample_quality = settings.multisample_quality;
}

namespace {

// The network thread reads the Game and the Mission: they go only once it has ended, however long
// that takes.
void stop_network_thread(Session_module_service& h) {
    if (!h.network_thread_running()) return;
    h.request_network_stop();
    if (h.wait_for_network_thread(network_stop_wait_ms)) return;
    Engine_log.write_c_string("Network thread has not ended after 2000 ms; waiting for it.\n");
    while (!h.wait_for_network_thread(network_stop_wait_ms)) {
    }
}

// The switch's choice: the module made current and, from then on, the resources' folder its own; false
// (nothing changed) for a name the module data refuses.
bool choose_module(Module_service& data, const char* name) {
    if (!data.set_current_module(name)) return false;
    resource_manager.module_folder = module_file_path(name).c_str();
    return true;
}

} // namespace

void switch_module(Module_list& list, const char* name) {
    Program_context& services = list.services();
    Module_service& h = services.module();
    // The device lock comes before the list lock: the list lock is let go of completely while the
    // device lock is taken, then taken back as deep as it was held.
    const bool threaded = render_thread_enabled;
    if (threaded) {
        const int levels = render_list_lock.release_all();
        take_lock_from_render_thread(device_lock, "the graphics device to switch the module");
        render_list_lock.retake(levels);
    }
    services.driver().drain_render_commands();
    stop_network_thread(services.session_module());
    // Music streams and looping sounds.
    sound_manager.release_music();
    sound_manager.stop_sounds(false);
    const bool warning_lines_were_on = warning_lines_enabled();
    set_warning_lines_enabled(false);

    // A name that is no plain folder of an installed module (it may come from a server) loads nothing.
    if (!choose_module(h, name)) {
        set_warning_lines_enabled(warning_lines_were_on);
        if (threaded) device_lock.unlock();
        return;
    }
    const qorString module_path = module_file_path(name).c_str();
    services.game_windows().destroy_game();
    h.clear_game();
    services.mission().destroy_mission();

    // The old module's data ends whole and the new module's starts empty; its name and path are part of
    // it, so the new module is made current again before anything reads them.
    h.free_module_tables();
    services.campaign().release_map();
    h.set_current_module(name);
    resource_manager.module_folder = module_path;
    h.clear_tableau_materials();
    release_device_targets();
    resource_manager.clear();
    sound_manager.reset_music(); // music and channel records
    make_sound_kinds_anew();
    resource_manager.module_folder = module_path;
    h.reload_language_tables();
    create_ui_font(module_path);
    services.mission().create_mission();
    load_core_packs();
    load_module_textures();
    services.driver().drain_render_commands();
    if (threaded) device_lock.unlock();
}
