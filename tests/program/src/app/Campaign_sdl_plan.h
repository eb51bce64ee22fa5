// A new campaign played by the test client on a display, from the main menu on, as a user plays it: the
// plan's words for the way from the main menu to the map, and the run of a plan in the program started as
// a user starts it. Shared by the runs that play the campaign's screens and battles.
#pragma once

#include "tests/program/src/app/Program_runner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace campaign_sdl {

// The game window the plan starts in: the main menu.
constexpr int plan_window_initial = 4;

// Clicks on window pixels, each followed by a few frames, in the plan's words.
inline std::string clicks_at(int x, int y, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += "0 click left " + std::to_string(x) + "," + std::to_string(y) + "\n0 wait_frames 3\n";
    return out;
}

// Start a New Game from the main menu to the map: the start menu's first background, the saving choice,
// the sheet's points spent (four attribute points into strength, a skill point each into trade,
// leadership, prisoner keeping and persuasion, five weapon points into one-handed weapons) and the name
// Wren typed, the face's Done, the town left; the plan stands on the map ten frames after it came up.
inline std::string new_campaign_plan() {
    std::string plan = "0 wait_frames 5\n"
                       "0 click left widget:Start a New Game\n"
                       "0 wait_for_widget A child of the Reed League.\n"
                       "0 wait_frames 3\n"
                       "0 click left widget:A child of the Reed League.\n"
                       "0 wait_for_widget Save at any time\n"
                       "0 wait_frames 3\n"
                       "0 click left widget:Save at any time\n"
                       "0 wait_for_widget OK\n"
                       "0 wait_frames 3\n"
                       "0 click left widget:OK\n"
                       "0 wait_frames 5\n";
    plan += clicks_at(299, 355, 4);
    for (const int y : {148, 176, 204, 342})
        plan += clicks_at(648, y, 1);
    plan += clicks_at(964, 160, 5);
    plan += "0 click left widget:Enter your name here\n"
            "0 wait_frames 3\n"
            "0 text Wren\n"
            "0 wait_frames 3\n"
            "0 click left widget:Done\n"
            "0 wait_for_widget OK\n"
            "0 wait_frames 3\n"
            "0 click left widget:OK\n"
            "0 wait_frames 5\n"
            "0 click left widget:Done\n"
            "0 wait_for_widget Leave.\n"
            "0 wait_frames 3\n"
            "0 click left widget:Leave.\n"
            "0 wait_for_window 6\n"
            "0 wait_frames 10\n";
    return plan;
}

// The program started as a user starts it (the start-up screen, then the main menu), in a 1024 x 768
// window with a home of its own, the plan played from the main menu on. The run's log, empty when the
// program failed (a test failure says why). SORV_TEST_PICTURES names a folder that keeps the pictures, each
// under the tag.
inline std::string run_campaign_plan(const std::string& program_file, const std::string& home,
                                     const std::string& folder, const std::string& plan,
                                     const std::vector<std::string>& pictures = {},
                                     const std::string& picture_tag = "screens_sdl_") {
    namespace fs = std::filesystem;
    const std::string plan_path = folder + "/plan.txt";
    std::ofstream(plan_path) << plan;
    std::vector<std::string> environment = real_display;
    fs::create_directories(home + "/Documents/Sorvantel!");
    std::ofstream(home + "/Documents/Sorvantel!/qor_config.txt")
        << "start_windowed = 1\ndisplay_width = 1024\ndisplay_height = 768\n";
    environment.push_back("SORVANTEL_HOME=" + home);
    const std::vector<std::string> arguments{
        "--skip-launcher", "--plan-at-window=" + std::to_string(plan_window_initial), "--plan=" + plan_path};
    const Program_run run = wait_for(start_program(arguments, environment, program_file), 900);
    EXPECT_EQ(run.exit_status, 0) << run.output << log_text(program_file);
    if (const char* keep = std::getenv("SORV_TEST_PICTURES"); keep && *keep)
        for (const std::string& name : pictures) {
            std::error_code missing;
            fs::copy_file(folder + "/" + name, std::string(keep) + "/" + picture_tag + name,
                          fs::copy_options::overwrite_existing, missing);
        }
    return run.exit_status == 0 ? log_text(program_file) : std::string();
}

} // namespace campaign_sdl
