// From a texture file's bytes to a device texture: DDS files through our own reader, other image
// files through the platform's decoder, with top mip levels skipped for reduced texture detail.
#pragma once

#include "qor/render/Dds_file.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Results of create_device_texture; negative ones are failures.
constexpr int texture_load_ok = 0;
constexpr int texture_load_no_data = -1;       // nothing was read from the file
constexpr int texture_load_bad_file = -2;      // neither a DDS file we read nor an image file
constexpr int texture_load_not_cube = -3;      // a cube map was asked for and the file holds none
constexpr int texture_load_no_device = -4;     // no texture device is set
constexpr int texture_load_device_failed = -5; // the device refused the texture

// A DDS file (it starts with "DDS "), else an image file decoded to one A8R8G8B8 level.
bool decode_texture_file(const std::uint8_t* bytes, std::size_t size, Texture_image& image,
                         std::string& error);

// Leaves out the top skip levels: of a mip chain at most all but its last level; an image of one
// uncompressed level is box-filtered down instead, halving each edge per level skipped (never below
// one pixel); a single block-compressed level stays as it is.
void skip_top_levels(Texture_image& image, int skip);

// Decodes the file, skips top levels and makes the device texture: a cube texture when cube is set
// (the file must hold a cube map), else a 2D texture (of a cube map file, its first face). Gives one of
// the results above, with the reason of a failure in error.
int create_device_texture(platform::Gfx_texture_device* device, const std::uint8_t* bytes, std::size_t size,
                          bool cube, int skip_levels, std::unique_ptr<platform::Gfx_texture>& out,
                          std::string& error);
