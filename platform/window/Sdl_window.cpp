/*
 * Runs windows, the event pump, the cursor, the clipboard and the gamepad on SDL 2.
 * create_sdl_window_system starts SDL's video, registers one event type for the program's own quit
 * and wake-up messages and returns the window system, which creates the windows. An SDL event read
 * by poll_event or wait_event goes through take: the input devices see it raw, translate turns it
 * into a Window_event or drops it, and a translated one is fed to the input devices too. The
 * gamepad is polled apart from that path. Windows must be destroyed before the window system,
 * whose destructor shuts video down.
 */
#include "platform/window/Input.h"
#include "platform/window/Window.h"
#include "platform/window/X_display_watch.h"

#include <SDL.h>

#include <algorithm>

namespace platform {
namespace {

// Codes of the window system's own user events.
constexpr Sint32 quit_code = 1;
constexpr Sint32 wake_code = 2;

// A 16-bit 565 format gives 16, while a format with 24 colour bits gives 32, so modes that differ
// just in padding or alpha compare equal in depth.
int bits_of(Uint32 format) {
    return SDL_BITSPERPIXEL(format) <= 16 ? 16 : 32;
}

Display_mode mode_of(const SDL_DisplayMode& m) {
    return Display_mode{m.w, m.h, m.refresh_rate, bits_of(m.format)};
}

Rect rect_of(const SDL_Rect& r) {
    return Rect{r.x, r.y, r.w, r.h};
}

// Translates bit by bit, so the program's values do not depend on SDL's. Lock keys and the GUI
// keys have no counterpart here and are dropped.
unsigned modifiers_of(Uint16 mod) {
    unsigned m = 0;
    if (mod & KMOD_LSHIFT) m |= modifier_left_shift;
    if (mod & KMOD_RSHIFT) m |= modifier_right_shift;
    if (mod & KMOD_LCTRL) m |= modifier_left_ctrl;
    if (mod & KMOD_RCTRL) m |= modifier_right_ctrl;
    if (mod & KMOD_LALT) m |= modifier_left_alt;
    if (mod & KMOD_RALT) m |= modifier_right_alt;
    return m;
}

class Sdl_window_system;

// Scales SDL's trigger range 0..32767 to a byte by dropping seven bits: 32767 gives 255, 128 gives
// 1, and 127 still gives 0. Negative readings count as released.
std::uint8_t trigger_of(Sint16 axis) {
    return static_cast<std::uint8_t>(axis <= 0 ? 0 : axis >> 7);
}

// The controller's y axes point down; the program's point up.
std::int16_t up_of(Sint16 axis) {
    // Negating -32768 gives 32768, one more than 16 bits can hold, so that end is pinned to 32767.
    return static_cast<std::int16_t>(axis == -32768 ? 32767 : -axis);
}

// Owns at most one open controller, found lazily by poll_gamepad. The raw events passed to note()
// decide when to search again and which window a cursor move applies to.
class Sdl_input_devices : public Input_devices {
  public:
    ~Sdl_input_devices() override { close_controller(); }

    // Raw events the window system does not translate (controllers coming and going).
    void note(const SDL_Event& e) {
        // Just sets a flag; the search and the opening happen in the next poll_gamepad call. A
        // controller that is already open stays in use when another arrives.
        if (e.type == SDL_CONTROLLERDEVICEADDED || e.type == SDL_JOYDEVICEADDED) look_for_controller_ = true;
        if (e.type == SDL_MOUSEMOTION) window_id_ = e.motion.windowID;
        if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) window_id_ = e.button.windowID;
    }

