/*
 * Turns a DDS file held in memory into a Texture_image and back. read_dds checks the header and
 * the amount of pixel data first and fills the image only once they hold; block-compressed data is
 * then copied as it stands, while uncompressed pixels go through one Channel per colour into four
 * bytes, blue first. write_dds puts the same header fields at the same offsets. Both directions,
 * and device_data, rest on level_size and on one order of data: a face's levels from the largest
 * down, then the next face.
 */
#include "qor/render/Dds_file.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t magic_size = 4;
constexpr std::size_t header_size = 124;
constexpr std::size_t data_start = magic_size + header_size;

// Header flags, pixel-format flags and capability bits.
constexpr std::uint32_t flag_mipmap_count = 0x20000;
constexpr std::uint32_t pf_alpha_pixels = 0x1;
constexpr std::uint32_t pf_alpha = 0x2;
constexpr std::uint32_t pf_fourcc = 0x4;
constexpr std::uint32_t pf_rgb = 0x40;
constexpr std::uint32_t pf_luminance = 0x20000;
constexpr std::uint32_t caps2_cube_map = 0x200;
// One bit for each of the six cube faces, 0x400 to 0x8000.
constexpr std::uint32_t caps2_all_faces = 0xFC00;
constexpr std::uint32_t caps2_volume = 0x200000;

// Puts the first character in the lowest byte, matching what read_u32 makes of the file's bytes:
// DXT1 becomes 0x31545844. Going through unsigned char keeps a negative char from spreading its
// sign into the upper bytes.
constexpr std::uint32_t fourcc(char a, char b, char c, char d) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24;
}

// Stores the lowest byte first, whatever the host's byte order. The vector is not grown, so the
// four bytes from at must already exist.
void write_u32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t read_u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool fail(std::string& error, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Always returns false, so that a check can give its reason and leave in one statement. A text
// longer than 255 characters is cut, still terminated.
bool fail(std::string& error, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    error = text;
    return false;
}

// One channel of an uncompressed pixel: its mask, where it starts and its largest value.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;

    // A mask of 0xF800 gives shift 11 and max 31. An empty mask is left out because countr_zero
    // would return 32, and shifting a 32-bit value that far is undefined.
    explicit Channel(std::uint32_t m) : mask(m) {
        if (mask) {
            shift = std::countr_zero(mask);
            max = mask >> shift;
        }
    }
    // Scales the channel to 0 to 255, rounding to nearest: a 5-bit 16 gives (16 * 255 + 15) / 31 =
    // 132. The early return for an empty mask also keeps max = 0 out of the division.
    std::uint8_t take(std::uint32_t pixel, std::uint8_t absent) const {
        if (!mask) return absent;
        // Held in 64 bits because a mask may be up to 32 bits wide, and the product with 255 would
        // then overflow.
        const std::uint64_t v = (pixel & mask) >> shift;
        if (max == 255) return static_cast<std::uint8_t>(v);
        return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
    }
};

// bytes_per_pixel stays 0 for a compressed file; read_dds tells the two kinds apart by it.
struct Uncompressed_layout {
    int bytes_per_pixel = 0;
    Channel red{0}, green{0}, blue{0}, alpha{0};
    bool luminance = false;
};

} // namespace

// Edges halve with each level but stop at 1: level 2 of an 8x2 image is 2x1.
std::size_t Texture_image::level_size(int level) const {
    return platform::texture_level_size(format, std::max(1, width >> level), std::max(1, height >> level));
}

// For a 4x4 image of three levels at four bytes a pixel, the levels take 64, 16 and 4 bytes, so
// face 1, level 1 starts at 84 + 64 = 148. Passing face = faces with level 0 gives the size of the
// whole image, which write_dds relies on.
std::size_t Texture_image::level_offset(int face, int level) const {
    std::size_t face_size = 0, before = 0;
    for (int l = 0; l < levels; ++l) {
        if (l == level) before = face_size;
        face_size += level_size(l);
    }
    return static_cast<std::size_t>(face) * face_size + before;
}

