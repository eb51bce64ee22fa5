// The texture files' own format: a DDS header and the pixel data of every face and level. Files come
// from outside, so every size in the header is checked against the file before any byte is used.
// The writer serves the tools that make the demo module's textures.
#pragma once

#include "platform/gfx/Gfx_textures.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The pixels of a texture file: every face's levels, top level first. Uncompressed files come out as
// A8R8G8B8 (X8R8G8B8 when the file has no alpha); block-compressed ones keep their blocks.
struct Texture_image {
    platform::Gfx_texture_format format = platform::tf_unknown;
    int width = 0;                   // of the top level
    int height = 0;                  //
    int levels = 0;                  // in each face
    int faces = 0;                   // 1, or 6 for a cube map (+x, -x, +y, -y, +z, -z)
    std::vector<std::uint8_t> bytes; // face-major, each level packed without row padding

    // Byte offset and size of one level of one face.
    std::size_t level_offset(int face, int level) const;
    std::size_t level_size(int level) const;
    // What the device makes a texture from, pointing into bytes (which must stay as they are).
    platform::Gfx_texture_data device_data() const;
};

// Largest edge a texture file may give.
constexpr int max_texture_file_size = 16384;

// Reads a DDS file held in memory: DXT1, DXT3 and DXT5 (DXT2 and DXT4 read as DXT3 and DXT5),
// uncompressed RGB, luminance and alpha formats, cube maps with all six faces, mip chains. False with
// a reason when the file is damaged, lies about its sizes or holds something this reader does not.
bool read_dds(const std::uint8_t* bytes, std::size_t size, Texture_image& image, std::string& error);

// The file of an image: A8R8G8B8, X8R8G8B8, DXT1, DXT3 or DXT5, with its levels and faces. Empty when
// the image's format is none of these or its bytes do not match its sizes.
std::vector<std::uint8_t> write_dds(const Texture_image& image);
