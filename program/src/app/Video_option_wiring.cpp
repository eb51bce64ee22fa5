/*
 * Carries the video options screen's questions and changes to the renderer and the device.
 * Questions are answered from the device's own tables or from the current settings. A change is
 * written to live state first and then takes effect through a requested device reset, queued
 * resource work or a dirty flag.
 */
#include "program/src/app/Video_option_wiring.h"

#include "program/src/app/Render_wiring.h"
#include "program/src/shell/Application.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Configuration_dialog.h"
#include "program/src/shell/Render_command_queue.h"
#include "qor/core/qorString.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorGraphics_manager.h"
#include "qor/render/qorRender_device.h"
#include "qor/render/qorResource_manager.h"

namespace video_options {

bool supports_hdr() {
    return render_device.supports_hdr();
}

bool supports_depth_effects() {
    return render_device.supports_depth_effects();
}

// The enumeration runs before each copy, because the result is taken from a list the device keeps:
// one for render targets, one for the back buffer.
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
    return application ? application->current_settings().multisample_type : 0;
}

void set_multisample_type(bool post_effects, int type) {
    int& current = post_effects || !application ? graphics_manager.postfx.multisample_type
                                                : application->current_settings().multisample_type;
    // Picking the type already in use ends here and costs no device reset.
    if (current == type) return;
    current = type;
    request_device_reset();
}

std::vector<qorString> display_modes() {
    // The list stays empty while there is no application or it has no gfx.
    std::vector<qorString> modes;
    if (application && application->gfx)
        for (const std::string& mode : list_display_modes(*application->gfx))
            modes.emplace_back(mode.c_str());
    return modes;
}

void apply_display_mode() {
    apply_render_options(config);
    if (application)
        application->apply_display_mode();
    else
        request_device_reset();
}

void apply_gamma(float gamma) {
    // The guard holds the device lock until the function returns.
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
    // Both writes happen under one lock, so a thread holding it can't see the dirty flag without
    // the new filtering value.
    Render_lock_guard device_lock(Render_lock::device);
    render_options.anisotropic_filtering = config.anisotropic_filtering;
    render_device.sampler_defaults_dirty = 1;
}

} // namespace video_options
