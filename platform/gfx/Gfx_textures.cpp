/*
 * Describes texture formats from one table, works out level sizes and render-target descriptions
 * from it, and decodes image files to RGBA pixels. The name and bit-count queries share one search
 * of the table, and a format absent from it has zero bits, which the size and validity checks
 * build on. stb_image is compiled into this file with static linkage and without its file reading,
 * so images are decoded from memory only.
 */
#include "platform/gfx/Gfx_textures.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#include <stb_image.h>

#include <climits>

namespace platform {

namespace {

struct Format_info {
    std::int32_t format;
    const char* name;
    // Bits per pixel; for the block formats this is the average over a 4x4 block, so DXT1's 8
    // bytes for 16 pixels make 4.
    int bits;
};

// A new format needs a row here, and also a place in the depth, block or float test below if it is
// of that kind.
constexpr Format_info formats[] = {
    {tf_r8g8b8, "R8G8B8", 24},
    {tf_a8r8g8b8, "A8R8G8B8", 32},
    {tf_x8r8g8b8, "X8R8G8B8", 32},
    {tf_r5g6b5, "R5G6B5", 16},
    {tf_g16r16, "G16R16", 32},
    {tf_a16b16g16r16, "A16B16G16R16", 64},
    {tf_d32, "D32", 32},
    {tf_d24s8, "D24S8", 32},
    {tf_d24x8, "D24X8", 32},
    {tf_d16, "D16", 16},
    {tf_r16f, "R16F", 16},
    {tf_g16r16f, "G16R16F", 32},
    {tf_a16b16g16r16f, "A16B16G16R16F", 64},
    {tf_r32f, "R32F", 32},
    {tf_g32r32f, "G32R32F", 64},
    {tf_a32b32g32r32f, "A32B32G32R32F", 128},
    {tf_dxt1, "DXT1", 4},
    {tf_dxt3, "DXT3", 8},
    {tf_dxt5, "DXT5", 8},
};

// The result points into the constant table, so it stays valid and must not be freed; null means
// the format is not listed.
const Format_info* info_of(std::int32_t format) {
    for (const Format_info& info : formats)
        if (info.format == format) return &info;
    return nullptr;
}

} // namespace

const char* texture_format_name(std::int32_t format) {
    const Format_info* info = info_of(format);
    return info ? info->name : "UNKNOWN";
}

int texture_format_bits(std::int32_t format) {
    const Format_info* info = info_of(format);
    return info ? info->bits : 0;
}

bool is_depth_format(std::int32_t format) {
    return format == tf_d32 || format == tf_d24s8 || format == tf_d24x8 || format == tf_d16;
}

bool is_block_compressed(std::int32_t format) {
    return format == tf_dxt1 || format == tf_dxt3 || format == tf_dxt5;
}

std::size_t texture_level_size(std::int32_t format, int width, int height) {
    if (width < 1 || height < 1) return 0;
    if (is_block_compressed(format)) {
        // Partly covered blocks are stored whole, hence the rounding up. A 10x6 DXT1 level has 3 x
        // 2 = 6 blocks, or 48 bytes, and a 1x1 level still takes one block.
        const std::size_t blocks =
            static_cast<std::size_t>((width + 3) / 4) * static_cast<std::size_t>((height + 3) / 4);
        return blocks * (format == tf_dxt1 ? 8 : 16);
    }
    // Rows are counted without padding: 5x3 in R8G8B8 is 5 * 3 * 24 / 8 = 45 bytes. The sides are
    // widened before multiplying so that large levels do not overflow an int.
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * texture_format_bits(format) /
           8;
}

Gfx_texture_desc render_texture_desc(Gfx_texture_type type, Gfx_texture_format format, int width, int height,
                                     bool auto_mipmaps) {
    Gfx_texture_desc desc;
    desc.type = type;
    desc.format = format;
    desc.width = width;
    desc.height = height;
    desc.levels = 1;
    // One level is added for each halving of the longer side down to 1: 256x64 takes eight steps
    // and ends with 9 levels. Depth formats keep a single level.
    if (auto_mipmaps && !is_depth_format(format))
        for (int edge = width > height ? width : height; edge > 1; edge /= 2)
            ++desc.levels;
    desc.render_target = true;
    // Follows the level count rather than the request, so a 1x1 or depth target comes out without
    // automatic mipmaps.
    desc.auto_mipmaps = desc.levels > 1;
    return desc;
}

bool render_texture_request_valid(Gfx_texture_type type, Gfx_texture_format format, int width, int height) {
    if (width < 1 || height < 1 || texture_format_bits(format) == 0 || is_block_compressed(format))
        return false;
    // Cube faces must be square.
    if (type == Gfx_texture_type::cube) return width == height;
    return type == Gfx_texture_type::texture_2d;
}

bool decode_image_file(const std::uint8_t* bytes, std::size_t size, Gfx_image& image, std::string& error) {
    // Cleared first, so a failed decode never leaves an earlier picture in image.
    image = Gfx_image{};
    // The decoder takes its length as an int, so larger input is refused before the cast.
    if (!bytes || size == 0 || size > static_cast<std::size_t>(INT_MAX)) {
        error = "no image data";
        return false;
    }
    int width = 0, height = 0, channels = 0;
    // The final 4 asks for four channels whatever the file holds; channels receives the file's own
    // count and is not used.
    stbi_uc* pixels = stbi_load_from_memory(bytes, static_cast<int>(size), &width, &height, &channels, 4);
    if (!pixels) {
        error = stbi_failure_reason() ? stbi_failure_reason() : "not an image file";
        return false;
    }
    image.width = width;
    image.height = height;
    // The pixels are copied because the decoder's buffer has to go back through stbi_image_free.
    image.rgba.assign(pixels, pixels + static_cast<std::size_t>(width) * height * 4);
    stbi_image_free(pixels);
    return true;
}

// Depth formats and formats not listed count as not float.
bool is_float_format(std::int32_t format) {
    switch (format) {
    case tf_r16f:
    case tf_g16r16f:
    case tf_a16b16g16r16f:
    case tf_r32f:
    case tf_g32r32f:
    case tf_a32b32g32r32f:
        return true;
    default:
        return false;
    }
}

} // namespace platform
