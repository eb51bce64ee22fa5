// Hands the frame step the input devices of the window system.
#pragma once

namespace platform {
class Window_system;
}

void install_input_hooks(platform::Window_system& windows);
// Lets go of the window system's devices before the window system goes.
void release_input_devices();
