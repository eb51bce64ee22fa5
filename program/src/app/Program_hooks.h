// Wires the services the lower subsystems ask of the higher ones, once, before the start-up runs.
#pragma once

namespace platform {
class Window_system;
}

void install_program_hooks(platform::Window_system& windows);
