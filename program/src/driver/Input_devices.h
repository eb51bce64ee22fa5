// The window system's keyboard, mouse and controller as the frame step reads them, and the UI's view
// of them.
#pragma once

namespace platform {
class Window_system;
}

// The devices are made at the first frame step (the window exists then); the UI reads them from now on.
void install_input_devices(platform::Window_system& windows);
// Lets go of the window system's devices before the window system goes.
void release_input_devices();
// The frame step's input stage: reads the devices, then hides what the window's dialogs took.
void update_input_devices(float dt);
