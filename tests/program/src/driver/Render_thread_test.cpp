#include "program/src/shell/Render_command_queue.h"
#include "program/src/driver/Render_loop.h"

#include "program/src/shell/Frame_state.h"
#include "platform/gfx/Gfx_textures.h"
#include "platform/system/User_folders.h"
#include "program/src/shell/Render_sync.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorThread.h"
#include "qor/render/Render_host.h"
#include "tests/program/src/driver/App_fixture.h"
#include "tests/support/test_support.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace {

std::atomic<int> frames_copied{0};
std::atomic<bool> hold_frames{false};
std::atomic<bool> copy_started{false};
std::atomic<bool> stall_frames{false}; // the frame goes on while set: a slow renderer
std::atomic<bool> in_frame{false};

// The program's hand-over of the graphics frame, as its render host does it: the frame copies the lists
// under their lock and lets the main thread go on before drawing. While stall_frames is set the frame
// waits before it takes the lists (a slow renderer); while hold_frames is set it keeps the frame (a stuck
// one).
class Copying_render_host : public Null_render_host {
  public:
    bool threaded() override { return render_thread_enabled.load(); }
    void enter_list_lock() override {
        in_frame = true;
        while (stall_frames)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        copy_started = true;
        render_list_lock.lock();
    }
    void leave_list_lock() override { render_list_lock.unlock(); }
    void reset_frame_done() override {
        if (!hold_frames) frame_done_event.reset();
    }
    // The frame is over before the main thread may see it done: a waiter woken by the event must find
    // in_frame already clear, however late this thread runs again after setting it.
    void set_frame_done() override {
        in_frame = false;
        if (!hold_frames) {
            ++frames_copied;
            frame_done_event.set();
        }
    }
};
Copying_render_host copying_render_host;

class Render_thread_test : public Application_test {
  protected:
    void SetUp() override {
        Application_test::SetUp();
        frames_copied = 0;
        hold_frames = false;
        stall_frames = false;
        set_render_host(copying_render_host);
        start_device();
        // The start-up makes the device before the thread runs; from here on it follows device_lock.
        app->device->release_current();
        ASSERT_TRUE(start_render_thread());
    }

    void TearDown() override {
        Application_test::TearDown();
        reset_render_host();
    }

    Render_target_probe targets;
};

} // namespace

TEST_F(Render_thread_test, FramesAreHandedOverAndDeviceWorkRunsOnTheRenderThread) {
    const int restores = app->restores;
    for (int frame = 0; frame < 5; ++frame) {
        wait_for_render_thread();
        EXPECT_TRUE(render_list_lock.held_by_current_thread());
        Render_command load;
        load.code = directx_create_render_target;
        load.value_b = targets.object(frame % 2);
        post_render_command(load);
        app->post_restore_device_objects();
        hand_frame_to_render_thread();
    }
    wait_for_render_thread();
    render_list_lock.unlock();
    EXPECT_GE(frames_copied, 5);
    EXPECT_NE(targets.creating_thread, 0);
    EXPECT_NE(targets.creating_thread, current_thread_id());
    EXPECT_EQ(app->restores, restores + 5);
    EXPECT_NE(app->restore_threads.back(), current_thread_id());

    // Device work of the main thread waits for the frame and takes the device from the render thread.
    gfx->take_journal();
    ASSERT_EQ(app->reset_3d_environment(), 0);
    EXPECT_EQ(count_lines(gfx->take_journal(), "reset "), 1);
    EXPECT_EQ(gfx->thread_breaches, 0) << "the device was used by a thread it was not bound to";
}

