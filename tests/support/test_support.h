// Shared helpers of the engine's test executables.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

// What fatal_error throws inside the tests: what() is the exact formatted message.
struct Fatal_error_exception : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A fresh folder below the test run's temporary home, removed with the run.
std::string make_temp_dir(const char* tag = "t");

// Writes bytes to a file, creating its folders.
void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);

// What a child process left behind (tests/support/Child_process.h starts one): its exit status (-1 when
// a signal ended it) and what it wrote to its standard output and standard error.
struct Child_result {
    int exit_status = -1;
    std::string out;
    std::string err;
};
