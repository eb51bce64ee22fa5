// The frame on a real window and OpenGL device (Mesa under Xvfb when there is no display), started in
// the start-up's order with the render thread.
#include "program/src/driver/Application.h"

#include "platform/gfx/Gfx_textures.h"
#include "platform/system/User_folders.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Render_command_queue.h"
#include "program/src/data/Module_folders.h"
#include "program/src/driver/Screenshot.h"
#include "program/src/driver/Render_loop.h"
#include "program/src/shell/Render_sync.h"
#include "program/src/services/Null_providers.h"
#include "qor/core/App_globals.h"
#include "qor/core/Module_settings.h"
#include "tests/support/Test_display.h"
#include "tests/program/src/driver/App_fixture.h"
#include "tests/support/Queued_ui_lines.h"
#include "tests/support/test_support.h"
#include "qor/render/Render_hooks.h"

#include <cstring>
#include <filesystem>

SORV_GL_LEAK_SUPPRESSIONS

namespace {

constexpr std::uint32_t sky = 0xFF3366CCu;

std::uint32_t rgb(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
}

// The graphics frame draws the sky: the whole view in one colour.
class Real_gl_test : public Application_test {
  protected:
    void SetUp() override {
        Application_test::SetUp();
        sky_frame.colour = sky;
    }

    One_colour_frame sky_frame;
};

} // namespace

TEST_F(Real_gl_test, AThreadedFrameIsDrawnPresentedReadBackAndSaved) {
    SORV_SKIP_WITHOUT_DISPLAY();
    std::string error;
    platform::Window_system* sdl = test_display::sdl_windows(error);
    if (!sdl) GTEST_SKIP() << error;
    Queued_ui_lines ui_lines; // the lines the player is told
    app->window_system = sdl;
    app->gfx_factory = nullptr; // the OpenGL backend
    config.display_width = 320;
    config.display_height = 240;
    config.start_windowed = 1;
    config.show_framerate = 1;
    module_settings.screenshot_format = 2;
    current_module_name = "Native";
    char perf[max_user_path + 1] = "perf.dat";
    app_globals.app_data_file_path(perf, sizeof perf);
    write_file(perf, std::string("\0\0\x80\x3F", 4)); // 1.0: no benchmark
    const std::string shots = app_globals.user_folder() + "/Screenshots/Native";
    std::filesystem::remove_all(shots);

    // The start-up's order: graphics system, render thread, window, then device and scene under the lock.
    if (app->create_direct3d() < 0) GTEST_SKIP() << "no OpenGL 3.3 context";
    ASSERT_TRUE(start_render_thread());
    app->frame_stats = "99.00 fps";
    ASSERT_EQ(app->create_window(), 0);
    ASSERT_EQ(app->create(), 0);
    ASSERT_NE(app->device, nullptr);
    EXPECT_EQ(app->device_description.rfind("HAL (hw vp): ", 0), 0u) << app->device_description;

    for (int frame = 0; frame < 3; ++frame) {
        wait_for_render_thread();
        hand_frame_to_render_thread();
    }
    config.verbose_damage = 1;
    take_screenshot();
    wait_for_render_thread();
    hand_frame_to_render_thread();
    wait_for_render_thread();
    hand_frame_to_render_thread();
    report_screenshot_results();
    const std::vector<Queued_ui_lines::Line> messages = ui_lines.take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "ui_screenshot_taken_to_value");

    platform::Gfx_image image;
    {
        qorLock_guard guard(device_lock); // takes the device over from the render thread
        ASSERT_EQ(app->device->read_back_buffer(image), platform::Gfx_status::ok);
    }
    ASSERT_EQ(image.width, 320);
    ASSERT_EQ(image.height, 240);
    EXPECT_EQ(rgb(&image.rgba[(100 * 320 + 200) * 4]), sky & 0xFFFFFFu);
    int yellow = 0; // the frame-rate text at the top left
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 60; ++x)
            yellow += rgb(&image.rgba[(y * 320 + x) * 4]) == 0xFFFF00u;
    EXPECT_GT(yellow, 0);

    // The screenshot: a 24-bit BMP, rows bottom-up in blue, green, red order.
    const std::string bmp = read_file(shots + "/zrv1.bmp");
    ASSERT_GT(bmp.size(), 54u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    std::int32_t width, height;
    std::memcpy(&width, bmp.data() + 18, 4);
    std::memcpy(&height, bmp.data() + 22, 4);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    const std::size_t data = static_cast<unsigned char>(bmp[10]) | static_cast<unsigned char>(bmp[11]) << 8;
    const std::size_t last_row_start = data + 0; // bottom row, left pixel
    ASSERT_GE(bmp.size(), last_row_start + 3);
    EXPECT_EQ(bmp.substr(last_row_start, 3), std::string("\xCC\x66\x33", 3));

    app->msg_proc(Window_message_data(Window_message::close));
    EXPECT_FALSE(render_thread_enabled);
    EXPECT_EQ(app->device, nullptr);
}

// The picture --screenshot writes is the frame that was drawn and shown, to the pixel: here the last of
// three frames whose frame-rate texts differ, compared with a read-back of the back buffer after it.
TEST_F(Real_gl_test, TheScreenshotOfAFrameIsThatFrame) {
    SORV_SKIP_WITHOUT_DISPLAY();
    std::string error;
    platform::Window_system* sdl = test_display::sdl_windows(error);
    if (!sdl) GTEST_SKIP() << error;
    app->window_system = sdl;
    app->gfx_factory = nullptr;
    config.display_width = 320;
    config.display_height = 240;
    config.start_windowed = 1;
    config.show_framerate = 1;
    if (app->create_direct3d() < 0) GTEST_SKIP() << "no OpenGL 3.3 context";
    ASSERT_EQ(app->create_window(), 0);
    ASSERT_EQ(app->create(), 0);
    ASSERT_NE(app->device, nullptr);

    const std::string path = make_temp_dir("screenshot") + "/frame.png";
    screenshot_at_frame = drawn_frame_count + 3;
    screenshot_at_frame_path = path;
    const char* texts[] = {"1.00 fps", "22.00 fps", "333.00 fps"};
    for (const char* text : texts) {
        app->frame_stats = text;
        ASSERT_EQ(render_frame(false), 1);
    }
    screenshot_at_frame = 0;
    screenshot_at_frame_path.clear();
    platform::Gfx_image shown;
    ASSERT_EQ(app->device->read_back_buffer(shown), platform::Gfx_status::ok);
    const std::string bytes = read_file(path);
    platform::Gfx_image written;
    ASSERT_TRUE(platform::decode_image_file(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                            written, error))
        << error;
    ASSERT_EQ(written.width, shown.width);
    ASSERT_EQ(written.height, shown.height);
    int differing = 0, yellow = 0;
    for (std::size_t i = 0; i + 3 < shown.rgba.size(); i += 4) {
        differing += rgb(&shown.rgba[i]) != rgb(&written.rgba[i]);
        yellow += rgb(&written.rgba[i]) == 0xFFFF00u;
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(yellow, 0) << "the frame's text";
    app->msg_proc(Window_message_data(Window_message::close));
}
