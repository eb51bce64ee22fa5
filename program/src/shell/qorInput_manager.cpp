/*
 * Gathers keyboard, mouse and controller state into one array indexed by key code, so that a press
 * on any device can be tested the same way. Each update first saves the old array, then lets the
 * device readers overwrite their own ranges of codes, and finally derives the smoothed mouse
 * motion and the key-repeat pulse from the result. Edges such as "went down" exist only as the
 * difference between the two arrays, so update has to run once per frame, before the queries.
 * Typed text takes a separate path: it is decoded from UTF-8 into a small UTF-16 buffer that fills
 * until its reader clears it.
 */
#include "program/src/shell/qorInput_manager.h"

#include "program/src/shell/Key_bindings.h"
#include "qor/core/Context_parts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The player's input of one run: the devices' state and the keys the player bound.
struct Input_objects {
    qorInput_manager input_manager;
    Key_bindings key_bindings;
};

Context_object<Input_objects> input_objects_part("input");

} // namespace

// constinit makes the compiler reject this unless the reference is bound without run-time code, so
// start-up order cannot leave it unbound. The object behind it still lives only as long as the
// context holds it.
constinit qorInput_manager& input_manager = input_objects_part.storage.object.input_manager;
constinit Key_bindings& key_bindings = input_objects_part.storage.object.key_bindings;

namespace {

constexpr std::int64_t repeat_delay_ticks = 80000;  // 0.8 s after the last change
constexpr std::int64_t repeat_period_ticks = 15000; // then every 0.15 s
constexpr float wheel_gap = 0.5f;                   // one wheel code in any half second
constexpr int max_frames_without_motion = 8;
constexpr float max_smoothed_motion = 30.0f;
// A device that keeps answering "input lost" is given up for the frame after this many tries.
constexpr int max_reacquire_attempts = 16;
constexpr int dead_zone = 10000;
constexpr float stick_range = 22727.0f;

float application_seconds() {
    return static_cast<float>(Clocks[application_clock]) / static_cast<float>(ticks_per_unit);
}

struct Button_code {
    std::uint16_t bit;
    int code;
};

// The right-stick button is absent on purpose: its code is a toggle rather than a held state, and
// read_gamepad works it out separately.
constexpr Button_code button_codes[] = {
    {platform::gamepad_a, key_gamepad_a},
    {platform::gamepad_b, key_gamepad_b},
    {platform::gamepad_x, key_gamepad_x},
    {platform::gamepad_y, key_gamepad_y},
    {platform::gamepad_dpad_up, key_dpad_up},
    {platform::gamepad_dpad_down, key_dpad_down},
    {platform::gamepad_dpad_right, key_dpad_right},
    {platform::gamepad_dpad_left, key_dpad_left},
    {platform::gamepad_start, key_gamepad_start},
    {platform::gamepad_back, key_gamepad_back},
    {platform::gamepad_right_shoulder, key_right_shoulder},
    {platform::gamepad_left_shoulder, key_left_shoulder},
    {platform::gamepad_left_stick, key_left_stick},
};

// The position in the table is the key code, so adding or removing one entry shifts every later
// name. A null entry is a code without a name, which key_name reports as "unknown".
const char* const key_names[key_code_count] = {
    // 0-15
    nullptr, "Esc", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "-", "=", "Back Space", "Tab",
    // 16-31
    "Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "[", "]", "Enter", "Ctrl (left)", "A", "S",
    // 32-47
    "D", "F", "G", "H", "J", "K", "L", ";", "'", "~", "Shift (left)", "\\", "Z", "X", "C", "V",
    // 48-63
    "B", "N", "M", ",", ".", "/", "Shift (right)", "Numpad *", "Alt (left)", "Space", "Caps Lock", "F1", "F2",
    "F3", "F4", "F5",
    // 64-79
    "F6", "F7", "F8", "F9", "F10", "Num Lock", nullptr, "Numpad 7", "Numpad 8", "Numpad 9", "Numpad -",
    "Numpad 4", "Numpad 5", "Numpad 6", "Numpad +", "Numpad 1",
    // 80-95
    "Numpad 2", "Numpad 3", "Numpad 0", "Numpad .", nullptr, nullptr, nullptr, "F11", "F12", nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr,
    // 96-155
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr,
    // 156-171
    "Numpad Enter", "Ctrl (right)", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    // 172-187
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "Numpad /", nullptr,
    nullptr, "Alt (right)", nullptr, nullptr, nullptr,
    // 188-203
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "Home",
    "Up Arrow", "Page Up", nullptr, "Left Arrow",
    // 204-219
    nullptr, "Right Arrow", nullptr, "End", "Down Arrow", "Page Down", "Insert", "Delete", nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    // 220-235
    nullptr, nullptr, nullptr, nullptr, "Left Mouse Btn", "Right Mouse Btn", "Middle Mouse Btn",
    "Mouse Btn 4", "Mouse Btn 5", "Mouse Btn 6", "Mouse Btn 7", "Mouse Btn 8", nullptr, nullptr, nullptr,
    nullptr,
    // 236-251
    nullptr, nullptr, "Scroll Up", "Scroll Down", "Gamepad A ", "Gamepad B ", "Gamepad X ", "Gamepad Y ",
    "D-pad Up", "D-pad Down", "D-pad Right", "D-pad Left", "Gamepad Start", "Gamepad Back", "Right Bumper",
    "Left Bumper",
    // 252-255
    "Left Trigger", "Right Trigger", "Right Stick", "Left Stick"};

// Packs x into the low and y into the high half. The casts through uint16_t stop sign extension: x
// = -1, y = 0 gives 0x0000FFFF, where a directly widened -1 would fill the y half with ones too.
std::uint32_t stick_word(std::int16_t x, std::int16_t y) {
    return static_cast<std::uint16_t>(x) | static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16;
}

} // namespace

