/*
 * Checks how DDS bytes are parsed, written back, shrunk and turned into device textures. Input
 * comes either from ImageMagick's convert, run through the shell, or from make_dds, whose output
 * the tests cut short or patch at fixed offsets. read_dds turns the bytes into a Texture_image,
 * whose sizes, offsets and pixel bytes are then compared with hand-computed values.
 * skip_top_levels changes such an image in place, and create_device_texture covers the whole path
 * from file bytes to a null device with a journal of what it created. Checks that need convert are
 * skipped when it yields nothing.
 */
#include "platform/gfx/Null_textures.h"
#include "qor/render/Dds_file.h"
#include "qor/render/Texture_file.h"
#include "tests/qor/render/render_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// The pointer borrows the string's storage, so the string must outlive it and stay unchanged while
// it is in use.
const std::uint8_t* bytes_of(const std::string& s) {
    return reinterpret_cast<const std::uint8_t*>(s.data());
}

// Makes a file with ImageMagick's convert; empty when convert is missing or fails.
std::string convert_to(const std::string& arguments, const std::string& name) {
    // The arguments go through the shell, which is why callers put single quotes around colours
    // with parentheses.
    if (std::system("command -v convert > /dev/null 2>&1") != 0) return "";
    const std::string path = make_temp_dir("im") + "/" + name;
    if (std::system(("convert " + arguments + " " + path + " > /dev/null 2>&1").c_str()) != 0) return "";
    return read_file(path);
}

