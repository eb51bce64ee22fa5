// The options a frame adopts before its step: what the video options asked for during the last one.
#pragma once

// The scene's shadow options become the live options and qor_config.txt keeps them (the shadow set-up
// lowers the map quality or switches shadows off at run time).
void save_scene_options();

// At the start of a frame: a shadow-map quality the video options asked for becomes the renderer's,
// the shadows are set up again, and qor_config.txt keeps it.
void adopt_requested_shadowmap_quality();
