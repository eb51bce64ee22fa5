/*
 * Implements the events and recursive locks through which the main and render threads wait for
 * each other. An event keeps its flag under a mutex, so a set made before the wait is not lost. A
 * lock pairs its mutex with an owner id and a depth; when it names a later lock, a blocking take
 * gives that one up, waits, then takes it back.
 */
#include "program/src/shell/Render_sync.h"

#include <chrono>

std::atomic<bool> render_thread_enabled{false};
std::atomic<bool> threads_keep_running{true};

qorEvent frame_request_event;
qorEvent frame_done_event{true};
qorEvent render_idle_event;
qorLock device_lock{&render_list_lock};
qorLock render_list_lock;
qorLock command_queue_lock;

void qorEvent::set() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        signalled_ = true;
    }
    changed_.notify_all();
}

void qorEvent::reset() {
    std::lock_guard<std::mutex> guard(mutex_);
    signalled_ = false;
}

bool qorEvent::wait(int timeout_ms) {
    std::unique_lock<std::mutex> guard(mutex_);
    if (timeout_ms < 0) {
        changed_.wait(guard, [this] { return signalled_; });
        return true;
    }
    return changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [this] { return signalled_; });
}

bool qorEvent::is_set() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return signalled_;
}

void qorLock::lock() {
    if (held_by_current_thread()) {
        ++depth_;
        return;
    }
    // Keeping the later lock while blocked here could deadlock with a holder of this lock that
    // wants the later one.
    const int later_levels = begin_wait();
    mutex_.lock();
    taken(later_levels);
}

int qorLock::begin_wait() {
    return later_ ? later_->release_all() : 0;
}

void qorLock::taken(int later_levels) {
    owner_.store(std::this_thread::get_id());
    depth_ = 1;
    if (Hook hook = on_take_.load()) hook();
    if (later_) later_->retake(later_levels);
}

bool qorLock::try_lock() {
    if (held_by_current_thread()) {
        ++depth_;
        return true;
    }
    if (!mutex_.try_lock()) return false;
    owner_.store(std::this_thread::get_id());
    depth_ = 1;
    if (Hook hook = on_take_.load()) hook();
    return true;
}

void qorLock::unlock() {
    if (!held_by_current_thread()) return; // not ours: nothing to give back
    if (--depth_ > 0) return;
    // The mutex is still held here, so no other thread can take the lock before the hook ends.
    if (Hook hook = on_release_.load()) hook();
    owner_.store(std::thread::id());
    mutex_.unlock();
}

int qorLock::release_all() {
    if (!held_by_current_thread()) return 0;
    const int levels = depth_;
    // At depth 1 the single unlock() is the last one: from depth 3 the lock is freed and 3
    // returned.
    depth_ = 1;
    unlock();
    return levels;
}

void qorLock::retake(int levels) {
    if (levels <= 0) return;
    lock();
    // lock() has counted one level: retake(3) reaches 1, then adds 2.
    depth_ += levels - 1;
}

void qorLock::set_hooks(Hook on_first_take, Hook on_last_release) {
    on_take_.store(on_first_take);
    on_release_.store(on_last_release);
}

void reset_render_events() {
    frame_request_event.reset();
    render_idle_event.reset();
    frame_done_event.set();
}
