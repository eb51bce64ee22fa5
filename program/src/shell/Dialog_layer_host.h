// The program's dialogs inside its window (platform::Dialog_layer): null while there is none (no window
// that draws with OpenGL). Its events come first from the message pump, its frame is built in the frame
// step and drawn by the render pass after the UI.
#pragma once

namespace platform {
class Dialog_layer;
class Input_devices;
} // namespace platform

extern platform::Dialog_layer* game_dialog_layer; // process-wide: the window's dialogs

// The window delivers typed text while the UI's text box or a text field of the layer's dialogs asks for
// it: each sets its own wish, and the devices follow both.
struct Text_input_wishes {
    bool ui = false;
    bool dialog = false;
};
extern Text_input_wishes text_input_wishes; // process-wide: the window's text input
void follow_text_input_wishes(platform::Input_devices* devices);
