/*
 * Plays a window system in memory: window calls change plain fields and leave lines in a journal,
 * while events leave a queue in the order they were pushed. poll_event takes one event, feeds it
 * to the input devices and then hands it to the caller; wait_event repeats that until a deadline.
 * One mutex guards the queue, journal, clipboard, opened addresses and window ids. log locks it
 * too, so code holding it must not call log. The system must outlive its windows, whose
 * destructors still write to it.
 */
#include "platform/window/Null_window.h"

#include <chrono>
#include <thread>

namespace platform {
namespace {

const char* style_name(Window_style style) {
    return style == Window_style::popup ? "popup" : "overlapped";
}

// Order is x, y, width, height: a 400 by 300 rectangle at the origin gives "0 0 400 300".
std::string rect_text(const Rect& r) {
    return std::to_string(r.x) + " " + std::to_string(r.y) + " " + std::to_string(r.width) + " " +
           std::to_string(r.height);
}

} // namespace

Null_window::Null_window(Null_window_system& system, std::uint32_t id, const Window_desc& desc)
    : title(desc.title), client{desc.x, desc.y, desc.client_width, desc.client_height},
      min_client_width(desc.min_client_width), min_client_height(desc.min_client_height), system_(system),
      id_(id), style_(desc.style) {}

Null_window::~Null_window() {
    system_.log("destroy_window");
    // Only the newest window clears the pointer. With A made before B, destroying A leaves B in
    // place, and destroying B leaves nullptr rather than going back to A.
    if (system_.last_window == this) system_.last_window = nullptr;
}

void Null_window::show() {
    visible = true;
    system_.log("show");
}

void Null_window::hide() {
    visible = false;
    system_.log("hide");
}

// Minimized and maximized exclude each other here, so a maximized window that is minimized and
// then restored comes back at normal size. The client rectangle is not touched.
void Null_window::minimize() {
    minimized = true;
    maximized = false;
    system_.log("minimize");
}

void Null_window::maximize() {
    maximized = true;
    minimized = false;
    system_.log("maximize");
}

void Null_window::restore() {
    maximized = false;
    minimized = false;
    system_.log("restore");
}

void Null_window::raise() {
    system_.log("raise");
}

void Null_window::set_title(const std::string& text) {
    title = text;
    system_.log("set_title " + text);
}

void Null_window::set_style(Window_style style) {
    style_ = style;
    system_.log(std::string("set_style ") + style_name(style));
}

Rect Null_window::client_rect() const {
    // The windowed rectangle stays in client meanwhile, so leaving fullscreen brings it back
    // without a separate save.
    if (fullscreen) return Rect{0, 0, fullscreen_mode.width, fullscreen_mode.height};
    return client;
}

Rect Null_window::frame_rect() const {
    const Rect c = client_rect();
    if (fullscreen || style_ == Window_style::popup) return c;
    const Frame_extents f = system_.framed;
    // With the default extents a client area of 400 x 300 at 100, 100 has a frame of 408 x 328 at
    // 96, 76.
    return Rect{c.x - f.left, c.y - f.top, c.width + f.left + f.right, c.height + f.top + f.bottom};
}

// While fullscreen the new rectangle is stored, but client_rect reports it only after the return
// to windowed mode.
void Null_window::set_client_rect(const Rect& rect) {
    client = rect;
    system_.log("set_client_rect " + rect_text(rect));
}

bool Null_window::set_fullscreen(bool on, const Display_mode* mode) {
    // A refusal comes before any change and also applies to leaving fullscreen.
    if (refuse_fullscreen) {
        system_.log("set_fullscreen refused");
        return false;
    }
    fullscreen = on;
    // Without a mode the first display's desktop mode is used, so display_list must not be empty
    // then: at(0) would throw.
    if (on) fullscreen_mode = mode ? *mode : system_.displays().at(0).desktop;
    system_.log(on ? "set_fullscreen " + std::to_string(fullscreen_mode.width) + "x" +
                         std::to_string(fullscreen_mode.height)
                   : std::string("set_windowed"));
    return true;
}

void Null_window::set_mouse_confined(bool on) {
    mouse_confined = on;
    system_.log(on ? "confine_mouse" : "free_mouse");
}

// Recorded on this window only; the cursor kept by the input devices stays where it was.
void Null_window::warp_mouse(int x, int y) {
    mouse_x = x;
    mouse_y = y;
    system_.log("warp_mouse " + std::to_string(x) + " " + std::to_string(y));
}

Null_window_system::Null_window_system() {
    Display_info d;
    d.name = "Null display";
    d.desktop = Display_mode{1920, 1080, 60, 32};
    d.modes = {{1920, 1080, 60, 32}, {1600, 900, 60, 32}, {1280, 720, 60, 32},
               {1024, 768, 60, 32},  {800, 600, 60, 32},  {640, 480, 60, 16}};
    d.bounds = Rect{0, 0, 1920, 1080};
    d.usable = Rect{0, 0, 1920, 1040};
    display_list.push_back(d);
}

// Hands out a copy, so a change the owner makes to display_list shows from the next call on.
std::vector<Display_info> Null_window_system::displays() {
    return display_list;
}

Frame_extents Null_window_system::frame_extents(Window_style style) {
    return style == Window_style::popup ? Frame_extents{} : framed;
}

std::unique_ptr<Window> Null_window_system::create_window(const Window_desc& desc) {
    log("create_window " + desc.title + " " +
        rect_text({desc.x, desc.y, desc.client_width, desc.client_height}) + " " + style_name(desc.style));
    // The attempt is already in the journal at this point, and a refused window uses up no id.
    if (refuse_windows) return nullptr;
    std::uint32_t id;
    {
        // Held for the id alone; the mutex is not recursive, and log locks it as well.
        std::lock_guard<std::mutex> guard(lock_);
        id = next_id_++;
    }
    auto window = std::make_unique<Null_window>(*this, id, desc);
    // A pointer without ownership: the caller owns the window, and its destructor clears this.
    last_window = window.get();
    return window;
}

bool Null_window_system::poll_event(Window_event& event) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (events_.empty()) return false;
        event = std::move(events_.front());
        events_.pop_front();
    }
    // Fed after the lock is released, so threads pushing events do not wait for it, and before
    // returning, so the caller finds the input state up to date. Stamps count events, not real
    // time: the first gets 1, the second 2. Neither the counter nor the input state is locked, so
    // polling belongs to one thread.
    input_.feed(event, ++time_ms_);
    return true;
}

