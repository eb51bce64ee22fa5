// A display for tests that need a real window and OpenGL: the one DISPLAY names when its server listens in
// this network namespace, or else an Xvfb server started for this test process and stopped when it ends.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/window/Window.h"

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace test_display {

// How long a server that accepted a connection may take to answer its set-up before the test gives up on
// it. Only a server that never answers reaches it: one that is merely slow under load answers well before.
inline constexpr int x_answer_timeout_ms = 60000;

// The first display number an Xvfb of ours asks for. Xvfb servers started with -displayfd and no number
// take no lock and each take :0 (or the next free in their own network namespace), unlinking one another's
// /tmp/.X11-unix/X0; numbers from here on stay clear of them.
inline constexpr int first_own_display = 10;
inline constexpr int own_display_count = 1000;

struct Server {
    pid_t pid = 0;
    int number = -1; // the display whose lock file this process holds
};

inline Server& server() {
    static Server running;
    return running;
}

inline std::string lock_path(int number) {
    return "/tmp/.X" + std::to_string(number) + "-lock";
}

// Claims a display number for the whole machine with the lock file every X server honours
// (/tmp/.X<n>-lock, the owner's pid in eleven characters): /tmp is shared by all network namespaces,
// the abstract X sockets are not, so the lock file is what keeps two namespaces off one number. The file is
// written whole under another name and linked in place, so that no reader meets it half written. A lock
// whose owner is gone is taken over.
inline bool claim_display(int number) {
    const std::string path = lock_path(number);
    const std::string draft = "/tmp/.tX" + std::to_string(number) + "-lock." + std::to_string(::getpid());
    const int fd = ::open(draft.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0444);
    if (fd < 0) return false;
    char owner[16];
    std::snprintf(owner, sizeof owner, "%10ld\n", static_cast<long>(::getpid()));
    const bool written = ::write(fd, owner, 11) == 11;
    ::close(fd);
    bool claimed = false;
    for (int attempt = 0; written && attempt < 2 && !claimed; ++attempt) {
        if (::link(draft.c_str(), path.c_str()) == 0) {
            claimed = true;
            break;
        }
        if (errno != EEXIST) break;
        char held[12] = {};
        const int lock = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (lock < 0) continue; // gone meanwhile: try again
        const bool read_whole = ::read(lock, held, 11) == 11;
        ::close(lock);
        const long pid = read_whole ? std::strtol(held, nullptr, 10) : 0;
        // An owner that is still running keeps its number; one that cannot be read is left alone too.
        if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) break;
        ::unlink(path.c_str());
    }
    ::unlink(draft.c_str());
    return claimed;
}

inline void release_display(int number) {
    if (number >= 0) ::unlink(lock_path(number).c_str());
}

inline void stop_server() {
    Server& running = server();
    if (running.pid > 0) {
        ::kill(running.pid, SIGTERM);
        int status = 0;
        while (::waitpid(running.pid, &status, 0) < 0 && errno == EINTR) {
        }
        running.pid = 0;
    }
    release_display(running.number);
    running.number = -1;
}

inline std::string find_program(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

// The number of a display on this machine (":n", ":n.s", "unix:n"), or -1 for one elsewhere or none.
inline int local_display_number(const std::string& display) {
    const std::size_t colon = display.rfind(':');
    if (colon == std::string::npos) return -1;
    const std::string host = display.substr(0, colon);
    if (!host.empty() && host != "unix") return -1;
    const std::string rest = display.substr(colon + 1);
    if (rest.empty() || rest[0] < '0' || rest[0] > '9') return -1;
    return static_cast<int>(std::strtol(rest.c_str(), nullptr, 10));
}

enum class X_answer { answers, not_here, silent };

// Whether an X server listening in this network namespace as display `number` answers a connection's
// set-up within timeout_ms. Xlib tries this abstract socket first and, when nobody listens on it, falls
// back to /tmp/.X11-unix/X<n>, which may belong to a server of another namespace: `not_here` says no
// server of ours is reachable under that number. A server that takes the connection and never answers
// (stopped, or stuck) is `silent`, where Xlib would wait for ever.
inline X_answer probe_x_server(int number, int timeout_ms) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return X_answer::not_here;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
    std::memcpy(address.sun_path + 1, name.data(), name.size()); // sun_path[0] == 0: abstract
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    const auto left_ms = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        return static_cast<int>(left.count() > 0 ? left.count() : 0);
    };
    X_answer answer = X_answer::silent;
    // A full backlog (EAGAIN) is a server that does not take connections: wait for room as for an answer.
    int connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
    while (connected != 0 && errno == EAGAIN && left_ms() > 0) {
        ::usleep(10000);
        connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
    }
    if (connected != 0) {
        answer = errno == EAGAIN ? X_answer::silent : X_answer::not_here;
    } else {
        // The set-up request: little-endian byte order, protocol 11.0, no authorisation.
        const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        if (::send(fd, setup, sizeof setup, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof setup)) {
            pollfd readable{fd, POLLIN, 0};
            int ready = 0;
            while ((ready = ::poll(&readable, 1, left_ms())) < 0 && errno == EINTR) {
            }
            unsigned char status = 0;
            // Any reply (accepted, refused, or asking for authorisation) is a server that answers.
            if (ready > 0 && ::recv(fd, &status, 1, 0) == 1)
                answer = X_answer::answers;
            else if (ready > 0)
                answer = X_answer::not_here; // closed at once: nobody serves it
        } else {
            answer = X_answer::not_here;
        }
    }
    ::close(fd);
    return answer;
}

