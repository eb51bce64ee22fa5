/*
 * Takes the renderer's device-bound objects through their life: set up for a device, released and
 * restored around a device reset, and deleted. The functions work on shared globals, chiefly
 * render_device, graphics_manager, fx_state_manager and main_effect. renderer_init_device_objects
 * has to run before the main effect is loaded, since init_main_effect takes the device, its caps
 * and the state manager from those globals. Beside this stand the widescreen state derived from
 * the screen size, the buffer sizes read by key, and the cursor image.
 */
#include "qor/render/Device_objects.h"

#include "platform/gfx/Gfx_render.h"
#include "platform/system/Path_resolver.h"
#include "qor/core/App_host.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorError.h"
#include "qor/render/Dds_file.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Render_host.h"
#include "qor/render/Shadow_map.h"
#include "qor/render/qorRender_device.h"
#include "qor/render/qorResource_manager.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

Screen_metrics screen_metrics;

namespace {

// Owns the effect; main_effect is a plain pointer to the same object, so the two must change
// together, as release_main_effect and init_main_effect do.
std::unique_ptr<platform::Gfx_effect> main_effect_holder;

bool file_exists(const std::string& path) {
    struct stat s {};
    return ::stat(platform::resolve_path(path).c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

// The factor is 1 for a 4:3 screen and falls as the screen widens: 1920x1080 gives 0.5625 / 0.75 =
// 0.75, widescreen for any threshold from 0.75 up. Forcing skips the threshold but not the option.
bool widescreen_state(float aspect_factor) {
    Render_host& host = render_host();
    return host.widescreen_option_on() &&
           (host.widescreen_forced() || host.widescreen_threshold() >= aspect_factor);
}

} // namespace

void check_widescreen(int width, int height) {
    // Taken before the metrics are overwritten. Both states use the host's present options, so the
    // message below follows a change of screen shape.
    const bool before = widescreen_state(screen_metrics.aspect_factor);
    screen_metrics.width = width;
    screen_metrics.height = height;
    // A width of 0 counts as a square screen, and a height of 0 gives ratio 0, for which the
    // inverse root falls back to 1; neither divides by zero.
    const float ratio = width > 0 ? static_cast<float>(height) / static_cast<float>(width) : 1.0f;
    screen_metrics.sqrt_height_over_width = std::sqrt(ratio);
    screen_metrics.sqrt_width_over_height = ratio > 0.0f ? 1.0f / std::sqrt(ratio) : 1.0f;
    screen_metrics.aspect_factor = ratio / 0.75f;
    const bool after = widescreen_state(screen_metrics.aspect_factor);
    screen_metrics.widescreen = after;
    if (after == before) return;
    const char* key = after ? "ui_widescreen_mode_on" : "ui_widescreen_mode_off";
    const char* text = app_host().find_translation(key);
    if (!text) text = key;
    message_log().post_game_message(text, 0xFFFFFFFF);
    Engine_log.write_c_string(("\n" + std::string(text) + "\n").c_str());
}

// The 2b file is chosen only with no texture instruction limit, at least 32 temporaries and
// extended false. With 32 temporaries and all the other abilities, effects in use give 2a and
// effects off give 2b.
const char* precompiled_effect_name(const platform::Gfx_caps& c, bool effects_in_use) {
    const bool extended = effects_in_use && c.pixel_shader_temporaries > 21 && c.arbitrary_swizzle &&
                          c.gradient_instructions && c.predication && c.no_dependent_read_limit;
    return extended || !c.no_texture_instruction_limit || c.pixel_shader_temporaries < 32 ? "zrv_2a.fxo"
                                                                                          : "zrv_2b.fxo";
}

// The module's own zrv.fx wins, then its precompiled file, then the common one. The last is
// returned without a look at the disk, so its absence shows only when the effect is created. The
// folder is joined as it is and must end in a separator.
std::string main_effect_path(const qorString& module_folder, const platform::Gfx_caps& caps,
                             bool effects_in_use) {
    const std::string own = std::string(module_folder.c_str()) + "zrv.fx";
    if (file_exists(own)) return platform::resolve_path(own);
    const char* name = precompiled_effect_name(caps, effects_in_use);
    const std::string in_module = std::string(module_folder.c_str()) + name;
    if (file_exists(in_module)) return platform::resolve_path(in_module);
    return platform::resolve_path(name);
}

void release_main_effect() {
    // The plain pointer goes first, so it never points at a freed effect.
    main_effect = nullptr;
    main_effect_holder.reset();
}

// Returns 0 when ready, -1 without a device or an effect, and 1 when the effect exists but its
// handles were not all found. The old effect is released at the start, so after -1 there is none.
// After 1 the effect stays in place, but the techniques, shadow map size and gamma have not been
// set.
int init_main_effect() {
    release_main_effect();
    platform::Gfx_render_device* device = render_device.device;
    if (!device) return -1;
    const std::string path =
        main_effect_path(resource_manager.module_folder, render_device.caps, effects_enabled);
    std::string error;
    main_effect_holder = device->create_effect(path.c_str(), {}, error);
    if (!main_effect_holder) {
        Engine_log.write_c_string(("\n" + error + "\n").c_str());
        return -1;
    }
    main_effect = main_effect_holder.get();
    if (fx_state_manager) {
        main_effect->set_state_manager(fx_state_manager);
        fx_state_manager->clear_caches();
    }
    if (!render_device.lookup_effect_handles()) return 1;
    resource_manager.reset_techniques();
    // The size must be chosen before the next call, which passes the map's width to the effect.
    shadow_map.choose_size(render_host().shadow_map_quality(), max_texture_side(), max_texture_side());
    set_shadow_map_size_parameters();
    render_device.set_output_gamma(render_options.gamma);
    return 0;
}

void set_shadow_map_size_parameters() {
    if (!main_effect) return;
    // At least 1, so a map without a width yet does not divide by zero. A width of 1024 gives a
    // step of 1/1024.
    const int size = std::max(1, shadow_map.width);
    main_effect->set_float(render_device.effect_handles[eh_shadowmap_next_pixel],
                           1.0f / static_cast<float>(size));
    main_effect->set_float(render_device.effect_handles[eh_shadowmap_size], static_cast<float>(size));
}

void load_main_effect_or_fail() {
    // Only negative results are fatal; a result of 1 lets the program go on.
    if (init_main_effect() < 0) fatal_error("Unable to compile the effect file.");
}

Buffer_sizes read_buffer_sizes(std::int64_t (*find_key)(const char* key)) {
    std::int64_t values[12] = {};
    for (int i = 0; i < 12; ++i)
        values[i] = find_key ? find_key(buffer_size_keys[i]) : 0;
    Buffer_sizes s;
    // Paired with buffer_size_keys by position: a change of order here needs the same change
    // there, or sizes land in the wrong buffers without any error. Without find_key every size is
    // 0.
    std::int64_t* fields[12] = {&s.dx7_regular_ffp_dynamic,
                                &s.dx7_regular_ffp_static,
                                &s.normal_map_skinning_dynamic,
                                &s.normal_map_skinning_static,
                                &s.normal_map_dynamic,
                                &s.normal_map_static,
                                &s.skinning_dynamic,
                                &s.skinning_static,
                                &s.regular_dynamic,
                                &s.regular_static,
                                &s.regular_ffp_dynamic,
                                &s.regular_ffp_static};
    for (int i = 0; i < 12; ++i)
        *fields[i] = values[i];
    return s;
}

void reset_device_objects() {
    // Deletion comes first, while the manager still holds its objects.
    renderer_delete_device_objects();
    graphics_manager.reset();
    screen_metrics = Screen_metrics{};
}

void renderer_init_device_objects(platform::Gfx_render_device* device, platform::Gfx_device* frame_device,
                                  const platform::Gfx_caps& caps, const std::vector<const char*>& adapters) {
    render_device.device = device;
    render_device.frame_device = frame_device;
    render_device.caps = caps;
    render_device_caps = caps;
    // This file holds one reference to the state manager and gives it up through release, not
    // delete. An earlier manager is let go before its pointer is overwritten.
    if (fx_state_manager) fx_state_manager->release();
    fx_state_manager = new qor_fx_state_manager(device);
    render_device.restore(adapters);
    // Asked after the caps are stored and the device restored; both the player's option and the
    // device's support are needed.
    hdr_rendering = render_options.postfx_hdr && render_device.supports_hdr();
    depth_effects_rendering = render_options.postfx_dof && render_device.supports_depth_effects();
}

void create_shared_buffers(const Buffer_sizes& sizes) {
    graphics_manager.create_buffers(sizes);
}

void renderer_restore_device_objects(const std::vector<const char*>& adapters) {
    if (render_device.device) {
        render_device.device->set_render_state(platform::rs_lighting, 0);
        render_device.device->set_render_state(platform::rs_cull, platform::cull_clockwise);
    }
    render_device.restore(adapters);
    // Matches the lighting state switched off on the device above; the two have to agree.
    render_device.lighting_enabled = 0;
    graphics_manager.restore_device_objects();
    // Done last, because the states above were set on the device directly and not through the
    // manager.
    if (fx_state_manager) fx_state_manager->clear_caches();
}

// Goes through each holder that may still refer to the texture: three effects, the state manager
// and the render device. Effects not loaded are null and skipped.
void forget_device_texture(const platform::Gfx_texture* texture) {
    if (!texture) return;
    for (platform::Gfx_effect* effect :
         {main_effect, graphics_manager.earlyz_effect.get(), graphics_manager.postfx.effect.get()})
        if (effect) effect->forget_texture(texture);
    if (fx_state_manager) fx_state_manager->forget_texture(texture);
    render_device.forget_texture(texture);
}

// The lighter counterpart of deletion: the main effect, the state manager and the device pointer
// stay, ready for renderer_restore_device_objects.
void renderer_invalidate_device_objects() {
    graphics_manager.release_device_objects();
    render_device.release_device_objects();
}

void renderer_delete_device_objects() {
    graphics_manager.delete_device_objects();
    if (fx_state_manager) {
        fx_state_manager->release();
        // Nulled so that a later init or delete does not release the same reference twice.
        fx_state_manager = nullptr;
    }
    release_main_effect();
    // Comes last, after the objects that were made from the device.
    render_device.clear_device();
}

// Tries the module's cursor, then the common one. A file that is missing, damaged or
// block-compressed is passed over for the next, and the image is not touched until one has been
// read.
bool read_cursor_image(const qorString& module_folder, platform::Gfx_image& image) {
    for (const std::string& path :
         {std::string(module_folder.c_str()) + "Textures/cursor.dds", std::string("Textures/cursor.dds")}) {
        std::ifstream file(platform::resolve_path(path), std::ios::binary);
        if (!file) continue;
        std::ostringstream bytes;
        bytes << file.rdbuf();
        const std::string data = bytes.str();
        Texture_image texture;
        std::string error;
        if (!read_dds(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), texture, error) ||
            (texture.format != platform::tf_a8r8g8b8 && texture.format != platform::tf_x8r8g8b8))
            continue;
        image.width = texture.width;
        image.height = texture.height;
        // Sized for the top level alone. Since that level comes first in bytes, the loop below
        // copies just it and ignores smaller levels and further faces.
        image.rgba.resize(static_cast<std::size_t>(texture.width) * texture.height * 4);
        // B, G, R, A in the file.
        for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
            image.rgba[i] = texture.bytes[i + 2];
            image.rgba[i + 1] = texture.bytes[i + 1];
            image.rgba[i + 2] = texture.bytes[i];
            image.rgba[i + 3] = texture.format == platform::tf_a8r8g8b8 ? texture.bytes[i + 3] : 255;
        }
        return true;
    }
    return false;
}