// A negative timeout waits without limit, and 0 tries once. The queue is tried before the clock,
// so an event already there is returned even when the time is up.
bool Null_window_system::wait_event(Window_event& event, int timeout_ms) {
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
        if (poll_event(event)) return true;
        if (timeout_ms >= 0 && std::chrono::steady_clock::now() >= until) return false;
        // Nothing signals the waiter; a pushed event, wake_up included, is noticed at the next try
        // after this short sleep.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Quit goes to the back of the queue, so events pushed earlier are delivered first.
void Null_window_system::post_quit(int exit_code) {
    Window_event e;
    e.kind = Event_kind::quit;
    e.code = exit_code;
    push_event(e);
}

void Null_window_system::wake_up() {
    Window_event e;
    e.kind = Event_kind::wake_up;
    push_event(e);
}

void Null_window_system::set_cursor_visible(bool visible) {
    cursor_visible_ = visible;
    log(visible ? "show_cursor" : "hide_cursor");
}

void Null_window_system::set_cursor_shape(Cursor_shape shape) {
    cursor_shape = shape;
    log(shape == Cursor_shape::hand ? "cursor hand" : "cursor arrow");
}

bool Null_window_system::set_cursor_image(const std::uint8_t* rgba, int width, int height, int hot_x,
                                          int hot_y) {
    log("cursor_image " + std::to_string(width) + "x" + std::to_string(height) + " " + std::to_string(hot_x) +
        " " + std::to_string(hot_y));
    // The pixels are not read; the answer depends only on the pointer and the size, and a rejected
    // image is still in the journal.
    return rgba != nullptr && width > 0 && height > 0;
}

void Null_window_system::set_clipboard_text(const std::string& text) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        clipboard_text = text;
        // Kept apart from the text, so copying an empty string still makes a later read succeed.
        clipboard_empty = false;
    }
    log("clipboard " + text);
}

bool Null_window_system::open_url(const std::string& url) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        opened_urls.push_back(url);
    }
    log("open_url " + url);
    return true;
}

bool Null_window_system::get_clipboard_text(std::string& text) {
    std::lock_guard<std::mutex> guard(lock_);
    if (clipboard_empty) return false;
    text = clipboard_text;
    return true;
}

void Null_window_system::push_event(const Window_event& event) {
    std::lock_guard<std::mutex> guard(lock_);
    events_.push_back(event);
}

void Null_window_system::log(const std::string& line) {
    if (!journal_enabled) return;
    std::lock_guard<std::mutex> guard(lock_);
    journal_.push_back(line);
}

std::vector<std::string> Null_window_system::take_journal() {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::string> out;
    // Swapping under the lock empties the journal in one step: a line logged meanwhile by another
    // thread lands in this batch or the next, never in both.
    out.swap(journal_);
    return out;
}

bool Null_input_devices::poll_gamepad(Gamepad_state& state) {
    if (!gamepad_connected) return false;
    Gamepad_state now = gamepad;
    // The packet number scripted in gamepad is ignored; the count continues from the last poll.
    // Pressing A between two polls raises it by one, and a poll without changes repeats it. Being
    // unplugged does not reset it.
    now.packet = last_polled_.packet;
    const bool changed = now.buttons != last_polled_.buttons ||
                         now.left_trigger != last_polled_.left_trigger ||
                         now.right_trigger != last_polled_.right_trigger ||
                         now.left_x != last_polled_.left_x || now.left_y != last_polled_.left_y ||
                         now.right_x != last_polled_.right_x || now.right_y != last_polled_.right_y;
    if (changed) ++now.packet;
    last_polled_ = now;
    state = now;
    return true;
}

void Null_input_devices::set_gamepad_motors(int low_frequency, int high_frequency) {
    motor_low = low_frequency;
    motor_high = high_frequency;
    ++motor_changes;
}

void Null_input_devices::set_text_input(bool on) {
    // Repeating the current setting writes nothing, so the journal shows only real switches.
    if (on == text_input_on) return;
    text_input_on = on;
    system_.log(on ? "start_text_input" : "stop_text_input");
}

void Null_input_devices::set_cursor_position(int x, int y) {
    // Updates the cursor of the input devices even when no window exists; the newest window, if
    // there is one, then records the same point.
    moved_cursor_to(x, y);
    if (system_.last_window) {
        system_.last_window->mouse_x = x;
        system_.last_window->mouse_y = y;
    }
    system_.log("set_cursor_position " + std::to_string(x) + " " + std::to_string(y));
}

} // namespace platform
