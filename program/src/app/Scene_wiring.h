// The scene's ties to the program: the options and module settings the scene reads.
#pragma once

struct Config;

// Copies the live options and the module's give_performance_warnings into the scene's options;
// called whenever those change (at start-up and after module.ini was read).
void apply_scene_options(const Config& options);
