// Keys, mouse and controller reach the frame step, and the input manager the libraries read, through
// the program's wiring.
#include "platform/window/Null_window.h"
#include "program/src/app/Input_wiring.h"
#include "program/src/driver/Frame_step.h"
#include "qor/ui/Ui_input.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/qorClock.h"
#include "program/src/services/Program_context.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

TEST(Input_wiring, KeysMouseAndControllerReachTheFrameStep) {
    // The clocks, program context and input manager are globals that outlive a test, so they are
    // reset here and again at the end.
    reset_frame_step_state();
    program_context().reset();
    reset_clocks();
    input_manager.reset();
    platform::Null_window_system windows;
    install_input_hooks(windows);

    // The loop body is empty on purpose: polling drains the queue, and the input must arrive
    // through the installed hooks, not through this local event. The step comes after, so it sees
    // what was polled.
    auto frame = [&] {
        platform::Window_event e;
        while (windows.poll_event(e)) {
        }
        game_frame_step(0.02);
    };
    platform::Window_event e;
    e.kind = platform::Event_kind::key_down;
    e.scancode = SDL_SCANCODE_RCTRL;
    windows.push_event(e);
    e.kind = platform::Event_kind::mouse_down;
    e.button = 3;
    windows.push_event(e);
    // The controller is state that is set directly, while keys and mouse buttons are queued as
    // events.
    windows.input().gamepad_connected = true;
    windows.input().gamepad.buttons = platform::gamepad_start;
    frame();
    EXPECT_TRUE(input_manager.key_down(157));
    EXPECT_TRUE(input_manager.key_down(225));
    EXPECT_TRUE(input_manager.key_down(248));
    // Only the kind changes: e still carries the right Ctrl scancode set for the first event, so
    // this releases that key.
    e.kind = platform::Event_kind::key_up;
    windows.push_event(e);
    frame();
    EXPECT_TRUE(input_manager.key_pressed(157));

    // The end of the frame stops a vibration whose time is over.
    input_manager.gamepad->vibrate(30000, 30000, 0.03f);
    // With steps of 0.02, a vibration of 0.03 outlasts the first frame (0.02) and is over by the
    // second (0.04), where the motor must read 0.
    EXPECT_EQ(windows.input().motor_low, 30000);
    frame();
    EXPECT_EQ(windows.input().motor_low, 30000);
    frame();
    EXPECT_EQ(windows.input().motor_low, 0);

    EXPECT_NE(ui_input_source, nullptr) << "the UI's input is set";
    // The input came from windows, a local of this test, so the devices are let go while it still
    // exists.
    release_input_devices();
    EXPECT_EQ(input_manager.devices, nullptr);
    EXPECT_EQ(ui_input_source, nullptr);
    program_context().reset();
    reset_frame_step_state();
    input_manager.reset();
    reset_clocks();
}

// The same road from SDL's own queue: events pushed into it are pumped by the main loop's poll.
// SDL's dummy video driver for one test; the GL picture tests later in this process need the real one.
struct Video_driver_override {
    // Empty means the variable was not set, which differs from set to an empty text. The value is
    // copied because setenv may invalidate the pointer getenv returned.
    std::optional<std::string> previous;
    Video_driver_override() {
        if (const char* value = std::getenv("SDL_VIDEODRIVER")) previous = value;
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    }
    ~Video_driver_override() {
        if (previous)
            ::setenv("SDL_VIDEODRIVER", previous->c_str(), 1);
        else
            ::unsetenv("SDL_VIDEODRIVER");
    }
};

TEST(Input_wiring, PushedSdlEventsReachTheFrameStep) {
    // Declared first, so the driver is chosen before SDL's video starts, and the old value comes
    // back last, also when the test skips.
    const Video_driver_override dummy_video;
    std::string error;
    std::unique_ptr<platform::Window_system> windows = platform::create_sdl_window_system(&error);
    if (!windows) GTEST_SKIP() << "no SDL video: " << error;
    reset_frame_step_state();
    program_context().reset();
    reset_clocks();
    input_manager.reset();
    install_input_hooks(*windows);
    std::unique_ptr<platform::Window> window = windows->create_window(platform::Window_desc{});
    ASSERT_NE(window, nullptr);

    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = window->id();
    e.key.keysym.scancode = SDL_SCANCODE_UP;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    // SDL_PushEvent copies the event, so e can be reused. SDL_Event is a union, and clearing it
    // keeps key fields out of the button event.
    e = SDL_Event{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = window->id();
    e.button.button = SDL_BUTTON_MIDDLE;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    platform::Window_event event;
    while (windows->poll_event(event)) {
    }
    game_frame_step(0.02);
    EXPECT_TRUE(input_manager.key_down(200));
    EXPECT_TRUE(input_manager.key_down(226));
    // No event was pushed for this code: it shows that keys do not simply all read as down.
    EXPECT_FALSE(input_manager.key_down(208));

    release_input_devices();
    program_context().reset();
    reset_frame_step_state();
    input_manager.reset();
    reset_clocks();
    window.reset();
    windows.reset();
}
