// A started application frame on the null window and graphics backends, with every global the frame
// touches set back to its start.
#pragma once

#include "platform/gfx/Null_gfx.h"
#include "platform/window/Message_box.h"
#include "platform/window/Null_window.h"
#include "program/src/shell/CMyD3DApplication.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// The frame with counters on the device-object steps the other subsystems fill in.
class Test_application : public CMyD3DApplication {
  public:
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
};

class Shell_test : public ::testing::Test {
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
