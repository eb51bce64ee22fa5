// The built program (with the sanitizers of the test build) on a display, its device made again the ways a
// player makes it: Alt+Enter to full screen and back, and a window manager's resize of the window, on the
// main menu (whose scene draws its banner and board, texture-drawn pictures, while the sun's shadow map
// is made again) and in the bundled battle. Each made the program bind a freed texture and end. The test
// client keys and resizes the program's own window and saves pictures, read back here;
// SORV_TEST_PICTURES names a folder that keeps them for a look.
#include "platform/gfx/Gfx.h"
#include "platform/gfx/Gfx_textures.h"
#include "program/src/screens/Game_window.h"
#include "tests/program/src/app/Program_runner.h"
#include "tests/support/Test_display.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string plan_client = SORV_PLAN_CLIENT_PATH;

// The plan with the program's arguments in a home of its own (a 1024 x 768 window); false when the program
// did not end well (its output and log go to the failure). A sanitizer's report fails the test. The
// program's log goes to the last argument when one is given.
bool run_plan(const char* tag, const std::string& plan, std::vector<std::string> arguments,
              const std::vector<std::string>& pictures, std::string& folder, std::string* log = nullptr) {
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
    // The undefined-behaviour checks report and carry on: the exit status alone would not show them.
    EXPECT_EQ(run.output.find("Sanitizer"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("runtime error:"), std::string::npos) << run.output;
    if (const char* keep = std::getenv("SORV_TEST_PICTURES"); keep && *keep)
        for (const std::string& name : pictures) {
            std::error_code missing;
            fs::copy_file(folder + "/" + name, std::string(keep) + "/" + tag + "_" + name,
                          fs::copy_options::overwrite_existing, missing);
        }
    if (log) *log = log_text(program_file);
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
    ASSERT_TRUE(run_plan("device_reset_menu", plan, {"--plan-at-window=" + std::to_string(window_initial)},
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

// The custom battle whose start made the program end: the designer opened from the main menu, 20 Reed
// Swordsmen chosen against 3 Salt Raiders, Start, then a hundred frames of the battle (the terrain's
// materials and the sun's shadow map are made as its window steps), then the program left.
TEST(Device_reset_run, ACustomBattleOfTwentySwordsmenAgainstThreeRaidersRunsAndEnds) {
    SORV_SKIP_WITHOUT_DISPLAY();
    // The designer's controls by the registers that hold their overlays: the own side's kind (its second
    // entry the swordsmen) and count, the enemy's kind (its first the raiders) and count.
    const std::string plan = "0 click left widget:Custom Battle\n"
                             "0 wait_for_window " +
                             std::to_string(window_quick_battle) +
                             " 600\n"
                             "0 wait_frames 5\n"
                             "0 set_overlay 74 1\n"
                             "0 set_overlay 75 20\n"
                             "0 set_overlay 76 0\n"
                             "0 set_overlay 77 3\n"
                             "0 wait_frames 2\n"
                             "0 click left widget:Start\n"
                             "0 wait_for_window " +
                             std::to_string(window_tactical) +
                             " 600\n"
                             "0 wait_frames 5\n"
                             "0 report_troops\n"
                             "0 wait_frames 100\n"
                             "0 screenshot FOLDER/battle.png\n"
                             "0 report_window\n"
                             "0 leave\n";
    std::string folder, log;
    ASSERT_TRUE(run_plan("device_reset_custom_battle", plan,
                         {"--plan-at-window=" + std::to_string(window_initial)}, {"battle.png"}, folder,
                         &log));
    // The sides as chosen (the player stands with his own): 20 swordsmen (troop 2) on team 0, 3 raiders
    // (troop 5) on team 1.
    EXPECT_NE(log.find("Troops: team 0 troop 2 standing 20\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Troops: team 1 troop 5 standing 3\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Window: " + std::to_string(window_tactical) + "\n"), std::string::npos)
        << "still in the battle after its hundred frames\n"
        << log;
    expect_size(folder + "/battle.png", 1024, 768, true);
}

// After a battle the main menu's scene draws its banner and board again with their pictures: a battle from
// the command line, won and lost at once, its "Ride on." back to the main menu, where the two props stand
// lit where the menu's camera shows them, not solid black (a render target swept away under a reused
// material left them so).
TEST(Device_reset_run, TheMainMenuAfterABattleDrawsItsBannerAndBoard) {
    SORV_SKIP_WITHOUT_DISPLAY();
    std::string plan = "0 steady\n";
    for (int i = 0; i < 40; ++i)
        plan += "0 fall enemy\n";
    plan += "0 fall player\n"
            "0 wait_for_window " +
            std::to_string(window_menu) +
            " 1200\n"
            "0 wait_frames 3\n"
            "0 click left widget:Ride on.\n"
            "0 wait_for_window " +
            std::to_string(window_initial) +
            " 1200\n"
            "0 wait_frames 60\n"
            "0 project_prop spr_reed_banner\n"
            "0 project_prop spr_forest_board\n"
            "0 screenshot FOLDER/main_menu.png\n"
            "0 leave\n";
    std::string folder, log;
    ASSERT_TRUE(run_plan("device_reset_after_battle", plan, {"--battle"}, {"main_menu.png"}, folder, &log));
    platform::Gfx_image image;
    ASSERT_TRUE(read_picture(folder + "/main_menu.png", image));
    for (const char* prop : {"spr_reed_banner", "spr_forest_board"}) {
        SCOPED_TRACE(prop);
        const std::size_t at = log.find(std::string("Prop ") + prop + ": ");
        ASSERT_NE(at, std::string::npos) << log;
        float p[6] = {};
        ASSERT_EQ(std::sscanf(log.c_str() + at + std::strlen(prop) + 7, "%f %f %f %f %f %f", &p[0], &p[1],
                              &p[2], &p[3], &p[4], &p[5]),
                  6)
            << log.substr(at, 80);
        // The prop's face 1 m above its foot: a square of pixels there, none of it solid black.
        const int cx = static_cast<int>(p[2]), cy = static_cast<int>(p[3]);
        ASSERT_TRUE(cx >= 4 && cx < image.width - 4 && cy >= 4 && cy < image.height - 4) << cx << " " << cy;
        int black = 0, lit = 0;
        for (int y = cy - 3; y <= cy + 3; ++y)
            for (int x = cx - 3; x <= cx + 3; ++x) {
                const std::uint8_t* px =
                    image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
                const int sum = px[0] + px[1] + px[2];
                black += sum < 24 ? 1 : 0;
                lit += sum > 45 ? 1 : 0;
            }
        // The banner's dark red cloth is the dimmest of them (53, 5, 4 in the picture).
        EXPECT_EQ(black, 0) << "at " << cx << " " << cy;
        EXPECT_GE(lit, 40) << "at " << cx << " " << cy;
    }
}
