// The state the frame step and the main loop share with the code they drive: the frame's clock, the typed
// character, the quit request, progress codes for crash reports, network roles and the frame counters.
// The step and the loop themselves are program/src/driver's.
#pragma once
#include "platform/window/Key_codes.h"

#include <atomic>
#include <cstdint>

// The longest frame the game is stepped by; a stall never moves the clock further in one frame.
constexpr float max_frame_time = 0.1f;

// Progress codes the step leaves in the mission before each stage, so that a fatal error report can tell
// where the frame was. In the order the step writes them.
constexpr int progress_frame_time = 49;
constexpr int progress_typed_character = 50;
constexpr int progress_ui_input = 51;
constexpr int progress_input_and_sound = 52;
constexpr int progress_receive = 53;
constexpr int progress_current_window = 54;
constexpr int progress_kick_queue = 55;
constexpr int progress_host_send = 46;
constexpr int progress_client_send = 47;
constexpr int progress_gamepad = 48;

// Network roles: a dedicated host has no player of its own (2); a host whose user plays has (3).
constexpr int network_role_none = 0;
constexpr int network_role_client = 1;
constexpr int network_role_dedicated_host = 2;
constexpr int network_role_host = 3;

// Key codes of the program's input code space that the shell's own keys use.

// The character last typed (WM_CHAR), handed to the UI manager by the next step; -1 when none waits.
extern int typed_character; // process-wide: the main loop's
// Set by game code (or a signal) to end the program; the frame turns it into a close of the main window.
extern std::atomic<bool> game_quit_requested; // process-wide: the main loop's
// The frame time the step was given, as the application frame measured it.
extern double frame_time_record; // process-wide: the main loop's
// This frame's time in seconds, capped at max_frame_time: one copy for game code, one for the renderer.
extern float frame_time;        // process-wide: the main loop's
extern float render_frame_time; // process-wide: the main loop's
// Ticks clock 0 advanced by in the last step.
extern std::int64_t last_frame_ticks; // process-wide: the main loop's
// The progress code written last (the mission keeps its own copy through the hook).
extern int frame_progress_code; // process-wide: for crash reports

// Once this many frames are drawn the game asks to quit (0: never); for unattended runs. The render
// thread draws no frame past it, so that the log's count is the number asked for.
extern std::atomic<int> quit_after_frames; // process-wide: the main loop's
// Frame steps run since start.
extern int frame_steps_run; // process-wide: the main loop's
// Frames handed to drawing since start (the render thread, or drawn at once without it).
extern int frames_handed_over; // process-wide: the main loop's
