// The render thread's command loop: the device-side frame that runs the render command queue
// (program/src/shell/Render_command_queue.h) and draws, the render thread's body, its start and stop, and
// the main thread's frame hand-over.
#pragma once

namespace platform {
class Gfx_font;
}

// Runs the queued records; unless drain_only is set or a record forbade it, draws and presents a
// frame, then writes the pictures due with it. 1 when a frame was presented.
int render_frame(bool drain_only);
// Runs the queued records without drawing; in threaded mode the frame then counts as done.
void drain_render_commands();
// The render thread's body (argument unused).
void directx_thread_main(void* argument);
// Starts the render thread (stack 300000 bytes) with fresh events and waits for its first, empty pass.
bool start_render_thread();
// The render thread writes a frame's pictures after it has let the device go. Called with device_lock
// held, so that no pass reads new ones: waits until the pictures already read are written.
void wait_for_picture_writes();
// Ends the render thread and waits until it has ended, answering the questions it hands over meanwhile
// (logged once it has taken 2 s); rendering stays on the calling thread.
void stop_render_thread();

// Main thread, threaded mode: waits until the render thread has taken the previous frame (at most
// render_wait_timeout_ms, then a flush and at most as long again each), then holds render_list_lock while
// the next frame is built ... False when the frame was not taken: the lock is not taken and no frame may
// be built. A stall is logged with what the render thread is doing and for how long (at its start, then
// once a minute while it lasts), so a thread held in the graphics driver never leaves a silent wait.
bool wait_for_render_thread();
// ... and hands that frame over: lets the list lock go and wakes the render thread.
void hand_frame_to_render_thread();

// Draws debug text: lines end at ";" or a line feed, "<c: X...>" draws a run in the colour picked by
// X (b, g, r, y), starting at (2, 40) in 0xFF64FF64.
void draw_debug_text(const char* text, int length, platform::Gfx_font& font);
