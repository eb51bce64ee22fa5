/*
 * Tests the GL system, device and debug font against a real window on the X display. The fixture
 * opens system and window before each test but leaves the device to make_device, since the tests
 * differ in sample count and the listing test needs no device. The drawing tests clear or draw,
 * read the back buffer into an image and compare pixels of it with the colours sent.
 */
#include "platform/gfx/Gfx.h"

#include "platform/window/Window.h"
#include "tests/support/Test_display.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

SORV_GL_LEAK_SUPPRESSIONS

namespace {

// A window with a GL device on the X display, or a skip with the reason.
class Gl_device_test : public ::testing::Test {
  protected:
    void SetUp() override {
        SORV_OPEN_GL_WINDOW_OR_SKIP("gl test", 64, 48);
        ASSERT_NE(window, nullptr);
        window->show();
    }
    // The device goes before its window and the window before the system. A test may already have
    // reset device; a second reset of an empty pointer does nothing.
    void TearDown() override {
        device.reset();
        window.reset();
        system.reset();
    }

    // The size repeats the 64 x 48 of the window in SetUp. A samples value of 0 asks for no
    // multisampling.
    void make_device(int samples) {
        platform::Gfx_present_params p;
        p.back_buffer_width = 64;
        p.back_buffer_height = 48;
        p.back_buffer_format = platform::Gfx_format::x8r8g8b8;
        p.multisample_type = samples;
        p.auto_depth_stencil = true;
        p.depth_stencil_format = platform::Gfx_format::d24s8;
        platform::Gfx_status status;
        device = system->create_device(0, platform::Gfx_device_type::hardware, *window,
                                       platform::Gfx_vertex_processing::hardware, p, status);
        ASSERT_NE(device, nullptr) << platform::gfx_status_text(status);
    }

    // Packs a pixel as 0xRRGGBB and drops alpha, so expected values have no alpha byte. Rows are
    // tightly packed at 4 bytes a pixel: (8, 4) in a 64-wide image starts at byte (4 * 64 + 8) * 4
    // = 1056.
    static std::uint32_t pixel(const platform::Gfx_image& image, int x, int y) {
        const std::uint8_t* p = image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
        return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
    }

    platform::Window_system* windows = nullptr;
    std::unique_ptr<platform::Gfx_system> system;
    std::unique_ptr<platform::Window> window;
    std::unique_ptr<platform::Gfx_device> device;
};

} // namespace

TEST_F(Gl_device_test, TheSystemListsTheDisplaysAndSampleCounts) {
    ASSERT_FALSE(system->adapters().empty());
    const platform::Gfx_adapter_info& adapter = system->adapters()[0];
    EXPECT_FALSE(adapter.description.empty());
    // "<major>.<minor> ...", the version the driver gives.
    ASSERT_GE(adapter.driver_version.size(), 3u);
    EXPECT_TRUE(adapter.driver_version[0] >= '1' && adapter.driver_version[0] <= '9')
        << adapter.driver_version;
    EXPECT_EQ(adapter.driver_version[1], '.') << adapter.driver_version;
    // Mesa answers through GLX_MESA_query_renderer; other drivers may not tell at all.
    if (adapter.description.find("llvmpipe") != std::string::npos) {
        EXPECT_GT(adapter.video_memory_bytes, 0);
    }
    EXPECT_TRUE(adapter.video_memory_bytes == -1 || adapter.video_memory_bytes > 0);
    ASSERT_FALSE(adapter.devices.empty());
    // at() throws on an empty combo list, so the test fails there instead of reading past the end.
    const platform::Gfx_device_combo& windowed = adapter.devices[0].combos.at(0);
    EXPECT_TRUE(windowed.windowed);
    EXPECT_EQ(windowed.multisample_types.front(), 0);
    platform::Gfx_display_mode desktop;
    ASSERT_EQ(system->current_display_mode(0, desktop), platform::Gfx_status::ok);
    // Holds only on a test display 1280 pixels wide.
    EXPECT_EQ(desktop.width, 1280);
    EXPECT_EQ(windowed.adapter_format, desktop.format);
    // An adapter index past the list must come back as a status, not as an out-of-range read.
    EXPECT_EQ(system->current_display_mode(99, desktop), platform::Gfx_status::failed);
}

