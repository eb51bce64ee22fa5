// Hands the frame step the input devices of the window system; the libraries below read the keys from
// the shell's input manager.
#pragma once

#include "program/src/driver/Input_devices.h"

void install_input_hooks(platform::Window_system& windows);
