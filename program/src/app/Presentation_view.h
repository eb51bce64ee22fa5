// The program's side of module presentations: the hooks through which the UI's presentation runtime
// reaches the module (records, triggers, registers, module meshes, tableaus, item pictures), and the
// full-screen presentation view (`--presentation <id>`) that stands in for the full-screen presentation
// window until the game screens exist: once the module has loaded it shows the presentation over the
// whole screen (clock 0, duration 1.0), runs its frame step and then its duration check each frame,
// and when the time is up clears the runtime and the root and shows a presentation a script asked for
// meanwhile (screen request 15), or returns to the start window's scene.
#pragma once

#include <string>

class Presentation_runtime;

// Fills the presentation runtime's hooks, the UI's tableau mesh and interface-hidden hooks and the
// UI service's overlay count.
void install_presentation_hooks();

// Turns the view on for the presentation with that id (a name of presentations.txt). Call after the
// program's hooks are installed: the view takes the place of the start window's scene.
void install_presentation_view(const std::string& presentation_id);
// Whether the module has no presentation of that id (the program then ends with 1).
bool presentation_view_failed();
// Shows the presentation now, the module being loaded (tests; the frame step waits for the module);
// false when the module has no such presentation.
bool open_presentation_view();
// The view's window is up (it goes when the last presentation ends).
bool presentation_view_shown();
// The view's runtime (tests and the frame step), and its step on its own (tests).
Presentation_runtime& presentation_view_runtime();
void update_presentation_view(float dt);
