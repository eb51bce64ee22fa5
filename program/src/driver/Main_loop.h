// The heartbeat of the running program: the message pump, the idle-time frame with its hand-off to the
// render thread, lost devices and the frame limiter, the game's frame and render steps, its messages and
// debug menu, and the shutdown the closing window runs.
#pragma once

#include "program/src/driver/Application.h"
#include "program/src/shell/Frame_state.h"

#include <atomic>
#include <cstdint>
#include <string>

// The debug menu's commands.
constexpr int command_debug_window = 40022;
constexpr int command_debug_folder = 40024;
constexpr int command_restore_module_data = 40026;
constexpr int command_language_template = 40027;
constexpr int command_language_template_marked = 40028;
constexpr int command_lod_auto = 40029;
constexpr int command_lod_0 = 40031; // to command_lod_0 + 4
constexpr int command_lod_freeze = 40036;
constexpr int command_reset_postfx = 40037;

// The debug menu's level-of-detail override: -2 frozen, -1 automatic, 0-4 that level.
extern int lod_override; // process-wide: the main loop's
// The debug menu's post-effect reset toggle.
extern int reset_postfx; // process-wide: the main loop's
// A still screen is not drawn again: once a frame's lists match those of the frame drawn last, with no
// window event between, the frame step goes on but nothing is drawn, and the pump waits for the next
// event at most this long before the next step (so timers and the network still run).
constexpr int still_screen_wait_ms = 40;
// Whether the last frame was left undrawn because the screen is still.
bool screen_is_still();
// A window event came: the next frame is drawn whatever its lists hold.
void note_window_event();

// The pump: takes window events while the application is active (waits for them while it is not), and
// runs a frame whenever none waits. Gives the exit code of the quit event.
int run_main_loop(Application& app);

// One frame on the main thread; a negative result closes the window.
qorResult render_3d_environment(Application& app);

// Frames per second, once more than a second has passed.
void update_stats(Application& app);
// The local player's latest ping on the frame-time graph, which is drawn again.
void add_ping_sample();

// The game's frame: the frame step, the edit-mode keys and dialogs, achievements and the quit request.
qorResult game_frame_move(Application& app);
// The game's render step: hands the frame to the render thread, or draws it here.
qorResult game_render(Application& app);
// The game's share of the window procedure: typed characters and the debug menu. True when handled;
// every message then goes on to the frame's own procedure.
bool game_msg_proc(Application& app, const Window_message_data& message);
void debug_menu_command(int command);

// The shutdown order, run when the main window closes (the render thread already stopped).
void shutdown_game();

// Puts the loop's state back (tests).
void reset_main_loop_state();
