// A display for tests that need a real window and OpenGL: the one DISPLAY names, or else an Xvfb server
// (Mesa renders in software there) started for this test process and stopped when it ends.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/window/Window.h"

#include <cstdlib>
#include <string>

namespace test_display {

inline pid_t& server_pid() {
    static pid_t pid = 0;
    return pid;
}

inline void stop_server() {
    pid_t& pid = server_pid();
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = 0;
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

// Makes DISPLAY usable; gives the reason when no display can be had (the test then skips).
inline std::string ensure_display() {
    static std::string reason = []() -> std::string {
        const char* display = std::getenv("DISPLAY");
        if (display && *display) return {};
        const std::string xvfb = find_program("Xvfb");
        if (xvfb.empty()) return "no DISPLAY and no Xvfb to start";
        int ready[2];
        if (::pipe(ready) != 0) return "no pipe for Xvfb";
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid < 0) return "cannot start Xvfb";
        if (pid == 0) {
            // The server dies with the test, however the test ends.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(1);
            ::close(ready[0]);
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0) {
                ::dup2(null, 0);
                ::dup2(null, 1);
                ::dup2(null, 2);
            }
            const std::string fd = std::to_string(ready[1]);
            // Xvfb picks a free display number itself and writes it to the pipe once it accepts clients.
            ::execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                    "-nolisten", "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ready[1]);
        server_pid() = pid;
        std::atexit(stop_server);
        std::string number;
        pollfd p{ready[0], POLLIN, 0};
        while (::poll(&p, 1, 20000) > 0) {
            char c;
            if (::read(ready[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        ::close(ready[0]);
        if (number.empty()) {
            stop_server();
            return "Xvfb did not start";
        }
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
        return {};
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
