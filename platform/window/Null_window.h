// A window system without a screen: windows are records, events come from a queue that the owner fills,
// and every call is written to a shared journal, so the logic above runs and is checked headless.
#pragma once

#include "platform/window/Input.h"
#include "platform/window/Window.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class Null_window_system;

// Input of the null system: the events of its queue, and a controller the owner scripts.
class Null_input_devices : public Input_devices {
  public:
    explicit Null_input_devices(Null_window_system& system) : system_(system) {}

    bool poll_gamepad(Gamepad_state& state) override;
    void set_gamepad_motors(int low_frequency, int high_frequency) override;
    void set_text_input(bool on) override;
    bool text_input() const override { return text_input_on; }
    void set_cursor_position(int x, int y) override;

    bool gamepad_connected = false; // poll_gamepad answers only while set
    Gamepad_state gamepad;          // what it answers; the packet number is kept by poll_gamepad
    int motor_low = 0;              // the speeds last set
    int motor_high = 0;
    int motor_changes = 0; // calls of set_gamepad_motors
    bool text_input_on = false;

  private:
    Null_window_system& system_;
    Gamepad_state last_polled_;
};

class Null_window : public Window {
  public:
    Null_window(Null_window_system& system, std::uint32_t id, const Window_desc& desc);
    ~Null_window() override;

    std::uint32_t id() const override { return id_; }
    void show() override;
    void hide() override;
    void minimize() override;
    void maximize() override;
    void restore() override;
    void raise() override;
    bool is_visible() const override { return visible; }
    bool is_minimized() const override { return minimized; }
    bool is_maximized() const override { return maximized; }
    void set_title(const std::string& title) override;
    void set_style(Window_style style) override;
    Window_style style() const override { return style_; }
    Rect client_rect() const override;
    Rect frame_rect() const override;
    void set_client_rect(const Rect& rect) override;
    bool set_fullscreen(bool on, const Display_mode* mode) override;
    bool is_fullscreen() const override { return fullscreen; }
    int display_index() const override { return 0; }
    void set_mouse_confined(bool on) override;
    void warp_mouse(int x, int y) override;
    void* native_handle() const override { return nullptr; }

    // State, open to the owner of the system (tests move and resize the window with it).
    std::string title;
    Rect client; // while windowed
    bool visible = false;
    bool minimized = false;
    bool maximized = false;
    bool fullscreen = false;
    Display_mode fullscreen_mode;
    bool mouse_confined = false;
    int mouse_x = 0;
    int mouse_y = 0;
    int min_client_width = 0;
    int min_client_height = 0;
    bool refuse_fullscreen = false; // set_fullscreen fails while set

  private:
    Null_window_system& system_;
    std::uint32_t id_;
    Window_style style_;
};

class Null_window_system : public Window_system {
  public:
    // One 1920 x 1080 display at 60 Hz with a few smaller modes, its usable area 40 pixels short of
    // the bottom, and framed windows 4 pixels wide with a 24-pixel caption.
    Null_window_system();

    const char* name() const override { return "null"; }
    std::vector<Display_info> displays() override;
    Frame_extents frame_extents(Window_style style) override;
    std::unique_ptr<Window> create_window(const Window_desc& desc) override;
    bool poll_event(Window_event& event) override;
    bool wait_event(Window_event& event, int timeout_ms) override;
    void post_quit(int exit_code) override;
    void wake_up() override;
    void set_cursor_visible(bool visible) override;
    bool cursor_visible() const override { return cursor_visible_; }
    void set_cursor_shape(Cursor_shape shape) override;
    bool set_cursor_image(const std::uint8_t* rgba, int width, int height, int hot_x, int hot_y) override;
    void set_clipboard_text(const std::string& text) override;
    // Records the address (opened_urls) and answers true.
    bool open_url(const std::string& url) override;
    bool get_clipboard_text(std::string& text) override;
    Null_input_devices& input() override { return input_; }

    // Any thread: queues an event as if the system had sent it.
    void push_event(const Window_event& event);
    // Any thread: the journal, one line a call ("create_window Sorvantel! 0 0 400 300 overlapped").
    void log(const std::string& line);
    std::vector<std::string> take_journal();
    // Off: calls are answered, not written down (a long run with no reader of the journal).
    std::atomic<bool> journal_enabled{true};

    std::vector<Display_info> display_list;
    Frame_extents framed{4, 4, 24, 4};
    bool refuse_windows = false; // create_window fails while set
    Cursor_shape cursor_shape = Cursor_shape::arrow;
    std::string clipboard_text;           // the text last put on the clipboard
    bool clipboard_empty = true;          // nothing put on it yet: reading it fails
    std::vector<std::string> opened_urls; // every address open_url was given, in order
    Null_window* last_window = nullptr;   // the window made last, while it lives

  private:
    friend class Null_window;
    mutable std::mutex lock_;
    std::deque<Window_event> events_;
    std::vector<std::string> journal_;
    std::uint32_t next_id_ = 1;
    bool cursor_visible_ = true;
    std::uint32_t time_ms_ = 0; // event time stamps: one millisecond per event taken
    Null_input_devices input_{*this};
};

} // namespace platform
