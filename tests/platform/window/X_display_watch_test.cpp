// Apart from the other window tests: the X11 headers define names (None, Bool, Status) that clash with
// ordinary code.
#include "platform/window/Window.h"
#include "tests/platform/gfx/Virtual_display.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/socket.h>

#include <X11/Xlib.h>

namespace {

// The display lost under a running program (here its connection cut, as a server that ends cuts it) ends
// the program at once with one line: exit status 1, and none of the normal exit's handlers run, so no
// static destructor frees what another thread still draws with.
TEST(X_display_watch, ALostDisplayEndsTheProgramAtOnceWithALine) {
    const std::string reason = test_display::ensure_display();
    if (!reason.empty()) GTEST_SKIP() << reason;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("SDL_VIDEODRIVER", "x11", 1);
            std::string error;
            const std::unique_ptr<platform::Window_system> windows =
                platform::create_sdl_window_system(&error);
            if (!windows) {
                std::fprintf(stderr, "no X11 video: %s\n", error.c_str());
                std::_Exit(2);
            }
            std::atexit([] { std::_Exit(3); }); // the normal exit ran its handlers
            Display* display = XOpenDisplay(nullptr);
            if (!display) std::_Exit(4);
            ::shutdown(ConnectionNumber(display), SHUT_RDWR);
            XSync(display, False);
            std::_Exit(5); // the loss went unnoticed
        },
        ::testing::ExitedWithCode(1), "the connection to the X display was lost; the program ends now");
}

} // namespace
