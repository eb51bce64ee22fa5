/*
 * Tests small parts of the program's start separately: reading the module name, choosing the
 * threads, finding the locale, playing the intro videos and sharing a named mutex. Most tests run
 * a table of inputs through one function and print the failing row. The video logic runs against a
 * fake player with its own clock, so no real time passes; a real player is used only to see that
 * nothing starts without its program. The mutex test needs other processes, so two child bodies
 * are registered by name and report back through their exit status. The working folder, LANG and
 * the intro state belong to the whole process, so the tests that change them put them back.
 */
#include "program/src/driver/Intro_videos.h"
#include "program/src/driver/Named_mutex.h"
#include "program/src/driver/Program_entry.h"
#include "program/src/services/System_service.h"

#include "tests/support/Child_process.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

// The option counts only as the first characters, in lower case and followed by a space. Spaces
// around the name are dropped and inner ones stay; a refused name gives the same empty result as
// no option.
TEST(Start_up_command_line, OnlyALeadingSmSelectsAModuleThatStaysInsideModules) {
    const struct {
        const char* line;
        const char* module;
    } cases[] = {
        {"-sm Duzeza", "Duzeza"},
        {"-sm    My Module   ", "My Module"},
        {"-sm ", ""},
        {"-sm     ", ""},
        {"-smDuzeza", ""},
        {"-sm", ""},
        {"x -sm Duzeza", ""},
        {" -sm Duzeza", ""},
        {"-SM Duzeza", ""},
        {"-sm ../../etc", ""},
        {"-sm ..", ""},
        {"-sm a/b", ""},
        {"-sm a\\b", ""},
        {"-sm .hidden", ""},
        {"-sm a\tb", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(module_name_from_command_line(c.line), c.module) << '"' << c.line << '"';
    EXPECT_EQ(module_name_from_command_line(nullptr), "");
    // Letters alone are otherwise accepted, so it is the length that refuses this name.
    EXPECT_EQ(module_name_from_command_line(("-sm " + std::string(101, 'a')).c_str()), "");
}

// The rows follow the mask's value, not its number of processors: 3 and 5 both name two, yet only
// 5 gets the render thread, and 12 gets the loader while 7, with three, does not. Single threading
// turns both off, even for 15.
TEST(Start_up_threads, AffinityAndSingleThreadingDecideTheThreadModel) {
    const struct {
        std::uint64_t mask;
        int single;
        bool loader;
        bool render;
    } cases[] = {
        {1, 0, false, false}, {3, 0, false, false},  {7, 0, false, true},  {15, 0, true, true},
        {12, 0, true, true},  {15, 1, false, false}, {7, 1, false, false}, {5, 0, false, true},
    };
    Config options;
    for (const auto& c : cases) {
        options.force_single_threading = c.single;
        EXPECT_EQ(texture_loader_wanted(c.mask, options), c.loader) << c.mask << " " << c.single;
        EXPECT_EQ(render_thread_wanted(c.mask, options), c.render) << c.mask << " " << c.single;
    }
    EXPECT_NE(system_affinity_mask(), 0u) << "this process runs somewhere";
}

TEST(Start_up_locale, TurkishEnvironmentsGiveTheTurkishLocale) {
    const char* saved = std::getenv("LANG");
    // Copied because the pointer from getenv may no longer hold the old text once the environment
    // changes; afterwards the pointer only tells whether LANG was set.
    const std::string kept = saved ? saved : "";
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    const struct {
        const char* lang;
        int locale;
    } cases[] = {{"tr_TR.UTF-8", 1055}, {"en_GB.UTF-8", 1033}, {"de_DE.UTF-8", 0}, {"C", 1033}};
    for (const auto& c : cases) {
        ::setenv("LANG", c.lang, 1);
        EXPECT_EQ(environment_locale(), c.locale) << c.lang;
    }
    ::setenv("LC_ALL", "tr_TR", 1);
    ::setenv("LANG", "en_US", 1);
    EXPECT_EQ(environment_locale(), 1055) << "LC_ALL wins";
    ::unsetenv("LC_ALL");
    if (saved)
        ::setenv("LANG", kept.c_str(), 1);
    else
        ::unsetenv("LANG");
}

namespace {

// A player whose videos run as long as the test says, on a clock the test moves.
class Fake_player : public Intro_player {
  public:
    bool file_exists(const char* name) override { return files.count(name) > 0; }
    // Notes the attempt before it can fail, so a refused start still shows in the list of started
    // videos.
    bool start(const char* arguments) override {
        started.push_back(arguments);
        if (!can_start) return false;
        // The first video started gets the test's length, whichever file it is; a later one runs 1
        // s.
        running = started.size() == 1 ? first_runs_for : 1.0;
        return true;
    }
    // Moves the clock by the shorter of video and timeout: with 22500 ms, a 5 s video takes it
    // from 100 to 105.
    void wait(int timeout_ms) override {
        waits.push_back(timeout_ms);
        clock += std::min(running, timeout_ms / 1000.0);
    }
    double now() override { return clock; }

    std::set<std::string> files;
    bool can_start = true;
    double first_runs_for = 22.5;
    double clock = 100.0;
    double running = 0.0;
    std::vector<std::string> started;
    std::vector<int> waits;
};

} // namespace

// The second video needs a first one that ran longer than 15 s, or no first file; exactly 15 s is
// not enough. A first file that cannot be started ends the sequence with state 0, without trying
// the second.
TEST(Intro_videos, SecondVideoFollowsALongFirstOneOrAMissingOne) {
    const std::string first = intro_first_arguments;
    const std::string second = intro_second_arguments;
    const struct {
        const char* name;
        std::set<std::string> files;
        bool can_start;
        double first_runs_for;
        std::vector<std::string> started;
        std::vector<int> waits;
        int state;
    } cases[] = {
        {"both, first watched",
         {"grevlin.bik", "brimvester_intro.bik"},
         true,
         22.5,
         {first, second},
         {22500, 7300},
         2},
        {"both, first cut at 5 s", {"grevlin.bik", "brimvester_intro.bik"}, true, 5.0, {first}, {22500}, 1},
        {"first cut at exactly 15 s",
         {"grevlin.bik", "brimvester_intro.bik"},
         true,
         15.0,
         {first},
         {22500},
         1},
        {"only the second", {"brimvester_intro.bik"}, true, 0.0, {second}, {7300}, 2},
        {"none", {}, true, 0.0, {}, {}, 1},
        {"no player, both files", {"grevlin.bik", "brimvester_intro.bik"}, false, 0.0, {first}, {}, 0},
        {"no player, second only", {"brimvester_intro.bik"}, false, 0.0, {second}, {}, 1},
    };
    for (const auto& c : cases) {
        // The state is global and would otherwise carry over from the previous row.
        intro_video_state = intro_not_started;
        Fake_player player;
        player.files = c.files;
        player.can_start = c.can_start;
        player.first_runs_for = c.first_runs_for;
        play_intro_videos(player);
        EXPECT_EQ(player.started, c.started) << c.name;
        EXPECT_EQ(player.waits, c.waits) << c.name;
        EXPECT_EQ(intro_video_state, c.state) << c.name;
    }
    intro_video_state = intro_not_started;
}

TEST(Intro_videos, WithoutThePlayerProgramNothingStarts) {
    const std::string folder = make_temp_dir("intro");
    write_file(folder + "/grevlin.bik", "video");
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(folder.c_str()), 0);
    Process_intro_player player;
    // The file was written in lower case, so the lookup must ignore case.
    EXPECT_TRUE(player.file_exists("GREVLIN.BIK"));
    EXPECT_FALSE(player.start(intro_first_arguments));
    write_file(folder + "/binkplay.exe", "not executable");
    EXPECT_FALSE(player.start(intro_first_arguments));
    ASSERT_EQ(::chdir(previous), 0);
}

[[maybe_unused]] const bool mutex_held =
    register_child_body("named mutex held elsewhere", [](const std::string&) {
        Named_mutex other;
        bool e = false;
        // A failed create also exits with 1, so it cannot pass for a mutex that is held.
        std::exit(other.create("mutex_test", e) && !other.try_lock() ? 0 : 1);
    });
[[maybe_unused]] const bool mutex_free = register_child_body("named mutex free", [](const std::string&) {
    Named_mutex other;
    bool e = false;
    std::exit(other.create("mutex_test", e) && other.lock() ? 0 : 1);
});

TEST(Named_mutex, EveryProcessFindsTheSameMutexAndOnlyOneHoldsIt) {
    Named_mutex first;
    // Starts as true so that the check below proves create wrote false.
    bool existed = true;
    ASSERT_TRUE(first.create("mutex_test", existed));
    EXPECT_FALSE(existed);
    Named_mutex second;
    ASSERT_TRUE(second.create("mutex_test", existed));
    EXPECT_TRUE(existed) << "a second start finds it and still gets a handle";
    EXPECT_EQ(first.path(), second.path());

    ASSERT_TRUE(first.lock());
    const Child_result held = run_in_child_process("named mutex held elsewhere");
    EXPECT_EQ(held.exit_status, 0) << "another process cannot take it while it is held";
    first.unlock();
    const Child_result free = run_in_child_process("named mutex free");
    EXPECT_EQ(free.exit_status, 0);

    Named_mutex bad;
    EXPECT_FALSE(bad.create("../escape", existed));
    EXPECT_FALSE(bad.create("", existed));
    EXPECT_FALSE(bad.lock());
}
