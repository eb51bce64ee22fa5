// A GL window (640x480 unless asked otherwise) and its devices with the bundled main effect, for the
// benchmarks that draw on GL (Mesa's llvmpipe under Xvfb when there is no display).
#pragma once

#include "platform/gfx/Gfx.h"
#include "platform/gfx/Gfx_render.h"
#include "platform/window/Window.h"
#include "qor/render/Device_objects.h"
#include "qor/render/Graphics_frame.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorGraphics_manager.h"
#include "qor/render/qorRender_device.h"
#include "qor/render/qorShader.h"

#include "tests/platform/gfx/Virtual_display.h"

#include <memory>
#include <string>

#ifdef SORV_GENERATED_DIR
namespace bench_gl {

constexpr int gl_width = 640, gl_height = 480;

// The GL objects of one benchmark run: a window and its devices with the main effect.
struct Gl_view {
    std::unique_ptr<platform::Gfx_system> system;
    std::unique_ptr<platform::Window> window;
    std::unique_ptr<platform::Gfx_device> device;
    std::unique_ptr<platform::Gfx_texture_device> textures;
    std::unique_ptr<platform::Gfx_render_device> render;
    std::string error;

    explicit Gl_view(int width = gl_width, int height = gl_height) {
        const std::string no_display = test_display::ensure_display();
        platform::Window_system* windows = no_display.empty() ? test_display::sdl_windows(error) : nullptr;
        if (!windows) {
            error = "no display: " + no_display + error;
            return;
        }
        platform::Gfx_status status;
        system = platform::create_gl_system(*windows, status);
        if (!system) {
            error = "no OpenGL 3.3";
            return;
        }
        platform::Window_desc desc;
        desc.client_width = width;
        desc.client_height = height;
        window = windows->create_window(desc);
        platform::Gfx_present_params p;
        p.back_buffer_width = width;
        p.back_buffer_height = height;
        p.back_buffer_format = platform::Gfx_format::x8r8g8b8;
        p.auto_depth_stencil = true;
        p.depth_stencil_format = platform::Gfx_format::d24s8;
        device = system->create_device(0, platform::Gfx_device_type::hardware, *window,
                                       platform::Gfx_vertex_processing::hardware, p, status);
        textures = device ? platform::create_gl_texture_device(status) : nullptr;
        render = textures ? platform::create_gl_render_device(*textures, 24, status) : nullptr;
        if (!render) {
            error = "no GL render device";
            return;
        }
        buffer_waits.sleep = false;
        renderer_init_device_objects(render.get(), device.get(), device->caps(), {});
        create_shared_buffers(Buffer_sizes{});
        const std::string path = std::string(SORV_GENERATED_DIR) + "/zrv_2a.fxo";
        auto effect = render->create_effect(path.c_str(), {}, error);
        if (!effect) return;
        main_effect = effect.release();
        render_device.lookup_effect_handles();
        graphics_frame.reset();
        graphics_frame.install_renderer();
        error.clear();
    }
    // Draws and presents what was rendered into the frame's contexts, then clears them; answers the
    // frame's draw calls.
    int draw_frame() {
        device->begin_scene();
        graphics_frame.render_frame();
        graphics_frame.clear_render_contexts();
        device->present();
        return graphics_manager.draw_calls;
    }
    // Saves what the back buffer holds now (drawn, not yet presented) as a PNG to look at.
    void save_back_buffer(const std::string& path) {
        platform::Gfx_image image;
        if (device->read_back_buffer(image) == platform::Gfx_status::ok)
            platform::save_image(path.c_str(), platform::Image_file_format::png, image);
    }
    // Ends a frame drawn with render_frame: its picture saved first when one is asked for (the request
    // then cleared), the contexts cleared, the frame presented.
    void end_frame(std::string& picture) {
        if (!picture.empty()) {
            save_back_buffer(picture);
            picture.clear();
        }
        graphics_frame.clear_render_contexts();
        device->present();
    }
    ~Gl_view() {
        graphics_frame.reset();
        delete main_effect;
        main_effect = nullptr;
        reset_device_objects();
    }
};

} // namespace bench_gl
#endif
