// A user at the keyboard and mouse of the program's own window, as SDL events pushed into its queue: keys
// (with Ctrl, Shift, Alt), the pointer moved to window pixels, buttons pressed, clicked, double-clicked
// and dragged, the wheel turned, text typed. What is asked goes into a queue of frames; each frame step
// pushes one frame's events, so that the program sees a press and its release in different frames, as it
// would from a hand.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <SDL.h>

class Window_driver {
  public:
    // The window the events name (SDL's window id).
    void set_window(std::uint32_t id) { window_ = id; }

    // "ctrl+e", "delete", "left shift+r", "keypad 5": SDL's key names, joined by '+', the modifiers
    // ctrl, shift and alt first. False (nothing queued) for a name SDL does not know.
    bool key_tap(const std::string& combination);
    bool key_down(const std::string& combination);
    bool key_up(const std::string& combination);
    // The pointer to (x, y) in frames even steps from where it is (one frame: straight there).
    void move_to(int x, int y, int frames = 1);
    // Buttons: 1 left, 2 middle, 3 right.
    void button_down(int button);
    void button_up(int button);
    // Moved there, pressed in one frame and released in the next.
    void click(int button, int x, int y);
    // Two clicks a frame apart, the second counted as a double click.
    void double_click(int button, int x, int y);
    // Pressed at the start, moved to the end in frames steps, released there.
    void drag(int button, int x0, int y0, int x1, int y1, int frames);
    void wheel(int notches);
    void type_text(const std::string& text);
    // Frames with nothing pushed.
    void wait_frames(int frames);
    // The window's client area made that size, as a window manager's resize request makes it; in the
    // next frame step.
    void resize(int width, int height);

    // Whether frames are still queued.
    bool busy() const { return !frames_.empty(); }
    // In each frame step: the next frame's events go into SDL's queue. False when SDL refused one
    // (error says why).
    bool step(std::string& error);
    int pointer_x() const { return x_; }
    int pointer_y() const { return y_; }

  private:
    struct Key {
        std::vector<SDL_Scancode> modifiers;
        SDL_Scancode key = SDL_SCANCODE_UNKNOWN;
    };
    static bool parse(const std::string& combination, Key& out);
    SDL_Event key_event(SDL_Scancode code, bool down, Uint16 mod) const;
    SDL_Event motion_event(int x, int y);
    SDL_Event button_event(int button, bool down, int clicks) const;
    std::vector<SDL_Event>& next_frame();
    void press_keys(const Key& key, bool down);

    std::uint32_t window_ = 0;
    int x_ = 0, y_ = 0; // the pointer, after everything queued
    Uint16 mod_ = 0;    // modifiers held, after everything queued
    std::deque<std::vector<SDL_Event>> frames_;
    // Sizes asked for, each with the number of frames queued before it.
    std::deque<std::pair<std::size_t, std::pair<int, int>>> resizes_;
};
