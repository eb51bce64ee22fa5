/*
 * Carries work that needs the graphics device to the thread that draws. post_render_command queues
 * a command when the render thread is enabled and otherwise carries it out on the spot;
 * execute_render_command performs a command taken from the queue. A picture of a coming frame
 * passes through stages: noted, read from the back buffer, written to its file, and its result
 * kept until report_screenshot_results shows it. The rest serves waits between the two threads:
 * the named render step, the log lines about long waits, and questions the render thread has the
 * main thread ask.
 */
#include "program/src/shell/Render_command_queue.h"

#include "platform/gfx/Gfx.h"
#include "platform/window/Message_box.h"
#include "platform/system/User_folders.h"
#include "program/src/shell/Main_window.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Frame_state.h"
#include "program/src/shell/Render_sync.h"
#include "qor/core/App_globals.h"
#include "qor/core/App_host.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Module_settings.h"
#include "qor/core/Safe_format.h"
#include "qor/core/qorError.h"
#include "qor/core/qorThread.h"
#include "qor/render/Device_objects.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorGraphics_manager.h"
#include "qor/render/qorRender_device.h"
#include "qor/render/qorResource_manager.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

// Guarded by command_queue_lock.
std::vector<Render_command> render_command_queue;
qorString render_command_error_text;
std::atomic<int> drawn_frame_count{0};
int multisample_clear_count = 0;
bool scene_open = false;
qorIO_text_stream debug_text_stream;
qorIO_text_stream debug_text_shown_stream;
// Length of one waiting step, after which a long wait is reported; it does not end the wait.
int render_wait_timeout_ms = 5000;

namespace {

std::atomic<bool> device_reset_requested{false};

// What the render thread is doing, and since when (steady clock, ms): a stall report names it, since a
// thread held inside the graphics driver shows nowhere else.
std::atomic<const char*> current_render_step{"waiting for a frame"};
std::atomic<std::int64_t> render_step_since_ms{0};

// Screenshots saved by the render thread, waiting for the main thread to report them.
struct Screenshot_result {
    std::string path;
    bool saved;
};
// Guards screenshot_results, which is filled where pictures are saved and emptied by
// report_screenshot_results.
std::mutex screenshot_results_lock;
std::vector<Screenshot_result> screenshot_results;
int screenshot_counter = 0;

// Pictures due with the frame being drawn, written once it is complete; only the thread that runs
// render_frame touches them.
struct Frame_picture {
    std::string path;
    int format;
};
std::vector<Frame_picture> frame_pictures;
// Counts pictures from save_next_frame until their file has been written or has failed. Atomic,
// because asking and writing can happen on different threads.
std::atomic<int> frame_pictures_waiting{0};

// The back buffer read for a picture, written once the device is let go: encoding and writing a file
// takes long on a busy machine, and another thread may need the device meanwhile.
struct Read_picture {
    std::string path;
    int format = 0;
    bool frame_picture = true; // asked for with save_next_frame; otherwise the start option's
    bool read = false;         // the back buffer is in image
    platform::Gfx_image image;
};
std::mutex read_pictures_lock;
std::vector<Read_picture> read_pictures; // guarded by read_pictures_lock

bool read_back_buffer(platform::Gfx_image& image) {
    Main_window* app = main_window;
    return app && app->device && app->device->read_back_buffer(image) == platform::Gfx_status::ok;
}

void add_read_picture(Read_picture picture) {
    std::lock_guard<std::mutex> guard(read_pictures_lock);
    read_pictures.push_back(std::move(picture));
}

// The main effect is compiled on the device: without one there is none to make, and nothing fails.
int make_main_effect() {
    return render_device.device ? init_main_effect() : 0;
}

// A key without a translation is shown as it is, so the message is not empty.
const char* localised(const char* key) {
    const char* text = app_host().find_translation(key);
    return text ? text : key;
}

} // namespace

void report_screenshot(const std::string& path, bool saved) {
    if (!saved) {
        UI_manager.queue_message(qorString(localised("ui_screenshot_failed")), 0xFFFFFFFFu);
        return;
    }
    // Success is told only to players who turned on one of the verbose options; a failure, above,
    // is shown to everyone.
    if (!(config.verbose_damage || config.verbose_shot_difficulty || config.verbose_casualties ||
          config.verbose_experience))
        return;
    UI_manager.queue_message(safe_format(localised("ui_screenshot_taken_to_value"), {path.c_str()}),
                             0xFFFFFFFFu);
}

