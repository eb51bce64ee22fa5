// The program left running as a user runs it, without a frame limit: headless and in a window, with the
// render thread and on one thread, and each bundled scene in the viewer; then a TERM. Each run must end
// in order with exit code 0 and nothing for the sanitizers to report. The runs go side by side, each in
// its own copy of the program folder and its own home. Then rounds of windowed starts beside a copy killed
// while it saves: none may stay on its loading screen.
#include "tests/platform/gfx/Virtual_display.h"
#include "tests/program/src/app/Program_runner.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Soak_run {
    std::string name;
    std::vector<std::string> arguments;
    bool windowed = false;
    bool one_thread = false;
    int seconds = 0;     // the TERM comes after this long; 0: the run ends by itself (a frame limit)
    std::string options; // lines of its qor_config.txt
    Started_program started = {};
    // The log's line that says the run is under way.
    std::string running_line =
        arguments.size() > 1 && arguments[1] == "--scene" ? "Viewing scene " : "Finished All...";
};

Soak_run soak(const char* name, std::vector<std::string> arguments, bool windowed, bool one_thread,
              int seconds, const char* options = "") {
    return Soak_run{name, std::move(arguments), windowed, one_thread, seconds, options};
}

// A home of its own; with one_thread its options say force_single_threading = 1.
std::string home_for(const Soak_run& run) {
    const std::string home = make_temp_dir("soak_home");
    const std::string options = run.options + (run.one_thread ? "force_single_threading = 1\n" : "");
    if (!options.empty()) write_file(home + "/Documents/Sorvantel!/qor_config.txt", options);
    return home;
}

void start(Soak_run& run) {
    std::vector<std::string> environment{"SORVANTEL_HOME=" + home_for(run)};
    if (run.windowed) environment.insert(environment.end(), real_display.begin(), real_display.end());
    run.started = start_program(run.arguments, environment, private_program_copy("soak"));
}

int drawn_frames(const std::string& log) {
    const std::size_t at = log.find("\nFrame# : ");
    return at == std::string::npos ? -1 : std::atoi(log.c_str() + at + 10);
}

// What every run must leave: its exit code 0, the orderly shutdown in its log, no sanitizer report.
void expect_orderly_end(const Soak_run& run, const Program_run& result) {
    SCOPED_TRACE(run.name);
    const std::string log = log_text(run.started.executable);
    EXPECT_EQ(result.exit_status, 0) << result.output << "\n" << log;
    EXPECT_EQ(result.output.find("Sanitizer"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("runtime error:"), std::string::npos) << result.output;
    std::vector<std::string> shutdown = {"\nFrame# : ",
                                         "\nSaving options...  OK!\n ",
                                         "Exiting network manager...  OK!\n ",
                                         "Deleting resources...  OK!\n ",
                                         "Exiting physics manager...  OK!\n ",
                                         "Exiting graphics manager...  OK!\n ",
                                         "\nClosing log file...  OK!\n "};
    if (run.seconds > 0)
        shutdown.insert(shutdown.begin(), "Quit signal (SIGTERM): the program shuts down.\n ");
    expect_in_order(log, shutdown);
    EXPECT_EQ(log.find("the program ends at once"), std::string::npos) << log;
    EXPECT_GT(drawn_frames(log), 0) << log;
    if (run.seconds == 0) {
        EXPECT_EQ(drawn_frames(log), 600) << log;
    }
    if (run.one_thread) {
        EXPECT_NE(log.find("force_single_threading : 1"), std::string::npos);
    }
}

} // namespace

