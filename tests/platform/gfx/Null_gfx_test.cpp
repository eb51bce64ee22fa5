#include "platform/gfx/Null_gfx.h"
#include "platform/window/Null_window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace {

std::uint32_t pixel(const platform::Gfx_image& image, int x, int y) {
    const std::uint8_t* p = image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
    return static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
}

// A headless run keeps no pixels: the largest window the options allow (16384 x 16384) takes no
// gigabyte, and clears and reads still answer.
TEST(Null_gfx_device, WithoutPixelsTheLargestBackBufferTakesNoMemory) {
    platform::Null_window_system windows;
    platform::Window_desc desc;
    desc.client_width = 16384;
    desc.client_height = 16384;
    std::unique_ptr<platform::Window> window = windows.create_window(desc);
    ASSERT_NE(window, nullptr);
    platform::Null_gfx_system system;
    system.keeps_pixels = false;
    platform::Gfx_present_params params;
    params.back_buffer_width = 16384;
    params.back_buffer_height = 16384;
    platform::Gfx_status status = platform::Gfx_status::failed;
    std::unique_ptr<platform::Gfx_device> device =
        system.create_device(0, platform::Gfx_device_type::hardware, *window,
                             platform::Gfx_vertex_processing::hardware, params, status);
    ASSERT_NE(device, nullptr);
    device->set_viewport(platform::Gfx_viewport{0, 0, 16384, 16384, 0.0f, 1.0f});
    device->clear(platform::clear_target, 0xFF204080u, 1.0f, 0);
    platform::Gfx_image image;
    ASSERT_EQ(device->read_back_buffer(image), platform::Gfx_status::ok);
    EXPECT_TRUE(image.rgba.empty());
    EXPECT_EQ(device->back_buffer_desc().width, 16384);
    ASSERT_EQ(device->reset(params), platform::Gfx_status::ok);
    ASSERT_EQ(device->read_back_buffer(image), platform::Gfx_status::ok);
    EXPECT_TRUE(image.rgba.empty());
}

// A whole clear is only made when the buffer is read; what reads it sees the same pixels as if every
// clear had been made at once, in order.
TEST(Null_gfx_device, ClearsInOrderWhateverIsDeferred) {
    platform::Null_window_system windows;
    platform::Window_desc desc;
    desc.client_width = 64;
    desc.client_height = 48;
    std::unique_ptr<platform::Window> window = windows.create_window(desc);
    ASSERT_NE(window, nullptr);
    platform::Null_gfx_system system;
    platform::Gfx_present_params params;
    params.back_buffer_width = 64;
    params.back_buffer_height = 48;
    platform::Gfx_status status = platform::Gfx_status::failed;
    std::unique_ptr<platform::Gfx_device> device =
        system.create_device(0, platform::Gfx_device_type::hardware, *window,
                             platform::Gfx_vertex_processing::hardware, params, status);
    ASSERT_NE(device, nullptr);
    const platform::Gfx_viewport whole{0, 0, 64, 48, 0.0f, 1.0f};
    const platform::Gfx_viewport part{8, 4, 16, 8, 0.0f, 1.0f};
    platform::Gfx_image image;

    // Whole, then a part over it: the part sees the whole clear made first.
    device->set_viewport(whole);
    device->clear(platform::clear_target, 0xFF204080u, 1.0f, 0);
    device->set_viewport(part);
    device->clear(platform::clear_target, 0xFFFF0000u, 1.0f, 0);
    ASSERT_EQ(device->read_back_buffer(image), platform::Gfx_status::ok);
    EXPECT_EQ(pixel(image, 0, 0), 0x204080u);
    EXPECT_EQ(pixel(image, 8, 4), 0xFF0000u);
    EXPECT_EQ(pixel(image, 24, 11), 0x204080u);

    // A part, then whole twice: the last whole clear wins everywhere.
    device->clear(platform::clear_target, 0xFF00FF00u, 1.0f, 0);
    device->set_viewport(whole);
    device->clear(platform::clear_target, 0xFF111111u, 1.0f, 0);
    device->clear(platform::clear_target, 0xFF0000FFu, 1.0f, 0);
    ASSERT_EQ(device->read_back_buffer(image), platform::Gfx_status::ok);
    EXPECT_EQ(pixel(image, 8, 4), 0x0000FFu);
    EXPECT_EQ(pixel(image, 63, 47), 0x0000FFu);

    // Parts after a whole clear wait too, and are made in their order: the later one wins where they
    // overlap; parts alone leave the rest of the buffer as it was read.
    device->set_viewport(part);
    device->clear(platform::clear_target, 0xFFFF0000u, 1.0f, 0);
    device->set_viewport(platform::Gfx_viewport{12, 6, 20, 10, 0.0f, 1.0f});
    device->clear(platform::clear_target, 0xFF00FF00u, 1.0f, 0);
    ASSERT_EQ(device->read_back_buffer(image), platform::Gfx_status::ok);
    EXPECT_EQ(pixel(image, 8, 4), 0xFF0000u);
    EXPECT_EQ(pixel(image, 12, 6), 0x00FF00u) << "the later part";
    EXPECT_EQ(pixel(image, 31, 15), 0x00FF00u);
    EXPECT_EQ(pixel(image, 0, 0), 0x0000FFu) << "as it was read";
    // A long run of parts without a whole clear: every one of them is there, in order.
    for (int i = 0; i < 100; ++i) {
        device->set_viewport(platform::Gfx_viewport{i % 60, 40, 4, 4, 0.0f, 1.0f});
        device->clear(platform::clear_target, 0xFF000000u | static_cast<std::uint32_t>(i), 1.0f, 0);
    }
    ASSERT_EQ(device->read_back_buffer(image), platform::Gfx_status::ok);
    EXPECT_EQ(pixel(image, 0, 40), 60u) << "the 61st part over the first";
    EXPECT_EQ(pixel(image, 42, 41), 99u) << "the last part";
    EXPECT_EQ(pixel(image, 62, 43), 59u);
    EXPECT_EQ(pixel(image, 8, 4), 0xFF0000u);

    // A reset gives a fresh buffer: a whole clear made before it is not applied after.
    device->clear(platform::clear_target, 0xFFFFFFFFu, 1.0f, 0);
    params.back_buffer_width = 32;
    params.back_buffer_height = 16;
    ASSERT_EQ(device->reset(params), platform::Gfx_status::ok);
    ASSERT_EQ(device->read_back_buffer(image), platform::Gfx_status::ok);
    ASSERT_EQ(image.width, 32);
    EXPECT_NE(pixel(image, 31, 15), 0xFFFFFFu);
}

} // namespace
