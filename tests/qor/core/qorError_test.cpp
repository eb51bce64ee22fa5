/*
 * Checks how errors and warnings are formatted, shown and logged, and which thread may touch the
 * window. Fatal errors end the process, so their full course runs in child processes whose output
 * and exit status are compared. Warnings run in this process with a recording host and message
 * box, which append to one shared list, so that the order of calls can be checked too. The last
 * tests cover the log itself, including writes from several threads.
 */
#include "qor/core/qorError.h"

#include "platform/window/Message_box.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorThread.h"
#include "tests/support/Child_process.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Everything the reports did, in order: hook calls and boxes.
std::vector<std::string> events;
// Stands for the state of the cursor: the host below reports it and show_cursor changes it, so a
// test can see whether it is put back.
bool stored_cursor_visible = false;

// Records every call on the main window, the cursor and the message log.
struct Recording_report_host : Null_error_report_host {
    void set_main_window_visible(bool visible) override {
        events.push_back(visible ? "window shown" : "window hidden");
    }
    bool cursor_visible() override { return stored_cursor_visible; }
    void show_cursor(bool visible) override {
        stored_cursor_visible = visible;
        events.push_back(visible ? "cursor on" : "cursor off");
    }
    void post_game_message(const char* text, std::uint32_t colour) override {
        char line[600];
        // The colour is written as eight hex digits, as in "message FFFF0000 Invalid troop 12".
        format_text(line, sizeof line, "message %08X %s", colour, text);
        events.push_back(line);
    }
};

// Adds each box to the same list as the host's calls, so that their order shows. The icon is
// recorded only when it is the error icon.
struct Box_events : platform::Message_box_backend {
    void show(const platform::Message_box_request& r) override {
        events.push_back("box " + r.caption + ": " + r.text +
                         (r.icon == platform::Box_icon::error ? " (error)" : ""));
    }
};

std::string logged() {
    return Engine_log.buffer.c_str();
}

class Error_reports : public ::testing::Test {
  protected:
    // The list, the cursor state and the log are global, so each test has to start by clearing
    // them.
    void SetUp() override {
        events.clear();
        stored_cursor_visible = false;
        Engine_log.reset();
        platform::set_message_box_backend(&boxes);
    }
    void TearDown() override {
        // The backend is a member of this fixture and must be taken out before the fixture is
        // destroyed.
        platform::set_message_box_backend(nullptr);
        set_warning_lines_enabled(false);
        set_render_thread_id(0);
        Engine_log.reset();
    }
    Box_events boxes;
    Recording_report_host host;
    // Declared after host, so it is destroyed first and host is still alive at that moment.
    Scoped_error_report_host installed{host};
};

} // namespace

TEST(Format_text, CutsAtBufferSizeAndAlwaysTerminates) {
    char buffer[8];
    // Seven digits and the terminator fill the eight bytes exactly, which is not yet a cut. The
    // longer text below gives -1 and keeps its first seven characters.
    EXPECT_EQ(format_text(buffer, sizeof buffer, "%d", 1234567), 7);
    EXPECT_STREQ(buffer, "1234567");
    EXPECT_EQ(format_text(buffer, sizeof buffer, "%s", "123456789"), -1);
    EXPECT_STREQ(buffer, "1234567");
}

TEST(Format_text, TakesTheOtherPlatformsSixtyFourBitSizes) {
    // I64 is a size only inside a conversion: the width in "%5I64u" still applies, while the I64
    // after "%%" is plain text.
    const char* format = "%I64d|%I64x|%5I64u|100%%I64";
    char buffer[64];
    format_text(buffer, sizeof buffer, format, -5LL, 255ULL, 7ULL);
    EXPECT_STREQ(buffer, "-5|ff|    7|100%I64");
}

TEST(Fatal_error, MessageIsCutTo511Characters) {
    const std::string long_text(600, 'x');
    try {
        fatal_error("%s", long_text.c_str());
        FAIL() << "fatal_error returned";
    } catch (const Fatal_error_exception& e) {
        EXPECT_EQ(std::string(e.what()), std::string(511, 'x'));
    }
}

