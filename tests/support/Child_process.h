// Child processes for the paths that end a process (a fatal error, a quit signal, an exit handler), and
// the owner of a process a test starts.
#pragma once

#include "tests/support/test_support.h"

#include <cerrno>
#include <csignal>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <utility>

// A body run in a child process, with the argument its caller gave.
using Child_body = void (*)(const std::string& argument);

// Registers a body under a name for run_in_child_process (at namespace scope, during static
// initialisation): `const bool registered = register_child_body("name", [](const std::string&) {...});`.
bool register_child_body(const char* name, Child_body body);

// Runs the body registered under name in a child process. The child is a fresh start of this test program
// that runs only that body, so that no thread of this process (a driver's worker, an earlier test's) holds
// a lock the child needs: a forked copy of a process with threads may find the allocator's lock taken
// forever. A body that returns ends the child with status 0; a child still running after 120 seconds is
// killed.
Child_result run_in_child_process(const char* name, const std::string& argument = {});

// The process a test started, owned until the test has waited for it: however the test ends (a failed
// assertion returns early, an exception unwinds), the owner kills what still runs and reaps it, so that
// nothing outlives its test holding a port, a display or a file the next test needs.
class Owned_child {
  public:
    Owned_child() = default;
    explicit Owned_child(pid_t pid) : pid_(pid) {}
    Owned_child(const Owned_child&) = delete;
    Owned_child& operator=(const Owned_child&) = delete;
    Owned_child(Owned_child&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
    Owned_child& operator=(Owned_child&& other) noexcept {
        if (this != &other) {
            end();
            pid_ = std::exchange(other.pid_, -1);
        }
        return *this;
    }
    ~Owned_child() { end(); }

    pid_t pid() const { return pid_; }
    // The caller reaps it itself from now on; the owner lets go before a wait that reaps, since a reaped
    // process id may soon name another process.
    pid_t release() { return std::exchange(pid_, -1); }
    // Kills it unless it has ended already, and reaps it.
    void end() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
};
