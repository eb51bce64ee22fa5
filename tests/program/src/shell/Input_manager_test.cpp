/*
 * Feeds made-up window, mouse, text and controller input to a qorInput_manager through the null
 * window system and checks the state it keeps after each update. Keys, mouse buttons, the wheel
 * and the controller share one code space of 0 to 255, and the tests use its numbers directly: 17
 * is W, 224 the left mouse button, 240 Gamepad A. Input takes effect in two steps: a test queues
 * events or sets controller fields, then a frame polls the queue, advances the global clock and
 * calls update. Delays and durations are measured in the seconds or ticks the tests hand out, so
 * no test waits in real time.
 */
#include "platform/window/Null_window.h"
#include "program/src/shell/qorInput_manager.h"

#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// The input manager on the null window system: events of its queue, a scripted controller, and clock 0
// stepped by hand as the frame step does.
class Input_manager_test : public ::testing::Test {
  protected:
    // The clocks are global and would carry time over from the test before, so they go back to
    // their start before the manager is reset. The manager gets a pointer to the null devices and
    // reads from them in every update.
    void SetUp() override {
        reset_clocks();
        input.reset();
        input.create_devices(&windows.input());
    }
    void TearDown() override {
        input.release_devices();
        reset_clocks();
    }

    // What a kind of event does not use stays 0. One wheel notch down, for example, is
    // push(mouse_wheel, 0, 0, -1). Nothing reaches the manager until the next frame polls the
    // queue.
    void push(platform::Event_kind kind, int scancode = 0, int button = 0, int dy = 0) {
        platform::Window_event e;
        e.kind = kind;
        e.scancode = scancode;
        e.button = button;
        e.dy = dy;
        windows.push_event(e);
    }
    // One frame of t seconds: the events waiting are pumped, the clock moves, the manager updates.
    void frame(float t = 0.02f) {
        platform::Window_event e;
        // The polled events are dropped on purpose. Polling makes the null window system apply
        // them to its devices, and those are all the manager looks at; update is handed no event.
        while (windows.poll_event(e)) {
        }
        // The clock moves before update, so that the manager sees the time at the end of this
        // frame and not that of the last one.
        Clocks[application_clock] += static_cast<std::int64_t>(t * static_cast<float>(ticks_per_unit));
        input.update(t);
    }
    // Replaces the whole button mask and the right stick, so a button left out is released. The
    // left stick and both triggers keep what a test gave them before.
    void pad(std::uint16_t buttons, std::int16_t rx = 0, std::int16_t ry = 0) {
        windows.input().gamepad_connected = true;
        windows.input().gamepad.buttons = buttons;
        windows.input().gamepad.right_x = rx;
        windows.input().gamepad.right_y = ry;
    }

    // Declared before the manager, so it is destroyed after it: the manager holds a pointer into
    // this object.
    platform::Null_window_system windows;
    qorInput_manager input;
};

// Follows one key through its life: down and newly down in the first frame, just down while held,
// then up and "pressed" for the single frame of its release. An action bound to key_pressed
// therefore happens on letting go.
TEST_F(Input_manager_test, HeldKeyWentDownOnceAndIsPressedOnlyInTheReleaseFrame) {
    push(platform::Event_kind::key_down, SDL_SCANCODE_W);
    push(platform::Event_kind::mouse_down, 0, 1);
    frame();
    EXPECT_TRUE(input.key_went_down(17));
    EXPECT_EQ(input.key_state[17], 0x80);
    EXPECT_TRUE(input.key_went_down(224));
    EXPECT_FALSE(input.key_pressed(17));
    frame();
    EXPECT_TRUE(input.key_down(17));
    EXPECT_FALSE(input.key_went_down(17)) << "held: went down in its first frame only";
    EXPECT_FALSE(input.key_pressed(17));
    push(platform::Event_kind::key_up, SDL_SCANCODE_W);
    frame();
    EXPECT_FALSE(input.key_down(17));
    EXPECT_TRUE(input.key_pressed(17));
    frame();
    EXPECT_FALSE(input.key_pressed(17));
    // One below the code space, one above and one far off: all three queries answer false for a
    // code that has no place in the table.
    for (int code : {-1, 256, 1000}) {
        EXPECT_FALSE(input.key_down(code));
        EXPECT_FALSE(input.key_pressed(code));
        EXPECT_FALSE(input.key_went_down(code));
    }
}