// The argument: "1" when another thread runs, then the log's path.
[[maybe_unused]] const bool fatal_end = register_child_body("fatal error", [](const std::string& argument) {
    // For "1/tmp/log.txt" the flag is '1' and the path "/tmp/log.txt". The argument must not be
    // empty.
    const bool other_thread_runs = argument[0] == '1';
    // Static because the local struct below uses it, which it could not do with an ordinary local
    // variable.
    static const std::string log_file = argument.substr(1);
    // Takes the handler away, so that fatal_error ends the process instead of throwing as in the
    // test above.
    set_fatal_error_handler(nullptr);
    struct Log_at_box : platform::Message_box_backend {
        void show(const platform::Message_box_request& r) override {
            // Reads the log from disk while the box is being shown, which proves that it was
            // written before.
            std::fprintf(stderr, "box %s: %zu chars; log: [%s]\n", r.caption.c_str(), r.text.size(),
                         read_file(log_file).c_str());
        }
    };
    static Log_at_box box;
    platform::set_message_box_backend(&box);
    // Writes the window and cursor calls to standard error; the cursor reads as hidden.
    struct Window_and_cursor_on_stderr : Null_error_report_host {
        void set_main_window_visible(bool v) override { std::fprintf(stderr, "window %d\n", v); }
        void show_cursor(bool v) override { std::fprintf(stderr, "cursor %d\n", v); }
    };
    static Window_and_cursor_on_stderr host;
    set_error_report_host(host);
    // Leaves a trace on standard output only if the process ends through the normal exit path.
    std::atexit([] { std::printf("|exit handlers ran"); });
    Engine_log.reset();
    // Written before the file is opened, so this text must reach the file as well.
    Engine_log.write_c_string("before the file was opened");
    Engine_log.open(log_file.c_str(), false);
    Engine_log.set_auto_flush(true);
    // This thread sleeps until the process ends. It is detached because destroying a joinable
    // thread object would terminate the program.
    if (other_thread_runs) std::thread([] { ::pause(); }).detach();
    fatal_error("%s", ("Bad " + std::string(600, 'x')).c_str());
});

// The real end of the process: log on disk before the box, the box, stdout, exit status 1; the
// normal exit path (exit handlers run) only while no other thread runs.
TEST(Fatal_error, EndsTheProcessAfterLoggingAndShowingTheBox) {
    const std::string dir = make_temp_dir("fatal");
    const std::string log_path = dir + "/qor_log.txt";
    const std::string text = "Bad " + std::string(600, 'x');
    // "Bad " takes 4 of the 511 characters, which leaves 507 of the 600 x.
    const std::string cut = text.substr(0, 511);
    for (bool other_thread_runs : {false, true}) {
        SCOPED_TRACE(other_thread_runs ? "another thread runs" : "one thread");
        const Child_result child =
            run_in_child_process("fatal error", (other_thread_runs ? "1" : "0") + log_path);
        EXPECT_EQ(child.exit_status, 1);
        const std::string log =
            "before the file was opened ERROR: " + cut + " \nThe program ends after this error.\n ";
        EXPECT_EQ(read_file(log_path), log);
        // One comparison covers the order: window hidden, cursor shown, then the box, with the
        // complete log already on disk.
        EXPECT_EQ(child.err, "window 0\ncursor 1\nbox QOR ERROR: 511 chars; log: [" + log + "]\n");
        EXPECT_EQ(child.out, "Error: " + cut + "\n" + (other_thread_runs ? "" : "|exit handlers ran"));
    }
}

[[maybe_unused]] const bool fatal_elsewhere =
    register_child_body("fatal error on another thread", [](const std::string&) {
        set_fatal_error_handler(nullptr);
        // Prints a line if the window is touched. The test compares standard error exactly, so
        // such a line would make it fail.
        struct Window_on_stderr : Null_error_report_host {
            void set_main_window_visible(bool) override { std::fprintf(stderr, "window touched\n"); }
        };
        static Window_on_stderr host;
        set_error_report_host(host);
        static platform::Recording_message_box_backend boxes;
        platform::set_message_box_backend(&boxes);
        // The error is raised on the second thread while the main thread waits in join; the whole
        // process is expected to end from there.
        std::thread([] { fatal_error("Loader failed: %d", 7); }).join();
    });

TEST(Fatal_error, OnAnotherThreadLeavesTheWindowAloneAndReportsOnStandardError) {
    const Child_result child = run_in_child_process("fatal error on another thread");
    EXPECT_EQ(child.exit_status, 1);
    EXPECT_EQ(child.err, "QOR ERROR: Loader failed: 7\n");
    EXPECT_EQ(child.out, "Error: Loader failed: 7\n");
}

