/*
 * Gives the UI its input by forwarding to the input manager, its devices, the window and the
 * configuration. The devices and the window may each be absent, and the calls that need them then
 * answer with neutral values or do nothing. Text input is the exception to plain forwarding, since
 * the UI shares it with a dialog through text_input_wishes.
 */
#include "program/src/driver/Ui_input_source.h"

#include "platform/window/Window.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Dialog_layer_host.h"
#include "program/src/shell/qorInput_manager.h"

void Shell_ui_input_source::read_mouse_events(platform::Mouse_event_record* records, int& count) {
    if (!input_.devices) {
        // The count must be cleared, or the caller would take old records for new events.
        count = 0;
        return;
    }
    input_.read_mouse_events(records, count);
}

void Shell_ui_input_source::mouse_moved(int& x, int& y) const {
    x = input_.mouse_moved_x;
    y = input_.mouse_moved_y;
}

void Shell_ui_input_source::set_mouse_moved(int x, int y) {
    input_.mouse_moved_x = x;
    input_.mouse_moved_y = y;
}

bool Shell_ui_input_source::gamepad_answers() const {
    return input_.gamepad_answered;
}

void Shell_ui_input_source::right_stick(int& x, int& y) const {
    x = input_.right_stick_x;
    y = input_.right_stick_y;
}

float Shell_ui_input_source::mouse_sensitivity() const {
    return config.mouse_sensitivity;
}

bool Shell_ui_input_source::key_down(int code) const {
    return input_.key_down(code);
}

bool Shell_ui_input_source::key_went_down(int code) const {
    return input_.key_went_down(code);
}

void Shell_ui_input_source::key_consumed(int code) {
    input_.note_consumed_key(code);
}

bool Shell_ui_input_source::key_released(int code) const {
    return input_.key_pressed(code);
}

// Trigger 0 is the right one and any other number the left; the setter below uses the same rule,
// so both reach the same flag.
bool Shell_ui_input_source::trigger_clicking(int trigger) const {
    return trigger == 0 ? input_.right_trigger_clicking : input_.left_trigger_clicking;
}

void Shell_ui_input_source::set_trigger_clicking(int trigger, bool on) {
    (trigger == 0 ? input_.right_trigger_clicking : input_.left_trigger_clicking) = on;
}

void Shell_ui_input_source::cursor_position(int& x, int& y) const {
    x = input_.devices ? input_.devices->cursor_x() : 0;
    y = input_.devices ? input_.devices->cursor_y() : 0;
}

void Shell_ui_input_source::set_cursor_position(int x, int y) {
    if (input_.devices) input_.devices->set_cursor_position(x, y);
}

void Shell_ui_input_source::client_size(int& width, int& height) const {
    const platform::Rect r = window_ ? window_->client_rect() : platform::Rect{};
    width = r.width;
    height = r.height;
}

// The UI sees its own wish: a dialog that keeps the devices' text input on must not look to the UI like a
// text box it has to switch off.
bool Shell_ui_input_source::text_input() const {
    // With the devices' text input on, a dialog's wish alone gives false, while the UI's own wish,
    // or no wish from either, gives true.
    return input_.devices && input_.devices->text_input() &&
           (text_input_wishes.ui || !text_input_wishes.dialog);
}

void Shell_ui_input_source::set_text_input(bool on) {
    // The wish is stored first, because the next call receives only the devices and not the new
    // value.
    text_input_wishes.ui = on;
    follow_text_input_wishes(input_.devices);
}

std::u16string Shell_ui_input_source::take_typed_input() {
    // Copied before the clear, so typed text is handed out once; a second call with no typing in
    // between returns an empty string.
    std::u16string typed(input_.typed_input());
    input_.clear_typed_input();
    return typed;
}