std::int64_t render_clock_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Keeps the pointer, not the text, so step must stay valid after the call, as a string literal
// does.
void enter_render_step(const char* step) {
    render_step_since_ms.store(render_clock_ms());
    current_render_step.store(step);
}

std::int64_t render_step_began_ms() {
    return render_step_since_ms.load();
}

// Whoever queued the command is no longer waiting for a result, so a failed device or effect step
// is fatal here, where post_render_command without a render thread returns the negative result
// instead.
bool execute_render_command(const Render_command& command) {
    Main_window* app = main_window;
    switch (command.code) {
    case directx_invalidate_device_objects:
        if (app && app->invalidate_device_objects() < 0) {
            render_command_error_text = "unable to invalidate device objects!";
            fatal_error("%s", render_command_error_text.c_str());
        }
        return false;
    case directx_restore_device_objects:
        if (app && app->restore_device_objects() < 0) {
            render_command_error_text = "unable to restore device objects!";
            fatal_error("%s", render_command_error_text.c_str());
        }
        return true;
    case directx_init_effect:
        if (make_main_effect() < 0) {
            render_command_error_text = "unable to initialize effect!";
            fatal_error("%s", render_command_error_text.c_str());
        }
        return false;
    // A texture that went away while its work waited left the work without an object.
    case directx_load_texture:
        if (command.value_b) execute_load_texture(command.value_b, command.value_c);
        return true;
    case directx_create_render_target:
        if (command.value_b) execute_create_render_target(command.value_b);
        return true;
    case directx_release_texture:
        if (command.value_b) execute_release_texture(command.value_b);
        return false;
    case directx_save_screenshot: {
        // A positive value_c marks a picture from save_next_frame. It is only noted here, because
        // the frame is not complete yet; finish_frame_pictures reads it. Other screenshots take
        // the back buffer as it stands now.
        if (command.value_c > 0) {
            frame_pictures.push_back({command.text.c_str(), command.value_a});
            return true;
        }
        const bool saved = save_back_buffer(command.text.c_str(), command.value_a);
        if (!saved) render_command_error_text = "unable to take screenshot!";
        // Taken after the file has been written, so that a slow disk does not hold up the thread
        // reporting results.
        std::lock_guard<std::mutex> guard(screenshot_results_lock);
        screenshot_results.push_back({command.text.c_str(), saved});
        return true;
    }
    case directx_load_effects:
        graphics_manager.load_effect_files();
        return false;
    case directx_rebind_techniques:
        execute_rebind_techniques();
        return false;
    case directx_relink_materials_and_reset:
        execute_relink_materials_and_reset();
        return false;
    case directx_recreate_device_objects:
        recreate_device_objects();
        return false;
    case directx_set_cursor:
        // One system cursor stands for both the window's and the device's.
        if (app && app->window_system) app->window_system->set_cursor_visible(command.value_c == 1);
        UI_manager.show_cursor(command.value_c == 1);
        return true;
    case directx_flush_marker:
        return true;
    case directx_run_task:
        // For this code value_b is the address of a function without arguments or result, not an
        // object.
        if (command.value_b) reinterpret_cast<void (*)()>(command.value_b)();
        return true;
    default:
        fatal_error("unhandled directx_call_type!?");
    }
}

// True while a picture must stay queued because the lists built so far are older than its request.
// A picture with value_c 12 waits at built_step 11 and may go at 12.
bool waits_for_newer_lists(const Render_command& command, int built_step) {
    return command.code == directx_save_screenshot && command.value_c > built_step;
}

// Call it once the frame is complete. When the frame was not drawn the pictures are still passed
// on, marked as unread, so that write_read_pictures reports them as failed and the waiting count
// goes down.
void finish_frame_pictures(bool drawn) {
    for (const Frame_picture& picture : frame_pictures) {
        Read_picture read;
        read.path = picture.path;
        read.format = picture.format;
        read.read = drawn && read_back_buffer(read.image);
        add_read_picture(std::move(read));
    }
    frame_pictures.clear();
}

