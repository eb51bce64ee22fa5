#include "program/src/app/Game_application.h"

#include "platform/gfx/Gfx_render.h"
#include "platform/gfx/Gfx_textures.h"
#include "platform/gfx/Null_gfx.h"
#include "platform/gfx/Null_textures.h"
#include "platform/gfx/Recording_render.h"
#include "platform/window/Window.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/app/Multiplayer_wiring.h"
#include "program/src/app/Program_module_service.h"
#include "program/src/app/Render_wiring.h"
#include "program/src/app/Scene_wiring.h"
#include "program/src/app/Screen_wiring.h"
#include "program/src/app/Ui_wiring.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Tableau_material_table.h"
#include "program/src/shell/Config.h"
#include "program/src/driver/Main_loop.h"
#include "program/src/driver/Module_start.h"
#include "program/src/driver/Network_frame.h"
#include "program/src/missions/Mission.h"
#include "program/src/shell/Module_list.h"
#include "program/src/services/Program_context.h"
#include "program/src/shell/Sound_manager.h"
#include "program/src/shell/Render_command_queue.h"
#include "program/src/driver/Render_loop.h"
#include "program/src/shell/Render_sync.h"
#include "qor/render/Device_objects.h"
#include "qor/core/Engine_log.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Shadow_map.h"
#include "qor/render/qorFont.h"
#include "qor/render/qorGraphics_manager.h"
#include "qor/render/qorRender_device.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorTexture.h"
#include "qor/ui/qorUI_manager.h"

#include <epoxy/gl.h>

#include <cstdlib>
#include <string>

Game_application::Game_application() = default;

Game_application::~Game_application() {
    // The renderer lets go of a device that never saw its device objects deleted.
    if (render_device_object && render_device.device == render_device_object.get())
        renderer_delete_device_objects();
    if (texture_device == textures.get()) texture_device = nullptr;
}

// The module list's Mission is the program's own one (made at start-up, again at each switch).
void create_mission() {
    create_default_mission();
}

void destroy_mission() {
    destroy_default_mission();
}

// The steps of bringing a module in.
bool Program_session_module_service::network_thread_running() {
    return ::network_thread_running();
}

void Program_session_module_service::request_network_stop() {
    ::request_network_stop();
}

bool Program_session_module_service::wait_for_network_thread(int timeout_ms) {
    return ::wait_for_network_thread(timeout_ms);
}

// The tableaus hold render-target materials of the old module's resources.
void Program_module_service::clear_tableau_materials() {
    tableau_material_table.clear();
}

void Program_driver_service::drain_render_commands() {
    ::drain_render_commands();
}

// The game and the mission go next, and the thread reads them until its goodbyes are out: it is waited
// for however long that takes on a busy machine, as a module switch waits for it.
void Program_driver_service::end_session_by_player() {
    stop_session_network_thread();
}

// By now the options are final (the launcher has run) and so is the module.
qorResult Game_application::create() {
    apply_render_options(config);
    apply_scene_options(config);
    resource_manager.module_folder = current_module_path;
    return Program_application::create();
}

// Before the device exists: the textures of the core packs are made on it in init_device_objects.
qorResult Game_application::one_time_init() {
    const qorResult hr = Program_application::one_time_init();
    if (hr < 0) return hr;
    one_time_module_init(*this, config, resource_manager.module_folder);
    return hr;
}

namespace {

std::vector<const char*> adapter_descriptions(const Application& app) {
    std::vector<const char*> list;
    for (const platform::Gfx_adapter_info& a : app.adapters)
        list.push_back(a.description.c_str());
    return list;
}

// A buffer size of the game variables as a 64-bit integer (0 when missing); the renderer checks it.
std::int64_t game_variable(const char* key) {
    const int index = Game_variables.find_key(key);
    if (index < 0) return 0;
    return std::strtoll(Game_variables.pairs[index].value.c_str(), nullptr, 10);
}

} // namespace

// Runs on the thread that has just made the device, which owns its context.
qorResult Game_application::init_device_objects() {
    if (const auto* null_device = dynamic_cast<platform::Null_gfx_device*>(device.get())) {
        auto null_textures = std::make_unique<platform::Null_texture_device>();
        null_textures->journal_enabled = null_device->journal_enabled();
        textures = std::move(null_textures);
        Engine_log.write_c_string("Graphics: none (null device)\n");
        // No GPU: effects are read and checked, nothing is drawn or kept.
        auto recorder = std::make_unique<platform::Recording_render_device>();
        recorder->journal_enabled = false;
        render_device_object = std::move(recorder);
    } else {
        const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        Engine_log.write_c_string((std::string("Graphics: ") + (renderer ? renderer : "unknown renderer") +
                                   ", OpenGL " + (version ? version : "of unknown version") + "\n")
                                      .c_str());
        platform::Gfx_status status = platform::Gfx_status::failed;
        textures = platform::create_gl_texture_device(status);
        if (!textures) {
            Engine_log.write_c_string("ERROR: The device cannot make textures.\n");
            return result_of(status);
        }
        render_device_object = platform::create_gl_render_device(*textures, 24, status);
        if (!render_device_object) {
            Engine_log.write_c_string("ERROR: The device cannot draw.\n");
            return result_of(status);
        }
    }
    texture_device = textures.get();
    render_device_caps = device->caps();
    render_options.render_thread = render_thread_enabled ? 1 : 0;
    const qorResult hr = Program_application::init_device_objects();
    if (hr < 0) return hr;
    renderer_init_device_objects(render_device_object.get(), device.get(), device->caps(),
                                 adapter_descriptions(*this));
    load_game_variables();
    if (effects_enabled) load_main_effect_or_fail();
    create_shared_buffers(read_buffer_sizes(game_variable));
    // The packs were read before the device: their textures are made on it now, and their shaders and
    // materials linked, or what is drawn before a module loads (the start window's text) finds no
    // shader and no texture and shows nothing.
    resource_manager.load_textures(0, resource_manager.module_folder, -1);
    // The device cursor: the "cursor" texture's pixels, its tip at (1, 1). Set here, on the thread
    // that runs the window system, rather than in the restore step the render thread may run.
    platform::Gfx_image cursor;
    if (window_system && read_cursor_image(resource_manager.module_folder, cursor))
        window_system->set_cursor_image(cursor.rgba.data(), cursor.width, cursor.height, 1, 1);
    return hr;
}

qorResult Game_application::restore_device_objects() {
    const qorResult hr = Program_application::restore_device_objects();
    if (hr < 0) return hr;
    check_widescreen(back_buffer_desc.width, back_buffer_desc.height);
    renderer_restore_device_objects(adapter_descriptions(*this));
    resource_manager.recreate_render_targets();
    return hr;
}

qorResult Game_application::invalidate_device_objects() {
    renderer_invalidate_device_objects();
    resource_manager.release_device_textures();
    return Program_application::invalidate_device_objects();
}

// Every texture object belongs to the device that goes now; a later device makes its own.
qorResult Game_application::delete_device_objects() {
    for (qorTexture* texture : resource_manager.textures)
        texture->release_device_objects();
    renderer_delete_device_objects();
    const qorResult hr = Program_application::delete_device_objects();
    render_device_object.reset();
    texture_device = nullptr;
    render_device_caps = platform::Gfx_caps{};
    textures.reset();
    return hr;
}
