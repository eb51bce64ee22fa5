// A started application object on the null window and graphics backends, with every global the frame
// touches set back to its start.
#pragma once

#include "platform/gfx/Null_gfx.h"
#include "platform/gfx/Recording_render.h"
#include "platform/gfx/Null_textures.h"
#include "platform/window/Message_box.h"
#include "platform/window/Null_window.h"
#include "program/src/driver/Program_application.h"

#include "qor/render/qorTexture.h"
#include "tests/qor/render/Test_frame_stages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The frame with counters on the device-object steps the other subsystems fill in, started as the frame
// alone: without the live options and the module's start of the program's object.
class Test_application : public Program_application {
  public:
    qorResult create() override { return Application::create(); }
    qorResult one_time_init() override { return Application::one_time_init(); }
    qorResult init_device_objects() override;
    qorResult restore_device_objects() override;
    qorResult invalidate_device_objects() override;
    qorResult delete_device_objects() override;
    qorResult final_cleanup() override;
    // Renders as the program does (game_render) once draws_frames is set.
    qorResult render() override;

    int inits = 0, restores = 0, invalidates = 0, deletes = 0, cleanups = 0;
    qorResult init_result = 0, restore_result = 0, invalidate_result = 0;
    std::vector<int> restore_threads; // the threads restore ran on
    bool draws_frames = false;
    // The renderer's device, set up with the device objects as the program's start-up does it.
    platform::Recording_render_device render_state;
};

// The graphics frame with one listed context, drawn as the whole view in one colour on the application's
// device (0: nothing is drawn). Installed for its lifetime.
class One_colour_frame {
  public:
    One_colour_frame();
    ~One_colour_frame();
    One_colour_frame(const One_colour_frame&) = delete;
    One_colour_frame& operator=(const One_colour_frame&) = delete;

    std::atomic<std::uint32_t> colour{0};

  private:
    Render_context context_;
    Test_frame_stages stages_;
};

// Two render targets of the resources on a texture device of their own: the device work the command
// queue runs for them shows in the device's journal, with the thread that ran it last.
class Render_target_probe : public platform::Null_texture_device {
  public:
    Render_target_probe();
    ~Render_target_probe() override;
    platform::Gfx_status create_render_texture(platform::Gfx_texture_type type,
                                               platform::Gfx_texture_format format, int width, int height,
                                               bool auto_mipmaps,
                                               std::unique_ptr<platform::Gfx_texture>& out) override;
    // The object of a device-work record for target 0 (128x128) or 1 (64x64).
    std::uintptr_t object(int target) { return reinterpret_cast<std::uintptr_t>(&targets[target]); }

    qorTexture targets[2];
    std::atomic<int> creating_thread{0};
    std::function<void(int width)> on_create; // runs as a target is made
};

class Application_test : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The graphics system, the window and a windowed device, as the start-up makes them.
    void start_device();
    std::vector<std::string> gfx_journal() { return gfx->take_journal(); }
    std::string log_text() const;

    platform::Null_window_system windows;
    platform::Null_gfx_system* gfx = nullptr; // owned by the application once made
    std::unique_ptr<Test_application> app;
    platform::Recording_message_box_backend boxes;
};

// Whether a journal holds a line that starts with prefix.
bool has_line(const std::vector<std::string>& journal, const std::string& prefix);
int count_lines(const std::vector<std::string>& journal, const std::string& prefix);