void read_start_option_picture() {
    Read_picture read;
    read.path = screenshot_at_frame_path;
    read.format = static_cast<int>(platform::Image_file_format::png);
    // Keeps this picture out of the waiting count and out of the player's messages, since
    // save_next_frame did not ask for it.
    read.frame_picture = false;
    read.read = read_back_buffer(read.image);
    add_read_picture(std::move(read));
}

// Needs no device: the images are already in memory. The list is swapped out under the lock, so
// encoding and writing hold up neither a thread that adds pictures nor one that wants the device.
void write_read_pictures() {
    std::vector<Read_picture> pictures;
    {
        std::lock_guard<std::mutex> guard(read_pictures_lock);
        pictures.swap(read_pictures);
    }
    for (const Read_picture& picture : pictures) {
        const bool saved =
            picture.read &&
            platform::save_image(picture.path.c_str(),
                                 static_cast<platform::Image_file_format>(picture.format), picture.image);
        if (picture.frame_picture && !saved) render_command_error_text = "unable to take screenshot!";
        Engine_log.write_c_string(
            ((saved ? "Screenshot written: " : "Unable to write screenshot: ") + picture.path + "\n")
                .c_str());
        // The start option's picture was not counted, so it must not reach the decrement below.
        if (!picture.frame_picture) continue;
        {
            std::lock_guard<std::mutex> guard(screenshot_results_lock);
            screenshot_results.push_back({picture.path, saved});
        }
        // Lowered after the result is stored, so whoever sees the count reach 0 can already fetch
        // the results.
        --frame_pictures_waiting;
    }
}

// With the render thread enabled, 0 means only that the command is queued. Otherwise the device
// and effect commands return a negative number on failure, and a screenshot returns 1 when saved
// and 0 when not.
int post_render_command(const Render_command& command) {
    if (render_thread_enabled) {
        qorLock_guard guard(command_queue_lock);
        render_command_queue.push_back(command);
        return 0;
    }
    Main_window* app = main_window;
    switch (command.code) {
    case directx_invalidate_device_objects:
        return app ? app->invalidate_device_objects() : 0;
    case directx_restore_device_objects:
        return app ? app->restore_device_objects() : 0;
    case directx_init_effect: {
        const int result = make_main_effect();
        if (result < 0) render_command_error_text = "unable to initialize effect!";
        return result;
    }
    case directx_save_screenshot: {
        const bool saved = save_back_buffer(command.text.c_str(), command.value_a);
        if (!saved) render_command_error_text = "unable to take screenshot!";
        return saved ? 1 : 0;
    }
    default:
        execute_render_command(command);
        return 0;
    }
}

// Call it before the object goes away, so that no queued command uses its address afterwards. Only
// the three texture codes are compared, since value_b means something else in others, such as a
// function in directx_run_task.
void forget_render_commands_for(std::uintptr_t object) {
    if (!object) return;
    Threaded_lock_guard guard(command_queue_lock);
    // Emptied in place: a pass running the queue on this thread reads its records by index.
    for (Render_command& command : render_command_queue)
        if ((command.code == directx_load_texture || command.code == directx_create_render_target ||
             command.code == directx_release_texture) &&
            command.value_b == object)
            command.value_b = 0;
}

int screenshot_at_frame = 0;
std::string screenshot_at_frame_path;
std::atomic<int> lists_built_at_step{0};

const char* render_thread_step() {
    return current_render_step.load();
}

namespace {

// A Retry/Cancel question the render thread hands to the main thread.
struct Handed_question {
    // Guards the fields below. There is room for one question: pending means the main thread has
    // not picked it up, answered means retry is valid.
    std::mutex mutex;
    std::condition_variable changed;
    bool pending = false;
    bool answered = false;
    bool retry = false;
    std::string caption, text;
};

Handed_question& handed_question() {
    static Handed_question q;
    return q;
}

bool ask_here(const char* caption, const char* text) {
    return platform::ask_retry_cancel(caption, text, platform::Box_icon::error) ==
           platform::Box_answer::retry;
}

} // namespace

