// The windows on the test's display, as another client of the X server sees them: a test can wait for a
// program's window instead of guessing how long it takes to open. Apart from the rest, for Xlib's macros.
#include "tests/program/src/app/Program_runner.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace {

// One connection for the test process's display, kept open: an X server may stop serving a client
// whose connection comes and goes many times a second, and a test polls this often.
Display* test_display_connection() {
    static std::string name;
    static Display* display = nullptr;
    const char* wanted = std::getenv("DISPLAY");
    if (display && wanted && name == wanted) return display;
    if (display) XCloseDisplay(display);
    name = wanted ? wanted : "";
    display = XOpenDisplay(nullptr);
    return display;
}

} // namespace

bool window_titled(const std::string& title) {
    Display* display = test_display_connection();
    if (!display) return false;
    bool found = false;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return false;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            found = title == name;
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}
