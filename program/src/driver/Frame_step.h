// The game's step of one frame, run by the main loop on the main thread: the application clock, the UI,
// input and sound, the network steps and the current game window, which drives everything else.
#pragma once
#include "program/src/shell/Frame_state.h"

#include <atomic>
#include <cstdint>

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