platform::Gfx_texture_data Texture_image::device_data() const {
    platform::Gfx_texture_data data;
    data.format = format;
    data.width = width;
    data.height = height;
    data.levels = levels;
    data.faces = faces;
    // The loops follow the storage order, so a running offset gives the same places as
    // level_offset without summing a face again for each entry. Nothing here compares the offsets
    // with the length of bytes.
    std::size_t offset = 0;
    for (int f = 0; f < faces; ++f)
        for (int l = 0; l < levels; ++l) {
            const std::size_t size = level_size(l);
            data.subresources.push_back(
                {bytes.data() + offset, size, std::max(1, width >> l), std::max(1, height >> l)});
            offset += size;
        }
    return data;
}

bool read_dds(const std::uint8_t* bytes, std::size_t size, Texture_image& image, std::string& error) {
    // Cleared before the first check, so a failed read leaves an empty image and not the caller's
    // previous one.
    image = Texture_image{};
    // This check has to come first: it makes the fixed header offsets below readable, the furthest
    // being caps2 at 108 to 111 of the 124 bytes.
    if (!bytes || size < data_start) return fail(error, "too short for a DDS header (%zu bytes)", size);
    if (std::memcmp(bytes, "DDS ", magic_size) != 0) return fail(error, "not a DDS file");
    const std::uint8_t* h = bytes + magic_size;
    if (read_u32(h) != header_size) return fail(error, "header size %u instead of 124", read_u32(h));
    const std::uint32_t flags = read_u32(h + 4);
    const std::uint32_t height = read_u32(h + 8);
    const std::uint32_t width = read_u32(h + 12);
    const std::uint32_t mip_count = read_u32(h + 24);
    const std::uint8_t* pf = h + 72;
    if (read_u32(pf) != 32) return fail(error, "pixel format size %u instead of 32", read_u32(pf));
    const std::uint32_t pf_flags = read_u32(pf + 4);
    const std::uint32_t pf_fourcc_code = read_u32(pf + 8);
    const std::uint32_t bit_count = read_u32(pf + 12);
    const std::uint32_t caps2 = read_u32(h + 108);

    // Compared while still unsigned, so a value such as 0xFFFFFFFF is refused here and never
    // becomes a negative int below.
    if (width < 1 || height < 1 || width > max_texture_file_size || height > max_texture_file_size)
        return fail(error, "size %ux%u outside 1 to %d", width, height, max_texture_file_size);
    if (caps2 & caps2_volume) return fail(error, "volume textures are not supported");
    int faces = 1;
    if (caps2 & caps2_cube_map) {
        if ((caps2 & caps2_all_faces) != caps2_all_faces)
            return fail(error, "cube map without all six faces");
        if (width != height) return fail(error, "cube map faces of %ux%u are not square", width, height);
        faces = 6;
    }
    // A full chain halves the longer edge down to 1: for 256 that is bit_width(256) = 9 levels,
    // 256 to 1.
    const int most_levels = std::bit_width(std::max(width, height));
    int levels = 1;
    // A count without its flag, or a count of 0 or 1, means the top level alone.
    if ((flags & flag_mipmap_count) && mip_count > 1) {
        if (mip_count > static_cast<std::uint32_t>(most_levels))
            return fail(error, "%u mip levels, more than the %d of a %ux%u image", mip_count, most_levels,
                        width, height);
        levels = static_cast<int>(mip_count);
    }

    Uncompressed_layout layout;
    platform::Gfx_texture_format format = platform::tf_unknown;
    if (pf_flags & pf_fourcc) {
        switch (pf_fourcc_code) {
        case fourcc('D', 'X', 'T', '1'):
            format = platform::tf_dxt1;
            break;
        case fourcc('D', 'X', 'T', '2'):
        case fourcc('D', 'X', 'T', '3'):
            format = platform::tf_dxt3;
            break;
        case fourcc('D', 'X', 'T', '4'):
        case fourcc('D', 'X', 'T', '5'):
            format = platform::tf_dxt5;
            break;
        default:
            return fail(error, "unsupported compressed format 0x%08X", pf_fourcc_code);
        }
    } else if (pf_flags & (pf_rgb | pf_luminance | pf_alpha)) {
        if (bit_count != 8 && bit_count != 16 && bit_count != 24 && bit_count != 32)
            return fail(error, "unsupported pixel size of %u bits", bit_count);
        layout.bytes_per_pixel = static_cast<int>(bit_count / 8);
        // An alpha flag with an empty mask counts as no alpha, so the pixels come out opaque and
        // the format is X8R8G8B8.
        const bool has_alpha = (pf_flags & (pf_alpha_pixels | pf_alpha)) && read_u32(pf + 28) != 0;
        layout.alpha = Channel(has_alpha ? read_u32(pf + 28) : 0);
        // Luminance is kept in the red mask and copied to all three colours later; if the RGB flag
        // is set too, RGB wins. An alpha-only file skips this and keeps empty colour masks, which
        // decode to black.
        if (pf_flags & (pf_rgb | pf_luminance)) {
            layout.red = Channel(read_u32(pf + 16));
            layout.luminance = !(pf_flags & pf_rgb);
            if (!layout.luminance) {
                layout.green = Channel(read_u32(pf + 20));
                layout.blue = Channel(read_u32(pf + 24));
            }
        }
        format = has_alpha ? platform::tf_a8r8g8b8 : platform::tf_x8r8g8b8;
    } else {
        return fail(error, "unknown pixel format (flags 0x%X)", pf_flags);
    }

    // Sizes as the file stores them: blocks of compressed levels, or packed pixels.
    auto file_level_size = [&](int level) -> std::uint64_t {
        const int w = std::max(1, static_cast<int>(width) >> level);
        const int h2 = std::max(1, static_cast<int>(height) >> level);
        if (layout.bytes_per_pixel) return static_cast<std::uint64_t>(w) * h2 * layout.bytes_per_pixel;
        return platform::texture_level_size(format, w, h2);
    };
    // Summed in 64 bits: one 16384x16384 level at four bytes a pixel is 2^30 bytes, and six such
    // faces no longer fit in 32 bits.
    std::uint64_t needed = 0;
    for (int l = 0; l < levels; ++l)
        needed += file_level_size(l);
    needed *= faces;
    // Cannot wrap, since size was checked against data_start at the top. Bytes beyond those needed
    // are accepted and ignored.
    const std::uint64_t available = size - data_start;
    if (needed > available)
        return fail(error, "cut short: %llu bytes of pixel data needed, %llu present",
                    static_cast<unsigned long long>(needed), static_cast<unsigned long long>(available));

    image.format = format;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.levels = levels;
    image.faces = faces;
    const std::uint8_t* source = bytes + data_start;
    if (!layout.bytes_per_pixel) {
        image.bytes.assign(source, source + needed);
        return true;
    }
    // Can differ from needed, because the output has four bytes a pixel whatever the file has: an
    // 8-bit file grows fourfold.
    std::size_t out_size = 0;
    for (int l = 0; l < levels; ++l)
        out_size += image.level_size(l);
    image.bytes.resize(out_size * faces);
    std::uint8_t* out = image.bytes.data();
    // Counts the pixels of all faces and levels together. Neither side pads its rows, so one loop
    // can run through them without knowing where a level ends.
    const std::uint64_t pixels = needed / layout.bytes_per_pixel;
    // The common layout is already the one we keep.
    if (layout.bytes_per_pixel == 4 && !layout.luminance && layout.red.mask == 0x00FF0000 &&
        layout.green.mask == 0x0000FF00 && layout.blue.mask == 0x000000FF &&
        (layout.alpha.mask == 0xFF000000 || layout.alpha.mask == 0)) {
        std::memcpy(out, source, needed);
        // The file's fourth byte has no meaning without an alpha mask and may hold anything, so it
        // is made opaque.
        if (!layout.alpha.mask)
            for (std::uint64_t i = 0; i < pixels; ++i)
                out[i * 4 + 3] = 255;
        return true;
    }
    for (std::uint64_t i = 0; i < pixels; ++i) {
        // Assembled lowest byte first, so the masks apply alike to one to four bytes: 0x10, 0x20,
        // 0x30 become 0x302010.
        std::uint32_t pixel = 0;
        for (int b = 0; b < layout.bytes_per_pixel; ++b)
            pixel |= static_cast<std::uint32_t>(source[b]) << (8 * b);
        source += layout.bytes_per_pixel;
        const std::uint8_t r = layout.red.take(pixel, 0);
        out[0] = layout.luminance ? r : layout.blue.take(pixel, 0);
        out[1] = layout.luminance ? r : layout.green.take(pixel, 0);
        out[2] = r;
        out[3] = layout.alpha.take(pixel, 255);
        out += 4;
    }
    return true;
}