// The render thread drew without letting the frame go: the wait times out and flushes, and as the
// frame is still not taken the main thread builds nothing over the lists, says so once, and goes on
// once the frame is taken.
TEST_F(Render_thread_test, AStuckFrameIsFlushedReportedAndNotBuiltOver) {
    render_wait_timeout_ms = 50;
    ASSERT_TRUE(wait_for_render_thread());
    hold_frames = true;
    hand_frame_to_render_thread();
    Engine_log.reset();
    EXPECT_FALSE(wait_for_render_thread());
    EXPECT_FALSE(render_list_lock.held_by_current_thread()) << "the lists are still the render thread's";
    EXPECT_TRUE(render_command_queue.empty()) << "the flush waited for its marker to run";
    EXPECT_FALSE(wait_for_render_thread());
    hold_frames = false;
    frame_request_event.set();
    ASSERT_TRUE(wait_for_render_thread());
    EXPECT_TRUE(render_list_lock.held_by_current_thread());
    render_list_lock.unlock();
    const std::string log = Engine_log.buffer.c_str();
    const std::string stalled =
        "The DirectX thread has not taken the last frame yet: waiting for it before the "
        "next frame is built.\n";
    EXPECT_EQ(log.find(stalled), log.rfind(stalled)) << "once a stall: " << log;
    EXPECT_NE(log.find(stalled), std::string::npos) << log;
    EXPECT_NE(log.find("The DirectX thread has taken the frame: frames go on.\n"), std::string::npos) << log;
    EXPECT_EQ(gfx->thread_breaches, 0);
}

// A render thread held inside its frame (as in a graphics driver's wait) runs no command: the main
// thread's flush gives up after its wait, and the stall report says what the thread is doing and for
// how long, instead of a wait that never ends and says nothing.
TEST_F(Render_thread_test, AThreadHeldInsideItsFrameIsNamedAndTheWaitEnds) {
    render_wait_timeout_ms = 50;
    ASSERT_TRUE(wait_for_render_thread());
    stall_frames = true;
    hand_frame_to_render_thread();
    while (!in_frame)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Engine_log.reset();
    EXPECT_FALSE(wait_for_render_thread());
    EXPECT_FALSE(render_list_lock.held_by_current_thread());
    EXPECT_STREQ(render_thread_step(), "drawing the frame");
    const std::string log = Engine_log.buffer.c_str();
    EXPECT_NE(log.find("The DirectX thread has not taken the last frame yet"), std::string::npos) << log;
    EXPECT_NE(log.find("The DirectX thread has been drawing the frame for 0 s.\n"), std::string::npos) << log;
    stall_frames = false;
    ASSERT_TRUE(wait_for_render_thread());
    render_list_lock.unlock();
    EXPECT_NE(
        std::string(Engine_log.buffer.c_str()).find("The DirectX thread has taken the frame: frames go on."),
        std::string::npos);
}

