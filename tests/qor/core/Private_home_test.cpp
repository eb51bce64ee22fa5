// Every test program runs in a home folder of its own: two started side by side get different homes, see
// nothing the other writes there, and each home goes with its program unless a test in it failed.
#include "tests/support/Child_process.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Names a folder that two checkers share. Each writes one file there, so each can tell when the
// other has started.
constexpr const char* meeting_variable = "SORV_TEST_HOME_MEETING";
// Only its presence counts: the check fails on purpose whenever the variable is set, whatever its
// value.
constexpr const char* fail_variable = "SORV_TEST_HOME_FAIL";
// Starts with "written-by-" like the checkers' own files, so the scan at the end of the check
// catches it as well.
constexpr const char* parent_marker = "written-by-the-starting-program";

// Two programs running at once have different process ids, so their marker names cannot collide.
std::string own_marker() {
    return "written-by-" + std::to_string(::getpid());
}

// Starts this test program on the check below, its standard output to out_path (its errors beside it),
// with extra variables.
Owned_child start_checker(const std::string& out_path, const std::vector<std::string>& extra) {
    // The link leads to the binary now running, so the child is this same test program whatever
    // folder it was started from.
    std::error_code ec;
    const std::string program = fs::read_symlink("/proc/self/exe", ec).string();
    if (ec) return {};
    std::vector<std::string> environment;
    // Copies the environment but drops inherited values of the two control variables, so that a
    // child sees one only when extra passes it.
    for (char** variable = environ; *variable; ++variable) {
        const std::string entry = *variable;
        if (entry.rfind(std::string(meeting_variable) + "=", 0) != 0 &&
            entry.rfind(std::string(fail_variable) + "=", 0) != 0)
            environment.push_back(entry);
    }
    environment.insert(environment.end(), extra.begin(), extra.end());
    // These pointers lead into the strings of environment, which must not grow or change from here
    // until the spawn.
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program_argument = program;
    // The filter keeps the child to the one check. Without it the child would also run the tests
    // that start checkers, and those would start more.
    std::string filter = "--gtest_filter=Private_home.IsEmptyOfOtherProgramsFiles";
    char* argv[] = {program_argument.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string err_path = out_path + ".err";
    ::posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    // posix_spawn returns an error number and 0 on success, so pid is used only when the result is
    // 0.
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    return Owned_child(spawned == 0 ? pid : -1);
}

// Takes the pid out of its owner and collects the process here. Gives -1 for a missing process, a
// failed wait or an end by signal, so a killed checker never looks like exit status 0.
int wait_for(Owned_child& child) {
    const pid_t pid = child.release();
    int status = 0;
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The home a checker reported on its standard output.
std::string reported_home(const std::string& out) {
    // For "home=/tmp/a\n" the tag is at 0 and the line end at 11, so 11 - 0 - 5 = 6 characters are
    // taken: "/tmp/a". Without a line end the count is huge and substr stops at the end of the
    // text.
    const std::string tag = "home=";
    const std::size_t at = out.find(tag);
    if (at == std::string::npos) return {};
    const std::size_t end = out.find('\n', at);
    return out.substr(at + tag.size(), end - at - tag.size());
}

} // namespace

// Run alone by the test below in programs of its own; in the suite it checks this program's own home.
TEST(Private_home, IsEmptyOfOtherProgramsFiles) {
    const char* home = std::getenv("SORVANTEL_HOME");
    ASSERT_NE(home, nullptr);
    ASSERT_TRUE(fs::is_directory(home)) << home;
    EXPECT_FALSE(fs::exists(fs::path(home) / parent_marker)) << home;
    // Written before the meeting, so that once both programs have arrived each one's file is
    // already in its home for the scan below to find.
    write_file((fs::path(home) / own_marker()).string(), "mine");
    // Printed and flushed before the remaining checks, so the starting program can read the path
    // even if one of them fails.
    std::printf("home=%s\n", home);
    std::fflush(stdout);
    // Started beside another checker: both are running before either looks at its home again.
    if (const char* meeting = std::getenv(meeting_variable)) {
        write_file((fs::path(meeting) / own_marker()).string(), home);
        // The steady clock keeps the limit of 60 seconds right even if the system time is changed
        // meanwhile.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        auto arrived = [&] {
            // This program's own file counts too, so two entries mean that the other one has
            // arrived.
            return std::distance(fs::directory_iterator(meeting), fs::directory_iterator{}) >= 2;
        };
        while (!arrived() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(arrived()) << "the other program never started";
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(home)) {
        const std::string name = entry.path().filename().string();
        // Any marker but this program's own, the starting program's included, shows that the home
        // is shared.
        EXPECT_FALSE(name.rfind("written-by-", 0) == 0 && name != own_marker())
            << "another program's file in this home: " << name;
    }
    // Comes last, when the home already holds a marker that the starting program can look for.
    if (std::getenv(fail_variable)) ADD_FAILURE() << "failed on request, to keep the home";
}

TEST(Private_home, TwoProgramsSideBySideShareNothingAndTheirHomesGoWithThem) {
    const char* own_home = std::getenv("SORVANTEL_HOME");
    ASSERT_NE(own_home, nullptr);
    // Gone again with this test, so that the check above, run in this program in any order, sees none.
    struct Marker {
        fs::path path;
        ~Marker() {
            std::error_code ec;
            fs::remove(path, ec);
        }
    } marker{fs::path(own_home) / parent_marker};
    write_file(marker.path.string(), "the starting program's");
    const std::string dir = make_temp_dir("side-by-side");
    const std::string meeting = dir + "/meeting";
    fs::create_directories(meeting);
    const std::string meeting_entry = std::string(meeting_variable) + "=" + meeting;

    // Both must be started before either is waited for: a checker alone would wait out its 60
    // seconds and fail.
    Owned_child first = start_checker(dir + "/first", {meeting_entry});
    Owned_child second = start_checker(dir + "/second", {meeting_entry});
    ASSERT_GT(first.pid(), 0);
    ASSERT_GT(second.pid(), 0);
    // The wait also makes sure that the output files are finished before they are read below.
    EXPECT_EQ(wait_for(first), 0) << read_file(dir + "/first");
    EXPECT_EQ(wait_for(second), 0) << read_file(dir + "/second");

    const std::string first_home = reported_home(read_file(dir + "/first"));
    const std::string second_home = reported_home(read_file(dir + "/second"));
    ASSERT_FALSE(first_home.empty());
    ASSERT_FALSE(second_home.empty());
    EXPECT_NE(first_home, second_home);
    EXPECT_NE(first_home, own_home);
    EXPECT_NE(second_home, own_home);
    // Looked at only after both programs have ended, as a home lasts as long as its program.
    EXPECT_FALSE(fs::exists(first_home)) << "a passing program's home outlived it";
    EXPECT_FALSE(fs::exists(second_home)) << "a passing program's home outlived it";
}

TEST(Private_home, AFailedProgramKeepsItsHome) {
    const std::string dir = make_temp_dir("failing");
    Owned_child checker = start_checker(dir + "/out", {std::string(fail_variable) + "=1"});
    ASSERT_GT(checker.pid(), 0);
    EXPECT_NE(wait_for(checker), 0);
    const std::string home = reported_home(read_file(dir + "/out"));
    ASSERT_FALSE(home.empty());
    ASSERT_TRUE(fs::is_directory(home));
    // The folder alone is not enough: the file the checker wrote must still be in it.
    bool marker_kept = false;
    for (const fs::directory_entry& entry : fs::directory_iterator(home))
        marker_kept |= entry.path().filename().string().rfind("written-by-", 0) == 0;
    EXPECT_TRUE(marker_kept) << "what the failed test wrote went with its home";
    EXPECT_NE(read_file(dir + "/out.err").find("its home is kept in " + home), std::string::npos);
    // A kept home stays until somebody removes it, so the test does that itself. The error code
    // keeps a failed removal from throwing.
    std::error_code ec;
    fs::remove_all(home, ec);
}
