/*
 * Runs a function on a detached POSIX thread and lets others wait for its end without joining it.
 * start_thread allocates a state with two references, one for the handle it returns and one for
 * the running thread; thread_entry calls the function, then sets the ended flag under the mutex
 * and wakes the waiters. Waiting therefore touches nothing but that shared state, which stays
 * allocated while either side still holds its reference.
 */
#include "qor/core/qorThread.h"

#include "qor/core/Engine_log.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include <limits.h>
#include <pthread.h>
#include <unistd.h>

// Shared by the handle and the running thread; the last of the two to let go frees it.
struct qorThread_state {
    std::mutex mutex;
    std::condition_variable ended_signal;
    bool ended = false;
    // Starts at two because the handle and the thread each own one from birth; a failed start
    // deletes the state directly instead of counting down.
    std::atomic<int> references{2};
    Thread_function function = nullptr;
    void* argument = nullptr;
    char name[16] = {}; // the kernel keeps 15 characters and the terminator
};

namespace {

// fetch_sub gives the value before the subtraction, so whoever sees 1 was the last holder. The
// acquire-release order makes the other holder's writes visible before the delete.
void release(qorThread_state* state) {
    if (state->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete state;
}

void* thread_entry(void* raw) {
    qorThread_state* state = static_cast<qorThread_state*>(raw);
    if (state->name[0] != '\0') pthread_setname_np(pthread_self(), state->name);
    state->function(state->argument);
    {
        // The flag changes under the mutex so that a waiter cannot test it, miss the notification
        // and then go to sleep.
        std::lock_guard<std::mutex> lock(state->mutex);
        state->ended = true;
    }
    state->ended_signal.notify_all();
    // Must come after the notification, since it may free the condition variable.
    release(state);
    return nullptr;
}

std::size_t usable_stack_size(std::size_t requested) {
    const std::size_t minimum = static_cast<std::size_t>(PTHREAD_STACK_MIN);
    std::size_t size = requested < minimum ? minimum : requested;
    const long page = sysconf(_SC_PAGESIZE);
    if (page > 0) {
        const std::size_t p = static_cast<std::size_t>(page);
        // Rounds up to whole pages: with 4096-byte pages, 20000 becomes (20000 + 4095) / 4096 *
        // 4096 = 20480.
        size = (size + p - 1) / p * p;
    }
    return size;
}

} // namespace

qorThread_handle& qorThread_handle::operator=(qorThread_handle&& other) noexcept {
    // Without this test, assigning a handle to itself would give up its reference and leave it
    // empty.
    if (this != &other) {
        if (state_) release(state_);
        state_ = other.state_;
        other.state_ = nullptr;
    }
    return *this;
}

qorThread_handle::~qorThread_handle() {
    if (state_) release(state_);
}

qorThread_handle start_thread(Thread_function function, std::size_t stack_size, void* argument,
                              const char* name) {
    qorThread_state* state = new qorThread_state;
    state->function = function;
    state->argument = argument;
    if (name) {
        std::strncpy(state->name, name, sizeof state->name - 1);
        state->name[sizeof state->name - 1] = '\0';
    }

    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        delete state;
        return qorThread_handle();
    }
    // Nobody joins: waiting goes through the end signal, so the thread may outlive its handle.
    int failure = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (failure == 0 && stack_size != 0)
        failure = pthread_attr_setstacksize(&attributes, usable_stack_size(stack_size));
    pthread_t thread;
    if (failure == 0) failure = pthread_create(&thread, &attributes, thread_entry, state);
    pthread_attr_destroy(&attributes);
    if (failure != 0) {
        // No thread exists to drop the second reference, so the state is deleted rather than
        // released.
        delete state;
        return qorThread_handle();
    }
    return qorThread_handle(state);
}

Wait_result wait_for_thread(const qorThread_handle& handle, int timeout_ms) {
    qorThread_state* state = handle.state();
    if (!state) return Wait_result::failed;
    std::unique_lock<std::mutex> lock(state->mutex);
    // The predicate is tested before sleeping and after each wakeup: a thread that ended earlier
    // gives signalled at once, and a spurious wakeup does not count as an end.
    const bool ended = state->ended_signal.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                                    [state] { return state->ended; });
    return ended ? Wait_result::signalled : Wait_result::timed_out;
}

void wait_for_thread_end(const qorThread_handle& handle, const char* name, void (*meanwhile)()) {
    // Short slices keep the meanwhile work answered promptly; the clock, not a sum of slices, says when
    // the limit has passed, since a slice on a busy machine lasts longer than asked.
    constexpr int slice_ms = 10;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(thread_wait_limit_ms);
    bool said = false;
    while (wait_for_thread(handle, slice_ms) == Wait_result::timed_out) {
        if (meanwhile) meanwhile();
        if (!said && std::chrono::steady_clock::now() >= limit) {
            said = true;
            const std::string line = std::string(name) + " has not ended after " +
                                     std::to_string(thread_wait_limit_ms) + " ms; waiting for it.\n";
            Engine_log.write_c_string(line.c_str());
        }
    }
}

int current_thread_id() {
    return static_cast<int>(gettid());
}