// The main thread's waits that cannot end without the render thread (device work waits for the frame to
// be done, then for the device; a device reset and a drawn frame wait for the device) say what they wait on
// while a thread held inside its frame keeps them, and say when the wait is over, instead of waiting on
// silently.
TEST_F(Render_thread_test, DeviceWorkAndTheDeviceLockNameWhatTheyWaitOnWhileTheFrameIsHeld) {
    render_wait_timeout_ms = 50;
    struct Case {
        const char* what;
        const char* waiting; // the log's "waiting for ..."
        std::function<void()> wait;
    } cases[] = {
        {"a device reset", "the graphics device to reset it",
         [&] { EXPECT_EQ(app->reset_3d_environment(), 0); }},
        {"the frame", "the frame in the test",
         [] { wait_for_render_event(frame_done_event, "the frame in the test"); }},
        {"the device lock", "the device in the test",
         [] {
             take_lock_from_render_thread(device_lock, "the device in the test");
             device_lock.unlock();
         }},
        {"a guard of the device", "the device in the test's guard",
         [] { Named_device_lock guard("the device in the test's guard"); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_TRUE(wait_for_render_thread());
        stall_frames = true;
        hand_frame_to_render_thread();
        while (!in_frame)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Engine_log.reset();
        const std::string named = std::string("The main thread has been waiting for ") + k.waiting +
                                  " for 0 s; the DirectX thread has been drawing the frame for ";
        // The frame goes on only once the wait has named itself (or after a minute, for a wait that
        // never does).
        std::atomic<bool> done{false};
        std::thread renderer_release([&] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (!done && std::chrono::steady_clock::now() < deadline) {
                {
                    std::lock_guard<std::recursive_mutex> guard(Engine_log.lock);
                    if (std::string(Engine_log.buffer.c_str()).find(named) != std::string::npos) break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            stall_frames = false;
        });
        k.wait();
        done = true;
        renderer_release.join();
        EXPECT_FALSE(in_frame) << "the wait ended while the render thread still drew";
        const std::string log = Engine_log.buffer.c_str();
        EXPECT_NE(log.find(named), std::string::npos) << log;
        EXPECT_EQ(log.find(named), log.rfind(named)) << "once, not every step: " << log;
        EXPECT_NE(
            log.find(std::string("The main thread has stopped waiting for ") + k.waiting + " after 0 s.\n"),
            std::string::npos)
            << log;
    }
    ASSERT_TRUE(wait_for_render_thread());
    render_list_lock.unlock();
    EXPECT_EQ(gfx->thread_breaches, 0);
}

// A quit request does not sit out a slow frame: the wait goes back to the pump without flushing or
// reporting a stall, however long the wait would otherwise be.
TEST_F(Render_thread_test, AQuitRequestEndsTheWaitForASlowFrame) {
    ASSERT_TRUE(wait_for_render_thread());
    hold_frames = true;
    hand_frame_to_render_thread();
    render_wait_timeout_ms = 600'000;
    Engine_log.reset();
    game_quit_requested = true;
    EXPECT_FALSE(wait_for_render_thread());
    game_quit_requested = false;
    EXPECT_FALSE(render_list_lock.held_by_current_thread());
    EXPECT_EQ(std::string(Engine_log.buffer.c_str()), "");
    hold_frames = false;
    frame_request_event.set();
    ASSERT_TRUE(wait_for_render_thread());
    render_list_lock.unlock();
}

TEST_F(Render_thread_test, AFlushGivesUpTheListLockTheRendererNeeds) {
    wait_for_render_thread();
    render_list_lock.lock(); // held twice, as re-entered code would
    // A pass that waits for the render lists: the flush behind it only ends if the lock is really given up.
    copy_started = false;
    frame_request_event.set();
    while (!copy_started)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int before = frames_copied;
    EXPECT_TRUE(app->flush_render_commands(wait_forever));
    EXPECT_GT(frames_copied, before);
    EXPECT_TRUE(render_command_queue.empty());
    EXPECT_TRUE(render_list_lock.held_by_current_thread());
    render_list_lock.unlock();
    EXPECT_TRUE(render_list_lock.held_by_current_thread()) << "both levels are held again";
    render_list_lock.unlock();
    EXPECT_FALSE(render_list_lock.held_by_current_thread());
}

// The window closes while the render thread still draws a frame that outlasts every wait (llvmpipe on
// a busy machine): the stop waits for it, says so in the log, and returns only once the thread has
// ended. A stop that gave up left the thread drawing on, and then waiting at its event for ever, which
// kept the program from ending.
TEST_F(Render_thread_test, TheStopWaitsForAFrameStillBeingDrawn) {
    ASSERT_TRUE(wait_for_render_thread());
    stall_frames = true;
    in_frame = false;
    hand_frame_to_render_thread();
    while (!in_frame)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Engine_log.reset();
    const std::string waiting = "The DirectX thread has not ended after 2000 ms; waiting for it.\n";
    // The frame ends only once the stop has said that it waits for it (or has returned without).
    std::atomic<bool> stopped{false};
    std::thread renderer_release([&] {
        for (;;) {
            {
                std::lock_guard<std::recursive_mutex> guard(Engine_log.lock);
                if (std::string(Engine_log.buffer.c_str()).find(waiting) != std::string::npos) break;
            }
            if (stopped) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        stall_frames = false;
    });
    stop_render_thread();
    const bool still_drawing = in_frame;
    stopped = true;
    renderer_release.join();
    EXPECT_FALSE(still_drawing) << "the stop returned while the render thread was drawing";
    EXPECT_FALSE(render_thread_enabled);
    EXPECT_NE(std::string(Engine_log.buffer.c_str()).find(waiting), std::string::npos)
        << Engine_log.buffer.c_str();
    if (still_drawing) {
        // A thread given up on: let it end before the next test starts another.
        threads_keep_running = false;
        frame_request_event.set();
        while (in_frame)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        threads_keep_running = true;
    }
}

// The picture of the quit frame is encoded and written after the render thread has let the device go: the
// window's close, which takes the device, never waits for a slow write. Here the thread is held at the
// log line that follows its write (the log's lock is ours) while the device is taken; the close then
// waits for the line before it closes the log.
TEST_F(Render_thread_test, APictureIsWrittenWithTheDeviceLetGo) {
    const std::string path = make_temp_dir("quit_frame") + "/frame.png";
    ASSERT_TRUE(wait_for_render_thread());
    screenshot_at_frame = drawn_frame_count + 1;
    screenshot_at_frame_path = path;
    bool device_free = false;
    {
        std::unique_lock<std::recursive_mutex> log_held(Engine_log.lock);
        Engine_log.clear();
        hand_frame_to_render_thread();
        while (!platform::file_exists(path))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        device_free = device_lock.try_lock();
        if (device_free) device_lock.unlock();
    }
    EXPECT_TRUE(device_free) << "the device was held while the picture was written";
    app->msg_proc(Window_message_data(Window_message::close));
    const std::string log = log_text();
    const std::size_t written = log.find("Screenshot written: " + path + "\n");
    EXPECT_NE(written, std::string::npos) << log;
    EXPECT_LT(written, log.find("Exiting graphics manager... ")) << log;
    const std::string bytes = read_file(path);
    platform::Gfx_image image;
    std::string error;
    ASSERT_TRUE(platform::decode_image_file(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                            image, error))
        << error;
    EXPECT_GT(image.width, 0);
    screenshot_at_frame = 0;
    screenshot_at_frame_path.clear();
}

TEST_F(Render_thread_test, ClosingTheWindowMovesRenderingToTheMainThread) {
    wait_for_render_thread();
    hand_frame_to_render_thread();
    app->msg_proc(Window_message_data(Window_message::close));
    EXPECT_FALSE(render_thread_enabled);
    EXPECT_EQ(app->cleanups, 1);
    EXPECT_EQ(app->device, nullptr);
    EXPECT_EQ(app->window, nullptr);
    // Posters now run their executors at once.
    const int invalidates = app->invalidates;
    app->post_invalidate_device_objects();
    EXPECT_EQ(app->invalidates, invalidates + 1);
    platform::Window_event e;
    bool quit = false;
    while (windows.poll_event(e))
        quit = quit || (e.kind == platform::Event_kind::quit && e.code == 0);
    EXPECT_TRUE(quit);
}

// A question that device work on the render thread puts to the player (the effects' load asks whether
// to load a failed shader file again, qor/render/Post_effects.cpp) is shown by the main thread while it
// waits for that frame. The box here is answered "load again" once, then "give up" (the list runs out).
TEST_F(Render_thread_test, QuestionsOfDeviceWorkAreAskedOnTheMainThread) {
    static std::atomic<int> answers{0};
    static std::atomic<int> asking_thread{0};
    answers = 0;
    asking_thread = 0;
    boxes.answers = {platform::Box_answer::retry};
    void (*const ask_twice)() = [] {
        asking_thread = current_thread_id();
        answers += ask_retry_on_main_thread("earlyz.fxo", "Error loading earlyZ shaders!") ? 1 : 10;
        answers += ask_retry_on_main_thread("earlyz.fxo", "Error loading earlyZ shaders!") ? 1 : 10;
    };
    wait_for_render_thread();
    post_render_command(
        Render_command{directx_run_task, {}, 0, reinterpret_cast<std::uintptr_t>(ask_twice), 0});
    hand_frame_to_render_thread();
    // Both questions are asked in the frame that runs the task, and answered during this one wait.
    wait_for_render_thread();
    render_list_lock.unlock();
    EXPECT_EQ(answers, 11) << "load again from the list, then give up";
    EXPECT_NE(asking_thread, current_thread_id());
    ASSERT_EQ(boxes.questions.size(), 2u);
    EXPECT_EQ(boxes.questions[0].caption, "earlyz.fxo");
}
