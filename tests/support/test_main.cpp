#include "tests/support/test_support.h"

#include "qor/core/qorError.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string temp_home;

[[noreturn]] void throw_fatal(const char* message) { throw Fatal_error_exception(message); }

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
