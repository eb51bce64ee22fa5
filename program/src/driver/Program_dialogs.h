// The dialogs the start shows before the game window, and what they read of this machine: the
// configuration dialog over the launcher and the graphics options that fit the machine.
#pragma once

namespace platform {
class Dialog_backend;
} // namespace platform

struct Config;

// The dialogs shown before the game window (none without a display): the language question, the
// configuration and the device settings use them.
void set_program_dialogs(platform::Dialog_backend* dialogs);
platform::Dialog_backend* program_dialogs();

// The graphics options that fit this machine, written into options (all of them when full).
void apply_machine_graphics_defaults(Config& options, bool full);

// The configuration dialog over the launcher; true when the launcher must end (the program is
// restarting in another language). False without dialogs.
bool run_program_configuration_dialog();
