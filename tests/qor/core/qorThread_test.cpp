#include "qor/core/qorThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include <limits.h>
#include <pthread.h>
#include <unistd.h>

namespace {

struct Thread_report {
    int thread_id = 0;
    std::string name;
    std::size_t stack_size = 0;
};

void report_thread(void* argument) {
    Thread_report* report = static_cast<Thread_report*>(argument);
    report->thread_id = current_thread_id();
    char name[64] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    report->name = name;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &report->stack_size);
        pthread_attr_destroy(&attributes);
    }
}

TEST(Thread_helpers, FirstThreadIdIsTheProcessId) {
    EXPECT_EQ(current_thread_id(), static_cast<int>(getpid()));
}

TEST(Thread_helpers, StartsNamedThreadWithItsStack) {
    struct Case {
        const char* name;
        std::size_t stack_size;
        const char* expected_name;
        std::size_t minimum_stack;
    };
    const Case cases[] = {
        {"DirectX Thread", 300000, "DirectX Thread", 300000},
        {"Texture Loader Thread", 0x40000, "Texture Loader ", 0x40000},   // the system keeps 15 characters
        {"tiny", 1, "tiny", static_cast<std::size_t>(PTHREAD_STACK_MIN)}, // raised to the minimum
    };
    for (const Case& c : cases) {
        Thread_report report;
        qorThread_handle handle = start_thread(report_thread, c.stack_size, &report, c.name);
        ASSERT_TRUE(handle.valid()) << c.name;
        ASSERT_EQ(wait_for_thread(handle), Wait_result::signalled) << c.name;
        EXPECT_EQ(report.name, c.expected_name);
        EXPECT_GE(report.stack_size, c.minimum_stack) << c.name;
        EXPECT_NE(report.thread_id, 0);
        EXPECT_NE(report.thread_id, current_thread_id());
    }
}

struct Gate {
    std::mutex mutex;
    std::condition_variable opened_signal;
    bool opened = false;
    std::atomic<bool> finished{false};

    void open() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            opened = true;
        }
        opened_signal.notify_all();
    }
};

void wait_at_gate(void* argument) {
    Gate* gate = static_cast<Gate*>(argument);
    std::unique_lock<std::mutex> lock(gate->mutex);
    gate->opened_signal.wait(lock, [gate] { return gate->opened; });
    lock.unlock();
    gate->finished = true; // last touch of the gate: the test may end it right after
}

TEST(Thread_helpers, WaitGivesUpOnAThreadThatDoesNotEnd) {
    Gate gate;
    qorThread_handle handle = start_thread(wait_at_gate, 0, &gate, "gate");
    ASSERT_TRUE(handle.valid());
    EXPECT_EQ(wait_for_thread(handle), Wait_result::timed_out);
    EXPECT_FALSE(gate.finished);

    gate.open();
    EXPECT_EQ(wait_for_thread(handle), Wait_result::signalled);
    EXPECT_TRUE(gate.finished);
    // An ended thread stays signalled.
    EXPECT_EQ(wait_for_thread(handle), Wait_result::signalled);
}

TEST(Thread_helpers, ThreadOutlivesItsHandle) {
    Gate gate;
    {
        qorThread_handle handle = start_thread(wait_at_gate, 0, &gate, nullptr);
        ASSERT_TRUE(handle.valid());
    }
    gate.open();
    while (!gate.finished)
        usleep(1000);
}

TEST(Thread_helpers, EmptyHandleFailsAtOnce) {
    EXPECT_EQ(wait_for_thread(qorThread_handle()), Wait_result::failed);
}

} // namespace
