// The main window, the displays, window events and the mouse cursor. One Window_system is chosen at
// start-up: the SDL backend on a real desktop, the null backend headless and in tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class Input_devices;

struct Display_mode {
    int width = 0;
    int height = 0;
    int refresh_rate = 0; // Hz; 0 when the system does not say
    int bits = 32;        // bits per pixel: 16, or 32 for every deeper format (24-bit colour included)

    bool operator==(const Display_mode&) const = default;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const Rect&) const = default;
};

// Sizes of the decorations around a framed window's client area.
struct Frame_extents {
    int left = 0;
    int right = 0;
    int top = 0; // caption included
    int bottom = 0;
};

struct Display_info {
    std::string name;
    Display_mode desktop;            // the mode the desktop runs in
    std::vector<Display_mode> modes; // every full-screen mode, in the system's order
    Rect bounds;                     // the display's area on the desktop
    Rect usable;                     // without panels and task bars: what a maximised window covers
};

enum class Window_style {
    overlapped, // framed, with a caption, sizable
    popup       // borderless
};

enum class Cursor_shape { arrow, hand };

struct Window_desc {
    std::string title; // UTF-8
    int x = 0;         // top-left of the client area on the desktop
    int y = 0;
    int client_width = 400;
    int client_height = 300;
    Window_style style = Window_style::overlapped;
    int min_client_width = 0; // smallest size the user can drag the window to
    int min_client_height = 0;
    Cursor_shape cursor = Cursor_shape::arrow;
};

// USB HID usage ids of the keys the shell itself looks at (SDL uses the same numbers).
constexpr int scancode_return = 40;
constexpr int scancode_escape = 41;
constexpr int scancode_space = 44;
constexpr int scancode_f2 = 59;
constexpr int scancode_insert = 73;
constexpr int scancode_keypad_enter = 88;

// Modifier bits of key events.
enum Key_modifier : unsigned {
    modifier_left_shift = 1u << 0,
    modifier_right_shift = 1u << 1,
    modifier_left_ctrl = 1u << 2,
    modifier_right_ctrl = 1u << 3,
    modifier_left_alt = 1u << 4,
    modifier_right_alt = 1u << 5,
    modifier_shift = modifier_left_shift | modifier_right_shift,
    modifier_ctrl = modifier_left_ctrl | modifier_right_ctrl,
    modifier_alt = modifier_left_alt | modifier_right_alt,
};

enum class Event_kind {
    none,
    quit,         // the application asked to leave the pump (post_quit); code holds the exit code
    wake_up,      // posted by wake_up() from any thread; carries nothing
    close,        // the user asked to close the window
    exposed,      // the window must be redrawn
    resized,      // the client size changed: width, height
    minimized,    //
    maximized,    //
    restored,     // back from minimised or maximised
    moved,        // x, y: new client position
    focus_gained, //
    focus_lost,   //
    key_down,     // scancode, keycode, modifiers, repeat
    key_up,       //
    text_input,   // text: UTF-8 of the typed characters
    mouse_move,   // x, y in client coordinates; dx, dy the motion
    mouse_down,   // button (1 left, 2 middle, 3 right, 4 and 5 extra), x, y
    mouse_up,     //
    mouse_wheel,  // dy: positive away from the user
};

struct Window_event {
    Event_kind kind = Event_kind::none;
    std::uint32_t window_id = 0; // 0 for events of no window
    int scancode = 0;            // USB HID usage id
    int keycode = 0;             // the backend's key symbol (for SDL, its SDL_Keycode)
    unsigned modifiers = 0;      // Key_modifier bits held at the time of the event
    bool repeat = false;         // a key held down
    int x = 0;
    int y = 0;
    int dx = 0;
    int dy = 0;
    int width = 0;
    int height = 0;
    int button = 0;
    int clicks = 0; // a button press: 1 a single click, 2 a double click...; 0 when the system does not say
    int code = 0;
    std::string text;
};

