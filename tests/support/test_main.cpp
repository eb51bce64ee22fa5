#include "tests/support/test_support.h"

#include "qor/core/qorError.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string temp_home;

[[noreturn]] void throw_fatal(const char* message) {
    throw Fatal_error_exception(message);
}

struct Temp_home_environment : ::testing::Environment {
    void TearDown() override {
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

Child_result run_in_child_process(const std::function<void()>& body) {
    const std::string dir = make_temp_dir("child");
    const std::string out_path = dir + "/stdout";
    const std::string err_path = dir + "/stderr";
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(30);
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) std::_Exit(125);
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(0);
    }
    Child_result result;
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return result;
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

int main(int argc, char** argv) {
    // Every test runs with its user folders in a temporary home, never the real one.
    char pattern[] = "/tmp/sorvantel-test-XXXXXX";
    if (!::mkdtemp(pattern)) return 2;
    temp_home = pattern;
    ::setenv("SORVANTEL_HOME", temp_home.c_str(), 1);
    set_fatal_error_handler(throw_fatal);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new Temp_home_environment);
    return RUN_ALL_TESTS();
}
