// On-demand loading between threads: requesters queue texture files, the loader thread (or the
// render frame, without it) reads them into memory, the render thread makes the device textures.
#include "platform/system/Path_resolver.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorError.h"
#include "qor/core/qorThread.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Texture_file.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorTexture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <new>
#include <thread>

namespace {

// The loader's wake-up: an auto-reset event, and the request to end.
struct Loader_state {
    // Guards signalled and stopping; running is atomic because it is read without this lock.
    std::mutex mutex;
    std::condition_variable woken;
    // Stays set until the loader takes it, so a wake-up sent while the loader is busy is not lost;
    // several of them merge into one pass.
    bool signalled = false;
    bool stopping = false;
    std::atomic<bool> running{false};
    qorThread_handle thread;
};
// Never destroyed: the resource manager, a global of another file, stops the thread at exit.
Loader_state& loader = *new Loader_state;

void wake_loader() {
    std::lock_guard<std::mutex> guard(loader.mutex);
    loader.signalled = true;
    loader.woken.notify_one();
}

// How many of the last entries a batch takes: 8 for 0, all for a negative count.
std::size_t batch_size(int count, std::size_t held) {
    // With 20 held, a count of 0 gives 8 and -1 gives 20; with 3 held, a count of 5 gives 3.
    const std::size_t n = count == 0 ? 8 : count < 0 ? held : static_cast<std::size_t>(count);
    return std::min(n, held);
}

// Reports a failure but returns normally: the request still goes on to the ready list, where
// missing data becomes texture_load_no_data.
void read_request_file(Texture_file_request& request) {
    std::FILE* file = std::fopen(platform::resolve_path(request.path.c_str()).c_str(), "rb");
    if (!file) {
        show_warning("Couldn't load \"%s\"", request.path.c_str());
        return;
    }
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    std::rewind(file);
    if (size < 0) size = 0;
    // The nothrow form turns a failed allocation into null, handled below, instead of an exception
    // on the loader thread.
    request.data.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size) + 1]);
    if (!request.data) {
        Engine_log.write_c_string("\nMEMORY ERROR!: InMemoryFileData: allocation failed!\n");
    } else {
        // The size is the count of bytes really read, which a short read makes smaller than the
        // file's.
        request.size = static_cast<std::int64_t>(
            std::fread(request.data.get(), 1, static_cast<std::size_t>(size), file));
    }
    std::fclose(file);
}

} // namespace

// Callers here hold queue_lock for the whole batch, file reading included, since the queue is
// indexed throughout and cut only at the end.
void load_pending_texture_files(int count) {
    auto& queue = resource_manager.ondemand_queue;
    const std::size_t n = batch_size(count, queue.size());
    const std::size_t first = queue.size() - n;
    // Newest first: of 10 entries a count of 0 reads 9 down to 2 and leaves 0 and 1 queued.
    for (std::size_t i = queue.size(); i-- > first;) {
        std::unique_ptr<Texture_file_request> request = std::move(queue[i]);
        read_request_file(*request);
        // Taken after the read and for one entry at a time, so the render thread does not wait on
        // this lock for a file.
        std::lock_guard<std::mutex> guard(resource_manager.ready_lock);
        resource_manager.ready_list.push_back(std::move(request));
    }
    queue.resize(first);
}

// Holds ready_lock for the whole batch, so the loader cannot append while entries are being taken
// from the end.
void create_ready_textures(int count) {
    std::lock_guard<std::mutex> guard(resource_manager.ready_lock);
    auto& ready = resource_manager.ready_list;
    const std::size_t n = batch_size(count, ready.size());
    const std::size_t first = ready.size() - n;
    for (std::size_t i = ready.size(); i-- > first;) {
        Texture_file_request& request = *ready[i];
        qorTexture* texture = request.texture;
        // A texture with texture_keep is made at full detail.
        const int skip = texture->has_flag(texture_keep) ? 0 : texture->levels_to_drop();
        int result = texture_load_no_data;
        std::string error;
        // A full image made again replaces the one before it.
        drop_device_texture(texture->full_texture);
        if (request.data && request.size > 0)
            result = create_device_texture(
                texture_device, request.data.get(), static_cast<std::size_t>(request.size),
                texture->has_flag(texture_cube_map), skip, texture->full_texture, error);
        if (result < 0)
            post_render_warning_line("Unable to open texture file %s (EDX%d)", request.path.c_str(), result);
        // Failed loads get the same state and join the same list as good ones; only the warning
        // tells them apart.
        texture->ondemand_state = ondemand_full;
        resource_manager.ondemand_loaded.push_back(texture);
        ready[i].reset();
    }
    ready.resize(first);
}

// With the thread running this only signals it and returns; otherwise the caller reads the whole
// queue itself before going on.
void start_texture_file_loading() {
    if (loader.running) {
        wake_loader();
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(resource_manager.queue_lock);
    if (!resource_manager.ondemand_queue.empty()) load_pending_texture_files(-1);
}

// Returns early once the queue is empty, which means the files are read, not that their textures
// exist. After the given rounds it returns even if requests remain.
void wait_for_texture_loader(int rounds) {
    if (!loader.running) return;
    for (int round = 0; round < rounds; ++round) {
        {
            // Released before the sleep, as the loader needs this lock to empty the queue.
            std::lock_guard<std::recursive_mutex> guard(resource_manager.queue_lock);
            if (resource_manager.ondemand_queue.empty()) return;
        }
        wake_loader();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void texture_loader_thread(void*) {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(loader.mutex);
            loader.woken.wait(lock, [] { return loader.signalled || loader.stopping; });
            // Tested before signalled, so a stop wins over a pending wake-up and leaves unread
            // requests in the queue.
            if (loader.stopping) return;
            loader.signalled = false;
        }
        // The loader's own mutex is already released here, so wake_loader does not block while
        // files are read.
        std::lock_guard<std::recursive_mutex> guard(resource_manager.queue_lock);
        if (!resource_manager.ondemand_queue.empty()) load_pending_texture_files(-1);
    }
}

bool start_texture_loader_thread() {
    if (loader.running) return true;
    {
        // Cleared before the thread starts: a stopping flag left from an earlier run would end the
        // new thread at once.
        std::lock_guard<std::mutex> guard(loader.mutex);
        loader.signalled = false;
        loader.stopping = false;
    }
    loader.thread = start_thread(texture_loader_thread, 0x40000, nullptr, "Texture Loader Thread");
    loader.running = loader.thread.valid();
    return loader.running;
}

void stop_texture_loader_thread() {
    if (!loader.running) return;
    {
        std::lock_guard<std::mutex> guard(loader.mutex);
        loader.stopping = true;
        loader.woken.notify_one();
    }
    // A batch under way finishes first, since stopping is tested only between batches. The caller
    // must not hold queue_lock, which the thread may need to get that far.
    wait_for_thread(loader.thread);
    loader.thread = qorThread_handle();
    loader.running = false;
}

bool texture_loader_running() {
    return loader.running;
}
