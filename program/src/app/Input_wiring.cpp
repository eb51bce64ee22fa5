/*
 * Passes the window system on to the driver's input device installation.
 */
#include "program/src/app/Input_wiring.h"

void install_input_hooks(platform::Window_system& windows) {
    install_input_devices(windows);
}
