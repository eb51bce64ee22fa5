/*
 * Encodes an RGBA image held in memory as BMP, JPEG or PNG, and turns graphics status codes into
 * printable text. Saving checks the pixel buffer, drops alpha and lets stb_image_write fill a
 * string through a callback. The target path is touched only after the whole encoding has
 * succeeded.
 */
#include "platform/gfx/Gfx.h"

#include "platform/system/User_folders.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <string>

namespace platform {
namespace {

// The encoder may call this many times per image, so each chunk must go on the end.
void append(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                               static_cast<std::size_t>(size));
}

} // namespace

bool save_image(const char* path, Image_file_format format, const Gfx_image& image) {
    // The buffer must be tightly packed: a 2x2 image needs exactly 16 bytes. Widening the width
    // first keeps the product out of int arithmetic.
    if (!path || !*path || image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4)
        return false;
    // The back buffer has no meaningful alpha: files get three channels.
    std::string rgb(static_cast<std::size_t>(image.width) * image.height * 3, '\0');
    // Pixel 1 moves from source bytes 4-6 to target bytes 3-5; byte 7, its alpha, is skipped.
    for (std::size_t i = 0, n = static_cast<std::size_t>(image.width) * image.height; i < n; ++i) {
        rgb[i * 3] = static_cast<char>(image.rgba[i * 4]);
        rgb[i * 3 + 1] = static_cast<char>(image.rgba[i * 4 + 1]);
        rgb[i * 3 + 2] = static_cast<char>(image.rgba[i * 4 + 2]);
    }
    std::string bytes;
    // Stays 0 for a format outside the cases, so the save returns false.
    int ok = 0;
    switch (format) {
    case Image_file_format::bmp:
        ok = stbi_write_bmp_to_func(append, &bytes, image.width, image.height, 3, rgb.data());
        break;
    case Image_file_format::jpg:
        ok = stbi_write_jpg_to_func(append, &bytes, image.width, image.height, 3, rgb.data(), 90);
        break;
    case Image_file_format::png:
        ok =
            stbi_write_png_to_func(append, &bytes, image.width, image.height, 3, rgb.data(), image.width * 3);
        break;
    }
    // Written beside the target and renamed, so a failure never leaves half an image.
    return ok != 0 && !bytes.empty() && replace_file(path, bytes);
}

const char* gfx_status_text(Gfx_status status) {
    switch (status) {
    case Gfx_status::ok:
        return "ok";
    case Gfx_status::failed:
        return "failed";
    case Gfx_status::not_available:
        return "not available";
    case Gfx_status::device_lost:
        return "device lost";
    case Gfx_status::device_not_reset:
        return "device not reset";
    case Gfx_status::out_of_video_memory:
        return "out of video memory";
    case Gfx_status::out_of_memory:
        return "out of memory";
    case Gfx_status::driver_internal_error:
        return "driver internal error";
    }
    // Reached only by a value outside the cases above; callers get a string literal either way,
    // never null.
    return "unknown";
}

} // namespace platform
