// The start-up window's backdrop: the bundled scene drawn each frame behind window 2 once the module
// has loaded (or a view that takes its place), a black clear behind any other window.
#pragma once

// The frame's window step: runs the game windows' step (a leaving game or a module switch is served
// there first), then adds the scene's render context.
void update_start_scene_window(float dt);
// Lets the scene's meshes go (before the resources do), then deletes the game windows.
void delete_start_scene_window();
// Puts another scene in the place of the stand-in (the scene viewer): draw runs each frame after the
// module-loading step, release when the windows are deleted.
void set_start_window_scene(void (*draw)(float dt), void (*release)());
