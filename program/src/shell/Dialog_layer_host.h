// The program's dialogs inside its window (platform::Dialog_layer): null while there is none (no window
// that draws with OpenGL). Its events come first from the message pump, its frame is built in the frame
// step and drawn by the render pass after the UI.
#pragma once

namespace platform {
class Dialog_layer;
}

extern platform::Dialog_layer* game_dialog_layer;
