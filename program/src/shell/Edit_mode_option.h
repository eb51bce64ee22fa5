// The edit-mode option as the --edit command line sets it: on for this run only. Only the program's
// window options call it, but it lives in Config.cpp: it keeps the file's own value in Config's state,
// which save_config reads to write that value back.
#pragma once

struct Config;

// Turns the edit mode on for this run only: the options file keeps the value it had, whatever is saved
// later, until the option is turned off again in the live options.
void enable_edit_mode_for_this_run(Config& options);