    // Returns false, with state untouched, while no controller is open. Otherwise it reads the
    // whole controller into a fresh state and compares that with the previous reading.
    bool poll_gamepad(Gamepad_state& state) override {
        if (!open_controller()) return false;
        SDL_GameControllerUpdate();
        // After an unplug the handle is of no more use. Setting the flag again makes the next poll
        // search at once, so a second connected controller can take over without a new device
        // event.
        if (!SDL_GameControllerGetAttached(controller_)) {
            close_controller();
            look_for_controller_ = true;
            return false;
        }
        Gamepad_state now;
        // Pairs SDL's buttons with the program's bits. A button without a row here, such as the
        // guide button, is not reported.
        static constexpr struct {
            SDL_GameControllerButton button;
            std::uint16_t bit;
        } buttons[] = {
            {SDL_CONTROLLER_BUTTON_A, gamepad_a},
            {SDL_CONTROLLER_BUTTON_B, gamepad_b},
            {SDL_CONTROLLER_BUTTON_X, gamepad_x},
            {SDL_CONTROLLER_BUTTON_Y, gamepad_y},
            {SDL_CONTROLLER_BUTTON_DPAD_UP, gamepad_dpad_up},
            {SDL_CONTROLLER_BUTTON_DPAD_DOWN, gamepad_dpad_down},
            {SDL_CONTROLLER_BUTTON_DPAD_LEFT, gamepad_dpad_left},
            {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, gamepad_dpad_right},
            {SDL_CONTROLLER_BUTTON_START, gamepad_start},
            {SDL_CONTROLLER_BUTTON_BACK, gamepad_back},
            {SDL_CONTROLLER_BUTTON_LEFTSTICK, gamepad_left_stick},
            {SDL_CONTROLLER_BUTTON_RIGHTSTICK, gamepad_right_stick},
            {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, gamepad_left_shoulder},
            {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, gamepad_right_shoulder},
        };
        for (const auto& b : buttons)
            if (SDL_GameControllerGetButton(controller_, b.button)) now.buttons |= b.bit;
        now.left_trigger =
            trigger_of(SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
        now.right_trigger =
            trigger_of(SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
        now.left_x = SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_LEFTX);
        now.left_y = up_of(SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_LEFTY));
        now.right_x = SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_RIGHTX);
        now.right_y = up_of(SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_RIGHTY));
        // The packet number rises by one when a button, trigger or stick differs from the last
        // reading. Holding a button steadily over three polls raises it once, so a caller can
        // compare numbers to detect a change.
        now.packet = last_.packet;
        if (now.buttons != last_.buttons || now.left_trigger != last_.left_trigger ||
            now.right_trigger != last_.right_trigger || now.left_x != last_.left_x ||
            now.left_y != last_.left_y || now.right_x != last_.right_x || now.right_y != last_.right_y)
            ++now.packet;
        last_ = now;
        state = now;
        return true;
    }

    void set_gamepad_motors(int low_frequency, int high_frequency) override {
        // Does not open a controller itself: before a successful poll_gamepad the request is
        // dropped. Clamping comes before the narrowing cast, since 70000 would otherwise wrap to
        // 4464 instead of full strength.
        if (!controller_) return;
        // Duration 0: the motors run until the next call stops them.
        SDL_GameControllerRumble(controller_, static_cast<Uint16>(std::clamp(low_frequency, 0, 65535)),
                                 static_cast<Uint16>(std::clamp(high_frequency, 0, 65535)), 0);
    }

    void set_text_input(bool on) override {
        if (on)
            SDL_StartTextInput();
        else
            SDL_StopTextInput();
    }
    bool text_input() const override { return SDL_IsTextInputActive() == SDL_TRUE; }

    // Coordinates are relative to the window chosen below. The move is noted for the input devices
    // first, even if no window is found to warp the pointer in.
    void set_cursor_position(int x, int y) override {
        moved_cursor_to(x, y);
        // Prefers the window of the latest mouse event. The id is 0 until such an event arrives,
        // and the lookup gives null once that window is destroyed; then the window under mouse
        // focus is used.
        SDL_Window* window = window_id_ ? SDL_GetWindowFromID(window_id_) : nullptr;
        if (!window) window = SDL_GetMouseFocus();
        if (window) SDL_WarpMouseInWindow(window, x, y);
    }

  private:
    // Returns true at once if a controller is open. Otherwise it starts SDL's controller subsystem
    // when needed and takes the first device that SDL both recognises and can open.
    bool open_controller() {
        if (controller_) return true;
        if (!look_for_controller_) return false;
        // Cleared before the attempt, so a search that finds nothing is not repeated on each poll.
        // The subsystem stays up afterwards, which lets SDL announce a controller plugged in
        // later.
        look_for_controller_ = false;
        if (!subsystem_) {
            if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return false;
            subsystem_ = true;
        }
        for (int i = 0, n = SDL_NumJoysticks(); i < n && !controller_; ++i)
            if (SDL_IsGameController(i)) controller_ = SDL_GameControllerOpen(i);
        // Forgets the previous controller's reading, so the new one is compared with an idle state
        // and its packet number starts afresh.
        last_ = Gamepad_state{};
        return controller_ != nullptr;
    }

    // The handle is closed before its subsystem goes down. Both fields are reset, so a repeated
    // call, as from the destructor after an unplug, does nothing.
    void close_controller() {
        if (controller_) SDL_GameControllerClose(controller_);
        controller_ = nullptr;
        if (subsystem_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        subsystem_ = false;
    }

    SDL_GameController* controller_ = nullptr;
    // True while this object holds one SDL_InitSubSystem call that still needs its matching quit;
    // SDL counts them.
    bool subsystem_ = false;
    bool look_for_controller_ = true;
    Uint32 window_id_ = 0;
    Gamepad_state last_;
};

