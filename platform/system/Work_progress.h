// A count that long work moves on as it goes (a device object deleted, a resource pack freed, a step of
// the shutdown done), so that a watch over that work can tell a step that is slow (a loaded machine,
// software rendering under the sanitizers) from one that hangs.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace platform {

inline std::atomic<std::uint64_t> work_progress{0};
// Only the thread that does the watched work moves the count on (the main thread, which runs the
// shutdown): a render or loader thread that goes on with work of its own is no progress of it.
inline std::atomic<std::thread::id> work_progress_thread{};

inline void note_work_progress() {
    if (std::this_thread::get_id() == work_progress_thread.load(std::memory_order_relaxed))
        work_progress.fetch_add(1, std::memory_order_relaxed);
}

} // namespace platform
