/*
 * Input is tested from raw events to what the program reads: key codes, keyboard and mouse state,
 * buffered mouse records, typed text and gamepad state. Events are queued, pump drains the queue,
 * and then the devices are read; some reads also consume what they return, so their order matters.
 * The null backend takes events directly and covers the rules on focus, taps, buffering and text
 * without a display. The SDL backend gets similar events through SDL's own queue under its dummy
 * video driver, plus a virtual controller. A last test covers the null backend's journal.
 */
#include "platform/window/Input.h"
#include "platform/window/Key_codes.h"
#include "platform/window/Null_window.h"
#include "platform/window/Window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using platform::Device_result;
using platform::Mouse_event_record;

// The events themselves are thrown away; the tests look at what the input devices hold once the
// queue is empty.
void pump(platform::Window_system& windows) {
    platform::Window_event e;
    while (windows.poll_event(e)) {
    }
}

// The names the program tests keys by are the codes the window layer gives those keys.
TEST(Input_codes, NamedKeyCodesAreTheCodesOfTheirKeys) {
    struct Case {
        int scancode;
        int code;
    };
    // This table ties the names to the mapping, and the next test ties the mapping to plain
    // numbers. A constant and the mapping changed together would still pass here but fail there.
    const Case cases[] = {
        {SDL_SCANCODE_ESCAPE, key_escape},
        {SDL_SCANCODE_2, key_2},
        {SDL_SCANCODE_6, key_6},
        {SDL_SCANCODE_BACKSPACE, key_backspace},
        {SDL_SCANCODE_TAB, key_tab},
        {SDL_SCANCODE_W, key_w},
        {SDL_SCANCODE_E, key_e},
        {SDL_SCANCODE_T, key_letter_t},
        {SDL_SCANCODE_Y, key_y},
        {SDL_SCANCODE_U, key_u},
        {SDL_SCANCODE_O, key_o},
        {SDL_SCANCODE_RETURN, key_enter},
        {SDL_SCANCODE_LCTRL, key_left_ctrl},
        {SDL_SCANCODE_A, key_a},
        {SDL_SCANCODE_S, key_s},
        {SDL_SCANCODE_D, key_d},
        {SDL_SCANCODE_F, key_f},
        {SDL_SCANCODE_G, key_g},
        {SDL_SCANCODE_H, key_h},
        {SDL_SCANCODE_J, key_j},
        {SDL_SCANCODE_L, key_l},
        {SDL_SCANCODE_GRAVE, key_grave},
        {SDL_SCANCODE_LSHIFT, key_left_shift},
        {SDL_SCANCODE_Z, key_z},
        {SDL_SCANCODE_X, key_x},
        {SDL_SCANCODE_C, key_c},
        {SDL_SCANCODE_V, key_v},
        {SDL_SCANCODE_M, key_m},
        {SDL_SCANCODE_RSHIFT, key_right_shift},
        {SDL_SCANCODE_LALT, key_left_alt},
        {SDL_SCANCODE_SPACE, key_space},
        {SDL_SCANCODE_F1, key_f1},
        {SDL_SCANCODE_F2, key_f2},
        {SDL_SCANCODE_F3, key_f3},
        {SDL_SCANCODE_F4, key_f4},
        {SDL_SCANCODE_F5, key_f5},
        {SDL_SCANCODE_F6, key_f6},
        {SDL_SCANCODE_F7, key_f7},
        {SDL_SCANCODE_F8, key_f8},
        {SDL_SCANCODE_F9, key_f9},
        {SDL_SCANCODE_KP_MINUS, key_numpad_minus},
        {SDL_SCANCODE_KP_5, key_numpad_5},
        {SDL_SCANCODE_KP_PLUS, key_numpad_plus},
        {SDL_SCANCODE_KP_2, key_numpad_2},
        {SDL_SCANCODE_F11, key_f11},
        {SDL_SCANCODE_F12, key_f12},
        {SDL_SCANCODE_KP_ENTER, key_numpad_enter},
        {SDL_SCANCODE_RCTRL, key_right_ctrl},
        {SDL_SCANCODE_RALT, key_right_alt},
        {SDL_SCANCODE_UP, key_up_arrow},
        {SDL_SCANCODE_DOWN, key_down_arrow},
        {SDL_SCANCODE_INSERT, key_insert},
        {SDL_SCANCODE_DELETE, key_delete},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::key_code_of_scancode(c.scancode), c.code)
            << SDL_GetScancodeName(SDL_Scancode(c.scancode));
    EXPECT_EQ(platform::key_code_of_mouse_button(SDL_BUTTON_LEFT), key_mouse_left);
    EXPECT_EQ(platform::key_code_of_mouse_button(SDL_BUTTON_RIGHT), key_mouse_right);
    EXPECT_EQ(platform::wheel_up_code, key_wheel_up);
    EXPECT_EQ(platform::wheel_down_code, key_wheel_down);
    EXPECT_EQ(platform::input_code_count, key_code_count);
}