// Sole owner of its SDL window. Visibility, size and full-screen state are asked of SDL on each
// call rather than stored, so changes made by the user or the desktop show up too.
class Sdl_window : public Window {
  public:
    Sdl_window(SDL_Window* window, Window_style style) : window_(window), style_(style) {}
    ~Sdl_window() override { SDL_DestroyWindow(window_); }

    std::uint32_t id() const override { return SDL_GetWindowID(window_); }
    void show() override { SDL_ShowWindow(window_); }
    void hide() override { SDL_HideWindow(window_); }
    void minimize() override { SDL_MinimizeWindow(window_); }
    void maximize() override { SDL_MaximizeWindow(window_); }
    void restore() override { SDL_RestoreWindow(window_); }
    void raise() override { SDL_RaiseWindow(window_); }
    bool is_visible() const override { return flags() & SDL_WINDOW_SHOWN; }
    bool is_minimized() const override { return flags() & SDL_WINDOW_MINIMIZED; }
    bool is_maximized() const override { return flags() & SDL_WINDOW_MAXIMIZED; }

    void set_title(const std::string& title) override { SDL_SetWindowTitle(window_, title.c_str()); }
    // Border and resizability change together, matching the flags create_window picks for the same
    // style. The style is kept in style_ because style() answers from there.
    void set_style(Window_style style) override {
        style_ = style;
        SDL_SetWindowBordered(window_, style == Window_style::overlapped ? SDL_TRUE : SDL_FALSE);
        SDL_SetWindowResizable(window_, style == Window_style::overlapped ? SDL_TRUE : SDL_FALSE);
    }
    Window_style style() const override { return style_; }

