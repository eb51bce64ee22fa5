// The start-up window's backdrop: the bundled scene drawn each frame behind window 2 once the module
// has loaded (or a view that takes its place), a black clear behind any other window.
#pragma once

// Runs the game windows' step, then adds the scene's render context.
void update_start_scene_window(float dt);
// Lets the scene's meshes go (before the resources do), then deletes the game windows.
void delete_start_scene_window();
// Puts the program's UI provider with the backdrop on the program context: its window step and window
// deletion are the two above.
void install_start_window();
// Puts another scene in the place of the stand-in (the scene viewer): draw runs each frame after the
// module-loading step, release when the windows are deleted.
void set_start_window_scene(void (*draw)(float dt), void (*release)());
