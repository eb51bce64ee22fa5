#include "program/src/driver/Shutdown_watch.h"

#include "platform/system/Work_progress.h"
#include "platform/window/Window.h"
#include "program/src/shell/Frame_state.h"
#include "qor/core/Engine_log.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <execinfo.h>
#include <sys/syscall.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

int shutdown_stall_seconds = 10;
int shutdown_limit_seconds = 120;

namespace {

std::atomic<platform::Window_system*> wake_target{nullptr};
// Steady-clock nanoseconds by which the shutdown must next progress; 0 while none was asked for. Armed
// once; after that only the watcher moves it.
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

// A hung shutdown says where every thread stands before the process ends, so that a hang seen once (on a
// loaded machine, under the sanitizers) can be found from its log alone.
const int stack_dump_signal = SIGRTMIN + 2;
std::atomic<int> stacks_dumped{0};

void write_all(const char* text) {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, text, left);
        if (written <= 0) return;
        text += written;
        left -= static_cast<std::size_t>(written);
    }
}

void on_stack_dump(int) {
    const int saved_errno = errno;
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_print_stack_trace();
#else
    void* frames[64];
    ::backtrace_symbols_fd(frames, ::backtrace(frames, 64), STDERR_FILENO);
#endif
    stacks_dumped.fetch_add(1);
    errno = saved_errno;
}

std::string thread_name(long tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%ld/comm", tid);
    char name[32] = {};
    if (FILE* file = std::fopen(path, "r")) {
        if (!std::fgets(name, sizeof name, file)) name[0] = 0;
        std::fclose(file);
    }
    name[std::strcspn(name, "\n")] = 0;
    return name;
}

// Whether a thread blocks the signal (a driver's worker threads block them all): it would never answer.
bool blocks_signal(long tid, int signal) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%ld/status", tid);
    FILE* file = std::fopen(path, "r");
    if (!file) return false;
    char line[128];
    unsigned long long blocked = 0;
    while (std::fgets(line, sizeof line, file))
        if (std::strncmp(line, "SigBlk:", 7) == 0) blocked = std::strtoull(line + 7, nullptr, 16);
    std::fclose(file);
    return signal >= 1 && signal <= 64 && (blocked >> (signal - 1) & 1ULL) != 0;
}

void dump_thread_stacks() {
    struct sigaction action = {};
    action.sa_handler = on_stack_dump;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(stack_dump_signal, &action, nullptr) != 0) return;
    {
        void* warm_up[1]; // loads the unwinder now, outside any handler
        ::backtrace(warm_up, 1);
    }
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return;
    const long self = ::syscall(SYS_gettid);
    using namespace std::chrono_literals;
    const auto dump_deadline = std::chrono::steady_clock::now() + 30s;
    while (const dirent* entry = ::readdir(tasks)) {
        const long tid = std::strtol(entry->d_name, nullptr, 10);
        if (tid <= 0 || tid == self) continue;
        const std::string header = "\nThread " + std::to_string(tid) + " (" + thread_name(tid) + "):\n";
        write_all(header.c_str());
        if (blocks_signal(tid, stack_dump_signal)) {
            write_all("(blocks signals: no stack)\n");
            continue;
        }
        const int before = stacks_dumped.load();
        if (::syscall(SYS_tgkill, ::getpid(), tid, stack_dump_signal) != 0) continue;
        // The first stack may take seconds (a sanitizer's symbolizer reading the debug information);
        // a thread that does not answer costs its own wait and the whole dump stays bounded.
        const auto thread_deadline = std::min(dump_deadline, std::chrono::steady_clock::now() + 10s);
        while (stacks_dumped.load() == before && std::chrono::steady_clock::now() < thread_deadline)
            std::this_thread::sleep_for(10ms);
        if (std::chrono::steady_clock::now() >= dump_deadline) break;
    }
    ::closedir(tasks);
}

[[noreturn]] void end_at_once(const std::string& line, int code, bool with_stacks = false) {
    say(line);
    if (with_stacks) dump_thread_stacks();
    std::fflush(nullptr);
    ::_exit(code);
}

const char* signal_name(int signal) {
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "signal";
}

long long seconds_ns(int seconds) {
    return static_cast<long long>(seconds) * 1'000'000'000LL;
}

void watch() {
    const sigset_t set = quit_signals();
    int signals_taken = 0;
    std::uint64_t seen_progress = platform::work_progress.load();
    long long armed_at = 0; // when the shutdown began, once the watcher has seen it armed
    while (watching) {
        // Short slices, so that a deadline armed by the window closing, the shutdown's progress and the
        // end of the watch are seen.
        long long wait_ns = 200'000'000;
        const long long now = now_ns();
        long long deadline = deadline_ns.load();
        const std::uint64_t progress = platform::work_progress.load();
        if (deadline != 0) {
            if (armed_at == 0) armed_at = deadline - seconds_ns(shutdown_stall_seconds);
            const long long limit = armed_at + seconds_ns(shutdown_limit_seconds);
            // Progress gives the next step the whole stall time again, never past the limit.
            if (progress != seen_progress) {
                const long long moved = std::min(now + seconds_ns(shutdown_stall_seconds), limit);
                if (deadline_ns.compare_exchange_strong(deadline, moved)) deadline = moved;
            }
            const long long left = std::min(deadline, limit) - now;
            if (left <= 0) {
                if (now >= limit)
                    end_at_once("The shutdown did not end within " + std::to_string(shutdown_limit_seconds) +
                                    " s: the program ends at once.\n",
                                1, true);
                end_at_once("The shutdown made no progress for " + std::to_string(shutdown_stall_seconds) +
                                " s: the program ends at once.\n",
                            1, true);
            }
            wait_ns = std::min(wait_ns, left);
        }
        seen_progress = progress;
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
    platform::work_progress_thread = std::this_thread::get_id();
    watching = true;
    watcher_running = true;
    std::thread(watch).detach();
}

void set_signal_watch_window_system(platform::Window_system* windows) {
    wake_target = windows;
}

void arm_shutdown_deadline() {
    long long expected = 0;
    deadline_ns.compare_exchange_strong(expected, now_ns() + seconds_ns(shutdown_stall_seconds));
}

void end_signal_watch() {
    wake_target = nullptr;
    if (!watching.exchange(false)) return;
    while (watcher_running)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}
