/*
 * Carries the live options to the renderer and starts the work that makes them take effect.
 * apply_render_options only copies values; the functions in video_options follow it with a device
 * reset, a texture reload or a change of display mode where one is needed. The copy comes before
 * that work, which would otherwise run on the earlier settings. Gamma and anisotropic filtering
 * have narrower paths that write a single option under the device lock.
 */
#include "program/src/screens/Video_options.h"

#include "program/src/shell/Main_window.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Display_modes.h"
#include "program/src/shell/Render_command_queue.h"
#include "qor/core/qorString.h"
#include "qor/render/Mesh_drawing.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorGraphics_manager.h"
#include "qor/render/qorRender_device.h"
#include "qor/render/qorResource_manager.h"

// Copies and nothing more: it neither resets the device nor reloads textures, so callers whose
// change needs that must ask for it afterwards. A new option the resources read has to be added
// here to reach them.
void apply_render_options(const Config& options) {
    render_options.texture_detail = options.texture_detail;
    render_options.use_ondemand_textures = options.use_ondemand_textures;
    render_options.use_pixel_shaders = options.use_pixel_shaders;
    render_options.use_vertex_shaders = options.use_vertex_shaders;
    render_options.shader_quality = options.shader_quality;
    render_options.use_instancing = options.use_instancing;
    render_options.render_buffer_size = options.render_buffer_size;
    render_options.anisotropic_filtering = options.anisotropic_filtering;
    render_options.display_bits = options.display_bits;
    render_options.gamma = options.gamma;
    render_options.postfx_hdr = options.postfx_hdr;
    render_options.postfx_dof = options.postfx_dof;
    render_options.force_single_threading = options.force_single_threading;
    frame_options.alpha2coverage = options.alpha2coverage;
    frame_options.postfx_autoexp = options.postfx_autoexp;
    frame_options.antialiasing = options.antialiasing;
    // An antialiasing value of 1 or less becomes type 0, while 4 stays 4.
    graphics_manager.postfx.multisample_type = options.antialiasing > 1 ? options.antialiasing : 0;
    frame_options.flora_degrade_distance = options.flora_degrade_distance;
    frame_options.enable_lighting = options.enable_lighting;
    frame_options.enable_environment_shadows = options.enable_environment_shadows;
    frame_options.realistic_shadows_on_plants = options.realistic_shadows_on_plants;
    // Any nonzero option value is stored as 1.
    resource_manager.edit_mode = options.enable_edit_mode != 0 ? 1 : 0;
}

namespace video_options {

bool supports_hdr() {
    return render_device.supports_hdr();
}

bool supports_depth_effects() {
    return render_device.supports_depth_effects();
}

// The list is enumerated afresh on each call before it is returned, so the result does not depend
// on an earlier enumeration.
std::vector<int> multisample_types(bool post_effects) {
    if (post_effects) {
        render_device.enumerate_target_multisample_types();
        return render_device.target_multisample_types;
    }
    render_device.enumerate_backbuffer_multisample_types();
    return render_device.backbuffer_multisample_types;
}

int current_multisample_type(bool post_effects) {
    if (post_effects) return graphics_manager.postfx.multisample_type;
    return main_window ? main_window->current_settings().multisample_type : 0;
}

void set_multisample_type(bool post_effects, int type) {
    // The reference makes the comparison and the store act on the same field. The post-effect
    // field is also taken when there is no main window, whose settings could not be reached.
    int& current = post_effects || !main_window ? graphics_manager.postfx.multisample_type
                                                : main_window->current_settings().multisample_type;
    // An unchanged type returns here, which spares a device reset.
    if (current == type) return;
    current = type;
    request_device_reset();
}

// The list is empty while there is no main window or it has no graphics object.
std::vector<qorString> display_modes() {
    std::vector<qorString> modes;
    if (main_window && main_window->gfx)
        for (const std::string& mode : list_display_modes(*main_window->gfx))
            modes.emplace_back(mode.c_str());
    return modes;
}

// With a main window the change goes through the window; without one a device reset is asked for
// instead.
void apply_display_mode() {
    apply_render_options(config);
    if (main_window)
        main_window->apply_display_mode();
    else
        request_device_reset();
}

// The value comes from the caller and config is left alone, so the next apply_render_options puts
// config.gamma back unless the caller stores it there too.
void apply_gamma(float gamma) {
    Render_lock_guard device_lock(Render_lock::device);
    render_options.gamma = gamma;
}

void relink_materials() {
    resource_manager.queue_relink_materials_and_reset();
}

void reload_textures(bool texture_changed, bool hdr_changed) {
    apply_render_options(config);
    resource_manager.release_textures_for_render_path(texture_changed, hdr_changed);
    // Each load runs after its release in the device work's order, at the new detail and render path.
    resource_manager.reload_file_textures(resource_manager.module_folder);
}

// The device reset rebuilds from the render options, so they follow the live options first.
void reset_device() {
    apply_render_options(config);
    request_device_reset();
}

void reset_sampler_states() {
    Render_lock_guard device_lock(Render_lock::device);
    // Only this option is copied, then the sampler defaults are marked dirty; both writes stand
    // under the same device lock.
    render_options.anisotropic_filtering = config.anisotropic_filtering;
    render_device.sampler_defaults_dirty = 1;
}

} // namespace video_options
