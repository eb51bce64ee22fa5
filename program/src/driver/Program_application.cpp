#include "program/src/driver/Program_application.h"

#include "platform/gfx/Gfx.h"
#include "platform/gfx/Gfx_render.h"
#include "platform/gfx/Gfx_textures.h"
#include "platform/gfx/Null_gfx.h"
#include "platform/gfx/Null_textures.h"
#include "platform/gfx/Recording_render.h"
#include "platform/window/Window.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/data/Module_folders.h"
#include "program/src/driver/Frame_options.h"
#include "program/src/driver/Main_loop.h"
#include "program/src/driver/Module_start.h"
#include "program/src/missions/Mission.h"
#include "program/src/screens/Video_options.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Render_command_queue.h"
#include "program/src/shell/Render_sync.h"
#include "qor/core/Engine_log.h"
#include "qor/render/Device_objects.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorRender_device.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorTexture.h"

#include <epoxy/gl.h>

#include <cstdlib>
#include <string>
#include <vector>

Program_application::Program_application() {
    title = "Sorvantel!";
    uses_depth_buffer = true;
    debug_font = &font;
    effects_enabled = false;
}

Program_application::~Program_application() {
    font.delete_device_objects();
    debug_font = nullptr;
    // The renderer lets go of a device that never saw its device objects deleted.
    if (render_device_object && render_device.device == render_device_object.get())
        renderer_delete_device_objects();
    if (texture_device == textures.get()) texture_device = nullptr;
}

bool Program_application::choose_display_mode(bool require_hardware, bool require_reference) {
    platform::Gfx_display_mode wanted = desktop_mode;
    if (config.display_width >= 1) {
        wanted.width = config.display_width;
        wanted.height = config.display_height;
        wanted.format =
            config.display_bits == 16 ? platform::Gfx_format::r5g6b5 : platform::Gfx_format::x8r8g8b8;
    }
    return choose_fullscreen_mode(wanted, true, require_hardware, require_reference);
}

// By now the options are final (the launcher has run) and so is the module.
qorResult Program_application::create() {
    apply_render_options(config);
    apply_scene_options(config);
    resource_manager.module_folder = current_module_path;
    return Application::create();
}

// Before the device exists: the textures of the core packs are made on it in init_device_objects.
qorResult Program_application::one_time_init() {
    const qorResult hr = Application::one_time_init();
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
qorResult Program_application::init_device_objects() {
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
    font.init_device_objects(*device);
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
    return result_ok;
}

qorResult Program_application::restore_device_objects() {
    const qorResult hr = Application::restore_device_objects();
    if (hr < 0) return hr;
    check_widescreen(back_buffer_desc.width, back_buffer_desc.height);
    renderer_restore_device_objects(adapter_descriptions(*this));
    resource_manager.recreate_render_targets();
    return hr;
}

qorResult Program_application::invalidate_device_objects() {
    renderer_invalidate_device_objects();
    resource_manager.release_device_textures();
    return Application::invalidate_device_objects();
}

// Every texture object belongs to the device that goes now; a later device makes its own.
qorResult Program_application::delete_device_objects() {
    for (qorTexture* texture : resource_manager.textures)
        texture->release_device_objects();
    renderer_delete_device_objects();
    font.delete_device_objects();
    render_device_object.reset();
    texture_device = nullptr;
    render_device_caps = platform::Gfx_caps{};
    textures.reset();
    return result_ok;
}

qorResult Program_application::post_restore_device_objects() {
    return post_render_command(Render_command{directx_restore_device_objects, {}, 0, 0, 0});
}

qorResult Program_application::post_invalidate_device_objects() {
    return post_render_command(Render_command{directx_invalidate_device_objects, {}, 0, 0, 0});
}

qorResult Program_application::render() {
    return game_render(*this);
}

std::intptr_t Program_application::msg_proc(const Window_message_data& message) {
    if (message.kind == Window_message::activate && message.param == 0) clear_agent_controls_on_input_loss();
    game_msg_proc(*this, message);
    return Application::msg_proc(message);
}

// The resources go while the device they were made on still exists.
qorResult Program_application::final_cleanup() {
    shutdown_game();
    resource_manager.clear();
    return result_ok;
}
