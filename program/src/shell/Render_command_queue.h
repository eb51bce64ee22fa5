// Device work asked for by game code: while the DirectX thread runs it is queued as Render_command
// records and run by that thread before it draws the next frame; otherwise it runs at once. Also the
// device-side frame, the DirectX thread's body, the frame hand-over and screenshots.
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

namespace platform {
class Gfx_font;
}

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
extern std::atomic<int> drawn_frame_count; // process-wide: the DirectX thread counts, the main loop reads
// Non-zero once multisampling has been on in this run: the DirectX thread then clears the colour buffer
// of every frame as well.
extern int multisample_clear_count; // process-wide: the render thread's
// Whether the scene of the device is open (between begin_scene and end_scene).
extern bool scene_open; // process-wide: the render thread's

// Game code's debug lines ("RENDERING REFLECTIONS;"): the buffer of debug_text_stream. The render
// side draws a copy, debug_text_shown_stream, handed over once a frame.
extern qorIO_text_stream debug_text_stream;       // process-wide: handed between threads
extern qorIO_text_stream debug_text_shown_stream; // process-wide: handed between threads

// How long the main thread waits for the DirectX thread to take a frame before it flushes.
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
// Runs the queued records; unless drain_only is set or a record forbade it, draws and presents a
// frame. 1 when a frame was presented.
int render_frame(bool drain_only);
// Runs the queued records without drawing; in threaded mode the frame then counts as done.
void drain_render_commands();
// The DirectX thread's body (argument unused).
void directx_thread_main(void* argument);
// Starts the DirectX thread (stack 300000 bytes) with fresh events and waits for its first, empty pass.
bool start_directx_thread();
// Ends the DirectX thread and waits until it has ended, answering the questions it hands over meanwhile
// (logged once it has taken 2 s); rendering stays on the calling thread.
void stop_directx_thread();

// Main thread, threaded mode: waits until the DirectX thread has taken the previous frame (at most
// render_wait_timeout_ms, then a flush and at most as long again each), then holds render_list_lock while
// the next frame is built ... False when the frame was not taken: the lock is not taken and no frame may
// be built. A stall is logged with what the DirectX thread is doing and for how long (at its start, then
// once a minute while it lasts), so a thread held in the graphics driver never leaves a silent wait.
bool wait_for_render_thread();
// What the DirectX thread is doing now ("presenting the frame"), for the stall report.
const char* render_thread_step();
// Main thread, threaded mode: the waits on the DirectX thread that the caller cannot go on without (device
// work, a drawn frame). They have no end, but wait render_wait_timeout_ms at a time: once the first step has
// passed, the log names what the main thread waits for and what the DirectX thread is doing, then again once
// a minute, and says when the wait ends. `what` completes "waiting for ...".
void wait_for_render_event(qorEvent& event, const char* what);
void take_lock_from_render_thread(qorLock& lock, const char* what);
// While the DirectX thread runs, the main thread's device work holds device_lock, taken as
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
// ... and hands that frame over: lets the list lock go and wakes the DirectX thread.
void hand_frame_to_render_thread();

int post_effect_init();
// The effect file compiled again with its techniques bound again (effects on; a failure is fatal),
// then the post effects loaded again: the debug reload, and a module switched to for a join.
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
// DirectX thread hands the question over and waits while the main thread, waiting for its frame,
// asks it.
bool ask_retry_on_main_thread(const char* caption, const char* text);
// Main thread: asks a question the DirectX thread handed over, if there is one.
void answer_handed_question();
bool save_back_buffer(const char* path, int format);
// "<documents>/<title>/Screenshots/", made when missing; empty when it cannot be made.
std::string screenshot_folder_path();
// Saves the next free "zrv<n>" in the module's screenshot folder and reports the outcome.
void take_screenshot();
// Main thread: reports the screenshots the DirectX thread has finished since the last call.
void report_screenshot_results();
// Back to no screenshot taken or waited for in this run (tests).
void reset_screenshot_counter();

// Draws debug text: lines end at ";" or a line feed, "<c: X...>" draws a run in the colour picked by
// X (b, g, r, y), starting at (2, 40) in 0xFF64FF64.
void draw_debug_text(const char* text, int length, platform::Gfx_font& font);
