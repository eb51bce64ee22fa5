#include "program/src/app/Game_application.h"

#include "platform/gfx/Gfx_textures.h"
#include "platform/gfx/Null_gfx.h"
#include "platform/gfx/Null_textures.h"
#include "program/src/app/Render_wiring.h"
#include "program/src/app/Scene_wiring.h"
#include "program/src/data/Module_folders.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Main_loop.h"
#include "program/src/shell/Render_command_queue.h"
#include "qor/core/Engine_log.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorTexture.h"

#include <epoxy/gl.h>

#include <string>

Game_application::Game_application() = default;

Game_application::~Game_application() {
    if (texture_device == textures.get()) texture_device = nullptr;
}

// By now the options are final (the launcher has run) and so is the module.
qorResult Game_application::create() {
    apply_render_options(config);
    apply_scene_options(config);
    resource_manager.module_folder = current_module_path;
    return CMyD3DApplication::create();
}

// Before the device exists: the textures of the core packs are made on it later.
qorResult Game_application::one_time_init() {
    const qorResult hr = CMyD3DApplication::one_time_init();
    if (hr < 0) return hr;
    load_core_packs();
    return hr;
}

// Runs on the thread that has just made the device, which owns its context.
qorResult Game_application::init_device_objects() {
    if (dynamic_cast<platform::Null_gfx_device*>(device.get())) {
        textures = std::make_unique<platform::Null_texture_device>();
        Engine_log.write_c_string("Graphics: none (null device)\n");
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
    }
    texture_device = textures.get();
    render_device_caps = device->caps();
    return CMyD3DApplication::init_device_objects();
}

qorResult Game_application::restore_device_objects() {
    const qorResult hr = CMyD3DApplication::restore_device_objects();
    if (hr < 0) return hr;
    resource_manager.recreate_render_targets();
    return hr;
}

qorResult Game_application::invalidate_device_objects() {
    resource_manager.release_device_textures();
    return CMyD3DApplication::invalidate_device_objects();
}

// Every texture object belongs to the device that goes now; a later device makes its own.
qorResult Game_application::delete_device_objects() {
    for (qorTexture* texture : resource_manager.textures)
        texture->release_device_objects();
    const qorResult hr = CMyD3DApplication::delete_device_objects();
    texture_device = nullptr;
    render_device_caps = platform::Gfx_caps{};
    textures.reset();
    return hr;
}

qorResult Game_application::frame_move() {
    report_screenshot_results();
    return game_frame_move(*this);
}

qorResult Game_application::render() {
    return game_render(*this);
}

// The resources go while the device they were made on still exists.
qorResult Game_application::final_cleanup() {
    shutdown_game();
    resource_manager.clear();
    return result_ok;
}

std::intptr_t Game_application::msg_proc(const Window_message_data& message) {
    game_msg_proc(*this, message);
    return CMyD3DApplication::msg_proc(message);
}