float stick_deflection(int& x, int& y) {
    const float d = std::sqrt(static_cast<float>(x) * static_cast<float>(x) +
                              static_cast<float>(y) * static_cast<float>(y));
    // The dead zone is round, since it tests the length of the vector and not each axis. A stick
    // at (20000, 0) gives 10000 / 22727 = 0.44; a full diagonal is about 46340 long and is cut to
    // 32767 first, giving 1.0018. Outside the zone x and y stay untouched.
    if (d > static_cast<float>(dead_zone))
        return (std::min(d, 32767.0f) - static_cast<float>(dead_zone)) / stick_range;
    x = 0;
    y = 0;
    return 0.0f;
}

bool qorGamepad::poll() {
    return devices_ && devices_->poll_gamepad(state);
}

void qorGamepad::vibrate(int left_speed, int right_speed, float seconds) {
    // Only update_vibration clears this flag, so it must be called regularly; otherwise the motors
    // keep running and every later request is dropped here.
    if (vibrating) return;
    vibration_duration = seconds;
    vibration_start = application_seconds();
    if (devices_)
        devices_->set_gamepad_motors(std::clamp(left_speed, 0, 65535), std::clamp(right_speed, 0, 65535));
    vibrating = true;
}

void qorGamepad::update_vibration() {
    // Compares with the start time that vibrate stored from the same clock. At exactly the
    // duration the motors still run.
    if (application_seconds() - vibration_start <= vibration_duration) return;
    if (devices_) devices_->set_gamepad_motors(0, 0);
    vibrating = false;
}

// The gamepad pointer must be null before reset runs, because reset deletes whatever it points to.
qorInput_manager::qorInput_manager() : gamepad(nullptr) {
    reset();
}

qorInput_manager::~qorInput_manager() {
    delete gamepad;
}

void qorInput_manager::note_consumed_key(int code) {
    if (!in_range(code)) return;
    if (std::find(consumed_keys.begin(), consumed_keys.end(), code) == consumed_keys.end())
        consumed_keys.push_back(code);
}

