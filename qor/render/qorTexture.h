// Textures: file textures found under the "Textures/" folders, with detail reduced by skipping top mip
// levels and full images loaded on demand, and render targets (kinds 1-3) of the render-target pool.
#pragma once

#include "platform/gfx/Gfx_textures.h"
#include "qor/render/qorResource.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// Texture flags.
constexpr std::uint32_t texture_keep_levels = 0x1;      // never drop mip levels from the file
constexpr std::uint32_t texture_keep = 0x2;             // as 0x1, and kept by a release of all
constexpr std::uint32_t texture_needs_shaders = 0x4;    // not loaded while effects are off
constexpr std::uint32_t texture_language_variant = 0x8; // first looked up in the language's folder
constexpr std::uint32_t texture_not_with_hdr = 0x10;    // not loaded while HDR is on
constexpr std::uint32_t texture_only_with_hdr = 0x20;   // not loaded while HDR is off
constexpr std::uint32_t texture_cube_map = 0x40;        // also needs shaders
constexpr std::uint32_t texture_never_on_demand = 0x80;
constexpr std::uint32_t texture_clamp_u = 0x100000;
constexpr std::uint32_t texture_clamp_v = 0x200000;
constexpr std::uint32_t texture_animation_mask = 0x0F000000; // frame count = this nibble times 4
constexpr std::uint32_t texture_on_demand = 0x10000000;      // run-time state
constexpr std::uint32_t texture_of_rt_material = 0x20000000;

// Kinds.
constexpr int texture_kind_file = 0;
constexpr int texture_kind_render_target = 1; // colour (or depth for a depth format), or multisampled colour
constexpr int texture_kind_depth_surface = 2;
constexpr int texture_kind_cube_render_target = 3;

// On-demand states.
constexpr int ondemand_none = 0;
constexpr int ondemand_queued = 1;
constexpr int ondemand_full = 2;

// Mip levels an on-demand placeholder skips.
constexpr int placeholder_skipped_levels = 7;

class qorTexture : public qorResource {
  public:
    std::int32_t loaded = 0; // the device objects exist (also after a failed file load)
    std::int32_t id = -1;
    std::int32_t kind = texture_kind_file;
    std::uint32_t flags = 0;
    std::int32_t frame_count = 0;
    std::int32_t width = 128; // render targets only
    std::int32_t height = 128;
    std::int32_t automatic_mipmaps = 0;
    std::int32_t format = 0; // platform::Gfx_texture_format
    std::int32_t actual_format = 0;
    std::int32_t multisample_type = 0;
    std::vector<std::unique_ptr<platform::Gfx_texture>> frames; // one per frame; null when a load failed
    std::unique_ptr<platform::Gfx_surface> depth_surface;
    std::unique_ptr<platform::Gfx_surface> colour_surface;
    std::unique_ptr<platform::Gfx_texture> cube_texture;
    std::int32_t shadowed = 0; // the module's file won over a common or language file of that name
    // Queued by either thread, set full by the render thread's loader, read by both.
    std::atomic<std::int32_t> ondemand_state{ondemand_none};
    std::unique_ptr<platform::Gfx_texture> full_texture; // the full image loaded on demand
    std::int64_t last_use = 0;                           // clock 0 ticks of the last fetch of it
    std::int32_t rendered = 0;                           // drawn into by a render-to-texture material
    std::int32_t reserved = -1;

    ~qorTexture() override;
    int get_type() const override { return resource_type_texture; }

    bool has_flag(std::uint32_t flag) const { return (flags & flag) != 0; }
    bool is_animated() const { return (flags & texture_animation_mask) != 0; }
    bool is_on_demand() const { return (flags & texture_on_demand) != 0; }

    // Mip levels left out for the texture_detail option; a fixed per-texture share drops more.
    int levels_to_drop() const;
    // Finds and loads the file of every frame (lookup mode 0: "Textures/" only; 1: also the language
    // and module folders; 2: as 1, then the name as a path). Answers the last loader result.
    int load_from_file(int lookup_mode, const qorString& module_folder);
    void update_ondemand_flag();
    void release_device_objects();
    // Device work, through the render command queue when there is one.
    void request_load(int lookup_mode, const qorString& module_folder);
    void request_render_target();
    void request_release();
    // Makes the device objects of a render target (kinds 1-3), once.
    void create_render_target();

    // What to draw with at the phase (0-1) of an animation: the full image of an on-demand texture once
    // it is loaded, else its placeholder (which queues the full image).
    platform::Gfx_texture* get_device_texture(float phase);
    // Sets the texture and its coordinate addressing on a sampling stage.
    void bind(int stage, float phase);
    platform::Gfx_texture* first_frame() const { return frames.empty() ? nullptr : frames[0].get(); }
    platform::Gfx_surface* get_depth_surface() const { return depth_surface.get(); }
    // The colour surface for kind 1, else the depth surface.
    platform::Gfx_surface* surface_for_drawing() const;

    // Asks for the full image of an on-demand texture.
    void queue_ondemand_load();
};

// The sampling stages' bound textures and addressing, so that unchanged state is not set again.
constexpr int texture_stage_count = 8;
struct Texture_stage_cache {
    const platform::Gfx_texture* textures[texture_stage_count] = {};
    std::uint32_t addressing[texture_stage_count] = {}; // clamp bits as in the texture flags; 0 wrap
    bool addressing_known[texture_stage_count] = {};
};
extern Texture_stage_cache texture_stage_cache; // process-wide: the device's
// Forgets what the device has bound (after a reset, or when the device changes).
void reset_texture_stage_cache();
// Lets a device texture of a qorTexture go; nothing that binds textures keeps it (forget_device_texture).
void drop_device_texture(std::unique_ptr<platform::Gfx_texture>& texture);
