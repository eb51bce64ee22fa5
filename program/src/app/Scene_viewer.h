// The scene viewer (`--scene <id>`): once the module has loaded, one of its scenes is built into a
// qorScene (its props through create_scene_prop, a flat ground, a sun and a figure at entry point 0)
// and drawn each frame through a camera circling the scene's middle.
//
// The ground is the scene's generated terrain (build_outdoor_terrain) and the figure a soldier of the
// module (build_character_figure), each falling back on the viewer's flat ground and stand-in figure.
// Extending it: steps added with add_scene_viewer_step run once the scene is built, and frame steps
// every frame before the scene is drawn.
#pragma once

#include <string>

class qorScene;
class qorStrategic_entity;
class Site;
class Render_context;

// What the builders and steps get: the scene being viewed and the record it was built from.
struct Scene_viewer_build {
    qorScene& scene;
    Site& site;
    int scene_index;
};

// A step run once the ground, the props, the figure and the sun are in, before the first frame.
using Scene_viewer_step = void (*)(Scene_viewer_build& build);
void add_scene_viewer_step(Scene_viewer_step step);
// A step run every frame after the scene's entities were updated and before it is drawn.
using Scene_viewer_frame_step = void (*)(Scene_viewer_build& build, float dt);
void add_scene_viewer_frame_step(Scene_viewer_frame_step step);

// The viewer's fall-backs: 20 m grass tiles over the scene's area and a flat collision surface at
// z = 0 on which ground shadows fall; the skel_human stand-in at entry point 0, idling and casting a
// ground shadow.
void build_flat_ground(Scene_viewer_build& build);
void build_stand_in_figure(Scene_viewer_build& build);

// Turns the viewer on for the scene with that id; an empty id views the module's first scene. Call
// after the program's providers are installed: the viewer takes the place of the start window's scene.
void install_scene_viewer(const std::string& scene_id);
// Whether the viewer was asked for a scene the module does not have (the program then ends with 1).
bool scene_viewer_failed();

// The viewer's scene and context once built (null before; tests and steps).
qorScene* scene_viewer_scene();
Render_context* scene_viewer_context();
