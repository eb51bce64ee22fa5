// Textures and render targets of a graphics device: sampled 2D and cube textures with mip chains
// (block-compressed ones too), textures and surfaces the device draws into (colour, depth-stencil,
// multisampled), filling and reading them back, and binding textures to the sampling stages. The
// OpenGL backend works on the GL context current on the calling thread; the null backend keeps a
// journal and fails when asked to.
#pragma once

#include "platform/gfx/Gfx.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Pixel formats, numbered as the engine keeps them in its format fields (the block-compressed ones
// are their four-character codes). Bytes of the 8-bit formats lie in memory as B, G, R, A.
enum Gfx_texture_format : std::int32_t {
    tf_unknown = 0,
    tf_r8g8b8 = 20,
    tf_a8r8g8b8 = 21,
    tf_x8r8g8b8 = 22,
    tf_r5g6b5 = 23,
    tf_g16r16 = 34,
    tf_a16b16g16r16 = 36,
    tf_d32 = 71,
    tf_d24s8 = 75,
    tf_d24x8 = 77,
    tf_d16 = 80,
    tf_r16f = 111,
    tf_g16r16f = 112,
    tf_a16b16g16r16f = 113,
    tf_r32f = 114,
    tf_g32r32f = 115,
    tf_a32b32g32r32f = 116,
    tf_dxt1 = 0x31545844, // "DXT1"
    tf_dxt3 = 0x33545844, // "DXT3"
    tf_dxt5 = 0x35545844, // "DXT5"
};

// "A8R8G8B8", "D24S8", "DXT1" ...; "UNKNOWN" for a code not listed above.
const char* texture_format_name(std::int32_t format);
// Bits per pixel (4 for DXT1, 8 for DXT3 and DXT5); 0 for a code not listed above.
int texture_format_bits(std::int32_t format);
bool is_depth_format(std::int32_t format);
bool is_block_compressed(std::int32_t format);
bool is_float_format(std::int32_t format);
// Bytes of one level of that size: whole 4x4 blocks for the compressed formats. 0 for an unknown
// format or a size below 1.
std::size_t texture_level_size(std::int32_t format, int width, int height);

// One level of one face: its pixels as they lie in a file (rows top first, no padding).
struct Gfx_texture_level {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    int width = 0;
    int height = 0;
};

// What a sampled texture is made from. The caller keeps the bytes alive during the call.
struct Gfx_texture_data {
    Gfx_texture_format format = tf_unknown;
    int width = 0;                               // of the top level
    int height = 0;                              //
    int levels = 0;                              // in each face
    int faces = 1;                               // 1, or 6 for a cube: +x, -x, +y, -y, +z, -z
    std::vector<Gfx_texture_level> subresources; // face-major: face f, level l at f * levels + l
};

enum class Gfx_texture_type {
    texture_2d,
    cube,
    colour_surface, // drawn into, never sampled (the multisampled colour target)
    depth_surface   // depth-stencil, never sampled
};

struct Gfx_texture_desc {
    Gfx_texture_type type = Gfx_texture_type::texture_2d;
    Gfx_texture_format format = tf_unknown;
    int width = 0;
    int height = 0;
    int levels = 1;
    int multisample_type = 0; // 0 none, else the sample count
    bool render_target = false;
    bool auto_mipmaps = false; // the lower levels follow the top one after drawing
};

// Something the device draws into: one level (and face) of a texture, or a surface of its own.
// A surface taken from a texture must not outlive it.
class Gfx_surface {
  public:
    virtual ~Gfx_surface() = default;
    const Gfx_texture_desc& desc() const { return desc_; }

  protected:
    Gfx_texture_desc desc_;
};

class Gfx_texture {
  public:
    virtual ~Gfx_texture() = default;
    const Gfx_texture_desc& desc() const { return desc_; }
    // Level and face (0 for a 2D texture) to draw into; null when out of range.
    virtual std::unique_ptr<Gfx_surface> surface(int level, int face) const = 0;

  protected:
    Gfx_texture_desc desc_;
};

// Texture work of one device. Calls come from the thread that owns the device.
class Gfx_texture_device {
  public:
    virtual ~Gfx_texture_device() = default;

