/*
 * Gives the state shared by the frame step and main loop its start values, before any step runs.
 */
#include "program/src/shell/Frame_state.h"

int typed_character = -1;
std::atomic<bool> game_quit_requested{false};
double frame_time_record = 0.0;
float frame_time = 0.0f;
float render_frame_time = 0.0f;
std::int64_t last_frame_ticks = 0;
int frame_progress_code = 0;
std::atomic<int> quit_after_frames{0};
int frame_steps_run = 0;
int frames_handed_over = 0;
