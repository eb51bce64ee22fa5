/*
 * Turns requests for user input into SDL events, stored as a queue of frames that step() feeds to
 * SDL one frame a call. The requests only build events. Pointer position and held modifiers are
 * updated while queuing, so a later request starts from the state that the earlier ones will
 * leave. The window id is copied into events at that same time, so set_window() must come before
 * the requests, while a resize looks up its window when its step runs.
 */
#include "tests/tools/plan_client/Window_driver.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// Ties a word accepted before a '+' to the left-hand key it presses and to the state bit that key
// sets in later events.
struct Modifier {
    const char* name;
    SDL_Scancode scancode;
    Uint16 mod;
};
constexpr Modifier modifiers[] = {{"ctrl", SDL_SCANCODE_LCTRL, KMOD_LCTRL},
                                  {"shift", SDL_SCANCODE_LSHIFT, KMOD_LSHIFT},
                                  {"alt", SDL_SCANCODE_LALT, KMOD_LALT}};

// The modifier bit a key sets while held, or 0 for an ordinary key. Right-hand keys have no short
// word in the table, but can be named as the main key, so their bits are given here.
Uint16 mod_of(SDL_Scancode code) {
    for (const Modifier& m : modifiers)
        if (m.scancode == code) return m.mod;
    switch (code) {
    case SDL_SCANCODE_RCTRL:
        return KMOD_RCTRL;
    case SDL_SCANCODE_RSHIFT:
        return KMOD_RSHIFT;
    case SDL_SCANCODE_RALT:
        return KMOD_RALT;
    default:
        return 0;
    }
}

std::string lower(std::string text) {
    // tolower is undefined for negative values other than EOF, so the char goes through unsigned
    // char first.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

// Splits the combination at '+' into modifiers, kept in the order written, and one main key. On
// failure out may be partly filled, so callers use it only after true.
bool Window_driver::parse(const std::string& combination, Key& out) {
    out = Key{};
    std::size_t start = 0;
    // "keypad +" names a key with the joiner in it: a '+' right after another or at the end is the key's.
    while (start < combination.size()) {
        // Searching from start + 1 lets a word begin with '+': "ctrl++" gives "ctrl", then "+".
        std::size_t end = combination.find('+', start + 1);
        if (end == std::string::npos || end + 1 == combination.size()) end = combination.size();
        const std::string word = combination.substr(start, end - start);
        start = end + 1;
        const Modifier* modifier = nullptr;
        for (const Modifier& m : modifiers)
            if (lower(word) == m.name) modifier = &m;
        // A modifier word counts as one only when more text follows; as the last word it is looked
        // up as an SDL key name.
        if (modifier && start < combination.size()) {
            out.modifiers.push_back(modifier->scancode);
            continue;
        }
        if (out.key != SDL_SCANCODE_UNKNOWN) return false;
        out.key = SDL_GetScancodeFromName(word.c_str());
        if (out.key == SDL_SCANCODE_UNKNOWN) return false;
    }
    return out.key != SDL_SCANCODE_UNKNOWN;
}

SDL_Event Window_driver::key_event(SDL_Scancode code, bool down, Uint16 mod) const {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = window_;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = SDL_GetKeyFromScancode(code);
    e.key.keysym.mod = mod;
    return e;
}

SDL_Event Window_driver::motion_event(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = window_;
    e.motion.x = x;
    e.motion.y = y;
    // Relative motion is measured from the last queued position, so x_ and y_ must change only
    // after these two lines.
    e.motion.xrel = x - x_;
    e.motion.yrel = y - y_;
    x_ = x;
    y_ = y;
    return e;
}

SDL_Event Window_driver::button_event(int button, bool down, int clicks) const {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = window_;
    e.button.button = static_cast<Uint8>(button);
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = static_cast<Uint8>(clicks);
    e.button.x = x_;
    e.button.y = y_;
    return e;
}

// Opens a new frame at the back of the queue. Growing a deque at its ends leaves references to its
// elements valid, so the result may be kept while further frames are added.
std::vector<SDL_Event>& Window_driver::next_frame() {
    frames_.emplace_back();
    return frames_.back();
}

// Queues one frame with the whole combination going down or up. For "ctrl+e", down gives left Ctrl
// then E, both carrying KMOD_LCTRL; up gives E still carrying it, then left Ctrl with the bit
// cleared.
void Window_driver::press_keys(const Key& key, bool down) {
    std::vector<SDL_Event>& frame = next_frame();
    if (down) {
        for (const SDL_Scancode m : key.modifiers) {
            mod_ = static_cast<Uint16>(mod_ | mod_of(m));
            frame.push_back(key_event(m, true, mod_));
        }
        // The main key may itself be a modifier: after key_down("right shift") the bit stays in
        // mod_, and later key events carry it until the release.
        mod_ = static_cast<Uint16>(mod_ | mod_of(key.key));
        frame.push_back(key_event(key.key, true, mod_));
    } else {
        mod_ = static_cast<Uint16>(mod_ & ~mod_of(key.key));
        frame.push_back(key_event(key.key, false, mod_));
        for (auto m = key.modifiers.rbegin(); m != key.modifiers.rend(); ++m) {
            mod_ = static_cast<Uint16>(mod_ & ~mod_of(*m));
            frame.push_back(key_event(*m, false, mod_));
        }
    }
}

bool Window_driver::key_tap(const std::string& combination) {
    Key key;
    if (!parse(combination, key)) return false;
    press_keys(key, true);
    press_keys(key, false);
    return true;
}

bool Window_driver::key_down(const std::string& combination) {
    Key key;
    if (!parse(combination, key)) return false;
    press_keys(key, true);
    return true;
}

bool Window_driver::key_up(const std::string& combination) {
    Key key;
    if (!parse(combination, key)) return false;
    press_keys(key, false);
    return true;
}

void Window_driver::move_to(int x, int y, int frames) {
    frames = std::max(frames, 1);
    // motion_event changes x_ and y_ at each step, so the start is kept aside. From 0 to 10 in 4
    // frames gives 2, 5, 7, 10: division truncates, yet the last step lands exactly on the target.
    const int x0 = x_, y0 = y_;
    for (int i = 1; i <= frames; ++i)
        next_frame().push_back(motion_event(x0 + (x - x0) * i / frames, y0 + (y - y0) * i / frames));
}

void Window_driver::button_down(int button) {
    next_frame().push_back(button_event(button, true, 1));
}

void Window_driver::button_up(int button) {
    next_frame().push_back(button_event(button, false, 1));
}

void Window_driver::click(int button, int x, int y) {
    move_to(x, y);
    button_down(button);
    button_up(button);
}

void Window_driver::double_click(int button, int x, int y) {
    move_to(x, y);
    std::vector<SDL_Event>& first = next_frame();
    first.push_back(button_event(button, true, 1));
    first.push_back(button_event(button, false, 1));
    // An empty frame keeps the two clicks apart.
    next_frame();
    std::vector<SDL_Event>& second = next_frame();
    second.push_back(button_event(button, true, 2));
    second.push_back(button_event(button, false, 2));
}

void Window_driver::drag(int button, int x0, int y0, int x1, int y1, int frames) {
    move_to(x0, y0);
    button_down(button);
    move_to(x1, y1, frames);
    button_up(button);
}

void Window_driver::wheel(int notches) {
    const int step = notches < 0 ? -1 : 1;
    // Counting towards notches by its sign serves both directions: -3 queues three frames of -1
    // each, and 0 queues none.
    for (int i = 0; i != notches; i += step) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = window_;
        e.wheel.y = step;
        e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        next_frame().push_back(e);
    }
}