// A quick spin counts as one scroll step. The five notches arrive 0.06 s apart, 0.24 s from first
// to last, and code 238 is down in exactly one of those frames.
TEST_F(Input_manager_test, FiveWheelNotchesWithinAThirdOfASecondGiveOneFrameOfScrollUp) {
    frame(0.6f); // more than half a second since the manager started
    int frames_up = 0;
    for (int i = 0; i < 5; ++i) {
        push(platform::Event_kind::mouse_wheel, 0, 0, 1);
        frame(0.06f);
        frames_up += input.key_down(238) ? 1 : 0;
        EXPECT_FALSE(input.key_down(239));
    }
    EXPECT_EQ(frames_up, 1);
    // The value is one notch although five were turned, so the notches of separate frames do not
    // add up.
    EXPECT_EQ(input.mouse_z, platform::wheel_notch);
    frame(0.5f);
    push(platform::Event_kind::mouse_wheel, 0, 0, -1);
    // This frame ends 0.52 s after the last notch up, past the half second the wheel rests, so a
    // single notch down counts at once.
    frame(0.02f);
    EXPECT_TRUE(input.key_down(239)) << "half a second later the wheel counts again";
    frame(0.02f);
    EXPECT_FALSE(input.key_down(239)) << "a wheel code lasts one frame";
}

TEST_F(Input_manager_test, MouseSmoothingScalesDecaysAndStops) {
    // The motion is set by hand and update is called directly, which keeps the event queue and the
    // clock out of this test. With a frame of 0.1 s the old smoothed value has no weight and the
    // result is half the motion: 60 gives 30 and -15 gives -7.5.
    input.mouse_moved_x = 60;
    input.mouse_moved_y = -15;
    input.update(0.1f); // factor 0: the smoothed motion is this frame's
    EXPECT_FLOAT_EQ(input.mouse_smoothed_x, 30.0f);
    EXPECT_FLOAT_EQ(input.mouse_smoothed_y, -7.5f);
    input.mouse_moved_x = input.mouse_moved_y = 0;
    // Twelve still updates are more than the eight that halve the value, which shows that the
    // decay ends: 30 / 256 = 0.117 remains and does not reach zero. The counter of still frames
    // stops at 8 as well.
    for (int i = 0; i < 12; ++i)
        input.update(0.02f);
    EXPECT_FLOAT_EQ(input.mouse_smoothed_x, 30.0f / 256.0f) << "halved 8 times, then kept";
    EXPECT_FLOAT_EQ(input.mouse_smoothed_y, -7.5f / 256.0f);
    EXPECT_EQ(input.frames_without_motion, 8);
}

