// The device work, render locks and on-screen lines the resources and the renderer hand to the program
// above them (through its Render_host and Message_log), and the options and device facts they read.
#pragma once

#include "qor/render/Message_log.h"
#include "qor/render/Render_host.h"

#include <cstdint>

namespace platform {
class Gfx_effect;
class Gfx_pixel_shader_factory;
class Gfx_texture_device;
struct Gfx_caps;
} // namespace platform

// The codes of device work run by the thread that owns the device (the render command queue). The
// resources post 5, 6, 7, 10 and 11; the shell posts the others.
enum directx_call_type : std::int32_t {
    directx_invalidate_device_objects = 0,
    directx_restore_device_objects = 1,
    directx_init_effect = 3,
    directx_load_texture = 5,         // object: the qorTexture; option: the lookup mode
    directx_create_render_target = 6, // object: the qorTexture
    directx_release_texture = 7,      // object: the qorTexture
    directx_save_screenshot = 8,
    directx_load_effects = 9,
    directx_rebind_techniques = 10,
    directx_relink_materials_and_reset = 11,
    directx_recreate_device_objects = 12,
    directx_set_cursor = 13,
    directx_flush_marker = 17,
    directx_run_task = 18, // object: a void (*)() that needs the device, run on its thread
};

// Holds one render lock for its lifetime (nothing when the render host took none).
class Render_lock_guard {
  public:
    explicit Render_lock_guard(Render_lock which);
    ~Render_lock_guard();
    Render_lock_guard(const Render_lock_guard&) = delete;
    Render_lock_guard& operator=(const Render_lock_guard&) = delete;

  private:
    Render_lock which_;
    bool taken_;
};

// The user's options that the resources read. The shell copies them from its Config at start-up and
// again whenever it changes them; the defaults are Config's.
struct Render_options {
    int texture_detail = 50; // 0-100
    int use_ondemand_textures = 1;
    int use_pixel_shaders = 1;
    int use_vertex_shaders = 1;
    int shader_quality = 2;
    int use_instancing = 0;
    int render_buffer_size = 15; // the shared buffers' size when the module gives none
    int anisotropic_filtering = 1;
    int display_bits = 32;
    float gamma = 2.2f;
    int postfx_hdr = 0;
    int postfx_dof = 1;
    int force_single_threading = 0;
    int render_thread = 0; // the render thread runs (set by the shell)
};
extern Render_options render_options; // process-wide: the renderer's

// Renderer state: the main effect is in use (shaders of the effect path), and HDR rendering is on.
extern bool effects_enabled; // process-wide: the renderer's
extern bool hdr_rendering;   // process-wide: the renderer's

// The device the resources are made on, its capabilities, and the maker of assembled pixel shaders.
// Set by whoever creates the device, on the thread that owns it; null while there is none.
extern platform::Gfx_texture_device* texture_device;             // process-wide: the device's
extern platform::Gfx_pixel_shader_factory* pixel_shader_factory; // process-wide: the device's
extern platform::Gfx_caps render_device_caps;                    // process-wide: the device's

// The extended pixel-shader 2 profile: effects enabled and either no texture-instruction limit with
// more than 31 temporaries, or arbitrary swizzle, gradients, predication and no dependent-read and
// texture-instruction limits with more than 21.
bool supports_extended_ps2();

// The executors of the posted device work, for the render command queue.
void execute_load_texture(std::uintptr_t texture, int lookup_mode);
void execute_create_render_target(std::uintptr_t texture);
void execute_release_texture(std::uintptr_t texture);
void execute_rebind_techniques();
void execute_relink_materials_and_reset();

// The render host's wait for a frame the render thread is drawing.
void wait_for_render_frame();

// Posts device work to the render host's queue; false when there is none (the caller then does it at
// once).
bool post_device_work(directx_call_type code, std::uintptr_t object, int option);

// A warning line of device work: post_warning_line, and into the log directly on a render thread of
// its own, where post_warning_line keeps silent.
void post_render_warning_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Back to the null render host and message log, default options, no device (tests).
void reset_render_hooks();
