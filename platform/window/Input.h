// Keyboard, mouse and one game controller, read the way the program's input code expects: a keyboard
// state of 256 key codes, an immediate mouse state, a buffer of mouse events and a controller state with
// its motors. The state is built from the events the window system pumps (never from the backend's own
// idea of what is held), so pushed and scripted events travel the same road as the player's.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct Window_event;

// The input code space: 1-223 keyboard keys, 224-231 mouse buttons 1-8, 238 and 239 the wheel turned
// away from and towards the user, 240-255 controller buttons, triggers and stick presses.
constexpr int input_code_count = 256;
constexpr int first_mouse_button_code = 224;
constexpr int mouse_button_count = 8;
constexpr int wheel_up_code = 238;
constexpr int wheel_down_code = 239;
// Size of one notch of the wheel in wheel units.
constexpr int wheel_notch = 120;
// The mouse keeps at most this many buffered events; older ones are dropped first.
constexpr int mouse_buffer_size = 1024;

// Key code (1-223) of a key by its USB HID usage id, the scancode the window system reports; 0 for keys
// without one.
int key_code_of_scancode(int scancode);
// Key code (224-231) of a mouse button as the window system numbers it (1 left, 2 middle, 3 right, 4 and
// 5 the side buttons); 0 for other buttons.
int key_code_of_mouse_button(int button);

enum class Device_result {
    ok,
    buffer_overflow, // read, but events were lost before it
    input_lost,      // the device was taken away; acquire it again
    not_acquired,    // the device cannot be used now (the window is in the background)
};

// The mouse as one read sees it: the motion since the previous read and the eight buttons.
struct Mouse_state {
    int x = 0;
    int y = 0;
    int z = 0; // wheel units (wheel_notch a notch), positive away from the user
    std::uint8_t buttons[mouse_button_count]{}; // 0x80 while down
};

// One buffered mouse event. An all-zero record is an x movement of 0.
struct Mouse_event_record {
    enum Kind : int { x_axis = 0, y_axis = 1, wheel = 2, button = 3 };
    Kind kind = x_axis;
    int button_index = 0;   // 0-7 for button records (0 left, 1 right, 2 middle, 3 and 4 the side buttons)
    int data = 0;           // axis: the movement (wheel units for the wheel); button: 0x80 down, 0 up
    std::uint32_t time = 0; // milliseconds
    std::uint32_t sequence = 0;
};

// Button bits of the controller state.
enum Gamepad_button : std::uint16_t {
    gamepad_dpad_up = 0x0001,
    gamepad_dpad_down = 0x0002,
    gamepad_dpad_left = 0x0004,
    gamepad_dpad_right = 0x0008,
    gamepad_start = 0x0010,
    gamepad_back = 0x0020,
    gamepad_left_stick = 0x0040,
    gamepad_right_stick = 0x0080,
    gamepad_left_shoulder = 0x0100,
    gamepad_right_shoulder = 0x0200,
    gamepad_a = 0x1000,
    gamepad_b = 0x2000,
    gamepad_x = 0x4000,
    gamepad_y = 0x8000,
};

struct Gamepad_state {
    std::uint32_t packet = 0; // changes whenever the state does
    std::uint16_t buttons = 0;
    std::uint8_t left_trigger = 0; // 0-255
    std::uint8_t right_trigger = 0;
    std::int16_t left_x = 0; // -32768..32767, y positive up
    std::int16_t left_y = 0;
    std::int16_t right_x = 0;
    std::int16_t right_y = 0;
};

// The input devices of one window system. The window system feeds every event it pumps; the reads
// below give what the events built. While the window is in the background keyboard and mouse cannot
// be read or acquired.
class Input_devices {
  public:
    virtual ~Input_devices() = default;

    // Controller 0: false when there is none or it does not answer.
    virtual bool poll_gamepad(Gamepad_state& state) = 0;
    // Motor speeds 0-65535; both 0 stop the vibration.
    virtual void set_gamepad_motors(int low_frequency, int high_frequency) = 0;
    // Text entry through the input method: while on, typed text arrives as text events.
    virtual void set_text_input(bool on) = 0;
    virtual bool text_input() const = 0;
    // Moves the system cursor to a point of the main window's client area.
    virtual void set_cursor_position(int x, int y) = 0;

    // Window system side: every pumped event passes here first.
    void feed(const Window_event& event, std::uint32_t time_ms);

    Device_result acquire_keyboard();
    Device_result acquire_mouse();
    // The keyboard state: state[code] is 0x80 while the key of that code (1-223) is down, and in the
    // first read after it went down: a tap over between two reads still reads down once, then up.
    Device_result read_keyboard(std::uint8_t (&state)[input_code_count]);
    // The immediate mouse state; its motion is the motion since the previous successful read. A button
    // reads down in the first read after it went down, as a key does.
    Device_result read_mouse(Mouse_state& state);
    // Takes at most count buffered events, oldest first, out of the buffer; count becomes the number
    // taken. Nothing is taken while the mouse is not acquired.
    Device_result read_mouse_events(Mouse_event_record* records, int& count);
    // The cursor in client pixels, as the last mouse event placed it or a move put it.
    int cursor_x() const { return cursor_x_; }
    int cursor_y() const { return cursor_y_; }
    // Text typed since the last call (UTF-8), taken out, with the editing keys pressed in between in
    // their places: Backspace as U+0008, Enter (either) as U+000D and Escape as U+001B. Text events
    // bring no control characters of their own, so these are the keys and nothing else.
    std::string take_typed_text();

    // Lets the next n acquisitions answer input_lost, as a device that keeps being taken away does.
    int lost_acquisitions = 0;

  protected:
    // Places the cursor after a move by the program; the motion the system reports for that move is not
    // the user's and is not counted.
    void moved_cursor_to(int x, int y);

  private:
    void push_record(Mouse_event_record::Kind kind, int button_index, int data, std::uint32_t time);
    Device_result acquire(bool& acquired);

    std::uint8_t keys_[input_code_count]{};
    // Keys and buttons that went down since the last read (0x80).
    std::uint8_t keys_went_down_[input_code_count]{};
    std::uint8_t buttons_went_down_[mouse_button_count]{};
    Mouse_state mouse_;
    Mouse_event_record buffer_[mouse_buffer_size];
    int buffer_first_ = 0;
    int buffer_count_ = 0;
    bool overflowed_ = false;
    std::uint32_t sequence_ = 0;
    int cursor_x_ = 0;
    int cursor_y_ = 0;
    bool warp_pending_ = false;
    int warp_x_ = 0;
    int warp_y_ = 0;
    bool foreground_ = true;
    bool keyboard_acquired_ = true;
    bool mouse_acquired_ = true;
    std::string typed_;
};

} // namespace platform
