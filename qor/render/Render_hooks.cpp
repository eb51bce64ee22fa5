/*
 * Hands device work, waits and locks on to the installed Render_host, and holds the process-wide
 * options and device facts the renderer reads. Work goes out through post_device_work as a code,
 * an object address and an option. The execute_ functions are the other end: they turn the address
 * back into a qorTexture or call the resource manager. A texture posted this way must therefore
 * still exist when its work runs.
 */
#include "qor/render/Render_hooks.h"

#include "platform/gfx/Gfx.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorError.h"
#include "qor/core/qorThread.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorTexture.h"

#include <cstdarg>
#include <cstdio>

Render_options render_options;
bool effects_enabled = true;
bool hdr_rendering = false;
platform::Gfx_texture_device* texture_device = nullptr;
platform::Gfx_pixel_shader_factory* pixel_shader_factory = nullptr;
platform::Gfx_caps render_device_caps;

Render_lock_guard::Render_lock_guard(Render_lock which) : which_(which), taken_(render_host().lock(which)) {}

Render_lock_guard::~Render_lock_guard() {
    // The host answers false when it took no lock, and unlocking then would give back one this
    // guard never held.
    if (taken_) render_host().unlock(which_);
}

bool supports_extended_ps2() {
    if (!effects_enabled) return false;
    const platform::Gfx_caps& c = render_device_caps;
    // With no instruction limit, 32 temporaries are enough alone; with 22 to 31 the other four
    // capabilities are needed too.
    if (c.no_texture_instruction_limit && c.pixel_shader_temporaries > 31) return true;
    return c.arbitrary_swizzle && c.gradient_instructions && c.predication && c.no_dependent_read_limit &&
           c.no_texture_instruction_limit && c.pixel_shader_temporaries > 21;
}

void wait_for_render_frame() {
    render_host().wait_for_render_frame();
}

bool post_device_work(directx_call_type code, std::uintptr_t object, int option) {
    return render_host().post_device_work(code, object, option);
}

void execute_load_texture(std::uintptr_t texture, int lookup_mode) {
    reinterpret_cast<qorTexture*>(texture)->load_from_file(lookup_mode, resource_manager.module_folder);
}

void execute_create_render_target(std::uintptr_t texture) {
    reinterpret_cast<qorTexture*>(texture)->create_render_target();
}

void execute_release_texture(std::uintptr_t texture) {
    reinterpret_cast<qorTexture*>(texture)->release_device_objects();
}

void execute_rebind_techniques() {
    resource_manager.rebind_techniques(render_host().main_effect());
}

void execute_relink_materials_and_reset() {
    resource_manager.relink_materials_and_reset();
}

void post_render_warning_line(const char* format, ...) {
    char text[max_message_length + 1];
    va_list args;
    va_start(args, format);
    // A longer line is cut to max_message_length characters, terminator not counted.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const int self = current_thread_id();
    if (self == render_thread_id() && self != main_thread_id()) {
        // post_warning_line keeps silent on this thread: only the on-screen line is lost here.
        if (!warning_lines_enabled()) return;
        std::lock_guard<std::recursive_mutex> guard(Engine_log.lock);
        Engine_log.write_c_string("\nqor_post_warning_line:");
        Engine_log.write_c_string(text);
        return;
    }
    // Passed as an argument, so a percent sign in the finished text is not read as a format again.
    post_warning_line("%s", text);
}

void reset_render_hooks() {
    reset_render_host();
    reset_message_log();
    render_options = Render_options{};
    effects_enabled = true;
    hdr_rendering = false;
    texture_device = nullptr;
    pixel_shader_factory = nullptr;
    render_device_caps = platform::Gfx_caps{};
    reset_texture_stage_cache();
}
