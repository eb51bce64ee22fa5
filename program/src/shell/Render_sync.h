// The events and locks that hand frames between the main thread and the render thread. They are used
// only while the render thread is enabled; without it every device call happens on the main thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

constexpr int wait_forever = -1;

// A manual-reset event: once set it stays set, releasing every waiter, until reset.
class qorEvent {
  public:
    explicit qorEvent(bool signalled = false) : signalled_(signalled) {}
    void set();
    void reset();
    // True when the event is set, at once or within timeout_ms (wait_forever: no limit).
    bool wait(int timeout_ms);
    bool is_set() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool signalled_;
};

// A recursive lock that knows its holder, so code can give it up completely and take it back with the
// same depth. Optional hooks run when a thread takes it first and when it lets it go last (the device
// lock binds the graphics device to its holder with them).
class qorLock {
  public:
    using Hook = void (*)();

    void lock();
    // As lock(), waiting step_ms at a time and calling waiting() after each step it is not had.
    template <class Waiting> void lock_in_steps(int step_ms, Waiting waiting);
    void unlock();
    bool try_lock();
    bool held_by_current_thread() const { return owner_.load() == std::this_thread::get_id(); }
    // Lets go of every level the calling thread holds (0 when it holds none) ...
    int release_all();
    // ... and takes them back.
    void retake(int levels);
    void set_hooks(Hook on_first_take, Hook on_last_release);

    qorLock() = default;
    // later: the lock that comes after this one in the lock order. A thread that holds it and takes
    // this one gives it up for the wait and takes it back, as deep as before, once it holds this one.
    explicit qorLock(qorLock* later) : later_(later) {}

  private:
    int begin_wait(); // the levels of the later lock given up for the wait
    void taken(int later_levels);

    std::timed_mutex mutex_;
    qorLock* const later_ = nullptr;
    std::atomic<std::thread::id> owner_{};
    int depth_ = 0; // touched by the holder only
    std::atomic<Hook> on_take_{nullptr};
    std::atomic<Hook> on_release_{nullptr};
};

template <class Waiting> void qorLock::lock_in_steps(int step_ms, Waiting waiting) {
    if (held_by_current_thread()) {
        ++depth_;
        return;
    }
    const int later_levels = begin_wait();
    while (!mutex_.try_lock_for(std::chrono::milliseconds(step_ms)))
        waiting();
    taken(later_levels);
}

class qorLock_guard {
  public:
    explicit qorLock_guard(qorLock& lock) : lock_(lock) { lock_.lock(); }
    ~qorLock_guard() { lock_.unlock(); }
    qorLock_guard(const qorLock_guard&) = delete;
    qorLock_guard& operator=(const qorLock_guard&) = delete;

  private:
    qorLock& lock_;
};

// Gives a lock up completely for the guard's lifetime, then takes it back as deep as before.
class qorLock_release {
  public:
    explicit qorLock_release(qorLock& lock) : lock_(lock), levels_(lock.release_all()) {}
    ~qorLock_release() { lock_.retake(levels_); }
    qorLock_release(const qorLock_release&) = delete;
    qorLock_release& operator=(const qorLock_release&) = delete;

  private:
    qorLock& lock_;
    int levels_;
};

// Set at start-up when the render thread runs; cleared when the window closes, after which every
// device call runs on the main thread again.
extern std::atomic<bool> render_thread_enabled; // process-wide: the render thread's
// The render thread loops while it is set.
extern std::atomic<bool> threads_keep_running; // process-wide: every worker thread's

extern qorEvent frame_request_event; // process-wide: the main thread has built a frame
extern qorEvent frame_done_event;    // process-wide: the render thread has taken the frame (starts set)
extern qorEvent render_idle_event;   // process-wide: the render thread is between passes

// Process-wide, as the threads are. The lock order: device_lock, then render_list_lock, then
// command_queue_lock. No thread takes a lock while it holds one that comes later. Taking device_lock while
// holding the list lock is allowed: the list lock is given up for the wait and taken back afterwards (see
// qorLock's constructor), which is safe because the render thread takes the lists only once the main thread
// has handed its frame over. command_queue_lock is held only for short looks at the queue or the debug text.
extern qorLock device_lock;        // every use of the graphics device
extern qorLock render_list_lock;   // the frame's render lists: held by the main thread while it builds
extern qorLock command_queue_lock; // the render command queue and the debug text hand-over

// Takes a lock only while the render thread is enabled (decided when the guard is made).
class Threaded_lock_guard {
  public:
    explicit Threaded_lock_guard(qorLock& lock) : lock_(render_thread_enabled ? &lock : nullptr) {
        if (lock_) lock_->lock();
    }
    ~Threaded_lock_guard() {
        if (lock_) lock_->unlock();
    }
    Threaded_lock_guard(const Threaded_lock_guard&) = delete;
    Threaded_lock_guard& operator=(const Threaded_lock_guard&) = delete;

  private:
    qorLock* lock_;
};

// The events back to their start: request and idle clear, done set.
void reset_render_events();