TEST_F(Error_reports, WarningHidesTheWindowWhileTheBoxIsOpenThenRestoresIt) {
    // The cursor starts hidden, so it is switched on for the box and off again afterwards.
    show_warning("Low %s", "memory");
    const std::vector<std::string> expected = {
        "window hidden", "cursor on", "box QOR WARNING: Low memory (error)", "window shown", "cursor off"};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(logged(), "\nqor_warning:  Low memory ");
}

TEST_F(Error_reports, WarningFromAnotherThreadGoesToStandardErrorAndTheLog) {
    testing::internal::CaptureStderr();
    // Joined before the captured text is read, so the report is complete by then.
    std::thread([] { show_warning("texture %d missing", 3); }).join();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "QOR WARNING: texture 3 missing\n");
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(logged(), "\nqor_warning:  texture 3 missing ");
}

TEST_F(Error_reports, WarningLineDependsOnTheSwitchAndTheThread) {
    // In the last case the main thread is also registered as the render thread, and the line is
    // shown all the same. Only a separate render thread is refused.
    enum Caller { main_thread, render_thread, loader_thread, main_thread_without_render_thread };
    struct Case {
        bool switch_on;
        Caller caller;
        bool shown;
    };
    const Case cases[] = {
        {false, main_thread, false},
        {true, main_thread, true},
        {true, render_thread, false},
        {true, loader_thread, true},
        {true, main_thread_without_render_thread, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "switch " << c.switch_on << ", caller " << c.caller);
        events.clear();
        Engine_log.reset();
        set_warning_lines_enabled(c.switch_on);
        // Clears the id that an earlier row may have set; otherwise the render thread's row would
        // affect those after it.
        set_render_thread_id(0);
        auto post = [] { post_warning_line("Invalid %s %d", "troop", 12); };
        if (c.caller == main_thread || c.caller == main_thread_without_render_thread) {
            if (c.caller == main_thread_without_render_thread) set_render_thread_id(main_thread_id());
            post();
        } else {
            const bool is_render = c.caller == render_thread;
            std::thread([&] {
                // Set from inside the new thread, whose id is the one needed, and before the line
                // is posted.
                if (is_render) set_render_thread_id(current_thread_id());
                post();
            }).join();
        }
        if (c.shown) {
            EXPECT_EQ(events, std::vector<std::string>{"message FFFF0000 Invalid troop 12"});
            EXPECT_EQ(logged(), "\nqor_post_warning_line: Invalid troop 12 ");
        } else {
            // A line that is not shown is not logged either.
            EXPECT_TRUE(events.empty());
            EXPECT_EQ(logged(), "");
        }
    }
}

TEST_F(Error_reports, LogKeepsTextWrittenBeforeItsFileWasOpened) {
    const std::string path = make_temp_dir("log") + "/qor_log.txt";
    Engine_log.write_c_string("early");
    EXPECT_EQ(Engine_log.open(path.c_str(), false), 0);
    Engine_log.set_auto_flush(true);
    Engine_log.write_c_string("Starting new log file.\n").write_int(800);
    // Every piece is followed by a blank, the number too, and the text written before opening
    // comes first.
    EXPECT_EQ(read_file(path), "early Starting new log file.\n 800 ");
}

TEST_F(Error_reports, LogWritersOnSeveralThreadsProduceWholePieces) {
    constexpr int threads = 8, pieces = 500;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < pieces; ++i) {
                char piece[64];
                // Piece 41 of thread 3 is "t3-41-z", as 41 % 40 = 1. The longest has 7 + 39 = 46
                // characters and fits its buffer. No piece contains a blank, so each must come
                // back as one token.
                format_text(piece, sizeof piece, "t%d-%d-%s", t, i,
                            std::string(static_cast<std::size_t>(i % 40), 'z').c_str());
                Engine_log.write_c_string(piece);
            }
        });
    for (std::thread& w : writers)
        w.join();
    std::set<std::string> seen;
    qorString token;
    // Reading has to start at the beginning of the log, and only after all writers are joined.
    Engine_log.rewind();
    while (Engine_log.buffer.skip_blanks()) {
        Engine_log.buffer.read_token(token);
        seen.insert(token.c_str());
    }
    // There must be 8 * 500 = 4000 different tokens. With each expected piece found below, none
    // can be torn, merged or lost.
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(threads * pieces));
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < pieces; ++i)
            ASSERT_TRUE(seen.count("t" + std::to_string(t) + "-" + std::to_string(i) + "-" +
                                   std::string(static_cast<std::size_t>(i % 40), 'z')));
}
