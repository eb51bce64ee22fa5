// Shared fixtures of the game data tests: a working folder of their own and captured reports.
#pragma once

#include "platform/system/Path_resolver.h"
#include "platform/window/Message_box.h"
#include "qor/core/Engine_log.h"
#include "tests/support/Fresh_context.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

// Runs a test inside its own working folder (the program folder of the game), with warnings boxed
// into a recorder and the log emptied.
class Data_test : public Fresh_context_test {
  protected:
    void SetUp() override {
        Fresh_context_test::SetUp();
        previous_folder = std::filesystem::current_path();
        folder = make_temp_dir("program");
        std::filesystem::current_path(folder);
        platform::clear_path_cache();
        previous_backend = platform::set_message_box_backend(&boxes);
        Engine_log.clear();
    }
    void TearDown() override {
        platform::set_message_box_backend(previous_backend);
        std::filesystem::current_path(previous_folder);
        platform::clear_path_cache();
        Engine_log.clear();
        Fresh_context_test::TearDown();
    }

    // Text written to the log since the test began.
    std::string log_text() const { return Engine_log.buffer.c_str(); }

    void write(const std::string& path, const std::string& bytes) { write_file(folder + "/" + path, bytes); }

    std::filesystem::path previous_folder;
    std::string folder;
    platform::Recording_message_box_backend boxes;
    platform::Message_box_backend* previous_backend = nullptr;
};
