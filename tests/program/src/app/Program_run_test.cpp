// The built program, started as a user starts it: headless on the null backends, and on a real display.
#include "tests/platform/gfx/Virtual_display.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

const std::string program = SORV_PROGRAM_PATH;
const std::string program_folder = std::filesystem::path(program).parent_path().string();

struct Program_run {
    int exit_status = -1; // -1: killed or did not end in time
    std::string output;   // standard output and error
};

// Starts the program with the arguments and waits at most a minute for it.
Program_run run_program(const std::vector<std::string>& arguments,
                        const std::vector<std::string>& environment = {}) {
    const std::string dir = make_temp_dir("run");
    const std::string out_path = dir + "/output";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The given variables replace those of the test's own environment.
    std::vector<std::string> env_strings(environment);
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& given : environment)
            replaced = replaced || given.rfind(name, 0) == 0;
        if (!replaced) env_strings.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : env_strings)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    Program_run run;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) return run;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            run.output = read_file(out_path);
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = read_file(out_path);
    return run;
}

std::string log_text() {
    return read_file(program_folder + "/qor_log.txt");
}

// Each piece found after the one before.
void expect_in_order(const std::string& text, const std::vector<std::string>& pieces) {
    std::size_t at = 0;
    for (const std::string& piece : pieces) {
        const std::size_t found = text.find(piece, at);
        ASSERT_NE(found, std::string::npos) << "missing, or out of order: \"" << piece << "\"\nin:\n" << text;
        at = found + piece.size();
    }
}

// The log's pieces: every write is followed by one blank.
const std::vector<std::string> start_and_shutdown = {
    "Starting new log file.\n Version:  0.800 \n ",
    "\nFrame# : ",
    "\nSaving options...  OK!\n ",
    "Exiting network manager...  OK!\n ",
    "Deleting resources...  OK!\n ",
    "Exiting physics manager...  OK!\n ",
    "\nDumping resource usage information: \n #Full textures:  0 \n #RT textures:  0 \n #RT materials:  0 "
    "\n #RT Memory usage:  0 \n ",
    "Exiting graphics manager...  OK!\n ",
    "\nCurrent Config { ",
    "\n}\n ",
    "\nClosing log file...  ",
};

} // namespace

TEST(Program, StartsAndShutsDownHeadlessInOrder) {
    std::filesystem::remove(program_folder + "/qor_log.txt");
    const Program_run run = run_program({"--headless", "--quit-after-frames=5", "-sm", "Duzeza"});
    ASSERT_EQ(run.exit_status, 0) << run.output;
    const std::string log = log_text();
    expect_in_order(log, start_and_shutdown);
    EXPECT_EQ(log.find("Starting new log file."), log.rfind("Starting new log file.")) << "one start";
    expect_in_order(
        log, {"\n-- OS: ", "\n-- RAM: Available physical RAM: ", "MB\n-- CPU: ", " - Number of CPUs: "});
    EXPECT_NE(log.find("-- GPU:\n - D3D9 Adapter: 0 / Driver:  / Description: Null adapter\n"),
              std::string::npos);
    const char* home = std::getenv("SORVANTEL_HOME");
    ASSERT_NE(home, nullptr);
    EXPECT_TRUE(std::filesystem::exists(std::string(home) + "/Documents/Sorvantel!/qor_config.txt"))
        << "the options are saved at shutdown";
}

TEST(Program, IgnoresAModuleThatIsNotThereAndRefusesUnknownOptions) {
    const Program_run missing = run_program({"--headless", "--quit-after-frames=2", "-sm", "../../etc"});
    EXPECT_EQ(missing.exit_status, 0) << missing.output;
    expect_in_order(log_text(), start_and_shutdown);

    const Program_run unknown = run_program({"--frobnicate"});
    EXPECT_EQ(unknown.exit_status, 2);
    EXPECT_NE(unknown.output.find("Usage: sorvantel"), std::string::npos) << unknown.output;
    const Program_run no_count = run_program({"--headless", "--quit-after-frames=0"});
    EXPECT_EQ(no_count.exit_status, 2);
}

TEST(Program, RunsItsWindowOnARealDisplay) {
    const std::string reason = test_display::ensure_display();
    if (!reason.empty()) GTEST_SKIP() << reason;
    // The program unloads the system's GL driver before it exits, so what the driver keeps can no longer be
    // told from a leak of ours; the headless run checks for leaks.
    const Program_run run = run_program({"--skip-launcher", "--quit-after-frames=10"},
                                        {"ASAN_OPTIONS=detect_leaks=0", "ALSOFT_DRIVERS=null"});
    ASSERT_EQ(run.exit_status, 0) << run.output;
    const std::string log = log_text();
    expect_in_order(log, start_and_shutdown);
    // The report names the GL renderer the device runs on.
    expect_in_order(log, {"-- CPU: ", "-- GPU:\n - D3D9 Adapter: 0 / Driver: ", " / Description: ",
                          " - Texture Memory: "});
    const std::size_t description = log.find(" / Description: ") + 16;
    EXPECT_NE(log[description], '\n') << "a renderer name";
}
