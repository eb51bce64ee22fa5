// A window with a GL device, its texture device and its render device on the X display (Mesa renders
// in software under Xvfb), or a skip with the reason. The test program must use SORV_GL_LEAK_SUPPRESSIONS
// once.
#pragma once

#include "platform/gfx/Gfx.h"
#include "platform/gfx/Gfx_render.h"
#include "platform/gfx/Gfx_textures.h"
#include "platform/window/Window.h"
#include "tests/support/Test_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

class Gl_render_fixture : public ::testing::Test {
  protected:
    int size = 32;            // of the square back buffer; set before SetUp
    int multisample_type = 0; // of the back buffer; set before SetUp

    void SetUp() override {
        SORV_OPEN_GL_WINDOW_OR_SKIP("render test", size, size);
        platform::Gfx_status status;
        ASSERT_NE(window, nullptr);
        platform::Gfx_present_params p;
        p.back_buffer_width = size;
        p.back_buffer_height = size;
        p.back_buffer_format = platform::Gfx_format::x8r8g8b8;
        p.auto_depth_stencil = true;
        p.depth_stencil_format = platform::Gfx_format::d24s8;
        p.multisample_type = multisample_type;
        device = system->create_device(0, platform::Gfx_device_type::hardware, *window,
                                       platform::Gfx_vertex_processing::hardware, p, status);
        ASSERT_NE(device, nullptr) << platform::gfx_status_text(status);
        textures = platform::create_gl_texture_device(status);
        ASSERT_NE(textures, nullptr) << platform::gfx_status_text(status);
        render = platform::create_gl_render_device(*textures, 24, status);
        ASSERT_NE(render, nullptr) << platform::gfx_status_text(status);
        device->begin_scene();
        platform::Gfx_viewport viewport{0, 0, size, size, 0.0f, 1.0f};
        device->set_viewport(viewport);
    }
    void TearDown() override {
        save_picture();
        render.reset();
        textures.reset();
        device.reset();
        window.reset();
        system.reset();
    }

    // With SORV_TEST_PICTURES naming a folder, the last frame is kept there as <test>.png to look at.
    void save_picture() {
        const char* folder = std::getenv("SORV_TEST_PICTURES");
        if (!folder || !*folder || !device) return;
        platform::Gfx_image image;
        if (device->read_back_buffer(image) != platform::Gfx_status::ok) return;
        const std::string path = std::string(folder) + "/" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png";
        platform::save_image(path.c_str(), platform::Image_file_format::png, image);
    }

    // 0xRRGGBB of a back-buffer pixel (top row first).
    std::uint32_t pixel(int x, int y) {
        platform::Gfx_image image;
        EXPECT_EQ(device->read_back_buffer(image), platform::Gfx_status::ok);
        if (image.rgba.empty()) return 0xDEADBEEF;
        const std::uint8_t* p = image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
        return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
    }

    // A 4x4 texture of one colour (0xAARRGGBB).
    std::unique_ptr<platform::Gfx_texture> plain_texture(std::uint32_t argb) {
        std::uint32_t pixels[16];
        std::fill(std::begin(pixels), std::end(pixels), argb);
        return texture_4x4(pixels);
    }

    // A 4x4 texture of the given pixels (0xAARRGGBB), row by row.
    std::unique_ptr<platform::Gfx_texture> texture_4x4(const std::uint32_t (&pixels)[16]) {
        std::vector<std::uint8_t> bytes;
        for (std::uint32_t argb : pixels)
            for (int k = 0; k < 4; ++k)
                bytes.push_back(static_cast<std::uint8_t>(argb >> (8 * k)));
        platform::Gfx_texture_data data;
        data.format = platform::tf_a8r8g8b8;
        data.width = data.height = 4;
        data.levels = 1;
        data.subresources.push_back(platform::Gfx_texture_level{bytes.data(), bytes.size(), 4, 4});
        std::unique_ptr<platform::Gfx_texture> texture;
        EXPECT_EQ(textures->create_texture(data, texture), platform::Gfx_status::ok);
        return texture;
    }

    platform::Window_system* windows = nullptr;
    std::unique_ptr<platform::Gfx_system> system;
    std::unique_ptr<platform::Window> window;
    std::unique_ptr<platform::Gfx_device> device;
    std::unique_ptr<platform::Gfx_texture_device> textures;
    std::unique_ptr<platform::Gfx_render_device> render;
};