void Window_driver::type_text(const std::string& text) {
    // SDL carries at most 31 bytes a text event; a piece a frame.
    for (std::size_t at = 0; at < text.size(); at += 16) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = window_;
        const std::string piece = text.substr(at, 16);
        // The extra byte copies the terminating null; at most 17 bytes go into the 32-byte field.
        std::memcpy(e.text.text, piece.c_str(), piece.size() + 1);
        next_frame().push_back(e);
    }
}

void Window_driver::wait_frames(int frames) {
    for (int i = 0; i < frames; ++i)
        next_frame();
}

void Window_driver::resize(int width, int height) {
    // The count taken before the resize's own frame is added tells how many steps must pass first.
    // That extra frame also keeps two resizes in a row from sharing a count.
    resizes_.push_back({frames_.size(), {width, height}});
    next_frame();
}

bool Window_driver::step(std::string& error) {
    if (!resizes_.empty() && resizes_.front().first == 0) {
        const auto [width, height] = resizes_.front().second;
        resizes_.pop_front();
        SDL_Window* window = SDL_GetWindowFromID(window_);
        if (!window) {
            error = SDL_GetError();
            return false;
        }
        SDL_SetWindowSize(window, width, height);
    }
    if (frames_.empty()) return true;
    // One frame is about to leave the queue, so the remaining resizes move one closer. Their
    // counts are at least 1 here, since a resize at 0 was removed above and no two share a count.
    for (auto& waiting : resizes_)
        --waiting.first;
    // The frame leaves the queue before its events are pushed, so after a failure the rest of its
    // events are dropped and the next step goes on with the following frame.
    std::vector<SDL_Event> frame = std::move(frames_.front());
    frames_.pop_front();
    for (SDL_Event& e : frame) {
        // A keyboard gives typed text only while the program asks for it: text meant for a field the
        // program did not open to typing is lost, as under real hands.
        if (e.type == SDL_TEXTINPUT && !SDL_IsTextInputActive()) continue;
        // SDL returns 0 when an event filter drops the event, and that ends the step as a failure
        // too.
        if (SDL_PushEvent(&e) != 1) {
            error = SDL_GetError();
            return false;
        }
    }
    return true;
}
