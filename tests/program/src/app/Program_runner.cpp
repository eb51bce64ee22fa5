/*
 * Starts a program in a child process with chosen arguments and environment, then collects its
 * exit status, its output and its log for the tests. A start records which home the program file
 * was given, and the log functions use that record to find the log, so they follow the latest
 * start of that path. Waiting polls the child up to a deadline and reads the output file once it
 * has ended. Private copies have homes of their own, which lets a host and a client run side by
 * side without sharing a log.
 */
#include "tests/program/src/app/Program_runner.h"

#include "platform/gfx/Gfx_textures.h"
#include "platform/net/Net_platform.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/screens/Network_battle_start.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

// The header's extern declarations give these constants external linkage, which a const at
// namespace scope would otherwise lack. The order matters: program_folder is computed from
// program, and initialisation within a file runs top to bottom.
const std::string program = SORV_PROGRAM_PATH;
const std::string program_folder = std::filesystem::path(program).parent_path().string();

namespace {

const std::string home_prefix = "SORVANTEL_HOME=";

// The home each program file's latest run was given, and the home each private copy runs with unless a
// run names another.
std::map<std::string, std::string>& run_homes() {
    // Built on first call, so the map exists even when another file's static initialiser gets here
    // first. Keys are the path strings exactly as given: another spelling of the same file is
    // another entry.
    static std::map<std::string, std::string> homes;
    return homes;
}
std::map<std::string, std::string>& copy_homes() {
    static std::map<std::string, std::string> homes;
    return homes;
}

std::string test_home() {
    // getenv gives null for an unset variable, which a std::string cannot be built from; unset
    // therefore becomes empty.
    const char* home = std::getenv("SORVANTEL_HOME");
    return home ? home : "";
}

} // namespace

std::string home_of(const std::string& executable) {
    const auto run = run_homes().find(executable);
    const auto copy = copy_homes().find(executable);
    // The latest run wins over the copy's own home: a copy made with home A but last started with
    // "SORVANTEL_HOME=B" answers B.
    return run != run_homes().end() ? run->second : copy != copy_homes().end() ? copy->second : test_home();
}

std::string log_path(const std::string& executable) {
    return home_of(executable) + "/.local/share/Sorvantel!/qor_log.txt";
}

Started_program start_program(const std::vector<std::string>& arguments,
                              const std::vector<std::string>& environment, const std::string& executable) {
    Started_program started;
    started.executable = executable;
    const std::string dir = make_temp_dir("run");
    started.out_path = dir + "/output";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, started.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // The actions run in the order they were added: descriptor 1 must already be the file when 2
    // is duplicated from it. Sharing one open file also keeps both streams at one write position.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The home the run is given, or a private copy's own: its log lies there.
    std::vector<std::string> given(environment);
    std::string home = test_home();
    bool home_given = false;
    for (const std::string& variable : environment)
        if (variable.rfind(home_prefix, 0) == 0) {
            home = variable.substr(home_prefix.size());
            home_given = true;
        }
    // count comes before operator[], which would add an empty home for a program file that is no
    // private copy.
    if (!home_given && copy_homes().count(executable)) {
        home = copy_homes()[executable];
        given.push_back(home_prefix + home);
    }
    // Recorded before the spawn, so a log lookup right after the start already looks in the new
    // home.
    run_homes()[executable] = home;
    std::vector<std::string> args{executable};
    args.insert(args.end(), arguments.begin(), arguments.end());
    // argv and envp hold bare pointers into the strings of args and env_strings, so those vectors
    // must stay unchanged until posix_spawn returns. Each list ends with a null pointer.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The given variables replace those of the test's own environment.
    std::vector<std::string> env_strings(given);
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // The name keeps its "=", and matches only at the start of a variable: "DISPLAY=:0" gives
        // "DISPLAY=", which "DISPLAY=" replaces but "WAYLAND_DISPLAY=" does not.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& variable : given)
            replaced = replaced || variable.rfind(name, 0) == 0;
        if (!replaced) env_strings.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : env_strings)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&started.pid, executable.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        started.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return started;
}

