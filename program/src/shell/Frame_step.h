// The game's step of one frame, run by the main loop on the main thread: the application clock, the UI,
// input and sound, the network steps and the current game window, which drives everything else.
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

// Runs on the main thread in every step right after the current window's step: a driver that plays a
// player's part. The program has none of its own; a driver installs one before the program starts.
class Frame_step_observer {
  public:
    virtual ~Frame_step_observer() = default;
    virtual void after_window_step(float dt) = 0;
};

// Nobody watches the frame.
class No_frame_step_observer : public Frame_step_observer {
  public:
    void after_window_step(float) override {}
};

Frame_step_observer& frame_step_observer();
// The observer lives at least as long as it is installed.
void set_frame_step_observer(Frame_step_observer& observer);
void reset_frame_step_observer();

// One game step with the frame time of the application frame (seconds).
void game_frame_step(double frame_time_seconds);

// Screenshot and, in edit mode, the reloads on Ctrl+Shift+V.
void handle_developer_keys();
// Each reload clears and reads its data again and posts its line in red. Unless silent they do nothing
// without edit mode.
void reload_menu_variables(bool silent);
void reload_language_files();
void reload_skyboxes(bool silent);

// Puts the step's state back to the start (tests).
void reset_frame_step_state();
