// Quit signals and the shutdown's watch. The first SIGINT or SIGTERM asks for the orderly shutdown; a
// second one ends the process at once (exit code 128 + the signal's number). A shutdown that makes no
// progress for shutdown_stall_seconds (a step that hangs), or that has not ended within
// shutdown_limit_seconds however it progresses, ends the process at once as well (exit code 1), with a
// line in the log that says so. Progress is what the shutdown's thread notes as it goes
// (platform::note_work_progress): a step done, a device object deleted, a resource pack freed; so a
// shutdown that is slow on a loaded machine or on software rendering runs to its end.
#pragma once

namespace platform {
class Window_system;
}

extern int shutdown_stall_seconds; // process-wide: 10
extern int shutdown_limit_seconds; // process-wide: 120

// Called first thing in main, before any thread starts: the signals are blocked in every thread and
// taken by a watcher thread instead, so that no thread is interrupted in the middle of its work. The
// calling thread is the one whose progress the watch counts.
void start_signal_watch();
// The pump the watcher wakes when a signal asks for the shutdown (any thread; nullptr: none).
void set_signal_watch_window_system(platform::Window_system* windows);
// The shutdown has begun (a quit signal, or the window closing): from now on it must progress, and end.
void arm_shutdown_deadline();
// The shutdown is over: the watcher stops (main, before it returns).
void end_signal_watch();
