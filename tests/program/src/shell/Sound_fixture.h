// The sound manager on a null (recording) sound system, with the options, clocks, random generator
// and log set back; a temporary working folder for the file searches.
#pragma once

#include "platform/sound/Null_sound.h"
#include "platform/window/Message_box.h"
#include "program/src/services/Null_providers.h"
#include "program/src/shell/Sound_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

class Sound_test : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    std::string log_text() const;
    int count_in_log(const std::string& text) const;
    // A 1 kHz sine WAV at 48 kHz below the working folder; gives its file name.
    std::string sine_file(const std::string& relative, double seconds = 1.0);
    // Adds an entry for a file below the working folder with the given flags.
    int add_entry(const std::string& file, std::uint32_t flags);
    // Moves clock 0 on by seconds.
    void advance_clock(float seconds);
    // Moves clock 0 past the half-second step and updates.
    void step();

    platform::Null_sound_system null;
    platform::Recording_message_box_backend boxes;
    std::filesystem::path old_folder;
    std::string folder; // the working folder, ends with '/'
};
