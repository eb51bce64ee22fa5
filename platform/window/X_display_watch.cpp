// Apart from the rest of the layer: the X11 headers define names (None, Bool, Status) that clash with
// ordinary code.
#include "platform/window/X_display_watch.h"

#include <SDL.h>

#include <cstring>
#include <unistd.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#endif

namespace platform {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

// Runs on the thread that met the loss, with other threads still drawing: only what is safe there.
int end_on_lost_display(Display*) {
    static const char line[] = "sorvantel: the connection to the X display was lost; the program ends now.\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, sizeof line - 1);
    ::_exit(1);
}

} // namespace
#endif

void watch_x_display() {
#if defined(SDL_VIDEO_DRIVER_X11)
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::strcmp(driver, "x11") == 0) XSetIOErrorHandler(end_on_lost_display);
#endif
}

} // namespace platform
