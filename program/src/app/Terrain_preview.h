// Generated ground for the scene viewer: an outdoor scene whose area lies on its generated terrain
// is shown on that terrain, with its stored paint, its hand-placed plants and the generated flora.
#pragma once

struct Scene_viewer_build;

// The viewer's ground: the terrain of the scene's code, or the flat ground for scenes that have no
// terrain or whose area lies off it (made for flat ground around the origin).
void build_outdoor_terrain(Scene_viewer_build& build);
