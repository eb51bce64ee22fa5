// Wires the services the lower subsystems ask of the higher ones, once, before the start-up runs.
#pragma once

namespace platform {
class Window_system;
class Dialog_backend;
} // namespace platform

void install_program_hooks(platform::Window_system& windows);

// The dialogs shown before the game window (none without a display): the language question uses them.
void set_program_dialogs(platform::Dialog_backend* dialogs);
