// The owner of a process a test started: whatever still runs when its owner goes is killed and reaped,
// neither left running (holding a port) nor left a zombie; a process let go is the caller's.
#include "tests/support/Child_process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <utility>

extern char** environ;

namespace {

pid_t start_sleeper() {
    pid_t pid = -1;
    char name[] = "sleep", seconds[] = "600";
    char* argv[] = {name, seconds, nullptr};
    if (::posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ) != 0) return -1;
    return pid;
}

// Gone and reaped: no child of that id is left to wait for.
bool reaped(pid_t pid) {
    errno = 0;
    return ::waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

} // namespace

TEST(Owned_child, KillsAndReapsWhatStillRunsWhenItsOwnerGoes) {
    const pid_t pid = start_sleeper();
    ASSERT_GT(pid, 0);
    {
        const Owned_child owner(pid);
        EXPECT_EQ(owner.pid(), pid);
        EXPECT_EQ(::kill(pid, 0), 0) << "running while owned";
    }
    EXPECT_TRUE(reaped(pid));
}

TEST(Owned_child, OnlyTheLastOwnerEndsAMovedChild) {
    const pid_t pid = start_sleeper();
    ASSERT_GT(pid, 0);
    Owned_child first(pid);
    Owned_child second(std::move(first));
    EXPECT_EQ(first.pid(), -1);
    first.end(); // owns nothing: the child runs on
    EXPECT_EQ(::kill(pid, 0), 0);
    Owned_child third;
    third = std::move(second);
    EXPECT_EQ(third.pid(), pid);
    third.end();
    EXPECT_EQ(third.pid(), -1);
    EXPECT_TRUE(reaped(pid));
}

TEST(Owned_child, AReleasedChildIsLeftRunningForTheCallerToReap) {
    const pid_t pid = start_sleeper();
    ASSERT_GT(pid, 0);
    {
        Owned_child owner(pid);
        EXPECT_EQ(owner.release(), pid);
        EXPECT_EQ(owner.pid(), -1);
    }
    EXPECT_EQ(::kill(pid, 0), 0) << "still running after its owner went";
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}
