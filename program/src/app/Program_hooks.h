// Wires the services the lower subsystems ask of the higher ones, once, before the start-up runs.
#pragma once

namespace platform {
class Window_system;
} // namespace platform

void install_program_hooks(platform::Window_system& windows);

class Program_context;
// Only what the module list asks as it is made, before main installs the rest: the module data's and the
// missions' providers (install_program_hooks installs them again with the others).
void install_module_list_providers(Program_context& context);

// set_program_dialogs, which the start-up calls with the dialogs it made, is the driver's.
#include "program/src/driver/Program_dialogs.h"