bool ask_retry_on_main_thread(const char* caption, const char* text) {
    // The main thread has to ask for itself: handed over, the question would wait for the very
    // thread that is waiting.
    if (!render_thread_enabled || current_thread_id() == main_thread_id()) return ask_here(caption, text);
    Handed_question& q = handed_question();
    std::unique_lock<std::mutex> lock(q.mutex);
    q.caption = caption;
    q.text = text;
    // Clears the answer to an earlier question, which would otherwise end the wait below at once.
    q.answered = false;
    q.pending = true;
    q.changed.notify_all();
    // A main thread that never comes back to its frame wait cannot answer: that counts as Cancel.
    if (!q.changed.wait_for(lock, std::chrono::minutes(10), [&] { return q.answered; })) {
        // Withdraws the question, so the main thread does not show a box nobody waits for any
        // more.
        q.pending = false;
        return false;
    }
    return q.retry;
}

// Meant for the main thread's frame wait. The texts are copied and the mutex released before the
// box opens, because the box stays up until the player answers and the render thread needs the
// mutex to give up its wait.
void answer_handed_question() {
    Handed_question& q = handed_question();
    std::string caption, text;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        if (!q.pending) return;
        q.pending = false;
        caption = q.caption;
        text = q.text;
    }
    const bool retry = ask_here(caption.c_str(), text.c_str());
    std::lock_guard<std::mutex> lock(q.mutex);
    q.retry = retry;
    q.answered = true;
    q.changed.notify_all();
}

namespace {

// Reports a main-thread wait on the render thread that has outlasted its first step: at once, then once
// a minute.
class Named_render_wait {
  public:
    // Keeps the pointer, so what must outlive the wait.
    explicit Named_render_wait(const char* what) : what_(what), began_(render_clock_ms()) {}
    ~Named_render_wait() {
        // 0 means nothing was reported: a wait that ended within its first step leaves no line in
        // the log.
        if (reported_at_ == 0) return;
        Engine_log.write_c_string(("The main thread has stopped waiting for " + std::string(what_) +
                                   " after " + std::to_string((render_clock_ms() - began_) / 1000) + " s.\n")
                                      .c_str());
    }
    Named_render_wait(const Named_render_wait&) = delete;
    Named_render_wait& operator=(const Named_render_wait&) = delete;
    // Called after each step that ran out. With steps of 5000 ms the first report comes at about 5
    // s and the next at about 65 s, when 60,000 ms have passed since the last one.
    void step_passed() {
        constexpr std::int64_t report_interval_ms = 60'000;
        const std::int64_t now = render_clock_ms();
        if (reported_at_ != 0 && now - reported_at_ < report_interval_ms) return;
        reported_at_ = now;
        Engine_log.write_c_string(("The main thread has been waiting for " + std::string(what_) + " for " +
                                   std::to_string((now - began_) / 1000) +
                                   " s; the DirectX thread has been " + render_thread_step() + " for " +
                                   std::to_string((now - render_step_began_ms()) / 1000) + " s.\n")
                                      .c_str());
    }

  private:
    const char* what_;
    std::int64_t began_;
    std::int64_t reported_at_ = 0;
};

} // namespace

// Returns only once the event has come, however long that takes; the timeout merely paces the
// reports.
void wait_for_render_event(qorEvent& event, const char* what) {
    Named_render_wait wait(what);
    while (!event.wait(render_wait_timeout_ms))
        wait.step_passed();
}

// Returns with the lock held; the caller unlocks it.
void take_lock_from_render_thread(qorLock& lock, const char* what) {
    Named_render_wait wait(what);
    lock.lock_in_steps(render_wait_timeout_ms, [&] { wait.step_passed(); });
}

// Remembers whether the lock was taken, so the destructor unlocks exactly then, even if
// render_thread_enabled has changed in between.
Named_device_lock::Named_device_lock(const char* what) : threaded_(render_thread_enabled) {
    if (threaded_) take_lock_from_render_thread(device_lock, what);
}

Named_device_lock::~Named_device_lock() {
    if (threaded_) device_lock.unlock();
}

// A negative result is possible only without the render thread; with it, a failure is fatal when
// the command runs.
int post_effect_init() {
    return post_render_command(Render_command{directx_init_effect, {}, 0, 0, 0});
}

