// The script debugger's window in the game: the debug menu's "Debug Mode Window" and "Set Debug Mode
// Folder", the frame step that shows the window while the Game asks for it, and the wait of a run
// stopped before a statement, which keeps only that window alive.
#pragma once

#include <optional>

class Script_debugger_dialog;
enum class Debugger_key;

namespace platform {
class Window_system;
}

// Sets the debugger's wait for a key.
void install_debug_window();
// The debug menu's "Debug Mode Window": the Game asks for the window (shown by the next frame).
void open_debug_window();
// The debug menu's "Set Debug Mode Folder": the folder dialog, over the game's dialog layer.
void choose_debug_folder();
// Each frame while a Game exists: opens the window (over the stored folder) once the Game asks for it,
// and takes it away once "Close" clears the request.
void update_debug_window();
// The window goes (tests, the end of the run).
void release_debug_window();
// The window while it exists, else null.
Script_debugger_dialog* debug_window();

// Takes every waiting window event: the number key 1-5 that went down, or leave when the program is
// asked to quit (the request stays for the main loop); the rest reach the dialogs in the window.
std::optional<Debugger_key> debugger_pump_messages(platform::Window_system& windows);
// What a stopped run waits in: pumps, and redraws only the debugger's window, until a key answers or
// debugging is switched off (leave).
Debugger_key debugger_wait_for_key();