// Deflection is measured from the edge of a dead zone of 10000 and divided by 22727. At (0, 21000)
// that is 11000 / 22727 = 0.484. A reading of exactly 10000 still counts as rest, and the far
// corner gives no more than one axis at its end.
TEST_F(Input_manager_test, StickDeadZoneAndFullDeflection) {
    struct Case {
        int x, y;
        float deflection;
        int kept_x, kept_y;
    };
    const Case cases[] = {
        {6000, 6000, 0.0f, 0, 0},
        {10000, 0, 0.0f, 0, 0},
        {32767, 0, 22767.0f / 22727.0f, 32767, 0},
        {-32768, -32768, 22767.0f / 22727.0f, -32768, -32768},
        {0, 21000, 11000.0f / 22727.0f, 0, 21000},
    };
    for (const Case& c : cases) {
        // stick_deflection changes its arguments: inside the dead zone both become 0, outside they
        // stay as they were. The copies keep the case intact for the message.
        int x = c.x, y = c.y;
        EXPECT_FLOAT_EQ(stick_deflection(x, y), c.deflection) << c.x << "," << c.y;
        EXPECT_EQ(x, c.kept_x);
        EXPECT_EQ(y, c.kept_y);
    }
    // A full deflection comes out slightly above 1, so code that uses it must not count on a range
    // of 0 to 1.
    EXPECT_NEAR(22767.0f / 22727.0f, 1.0018f, 0.0001f);

    // The same rule seen through the manager, with one stick inside the dead zone and the other at
    // its end. Each stick is judged by its own axes.
    windows.input().gamepad_connected = true;
    windows.input().gamepad.left_x = 6000;
    windows.input().gamepad.left_y = 6000;
    windows.input().gamepad.right_x = 32767;
    frame();
    EXPECT_EQ(input.left_stick, 0.0f);
    EXPECT_EQ(input.left_stick_x, 0);
    EXPECT_EQ(input.left_stick_y, 0);
    EXPECT_NEAR(input.right_stick, 1.0018f, 0.0001f);
    EXPECT_EQ(input.right_stick_x, 32767);
}

TEST_F(Input_manager_test, KeyRepeatPulsesAfterTheDelayThenPeriodically) {
    push(platform::Event_kind::key_down, SDL_SCANCODE_A);
    frame(0.05f); // the change: next pulse at +0.8 s
    // Collects the frames in which key_repeat was set, counted from the frame of the key change. A
    // pulse lasts one frame, so each appears once.
    std::vector<int> pulse_frames;
    for (int i = 1; i <= 30; ++i) {
        frame(0.05f);
        if (input.key_repeat) pulse_frames.push_back(i);
    }
    // The time must have passed each mark: 0.8 s is 16 frames of 0.05 s, so the first pulse comes in
    // frame 17; each next mark lies 0.15 s later and is passed in the 4th frame after.
    EXPECT_EQ(pulse_frames, (std::vector<int>{17, 21, 25, 29}));
    push(platform::Event_kind::key_down, SDL_SCANCODE_S);
    frame(0.05f);
    EXPECT_EQ(input.key_repeat, 0) << "a change starts the delay again";
}

// Button codes store the bit of the button and not 0x80, so a test for "down" has to compare with
// zero. The right stick's code 254 is different: it is a switch that a press turns on or off.
TEST_F(Input_manager_test, ControllerButtonsTriggersAndTheRightStickToggle) {
    pad(platform::gamepad_a | platform::gamepad_dpad_right | platform::gamepad_left_shoulder |
        platform::gamepad_left_stick);
    windows.input().gamepad.left_trigger = 128;
    windows.input().gamepad.right_trigger = 127;
    frame();
    EXPECT_EQ(input.key_state[240], platform::gamepad_a) << "the state holds the button bit";
    EXPECT_EQ(input.key_state[246], platform::gamepad_dpad_right);
    EXPECT_EQ(input.key_state[251], platform::gamepad_left_shoulder);
    EXPECT_EQ(input.key_state[255], platform::gamepad_left_stick);
    EXPECT_EQ(input.key_state[241], 0);
    // A trigger counts as pulled from 128 on. Its code then holds 1 while left_trigger keeps the
    // reading; at 127 both the code and the reading are 0.
    EXPECT_EQ(input.key_state[252], 1);
    EXPECT_EQ(input.left_trigger, 128);
    EXPECT_EQ(input.key_state[253], 0);
    EXPECT_EQ(input.right_trigger, 0);

    // The toggle flips on a press that follows a frame without buttons.
    pad(0);
    frame();
    // The left trigger is still at 128 from above, and the switch flips all the same: a pulled
    // trigger does not spoil a frame without buttons.
    pad(platform::gamepad_right_stick);
    frame();
    EXPECT_EQ(input.key_state[254], 1);
    frame();
    EXPECT_EQ(input.key_state[254], 1) << "held: no second flip";
    pad(0);
    frame();
    pad(platform::gamepad_right_stick);
    frame();
    EXPECT_EQ(input.key_state[254], 0) << "pressed again after a frame without buttons: off";
    pad(platform::gamepad_a);
    frame();
    pad(platform::gamepad_a | platform::gamepad_right_stick);
    // The frame before had A down, so this is not a press after a frame without buttons and the
    // switch stays off.
    frame();
    EXPECT_EQ(input.key_state[254], 0) << "pressing it while A is held does not toggle";

    // A controller that stops answering keeps its codes.
    windows.input().gamepad_connected = false;
    frame();
    EXPECT_EQ(input.key_state[240], platform::gamepad_a);
    // The codes alone do not tell that the controller is gone, because they keep their last
    // values; this flag does.
    EXPECT_FALSE(input.gamepad_answered);
}