Program_run wait_for(const Started_program& started, int seconds) {
    Program_run run;
    // A failed start leaves pid at -1; the run then comes back with status -1 and no output.
    if (started.pid <= 0) return run;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // With WNOHANG, waitpid returns 0 while the child still runs. Past the deadline the child is
    // killed and then reaped by a blocking wait, and exit_status keeps its -1.
    while (::waitpid(started.pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(started.pid, SIGKILL);
            ::waitpid(started.pid, &status, 0);
            run.output = read_file(started.out_path);
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // An exit with code 3 gives 3; an end by signal has no exit code and gives -1.
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = read_file(started.out_path);
    return run;
}

Program_run run_program(const std::vector<std::string>& arguments,
                        const std::vector<std::string>& environment) {
    return wait_for(start_program(arguments, environment));
}

bool catches_signal(pid_t pid, int signal) {
    const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    const std::size_t at = status.find("SigCgt:");
    if (at == std::string::npos) return false;
    // The 7 skips "SigCgt:", and strtoull passes over the blank space before the hex digits.
    // Signal n is bit n - 1: for SIGTERM (15), a mask of 4000 shifted right by 14 leaves 1, so it
    // is caught.
    const unsigned long long mask = std::strtoull(status.c_str() + at + 7, nullptr, 16);
    return (mask >> (signal - 1)) & 1;
}

std::string log_text(const std::string& executable) {
    return read_file(log_path(executable));
}

std::string private_program_copy(const char* tag, const std::string& executable) {
    namespace fs = std::filesystem;
    const fs::path folder = make_temp_dir(tag);
    for (const fs::directory_entry& entry : fs::directory_iterator(program_folder)) {
        const fs::path name = entry.path().filename();
        // A link to this log would lead back to the shared folder's file.
        if (name == "qor_log.txt") continue;
        const fs::path target = folder / name;
        // Paths are compared as written, so the executable must be spelled as program_folder plus
        // its file name to be taken for the program file.
        if (entry.path() == fs::path(executable)) {
            std::error_code error;
            // A hard link, unlike a symbolic one, makes /proc/self/exe name the private folder. It
            // cannot cross file systems, hence the copy as fallback.
            fs::create_hard_link(entry.path(), target, error);
            if (error) fs::copy_file(entry.path(), target);
        } else {
            // A relative link target would be resolved from the new folder, so the path is made
            // absolute first.
            fs::create_symlink(fs::absolute(entry.path()), target);
        }
    }
    const std::string copy = (folder / fs::path(executable).filename()).string();
    // Stored under the returned path, which callers must pass on unchanged for the home to be
    // found.
    copy_homes()[copy] = make_temp_dir((std::string(tag) + "_home").c_str());
    return copy;
}

bool wait_for_log_text(const std::string& executable, const char* text, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        // The whole log is read again on each pass, so text written in several pieces is still
        // found once complete.
        if (log_text(executable).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The two program files need separate homes, as private copies have: each log is looked up by
// program file, and both sides are judged by their logs.
Host_and_client_run run_host_and_joining_client(const std::string& host_program,
                                                const std::string& client_program,
                                                const char* client_waits_for) {
    Host_and_client_run run;
    const Started_program host = start_program({"--headless", "--host", "-sm", "Duzeza"}, {}, host_program);
    // The host's line, or the error it quits with at once when it cannot open its socket.
    bool socket_failed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!run.host_started && !socket_failed && std::chrono::steady_clock::now() < deadline) {
        const std::string log = log_text(host_program);
        run.host_started = log.find("Hosting on port 7240 (dedicated).") != std::string::npos;
        socket_failed = log.find(host_start_failure_message) != std::string::npos;
        if (!run.host_started && !socket_failed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!run.host_started) {
        kill(host.pid, SIGINT);
        // Waiting first ensures the host has let go of its own socket, so the port probe that
        // follows can only meet another holder.
        run.host = wait_for(host);
        // Another program (a suite running beside this one) took the port after the caller found it free.
        run.port_taken = socket_failed && game_port_taken();
        return run;
    }
    // Started only after the host has logged its port, so the join finds a listening host.
    const Started_program client =
        start_program({"--headless", "--join=127.0.0.1", "--name=Wren", "-sm", "Duzeza"}, {}, client_program);
    // A loaded machine may take minutes over the sanitised client's start, join and scene download: the
    // wait ends at the line, so a generous limit costs nothing when all goes well.
    run.client_ready = wait_for_log_text(client_program, "Ready in slot 1.", 240) &&
                       (!client_waits_for || wait_for_log_text(client_program, client_waits_for, 240));
    kill(host.pid, SIGINT);
    run.host = wait_for(host);
    // The client gets no signal: it has to end by itself once the host is gone, or wait_for kills
    // it at its limit and reports -1.
    run.client = wait_for(client);
    return run;
}

void expect_in_order(const std::string& text, const std::vector<std::string>& pieces) {
    // The search resumes behind the last match, so no text counts twice: "ab" then "b" fails on
    // the text "ab". ASSERT_NE leaves only this function; the calling test goes on.
    std::size_t at = 0;
    for (const std::string& piece : pieces) {
        const std::size_t found = text.find(piece, at);
        ASSERT_NE(found, std::string::npos) << "missing, or out of order: \"" << piece << "\"\nin:\n" << text;
        at = found + piece.size();
    }
}

// Meant for expect_in_order, which allows other text between the pieces, such as the counts and
// the config's contents.
const std::vector<std::string> start_and_shutdown = {
    "Starting new log file.\n Version:  0.800 \n ",
    "\nFrame# : ",
    "\nSaving options...  OK!\n ",
    "Exiting network manager...  OK!\n ",
    "Deleting resources...  OK!\n ",
    "Exiting physics manager...  OK!\n ",
    // The counts are the run's own: only the dump's lines are fixed.
    "\nDumping resource usage information: \n #Full textures:  ",
    " \n #RT textures:  ",
    " \n #RT materials:  ",
    " \n #RT Memory usage:  ",
    "Exiting graphics manager...  OK!\n ",
    "\nCurrent Config { ",
    "\n}\n ",
    "\nClosing log file...  OK!\n ",
};

// start_program can replace an inherited variable but not remove it, so these are set to empty
// values.
const std::vector<std::string> no_display = {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="};
const std::vector<std::string> real_display = {"SDL_VIDEODRIVER=", "ASAN_OPTIONS=detect_leaks=0",
                                               "ALSOFT_DRIVERS=null"};

bool game_port_taken() {
    // Opening the port is the test itself, and any failure to open it counts as taken. The probe
    // is closed at once so that a host can use the port, which another program may still take
    // first.
    const int probe = platform::open_datagram_socket(0, default_game_port);
    if (probe < 0) return true;
    platform::close_socket(probe);
    return false;
}

bool read_picture(const std::string& path, platform::Gfx_image& image) {
    const std::string bytes = read_file(path);
    std::string error;
    // An empty read skips the decoder. The error text is dropped, so callers learn only that it
    // failed and should use the image only on true.
    return !bytes.empty() && platform::decode_image_file(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                         bytes.size(), image, error);
}
