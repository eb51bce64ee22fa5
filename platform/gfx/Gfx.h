// The graphics device layer: the system object that lists adapters, devices and the formats and modes
// they offer, and the device that clears, draws and presents a window's back buffer. The OpenGL
// backend owns one GL context per device; the null backend keeps its back buffer in memory and
// writes every call to a journal.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Window;
class Window_system;

enum class Gfx_status {
    ok,
    failed,               // the call was invalid or the backend could not do it
    not_available,        // the asked-for format, sample count or mode is not offered
    device_lost,          // the device cannot draw now; it may be reset later
    device_not_reset,     // the device can be reset now
    out_of_video_memory,  //
    out_of_memory,        //
    driver_internal_error //
};

enum class Gfx_format {
    unknown,
    x8r8g8b8,
    a8r8g8b8,
    r5g6b5,
    x1r5g5b5,
    // depth-stencil formats
    d32,
    d24x8,
    d24s8,
    d24x4s4,
    d16,
    d16_lockable,
    d15s1,
};

enum class Gfx_device_type { hardware, reference, software };

// How vertices are processed; also the order of preference of the enumeration lists.
enum class Gfx_vertex_processing { software = 0, mixed = 1, hardware = 2, pure_hardware = 3 };

enum class Gfx_present_interval {
    immediate, // present at once, without waiting for the vertical blank
    one        // wait for one vertical blank
};

struct Gfx_display_mode {
    int width = 0;
    int height = 0;
    int refresh_rate = 0;
    Gfx_format format = Gfx_format::unknown;

    bool operator==(const Gfx_display_mode&) const = default;
};

struct Gfx_caps {
    int vertex_shader_version = 0; // major * 256 + minor
    int pixel_shader_version = 0;
    int max_streams = 0;
    bool stream_offset = false;
    int max_texture_size = 0;
    int max_samples = 0;
    int pixel_shader_temporaries = 0; // temporary registers of the pixel shader model
    bool arbitrary_swizzle = false;
    bool gradient_instructions = false;
    bool predication = false;
    bool no_dependent_read_limit = false;
    bool no_texture_instruction_limit = false;
};

// One way of running a device: formats, windowed or not, and the choices that go with them.
struct Gfx_device_combo {
    Gfx_format adapter_format = Gfx_format::unknown;
    Gfx_format back_buffer_format = Gfx_format::unknown;
    bool windowed = true;
    std::vector<Gfx_format> depth_stencil_formats;
    std::vector<int> multisample_types;     // 0 (none), then sample counts 2 to 16
    std::vector<int> multisample_qualities; // quality levels of each type, same order
    std::vector<Gfx_vertex_processing> vertex_processing_types;
    std::vector<Gfx_present_interval> present_intervals;
};

struct Gfx_device_info {
    Gfx_device_type type = Gfx_device_type::hardware;
    bool reduced = false; // a reference device with part of the functionality only
    Gfx_caps caps;
    std::vector<Gfx_device_combo> combos;
};

struct Gfx_adapter_info {
    int ordinal = 0;                      // also the window system's display index
    std::string description;              // the renderer's name
    std::string driver_version;           // the driver's own version text; empty when unknown
    std::int64_t video_memory_bytes = -1; // dedicated memory the driver tells of; -1 when it does not
    std::vector<Gfx_display_mode> display_modes;
    std::vector<Gfx_device_info> devices;
};

// What a device is created and reset with.
struct Gfx_present_params {
    int back_buffer_width = 0;
    int back_buffer_height = 0;
    Gfx_format back_buffer_format = Gfx_format::unknown;
    int back_buffer_count = 1;
    int multisample_type = 0;
    int multisample_quality = 0;
    bool windowed = true;
    bool auto_depth_stencil = false;
    Gfx_format depth_stencil_format = Gfx_format::unknown;
    bool discard_depth_stencil = false;
    int fullscreen_refresh_rate = 0;
    Gfx_present_interval present_interval = Gfx_present_interval::immediate;
};

struct Gfx_surface_desc {
    int width = 0;
    int height = 0;
    Gfx_format format = Gfx_format::unknown;
    int multisample_type = 0;
    int multisample_quality = 0;
};