// Calls update_vibration directly and moves the clock by hand, so each check sits at an exact
// tick. A running vibration has to end before another can start, whatever its strength or length.
TEST_F(Input_manager_test, VibrationIsIgnoredWhileOneRunsAndStopsAfterItsTime) {
    platform::Null_input_devices& pad_devices = windows.input();
    qorGamepad& gamepad = *input.gamepad;
    gamepad.vibrate(20000 + 450 * 30, 20000 + 450 * 30, 0.5f);
    EXPECT_EQ(pad_devices.motor_low, 33500);
    EXPECT_TRUE(gamepad.vibrating);
    gamepad.vibrate(1000, 1000, 5.0f);
    EXPECT_EQ(pad_devices.motor_low, 33500) << "ignored while one runs";
    EXPECT_EQ(gamepad.vibration_duration, 0.5f);
    // 0.5 s are 50000 ticks. The vibration ends when more than its duration has passed, so it
    // takes the 2000 ticks added below to stop it.
    Clocks[application_clock] += 50000; // exactly the duration: not over yet
    gamepad.update_vibration();
    EXPECT_TRUE(gamepad.vibrating);
    Clocks[application_clock] += 2000;
    gamepad.update_vibration();
    EXPECT_FALSE(gamepad.vibrating);
    EXPECT_EQ(pad_devices.motor_low, 0);
    EXPECT_EQ(pad_devices.motor_high, 0);
    // A large damage would wrap a 16-bit speed; it is clamped instead.
    gamepad.vibrate(20000 + 450 * 200, -5, 0.5f);
    // 20000 + 90000 = 110000 is cut to 65535, where a 16-bit wrap would give 44464. The negative
    // speed becomes 0 and not a value near the maximum.
    EXPECT_EQ(pad_devices.motor_low, 65535);
    EXPECT_EQ(pad_devices.motor_high, 0);
}

TEST_F(Input_manager_test, LostDevicesKeepTheirStateAndReacquisitionIsBounded) {
    push(platform::Event_kind::key_down, SDL_SCANCODE_E);
    frame();
    // The rest of the test is about a key that was held when the focus went, so it makes no sense
    // without one.
    ASSERT_TRUE(input.key_down(18));
    push(platform::Event_kind::focus_lost);
    frame();
    EXPECT_TRUE(input.key_down(18)) << "in the background the states keep their values";
    // A number far above the limit makes every attempt in the frame fail. The count of 32 is then
    // the manager's own limit for two devices and not the end of the losses.
    windows.input().lost_acquisitions = 1000000;
    frame();
    EXPECT_EQ(input.reacquire_attempts, 32) << "16 tries a device, then the frame goes on";
    windows.input().lost_acquisitions = 0;
    push(platform::Event_kind::focus_gained);
    // Two frames are needed: this one finds the devices lost and acquires them, the next reads
    // their state. No key_up was queued for E, so its release shows up through that fresh read.
    frame(); // the failed read acquires again
    frame();
    EXPECT_FALSE(input.key_down(18)) << "back in front: a key released meanwhile is up";
}

