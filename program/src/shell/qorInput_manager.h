// The keyboard, the mouse and one game controller in one space of 256 key codes, with this frame's and
// the previous frame's state: 1-223 keys, 224-231 mouse buttons, 238/239 the wheel, 240-255 the
// controller (240 A, 241 B, 242 X, 243 Y, 244-247 D-pad up/down/right/left, 248 Start, 249 Back,
// 250/251 right/left shoulder, 252/253 left/right trigger, 254 the right-stick toggle, 255 left stick).
#pragma once

#include "platform/window/Input.h"
#include "platform/window/Key_codes.h"
#include "qor/core/qorClock.h"

#include <cstdint>
#include <string_view>
#include <vector>

// Most UTF-16 units the input-method result holds.
constexpr int ime_result_capacity = 50;

// Dead-zone mapping of a stick: the deflection 0..1.0018; inside the dead zone x and y become 0.
float stick_deflection(int& x, int& y);

class qorGamepad {
  public:
    explicit qorGamepad(platform::Input_devices* devices) : devices_(devices) {}

    // Reads the controller; true when it answered.
    bool poll();
    // Runs both motors for the given time; ignored while a vibration runs. Speeds are clamped to 0-65535.
    void vibrate(int left_speed, int right_speed, float seconds);
    // Stops the motors once the vibration's time is over.
    void update_vibration();

    platform::Gamepad_state state; // the last state read
    int index = 0;
    bool vibrating = false;
    float vibration_duration = 0; // seconds
    float vibration_start = 0;    // application time in seconds

  private:
    platform::Input_devices* devices_;
};

class qorInput_manager {
  public:
    qorInput_manager();
    ~qorInput_manager();
    qorInput_manager(const qorInput_manager&) = delete;
    qorInput_manager& operator=(const qorInput_manager&) = delete;

    // Takes the devices of the window system and makes the gamepad for controller 0. Gives 0.
    int create_devices(platform::Input_devices* devices);
    void release_devices();

    void update(float frame_time);

    bool key_down(int code) const { return in_range(code) && key_state[code] != 0; }
    bool key_went_down(int code) const {
        return in_range(code) && key_state[code] != 0 && previous_key_state[code] == 0;
    }
    // Up now and down in the previous frame: a press has just been completed.
    bool key_pressed(int code) const {
        return in_range(code) && key_state[code] == 0 && previous_key_state[code] != 0;
    }
    // Takes at most count buffered mouse events; count becomes the number taken. Always 0.
    int read_mouse_events(platform::Mouse_event_record* buffer, int& count);
    static const char* key_name(int code);

    // What was typed since the UI last took it, in UTF-16 and in the order it came: the text, and
    // Backspace (8), Enter (13) and Escape (27) where they were pressed.
    std::u16string_view typed_input() const {
        return {ime_result_buffer, static_cast<std::size_t>(ime_length)};
    }
    void clear_typed_input() { ime_length = 0; }
    // Appends UTF-8 text, whole code points only, while they fit.
    void add_typed_text(std::string_view utf8);

    // Puts everything back to the state after construction (tests).
    void reset();

    platform::Input_devices* devices = nullptr;
    int key_state[key_code_count];
    int previous_key_state[key_code_count];
    float mouse_smoothed_x;
    float mouse_smoothed_y;
    int mouse_moved_x; // this frame's movement, from the UI input step
    int mouse_moved_y;
    qorTimer repeat_timer; // its start is the time of the next key-repeat pulse
    qorTimer wheel_timer;  // restarted by each wheel code
    int key_repeat;
    int frames_without_motion;
    int mouse_x;
    int mouse_y;
    int mouse_z;
    qorGamepad* gamepad;
    std::uint32_t gamepad_now[3];
    std::uint32_t gamepad_before[3];
    std::int16_t left_stick_x;
    std::int16_t left_stick_y;
    std::int16_t right_stick_x;
    std::int16_t right_stick_y;
    std::uint8_t left_trigger;
    std::uint8_t right_trigger;
    float right_stick;
    float left_stick;
    bool right_trigger_clicking; // set by the UI input step while a trigger acts as a mouse button
    bool left_trigger_clicking;
    std::uint8_t right_stick_toggle;
    bool gamepad_answered; // in the last update
    char16_t ime_result_buffer[ime_result_capacity];
    int ime_length;
    int reacquire_attempts; // acquisitions tried in the last update (tests)
    // Presses a widget took this frame (each code once): the battle's input treats them as held from
    // before, so a click on a widget is not also an attack, and then empties the list.
    std::vector<std::int32_t> consumed_keys;
    void note_consumed_key(int code);
    // The keys scripts name (opcode 77 adds, 78 empties; each code once). The game's controls do not
    // read it: a script that answers a key leaves the key to the game as well.
    std::vector<std::int32_t> script_keys;

  private:
    static bool in_range(int code) { return code >= 0 && code < key_code_count; }
    void read_keyboard();
    void read_mouse();
    void read_gamepad();
    bool reacquire(platform::Device_result (platform::Input_devices::*acquire)());
};

extern qorInput_manager& input_manager; // input of one run: made and ended with the program's context