void reload_effect_files() {
    // The effects are the device's: without one there are none to make again.
    if (!render_device.device) return;
    // The main effect is posted before the rebinding of techniques, so that in the queue it is
    // made first.
    if (effects_enabled) {
        if (post_effect_init() < 0) fatal_error("Unable to compile the effect file.");
        resource_manager.queue_rebind_techniques();
    }
    graphics_manager.queue_load_effects();
}

void post_device_reset() {
    // Queued in both modes: the next render_frame runs it.
    Threaded_lock_guard guard(command_queue_lock);
    render_command_queue.push_back(Render_command{directx_recreate_device_objects, {}, 0, 0, 0});
}

// Only raises a flag, which stays up until clear_device_reset_request, so several requests before
// then count as one. post_device_reset is what queues the work.
void request_device_reset() {
    device_reset_requested = true;
}

bool is_device_reset_requested() {
    return device_reset_requested;
}

void clear_device_reset_request() {
    device_reset_requested = false;
}

// The old device objects and render targets go before the window restores its own. Runs as a
// render command, on the thread that executes the queue.
void recreate_device_objects() {
    Main_window* app = main_window;
    // The renderer's device objects and the resources' render targets.
    renderer_invalidate_device_objects();
    resource_manager.release_device_textures();
    if (app) app->restore_device_objects();
}

// Reads and writes in one go on the calling thread. False, with no file written, when there is no
// path or the back buffer cannot be read.
bool save_back_buffer(const char* path, int format) {
    platform::Gfx_image image;
    if (!path || !read_back_buffer(image)) return false;
    return platform::save_image(path, static_cast<platform::Image_file_format>(format), image);
}

bool save_screenshot(const char* path, int format) {
    Render_command command;
    command.code = directx_save_screenshot;
    command.text = path;
    command.value_a = format;
    // With the render thread enabled, true only says that the picture was asked for; whether it
    // was saved comes later through report_screenshot_results.
    return post_render_command(command) != 0 || render_thread_enabled;
}

bool save_next_frame(const char* path, int format) {
    if (!path || !main_window || !main_window->device) return false;
    Render_command command;
    command.code = directx_save_screenshot;
    command.text = path;
    // With 10 steps run the picture waits for the lists of step 12. The lower bound of 1 keeps the
    // value positive, which is what marks a picture of a coming frame.
    command.value_a = format;
    // The step running now still builds on lists begun before this call: the one after it starts anew.
    command.value_c = std::max(frame_steps_run + 2, 1);
    // Raised before the command is queued, so the writer cannot lower the count first.
    ++frame_pictures_waiting;
    // Queued in both modes: the render_frame that draws the lists asked for writes it.
    Threaded_lock_guard guard(command_queue_lock);
    render_command_queue.push_back(command);
    return true;
}

int next_frame_pictures_waiting() {
    return frame_pictures_waiting.load();
}

// Ends in a slash so that a file name can be added directly; empty when the folder cannot be made.
std::string screenshot_folder_path() {
    const std::string folder = app_globals.user_folder() + "/Screenshots";
    if (!platform::make_folders(folder)) return {};
    return folder + "/";
}

// Counts up before returning, so the first number after a reset is 1.
int next_screenshot_number() {
    return ++screenshot_counter;
}

void report_screenshot_results() {
    std::vector<Screenshot_result> finished;
    {
        std::lock_guard<std::mutex> guard(screenshot_results_lock);
        // Swapped out under the lock, so the messages are queued while other threads can already
        // add new results.
        finished.swap(screenshot_results);
    }
    for (const Screenshot_result& r : finished)
        report_screenshot(r.path, r.saved);
}

// Also drops noted and read pictures and results not yet reported. frame_pictures has no lock, so
// no other thread may be running render_frame during this call.
void reset_screenshot_counter() {
    screenshot_counter = 0;
    frame_pictures.clear();
    frame_pictures_waiting = 0;
    {
        std::lock_guard<std::mutex> guard(read_pictures_lock);
        read_pictures.clear();
    }
    std::lock_guard<std::mutex> guard(screenshot_results_lock);
    screenshot_results.clear();
}