// Starts Xvfb as display `number` (its lock already claimed); true once the server has announced that it
// accepts clients.
inline bool start_xvfb(const std::string& xvfb, int number) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return false;
    const std::string display = ":" + std::to_string(number);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return false;
    }
    if (pid == 0) {
        // The server dies with the test, however the test ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(1);
        ::close(ready[0]);
        ::fcntl(ready[1], F_SETFD, 0); // kept across exec: the server writes its number there
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        const std::string fd = std::to_string(ready[1]);
        // Xvfb writes the display's number to the pipe once it accepts clients. Without -noreset it starts
        // over each time its last client leaves, and a program connecting in that moment (a test starting
        // its next program as the last one ends) was seen accepted but never read: its XOpenDisplay waited
        // for ever, the connection missing from the server's poll set.
        ::execl(xvfb.c_str(), "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-noreset", "-screen", "0",
                "1280x1024x24", "-nolisten", "tcp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(ready[1]);
    server().pid = pid;
    std::string announced;
    pollfd p{ready[0], POLLIN, 0};
    while (::poll(&p, 1, x_answer_timeout_ms) > 0) {
        char c;
        if (::read(ready[0], &c, 1) != 1 || c == '\n') break;
        announced += c;
    }
    ::close(ready[0]);
    if (announced != std::to_string(number)) {
        // Another server of this namespace holds the number without a lock (it ends at once), or Xvfb
        // did not start.
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        server().pid = 0;
        return false;
    }
    return true;
}

// Makes DISPLAY usable; gives the reason when no display can be had (the test then skips). A display that
// takes the connection and never answers ends the test program with a message naming it: every test of
// the program would wait on it for ever. The first call's answer_timeout_ms holds for the process.
inline std::string ensure_display(int answer_timeout_ms = x_answer_timeout_ms) {
    static std::string reason = [answer_timeout_ms]() -> std::string {
        const char* inherited = std::getenv("DISPLAY");
        if (inherited && *inherited) {
            const int number = local_display_number(inherited);
            if (number < 0) return {}; // a display over the network: as named
            switch (probe_x_server(number, answer_timeout_ms)) {
            case X_answer::answers:
                return {};
            case X_answer::silent:
                std::fprintf(stderr,
                             "DISPLAY=%s: its X server took the connection and did not answer in %d ms\n",
                             inherited, answer_timeout_ms);
                std::_Exit(1);
            case X_answer::not_here:
                // Its server is not in this network namespace: reaching it through /tmp/.X11-unix would
                // put the test's windows on whatever server holds that name now.
                ::unsetenv("DISPLAY");
                break;
            }
        }
        const std::string xvfb = find_program("Xvfb");
        if (xvfb.empty()) return "no DISPLAY in this network namespace and no Xvfb to start";
        std::atexit(stop_server);
        // A number that a lockless server of this namespace holds fails at once; an Xvfb that cannot start
        // at all fails on every number, so the attempts are few.
        int failed_starts = 0;
        for (int number = first_own_display;
             number < first_own_display + own_display_count && failed_starts < 8; ++number) {
            if (!claim_display(number)) continue;
            server().number = number;
            if (start_xvfb(xvfb, number)) {
                ::setenv("DISPLAY", (":" + std::to_string(number)).c_str(), 1);
                return {};
            }
            release_display(number);
            server().number = -1;
            ++failed_starts;
        }
        return "Xvfb did not start";
    }();
    return reason;
}

// The SDL window system of the test process. It lives until the process ends, so the GL drivers it
// loaded stay loaded and leak reports can name them (see gl_leak_suppressions).
inline platform::Window_system* sdl_windows(std::string& error) {
    static platform::Window_system* windows = platform::create_sdl_window_system(&error).release();
    if (!windows && error.empty()) error = "no SDL video";
    return windows;
}

} // namespace test_display

// What the system's GL, X and D-Bus libraries keep until the process ends is theirs, not a leak of ours;
// so are SDL's per-thread buffers of threads that SDL did not start (the render thread). Used once in
// each test program that draws with GL.
#define SORV_GL_LEAK_SUPPRESSIONS                                                                            \
    extern "C" const char* __lsan_default_suppressions() {                                                   \
        return "leak:libdbus-1.so\nleak:libLLVM\nleak:swrast_dri.so\nleak:libGLX_mesa.so\nleak:libX11.so\n"  \
               "leak:libglapi.so\nleak:libEGL_mesa.so\nleak:libgallium\nleak:libSDL2-2.0.so\n";              \
    }