    Rect client_rect() const override {
        Rect r;
        SDL_GetWindowPosition(window_, &r.x, &r.y);
        SDL_GetWindowSize(window_, &r.width, &r.height);
        return r;
    }
    // SDL reports position and size without decorations, so the borders are added around them. A
    // client area at 100,100 of 800x600 with borders of 4 left, right and below and 30 above
    // becomes 96,70 and 808x634. In full screen, or when the driver cannot tell the borders, the
    // client area is returned.
    Rect frame_rect() const override {
        Rect r = client_rect();
        int top = 0, left = 0, bottom = 0, right = 0;
        if (!is_fullscreen() && SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) == 0) {
            r.x -= left;
            r.y -= top;
            r.width += left + right;
            r.height += top + bottom;
        }
        return r;
    }
    void set_client_rect(const Rect& rect) override {
        SDL_SetWindowPosition(window_, rect.x, rect.y);
        // SDL rejects sizes below 1, so a zero or negative request becomes one pixel instead of
        // being ignored.
        SDL_SetWindowSize(window_, std::max(rect.width, 1), std::max(rect.height, 1));
    }

    // Leaving full screen ignores mode. Entering it picks a mode of the window's current display
    // first and switches last, so an unsuitable mode is refused before anything changes.
    bool set_fullscreen(bool on, const Display_mode* mode) override {
        if (!on) return SDL_SetWindowFullscreen(window_, 0) == 0;
        // SDL gives a negative index on failure; the first display is used then.
        const int display = std::max(SDL_GetWindowDisplayIndex(window_), 0);
        SDL_DisplayMode chosen;
        if (mode) {
            // The pixel format stays zero, which leaves it to SDL; mode->bits plays no part. SDL
            // may choose a somewhat larger mode than asked for, and returns null when the display
            // has none large enough.
            SDL_DisplayMode wanted{};
            wanted.w = mode->width;
            wanted.h = mode->height;
            wanted.refresh_rate = mode->refresh_rate;
            if (!SDL_GetClosestDisplayMode(display, &wanted, &chosen)) return false;
        } else if (SDL_GetDesktopDisplayMode(display, &chosen) != 0) {
            return false;
        }
        // Must come before the switch: SDL_WINDOW_FULLSCREEN uses the mode stored in the window.
        if (SDL_SetWindowDisplayMode(window_, &chosen) != 0) return false;
        return SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN) == 0;
    }
    bool is_fullscreen() const override { return flags() & SDL_WINDOW_FULLSCREEN; }
    int display_index() const override { return std::max(SDL_GetWindowDisplayIndex(window_), 0); }

    void set_mouse_confined(bool on) override { SDL_SetWindowGrab(window_, on ? SDL_TRUE : SDL_FALSE); }
    void warp_mouse(int x, int y) override { SDL_WarpMouseInWindow(window_, x, y); }
    void* native_handle() const override { return window_; }

  private:
    Uint32 flags() const { return SDL_GetWindowFlags(window_); }

    SDL_Window* window_;
    Window_style style_;
};

