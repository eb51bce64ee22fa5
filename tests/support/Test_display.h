// The display and GL window set-ups of the picture tests: a test that cannot have a display, SDL's
// windows or OpenGL 3.3 skips with the reason.
#pragma once

#include "platform/gfx/Gfx.h"
#include "platform/window/Window.h"
#include "tests/platform/gfx/Virtual_display.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// In a test body or a fixture's SetUp: skips the test when no display can be had.
#define SORV_SKIP_WITHOUT_DISPLAY()                                                                          \
    do {                                                                                                     \
        const std::string no_display_ = test_display::ensure_display();                                      \
        if (!no_display_.empty()) GTEST_SKIP() << no_display_;                                               \
    } while (0)

// The test process's SDL window system on the display, and a GL system on it with a window of the size
// titled title. Gives the reason when the display, SDL's video or OpenGL 3.3 cannot be had (the test
// skips); a window that cannot be made is left empty for the test to fail on.
inline std::string open_gl_window(const char* title, int width, int height, platform::Window_system*& windows,
                                  std::unique_ptr<platform::Gfx_system>& system,
                                  std::unique_ptr<platform::Window>& window) {
    std::string reason = test_display::ensure_display();
    if (!reason.empty()) return reason;
    windows = test_display::sdl_windows(reason);
    if (!windows) return reason;
    platform::Gfx_status status;
    // The GL version is asked for before the window it draws into exists.
    system = platform::create_gl_system(*windows, status);
    if (!system) return std::string("no OpenGL 3.3: ") + platform::gfx_status_text(status);
    platform::Window_desc desc;
    desc.title = title;
    desc.client_width = width;
    desc.client_height = height;
    window = windows->create_window(desc);
    return {};
}

// In a fixture's SetUp: open_gl_window, or a skip with its reason.
#define SORV_OPEN_GL_WINDOW_OR_SKIP(title, width, height)                                                    \
    do {                                                                                                     \
        const std::string no_gl_ = open_gl_window(title, width, height, windows, system, window);            \
        if (!no_gl_.empty()) GTEST_SKIP() << no_gl_;                                                         \
    } while (0)