// The window system's devices are only forgotten here, not deleted; the gamepad object is owned
// and is deleted. The typed-text buffer needs no clearing, as ime_length alone says how much of it
// is valid.
void qorInput_manager::reset() {
    delete gamepad;
    gamepad = nullptr;
    devices = nullptr;
    std::memset(key_state, 0, sizeof key_state);
    std::memset(previous_key_state, 0, sizeof previous_key_state);
    mouse_smoothed_x = mouse_smoothed_y = 0;
    mouse_moved_x = mouse_moved_y = 0;
    repeat_timer = qorTimer(application_clock);
    wheel_timer = qorTimer(application_clock);
    key_repeat = 0;
    frames_without_motion = 0;
    mouse_x = mouse_y = mouse_z = 0;
    std::memset(gamepad_now, 0, sizeof gamepad_now);
    std::memset(gamepad_before, 0, sizeof gamepad_before);
    left_stick_x = left_stick_y = right_stick_x = right_stick_y = 0;
    left_trigger = right_trigger = 0;
    right_stick = left_stick = 0;
    right_trigger_clicking = left_trigger_clicking = false;
    right_stick_toggle = 0;
    gamepad_answered = false;
    ime_length = 0;
    reacquire_attempts = 0;
    consumed_keys.clear();
    script_keys.clear();
}

int qorInput_manager::create_devices(platform::Input_devices* input_devices) {
    // Releasing first stops the old motors and frees the old gamepad, so the call can be repeated.
    // Passing null leaves the manager without devices, and update then skips all device reads.
    release_devices();
    devices = input_devices;
    if (devices) {
        // The results are not checked, because a failed read later acquires the device again.
        devices->acquire_keyboard();
        devices->acquire_mouse();
        gamepad = new qorGamepad(devices);
    }
    return 0;
}

void qorInput_manager::release_devices() {
    // The motors have to be stopped while the device pointer is still there; afterwards nothing
    // here could reach them.
    if (gamepad && devices) devices->set_gamepad_motors(0, 0);
    delete gamepad;
    gamepad = nullptr;
    devices = nullptr;
}

// Takes the acquire method as a member pointer so that keyboard and mouse share the loop. Only
// "input lost" is tried again; success or any other failure ends it at once. The limit keeps a
// lost device from hanging the frame.
bool qorInput_manager::reacquire(platform::Device_result (platform::Input_devices::*acquire)()) {
    platform::Device_result r;
    int tries = 0;
    do {
        r = (devices->*acquire)();
        ++tries;
    } while (r == platform::Device_result::input_lost && tries < max_reacquire_attempts);
    reacquire_attempts += tries;
    return r == platform::Device_result::ok;
}

void qorInput_manager::read_keyboard() {
    std::uint8_t state[key_code_count];
    // On failure the keys keep last frame's values, so a lost device does not produce false
    // presses or releases. The device is acquired now and read again in the next update.
    if (devices->read_keyboard(state) != platform::Device_result::ok) {
        reacquire(&platform::Input_devices::acquire_keyboard);
        return;
    }
    // Stops below the mouse buttons, whose codes read_mouse fills. A key that is down is stored as
    // 128, not 1, so test for non-zero.
    for (int code = 0; code < platform::first_mouse_button_code; ++code)
        key_state[code] = state[code] & 0x80;
}

void qorInput_manager::read_mouse() {
    platform::Mouse_state mouse;
    if (devices->read_mouse(mouse) != platform::Device_result::ok) {
        reacquire(&platform::Input_devices::acquire_mouse);
        return;
    }
    for (int i = 0; i < platform::mouse_button_count; ++i)
        key_state[platform::first_mouse_button_code + i] = mouse.buttons[i] & 0x80;
    mouse_x = mouse.x;
    mouse_y = mouse.y;
    mouse_z = mouse.z;
    // Clearing both codes on each successful read makes a wheel step look like a key held for a
    // single update. Steps that come within the gap after a reported one give no code, though
    // mouse_z still holds their movement.
    key_state[platform::wheel_up_code] = 0;
    key_state[platform::wheel_down_code] = 0;
    if (mouse_z != 0 && wheel_timer.get_elapsed_time() > wheel_gap) {
        wheel_timer.restart();
        key_state[mouse_z > 0 ? platform::wheel_up_code : platform::wheel_down_code] = 1;
    }
}