TEST(Program, KeepsRunningUntilTermWindowedHeadlessThreadedAndOnOneThread) {
    const bool windows = test_display::ensure_display().empty();
    std::vector<Soak_run> runs = {
        soak("headless", {"--headless"}, false, false, 30),
        soak("headless, one thread", {"--headless"}, false, true, 30),
    };
    if (windows) {
        runs.push_back(soak("window", {"--skip-launcher"}, true, false, 30));
        runs.push_back(soak("window, one thread", {"--skip-launcher"}, true, true, 30));
        for (const char* scene : {"scn_reed_village", "scn_ferry_crossing", "scn_forest_river"})
            runs.push_back(soak(scene, {"--skip-launcher", "--scene", scene}, true, false, 20));
        // The village once stopped the software renderer within 300 frames; a small window keeps the 600
        // frames quick.
        runs.push_back(soak("scn_reed_village, 600 frames",
                            {"--skip-launcher", "--scene", "scn_reed_village", "--quit-after-frames=600"},
                            true, false, 0,
                            "start_windowed = 1\ndisplay_width = 320\ndisplay_height = 240\n"));
    }
    const auto begun = std::chrono::steady_clock::now();
    for (Soak_run& run : runs)
        start(run);
    for (Soak_run& run : runs)
        ASSERT_GT(run.started.pid, 0) << run.name;

    // Each run's time counts from the moment it has the module loaded, or its scene built, however long
    // that took on a busy machine: a long step of the start-up (a scene's terrain and flora) would
    // otherwise be cut by the shutdown's deadline.
    std::vector<Program_run> results(runs.size());
    std::vector<std::chrono::steady_clock::time_point> running(runs.size());
    std::vector<bool> termed(runs.size(), false);
    for (std::size_t left = runs.size(); left > 0;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto now = std::chrono::steady_clock::now();
        left = 0;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            if (termed[i] || runs[i].seconds == 0) continue;
            if (running[i] == std::chrono::steady_clock::time_point{} &&
                (log_text(runs[i].started.executable).find(runs[i].running_line) != std::string::npos ||
                 now - begun > std::chrono::minutes(3)))
                running[i] = now;
            if (running[i] != std::chrono::steady_clock::time_point{} &&
                now - running[i] >= std::chrono::seconds(runs[i].seconds)) {
                ::kill(runs[i].started.pid, SIGTERM);
                termed[i] = true;
                continue;
            }
            ++left;
        }
    }
    // The shutdown has its own deadline of 10 s, and one past it dumps every thread's stack (at most 30 s);
    // the frame-limited run has its 600 frames to draw.
    for (std::size_t i = 0; i < runs.size(); ++i)
        results[i] = wait_for(runs[i].started, runs[i].seconds > 0 ? 60 : 240);
    for (std::size_t i = 0; i < runs.size(); ++i)
        expect_orderly_end(runs[i], results[i]);
    if (!windows) GTEST_SKIP() << "headless only: " << test_display::ensure_display();
}

// Windowed starts side by side on one display, each just after another copy was killed in the middle of
// its shutdown's saving: every start leaves its loading screen and draws its frames (a start that stays
// on the loading screen never reaches its frame limit, and is killed at the deadline). Rounds of three
// small windows beside the killed copy, on a machine the rounds themselves load.
TEST(Program, KeepsRunningWindowedStartsBesideACopyKilledWhileSaving) {
    if (const std::string no_display = test_display::ensure_display(); !no_display.empty())
        GTEST_SKIP() << no_display;
    constexpr int rounds = 8;
    constexpr int starts_per_round = 3;
    const char* small_window = "start_windowed = 1\ndisplay_width = 320\ndisplay_height = 240\n";
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Soak_run killed = soak("killed while saving", {"--skip-launcher"}, true, false, 0, small_window);
        start(killed);
        ASSERT_GT(killed.started.pid, 0);
        ASSERT_TRUE(wait_for_log_text(killed.started.executable, "Finished All...", 300))
            << log_text(killed.started.executable);
        std::vector<Soak_run> runs;
        for (int i = 0; i < starts_per_round; ++i)
            runs.push_back(soak("windowed start", {"--skip-launcher", "--quit-after-frames=120"}, true,
                                i == 2, 0, small_window));
        for (Soak_run& run : runs)
            start(run);
        // The copy shuts down, and dies while its options and achievements are being written.
        ::kill(killed.started.pid, SIGTERM);
        wait_for_log_text(killed.started.executable, "Saving options...", 60);
        ::kill(killed.started.pid, SIGKILL);
        wait_for(killed.started, 30);
        for (Soak_run& run : runs) {
            SCOPED_TRACE(run.name);
            const Program_run result = wait_for(run.started, 600);
            const std::string log = log_text(run.started.executable);
            EXPECT_EQ(result.exit_status, 0) << result.output << "\n" << log;
            EXPECT_EQ(drawn_frames(log), 120) << log;
            EXPECT_EQ(result.output.find("Sanitizer"), std::string::npos) << result.output;
        }
    }
}
