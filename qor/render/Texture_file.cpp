/*
 * Takes the bytes of a texture file through one Texture_image to a device texture. The decoder
 * fills the image, the level skipper shrinks it in place, and the device gets what is left. Both
 * later steps find their data through level_offset, so format, size, level and face counts must
 * match the bytes after every change.
 */
#include "qor/render/Texture_file.h"

#include <algorithm>
#include <cstring>

namespace {

// Halves a 4-byte-per-pixel level, averaging the pixels of each 2x2 (or smaller, at an odd edge) box.
std::vector<std::uint8_t> halve(const std::uint8_t* source, int width, int height, int& out_width,
                                int& out_height) {
    out_width = std::max(1, width / 2);
    out_height = std::max(1, height / 2);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(out_width) * out_height * 4);
    for (int y = 0; y < out_height; ++y)
        for (int x = 0; x < out_width; ++x) {
            // The clamp matters for an edge of 1, where both samples are pixel 0. A width of 5
            // gives 2 pixels, from columns 0 to 3.
            const int x1 = std::min(2 * x + 1, width - 1), y1 = std::min(2 * y + 1, height - 1);
            const int xs[2] = {2 * x, x1}, ys[2] = {2 * y, y1};
            for (int c = 0; c < 4; ++c) {
                unsigned sum = 0;
                for (int yy : ys)
                    for (int xx : xs)
                        sum += source[(static_cast<std::size_t>(yy) * width + xx) * 4 + c];
                // Adding 2 before dividing rounds to nearest: a sum of 7 gives 2, not 1.
                out[(static_cast<std::size_t>(y) * out_width + x) * 4 + c] =
                    static_cast<std::uint8_t>((sum + 2) / 4);
            }
        }
    return out;
}

} // namespace

bool decode_texture_file(const std::uint8_t* bytes, std::size_t size, Texture_image& image,
                         std::string& error) {
    // The size test comes first so that memcmp does not read past a shorter buffer.
    if (size >= 4 && std::memcmp(bytes, "DDS ", 4) == 0) return read_dds(bytes, size, image, error);
    image = Texture_image{};
    platform::Gfx_image decoded;
    if (!platform::decode_image_file(bytes, size, decoded, error)) return false;
    if (decoded.width < 1 || decoded.height < 1 || decoded.width > max_texture_file_size ||
        decoded.height > max_texture_file_size) {
        error = "image size outside 1 to " + std::to_string(max_texture_file_size);
        return false;
    }
    image.format = platform::tf_a8r8g8b8;
    image.width = decoded.width;
    image.height = decoded.height;
    image.levels = 1;
    image.faces = 1;
    image.bytes = std::move(decoded.rgba);
    // The decoder's red, green, blue, alpha order becomes blue, green, red, alpha, which is how
    // A8R8G8B8 lies in little-endian memory.
    for (std::size_t i = 0; i + 3 < image.bytes.size(); i += 4)
        std::swap(image.bytes[i], image.bytes[i + 2]);
    return true;
}

void skip_top_levels(Texture_image& image, int skip) {
    if (skip <= 0 || image.levels < 1) return;
    if (image.levels > 1) {
        // At least one level stays: 9 levels of 256x64 with skip 3 become 6 levels from 32x8, and
        // skip 20 drops only 8.
        const int drop = std::min(skip, image.levels - 1);
        Texture_image kept;
        kept.format = image.format;
        kept.width = std::max(1, image.width >> drop);
        kept.height = std::max(1, image.height >> drop);
        kept.levels = image.levels - drop;
        kept.faces = image.faces;
        for (int f = 0; f < image.faces; ++f) {
            // Each face holds its whole mip chain before the next face begins, so the kept part is
            // the tail of each face's range.
            const std::size_t start = image.level_offset(f, drop);
            const std::size_t end = f + 1 < image.faces ? image.level_offset(f + 1, 0) : image.bytes.size();
            kept.bytes.insert(kept.bytes.end(), image.bytes.begin() + start, image.bytes.begin() + end);
        }
        image = std::move(kept);
        return;
    }
    // Compressed blocks hold no separate pixels that halve could average.
    if (platform::is_block_compressed(image.format)) return;
    for (int s = 0; s < skip && (image.width > 1 || image.height > 1); ++s) {
        std::vector<std::uint8_t> bytes;
        int w = 0, h = 0;
        for (int f = 0; f < image.faces; ++f) {
            const std::uint8_t* face = image.bytes.data() + image.level_offset(f, 0);
            std::vector<std::uint8_t> half = halve(face, image.width, image.height, w, h);
            bytes.insert(bytes.end(), half.begin(), half.end());
        }
        // Size and bytes change only once all faces are halved, because level_offset and halve
        // still need the old size for the next face.
        image.bytes = std::move(bytes);
        image.width = w;
        image.height = h;
    }
}

int create_device_texture(platform::Gfx_texture_device* device, const std::uint8_t* bytes, std::size_t size,
                          bool cube, int skip_levels, std::unique_ptr<platform::Gfx_texture>& out,
                          std::string& error) {
    // Emptied first, so no failure below leaves an earlier texture in out.
    out.reset();
    if (!device) {
        error = "no graphics device";
        return texture_load_no_device;
    }
    if (!bytes || size == 0) {
        error = "no data";
        return texture_load_no_data;
    }
    Texture_image image;
    if (!decode_texture_file(bytes, size, image, error)) return texture_load_bad_file;
    if (cube && image.faces != 6) {
        error = "not a cube map";
        return texture_load_not_cube;
    }
    if (!cube && image.faces > 1) {
        // The cut at the second face's start keeps the first face with all its mip levels. The
        // offset is taken while faces still has its old count.
        image.bytes.resize(image.level_offset(1, 0));
        image.faces = 1;
    }
    skip_top_levels(image, skip_levels);
    const platform::Gfx_status status = device->create_texture(image.device_data(), out);
    if (status != platform::Gfx_status::ok || !out) {
        out.reset();
        error = std::string("the device refused it: ") + platform::gfx_status_text(status);
        return texture_load_device_failed;
    }
    return texture_load_ok;
}