void qorInput_manager::read_gamepad() {
    std::memcpy(gamepad_before, gamepad_now, sizeof gamepad_now);
    const platform::Gamepad_state& s = gamepad->state;
    // The raw state is packed as buttons in bits 0-15, left trigger in 16-23 and right trigger in
    // 24-31. No dead zone or threshold is applied to these words.
    gamepad_now[0] = s.buttons | static_cast<std::uint32_t>(s.left_trigger) << 16 |
                     static_cast<std::uint32_t>(s.right_trigger) << 24;
    gamepad_now[1] = stick_word(s.left_x, s.left_y);
    gamepad_now[2] = stick_word(s.right_x, s.right_y);

    // stick_deflection changes its arguments, so it works on int copies and the raw state stays as
    // read. It either keeps or zeroes them, so casting back to 16 bits loses nothing.
    int x = s.left_x, y = s.left_y;
    left_stick = stick_deflection(x, y);
    left_stick_x = static_cast<std::int16_t>(x);
    left_stick_y = static_cast<std::int16_t>(y);
    x = s.right_x;
    y = s.right_y;
    right_stick = stick_deflection(x, y);
    right_stick_x = static_cast<std::int16_t>(x);
    right_stick_y = static_cast<std::int16_t>(y);

    // A trigger counts as a key from half travel on. Below that its analogue value is dropped as
    // well: 127 gives 0, 128 gives 128.
    if (s.left_trigger >= 128) {
        key_state[key_left_trigger] = 1;
        left_trigger = s.left_trigger;
    } else {
        key_state[key_left_trigger] = 0;
        left_trigger = 0;
    }
    if (s.right_trigger >= 128) {
        key_state[key_right_trigger] = 1;
        right_trigger = s.right_trigger;
    } else {
        key_state[key_right_trigger] = 0;
        right_trigger = 0;
    }
    for (const Button_code& b : button_codes)
        key_state[b.code] = s.buttons & b.bit;

    // The mask leaves the triggers out, so a pulled trigger does not block the toggle. The toggle
    // flips only if no button was down in the previous reading: holding the stick flips it once,
    // and pressing it while A is held does nothing.
    const std::uint32_t buttons_before = gamepad_before[0] & 0xFFFF;
    if ((s.buttons & platform::gamepad_right_stick) && buttons_before == 0)
        right_stick_toggle = !right_stick_toggle;
    key_state[key_right_stick_toggle] = right_stick_toggle ? 1 : 0;
}

