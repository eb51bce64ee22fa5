// What the program does when its X display goes away under it.
#pragma once

namespace platform {

// Once SDL has opened its X display: a lost connection to it (the server ended or was killed) writes one
// line to standard error and ends the process at once, with exit status 1. Xlib's own handler would
// call exit() on whichever thread met the loss, and the static destructors would free what the other
// threads still use. Nothing when the video driver is not X11.
void watch_x_display();

} // namespace platform
