#include "program/src/shell/Render_sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Whether another thread can take the lock right now.
bool free_for_others(qorLock& lock) {
    bool taken = false;
    std::thread other([&] {
        taken = lock.try_lock();
        if (taken) lock.unlock();
    });
    other.join();
    return taken;
}

int takes = 0;
int releases = 0;

} // namespace

TEST(Render_sync, LockIsRecursiveAndAReleaseReallyReleases) {
    qorLock lock;
    lock.lock();
    lock.lock();
    EXPECT_TRUE(lock.held_by_current_thread());
    EXPECT_FALSE(free_for_others(lock)) << "held twice";
    {
        qorLock_release released(lock);
        EXPECT_FALSE(lock.held_by_current_thread());
        EXPECT_TRUE(free_for_others(lock)) << "a release of a re-entered lock must let others in";
    }
    EXPECT_TRUE(lock.held_by_current_thread());
    lock.unlock();
    EXPECT_FALSE(free_for_others(lock)) << "both levels were taken back";
    lock.unlock();
    EXPECT_TRUE(free_for_others(lock));
    EXPECT_EQ(lock.release_all(), 0) << "nothing to give up when not held";
}

TEST(Render_sync, HooksRunOnTheOutermostTakeAndRelease) {
    qorLock lock;
    takes = releases = 0;
    lock.set_hooks([] { ++takes; }, [] { ++releases; });
    lock.lock();
    lock.lock();
    lock.unlock();
    EXPECT_EQ(takes, 1);
    EXPECT_EQ(releases, 0);
    const int levels = lock.release_all();
    EXPECT_EQ(levels, 1);
    EXPECT_EQ(releases, 1);
    lock.retake(levels);
    EXPECT_EQ(takes, 2);
    lock.unlock();
    EXPECT_EQ(releases, 2);
}

TEST(Render_sync, EventsAreManualResetAndTimeOut) {
    qorEvent event;
    EXPECT_FALSE(event.wait(20));
    std::thread setter([&] { event.set(); });
    EXPECT_TRUE(event.wait(wait_forever));
    setter.join();
    EXPECT_TRUE(event.wait(0)) << "stays set for every waiter";
    event.reset();
    EXPECT_FALSE(event.wait(0));

    frame_done_event.reset();
    frame_request_event.set();
    reset_render_events();
    EXPECT_TRUE(frame_done_event.is_set()) << "the first frame must not wait";
    EXPECT_FALSE(frame_request_event.is_set());
    EXPECT_FALSE(render_idle_event.is_set());
}

// The lock order is device_lock before render_list_lock: a thread that builds a frame under the list
// lock and needs the device gives the lists up meanwhile, so the render thread, which holds the device
// and waits for the lists, can finish; then the list lock is held as deep as before.
TEST(Render_sync, TakingTheDeviceLockGivesTheListLockUpMeanwhile) {
    render_list_lock.lock();
    render_list_lock.lock();
    std::atomic<bool> device_taken{false};
    std::atomic<bool> lists_taken{false};
    std::thread render([&] {
        device_lock.lock();
        device_taken = true;
        render_list_lock.lock();
        lists_taken = true;
        render_list_lock.unlock();
        device_lock.unlock();
    });
    while (!device_taken)
        std::this_thread::yield();
    device_lock.lock(); // with the lists kept, both threads would wait for ever
    EXPECT_TRUE(lists_taken);
    EXPECT_TRUE(render_list_lock.held_by_current_thread());
    render_list_lock.unlock();
    EXPECT_TRUE(render_list_lock.held_by_current_thread()) << "both levels are held again";
    render_list_lock.unlock();
    EXPECT_FALSE(render_list_lock.held_by_current_thread());
    device_lock.unlock();
    render.join();
}
