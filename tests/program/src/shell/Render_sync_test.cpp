#include "program/src/shell/Render_sync.h"

#include <gtest/gtest.h>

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