// Owns the cursors, the input devices and one hold on SDL's video subsystem. Creating it assumes
// that video is already started, since the constructor does not do so but the destructor ends it.
class Sdl_window_system : public Window_system {
  public:
    explicit Sdl_window_system(Uint32 user_event) : user_event_(user_event) {}
    ~Sdl_window_system() override {
        // Cursors belong to the video subsystem, so they are freed before it is shut down. Those
        // not created yet are null.
        for (SDL_Cursor* c : {arrow_, hand_, image_})
            if (c) SDL_FreeCursor(c);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    const char* name() const override { return "sdl"; }

    // Asks SDL afresh on each call. If the display count fails it is negative, the loop does not
    // run and the list comes back empty.
    std::vector<Display_info> displays() override {
        std::vector<Display_info> out;
        const int count = SDL_GetNumVideoDisplays();
        for (int i = 0; i < count; ++i) {
            Display_info d;
            // Guards against a null name, which must not be assigned to a std::string.
            if (const char* name = SDL_GetDisplayName(i)) d.name = name;
            SDL_DisplayMode m;
            if (SDL_GetDesktopDisplayMode(i, &m) == 0) d.desktop = mode_of(m);
            for (int k = 0, n = SDL_GetNumDisplayModes(i); k < n; ++k)
                if (SDL_GetDisplayMode(i, k, &m) == 0) d.modes.push_back(mode_of(m));
            SDL_Rect r;
            if (SDL_GetDisplayBounds(i, &r) == 0) d.bounds = rect_of(r);
            // Falls back to the full area when the usable one is unknown.
            d.usable = SDL_GetDisplayUsableBounds(i, &r) == 0 ? rect_of(r) : d.bounds;
            out.push_back(d);
        }
        return out;
    }

    // Answers with the borders measured on the latest framed window created. Until a measurement
    // succeeds these are zeros.
    Frame_extents frame_extents(Window_style style) override {
        return style == Window_style::popup ? Frame_extents{} : framed_;
    }

    // Tries with OpenGL, then without, and returns null if both fail. Sizes below 1 are raised to
    // 1, and the caller owns the result.
    std::unique_ptr<Window> create_window(const Window_desc& desc) override {
        Uint32 flags = SDL_WINDOW_HIDDEN | (desc.style == Window_style::overlapped ? SDL_WINDOW_RESIZABLE
                                                                                   : SDL_WINDOW_BORDERLESS);
        // A window that the graphics layer can draw into; drivers without OpenGL get a plain one.
        SDL_Window* w = SDL_CreateWindow(desc.title.c_str(), desc.x, desc.y, std::max(desc.client_width, 1),
                                         std::max(desc.client_height, 1), flags | SDL_WINDOW_OPENGL);
        if (!w)
            w = SDL_CreateWindow(desc.title.c_str(), desc.x, desc.y, std::max(desc.client_width, 1),
                                 std::max(desc.client_height, 1), flags);
        if (!w) return nullptr;
        // One limit is enough to set both, and SDL wants both positive: 640 by 0 is passed on as
        // 640 by 1.
        if (desc.min_client_width > 0 || desc.min_client_height > 0)
            SDL_SetWindowMinimumSize(w, std::max(desc.min_client_width, 1),
                                     std::max(desc.min_client_height, 1));
        // Takes effect for the whole application, as SDL has one current cursor, not one per
        // window.
        set_cursor_shape(desc.cursor);
        // SDL reports top, left, bottom, right, while Frame_extents is ordered left, right, top,
        // bottom. If the driver cannot tell, the earlier measurement stays.
        int top = 0, left = 0, bottom = 0, right = 0;
        if (desc.style == Window_style::overlapped &&
            SDL_GetWindowBordersSize(w, &top, &left, &bottom, &right) == 0)
            framed_ = Frame_extents{left, right, top, bottom};
        return std::make_unique<Sdl_window>(w, desc.style);
    }

    bool poll_event(Window_event& event) override {
        SDL_Event e;
        // Skips events that translate drops, so false means the queue ran empty, not that the next
        // event was of no interest.
        while (SDL_PollEvent(&e))
            if (take(e, event)) return true;
        return false;
    }

    bool wait_event(Window_event& event, int timeout_ms) override {
        // The limit covers the whole call. An ignored event does not restart it: with 100 ms
        // allowed and such an event after 30 ms, the next wait is 70 ms.
        const Uint64 start = SDL_GetTicks64();
        for (;;) {
            SDL_Event e;
            int got;
            if (timeout_ms < 0) {
                got = SDL_WaitEvent(&e);
            } else {
                const Uint64 spent = SDL_GetTicks64() - start;
                // When time is up, events already queued are still looked at once without waiting.
                // A timeout of 0 therefore behaves like poll_event.
                if (spent >= static_cast<Uint64>(timeout_ms)) return poll_event(event);
                got = SDL_WaitEventTimeout(&e, static_cast<int>(static_cast<Uint64>(timeout_ms) - spent));
            }
            // SDL returns 0 on a timeout as well as on an error; the caller sees false for both.
            if (!got) return false;
            if (take(e, event)) return true;
        }
    }

    void post_quit(int exit_code) override { push_user(quit_code, exit_code); }
    void wake_up() override { push_user(wake_code, 0); }

    void set_cursor_visible(bool visible) override { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }
    // SDL_QUERY reads the state without changing it.
    bool cursor_visible() const override { return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE; }

    void set_cursor_shape(Cursor_shape shape) override {
        // Refers to the cached slot itself, so a cursor created below is kept for later calls and
        // freed by the destructor. If creation fails, the current cursor stays and the next call
        // tries again.
        SDL_Cursor*& c = shape == Cursor_shape::hand ? hand_ : arrow_;
        if (!c)
            c = SDL_CreateSystemCursor(shape == Cursor_shape::hand ? SDL_SYSTEM_CURSOR_HAND
                                                                   : SDL_SYSTEM_CURSOR_ARROW);
        if (c) SDL_SetCursor(c);
    }

    // Without a clipboard owner (no window manager) SDL refuses; nothing is reported.
    void set_clipboard_text(const std::string& text) override { SDL_SetClipboardText(text.c_str()); }
    bool open_url(const std::string& url) override { return SDL_OpenURL(url.c_str()) == 0; }
    bool get_clipboard_text(std::string& text) override {
        // SDL answers no for an empty text too, so an empty clipboard counts as holding none.
        if (!SDL_HasClipboardText()) return false;
        char* held = SDL_GetClipboardText();
        if (!held) return false;
        text = held;
        // The buffer comes from SDL's allocator and must go back through SDL_free, after the copy
        // into text.
        SDL_free(held);
        return true;
    }

    bool set_cursor_image(const std::uint8_t* rgba, int width, int height, int hot_x, int hot_y) override {
        if (!rgba || width <= 0 || height <= 0) return false;
        // The surface uses the caller's pixels in place, with rows of width * 4 bytes and no
        // padding. SDL does not write to them here; the const_cast just fits its signature. RGBA32
        // means the byte order R, G, B, A on either endianness.
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<std::uint8_t*>(rgba), width, height, 32, width * 4, SDL_PIXELFORMAT_RGBA32);
        if (!surface) return false;
        SDL_Cursor* cursor = SDL_CreateColorCursor(surface, hot_x, hot_y);
        SDL_FreeSurface(surface);
        if (!cursor) return false;
        // The new cursor is set before the old image is freed, because SDL falls back to its
        // default cursor when the current one is freed. On the failures above, the earlier cursor
        // stays in use.
        SDL_SetCursor(cursor);
        if (image_) SDL_FreeCursor(image_);
        image_ = cursor;
        return true;
    }

