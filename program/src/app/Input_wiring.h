// Hands the frame step the input devices of the window system, and the libraries below the keys read.
#pragma once

#include "program/src/driver/Input_devices.h"

void install_input_hooks(platform::Window_system& windows);
