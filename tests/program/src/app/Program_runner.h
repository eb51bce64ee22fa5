// Runs the built program as a user does, in its own process, and reads what it leaves: its output, its
// exit status and its log.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {
struct Gfx_image;
}

// The built program and its folder.
extern const std::string program;
extern const std::string program_folder;

struct Program_run {
    int exit_status = -1; // -1: a signal ended it, or it did not end in time
    std::string output;   // standard output and error
};

struct Started_program {
    pid_t pid = -1;
    std::string out_path;
    std::string executable; // the program file started
};

// Starts the program file (the built program unless another is given) with the arguments; the given
// variables ("NAME=value") replace those of the test's environment; standard output and error go to one
// file.
Started_program start_program(const std::vector<std::string>& arguments,
                              const std::vector<std::string>& environment = {},
                              const std::string& executable = program);
// Waits at most the given time for the program to end; then it is killed. The limit catches a
// program that hangs; a sanitised program drawing on a software rasteriser on a busy machine needs
// well over a minute for a few hundred battle frames.
Program_run wait_for(const Started_program& started, int seconds = 180);
Program_run run_program(const std::vector<std::string>& arguments,
                        const std::vector<std::string>& environment = {});

// A private copy of the program folder (the program file linked or copied, every other entry linked)
// with a home of its own, so that runs side by side each write their own log; the path of its program
// file. Another program file of the folder (the test client) may be the one copied. A run given its own
// "SORVANTEL_HOME=" keeps that one.
std::string private_program_copy(const char* tag, const std::string& executable = program);
// The home (SORVANTEL_HOME) the program file's latest run was given, or the one it will run with: a
// private copy's own, else the test's.
std::string home_of(const std::string& executable = program);
// Where the program file's latest run writes its log: "qor_log.txt" in the application data folder of
// the home it ran with (the test's own home until it has run).
std::string log_path(const std::string& executable = program);
// The log the program file's latest run wrote.
std::string log_text(const std::string& executable = program);

// Waits at most the given time for the text to appear in the log of the program file's run.
bool wait_for_log_text(const std::string& executable, const char* text, int seconds = 60);

// Whether another program on this machine holds the game port (7240), where a host started here would
// fail.
bool game_port_taken();

// Whether the process has its own handler for the signal (the SigCgt mask of /proc/<pid>/status).
bool catches_signal(pid_t pid, int signal);

// Whether a top-level window with this title is shown on the test's display (DISPLAY).
bool window_titled(const std::string& title);

// A dedicated host on port 7240 and a client joining it as Wren, each from its own program file: waits
// for the client's "Ready in slot 1." (and then for the given text in its log, when one is given), then
// stops the host with SIGINT and waits for both to end. A host that cannot open its socket because another
// program took the port after the caller found it free ends the run at once with port_taken: the port is
// fixed, so the caller skips.
struct Host_and_client_run {
    bool host_started = false;
    bool port_taken = false; // the host could not open its socket: another program holds the game port
    bool client_ready = false;
    Program_run host;
    Program_run client;
};
Host_and_client_run run_host_and_joining_client(const std::string& host_program,
                                                const std::string& client_program,
                                                const char* client_waits_for = nullptr);

// Each piece found after the one before (a gtest failure otherwise).
void expect_in_order(const std::string& text, const std::vector<std::string>& pieces);

// The log's start and orderly shutdown: every write is followed by one blank.
extern const std::vector<std::string> start_and_shutdown;
// No display of any kind.
extern const std::vector<std::string> no_display;
// The display the test found, whatever video driver the test process itself was set to (an in-process
// test sets a dummy one), and no sound card. The program unloads the system's GL driver before it
// exits, so what the driver keeps can no longer be told from a leak of ours; the headless runs check
// for leaks.
extern const std::vector<std::string> real_display;

// A picture the program saved (a PNG), decoded; false when it is missing or unreadable.
bool read_picture(const std::string& path, platform::Gfx_image& image);