    Input_devices& input() override { return input_; }

  private:
    // Every event passes the input devices on its way out.
    bool take(const SDL_Event& e, Window_event& out) {
        // Runs before translation because device arrivals are dropped there and would otherwise go
        // unnoticed.
        input_.note(e);
        const bool translated = translate(e, out);
        // Only translated events are fed, with SDL's own timestamp in milliseconds, so the devices
        // work from when the event arose, not from when it was read.
        if (translated) input_.feed(out, e.common.timestamp);
        return translated;
    }

    void push_user(Sint32 code, int value) {
        SDL_Event e{};
        e.type = user_event_;
        e.user.code = code;
        // The number itself travels in the pointer field; it is not an address and must not be
        // dereferenced or freed. Going through intptr_t keeps the sign, so -1 comes back as -1 in
        // translate.
        e.user.data1 = reinterpret_cast<void*>(static_cast<std::intptr_t>(value));
        SDL_PushEvent(&e);
    }

    bool translate(const SDL_Event& e, Window_event& out) {
        // Clears leftovers when the caller reuses one object. A dropped event clears it too, so
        // out holds nothing useful after false.
        out = Window_event{};
        // Tested apart from the switch because the type is registered at run time and cannot be a
        // case label. A code other than quit_code is read as a wake-up.
        if (e.type == user_event_) {
            out.kind = e.user.code == quit_code ? Event_kind::quit : Event_kind::wake_up;
            out.code = static_cast<int>(reinterpret_cast<std::intptr_t>(e.user.data1));
            return true;
        }
        switch (e.type) {
        case SDL_QUIT:
            // Reported as close with window id 0, since the quit kind is kept for post_quit. SDL
            // also sends SDL_QUIT after the last window's close request, so closing a single
            // window can yield two close events.
            out.kind = Event_kind::close;
            return true;
        case SDL_WINDOWEVENT:
            out.window_id = e.window.windowID;
            switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                out.kind = Event_kind::close;
                return true;
            case SDL_WINDOWEVENT_EXPOSED:
                out.kind = Event_kind::exposed;
                return true;
            // SDL sends this for size changes made by the program as well as by the user.
            // SDL_WINDOWEVENT_RESIZED, which accompanies some of them, falls to the default below,
            // so one change is not reported twice.
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                out.kind = Event_kind::resized;
                out.width = e.window.data1;
                out.height = e.window.data2;
                return true;
            case SDL_WINDOWEVENT_MINIMIZED:
                out.kind = Event_kind::minimized;
                return true;
            case SDL_WINDOWEVENT_MAXIMIZED:
                out.kind = Event_kind::maximized;
                return true;
            case SDL_WINDOWEVENT_RESTORED:
                out.kind = Event_kind::restored;
                return true;
            case SDL_WINDOWEVENT_MOVED:
                out.kind = Event_kind::moved;
                out.x = e.window.data1;
                out.y = e.window.data2;
                return true;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                out.kind = Event_kind::focus_gained;
                return true;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                out.kind = Event_kind::focus_lost;
                return true;
            default:
                return false;
            }
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            out.kind = e.type == SDL_KEYDOWN ? Event_kind::key_down : Event_kind::key_up;
            out.window_id = e.key.windowID;
            out.scancode = e.key.keysym.scancode;
            out.keycode = e.key.keysym.sym;
            out.modifiers = modifiers_of(e.key.keysym.mod);
            out.repeat = e.key.repeat != 0;
            return true;
        case SDL_TEXTINPUT:
            out.kind = Event_kind::text_input;
            out.window_id = e.text.windowID;
            // Copied into the string, because the text sits in the SDL event, which is reused or
            // gone soon after.
            out.text = e.text.text;
            return true;
        case SDL_MOUSEMOTION:
            out.kind = Event_kind::mouse_move;
            out.window_id = e.motion.windowID;
            out.x = e.motion.x;
            out.y = e.motion.y;
            out.dx = e.motion.xrel;
            out.dy = e.motion.yrel;
            return true;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            out.kind = e.type == SDL_MOUSEBUTTONDOWN ? Event_kind::mouse_down : Event_kind::mouse_up;
            out.window_id = e.button.windowID;
            out.button = e.button.button;
            // A release reports 0 clicks, so a double click is seen on the press alone.
            out.clicks = e.type == SDL_MOUSEBUTTONDOWN ? e.button.clicks : 0;
            out.x = e.button.x;
            out.y = e.button.y;
            return true;
        case SDL_MOUSEWHEEL:
            out.kind = Event_kind::mouse_wheel;
            out.window_id = e.wheel.windowID;
            // With reversed scrolling SDL flips the sign; undoing it keeps positive as away from
            // the user, so a flipped -1 becomes 1. Horizontal movement is not passed on, and a
            // purely sideways scroll arrives with dy 0.
            out.dy = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            return true;
        default:
            return false;
        }
    }

    Uint32 user_event_;
    Frame_extents framed_;
    SDL_Cursor* arrow_ = nullptr;
    SDL_Cursor* hand_ = nullptr;
    SDL_Cursor* image_ = nullptr;
    // Destroyed after the destructor's body has run, so the controller is closed after this object
    // has given up video.
    Sdl_input_devices input_;
};

} // namespace

std::unique_ptr<Window_system> create_sdl_window_system(std::string* error) {
    // The controller is read in the background too, as the keyboard and mouse are not.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // On failure nothing is held, so there is nothing to undo. The reason is copied at once,
    // before another SDL call can replace it.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (error) *error = SDL_GetError();
        return nullptr;
    }
    const Uint32 user_event = SDL_RegisterEvents(1);
    // SDL returns this value when its range of user event types is used up.
    if (user_event == static_cast<Uint32>(-1)) {
        if (error) *error = "no event type left for the window system";
        // No window system exists yet whose destructor would do it, so the video start is undone
        // here.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    // Must follow the video start, because it asks SDL for the current driver and installs its
    // handler just for X11.
    watch_x_display();
    return std::make_unique<Sdl_window_system>(user_event);
}

} // namespace platform