std::vector<std::uint8_t> write_dds(const Texture_image& image) {
    const bool compressed = platform::is_block_compressed(image.format);
    // level_offset(faces, 0) is the exact length the sizes call for; both missing and surplus
    // bytes are refused. The size checks before it keep the sum meaningful.
    if ((!compressed && image.format != platform::tf_a8r8g8b8 && image.format != platform::tf_x8r8g8b8) ||
        image.width < 1 || image.height < 1 || image.levels < 1 || (image.faces != 1 && image.faces != 6) ||
        image.bytes.size() != image.level_offset(image.faces, 0))
        return {};
    std::vector<std::uint8_t> file(data_start, 0);
    std::memcpy(file.data(), "DDS ", magic_size);
    const std::size_t header = magic_size;
    write_u32(file, header, header_size);
    // 0x1007 marks capabilities, height, width and pixel format as present. 0x80000 says the size
    // written at offset 16 is that of the whole top level, 0x8 that it is one row, 1024 bytes for
    // a width of 256.
    write_u32(file, header + 4,
              0x1007 | (compressed ? 0x80000 : 0x8) | (image.levels > 1 ? flag_mipmap_count : 0));
    write_u32(file, header + 8, static_cast<std::uint32_t>(image.height));
    write_u32(file, header + 12, static_cast<std::uint32_t>(image.width));
    write_u32(file, header + 16,
              compressed ? static_cast<std::uint32_t>(image.level_size(0))
                         : static_cast<std::uint32_t>(image.width * 4));
    write_u32(file, header + 24, static_cast<std::uint32_t>(image.levels));
    write_u32(file, header + 72, 32);
    if (compressed) {
        write_u32(file, header + 76, pf_fourcc);
        // The enum value itself goes out as the four-character code, so the file reads back only
        // while the compressed formats' values equal the codes matched in read_dds.
        write_u32(file, header + 80, static_cast<std::uint32_t>(image.format));
    } else {
        const bool alpha = image.format == platform::tf_a8r8g8b8;
        write_u32(file, header + 76, pf_rgb | (alpha ? pf_alpha_pixels : 0));
        write_u32(file, header + 84, 32);
        write_u32(file, header + 88, 0x00FF0000);
        write_u32(file, header + 92, 0x0000FF00);
        write_u32(file, header + 96, 0x000000FF);
        // The empty mask is what makes read_dds return X8R8G8B8 for such a file.
        write_u32(file, header + 100, alpha ? 0xFF000000 : 0);
    }
    // Capabilities: a texture, complex with levels or faces, with levels, a cube map with all faces.
    const bool complex = image.levels > 1 || image.faces == 6;
    write_u32(file, header + 104, 0x1000 | (complex ? 0x8 : 0) | (image.levels > 1 ? 0x400000 : 0));
    if (image.faces == 6) write_u32(file, header + 108, caps2_cube_map | caps2_all_faces);
    file.insert(file.end(), image.bytes.begin(), image.bytes.end());
    return file;
}