TEST_F(Gl_device_test, ClearsTheViewportPresentsAndReadsBack) {
    make_device(0);
    ASSERT_EQ(device->begin_scene(), platform::Gfx_status::ok);
    device->clear(platform::clear_target | platform::clear_depth, 0xFF204080u, 1.0f, 0);
    // Covers columns 8 to 23 and rows 4 to 11. The first clear ran before this and filled the
    // whole buffer; the second must stop at these edges, so the checks take the corners just
    // inside and the pixels just outside.
    device->set_viewport(platform::Gfx_viewport{8, 4, 16, 8, 0.0f, 1.0f});
    device->clear(platform::clear_target, 0xFFFF0000u, 1.0f, 0);
    device->end_scene();
    ASSERT_EQ(device->present(), platform::Gfx_status::ok);
    platform::Gfx_image image;
    ASSERT_EQ(device->read_back_buffer(image), platform::Gfx_status::ok);
    ASSERT_EQ(image.width, 64);
    ASSERT_EQ(image.height, 48);
    EXPECT_EQ(pixel(image, 0, 0), 0x204080u);
    EXPECT_EQ(pixel(image, 8, 4), 0xFF0000u) << "rows count from the top";
    EXPECT_EQ(pixel(image, 23, 11), 0xFF0000u);
    EXPECT_EQ(pixel(image, 24, 11), 0x204080u);
    EXPECT_EQ(pixel(image, 8, 12), 0x204080u);
}

TEST_F(Gl_device_test, MultisampledBackBuffersResolveAndResetsResize) {
    const int max = system->adapters()[0].devices[0].caps.max_samples;
    if (max < 4) GTEST_SKIP() << "no 4x multisampling";
    make_device(4);
    device->clear(platform::clear_target, 0xFF00FF00u, 1.0f, 0);
    platform::Gfx_image image;
    ASSERT_EQ(device->read_back_buffer(image), platform::Gfx_status::ok);
    EXPECT_EQ(pixel(image, 63, 47), 0x00FF00u);

    // Only size and sample count are set; the other fields keep their defaults. The clear after
    // the reset must reach (31, 15), the last pixel of the new size.
    platform::Gfx_present_params p;
    p.back_buffer_width = 32;
    p.back_buffer_height = 16;
    p.multisample_type = 0;
    ASSERT_EQ(device->reset(p), platform::Gfx_status::ok);
    EXPECT_EQ(device->back_buffer_desc().width, 32);
    device->clear(platform::clear_target, 0xFF0000FFu, 1.0f, 0);
    ASSERT_EQ(device->read_back_buffer(image), platform::Gfx_status::ok);
    EXPECT_EQ(image.width, 32);
    EXPECT_EQ(pixel(image, 31, 15), 0x0000FFu);
    // Twice the highest supported count, such as 8 where the maximum is 4, must be refused by
    // status.
    p.multisample_type = max * 2;
    EXPECT_EQ(device->reset(p), platform::Gfx_status::not_available);
}

TEST_F(Gl_device_test, TheDebugFontDrawsWhereItSaysAndOutlivesNothing) {
    make_device(0);
    std::unique_ptr<platform::Gfx_font> font = device->create_font("Arial", 9, true);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(device->live_object_count(), 1);
    device->clear(platform::clear_target, 0xFF000000u, 1.0f, 0);
    const int end = font->draw_text(2, 2, 0xFFFFFFFFu, "HI");
    EXPECT_EQ(end, 2 + font->text_width("HI"));
    EXPECT_GT(end, 2);
    platform::Gfx_image image;
    ASSERT_EQ(device->read_back_buffer(image), platform::Gfx_status::ok);
    int lit = 0, lit_outside = 0;
    // Counts only pure white pixels, split by the box the font claims: from x 2 up to end and from
    // y 2 down one line height. One lit pixel outside it means that text_width or line_height is
    // too small.
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const bool on = pixel(image, x, y) == 0xFFFFFFu;
            const bool inside = x >= 2 && x < end && y >= 2 && y < 2 + font->line_height();
            (inside ? lit : lit_outside) += on;
        }
    EXPECT_GT(lit, 5);
    EXPECT_EQ(lit_outside, 0);
    device.reset(); // a font kept past its device must not touch the gone context
    // With a start of 0 the returned end equals the width, so measuring must still work once the
    // device is gone.
    EXPECT_EQ(font->draw_text(0, 0, 0xFFFFFFFFu, "x"), font->text_width("x"));
}
