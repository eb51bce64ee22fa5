// The built program (with the sanitizers of the test build) on a display, its device made again the ways a
// player makes it: Alt+Enter to full screen and back, and a window manager's resize of the window, on the
// main menu (whose scene draws its banner and board, texture-drawn pictures, while the sun's shadow map
// is made again) and in the bundled battle. Each made the program bind a freed texture and end. The test
// client keys and resizes the program's own window and saves pictures, read back here;
// SORV_TEST_PICTURES names a folder that keeps them for a look.
#include "platform/gfx/Gfx.h"
#include "platform/gfx/Gfx_textures.h"
#include "tests/program/src/app/Program_runner.h"
#include "tests/support/Test_display.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string plan_client = SORV_PLAN_CLIENT_PATH;
constexpr int initial_window_number = 4;

// The plan with the program's arguments in a home of its own (a 1024 x 768 window); false when the program
// did not end well (its output and log go to the failure).
bool run_plan(const char* tag, const std::string& plan, std::vector<std::string> arguments,
              const std::vector<std::string>& pictures, std::string& folder) {
    const std::string program_file = private_program_copy(tag, plan_client);
    folder = make_temp_dir(tag);
    const std::string home = make_temp_dir((std::string(tag) + "_home").c_str());
    fs::create_directories(home + "/Documents/Sorvantel!");
    std::ofstream(home + "/Documents/Sorvantel!/qor_config.txt")
        << "start_windowed = 1\ndisplay_width = 1024\ndisplay_height = 768\n";
    std::string text = plan;
    for (std::size_t at; (at = text.find("FOLDER")) != std::string::npos;)
        text.replace(at, 6, folder);
    std::ofstream(folder + "/plan.txt") << text;
    std::vector<std::string> environment = real_display;
    environment.push_back("SORVANTEL_HOME=" + home);
    arguments.insert(arguments.begin(), "--skip-launcher");
    arguments.push_back("--plan=" + folder + "/plan.txt");
    const Program_run run = wait_for(start_program(arguments, environment, program_file), 1200);
    EXPECT_EQ(run.exit_status, 0) << run.output << log_text(program_file);
    if (const char* keep = std::getenv("SORV_TEST_PICTURES"); keep && *keep)
        for (const std::string& name : pictures) {
            std::error_code missing;
            fs::copy_file(folder + "/" + name, std::string(keep) + "/" + tag + "_" + name,
                          fs::copy_options::overwrite_existing, missing);
        }
    return run.exit_status == 0;
}

void expect_size(const std::string& path, int width, int height, bool same) {
    platform::Gfx_image image;
    ASSERT_TRUE(read_picture(path, image)) << path;
    if (same) {
        EXPECT_EQ(image.width, width) << path;
        EXPECT_EQ(image.height, height) << path;
    } else {
        EXPECT_FALSE(image.width == width && image.height == height)
            << path << ": the window was not changed";
    }
}

} // namespace

TEST(Device_reset_run, TheMainMenuOutlivesAltEnterBothWaysAndAResize) {
    SORV_SKIP_WITHOUT_DISPLAY();
    const std::string plan = "0 screenshot FOLDER/window.png\n"
                             "0.5 key alt+return\n"
                             "0.5 wait_frames 20\n"
                             "1 screenshot FOLDER/full_screen.png\n"
                             "1.5 key alt+return\n"
                             "1.5 wait_frames 20\n"
                             "2 resize 900 700\n"
                             "2 wait_frames 20\n"
                             "3 screenshot FOLDER/resized.png\n"
                             "3.5 leave\n";
    std::string folder;
    ASSERT_TRUE(run_plan("device_reset_menu", plan,
                         {"--plan-at-window=" + std::to_string(initial_window_number)},
                         {"window.png", "full_screen.png", "resized.png"}, folder));
    expect_size(folder + "/window.png", 1024, 768, true);
    expect_size(folder + "/full_screen.png", 1024, 768, false);
    expect_size(folder + "/resized.png", 900, 700, true);
}

TEST(Device_reset_run, TheBattleOutlivesAltEnterBothWaysAndAResize) {
    SORV_SKIP_WITHOUT_DISPLAY();
    const std::string plan = "0 steady\n"
                             "0 key alt+return\n"
                             "0 wait_frames 20\n"
                             "1 screenshot FOLDER/full_screen.png\n"
                             "1.5 key alt+return\n"
                             "1.5 wait_frames 20\n"
                             "2 resize 900 700\n"
                             "2 wait_frames 20\n"
                             "3 screenshot FOLDER/resized.png\n"
                             "3.5 leave\n";
    std::string folder;
    ASSERT_TRUE(
        run_plan("device_reset_battle", plan, {"--battle"}, {"full_screen.png", "resized.png"}, folder));
    expect_size(folder + "/full_screen.png", 1024, 768, false);
    expect_size(folder + "/resized.png", 900, 700, true);
}
