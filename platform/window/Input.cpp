/*
 * Turns window events into keyboard, mouse and typed-text state that the program polls. Events
 * enter through feed, which translates key and button numbers, updates the current state and,
 * while the mouse is acquired, appends records to a ring buffer. The read functions hand this out
 * and clear what has built up since the last read, while held keys and buttons stay. Device reads
 * need a successful acquire first, which in turn needs the window in front, and losing focus ends
 * both acquisitions. Typed text follows its own path and needs no acquisition.
 */
#include "platform/window/Input.h"

#include "platform/window/Key_codes.h"
#include "platform/window/Window.h"

#include <array>
#include <cstring>

namespace platform {
namespace {

// USB HID usage id -> key code. The key codes are the classic PC set-1 scan codes, extended keys
// (right Ctrl, arrows, the navigation block ...) with 0x80 added.
constexpr std::array<std::uint8_t, 232> scancode_table = [] {
    // Entries not assigned below stay 0, which the lookups pass on as "no key".
    std::array<std::uint8_t, 232> t{};
    // Usage ids run alphabetically while scan codes follow the keyboard's rows: A is usage 4 and
    // code 30, Q is usage 20 and code 16.
    constexpr std::uint8_t letters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                          49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
    for (int i = 0; i < 26; ++i)
        t[4 + i] = letters[i]; // A-Z
    // Usage 30, the key 1, gives 2, and usage 39, the key 0, gives 11.
    for (int i = 0; i < 10; ++i)
        t[30 + i] = static_cast<std::uint8_t>(2 + i); // 1-9, 0
    t[40] = 28;                                       // Enter
    t[41] = 1;                                        // Esc
    t[42] = 14;                                       // Back Space
    t[43] = 15;                                       // Tab
    t[44] = 57;                                       // Space
    t[45] = 12;                                       // -
    t[46] = 13;                                       // =
    t[47] = 26;                                       // [
    t[48] = 27;                                       // ]
    t[49] = 43;                                       // "\"
    t[50] = 43;                                       // the ISO key beside Enter sits where "\" does
    t[51] = 39;                                       // ;
    t[52] = 40;                                       // '
    t[53] = 41;                                       // ~
    t[54] = 51;                                       // ,
    t[55] = 52;                                       // .
    t[56] = 53;                                       // /
    t[57] = 58;                                       // Caps Lock
    for (int i = 0; i < 10; ++i)
        t[58 + i] = static_cast<std::uint8_t>(59 + i);                            // F1-F10
    // F11 and F12 stand outside the loop because their codes do not continue from F10, which is
    // 68.
    t[68] = 87;                                                                   // F11
    t[69] = 88;                                                                   // F12
    // 55 + 0x80: the same base code as Numpad *, told apart by the added bit.
    t[70] = 183;                                                                  // Print Screen
    t[71] = 70;                                                                   // Scroll Lock
    // 69 + 0x80, where plain 69 is Num Lock.
    t[72] = 197;                                                                  // Pause
    t[73] = 210;                                                                  // Insert
    t[74] = 199;                                                                  // Home
    t[75] = 201;                                                                  // Page Up
    t[76] = 211;                                                                  // Delete
    t[77] = 207;                                                                  // End
    t[78] = 209;                                                                  // Page Down
    // The arrows and the navigation block share base codes with the numpad: 205 is 77 + 0x80, and
    // 77 is Numpad 6.
    t[79] = 205;                                                                  // Right Arrow
    t[80] = 203;                                                                  // Left Arrow
    t[81] = 208;                                                                  // Down Arrow
    t[82] = 200;                                                                  // Up Arrow
    t[83] = 69;                                                                   // Num Lock
    t[84] = 181;                                                                  // Numpad /
    t[85] = 55;                                                                   // Numpad *
    t[86] = 74;                                                                   // Numpad -
    t[87] = 78;                                                                   // Numpad +
    t[88] = 156;                                                                  // Numpad Enter
    // Numpad codes go by rows from the top, 7 8 9 first, while the usages start at 1, so the order
    // has to be spelled out.
    constexpr std::uint8_t keypad[10] = {79, 80, 81, 75, 76, 77, 71, 72, 73, 82}; // Numpad 1-9, 0
    for (int i = 0; i < 10; ++i)
        t[89 + i] = keypad[i];
    t[99] = 83;   // Numpad .
    t[100] = 86;  // the ISO key beside left Shift
    t[101] = 221; // Menu
    t[102] = 222; // Power
    t[103] = 141; // Numpad =
    t[104] = 100; // F13
    t[105] = 101; // F14
    t[106] = 102; // F15
    t[127] = 160; // Mute
    t[128] = 176; // Volume Up
    t[129] = 174; // Volume Down
    t[133] = 179; // Numpad ,
    t[135] = 115; // International keys of Japanese and Brazilian keyboards
    t[136] = 112;
    t[137] = 125;
    t[138] = 121;
    t[139] = 123;
    // The modifiers have usages of their own, left ones first. Right Ctrl is 157, which is the
    // left one's 29 + 0x80.
    t[224] = 29;  // Ctrl (left)
    t[225] = 42;  // Shift (left)
    t[226] = 56;  // Alt (left)
    t[227] = 219; // left system key
    t[228] = 157; // Ctrl (right)
    t[229] = 54;  // Shift (right)
    t[230] = 184; // Alt (right)
    t[231] = 220; // right system key
    return t;
}();

// Window system button number -> mouse button index (0 left, 1 right, 2 middle, 3 and 4 the side ones).
int mouse_button_index(int button) {
    // The window system counts the middle button as 2 and the right one as 3, the reverse of the
    // index order. Other numbers give -1, which callers must test before using it as an index.
    switch (button) {
    case 1:
        return 0;
    case 3:
        return 1;
    case 2:
        return 2;
    case 4:
        return 3;
    case 5:
        return 4;
    default:
        return -1;
    }
}

// Devices that no event reaches and no controller answers.
class Idle_input_devices : public Input_devices {
  public:
    // Returns without touching the caller's state.
    bool poll_gamepad(Gamepad_state&) override { return false; }
    void set_gamepad_motors(int, int) override {}
    void set_text_input(bool on) override { text_input_ = on; }
    bool text_input() const override { return text_input_; }
    // No real pointer is moved, but the position is recorded as if it had been, so later queries
    // agree with the request.
    void set_cursor_position(int x, int y) override { moved_cursor_to(x, y); }

