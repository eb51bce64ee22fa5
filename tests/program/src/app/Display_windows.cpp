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

// A window can go between the listing and the look at it (a program closing); Xlib's own handler would
// end the test process on that BadWindow, where the test only has to pass the window over.
int pass_over_x_error(Display*, XErrorEvent*) {
    return 0;
}

} // namespace

bool window_titled(const std::string& title) {
    Display* display = test_display_connection();
    if (!display) return false;
    bool found = false;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    XSync(display, False);
    const auto previous_handler = XSetErrorHandler(pass_over_x_error);
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        XSetErrorHandler(previous_handler);
        return false;
    }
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
    XSync(display, False); // the errors of the look arrive while the handler is in place
    XSetErrorHandler(previous_handler);
    return found;
}
