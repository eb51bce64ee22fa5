// Shared by the module record tests: fixtures beside the tests, streams over literal texts and the
// text of a fatal error.
#pragma once

#include "Data_test_support.h"
#include "qor/core/qorIO_Stream.h"

#include <filesystem>
#include <string>

inline std::string fixture_path(const char* name) {
    // Absolute: the tests change the working folder, and __FILE__ is relative in some build layouts.
    return (std::filesystem::path(SORV_FIXTURES_DIR) / name).string();
}

// A module file of the fixtures folder, read whole.
struct Fixture_stream : qorInput_text_file_stream {
    explicit Fixture_stream(const char* name) {
        const std::string path = fixture_path(name);
        EXPECT_TRUE(open(path.c_str())) << path;
    }
};

// A text stream over literal file contents.
struct Text_stream : qorIO_text_stream {
    explicit Text_stream(const std::string& text, const char* name = "module.txt") {
        buffer = text.c_str();
        buffer.rewind();
        file_name = name;
    }
};

// The message of the fatal error body raises; empty when it raises none.
template <class Body> std::string fatal_message(Body body) {
    try {
        body();
    } catch (const Fatal_error_exception& e) {
        return e.what();
    }
    return {};
}
