// The input devices and the main window as the UI input step reads them.
#pragma once

#include "qor/ui/Ui_input.h"

class qorInput_manager;

namespace platform {
class Window;
}

// Answers the UI input step through the Ui_input_source interface, so that step needs neither the
// input manager nor the window type. The manager is bound by reference for the object's whole life
// and must outlive it, while the window is a plain pointer that can be exchanged at run time.
class Shell_ui_input_source : public Ui_input_source {
  public:
    Shell_ui_input_source(qorInput_manager& input, platform::Window* window)
        : input_(input), window_(window) {}

    void set_window(platform::Window* window) { window_ = window; }

    void read_mouse_events(platform::Mouse_event_record* records, int& count) override;
    void mouse_moved(int& x, int& y) const override;
    void set_mouse_moved(int x, int y) override;
    bool gamepad_answers() const override;
    void right_stick(int& x, int& y) const override;
    float mouse_sensitivity() const override;
    bool key_down(int code) const override;
    bool key_went_down(int code) const override;
    bool key_released(int code) const override;
    void key_consumed(int code) override;
    bool trigger_clicking(int trigger) const override;
    void set_trigger_clicking(int trigger, bool on) override;
    void cursor_position(int& x, int& y) const override;
    void set_cursor_position(int x, int y) override;
    void client_size(int& width, int& height) const override;
    bool text_input() const override;
    void set_text_input(bool on) override;
    std::u16string take_typed_input() override;

  private:
    qorInput_manager& input_;
    // Not owned. Whoever destroys or replaces the window has to pass the new pointer through
    // set_window first, or this one is left dangling.
    platform::Window* window_;
};
