// Quit signals and the shutdown deadline. The first SIGINT or SIGTERM asks for the orderly shutdown; a
// second one, or a shutdown that has not ended within shutdown_deadline_seconds of being asked for, ends
// the process at once (exit code 128 + the signal's number, or 1), with a line in the log that says so.
#pragma once

namespace platform {
class Window_system;
}

extern int shutdown_deadline_seconds; // 10

// Called first thing in main, before any thread starts: the signals are blocked in every thread and
// taken by a watcher thread instead, so that no thread is interrupted in the middle of its work.
void start_signal_watch();
// The pump the watcher wakes when a signal asks for the shutdown (any thread; nullptr: none).
void set_signal_watch_window_system(platform::Window_system* windows);
// The shutdown has begun (a quit signal, or the window closing): it must end within the deadline.
void arm_shutdown_deadline();
// The shutdown is over: the watcher stops (main, before it returns).
void end_signal_watch();
