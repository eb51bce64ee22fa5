#include "tests/support/Child_process.h"
#include "tests/support/test_support.h"

#include "qor/core/Context_parts.h"
#include "qor/core/qorError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string temp_home;

[[noreturn]] void throw_fatal(const char* message) {
    throw Fatal_error_exception(message);
}

// The home goes with a run that passed; a failed run keeps it, so that what the failing test left there
// can be read.
struct Temp_home_environment : ::testing::Environment {
    void TearDown() override {
        if (::testing::UnitTest::GetInstance()->Failed()) {
            std::fprintf(stderr, "A test failed: its home is kept in %s\n", temp_home.c_str());
            return;
        }
        std::error_code ec;
        fs::remove_all(temp_home, ec);
    }
};

} // namespace

std::string make_temp_dir(const char* tag) {
    static int counter = 0;
    fs::path dir = fs::path(temp_home) / (std::string(tag) + std::to_string(++counter));
    fs::create_directories(dir);
    return dir.string();
}

void write_file(const std::string& path, const std::string& bytes) {
    fs::path p(path);
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

namespace {

std::map<std::string, Child_body>& child_bodies() {
    static std::map<std::string, Child_body> bodies;
    return bodies;
}

// The environment that tells a start of the test program to run one child body and end.
constexpr const char* child_body_variable = "SORV_TEST_CHILD_BODY";
constexpr const char* child_argument_variable = "SORV_TEST_CHILD_ARGUMENT";

[[noreturn]] void run_child_body(const char* name) {
    ::alarm(120);
    const char* argument = std::getenv(child_argument_variable);
    const auto found = child_bodies().find(name);
    if (found == child_bodies().end()) {
        std::fprintf(stderr, "No child body is registered as \"%s\".\n", name);
        std::_Exit(126);
    }
    found->second(argument ? argument : "");
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

} // namespace

bool register_child_body(const char* name, Child_body body) {
    return child_bodies().emplace(name, body).second;
}

Child_result run_in_child_process(const char* name, const std::string& argument) {
    Child_result result;
    if (!child_bodies().count(name)) {
        result.err = std::string("No child body is registered as \"") + name + "\".\n";
        return result;
    }
    const std::string dir = make_temp_dir("child");
    const std::string out_path = dir + "/stdout";
    const std::string err_path = dir + "/stderr";
    std::error_code ec;
    const std::string program = fs::read_symlink("/proc/self/exe", ec).string();
    if (ec) {
        result.err = "Cannot find this test program: " + ec.message() + "\n";
        return result;
    }
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable) {
        const std::string entry = *variable;
        if (entry.rfind(std::string(child_body_variable) + "=", 0) != 0 &&
            entry.rfind(std::string(child_argument_variable) + "=", 0) != 0)
            environment.push_back(entry);
    }
    environment.push_back(std::string(child_body_variable) + "=" + name);
    environment.push_back(std::string(child_argument_variable) + "=" + argument);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program_argument = program;
    char* argv[] = {program_argument.data(), nullptr};

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        result.err = "Cannot start " + program + ": " + std::strerror(spawned) + "\n";
        return result;
    }
    int status = 0;
    pid_t waited;
    do
        waited = ::waitpid(pid, &status, 0);
    while (waited < 0 && errno == EINTR);
    if (waited != pid) return result;
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

int main(int argc, char** argv) {
    set_fatal_error_handler(throw_fatal);
    // A child started by run_in_child_process keeps its parent's home (its folders are made in a
    // folder of their own there) and runs its body only.
    if (const char* body = std::getenv(child_body_variable)) {
        const char* home = std::getenv("SORVANTEL_HOME");
        temp_home = std::string(home ? home : "/tmp") + "/child-process-" + std::to_string(::getpid());
        make_program_context();
        run_child_body(body);
    }
    // Every test program runs with its user folders in a temporary home of its own, never the real one
    // nor another test program's: two test programs side by side share nothing.
    char pattern[] = "/tmp/sorvantel-test-XXXXXX";
    if (!::mkdtemp(pattern)) return 2;
    temp_home = pattern;
    ::setenv("SORVANTEL_HOME", temp_home.c_str(), 1);
    // Temporary files too (std::filesystem::temp_directory_path, mkstemp's callers, the programs a test
    // starts): two test programs side by side never meet in the shared temporary folder.
    ::setenv("TMPDIR", temp_home.c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new Temp_home_environment);
    // The program's context is made once for the run (a fixture that wants a fresh one makes it anew)
    // and ended before the process ends its own objects.
    make_program_context();
    const int result = RUN_ALL_TESTS();
    end_program_context();
    return result;
}
