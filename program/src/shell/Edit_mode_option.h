// The edit-mode option as the --edit command line sets it: on for this run only.
#pragma once

struct Config;

// Turns the edit mode on for this run only: the options file keeps the value it had, whatever is saved
// later, until the option is turned off again in the live options.
void enable_edit_mode_for_this_run(Config& options);