void qorInput_manager::update(float t) {
    // This copy must come before any reader runs, or the two arrays would match and no press or
    // release would be seen.
    std::memcpy(previous_key_state, key_state, sizeof key_state);
    reacquire_attempts = 0;
    if (devices) {
        read_keyboard();
        read_mouse();
        add_typed_text(devices->take_typed_text());
    }
    gamepad_answered = gamepad && gamepad->poll();
    if (gamepad_answered) read_gamepad();

    // Motion fades by half per update, for at most eight updates after the last movement: 30 falls
    // to about 0.12 and then stays there.
    if (frames_without_motion < max_frames_without_motion) {
        ++frames_without_motion;
        mouse_smoothed_x *= 0.5f;
        mouse_smoothed_y *= 0.5f;
    }
    // The longer the frame, the less old motion is carried over: 0.01 s keeps half, and 0.02 s or
    // more keeps none. This comes on top of the halving above.
    const float factor = std::max(1.0f - 50.0f * t, 0.0f);
    if (mouse_moved_x != 0 || mouse_moved_y != 0) {
        mouse_smoothed_x =
            mouse_smoothed_x * factor + static_cast<float>(mouse_moved_x) + static_cast<float>(mouse_x);
        mouse_smoothed_y =
            mouse_smoothed_y * factor + static_cast<float>(mouse_moved_y) + static_cast<float>(mouse_y);
        // Both axes are scaled by the same factor so that the limit keeps the direction: (60, 30)
        // becomes (30, 15).
        const float largest = std::max(std::fabs(mouse_smoothed_x), std::fabs(mouse_smoothed_y));
        if (largest > max_smoothed_motion) {
            mouse_smoothed_x *= max_smoothed_motion / largest;
            mouse_smoothed_y *= max_smoothed_motion / largest;
        }
        frames_without_motion = 0;
    }

    const std::int64_t now = Clocks[application_clock];
    // Any change in any code, a release included, pushes the next pulse 0.8 s away, so the frame
    // of a change never pulses itself. The pulse lasts one update and also comes when nothing is
    // held, so it must be combined with a key test.
    if (std::memcmp(key_state, previous_key_state, sizeof key_state) != 0)
        repeat_timer.start = now + repeat_delay_ticks;
    key_repeat = 0;
    if (now > repeat_timer.start) {
        key_repeat = 1;
        repeat_timer.start = now + repeat_period_ticks;
    }
}

int qorInput_manager::read_mouse_events(platform::Mouse_event_record* buffer, int& count) {
    if (!devices) return 0;
    // After a failure the events are not asked for again in this call; the device is only acquired
    // for the next one.
    if (devices->read_mouse_events(buffer, count) != platform::Device_result::ok)
        reacquire(&platform::Input_devices::acquire_mouse);
    return 0;
}

const char* qorInput_manager::key_name(int code) {
    if (!in_range(code) || !key_names[code]) return "unknown";
    return key_names[code];
}

// Decodes one code point at a time. Input that ends in the middle of a sequence loses that
// sequence, as nothing is carried over to the next call.
void qorInput_manager::add_typed_text(std::string_view utf8) {
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        int length = lead < 0x80         ? 1
                     : (lead >> 5) == 6  ? 2
                     : (lead >> 4) == 14 ? 3
                     : (lead >> 3) == 30 ? 4
                                         : 0;
        if (length == 0 || i + static_cast<std::size_t>(length) > utf8.size()) {
            ++i; // a stray byte is skipped
            continue;
        }
        // The shift leaves just the payload bits of the lead byte: 0x1F for two bytes, 0x0F for
        // three, 0x07 for four.
        std::uint32_t cp = length == 1 ? lead : lead & (0x7F >> length);
        bool valid = true;
        for (int k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
            if ((c & 0xC0) != 0x80) valid = false;
            cp = cp << 6 | (c & 0x3F);
        }
        // Surrogates and values past the Unicode range are refused. Only one byte is skipped,
        // because the bytes after a bad lead may be good text: in E2 41 42 the E2 is dropped, and
        // A and B are kept.
        if (!valid || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            ++i;
            continue;
        }
        i += static_cast<std::size_t>(length);
        const int units = cp >= 0x10000 ? 2 : 1;
        // Checked for the whole code point, so a surrogate pair is never split at the end of the
        // buffer. Returning, rather than trying shorter characters further on, keeps the stored
        // text free of gaps.
        if (ime_length + units > ime_result_capacity) return;
        if (units == 2) {
            // U+1F600 becomes 0xF600 after the subtraction; its upper ten bits, 0x3D, give 0xD83D
            // and its lower ten, 0x200, give 0xDE00.
            cp -= 0x10000;
            ime_result_buffer[ime_length++] = static_cast<char16_t>(0xD800 + (cp >> 10));
            ime_result_buffer[ime_length++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            ime_result_buffer[ime_length++] = static_cast<char16_t>(cp);
        }
    }
}
