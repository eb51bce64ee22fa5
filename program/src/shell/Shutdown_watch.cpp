#include "program/src/shell/Shutdown_watch.h"

#include "platform/window/Window.h"
#include "program/src/shell/Frame_step.h"
#include "qor/core/Engine_log.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <unistd.h>

int shutdown_deadline_seconds = 10;

namespace {

std::atomic<platform::Window_system*> wake_target{nullptr};
// Steady-clock nanoseconds by which the shutdown must be over; 0 while none was asked for.
std::atomic<long long> deadline_ns{0};
std::atomic<bool> watching{false};
// The watcher is detached, so that a return from main before the watch ends leaves nothing to join.
std::atomic<bool> watcher_running{false};

long long now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

sigset_t quit_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// Said on standard error and in the log; the log's lock may be held by a thread that hangs, so standard
// error comes first.
void say(const std::string& line) {
    std::fprintf(stderr, "sorvantel: %s", line.c_str());
    std::fflush(stderr);
    Engine_log.write_c_string(line.c_str());
}

[[noreturn]] void end_at_once(const std::string& line, int code) {
    say(line);
    std::fflush(nullptr);
    ::_exit(code);
}

const char* signal_name(int signal) {
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "signal";
}

void watch() {
    const sigset_t set = quit_signals();
    int signals_taken = 0;
    while (watching) {
        // Short slices, so that a deadline armed by the window closing and the end of the watch are seen.
        long long wait_ns = 200'000'000;
        const long long deadline = deadline_ns.load();
        if (deadline != 0) {
            const long long left = deadline - now_ns();
            if (left <= 0)
                end_at_once("The shutdown did not end within " + std::to_string(shutdown_deadline_seconds) +
                                " s: the program ends at once.\n",
                            1);
            wait_ns = std::min(wait_ns, left);
        }
        const timespec timeout{static_cast<time_t>(wait_ns / 1'000'000'000),
                               static_cast<long>(wait_ns % 1'000'000'000)};
        const int signal = ::sigtimedwait(&set, nullptr, &timeout);
        if (signal < 0) continue; // time-out or interrupted
        if (++signals_taken > 1)
            end_at_once(std::string("A second quit signal (") + signal_name(signal) +
                            "): the program ends at once.\n",
                        128 + signal);
        say(std::string("Quit signal (") + signal_name(signal) + "): the program shuts down.\n");
        game_quit_requested = true;
        arm_shutdown_deadline();
        if (platform::Window_system* windows = wake_target.load()) windows->wake_up();
    }
    watcher_running = false;
}

// Runs only where a thread has the signals unblocked (none of the program's own).
void on_quit_signal(int) {
    game_quit_requested = true;
}

} // namespace

void start_signal_watch() {
    std::signal(SIGINT, on_quit_signal);
    std::signal(SIGTERM, on_quit_signal);
    const sigset_t set = quit_signals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    deadline_ns = 0; // a window closed before the watch began (in-process tests) is no shutdown of it
    watching = true;
    watcher_running = true;
    std::thread(watch).detach();
}

void set_signal_watch_window_system(platform::Window_system* windows) {
    wake_target = windows;
}

void arm_shutdown_deadline() {
    long long expected = 0;
    deadline_ns.compare_exchange_strong(
        expected, now_ns() + static_cast<long long>(shutdown_deadline_seconds) * 1'000'000'000LL);
}

void end_signal_watch() {
    wake_target = nullptr;
    if (!watching.exchange(false)) return;
    while (watcher_running)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}