    // A sampled texture, 2D or (with six faces) cube, with the data's levels.
    virtual Gfx_status create_texture(const Gfx_texture_data& data, std::unique_ptr<Gfx_texture>& out) = 0;
    // A 2D or cube texture to draw into, with one level, or with a full chain that follows the top
    // level (auto_mipmaps). A depth format gives a depth-stencil texture. not_available when the
    // device cannot draw into that format.
    virtual Gfx_status create_render_texture(Gfx_texture_type type, Gfx_texture_format format, int width,
                                             int height, bool auto_mipmaps,
                                             std::unique_ptr<Gfx_texture>& out) = 0;
    // A surface of its own: a (multisampled) colour surface, or for a depth format a depth-stencil
    // surface. not_available when the format or the sample count is not offered.
    virtual Gfx_status create_surface(Gfx_texture_format format, int width, int height, int multisample_type,
                                      std::unique_ptr<Gfx_surface>& out) = 0;

    // Fills a colour surface with one colour (0xAARRGGBB); a depth-stencil surface is cleared to the
    // far plane (depth 1, stencil 0) whatever the colour.
    virtual Gfx_status fill(const Gfx_surface& surface, std::uint32_t colour) = 0;
    // Copies the whole of one colour surface into the whole of another, stretched to its size with
    // point (or linear) filtering; a multisampled source is resolved on the way. not_available where
    // the backend cannot.
    virtual Gfx_status copy(const Gfx_surface& source, const Gfx_surface& target, bool linear) {
        (void)source;
        (void)target;
        (void)linear;
        return Gfx_status::not_available;
    }
    // A colour surface's pixels as RGBA, rows in the order the surface holds them (the first row a
    // texture was given comes first), multisampling resolved.
    virtual Gfx_status read_back(const Gfx_surface& surface, Gfx_image& image) = 0;
    // A float surface's (R16F, R32F and the other float formats) first channel, one float a pixel,
    // rows in the same order as read_back; not_available for other formats or where the backend
    // cannot read floats.
    virtual Gfx_status read_back_floats(const Gfx_surface& surface, std::vector<float>& values, int& width,
                                        int& height) {
        (void)surface;
        values.clear();
        width = height = 0;
        return Gfx_status::not_available;
    }

    // Draws go into a colour surface and a depth surface (either may be null) until end_drawing_into
    // brings back what was drawn into before. A colour surface without a depth surface gets a
    // depth-stencil buffer of the device's own with its size and sample count, kept between calls (it
    // stands in for the back buffer's, which draws into targets keep using). not_available where the
    // backend cannot.
    virtual Gfx_status draw_into(const Gfx_surface* colour, const Gfx_surface* depth) {
        (void)colour;
        (void)depth;
        return Gfx_status::not_available;
    }
    virtual void end_drawing_into() {}

    // Makes the lower levels of a texture drawn into with auto_mipmaps from its top level (linear
    // filtering); not_available where the backend cannot.
    virtual Gfx_status generate_mipmaps(const Gfx_texture& texture) {
        (void)texture;
        return Gfx_status::not_available;
    }

    // Binds a texture to a sampling stage (null unbinds) and sets how the stage addresses
    // coordinates outside 0-1: clamped, or wrapped around.
    virtual void set_texture(int stage, const Gfx_texture* texture) = 0;
    virtual void set_texture_addressing(int stage, bool clamp_u, bool clamp_v) = 0;

    // Textures and surfaces of this device that still live.
    virtual int live_object_count() const = 0;
};

// For backends: the description of a texture to draw into (a full chain of levels with auto_mipmaps,
// never for a depth format), and whether such a request can be met at all: a known format that is not
// block-compressed, a size of at least 1, a 2D or a square cube texture.
Gfx_texture_desc render_texture_desc(Gfx_texture_type type, Gfx_texture_format format, int width, int height,
                                     bool auto_mipmaps);
bool render_texture_request_valid(Gfx_texture_type type, Gfx_texture_format format, int width, int height);

// The OpenGL backend, for the context current on the calling thread (which must stay current for
// every later call). Null with the reason in status when the context cannot serve it.
std::unique_ptr<Gfx_texture_device> create_gl_texture_device(Gfx_status& status);

// Decodes an image file held in memory (PNG, JPEG, TGA, BMP ...) into RGBA pixels. False with a
// reason when it is not an image this decoder reads.
bool decode_image_file(const std::uint8_t* bytes, std::size_t size, Gfx_image& image, std::string& error);

} // namespace platform
