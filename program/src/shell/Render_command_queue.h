// Device work asked for by game code: while the render thread runs it is queued as Render_command
// records and run by that thread before it draws the next frame; otherwise it runs at once. Also the
// main thread's named waits on the render thread, the device reset request and screenshots. The loop
// that runs the queue and draws (the render thread's body, the frame hand-over) is the driver's
// (program/src/driver/Render_loop.h).
#pragma once

class qorEvent;
class qorLock;

#include "qor/core/qorIO_Stream.h"
#include "qor/core/qorString.h"
#include "qor/render/Render_hooks.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct Render_command {
    std::int32_t code = 0;
    qorString text;             // code 8: the screenshot's path
    std::int32_t value_a = 0;   // code 8: the image file format (platform::Image_file_format)
    std::uintptr_t value_b = 0; // codes 5, 6, 7: the texture
    std::int32_t value_c = 0;   // code 5: the load option; code 13: 1 shows the cursor; code 8: when
                                // above 0, the picture is of the first frame drawn from lists built at
                                // this frame step or later (lists_built_at_step)
};

// In posting order; guarded by command_queue_lock while the render thread runs.
extern std::vector<Render_command> render_command_queue; // process-wide: the render thread's
// Set by a failing command; the text of the fatal error of a failing set-up command.
extern qorString render_command_error_text; // process-wide: the render thread's
// Frames drawn so far (logged at shutdown).
extern std::atomic<int> drawn_frame_count; // process-wide: the render thread counts, the main loop reads
// Non-zero once multisampling has been on in this run: the render thread then clears the colour buffer
// of every frame as well.
extern int multisample_clear_count; // process-wide: the render thread's
// Whether the scene of the device is open (between begin_scene and end_scene).
extern bool scene_open; // process-wide: the render thread's

// Game code's debug lines ("RENDERING REFLECTIONS;"): the buffer of debug_text_stream. The render
// side draws a copy, debug_text_shown_stream, handed over once a frame.
extern qorIO_text_stream debug_text_stream;       // process-wide: handed between threads
extern qorIO_text_stream debug_text_shown_stream; // process-wide: handed between threads

// How long the main thread waits for the render thread to take a frame before it flushes.
extern int render_wait_timeout_ms; // process-wide: the render thread's
// A picture of the back buffer is written to this path (PNG) when that drawn frame is complete, before it
// is shown (0: none).
extern int screenshot_at_frame;              // process-wide: a start option
extern std::string screenshot_at_frame_path; // process-wide: a start option
// The frame step (frame_steps_run) whose lists the main thread handed over last; stored before it lets
// the lists go, so a frame drawn after reading it is drawn from those lists or later ones.
extern std::atomic<int> lists_built_at_step; // process-wide: the render thread's

// Queues one record (threaded) or runs it at once and gives its result (otherwise).
int post_render_command(const Render_command& command);
// The texture work queued for the object (loads, target creations, releases) is dropped: the object is
// going away, and the queue would run it on freed memory.
void forget_render_commands_for(std::uintptr_t object);
// Runs one record; false when the frame of this pass may not be drawn after it.
bool execute_render_command(const Render_command& command);
// A picture waiting for lists newer than those built at built_step stays queued.
bool waits_for_newer_lists(const Render_command& command, int built_step);
// Reads the back buffer for the pictures due with the frame just drawn (or fails them when none can be
// drawn), under the device lock; write_read_pictures writes them.
void finish_frame_pictures(bool drawn);
// Reads the back buffer for the start option's picture (screenshot_at_frame_path, PNG).
void read_start_option_picture();
// Encodes and writes the pictures read since the last call, logs each and reports the asked-for ones.
// Needs no device: the render thread runs it after it has let the device go.
void write_read_pictures();
// The render thread's step now (for the stall report), and since when (render_clock_ms).
void enter_render_step(const char* step);
std::int64_t render_step_began_ms();
// The steady clock in milliseconds.
std::int64_t render_clock_ms();

// What the render thread is doing now ("presenting the frame"), for the stall report.
const char* render_thread_step();
// Main thread, threaded mode: the waits on the render thread that the caller cannot go on without (device
// work, a drawn frame). They have no end, but wait render_wait_timeout_ms at a time: once the first step has
// passed, the log names what the main thread waits for and what the render thread is doing, then again once
// a minute, and says when the wait ends. `what` completes "waiting for ...".
void wait_for_render_event(qorEvent& event, const char* what);
void take_lock_from_render_thread(qorLock& lock, const char* what);
// While the render thread runs, the main thread's device work holds device_lock, taken as
// take_lock_from_render_thread does; without it, nothing is taken.
class Named_device_lock {
  public:
    explicit Named_device_lock(const char* what);
    ~Named_device_lock();
    Named_device_lock(const Named_device_lock&) = delete;
    Named_device_lock& operator=(const Named_device_lock&) = delete;

  private:
    bool threaded_;
};
int post_effect_init();
// The effect file compiled again with its techniques bound again (effects on; a failure is fatal),
// then the post effects loaded again: the debug reload, and a module switched to for a join. Without a
// device there is nothing to reload.
void reload_effect_files();
void post_device_reset();
void request_device_reset();
bool is_device_reset_requested();
void clear_device_reset_request();
// Code 12: the device objects are released and restored without a device reset.
void recreate_device_objects();

// Saves the back buffer at path in the format (platform::Image_file_format). Without the render thread
// it saves at once and answers whether that worked; with it the save is queued, the answer is true, and
// the outcome is reported on the main thread later (report_screenshot_results).
bool save_screenshot(const char* path, int format);
// Main thread: a picture of the first frame drawn from lists built in a frame step that begins after this
// call, written (in the format) once that frame is drawn and before it is shown, so whatever this step
// changed is in it. False, and nothing asked for, when there is no device to draw with.
bool save_next_frame(const char* path, int format);
// Pictures asked for with save_next_frame and not written (or failed) yet.
int next_frame_pictures_waiting();
// A Retry/Cancel question of device work (true: Retry). Boxes are shown on the main thread only: the
// render thread hands the question over and waits while the main thread, waiting for its frame,
// asks it.
bool ask_retry_on_main_thread(const char* caption, const char* text);
// Main thread: asks a question the render thread handed over, if there is one.
void answer_handed_question();
bool save_back_buffer(const char* path, int format);
// "<documents>/<title>/Screenshots/", made when missing; empty when it cannot be made.
std::string screenshot_folder_path();
// The number of the next screenshot of this run (counting from 1).
int next_screenshot_number();
// Tells the player a screenshot failed, or where it was saved when a verbose option is on.
void report_screenshot(const std::string& path, bool saved);
// Main thread: reports the screenshots the render thread has finished since the last call.
void report_screenshot_results();
// Back to no screenshot taken or waited for in this run (tests).
void reset_screenshot_counter();
