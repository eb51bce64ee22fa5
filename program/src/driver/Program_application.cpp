#include "program/src/driver/Program_application.h"

#include "platform/gfx/Gfx.h"
#include "program/src/driver/Main_loop.h"
#include "program/src/missions/Mission.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Render_command_queue.h"
#include "qor/render/qorResource_manager.h"

Program_application::Program_application() {
    title = "Sorvantel!";
    uses_depth_buffer = true;
    debug_font = &font;
    effects_enabled = false;
}

Program_application::~Program_application() {
    font.delete_device_objects();
    debug_font = nullptr;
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

qorResult Program_application::init_device_objects() {
    if (device) font.init_device_objects(*device);
    return result_ok;
}

qorResult Program_application::delete_device_objects() {
    font.delete_device_objects();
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