struct Gfx_viewport {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    float min_z = 0.0f;
    float max_z = 1.0f;
};

enum Gfx_clear_flags : unsigned { clear_target = 1, clear_depth = 2, clear_stencil = 4 };

// Pixels of an image, 4 bytes each (R, G, B, A), top row first.
struct Gfx_image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// A font for plain debugging text. Colours are 0xAARRGGBB.
class Gfx_font {
  public:
    virtual ~Gfx_font() = default;
    // Draws text with its top-left corner at (x, y) of the back buffer and gives the x at which the
    // text ends (where the next piece of the same line continues).
    virtual int draw_text(int x, int y, std::uint32_t colour, std::string_view text) = 0;
    virtual int text_width(std::string_view text) = 0;
    virtual int line_height() const = 0;
};

class Gfx_device {
  public:
    virtual ~Gfx_device() = default;

    // Binds the device to the calling thread (a GL context is current on one thread at a time) and
    // lets it go again. The thread that creates a device starts with it bound.
    virtual void make_current() = 0;
    virtual void release_current() = 0;

    // ok, device_lost (nothing can be drawn; try again later) or device_not_reset (reset now).
    virtual Gfx_status test_cooperative_level() = 0;
    // New back-buffer size, format, multisampling, full-screen mode or presentation interval.
    virtual Gfx_status reset(const Gfx_present_params& params) = 0;

    virtual Gfx_status begin_scene() = 0;
    virtual Gfx_status end_scene() = 0;
    // Colour 0xAARRGGBB; depth 0 to 1.
    virtual Gfx_status clear(unsigned flags, std::uint32_t colour, float depth, std::uint32_t stencil) = 0;
    virtual Gfx_status set_viewport(const Gfx_viewport& viewport) = 0;
    // Drops what is bound for drawing: the texture of a stage, the shaders, the vertex streams and
    // their layout.
    virtual void unbind_texture(int stage) = 0;
    virtual void unbind_shaders() = 0;
    virtual void unbind_vertex_input() = 0;
    // Shows the back buffer; device_lost when the device was lost.
    virtual Gfx_status present() = 0;

    virtual Gfx_surface_desc back_buffer_desc() const = 0;
    virtual const Gfx_caps& caps() const = 0;
    // The back buffer as drawn so far (multisampling resolved).
    virtual Gfx_status read_back_buffer(Gfx_image& image) = 0;

    // A font of about that height in points; null when the device cannot make one.
    virtual std::unique_ptr<Gfx_font> create_font(const char* face, int points, bool bold) = 0;
    // Objects made by the device (fonts, and later textures and buffers) that still live.
    virtual int live_object_count() const = 0;
};

// The system object: what the machine offers, and the factory of devices.
class Gfx_system {
  public:
    virtual ~Gfx_system() = default;

    virtual const std::vector<Gfx_adapter_info>& adapters() const = 0;
    // The mode the adapter's display runs in now.
    virtual Gfx_status current_display_mode(int adapter, Gfx_display_mode& mode) const = 0;
    // A device drawing into the window. A full-screen request makes the window full screen in the
    // asked mode. Null with the reason in status on failure.
    virtual std::unique_ptr<Gfx_device> create_device(int adapter, Gfx_device_type type, Window& window,
                                                      Gfx_vertex_processing processing,
                                                      const Gfx_present_params& params,
                                                      Gfx_status& status) = 0;
};

// Asks SDL for the window framebuffer every GL window of the program has: a 3.3 core context, double
// buffered 8-bit RGB, no depth, stencil or multisampling (a device draws those into targets of its own).
// SDL keeps one request for the whole process and a window takes it when it is made, so each maker of a
// GL window states it whole first: a window made after another keeps no trace of it.
void request_gl_window_framebuffer();

// The OpenGL 3.3 core backend over the SDL window system. Null (with the reason in status) when no
// GL context of that version can be had.
std::unique_ptr<Gfx_system> create_gl_system(Window_system& windows, Gfx_status& status);

enum class Image_file_format { bmp, jpg, png };

// Writes the image to a file in the given format; false when it could not be written.
bool save_image(const char* path, Image_file_format format, const Gfx_image& image);

const char* gfx_status_text(Gfx_status status);

} // namespace platform
