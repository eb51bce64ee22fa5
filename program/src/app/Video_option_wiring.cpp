#include "program/src/app/Video_option_wiring.h"

#include "program/src/app/Render_wiring.h"
#include "program/src/missions/Mission.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/screens/Options_windows.h"
#include "program/src/shell/CD3DApplication.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Configuration_dialog.h"
#include "program/src/shell/Render_command_queue.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorGraphics_manager.h"
#include "qor/render/qorRender_device.h"
#include "qor/render/qorResource_manager.h"

namespace {

// The device reset rebuilds from the render options, so they follow the live options first.
void reset_device() {
    apply_render_options(config);
    request_device_reset();
}

} // namespace

void install_video_option_hooks() {
    Video_option_hooks& h = video_option_hooks;
    h.supports_hdr = [] { return render_device.supports_hdr(); };
    h.supports_depth_effects = [] { return render_device.supports_depth_effects(); };
    h.multisample_types = [](bool post_effects) {
        if (post_effects) {
            render_device.enumerate_target_multisample_types();
            return render_device.target_multisample_types;
        }
        render_device.enumerate_backbuffer_multisample_types();
        return render_device.backbuffer_multisample_types;
    };
    h.current_multisample_type = [](bool post_effects) {
        if (post_effects) return graphics_manager.postfx.multisample_type;
        return application ? application->current_settings().multisample_type : 0;
    };
    h.set_multisample_type = [](bool post_effects, int type) {
        int& current = post_effects || !application ? graphics_manager.postfx.multisample_type
                                                    : application->current_settings().multisample_type;
        if (current == type) return;
        current = type;
        request_device_reset();
    };
    h.display_modes = [] {
        std::vector<qorString> modes;
        if (application && application->gfx)
            for (const std::string& mode : list_display_modes(*application->gfx))
                modes.emplace_back(mode.c_str());
        return modes;
    };
    h.apply_display_mode = [] {
        apply_render_options(config);
        if (application)
            application->apply_display_mode();
        else
            request_device_reset();
    };
    h.apply_gamma = [](float gamma) {
        Render_lock_guard device_lock(Render_lock::device);
        render_options.gamma = gamma;
    };
    h.relink_materials = [] { resource_manager.queue_relink_materials_and_reset(); };
    h.reload_textures = [](bool texture_changed, bool hdr_changed) {
        apply_render_options(config);
        resource_manager.release_textures_for_render_path(texture_changed, hdr_changed);
    };
    h.request_device_reset = reset_device;
    h.reset_sampler_states = [] {
        Render_lock_guard device_lock(Render_lock::device);
        render_options.anisotropic_filtering = config.anisotropic_filtering;
        render_device.sampler_defaults_dirty = 1;
    };
    h.mission_scene = []() -> qorScene* { return has_current_mission() ? current_mission().scene : nullptr; };
    h.send_client_settings = [](int blood, int particles) {
        Network_manager::send_display_preferences(network_context(), blood, particles);
    };
}
