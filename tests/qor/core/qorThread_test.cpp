#include "qor/core/qorThread.h"

#include "qor/core/Engine_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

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

std::atomic<int> end_wait_meanwhile_runs{0};
void count_end_wait_meanwhile() {
    ++end_wait_meanwhile_runs;
}

std::string end_wait_log() {
    std::lock_guard<std::recursive_mutex> lock(Engine_log.lock);
    return Engine_log.buffer.c_str();
}

// A thread that outlasts the limit (a frame on a slow renderer, goodbyes on a busy machine): the wait says
// once that it waits on, does its meanwhile work, and returns only after the thread has ended. Here the
// thread ends a while after the line is in the log, so that a second line would have its chance (or after a
// minute, when the line never comes).
TEST(Thread_helpers, EndWaitOutlastsTheLimitSayingSoOnce) {
    const std::string line = "Late worker has not ended after 2000 ms; waiting for it.\n";
    Engine_log.reset();
    end_wait_meanwhile_runs = 0;
    Gate gate;
    qorThread_handle handle = start_thread(wait_at_gate, 0, &gate, "late");
    ASSERT_TRUE(handle.valid());
    std::atomic<bool> returned{false};
    std::thread releaser([&] {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (end_wait_log().find(line) == std::string::npos && !returned &&
               std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        gate.open();
    });
    wait_for_thread_end(handle, "Late worker", count_end_wait_meanwhile);
    const bool ended = gate.finished;
    returned = true;
    releaser.join();
    EXPECT_TRUE(ended) << "the wait returned while the thread ran";
    EXPECT_EQ(wait_for_thread(handle, 0), Wait_result::signalled);
    const std::string log = end_wait_log();
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line), log.rfind(line)) << "said once: " << log;
    EXPECT_GT(end_wait_meanwhile_runs, 0);
    Engine_log.reset();
}

// A thread that ends within the limit, or none at all, is waited for without a word in the log.
TEST(Thread_helpers, EndWaitWithinTheLimitSaysNothing) {
    Engine_log.reset();
    Gate gate;
    qorThread_handle handle = start_thread(wait_at_gate, 0, &gate, "prompt");
    ASSERT_TRUE(handle.valid());
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gate.open();
    });
    wait_for_thread_end(handle, "Prompt worker", count_end_wait_meanwhile);
    const bool ended = gate.finished;
    opener.join();
    EXPECT_TRUE(ended);
    wait_for_thread_end(qorThread_handle(), "No worker");
    EXPECT_EQ(end_wait_log(), "");
}

TEST(Thread_helpers, EmptyHandleFailsAtOnce) {
    EXPECT_EQ(wait_for_thread(qorThread_handle()), Wait_result::failed);
}

} // namespace