TEST(Input_codes, ScancodesAndButtonsMapToTheKeyCodes) {
    struct Case {
        int scancode;
        int code;
    };
    // The numbers are written out so that a shifted code cannot go unnoticed. They do not follow
    // SDL's order, and some keys lie exactly 128 above a related one: keypad Enter is 156 and
    // Enter 28, right Ctrl 157 and left Ctrl 29, keypad divide 181 and slash 53. The last three
    // rows, an unknown key and two values outside SDL's scancode range, must give 0.
    const Case cases[] = {
        {SDL_SCANCODE_ESCAPE, 1},
        {SDL_SCANCODE_1, 2},
        {SDL_SCANCODE_0, 11},
        {SDL_SCANCODE_Q, 16},
        {SDL_SCANCODE_W, 17},
        {SDL_SCANCODE_RETURN, 28},
        {SDL_SCANCODE_LCTRL, 29},
        {SDL_SCANCODE_A, 30},
        {SDL_SCANCODE_D, 32},
        {SDL_SCANCODE_GRAVE, 41},
        {SDL_SCANCODE_LSHIFT, 42},
        {SDL_SCANCODE_BACKSLASH, 43},
        {SDL_SCANCODE_Z, 44},
        {SDL_SCANCODE_M, 50},
        {SDL_SCANCODE_SLASH, 53},
        {SDL_SCANCODE_RSHIFT, 54},
        {SDL_SCANCODE_SPACE, 57},
        {SDL_SCANCODE_F1, 59},
        {SDL_SCANCODE_F10, 68},
        {SDL_SCANCODE_F11, 87},
        {SDL_SCANCODE_F12, 88},
        {SDL_SCANCODE_KP_7, 71},
        {SDL_SCANCODE_KP_1, 79},
        {SDL_SCANCODE_KP_0, 82},
        {SDL_SCANCODE_KP_PERIOD, 83},
        {SDL_SCANCODE_KP_ENTER, 156},
        {SDL_SCANCODE_RCTRL, 157},
        {SDL_SCANCODE_KP_DIVIDE, 181},
        {SDL_SCANCODE_RALT, 184},
        {SDL_SCANCODE_HOME, 199},
        {SDL_SCANCODE_UP, 200},
        {SDL_SCANCODE_LEFT, 203},
        {SDL_SCANCODE_DOWN, 208},
        {SDL_SCANCODE_INSERT, 210},
        {SDL_SCANCODE_DELETE, 211},
        {SDL_SCANCODE_UNKNOWN, 0},
        {-5, 0},
        {512, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::key_code_of_scancode(c.scancode), c.code) << c.scancode;
    // Every mapped key lies in the keyboard's part of the code space.
    for (int s = 0; s < 600; ++s)
        EXPECT_LE(platform::key_code_of_scancode(s), 223) << s;
    // Mouse codes start right after the keyboard's last possible code, 223. The order is left,
    // right, middle, while SDL numbers the middle button before the right one, so adding a fixed
    // offset to SDL's number would swap 225 and 226.
    EXPECT_EQ(platform::key_code_of_mouse_button(SDL_BUTTON_LEFT), 224);
    EXPECT_EQ(platform::key_code_of_mouse_button(SDL_BUTTON_RIGHT), 225);
    EXPECT_EQ(platform::key_code_of_mouse_button(SDL_BUTTON_MIDDLE), 226);
    EXPECT_EQ(platform::key_code_of_mouse_button(SDL_BUTTON_X1), 227);
    EXPECT_EQ(platform::key_code_of_mouse_button(SDL_BUTTON_X2), 228);
    // A button without a code gives 0, the same answer as an unmapped key.
    EXPECT_EQ(platform::key_code_of_mouse_button(9), 0);
}

// The null backend: events of its queue, and what focus does to them.
TEST(Null_input, EventsBuildStatesBufferAndCursor) {
    platform::Null_window_system windows;
    platform::Input_devices& input = windows.input();
    // The caller fills in just the fields its kind of event needs; the others keep the defaults of
    // Window_event.
    auto push = [&](platform::Event_kind kind, auto&& fill) {
        platform::Window_event e;
        e.kind = kind;
        fill(e);
        windows.push_event(e);
    };
    push(platform::Event_kind::key_down, [](auto& e) { e.scancode = SDL_SCANCODE_W; });
    push(platform::Event_kind::mouse_move, [](auto& e) {
        e.x = 40;
        e.y = 50;
        e.dx = 3;
        e.dy = -2;
    });
    // A button event carries a position of its own. It moves the cursor from 40,50 to 41,52 but
    // adds no motion, so the mouse state below still reads 3 and -2.
    push(platform::Event_kind::mouse_down, [](auto& e) {
        e.button = SDL_BUTTON_RIGHT;
        e.x = 41;
        e.y = 52;
    });
    push(platform::Event_kind::mouse_wheel, [](auto& e) { e.dy = -2; });
    pump(windows);

    std::uint8_t keys[256];
    ASSERT_EQ(input.read_keyboard(keys), Device_result::ok);
    // Key states are indexed by key code, not by scancode: 17 is W and 30 is A. A key that is down
    // reads 0x80.
    EXPECT_EQ(keys[17], 0x80);
    EXPECT_EQ(keys[30], 0);
    platform::Mouse_state mouse;
    ASSERT_EQ(input.read_mouse(mouse), Device_result::ok);
    EXPECT_EQ(mouse.x, 3);
    EXPECT_EQ(mouse.y, -2);
    // Each wheel step counts 120, so a scroll of -2 gives -240.
    EXPECT_EQ(mouse.z, -240);
    EXPECT_EQ(mouse.buttons[1], 0x80);
    ASSERT_EQ(input.read_mouse(mouse), Device_result::ok);
    EXPECT_EQ(mouse.x, 0) << "motion is counted once";
    EXPECT_EQ(mouse.buttons[1], 0x80) << "buttons stay down";
    EXPECT_EQ(input.cursor_x(), 41);
    EXPECT_EQ(input.cursor_y(), 52);

    Mouse_event_record records[8];
    // The count goes in as the room in the array and comes back as the number of records filled,
    // so it has to be set again before the next call.
    int count = 8;
    ASSERT_EQ(input.read_mouse_events(records, count), Device_result::ok);
    // Three mouse events give four records, because a move is split into one for each axis. The
    // state reads above did not use them up: state and buffer are consumed separately.
    ASSERT_EQ(count, 4);
    EXPECT_EQ(records[0].kind, Mouse_event_record::x_axis);
    EXPECT_EQ(records[0].data, 3);
    EXPECT_EQ(records[1].kind, Mouse_event_record::y_axis);
    EXPECT_EQ(records[1].data, -2);
    EXPECT_EQ(records[2].kind, Mouse_event_record::button);
    EXPECT_EQ(records[2].button_index, 1);
    EXPECT_EQ(records[2].data, 0x80);
    EXPECT_EQ(records[3].kind, Mouse_event_record::wheel);
    EXPECT_EQ(records[3].data, -240);
    EXPECT_LT(records[0].sequence, records[3].sequence);
    count = 8;
    input.read_mouse_events(records, count);
    EXPECT_EQ(count, 0) << "read events leave the buffer";

    // Focus lost: nothing reads, nothing held survives; back in front the devices acquire again.
    push(platform::Event_kind::focus_lost, [](auto&) {});
    pump(windows);
    EXPECT_EQ(input.read_keyboard(keys), Device_result::not_acquired);
    EXPECT_EQ(input.acquire_keyboard(), Device_result::not_acquired);
    // The order of these three events is the point: A goes down while another window has the
    // focus, S after it has come back. Both are pumped before the keyboard is acquired, so what
    // counts is the focus at the time of the press, not the acquisition.
    push(platform::Event_kind::key_down, [](auto& e) { e.scancode = SDL_SCANCODE_A; });
    push(platform::Event_kind::focus_gained, [](auto&) {});
    push(platform::Event_kind::key_down, [](auto& e) { e.scancode = SDL_SCANCODE_S; });
    pump(windows);
    ASSERT_EQ(input.acquire_keyboard(), Device_result::ok);
    ASSERT_EQ(input.read_keyboard(keys), Device_result::ok);
    EXPECT_EQ(keys[17], 0) << "a key held when focus went is up again";
    EXPECT_EQ(keys[30], 0) << "a key pressed for another window is not ours";
    EXPECT_EQ(keys[31], 0x80) << "a key pressed back in front counts before the acquisition";
    // This makes the next two acquisitions fail with input_lost and the third succeed, which
    // imitates a device that is slow to come back.
    input.lost_acquisitions = 2;
    EXPECT_EQ(input.acquire_mouse(), Device_result::input_lost);
    EXPECT_EQ(input.acquire_mouse(), Device_result::input_lost);
    EXPECT_EQ(input.acquire_mouse(), Device_result::ok);
    ASSERT_EQ(input.read_mouse(mouse), Device_result::ok);
    // The right button was never released by an event; losing the focus alone let it go.
    EXPECT_EQ(mouse.buttons[1], 0);
}

// A frame reads the devices once. A key or button that went down and came up again between two reads
// (a quick tap in a long frame) reads down once, then up: the frames see it pressed, then released.
TEST(Null_input, ATapBetweenTwoReadsReadsDownOnceThenUp) {
    enum Step { down, up, lose_focus, gain_focus };
    struct Read {
        std::vector<Step> before; // events pumped before the read
        std::uint8_t state;       // what the read gives
    };
    struct Case {
        const char* name;
        std::vector<Read> reads;
    };
    // Each row lists, read by read, the events pumped beforehand and the state expected. In
    // "released and tapped again inside one read", the first read sees the key down. Then up,
    // down, up arrive together: the key ends up released, but the new press still has to show, so
    // the second read gives 0x80 and the third 0. In "released and pressed again" the short
    // release is not seen at all. Losing the focus also discards a tap that is still waiting to be
    // read.
    const Case cases[] = {
        {"a tap inside one read", {{{down, up}, 0x80}, {{}, 0}}},
        {"held across reads", {{{down}, 0x80}, {{}, 0x80}, {{up}, 0}, {{}, 0}}},
        {"released and pressed again inside one read", {{{down}, 0x80}, {{up, down}, 0x80}, {{}, 0x80}}},
        {"released and tapped again inside one read", {{{down}, 0x80}, {{up, down, up}, 0x80}, {{}, 0}}},
        {"a tap before the focus went", {{{down, up, lose_focus, gain_focus}, 0}}},
        {"a tap in the background", {{{lose_focus, down, up, gain_focus}, 0}}},
    };
    for (const bool button : {false, true})
        for (const Case& c : cases) {
            // A new system for each row keeps a held key or waiting tap from leaking into the next
            // one.
            platform::Null_window_system windows;
            platform::Input_devices& input = windows.input();
            int n = 0;
            for (const Read& r : c.reads) {
                for (const Step step : r.before) {
                    platform::Window_event e;
                    // Both the key and the button fields are filled in below, so the kind alone
                    // decides which device the event concerns.
                    e.kind = step == lose_focus   ? platform::Event_kind::focus_lost
                             : step == gain_focus ? platform::Event_kind::focus_gained
                             : button             ? (step == down ? platform::Event_kind::mouse_down
                                                                  : platform::Event_kind::mouse_up)
                                                  : (step == down ? platform::Event_kind::key_down
                                                                  : platform::Event_kind::key_up);
                    e.scancode = SDL_SCANCODE_F1;
                    e.button = SDL_BUTTON_LEFT;
                    windows.push_event(e);
                }
                pump(windows);
                // Losing the focus drops the acquisition, so both devices are acquired before each
                // read. In the other rows they are acquired already; the call must still answer ok
                // and must not swallow a tap that is waiting.
                ASSERT_EQ(input.acquire_keyboard(), Device_result::ok);
                ASSERT_EQ(input.acquire_mouse(), Device_result::ok);
                std::uint8_t keys[platform::input_code_count];
                platform::Mouse_state mouse;
                ASSERT_EQ(input.read_keyboard(keys), Device_result::ok);
                ASSERT_EQ(input.read_mouse(mouse), Device_result::ok);
                EXPECT_EQ(button ? mouse.buttons[0] : keys[59], r.state)
                    << c.name << (button ? ", left button" : ", F1") << ", read " << n;
                // The device not under test must stay at 0, so a press cannot show up on both.
                EXPECT_EQ(button ? keys[59] : mouse.buttons[0], 0) << c.name << ", read " << n;
                ++n;
            }
        }
}

// Backspace, either Enter and Escape stand among the typed text where they were pressed, repeats too;
// other keys, key releases and a text event's own control characters add nothing.
TEST(Null_input, EditingKeysTakeTheirPlacesAmongTheTypedText) {
    platform::Null_window_system windows;
    const auto text = [&](const char* t) {
        platform::Window_event e;
        e.kind = platform::Event_kind::text_input;
        e.text = t;
        windows.push_event(e);
    };
    const auto key = [&](int scancode, bool down, bool repeat = false) {
        platform::Window_event e;
        e.kind = down ? platform::Event_kind::key_down : platform::Event_kind::key_up;
        e.scancode = scancode;
        e.repeat = repeat;
        windows.push_event(e);
    };
    text("a");
    key(SDL_SCANCODE_BACKSPACE, true);
    key(SDL_SCANCODE_BACKSPACE, true, true);
    key(SDL_SCANCODE_BACKSPACE, false);
    text("b\xC3\xA9");
    key(SDL_SCANCODE_LSHIFT, true);
    key(SDL_SCANCODE_LSHIFT, false);
    // The tab and the delete character inside a text event are dropped, and only "cd" is left.
    // Control characters get into the typed text through key presses alone.
    text("c\td\x7F");
    key(SDL_SCANCODE_RETURN, true);
    key(SDL_SCANCODE_KP_ENTER, true);
    key(SDL_SCANCODE_ESCAPE, true);
    pump(windows);
    // The literal is split in two because a hex escape takes in as many hex digits as follow:
    // joined up, the c and d would become part of \xA9. Both Enter keys give \r, and the repeated
    // Backspace gives a second \b.
    EXPECT_EQ(windows.input().take_typed_text(), "a\b\bb\xC3\xA9"
                                                 "cd\r\r\x1b");
    EXPECT_EQ(windows.input().take_typed_text(), "");
}

TEST(Null_input, AFullBufferDropsTheOldestAndSaysSo) {
    platform::Null_window_system windows;
    for (int i = 0; i < platform::mouse_buffer_size + 10; ++i) {
        platform::Window_event e;
        e.kind = platform::Event_kind::mouse_move;
        // Each move carries its own number, so the records show which ones survived. With ten too
        // many, moves 1 to 10 are dropped and the oldest record left holds 11. As dy stays 0, a
        // move makes a single record.
        e.dx = i + 1;
        windows.push_event(e);
    }
    pump(windows);
    static Mouse_event_record records[platform::mouse_buffer_size];
    int count = platform::mouse_buffer_size;
    // The overflow is reported along with a full set of records, so this result does not mean that
    // the read failed.
    EXPECT_EQ(windows.input().read_mouse_events(records, count), Device_result::buffer_overflow);
    ASSERT_EQ(count, platform::mouse_buffer_size);
    EXPECT_EQ(records[0].data, 11);
    EXPECT_EQ(records[count - 1].data, platform::mouse_buffer_size + 10);
}

TEST(Null_input, CursorMovesByTheProgramAreNotMotion) {
    platform::Null_window_system windows;
    // The first event below ends exactly where the cursor is put here, so its motion of 60,30 is
    // taken as the echo of this call and dropped. The second one moves on to 101 and is counted as
    // 1.
    windows.input().set_cursor_position(100, 80);
    EXPECT_EQ(windows.input().cursor_x(), 100);
    platform::Window_event e;
    e.kind = platform::Event_kind::mouse_move;
    e.x = 100;
    e.y = 80;
    e.dx = 60;
    e.dy = 30;
    windows.push_event(e); // what a system reports for the move
    e.x = 101;
    e.dx = 1;
    e.dy = 0;
    windows.push_event(e);
    pump(windows);
    platform::Mouse_state mouse;
    ASSERT_EQ(windows.input().read_mouse(mouse), Device_result::ok);
    EXPECT_EQ(mouse.x, 1);
    EXPECT_EQ(mouse.y, 0);
    EXPECT_EQ(windows.input().cursor_x(), 101);
}

// The SDL backend: events pushed into SDL's queue take the player's road.
class Sdl_input_test : public ::testing::Test {
  protected:
    // The driver has to be chosen before SDL starts its video part. If SDL cannot start, the test
    // is skipped; TearDown runs even then, and resetting empty pointers does nothing.
    void SetUp() override {
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        std::string error;
        windows = platform::create_sdl_window_system(&error);
        if (!windows) GTEST_SKIP() << "no SDL video: " << error;
        platform::Window_desc desc;
        window = windows->create_window(desc);
        ASSERT_NE(window, nullptr);
        // Events queued while the window was made are drained, so that a test sees just its own.
        pump(*windows);
    }
    void TearDown() override {
        // The window goes before the system that made it.
        window.reset();
        windows.reset();
    }

    // SDL copies the event into its queue, so a local one may be passed; it only asks for a
    // non-const pointer. A result of 1 means queued, while 0 would mean that a filter dropped it.
    void push(const SDL_Event& e) { ASSERT_EQ(SDL_PushEvent(const_cast<SDL_Event*>(&e)), 1); }
    void key(SDL_EventType type, SDL_Scancode scancode) {
        SDL_Event e{};
        e.type = type;
        // The event names the test's own window, as a real key press in it would.
        e.key.windowID = window->id();
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = scancode;
        push(e);
    }

    std::unique_ptr<platform::Window_system> windows;
    std::unique_ptr<platform::Window> window;
};

TEST_F(Sdl_input_test, PushedKeysButtonsMotionAndWheelReachTheState) {
    platform::Input_devices& input = windows->input();
    key(SDL_KEYDOWN, SDL_SCANCODE_W);
    key(SDL_KEYDOWN, SDL_SCANCODE_KP_ENTER);
    key(SDL_KEYDOWN, SDL_SCANCODE_RCTRL);
    key(SDL_KEYUP, SDL_SCANCODE_RCTRL);
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = window->id();
    e.motion.x = 200;
    e.motion.y = 100;
    e.motion.xrel = 5;
    e.motion.yrel = 7;
    push(e);
    // SDL_Event is a union, so it is cleared between kinds; otherwise bytes of the motion event
    // would be read as button fields.
    e = SDL_Event{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = window->id();
    e.button.button = SDL_BUTTON_X1;
    e.button.x = 201;
    e.button.y = 102;
    push(e);
    e = SDL_Event{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = window->id();
    e.wheel.y = 1;
    push(e);
    pump(*windows);

    std::uint8_t keys[256];
    ASSERT_EQ(input.read_keyboard(keys), Device_result::ok);
    EXPECT_EQ(keys[17], 0x80);
    EXPECT_EQ(keys[156], 0x80);
    EXPECT_EQ(keys[157], 0x80) << "tapped since the last read";
    ASSERT_EQ(input.read_keyboard(keys), Device_result::ok);
    // The tapped right Ctrl is gone at the second read, while keypad Enter, which was never
    // released, stays down.
    EXPECT_EQ(keys[157], 0);
    EXPECT_EQ(keys[156], 0x80);
    platform::Mouse_state mouse;
    ASSERT_EQ(input.read_mouse(mouse), Device_result::ok);
    EXPECT_EQ(mouse.x, 5);
    EXPECT_EQ(mouse.y, 7);
    EXPECT_EQ(mouse.z, platform::wheel_notch);
    // SDL's first extra button has index 3 here, in step with its code 227, three above the left
    // button's 224.
    EXPECT_EQ(mouse.buttons[3], 0x80);
    EXPECT_EQ(input.cursor_x(), 201);
    EXPECT_EQ(input.cursor_y(), 102);
    Mouse_event_record records[8];
    int count = 8;
    ASSERT_EQ(input.read_mouse_events(records, count), Device_result::ok);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(records[2].kind, Mouse_event_record::button);
    EXPECT_EQ(records[2].button_index, 3);
    EXPECT_EQ(records[3].kind, Mouse_event_record::wheel);
}

TEST_F(Sdl_input_test, TextEntrySwitchesSdlTextInput) {
    platform::Input_devices& input = windows->input();
    input.set_text_input(true);
    EXPECT_TRUE(input.text_input());
    EXPECT_TRUE(SDL_IsTextInputActive());
    input.set_text_input(false);
    EXPECT_FALSE(SDL_IsTextInputActive());
    // Pushed straight into the queue, the text event arrives although text input has just been
    // switched off. The switch therefore governs what SDL produces, not what the input side
    // accepts.
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = window->id();
    std::snprintf(e.text.text, sizeof e.text.text, "%s", "h\xC3\xA9");
    push(e);
    pump(*windows);
    EXPECT_EQ(input.take_typed_text(), "h\xC3\xA9");
    EXPECT_EQ(input.take_typed_text(), "");
}

// A virtual controller: its buttons, triggers and sticks in the program's form, and its motors.
struct Rumble_record {
    int calls = 0;
    Uint16 low = 0;
    Uint16 high = 0;
};

// SDL calls this for the virtual pad with the userdata pointer from its description. Returning 0
// tells SDL that the rumble worked.
int record_rumble(void* user, Uint16 low, Uint16 high) {
    auto* r = static_cast<Rumble_record*>(user);
    ++r->calls;
    r->low = low;
    r->high = high;
    return 0;
}

TEST_F(Sdl_input_test, VirtualControllerReadsAndRumbles) {
    // SDL counts the starts of a subsystem, so this one is paired with the quit at the end of the
    // test and does not end the use the window system may make of it.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) GTEST_SKIP() << SDL_GetError();
    Rumble_record rumble;
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    // With the full number of axes and buttons, the virtual pad's indices are the same as SDL's
    // controller constants, which the calls below rely on.
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "Test pad";
    // The record lives on the stack, so the pad has to be detached before this test returns.
    desc.userdata = &rumble;
    desc.Rumble = record_rumble;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    ASSERT_NE(joystick, nullptr);

    platform::Input_devices& input = windows->input();
    // Attaching a pad queues device events in SDL; they are drained before the first poll.
    pump(*windows);
    platform::Gamepad_state state;
    ASSERT_TRUE(input.poll_gamepad(state));
    EXPECT_EQ(state.buttons, 0);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 1);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    // A virtual trigger axis spans -32768..32767 for the trigger's 0..32767: 0 is half pulled.
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0);
    // The program's y axis points the other way. Plain negation of -32768 would give 32768, one
    // more than 16 bits can hold, so the result must stop at 32767.
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, -32768); // pushed away from the player
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_RIGHTX, 12000);
    // Kept from the first poll, because the second one overwrites the state and its packet number
    // has to differ after the changes.
    const std::uint32_t packet = state.packet;
    ASSERT_TRUE(input.poll_gamepad(state));
    EXPECT_EQ(state.buttons,
              platform::gamepad_a | platform::gamepad_right_shoulder | platform::gamepad_dpad_right);
    EXPECT_EQ(state.right_trigger, 255);
    // Zero lies halfway along the virtual axis, and half of 255 is 127.5, so either rounding is
    // accepted.
    EXPECT_NEAR(state.left_trigger, 128, 1);
    EXPECT_EQ(state.left_y, 32767) << "y points up";
    EXPECT_EQ(state.right_x, 12000);
    EXPECT_NE(state.packet, packet);

    input.set_gamepad_motors(65535, 29000);
    EXPECT_EQ(rumble.low, 65535);
    EXPECT_EQ(rumble.high, 29000);
    input.set_gamepad_motors(0, 0);
    EXPECT_EQ(rumble.low, 0);
    // At least one call for each setting; further calls are allowed.
    EXPECT_GE(rumble.calls, 2);

    // The test's own handle is closed before the pad is detached, and the pump then lets the
    // removal arrive before the last poll.
    SDL_JoystickClose(joystick);
    SDL_JoystickDetachVirtual(index);
    pump(*windows);
    EXPECT_FALSE(input.poll_gamepad(state)) << "a controller that went away does not answer";
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

} // namespace

// A system whose journal is off answers every call and writes nothing down: the program's headless run
// has no reader, and the journal would grow by every frame's calls.
TEST(Null_window_system, JournalOffWritesNothing) {
    platform::Null_window_system windows;
    windows.journal_enabled = false;
    windows.log("set_cursor_position 1 2");
    EXPECT_TRUE(windows.take_journal().empty());
    // Switching the journal back on does not bring back what was logged meanwhile: the same line
    // was given twice, and just one entry is found.
    windows.journal_enabled = true;
    windows.log("set_cursor_position 1 2");
    EXPECT_EQ(windows.take_journal().size(), 1u);
}