TEST_F(Input_manager_test, KeyNames) {
    struct Case {
        int code;
        const char* name;
    };
    // Samples both ends of each run of names and the gaps between them, such as 70, 84 and 232.
    // The match is exact, down to the space that ends "Gamepad A ".
    const Case cases[] = {
        {1, "Esc"},
        {2, "1"},
        {11, "0"},
        {12, "-"},
        {14, "Back Space"},
        {15, "Tab"},
        {17, "W"},
        {28, "Enter"},
        {29, "Ctrl (left)"},
        {41, "~"},
        {42, "Shift (left)"},
        {43, "\\"},
        {50, "M"},
        {53, "/"},
        {55, "Numpad *"},
        {57, "Space"},
        {59, "F1"},
        {68, "F10"},
        {69, "Num Lock"},
        {70, "unknown"},
        {71, "Numpad 7"},
        {83, "Numpad ."},
        {84, "unknown"},
        {87, "F11"},
        {88, "F12"},
        {156, "Numpad Enter"},
        {157, "Ctrl (right)"},
        {181, "Numpad /"},
        {184, "Alt (right)"},
        {199, "Home"},
        {200, "Up Arrow"},
        {201, "Page Up"},
        {203, "Left Arrow"},
        {205, "Right Arrow"},
        {207, "End"},
        {208, "Down Arrow"},
        {209, "Page Down"},
        {210, "Insert"},
        {211, "Delete"},
        {224, "Left Mouse Btn"},
        {226, "Middle Mouse Btn"},
        {231, "Mouse Btn 8"},
        {232, "unknown"},
        {237, "unknown"},
        {238, "Scroll Up"},
        {239, "Scroll Down"},
        {240, "Gamepad A "},
        {243, "Gamepad Y "},
        {244, "D-pad Up"},
        {247, "D-pad Left"},
        {248, "Gamepad Start"},
        {249, "Gamepad Back"},
        {250, "Right Bumper"},
        {251, "Left Bumper"},
        {252, "Left Trigger"},
        {253, "Right Trigger"},
        {254, "Right Stick"},
        {255, "Left Stick"},
        {0, "unknown"},
        {-1, "unknown"},
        {256, "unknown"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(qorInput_manager::key_name(c.code), c.name) << c.code;
    // The cases above are a sample; this count covers the whole code space. Naming another code,
    // or losing a name, changes it.
    int named = 0;
    for (int code = 0; code < 256; ++code)
        named += std::string(qorInput_manager::key_name(code)) != "unknown" ? 1 : 0;
    EXPECT_EQ(named, 124) << "every named code of the table, no more";
}

// Typed text arrives as UTF-8 and is kept as UTF-16, and the limit of 50 counts UTF-16 units. The
// two bytes of the accented letter become one unit; a character outside the basic plane takes four
// bytes and becomes two.
TEST_F(Input_manager_test, TypedTextBecomesAnInputMethodResultOfAtMost50Units) {
    platform::Window_event e;
    e.kind = platform::Event_kind::text_input;
    e.text = "h\xC3\xA9";
    windows.push_event(e);
    frame();
    EXPECT_EQ(input.typed_input(), u"h\u00e9");
    input.clear_typed_input();
    // 49 letters and then a character outside the basic plane (two units): it does not fit whole.
    e.text = std::string(49, 'a') + "\xF0\x9F\x98\x80" + "b";
    windows.push_event(e);
    frame();
    // 49 + 2 = 51 units are too many, so the pair is left out whole. The "b" behind it would fit
    // but is dropped too: the text ends at the first character without room.
    EXPECT_EQ(input.typed_input().size(), 49u) << "cut between code points";
    input.clear_typed_input();
    // With 48 letters the pair fills units 48 and 49, exactly the limit, and has to arrive as high
    // half and then low half.
    e.text = std::string(48, 'a') + "\xF0\x9F\x98\x80";
    windows.push_event(e);
    frame();
    ASSERT_EQ(input.typed_input().size(), 50u);
    EXPECT_EQ(input.typed_input()[48], 0xD83D);
    EXPECT_EQ(input.typed_input()[49], 0xDE00);
}

} // namespace
