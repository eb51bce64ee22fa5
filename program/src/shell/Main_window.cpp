/*
 * Tracks the newest window for the whole process and turns display mode changes into device reset
 * requests.
 */
#include "program/src/shell/Main_window.h"

#include "program/src/shell/Render_command_queue.h"

Main_window* main_window = nullptr;

Main_window::Main_window() {
    main_window = this;
}

Main_window::~Main_window() {
    // An older window that ends must not clear a newer one's pointer.
    if (main_window == this) main_window = nullptr;
}

int Main_window::apply_display_mode() {
    request_device_reset();
    return 0;
}
