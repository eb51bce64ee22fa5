// The options the scene reads: the live options copied in, and what the video options asked for during the
// last frame adopted before the next frame's step.
#pragma once

struct Config;

// Copies the live options and the module's give_performance_warnings into the scene's options;
// called whenever those change (at start-up and after module.ini was read).
void apply_scene_options(const Config& options);

// The scene's shadow options become the live options and qor_config.txt keeps them (the shadow set-up
// lowers the map quality or switches shadows off at run time).
void save_scene_options();

// At the start of a frame: a shadow-map quality the video options asked for becomes the renderer's,
// the shadows are set up again, and qor_config.txt keeps it.
void adopt_requested_shadowmap_quality();