class Window {
  public:
    virtual ~Window() = default;

    virtual std::uint32_t id() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void minimize() = 0;
    virtual void maximize() = 0;
    virtual void restore() = 0;
    virtual void raise() = 0; // make it the active, foreground window
    virtual bool is_visible() const = 0;
    virtual bool is_minimized() const = 0;
    virtual bool is_maximized() const = 0;

    virtual void set_title(const std::string& title) = 0;
    virtual void set_style(Window_style style) = 0;
    virtual Window_style style() const = 0;
    // Client area on the desktop; a full-screen window covers its display.
    virtual Rect client_rect() const = 0;
    // The whole window, decorations included.
    virtual Rect frame_rect() const = 0;
    virtual void set_client_rect(const Rect& rect) = 0;

    // Exclusive full screen in the given mode of the window's display (null: the desktop mode), or
    // back to a window. False when the system refused; the window is then unchanged.
    virtual bool set_fullscreen(bool on, const Display_mode* mode) = 0;
    virtual bool is_fullscreen() const = 0;
    // The display that holds the window's centre.
    virtual int display_index() const = 0;

    // Confines the mouse to the window (true) or frees it.
    virtual void set_mouse_confined(bool on) = 0;
    // Moves the mouse to a point of the client area.
    virtual void warp_mouse(int x, int y) = 0;

    // The backend's own window object (an SDL_Window* for SDL), for the graphics layer; null for the
    // null backend.
    virtual void* native_handle() const = 0;
};

class Window_system {
  public:
    virtual ~Window_system() = default;

    virtual const char* name() const = 0; // "sdl" or "null"

    virtual std::vector<Display_info> displays() = 0;
    // The decorations a framed window of that style gets (zero for popup windows, and when unknown).
    virtual Frame_extents frame_extents(Window_style style) = 0;

    // Null when the system refuses. The window starts hidden; its client area is placed as asked.
    virtual std::unique_ptr<Window> create_window(const Window_desc& desc) = 0;

    // Main thread only: takes the next waiting event; false when none waits.
    virtual bool poll_event(Window_event& event) = 0;
    // Main thread only: waits at most timeout_ms (negative: without limit) for the next event.
    virtual bool wait_event(Window_event& event, int timeout_ms) = 0;
    // Any thread: queues a quit event carrying the exit code.
    virtual void post_quit(int exit_code) = 0;
    // Any thread: queues a wake_up event so that a waiting pump returns.
    virtual void wake_up() = 0;

    // The system mouse cursor over the application's windows.
    virtual void set_cursor_visible(bool visible) = 0;
    virtual bool cursor_visible() const = 0;
    virtual void set_cursor_shape(Cursor_shape shape) = 0;
    // A cursor from an image: rgba holds width x height pixels, 4 bytes each (R, G, B, A), top row
    // first; the hot spot is the pixel that points. False when the system refused it.
    virtual bool set_cursor_image(const std::uint8_t* rgba, int width, int height, int hot_x, int hot_y) = 0;
    // Puts UTF-8 text on the system clipboard as plain text; a refusal is silent.
    virtual void set_clipboard_text(const std::string& text) = 0;
    // Hands the address to the user's browser; false when nothing could open it.
    virtual bool open_url(const std::string& /*url*/) { return false; }
    // The clipboard's plain text; false (text unchanged) when it holds none or cannot be read.
    virtual bool get_clipboard_text(std::string& text) {
        (void)text;
        return false;
    }

    // Keyboard, mouse and controller, built from the events this system pumps (Input.h). A system
    // that does not override it has devices on which nothing is ever pressed.
    virtual Input_devices& input();
};

// Starts the SDL video subsystem and gives its window system; null (with the reason in error) when
// there is no usable video driver. The SDL video subsystem stays up while the object lives.
std::unique_ptr<Window_system> create_sdl_window_system(std::string* error = nullptr);

} // namespace platform
