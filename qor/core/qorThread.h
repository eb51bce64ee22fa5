// Thin thread helpers: every worker thread of the program is started, named and awaited the same way.
#pragma once

#include <cstddef>

using Thread_function = void (*)(void* argument);

struct qorThread_state;

// Owns one reference to a started thread. Dropping the handle never blocks: the thread runs on
// detached and cleans up after itself.
class qorThread_handle {
  public:
    qorThread_handle() = default;
    explicit qorThread_handle(qorThread_state* state) : state_(state) {}
    qorThread_handle(qorThread_handle&& other) noexcept : state_(other.state_) { other.state_ = nullptr; }
    qorThread_handle& operator=(qorThread_handle&& other) noexcept;
    qorThread_handle(const qorThread_handle&) = delete;
    qorThread_handle& operator=(const qorThread_handle&) = delete;
    ~qorThread_handle();

    bool valid() const { return state_ != nullptr; }
    qorThread_state* state() const { return state_; }

  private:
    qorThread_state* state_ = nullptr;
};

enum class Wait_result {
    signalled, // the thread has ended
    timed_out,
    failed // no thread behind the handle
};

// Longest wait of wait_for_thread, and how long wait_for_thread_end waits before it says it waits on.
constexpr int thread_wait_limit_ms = 2000;

// Starts function(argument) on a new thread that ends when the function returns. A stack size of 0
// takes the system default; others are raised to the system minimum and a whole number of pages.
// A name (may be null) is set before the function runs, cut to the 15 characters the system keeps.
// Gives an invalid handle when the system refuses the thread.
qorThread_handle start_thread(Thread_function function, std::size_t stack_size, void* argument,
                              const char* name = nullptr);

// Waits at most timeout_ms (0: only looks) for the thread to end.
Wait_result wait_for_thread(const qorThread_handle& handle, int timeout_ms = thread_wait_limit_ms);

// Waits until the thread has ended, however long that takes (returns at once without a thread). Once
// thread_wait_limit_ms have passed it logs "<name> has not ended after <limit> ms; waiting for it.",
// once. meanwhile (may be null) runs every few milliseconds while the thread is still running, for work
// the ending thread may be waiting on.
void wait_for_thread_end(const qorThread_handle& handle, const char* name, void (*meanwhile)() = nullptr);

// The operating system's id of the calling thread (equal to the process id on the first thread).
int current_thread_id();
