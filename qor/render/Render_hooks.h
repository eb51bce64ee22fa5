// What the resources and the renderer need of the layers above them, installed by the shell at
// start-up, and the options and device facts they read. Every hook may stay unset: device work then
// runs at once on the calling thread and there are no locks to take, as without a render thread.
#pragma once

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

enum class Render_lock { device, render_list };

struct Render_hooks {
    // Hands device work to the render command queue, which runs it (with the execute_ functions
    // below) on the DirectX thread, or at once when there is none.
    void (*post_device_work)(int code, std::uintptr_t object, int option) = nullptr;
    // Takes one of the render locks while threaded rendering is on and answers whether it did; unlock
    // gives back a lock that lock took.
    bool (*lock)(Render_lock which) = nullptr;
    void (*unlock)(Render_lock which) = nullptr;
    // Waits until a frame the render thread is drawing has finished: gives up the render-list lock,
    // takes the device lock, takes the list lock back and gives up the device lock.
    void (*wait_for_render_frame)() = nullptr;
    // The next frame resets the device.
    void (*request_device_reset)() = nullptr;
    // The main effect the techniques are resolved against; null while there is none.
    platform::Gfx_effect* (*main_effect)() = nullptr;
};
extern Render_hooks render_hooks;

// The UI manager's on-screen message log, used from the renderer up.
struct Message_log_service {
    void (*post_game_message)(const char* text, std::uint32_t colour) = nullptr;
};
extern Message_log_service message_log;

// Holds one render lock for its lifetime (nothing when the hooks are unset).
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
    int render_thread = 0; // the DirectX thread runs (set by the shell)
};
extern Render_options render_options;

// Renderer state: the main effect is in use (shaders of the effect path), and HDR rendering is on.
extern bool effects_enabled;
extern bool hdr_rendering;

// The device the resources are made on, its capabilities, and the maker of assembled pixel shaders.
// Set by whoever creates the device, on the thread that owns it; null while there is none.
extern platform::Gfx_texture_device* texture_device;
extern platform::Gfx_pixel_shader_factory* pixel_shader_factory;
extern platform::Gfx_caps render_device_caps;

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

// Runs the wait_for_render_frame hook when there is one.
void wait_for_render_frame();

// Posts device work through the hook; false when none is installed (the caller then does it at once).
bool post_device_work(directx_call_type code, std::uintptr_t object, int option);

// A warning line of device work: post_warning_line, and into the log directly on a DirectX thread of
// its own, where post_warning_line keeps silent.
void post_render_warning_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Back to no hooks, default options, no device (tests).
void reset_render_hooks();
