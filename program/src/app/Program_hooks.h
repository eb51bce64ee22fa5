// Wires the services the lower subsystems ask of the higher ones, once, before the start-up runs.
#pragma once

namespace platform {
class Window_system;
} // namespace platform

void install_program_hooks(platform::Window_system& windows);

// set_program_dialogs, which the start-up calls with the dialogs it made, is the driver's.
#include "program/src/driver/Program_dialogs.h"
