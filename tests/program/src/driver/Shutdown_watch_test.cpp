// Quit signals, each case in a child process of its own (the watcher ends the process it runs in): the
// first signal asks for the shutdown; a second one, a shutdown that stops progressing or one past its
// limit ends the process.
#include "program/src/driver/Shutdown_watch.h"

#include "platform/system/Work_progress.h"
#include "program/src/shell/Frame_state.h"
#include "tests/support/Child_process.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Waits at most 5 s for the watcher to turn a signal into a quit request.
bool quit_requested_soon() {
    for (int i = 0; i < 500 && !game_quit_requested; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return game_quit_requested;
}

// The argument names the two signals by number: "15 2".
[[maybe_unused]] const bool two_signals =
    register_child_body("two quit signals", [](const std::string& argument) {
        int first = 0, second = 0;
        if (std::sscanf(argument.c_str(), "%d %d", &first, &second) != 2) std::_Exit(92);
        game_quit_requested = false;
        start_signal_watch();
        ::kill(::getpid(), first);
        if (!quit_requested_soon()) std::_Exit(90);
        std::fprintf(stderr, "asked\n");
        ::kill(::getpid(), second);
        std::this_thread::sleep_for(std::chrono::seconds(20));
        std::_Exit(91);
    });

// Sleeps under the given name; with `deaf`, blocking every signal, as a graphics driver's workers do.
void start_sleeper(const char* name, bool deaf) {
    std::thread([name, deaf] {
        if (deaf) {
            sigset_t all;
            sigfillset(&all);
            ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
        }
        ::pthread_setname_np(::pthread_self(), name);
        std::this_thread::sleep_for(std::chrono::seconds(60));
    }).detach();
}

[[maybe_unused]] const bool hung_shutdown = register_child_body("hung shutdown", [](const std::string&) {
    shutdown_stall_seconds = 1;
    start_signal_watch();
    ::pthread_setname_np(::pthread_self(), "hung_main");
    // Threads that cannot answer come before one that can: they must not use up the dump's time.
    for (const char* name : {"deaf_1", "deaf_2", "deaf_3", "deaf_4"})
        start_sleeper(name, true);
    start_sleeper("late_sleeper", false);
    ::kill(::getpid(), SIGTERM);
    std::this_thread::sleep_for(std::chrono::seconds(20)); // a shutdown that hangs
    std::_Exit(91);
});

[[maybe_unused]] const bool closed_window =
    register_child_body("hung shutdown after the window closed", [](const std::string&) {
        shutdown_stall_seconds = 1;
        start_signal_watch();
        arm_shutdown_deadline();
        std::this_thread::sleep_for(std::chrono::seconds(20));
        std::_Exit(91);
    });

[[maybe_unused]] const bool shutdown_in_time =
    register_child_body("shutdown in time", [](const std::string&) {
        shutdown_stall_seconds = 1;
        start_signal_watch();
        ::kill(::getpid(), SIGTERM);
        if (!quit_requested_soon()) std::_Exit(90);
        end_signal_watch();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    });

// Notes progress on this thread every 100 ms for the given time.
void progress_for(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        platform::note_work_progress();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// The argument names the case: "slow" keeps progressing for three stall times and then ends; "stops"
// progresses for two stall times and then hangs; "elsewhere" hangs while another thread goes on with
// work of its own; "endless" progresses past the limit.
[[maybe_unused]] const bool progressing_shutdown =
    register_child_body("progressing shutdown", [](const std::string& argument) {
        shutdown_stall_seconds = 1;
        shutdown_limit_seconds = argument == "endless" ? 3 : 60;
        start_signal_watch();
        ::kill(::getpid(), SIGTERM);
        if (!quit_requested_soon()) std::_Exit(90);
        if (argument == "slow") {
            progress_for(std::chrono::milliseconds(3000));
            end_signal_watch();
            return;
        }
        if (argument == "stops") progress_for(std::chrono::milliseconds(2000));
        if (argument == "elsewhere") std::thread([] { progress_for(std::chrono::seconds(20)); }).detach();
        if (argument == "endless") progress_for(std::chrono::seconds(20));
        std::this_thread::sleep_for(std::chrono::seconds(20));
        std::_Exit(91);
    });

} // namespace

TEST(Shutdown_watch, TheFirstSignalAsksForTheShutdownAndASecondEndsTheProcessAtOnce) {
    const struct { int first, second; } cases[] = {{SIGTERM, SIGTERM}, {SIGINT, SIGTERM}, {SIGTERM, SIGINT}};
    for (const auto& c : cases) {
        const Child_result child = run_in_child_process("two quit signals", std::to_string(c.first) + " " +
                                                                                std::to_string(c.second));
        const std::string first = c.first == SIGINT ? "SIGINT" : "SIGTERM";
        const std::string second = c.second == SIGINT ? "SIGINT" : "SIGTERM";
        EXPECT_EQ(child.exit_status, 128 + c.second) << child.err;
        EXPECT_EQ(child.err, "sorvantel: Quit signal (" + first + "): the program shuts down.\nasked\n" +
                                 "sorvantel: A second quit signal (" + second +
                                 "): the program ends at once.\n");
    }
}

TEST(Shutdown_watch, AShutdownPastItsDeadlineEndsTheProcessAndOneInTimeDoesNot) {
    const Child_result late = run_in_child_process("hung shutdown");
    EXPECT_EQ(late.exit_status, 1) << late.err;
    const std::string said = "sorvantel: Quit signal (SIGTERM): the program shuts down.\n"
                             "sorvantel: The shutdown made no progress for 1 s: the program ends at once.\n";
    EXPECT_EQ(late.err.substr(0, said.size()), said) << late.err;
    // Then where the hung thread stands: its name and its stack, down to the sleep it hangs in.
    const std::size_t hung = late.err.find("(hung_main):\n");
    ASSERT_NE(hung, std::string::npos) << late.err;
    EXPECT_NE(late.err.find("sleep", hung), std::string::npos) << late.err;
    // A thread that blocks the signal is named and passed over; every thread after it still shows.
    EXPECT_NE(late.err.find("(deaf_4):\n(blocks signals: no stack)\n"), std::string::npos) << late.err;
    const std::size_t sleeper = late.err.find("(late_sleeper):\n");
    ASSERT_NE(sleeper, std::string::npos) << late.err;
    EXPECT_NE(late.err.find("sleep", sleeper), std::string::npos) << late.err;

    // The window closing starts the clock as well; a shutdown that ends in time stops the watch.
    const Child_result closed = run_in_child_process("hung shutdown after the window closed");
    EXPECT_EQ(closed.exit_status, 1) << closed.err;

    const Child_result in_time = run_in_child_process("shutdown in time");
    EXPECT_EQ(in_time.exit_status, 0) << in_time.err;
}

// A shutdown that is slow but keeps progressing runs to its end; one whose steps stop (or whose only
// progress is another thread's) ends after the stall time, and one that never ends at its limit.
TEST(Shutdown_watch, ProgressKeepsASlowShutdownGoingAndAStalledOrEndlessOneEnds) {
    const std::string asked = "sorvantel: Quit signal (SIGTERM): the program shuts down.\n";
    const std::string stalled =
        "sorvantel: The shutdown made no progress for 1 s: the program ends at once.\n";
    const struct {
        const char* argument;
        int exit_status;
        std::string said;
    } cases[] = {
        {"slow", 0, asked},
        {"stops", 1, asked + stalled},
        {"elsewhere", 1, asked + stalled},
        {"endless", 1, asked + "sorvantel: The shutdown did not end within 3 s: the program ends at once.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        const auto start = std::chrono::steady_clock::now();
        const Child_result child = run_in_child_process("progressing shutdown", c.argument);
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
                .count();
        EXPECT_EQ(child.exit_status, c.exit_status) << child.err;
        EXPECT_EQ(child.err.substr(0, c.said.size()), c.said) << child.err;
        if (c.exit_status == 0) {
            EXPECT_EQ(child.err, c.said);
        }
        // The stopped shutdown had progressed past a stall time: it was not ended before it stopped.
        if (std::string(c.argument) == "stops") {
            EXPECT_GE(seconds, 3) << child.err;
        }
    }
}