// Overwrites four bytes in place, lowest byte first as DDS stores its numbers. The string is not
// grown, so at + 4 must not exceed its size. Offsets count from the start of the file, including
// the 4-byte magic before the 124-byte header.
void put_u32(std::string& file, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        file[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

} // namespace

TEST(Dds_reader, ReadsFilesMadeByImageMagick) {
    const std::string dxt1 = convert_to("-size 64x64 xc:red -define dds:compression=dxt1", "red.dds");
    // Only the first conversion decides about skipping; if a later one came back empty, its
    // read_dds assertion would fail.
    if (dxt1.empty()) GTEST_SKIP() << "ImageMagick's convert is not installed (apt-get install imagemagick)";
    const std::string dxt5 =
        convert_to("-size 16x8 xc:'rgba(0,0,255,0.5)' -define dds:compression=dxt5", "blue.dds");
    const std::string plain = convert_to("-size 16x16 xc:lime -define dds:compression=none", "lime.dds");
    std::string error;

    Texture_image image;
    ASSERT_TRUE(read_dds(bytes_of(dxt1), dxt1.size(), image, error)) << error;
    EXPECT_EQ(image.format, platform::tf_dxt1);
    EXPECT_EQ(image.width, 64);
    EXPECT_EQ(image.height, 64);
    EXPECT_EQ(image.levels, 7);
    EXPECT_EQ(image.faces, 1);
    // DXT1 takes 8 bytes per 4x4 block: 64x64 is 16 x 16 = 256 blocks. The 4x4, 2x2 and 1x1 levels
    // each still need one whole block.
    EXPECT_EQ(image.bytes.size(), 8u * (256 + 64 + 16 + 4 + 1 + 1 + 1));
    // Every block of a red image holds pure red (5:6:5) as its first colour.
    EXPECT_EQ(image.bytes[0] | image.bytes[1] << 8, 0xF800);

    ASSERT_TRUE(read_dds(bytes_of(dxt5), dxt5.size(), image, error)) << error;
    EXPECT_EQ(image.format, platform::tf_dxt5);
    // DXT5 blocks take 16 bytes, and 16x8 pixels make 4 x 2 of them, 128 bytes in all.
    EXPECT_EQ(image.level_size(0), 16u * 2 * 4);
    // Half opacity is about 128 of 255; the tolerance leaves room for the encoder's choice of end
    // points.
    EXPECT_NEAR(image.bytes[0], 128, 8); // the block's two alpha end points
    EXPECT_NEAR(image.bytes[1], 128, 8);

    ASSERT_TRUE(read_dds(bytes_of(plain), plain.size(), image, error)) << error;
    EXPECT_EQ(image.format, platform::tf_x8r8g8b8);
    EXPECT_EQ(image.level_size(0), 16u * 16 * 4);
    EXPECT_EQ(image.bytes[0], 0);   // blue
    EXPECT_EQ(image.bytes[1], 255); // green
    EXPECT_EQ(image.bytes[2], 0);   // red
    EXPECT_EQ(image.bytes[3], 255); // opaque
}

TEST(Dds_reader, ReadsCubeMapsAndPlacesEveryFaceAndLevel) {
    const std::string file = make_dds(8, 8, 4, 6, false, 0x80FF4020);
    Texture_image image;
    std::string error;
    ASSERT_TRUE(read_dds(bytes_of(file), file.size(), image, error)) << error;
    EXPECT_EQ(image.faces, 6);
    EXPECT_EQ(image.levels, 4);
    EXPECT_EQ(image.format, platform::tf_a8r8g8b8);
    // Faces lie one after another, each with its full mip chain. One face takes 4 x 85 = 340
    // bytes, so face 1 starts there, and the 1x1 level of face 5 is the last 4 bytes.
    EXPECT_EQ(image.level_offset(1, 0), 4u * (64 + 16 + 4 + 1));
    EXPECT_EQ(image.level_offset(5, 3), image.bytes.size() - 4);
    const platform::Gfx_texture_data data = image.device_data();
    ASSERT_EQ(data.subresources.size(), 24u);
    // Subresources run face by face, then level by level: index 7 is face 1 x 4 levels + level 3.
    EXPECT_EQ(data.subresources[7].width, 1);
    EXPECT_EQ(data.subresources[7].data, image.bytes.data() + image.level_offset(1, 3));
    // The pixel 0x80FF4020 is stored lowest byte first, so blue 0x20 leads and alpha 0x80 comes
    // last.
    EXPECT_EQ(image.bytes[0], 0x20);
    EXPECT_EQ(image.bytes[3], 0x80);

    // What the writer makes of it reads back the same; an image whose bytes do not fit is refused.
    const std::vector<std::uint8_t> written = write_dds(image);
    Texture_image again;
    ASSERT_TRUE(read_dds(written.data(), written.size(), again, error)) << error;
    EXPECT_EQ(again.bytes, image.bytes);
    EXPECT_EQ(again.faces, 6);
    image.bytes.pop_back();
    EXPECT_TRUE(write_dds(image).empty());
}

TEST(Dds_reader, EveryCutOfAFileIsRefused) {
    const std::string file = make_dds(8, 4, 3, 1, true);
    Texture_image image;
    std::string error;
    ASSERT_TRUE(read_dds(bytes_of(file), file.size(), image, error));
    for (std::size_t size = 0; size < file.size(); ++size) {
        const std::string cut = file.substr(0, size); // its own allocation, so a read past it is caught
        EXPECT_FALSE(read_dds(bytes_of(cut), cut.size(), image, error)) << size;
    }
    // The message is left from the last round, one byte short. The 8x4, 4x2 and 2x1 levels take 2
    // + 1 + 1 blocks of 8 bytes, hence 32.
    EXPECT_EQ(error, "cut short: 32 bytes of pixel data needed, 31 present");
}

TEST(Dds_reader, HeadersThatLieAreRefusedWithTheirReason) {
    struct Case {
        const char* what;
        std::size_t at;
        std::uint32_t value;
        const char* reason;
    };
    // Each value breaks one rule of a valid 16x16 file with 5 levels. 0x7C00 sets five of the six
    // face bits. In the last case width 64 is itself valid, but the chain then needs 4 x (1024 +
    // 256 + 64 + 16 + 4) = 5456 bytes, while the file still holds 4 x 341 = 1364.
    const Case cases[] = {
        {"header size", 4, 100, "header size 100 instead of 124"},
        {"pixel format size", 76, 0, "pixel format size 0 instead of 32"},
        {"zero width", 16, 0, "size 0x16 outside 1 to 16384"},
        {"huge height", 12, 0x40000000, "size 16x1073741824 outside 1 to 16384"},
        {"more levels than the size has", 28, 6, "6 mip levels, more than the 5 of a 16x16 image"},
        {"volume", 112, 0x200000, "volume textures are not supported"},
        {"cube with five faces", 112, 0x200 | 0x7C00, "cube map without all six faces"},
        {"unknown compression", 84, 0x32495441, "unsupported compressed format 0x32495441"},
        {"odd pixel size", 88, 12, "unsupported pixel size of 12 bits"},
        {"no pixel format", 80, 0, "unknown pixel format (flags 0x0)"},
        {"pixel data of a bigger image", 16, 64, "cut short: 5456 bytes of pixel data needed, 1364 present"},
    };
    for (const Case& c : cases) {
        std::string file = make_dds(16, 16, 5);
        // The compression code at offset 84 counts only when the pixel format flags say there is
        // one, so this case patches the flags too.
        if (std::string(c.what) == "unknown compression") put_u32(file, 80, 0x4);
        put_u32(file, c.at, c.value);
        Texture_image image;
        std::string error;
        EXPECT_FALSE(read_dds(bytes_of(file), file.size(), image, error)) << c.what;
        EXPECT_EQ(error, c.reason) << c.what;
    }
    std::string not_square = make_dds(8, 8, 1, 6);
    put_u32(not_square, 16, 4);
    Texture_image image;
    std::string error;
    EXPECT_FALSE(read_dds(bytes_of(not_square), not_square.size(), image, error));
    EXPECT_EQ(error, "cube map faces of 4x8 are not square");
}

TEST(Texture_file, SkippingDropsTopLevelsOrFiltersASingleLevelDown) {
    std::string error;
    Texture_image chain;
    const std::string file = make_dds(32, 16, 6);
    ASSERT_TRUE(read_dds(bytes_of(file), file.size(), chain, error));
    // Dropping 32x16 and 16x8 leaves 8x4, 4x2, 2x1 and 1x1.
    skip_top_levels(chain, 2);
    EXPECT_EQ(chain.width, 8);
    EXPECT_EQ(chain.height, 4);
    EXPECT_EQ(chain.levels, 4);
    EXPECT_EQ(chain.bytes.size(), 4u * (32 + 8 + 2 + 1));
    // Asks for more than the four levels left, so only three can go.
    skip_top_levels(chain, 7);
    EXPECT_EQ(chain.levels, 1) << "the last level always stays";
    EXPECT_EQ(chain.width, 1);

    Texture_image single;
    std::string one = make_dds(6, 3, 1);
    // Left half black, right half white: the box filter averages across.
    for (int y = 0; y < 3; ++y)
        for (int x = 3; x < 6; ++x)
            put_u32(one, 128 + (y * 6 + x) * 4, 0xFFFFFFFF);
    // Pixels start at offset 128, after magic and header, in rows of 6 pixels of 4 bytes.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            put_u32(one, 128 + (y * 6 + x) * 4, 0xFF000000);
    ASSERT_TRUE(read_dds(bytes_of(one), one.size(), single, error));
    // With no smaller level to fall back on, the image is halved by filtering, rounding down: 6x3
    // becomes 3x1. Output pixel 1 averages columns 2 (black) and 3 (white), giving 127.5, which
    // comes out as 128.
    skip_top_levels(single, 1);
    EXPECT_EQ(single.width, 3);
    EXPECT_EQ(single.height, 1);
    ASSERT_EQ(single.bytes.size(), 12u);
    EXPECT_EQ(single.bytes[0], 0);
    EXPECT_EQ(single.bytes[4], 128) << "the middle box straddles black and white";
    EXPECT_EQ(single.bytes[8], 255);

    Texture_image compressed;
    const std::string dxt = make_dds(16, 16, 1, 1, true);
    ASSERT_TRUE(read_dds(bytes_of(dxt), dxt.size(), compressed, error));
    // A single compressed level is left as it is, since there is neither a level to drop nor plain
    // pixels to average.
    skip_top_levels(compressed, 3);
    EXPECT_EQ(compressed.width, 16);
}

TEST(Texture_file, DeviceTexturesComeFromDdsAndImageFiles) {
    platform::Null_texture_device device;
    std::unique_ptr<platform::Gfx_texture> texture;
    std::string error;
    const std::string cube = make_dds(16, 16, 5, 6);
    const std::string flat = make_dds(16, 16, 5);

    // The flag asks for a cube map and the number after it is how many top levels to skip:
    // skipping 1 of 5 gives 8x8 with 4 levels.
    EXPECT_EQ(create_device_texture(&device, bytes_of(cube), cube.size(), true, 1, texture, error),
              texture_load_ok);
    // A cube file is also accepted where a flat texture is wanted and yields a plain 2D one, but
    // the reverse below is refused.
    EXPECT_EQ(create_device_texture(&device, bytes_of(cube), cube.size(), false, 0, texture, error),
              texture_load_ok);
    EXPECT_EQ(device.journal, (std::vector<std::string>{"texture cube A8R8G8B8 8x8 levels 4",
                                                        "texture 2d A8R8G8B8 16x16 levels 5"}));
    EXPECT_EQ(create_device_texture(&device, bytes_of(flat), flat.size(), true, 0, texture, error),
              texture_load_not_cube);
    EXPECT_EQ(create_device_texture(&device, bytes_of(flat), 0, false, 0, texture, error),
              texture_load_no_data);
    EXPECT_EQ(create_device_texture(nullptr, bytes_of(flat), flat.size(), false, 0, texture, error),
              texture_load_no_device);
    const std::string junk = "not an image at all";
    EXPECT_EQ(create_device_texture(&device, bytes_of(junk), junk.size(), false, 0, texture, error),
              texture_load_bad_file);
    device.failing_creations = 1;
    EXPECT_EQ(create_device_texture(&device, bytes_of(flat), flat.size(), false, 0, texture, error),
              texture_load_device_failed);
    // The two successful calls had filled this pointer, so a failed load must not leave an old
    // texture in it.
    EXPECT_EQ(texture, nullptr);

    const std::string png = convert_to("-size 4x2 xc:'rgb(255,0,0)'", "red.png");
    // Comes last so that the checks above run even without convert.
    if (png.empty()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    Texture_image image;
    ASSERT_TRUE(decode_texture_file(bytes_of(png), png.size(), image, error)) << error;
    EXPECT_EQ(image.format, platform::tf_a8r8g8b8);
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.bytes[0], 0);   // B
    EXPECT_EQ(image.bytes[2], 255); // R
    EXPECT_EQ(image.bytes[3], 255); // A
}
