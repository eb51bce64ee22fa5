// What the UI manager's input step reads of the input devices and the window: the shell implements it
// and sets ui_input_source at start-up, so the UI needs nothing of the shell.
#pragma once

#include "platform/window/Input.h"

#include <string>

// Mouse and key flags that the input step sends to widgets (on_mouse).
enum Ui_mouse_event : unsigned {
    ui_mouse_moved = 0x1,
    ui_left_released = 0x8,
    ui_left_pressed = 0x10,
    ui_right_released = 0x20,
    ui_right_pressed = 0x40,
    ui_middle_released = 0x80,
    ui_middle_pressed = 0x100,
    ui_left_double_click = 0x200,
    ui_right_double_click = 0x400,
    ui_middle_double_click = 0x800,
    ui_typed_characters = 0x1000,
    ui_root_closing = 0x20000,
};

constexpr int ui_widget_type_scroll_bar = 15;
constexpr float ui_height = 0.75f;

class Ui_input_source {
  public:
    virtual ~Ui_input_source() = default;
    // Takes at most count buffered mouse events; count becomes the number taken.
    virtual void read_mouse_events(platform::Mouse_event_record* records, int& count) = 0;
    // The frame's mouse movement in mickeys (y down), as the step left it last frame.
    virtual void mouse_moved(int& x, int& y) const = 0;
    virtual void set_mouse_moved(int x, int y) = 0;
    // The controller answered in the last input update; its right stick outside the dead zone (y up).
    virtual bool gamepad_answers() const = 0;
    virtual void right_stick(int& x, int& y) const = 0;
    virtual float mouse_sensitivity() const = 0;
    // Key codes of the input space: down now, went down and went up in the last input update.
    virtual bool key_down(int code) const = 0;
    virtual bool key_went_down(int code) const = 0;
    virtual bool key_released(int code) const = 0;
    // A widget took the press of the key code (a mouse button, a trigger or the controller's A): the
    // game's own controls leave it alone this frame.
    virtual void key_consumed(int /*code*/) {}
    // The flags a trigger keeps while it acts as a mouse button (0 right trigger, 1 left trigger).
    virtual bool trigger_clicking(int trigger) const = 0;
    virtual void set_trigger_clicking(int trigger, bool on) = 0;
    // The cursor and the client area in pixels.
    virtual void cursor_position(int& x, int& y) const = 0;
    virtual void set_cursor_position(int x, int y) = 0;
    virtual void client_size(int& width, int& height) const = 0;
    virtual bool text_input() const = 0;
    virtual void set_text_input(bool on) = 0;
    // Takes what was typed since the last take, in UTF-16 and in its order: the text, and Backspace (8),
    // Enter (13) and Escape (27) where they were pressed.
    virtual std::u16string take_typed_input() { return {}; }
};

// The input the UI reads, set by the shell at start-up; null before.
extern Ui_input_source* ui_input_source; // process-wide: installed at start
