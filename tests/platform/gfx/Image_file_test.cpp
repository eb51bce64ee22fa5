/*
 * Saves one small image through platform::save_image and checks either the bytes that reach the
 * disk or that the call returns false. The tests share the image from two_by_two, and files go
 * into a directory from make_temp_dir. Only the BMP test looks at pixels; the format test stops at
 * the leading bytes.
 */
#include "platform/gfx/Gfx.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Four different colours, so that swapped rows, columns or red and blue channels show up.
platform::Gfx_image two_by_two() {
    platform::Gfx_image image;
    image.width = 2;
    image.height = 2;
    // red, green / blue, white; top row first
    image.rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    return image;
}

} // namespace

TEST(Image_file, EachFormatWritesItsSignature) {
    const std::string dir = make_temp_dir("img");
    struct Case {
        platform::Image_file_format format;
        const char* name;
        std::string signature;
    };
    const Case cases[] = {{platform::Image_file_format::bmp, "a.bmp", "BM"},
                          {platform::Image_file_format::png, "a.png", "\x89PNG"},
                          {platform::Image_file_format::jpg, "a.jpg", "\xFF\xD8\xFF"}};
    for (const Case& c : cases) {
        const std::string path = dir + "/" + c.name;
        ASSERT_TRUE(platform::save_image(path.c_str(), c.format, two_by_two())) << c.name;
        EXPECT_EQ(read_file(path).substr(0, c.signature.size()), c.signature) << c.name;
    }
}

TEST(Image_file, BmpKeepsPixelsAndRowOrder) {
    const std::string path = make_temp_dir("img") + "/p.bmp";
    ASSERT_TRUE(platform::save_image(path.c_str(), platform::Image_file_format::bmp, two_by_two()));
    const std::string bytes = read_file(path);
    // 24-bit rows stored bottom-up in blue, green, red order, each padded to 4 bytes.
    const std::size_t data = static_cast<unsigned char>(bytes[10]) | static_cast<unsigned char>(bytes[11])
                                                                         << 8;
    // Two rows of 2 * 3 = 6 bytes, each padded to 8, make 16.
    ASSERT_GE(bytes.size(), data + 16);
    // The explicit length keeps the zero bytes, at which the literal alone would end.
    EXPECT_EQ(bytes.substr(data, 6), std::string("\xFF\x00\x00\xFF\xFF\xFF", 6));     // blue, white
    EXPECT_EQ(bytes.substr(data + 8, 6), std::string("\x00\x00\xFF\x00\xFF\x00", 6)); // red, green
}

TEST(Image_file, RefusesWhatCannotBeWritten) {
    platform::Gfx_image broken = two_by_two();
    // Leaves 15 bytes where 2 x 2 RGBA pixels need 16.
    broken.rgba.pop_back();
    const std::string dir = make_temp_dir("img");
    EXPECT_FALSE(platform::save_image((dir + "/a.png").c_str(), platform::Image_file_format::png, broken));
    EXPECT_FALSE(platform::save_image((dir + "/missing/folder/a.png").c_str(),
                                      platform::Image_file_format::png, two_by_two()));
    EXPECT_FALSE(platform::save_image("", platform::Image_file_format::png, two_by_two()));
}
