// The UI's input step, once a frame before the input devices are updated: the mouse's buffered events,
// the cursor and a few controller buttons become mouse events for the widgets; the cursor position in UI
// units (x 0..1 left to right, y 0..0.75 bottom to top), the push against the screen edges, the cursor
// driven by the right stick, text entry through the input method, the widgets' per-frame update, the
// delayed messages, the screen text and the closing of the top root widget.
//
// It uses nothing of the shell: the widgets and the UI manager's own services are reached through the
// interfaces below, the input devices through Ui_input_source, which the shell sets at start-up.
#pragma once

#include "platform/window/Input.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorString.h"

#include <cstdint>
#include <vector>

// Mouse event bits of Ui_input_widget::on_mouse.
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
constexpr int ui_animation_clock_count = 32;
constexpr int ui_log_line_count = 32;

// What the step asks of a widget; the UI kit's widget base gives it.
class Ui_input_widget {
  public:
    virtual ~Ui_input_widget() = default;
    virtual void clear_events() = 0;
    virtual int get_widget_type() const = 0;
    // May clear the UI's focus.
    virtual void on_mouse(unsigned events) = 0;
    virtual void update(float frame_time) = 0;
};

// What the step reads of the input devices and the window.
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
    // The flags a trigger keeps while it acts as a mouse button (0 right trigger, 1 left trigger).
    virtual bool trigger_clicking(int trigger) const = 0;
    virtual void set_trigger_clicking(int trigger, bool on) = 0;
    // The cursor and the client area in pixels.
    virtual void cursor_position(int& x, int& y) const = 0;
    virtual void set_cursor_position(int x, int y) = 0;
    virtual void client_size(int& width, int& height) const = 0;
    virtual bool text_input() const = 0;
    virtual void set_text_input(bool on) = 0;
};

// The input the UI reads, set by the shell at start-up; null before.
extern Ui_input_source* ui_input_source;

struct Ui_delayed_message {
    qorString text;
    std::uint32_t colour;
    float remaining; // seconds
};

// The UI manager's state that the step works on, with the manager's services it calls.
class Ui_input_state {
  public:
    Ui_input_state();
    virtual ~Ui_input_state();
    Ui_input_state(const Ui_input_state&) = delete;
    Ui_input_state& operator=(const Ui_input_state&) = delete;

    // The step.
    void update_input(Ui_input_source& source, float frame_time);
    void update_timers(float frame_time);
    void close_top_root();
    // Sends events by the routing rule: to the focused widget, and on to the top root when there is
    // none or handling them cleared the focus.
    void send(unsigned events);
    // The move event goes straight to the top root unless a scroll bar has the focus.
    void send_move();

    // The manager's services.
    virtual void display_message(const qorString& text, std::uint32_t colour) = 0;
    virtual void show_screen_text(const qorString& text) = 0;

    Ui_input_widget* top_root() const { return roots.empty() ? nullptr : roots.back(); }

    std::vector<Ui_input_widget*> roots; // owned; the last is the top one
    Ui_input_widget* focus = nullptr;
    float mouse_x = 0;
    float mouse_y = 0;
    float previous_mouse_x = 0;
    float previous_mouse_y = 0;
    int cursor_x = 0; // client pixels
    int cursor_y = 0;
    int previous_cursor_x = 0;
    int previous_cursor_y = 0;
    int push_x = 0; // this frame's push against the left/right and bottom/top edges
    int push_y = 0;
    int push_sum_x = 0;
    int push_sum_y = 0;
    qorTimer click_timers[3]; // left, right, middle
    bool stop_dispatching = false;
    bool close_requested = false;
    int wheel_sum = 0; // this frame's wheel movement in wheel units
    bool text_entry = false;
    int pending_key = -1; // the typed character waiting for the focused widget, -1 none
    float animation_clocks[ui_animation_clock_count] = {};
    float fade = 0;
    std::vector<Ui_delayed_message> delayed_messages;
    bool screen_text_running = false;
    qorTimer screen_text_timer;
    int tooltip_shown = 0; // set when a tooltip is shown, cleared each step
    float log_line_ages[ui_log_line_count];
    float log_scroll_offset = 0;

  private:
    platform::Mouse_event_record buffer_[platform::mouse_buffer_size];
};