  private:
    bool text_input_ = false;
};

// The typed text kept between two takes; more is dropped.
constexpr std::size_t typed_limit = 4096;

// The character an editing key stands for among the typed text, 0 for other keys.
char editing_character(int code) {
    // These characters come from key events because feed filters control characters out of text
    // events. Taking them from both would enter one Enter press twice. Both Enter keys give the
    // same '\r'.
    switch (code) {
    case key_backspace:
        return '\b';
    case key_enter:
    case key_numpad_enter:
        return '\r';
    case key_escape:
        return '\x1b';
    default:
        return 0;
    }
}

bool is_control(char c) {
    // Where char is signed, the bytes of non-ASCII UTF-8 text are negative; without the conversion
    // they would compare below 0x20 and be dropped as control characters.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

} // namespace

Input_devices& Window_system::input() {
    // One object, created on the first call and shared by all callers that get here.
    static Idle_input_devices idle;
    return idle;
}

int key_code_of_scancode(int scancode) {
    // The lower bound matters as much as the upper: a negative number would turn into a huge index
    // in the cast below.
    if (scancode < 0 || scancode >= static_cast<int>(scancode_table.size())) return 0;
    return scancode_table[static_cast<std::size_t>(scancode)];
}

// The right button, number 3, has index 1 and so gives first_mouse_button_code + 1; an unknown
// button gives 0, as an unknown key does.
int key_code_of_mouse_button(int button) {
    const int index = mouse_button_index(button);
    return index < 0 ? 0 : first_mouse_button_code + index;
}

// Keys and buttons are followed whenever the window is in front, but movement, the wheel and
// buffered records need the mouse acquired. time_ms goes only into those records.
void Input_devices::feed(const Window_event& event, std::uint32_t time_ms) {
    switch (event.kind) {
    case Event_kind::focus_lost:
        // Key releases in the background never arrive, so nothing counts as held any more.
        foreground_ = false;
        // Regaining focus does not set these again; the caller has to acquire each device anew.
        keyboard_acquired_ = false;
        mouse_acquired_ = false;
        std::memset(keys_, 0, sizeof keys_);
        std::memset(keys_went_down_, 0, sizeof keys_went_down_);
        std::memset(buttons_went_down_, 0, sizeof buttons_went_down_);
        mouse_ = Mouse_state{};
        // A count of 0 is enough to empty the ring, since positions are taken relative to
        // buffer_first_, wherever it stands. Text already typed is kept.
        buffer_count_ = 0;
        overflowed_ = false;
        return;
    case Event_kind::focus_gained:
        foreground_ = true;
        return;
    case Event_kind::key_down:
    case Event_kind::key_up: {
        const int code = key_code_of_scancode(event.scancode);
        // What is held is known in front of the user even before the next acquisition.
        if (code <= 0 || !foreground_) return;
        const bool down = event.kind == Event_kind::key_down;
        keys_[code] = down ? 0x80 : 0;
        if (down) {
            // Remembers a press until the next read, so that a key pressed and released between
            // two reads is still seen once.
            keys_went_down_[code] = 0x80;
            // A held key's repeats edit again, as they would type again.
            if (const char edit = editing_character(code); edit != 0 && typed_.size() < typed_limit)
                typed_ += edit;
        }
        return;
    }
    case Event_kind::text_input:
        // Text is taken whatever the focus or acquisition state. Control characters are left to
        // the key events above.
        for (const char c : event.text)
            if (!is_control(c) && typed_.size() < typed_limit) typed_ += c;
        return;
    case Event_kind::mouse_move: {
        cursor_x_ = event.x;
        cursor_y_ = event.y;
        // A cursor move made by the program comes back as a mouse move to the requested spot. It
        // updates the position but must not count as travel by the user. Moves to other places
        // leave the mark waiting.
        if (warp_pending_ && event.x == warp_x_ && event.y == warp_y_) {
            warp_pending_ = false;
            return;
        }
        if (!mouse_acquired_) return;
        mouse_.x += event.dx;
        mouse_.y += event.dy;
        // Each axis gets its own record: a move of 3 and -2 makes an x record and a y record with
        // the same time, and an axis that did not move makes none.
        if (event.dx != 0) push_record(Mouse_event_record::x_axis, 0, event.dx, time_ms);
        if (event.dy != 0) push_record(Mouse_event_record::y_axis, 0, event.dy, time_ms);
        return;
    }
    case Event_kind::mouse_down:
    case Event_kind::mouse_up: {
        cursor_x_ = event.x;
        cursor_y_ = event.y;
        const int index = mouse_button_index(event.button);
        if (index < 0 || !foreground_) return;
        const int data = event.kind == Event_kind::mouse_down ? 0x80 : 0;
        mouse_.buttons[index] = static_cast<std::uint8_t>(data);
        // As with keys, a click that ends before the next read still shows up in it.
        if (data) buttons_went_down_[index] = 0x80;
        if (mouse_acquired_) push_record(Mouse_event_record::button, index, data, time_ms);
        return;
    }
    case Event_kind::mouse_wheel: {
        if (!mouse_acquired_ || event.dy == 0) return;
        // A dy of -2 becomes minus two times wheel_notch, both in the running total and in the
        // record.
        const int units = event.dy * wheel_notch;
        mouse_.z += units;
        push_record(Mouse_event_record::wheel, 0, units, time_ms);
        return;
    }
    default:
        return;
    }
}

void Input_devices::push_record(Mouse_event_record::Kind kind, int button_index, int data,
                                std::uint32_t time) {
    // A full ring gives up its oldest record. With first at 0, first becomes 1 and the count drops
    // by one, so the new record lands in slot 0, the one just freed.
    if (buffer_count_ == mouse_buffer_size) {
        buffer_first_ = (buffer_first_ + 1) % mouse_buffer_size;
        --buffer_count_;
        overflowed_ = true;
    }
    Mouse_event_record& r = buffer_[(buffer_first_ + buffer_count_) % mouse_buffer_size];
    r.kind = kind;
    r.button_index = button_index;
    r.data = data;
    r.time = time;
    // Numbers go on counting through overflow and focus loss, so dropped records show as a gap.
    r.sequence = ++sequence_;
    ++buffer_count_;
}

// The reference is the acquired flag of the device in question. It is set only on success and is
// left as it was on either failure.
Device_result Input_devices::acquire(bool& acquired) {
    // Each attempt uses up one pending loss and reports it before focus is even considered, so a
    // caller has to retry.
    if (lost_acquisitions > 0) {
        --lost_acquisitions;
        return Device_result::input_lost;
    }
    if (!foreground_) return Device_result::not_acquired;
    acquired = true;
    return Device_result::ok;
}

Device_result Input_devices::acquire_keyboard() {
    return acquire(keyboard_acquired_);
}

Device_result Input_devices::acquire_mouse() {
    return acquire(mouse_acquired_);
}

Device_result Input_devices::read_keyboard(std::uint8_t (&state)[input_code_count]) {
    if (!keyboard_acquired_) return Device_result::not_acquired;
    // A key tapped since the last read has 0 in keys_ and 0x80 in keys_went_down_, so it reads
    // 0x80 now and 0 next time. A key still held goes on reading 0x80.
    for (int code = 0; code < input_code_count; ++code)
        state[code] = keys_[code] | keys_went_down_[code];
    std::memset(keys_went_down_, 0, sizeof keys_went_down_);
    return Device_result::ok;
}

Device_result Input_devices::read_mouse(Mouse_state& state) {
    if (!mouse_acquired_) return Device_result::not_acquired;
    state = mouse_;
    for (int i = 0; i < mouse_button_count; ++i)
        state.buttons[i] |= buttons_went_down_[i];
    std::memset(buttons_went_down_, 0, sizeof buttons_went_down_);
    // Movement is reported relative to the previous read, so the totals start again at zero; the
    // held buttons in mouse_ are left alone.
    mouse_.x = 0;
    mouse_.y = 0;
    mouse_.z = 0;
    return Device_result::ok;
}

// count goes in as the room in records and comes out as the number copied.
Device_result Input_devices::read_mouse_events(Mouse_event_record* records, int& count) {
    if (!mouse_acquired_) {
        count = 0;
        return Device_result::not_acquired;
    }
    // Room for 10 with 3 waiting gives 3, and a negative count gives 0. Records that do not fit
    // stay for the next call.
    const int n = count < buffer_count_ ? (count < 0 ? 0 : count) : buffer_count_;
    for (int i = 0; i < n; ++i)
        records[i] = buffer_[(buffer_first_ + i) % mouse_buffer_size];
    buffer_first_ = (buffer_first_ + n) % mouse_buffer_size;
    buffer_count_ -= n;
    count = n;
    // Overflow is reported once, and the records copied with it are still valid. Even a call with
    // a count of 0 clears the mark.
    const bool lost = overflowed_;
    overflowed_ = false;
    return lost ? Device_result::buffer_overflow : Device_result::ok;
}

std::string Input_devices::take_typed_text() {
    std::string out;
    // The swap leaves typed_ empty, so each piece of text is handed out once and the size limit
    // starts afresh.
    out.swap(typed_);
    return out;
}

// Takes the new position at once rather than waiting for the window system's event, and sets the
// mark by which feed recognises that event.
void Input_devices::moved_cursor_to(int x, int y) {
    cursor_x_ = x;
    cursor_y_ = y;
    warp_pending_ = true;
    warp_x_ = x;
    warp_y_ = y;
}

} // namespace platform
