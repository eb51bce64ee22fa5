// The built program, started as a user starts it: headless on the null backends, and on a real display.
#include "platform/gfx/Gfx_textures.h"
#include "platform/net/Net_platform.h"
#include "program/src/multiplayer/Network_manager.h"
#include "tests/support/Test_display.h"
#include "tests/program/src/app/Program_runner.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <thread>
#include <vector>

namespace {

std::string frame_count_line(const std::string& log) {
    const std::size_t at = log.find("\nFrame# : ");
    return at == std::string::npos ? std::string() : log.substr(at + 1, log.find('\n', at + 1) - at - 1);
}

// Runs the program on the display with the arguments and a screenshot, and decodes the picture; a
// failed run or an unreadable picture fails the test (callers stop on HasFatalFailure).
void picture_program(std::vector<std::string> arguments, const char* folder, platform::Gfx_image& image) {
    const std::string picture = make_temp_dir(folder) + "/frame.png";
    arguments.push_back("--screenshot=" + picture);
    const Program_run run = run_program(arguments, real_display);
    ASSERT_EQ(run.exit_status, 0) << run.output;
    const std::string bytes = read_file(picture);
    std::string error;
    ASSERT_TRUE(platform::decode_image_file(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                            image, error))
        << error;
}

// The status line's gold (0xBBAA22) as drawn over the scene or the loading screen's black.
bool gold(int r, int g, int b) {
    return r > 150 && g > 130 && b < 100 && r > g;
}

// The pixels of the box [x0, x1) x [y0, y1) of a picture whose colour passes the test (r, g, b).
template <class Test>
int count_pixels(const platform::Gfx_image& image, int x0, int y0, int x1, int y1, Test&& test) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const std::uint8_t* p = image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
            if (test(p[0], p[1], p[2])) ++n;
        }
    return n;
}

// The mean red, green and blue of the box [x0, x1) x [y0, y1) of a picture.
std::array<long, 3> mean_colour(const platform::Gfx_image& image, int x0, int y0, int x1, int y1) {
    std::array<long, 3> sum{};
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const std::uint8_t* p = image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
            for (int k = 0; k < 3; ++k)
                sum[k] += p[k];
        }
    const long n = std::max(1L, static_cast<long>(x1 - x0) * (y1 - y0));
    for (long& c : sum)
        c /= n;
    return sum;
}

// A run of the program whose result, log and last frame several tests read.
struct Recorded_run {
    Program_run run;
    std::string log;
    platform::Gfx_image image;
    bool pictured = false; // the last frame was written and decoded
};

// The program on the display into its main menu, with "Show Frame Rate" on in its options. Starting the
// sanitised program on the software renderer is slow, so the tests of the window, of the frame count, of
// the menu and of the frame counter read this one run (each checks a part of the picture the others leave
// alone). The caller makes sure of the display first.
const Recorded_run& main_menu_run() {
    static const Recorded_run recorded = [] {
        Recorded_run r;
        const std::string home = make_temp_dir("main_menu_home");
        write_file(home + "/Documents/Sorvantel!/qor_config.txt", "show_framerate = 1\n");
        const std::string picture = make_temp_dir("main_menu") + "/frame.png";
        std::vector<std::string> environment = real_display;
        environment.push_back("SORVANTEL_HOME=" + home);
        r.run = run_program({"--skip-launcher", "--quit-after-frames=175", "--screenshot=" + picture},
                            environment);
        r.log = log_text();
        r.pictured = read_picture(picture, r.image);
        return r;
    }();
    return recorded;
}

} // namespace

TEST(Program, StartsAndShutsDownHeadlessInOrder) {
    std::filesystem::remove(log_path());
    const Program_run run = run_program({"--headless", "--quit-after-frames=5", "-sm", "Duzeza"});
    ASSERT_EQ(run.exit_status, 0) << run.output;
    const std::string log = log_text();
    expect_in_order(log, start_and_shutdown);
    EXPECT_EQ(log.find("Starting new log file."), log.rfind("Starting new log file.")) << "one start";
    expect_in_order(
        log, {"\n-- OS: ", "\n-- RAM: Available physical RAM: ", "MB\n-- CPU: ", " - Number of CPUs: "});
    EXPECT_NE(log.find("-- GPU:\n - OpenGL Adapter: 0 / Version:  / Renderer: Null adapter\n"),
              std::string::npos);
    const char* home = std::getenv("SORVANTEL_HOME");
    ASSERT_NE(home, nullptr);
    EXPECT_TRUE(std::filesystem::exists(std::string(home) + "/Documents/Sorvantel!/qor_config.txt"))
        << "the options are saved at shutdown";
}

// The bundled module's game_start gives the player gold and a quest; the new game's map set-up runs
// it once, before the load is done, and its notices reach the message log, which goes to the log.
TEST(Program, StartsTheBundledCampaignWithItsGoldAndQuestNotices) {
    std::filesystem::remove(log_path());
    const Program_run run =
        run_program({"--headless", "--campaign", "--quit-after-frames=200", "-sm", "Duzeza"});
    ASSERT_EQ(run.exit_status, 0) << run.output;
    const std::string log = log_text();
    expect_in_order(log, {"Init_map complete.\n", "init_meta_mission complete.\n",
                          "message log: You received 400 marks.\n", "message log: Quest taken: Carry Salt\n",
                          "launch complete.\n", "campaign map: ", "Closing log file..."});
    const std::string gold = "message log: You received 400 marks.\n";
    EXPECT_EQ(log.find(gold, log.find(gold) + 1), std::string::npos) << "game_start runs once";
    EXPECT_EQ(log.find("SCRIPT ERROR"), std::string::npos) << log;
    EXPECT_EQ(log.find("SCRIPT WARNING"), std::string::npos) << log;
}

TEST(Program, NamesAModuleThatCannotBeUsedAndLogsTheOneThatRuns) {
    const struct {
        const char* module;
        const char* said;
    } cases[] = {
        {"NoSuchModule",
         "sorvantel: module \"NoSuchModule\" is not used: Modules/NoSuchModule/module.ini was not found\n"},
        {"../../etc",
         "sorvantel: module \"../../etc\" is not used: the name is not a folder name inside Modules/\n"},
        {"Duzeza", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        const Program_run run = run_program({"--headless", "--quit-after-frames=2", "-sm", c.module});
        EXPECT_EQ(run.exit_status, 0) << run.output;
        const std::string log = log_text();
        expect_in_order(log, start_and_shutdown);
        if (*c.said) {
            EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
            EXPECT_NE(log.find(std::string("Warning: ") + (c.said + 11)), std::string::npos) << log;
        }
        EXPECT_NE(log.find(std::string("Command line: ") + program +
                           " --headless --quit-after-frames=2 -sm " + c.module + "\n"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("Module: Duzeza (folder Modules/Duzeza/)\n"), std::string::npos) << log;
        EXPECT_NE(log.find("Resource pack loaded: CommonRes/core_shaders\n"), std::string::npos) << log;
        EXPECT_NE(log.find("Graphics: none (null device)\n"), std::string::npos) << log;
        EXPECT_NE(log.find("Window: "), std::string::npos) << log;
    }
}

// The program prints a bad argument's complaint and its usage on the error stream and ends with 2
// (the complaints themselves are read in process: Program_options_test.cpp).
TEST(Program, NamesABadArgumentAndAnswersHelpAndVersion) {
    const Program_run bad = run_program({"--frobnicate"});
    EXPECT_EQ(bad.exit_status, 2);
    EXPECT_EQ(bad.output.rfind("sorvantel: unknown option '--frobnicate'\nUsage: sorvantel", 0), 0u)
        << bad.output;
    for (const char* help : {"--help", "-h"}) {
        const Program_run run = run_program({help});
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.output.rfind("Usage: sorvantel", 0), 0u) << run.output;
    }
    const Program_run version = run_program({"--version"});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.output, "sorvantel 0.800\n");
}

TEST(Program, FightsTheBundledBattleAndNamesASceneTheModuleLacks) {
    // The module loads over some 560 frames; the battle's frames are the slow ones.
    const Program_run battle =
        wait_for(start_program({"--headless", "--battle", "--quit-after-frames=620", "-sm", "Duzeza"}), 120);
    EXPECT_EQ(battle.exit_status, 0) << battle.output;
    EXPECT_EQ(log_text().find("WARNING"), std::string::npos) << log_text();
    const Program_run missing =
        run_program({"--headless", "--battle", "scn_nowhere", "--quit-after-frames=1000", "-sm", "Duzeza"});
    EXPECT_EQ(missing.exit_status, 1);
    EXPECT_NE(missing.output.find("sorvantel: the module has no scene 'scn_nowhere'"), std::string::npos)
        << missing.output;
}

TEST(Program, OpensTheBundledTownMenuAndNamesAMenuTheModuleLacks) {
    const Program_run town =
        run_program({"--headless", "--menu", "town", "--quit-after-frames=200", "-sm", "Duzeza"});
    EXPECT_EQ(town.exit_status, 0) << town.output;
    EXPECT_EQ(log_text().find("WARNING"), std::string::npos) << log_text();
    const Program_run missing =
        run_program({"--headless", "--menu", "harbour", "--quit-after-frames=400", "-sm", "Duzeza"});
    EXPECT_EQ(missing.exit_status, 1);
    EXPECT_NE(missing.output.find("sorvantel: the module has no game menu 'harbour'"), std::string::npos)
        << missing.output;
}

TEST(Program, WithoutADisplayEndsAtOnceWithAClearMessageUnlessHeadless) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, std::vector<std::string>{"--skip-launcher", "--quit-after-frames=2"}}) {
        const Program_run run = run_program(arguments, no_display);
        EXPECT_EQ(run.exit_status, 1) << run.output;
        EXPECT_EQ(run.output, "sorvantel: no display: set DISPLAY, or run with --headless\n");
    }
    const Program_run headless = run_program({"--headless", "--quit-after-frames=2"}, no_display);
    EXPECT_EQ(headless.exit_status, 0) << headless.output;

    // A video driver without OpenGL: the graphics system cannot be made, and the start fails as such.
    const Program_run no_gl = run_program({"--skip-launcher"}, {"SDL_VIDEODRIVER=dummy", "DISPLAY="});
    EXPECT_EQ(no_gl.exit_status, 1) << no_gl.output;
    EXPECT_NE(no_gl.output.find("Could not initialize OpenGL."), std::string::npos) << no_gl.output;
}

TEST(Program, RunsItsWindowOnARealDisplay) {
    SORV_SKIP_WITHOUT_DISPLAY();
    const Recorded_run& menu = main_menu_run();
    ASSERT_EQ(menu.run.exit_status, 0) << menu.run.output;
    const std::string& log = menu.log;
    expect_in_order(log, start_and_shutdown);
    // The report names the GL renderer the device runs on.
    expect_in_order(log, {"-- CPU: ", "-- GPU:\n - OpenGL Adapter: 0 / Version: ", " / Renderer: ",
                          " - Texture Memory: "});
    const std::size_t renderer = log.find(" / Renderer: ") + 13;
    EXPECT_NE(log[renderer], '\n') << "a renderer name";
    const std::size_t version = log.find(" / Version: ") + 12;
    EXPECT_NE(log[version], ' ') << "the GL version";
    // The platforms the program does not run on are not named.
    for (const char* other : {"Steam", "WINMM", "D3D9", "DirectX"})
        EXPECT_EQ(log.find(other), std::string::npos) << other;
}

// A machine without a sound card: one line says so, and what the sound library prints goes to the log.
TEST(Program, WithoutASoundCardSaysSoInOneLine) {
    SORV_SKIP_WITHOUT_DISPLAY();
    std::filesystem::remove(log_path());
    // ALSA on a card that no machine has: the library fails to open as it does without a sound card.
    const Program_run run = run_program({"--skip-launcher", "--quit-after-frames=2"},
                                        {"SDL_VIDEODRIVER=", "ASAN_OPTIONS=detect_leaks=0",
                                         "ALSOFT_DRIVERS=alsa", "ALSA_CARD=sorvantel_no_such_card"});
    ASSERT_EQ(run.exit_status, 0) << run.output;
    const std::string line = "sorvantel: no sound output could be opened; running without sound\n";
    EXPECT_NE(run.output.find(line), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("ALSA lib"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("ALSOFT"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("sound", run.output.find(line) + line.size()), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("sound"), run.output.find(line) + 14) << "one line about sound";
    const std::string log = log_text();
    EXPECT_EQ(log.find(line), log.rfind(line)) << "once";
    EXPECT_NE(log.find("ALSA lib"), std::string::npos) << "the library's own words are in the log";
    EXPECT_EQ(log.find("Trying sound output"), std::string::npos);
    EXPECT_EQ(log.find("qor_warning"), std::string::npos) << log;
}

// The count of drawn frames the log gives is the one asked for, with a window and without.
TEST(Program, LogsTheFramesAskedForWithAndWithoutAWindow) {
    const Program_run headless = run_program({"--headless", "--quit-after-frames=40"});
    ASSERT_EQ(headless.exit_status, 0) << headless.output;
    EXPECT_EQ(frame_count_line(log_text()), "Frame# : 40 ");

    SORV_SKIP_WITHOUT_DISPLAY();
    const Recorded_run& windowed = main_menu_run();
    ASSERT_EQ(windowed.run.exit_status, 0) << windowed.run.output;
    const std::string& log = windowed.log;
    EXPECT_EQ(frame_count_line(log), "Frame# : 175 ") << windowed.run.output;
    EXPECT_NE(log.find("Graphics: "), std::string::npos) << log;
    EXPECT_NE(log.find(", OpenGL "), std::string::npos) << log;
}

// Once the module has loaded (one texture a frame, so past the 160th) the program shows the main menu,
// pictured by the program itself: the marsh dusk of its picture (sky over reeds), the menu's choices in cream
// down the left, the version along the bottom right, and nothing of that cream in the open sky on the right.
TEST(Program, StartsIntoTheMainMenu) {
    SORV_SKIP_WITHOUT_DISPLAY();
    const Recorded_run& menu = main_menu_run();
    ASSERT_EQ(menu.run.exit_status, 0) << menu.run.output;
    ASSERT_TRUE(menu.pictured);
    const platform::Gfx_image& image = menu.image;
    auto cream = [](int r, int g, int b) { return r > 180 && g > 160 && b > 120 && r >= b + 25; };
    auto sky = [](int r, int g, int b) { return b > r + 30 && b > g; };
    const int w = image.width, h = image.height;
    EXPECT_GT(count_pixels(image, w / 2, 0, w, h / 12, sky), w * h / 48) << "the picture's sky";
    EXPECT_GT(count_pixels(image, 0, h / 3, w * 2 / 5, h * 4 / 5, cream), 500) << "the choices";
    // The open sky only: below the horizon the menu's scene stands, whose figure's face may be of that tone.
    EXPECT_EQ(count_pixels(image, w / 2, h / 10, w, h / 3, cream), 0) << "beside the choices";
    auto grey_text = [](int r, int g, int b) { return r > 150 && g > 150 && b > 140; };
    EXPECT_GT(count_pixels(image, w * 7 / 10, h * 19 / 20, w, h, grey_text), 20) << "the version";
    EXPECT_NE(menu.log.find("loading time: "), std::string::npos);
}

// "Show Frame Rate" in the options: the frame counter in yellow at the window's top left, over the menu.
TEST(Program, ShowFrameRateDrawsTheCounterAtTheTopLeft) {
    SORV_SKIP_WITHOUT_DISPLAY();
    const Recorded_run& menu = main_menu_run();
    ASSERT_EQ(menu.run.exit_status, 0) << menu.run.output;
    ASSERT_TRUE(menu.pictured);
    const platform::Gfx_image& image = menu.image;
    auto yellow = [](int r, int g, int b) { return r > 200 && g > 200 && b < 80; };
    EXPECT_GT(count_pixels(image, 0, 0, 160, 16, yellow), 15) << "the counter";
    EXPECT_EQ(count_pixels(image, 0, 40, image.width, image.height / 3, yellow), 0) << "nowhere else";
}

// While the module loads the window shows the start-up screen: its picture, the logo, the progress bar
// and the status line in gold alone in the bottom band; each frame starts from a cleared window, so no
// status line an earlier frame drew stays on the screen.
TEST(Program, DrawsEachLoadingFrameOnACleanWindow) {
    SORV_SKIP_WITHOUT_DISPLAY();
    platform::Gfx_image image;
    picture_program({"--skip-launcher", "--quit-after-frames=60"}, "loading", image);
    if (HasFatalFailure()) return;
    auto count = [&](int y0, int y1, auto&& test) {
        return count_pixels(image, 0, y0, image.width, y1, test);
    };
    auto bar_blue = [](int r, int, int b) { return b > 150 && r < 90; };
    const int h = image.height;
    EXPECT_GT(count(h * 11 / 12, h, gold), 30) << "the status line";
    EXPECT_EQ(count(h / 4, h * 11 / 12, gold), 0) << "an earlier status line (the logo's gold bar is above)";
    EXPECT_GT(count(h * 5 / 6, h * 11 / 12, bar_blue), 0) << "the progress bar";
}

// The scene viewer: a scene the module lacks is named with the ones it has, and the program ends with
// 1; a bundled scene is built and pictured with the figure the camera circles in the middle.
TEST(Program, ViewsABundledSceneAndNamesOneTheModuleLacks) {
    const Program_run unknown =
        run_program({"--headless", "--scene", "scn_nowhere", "--quit-after-frames=2000"});
    EXPECT_EQ(unknown.exit_status, 1) << unknown.output;
    EXPECT_NE(
        unknown.output.find("sorvantel: the module has no scene 'scn_nowhere' (its scenes: "
                            "scn_reed_village, scn_ferry_crossing, scn_forest_river, scn_marsh_field)\n"),
        std::string::npos)
        << unknown.output;

    SORV_SKIP_WITHOUT_DISPLAY();
    std::filesystem::remove(log_path());
    platform::Gfx_image image;
    // The module has loaded by frame 153: a short run keeps the software renderer's time low.
    picture_program({"--skip-launcher", "--scene", "scn_reed_village", "--quit-after-frames=170"}, "scene",
                    image);
    if (HasFatalFailure()) return;
    EXPECT_NE(log_text().find("Viewing scene  scn_reed_village"), std::string::npos) << log_text();
    // The figure's pixels (its clothes and skin, whatever their colours: not grass) where the camera
    // looks; the grass elsewhere low.
    auto count = [&](int x0, int y0, int x1, int y1, auto&& test) {
        return count_pixels(image, x0, y0, x1, y1, test);
    };
    auto grass = [](int r, int g, int b) { return g > r + 20 && g > b + 20; };
    auto figure = [&](int r, int g, int b) { return !grass(r, g, b); };
    const int w = image.width, h = image.height;
    EXPECT_GT(count(w / 2 - w / 20, h / 2 - h / 10, w / 2 + w / 20, h / 2 + h / 20, figure), 30)
        << "the figure";
    EXPECT_GT(count(0, h * 5 / 6, w, h, grass), w * h / 12) << "the ground";
    // It is the troop the character model builder dressed (its red padded coat), not the bare stand-in,
    // and it stands with its arms at its sides: level with its shoulders, a little out to either side
    // where arms held straight out would be, there is only grass.
    auto coat = [](int r, int g, int b) { return r > 60 && r > 3 * g && r > 3 * b; };
    EXPECT_GT(count(w / 2 - w / 20, h / 2 - h / 10, w / 2 + w / 20, h / 2 + h / 20, coat), 200) << "the coat";
    // Behind the figure to its left the reed banner wears its tableau, drawn by the tableau's own
    // block: the red banner on its dark blue ground.
    auto banner_ground = [](int r, int g, int b) { return b > r + 10 && b > g && b < 110 && g < 90; };
    EXPECT_GT(count(w * 37 / 100, h * 33 / 100, w * 45 / 100, h * 46 / 100, coat), 600) << "the banner";
    EXPECT_GT(count(w * 37 / 100, h * 33 / 100, w * 45 / 100, h * 46 / 100, banner_ground), 400)
        << "the banner's ground";
    // To its right the board shows the forest river drawn by its tableau's block from above: the board
    // stands there (its colour is not that of the grass as far to its right), its tableau's blue clear
    // colour is covered, and the preview reads as lit ground, green or brown, not a dark panel.
    auto clear_blue = [](int r, int g, int b) { return b > r + 40 && b > g + 20; };
    auto ground = [](int r, int g, int b) { return g > b + 8 && r + g + b > 90; };
    const int board = (w * 67 / 100 - w * 64 / 100) * (h * 42 / 100 - h * 36 / 100);
    const std::array<long, 3> on_board =
        mean_colour(image, w * 64 / 100, h * 36 / 100, w * 67 / 100, h * 42 / 100);
    const std::array<long, 3> beside =
        mean_colour(image, w * 72 / 100, h * 36 / 100, w * 75 / 100, h * 42 / 100);
    EXPECT_GT(std::abs(on_board[0] - beside[0]) + std::abs(on_board[1] - beside[1]) +
                  std::abs(on_board[2] - beside[2]),
              40)
        << "the board";
    EXPECT_LT(count(w * 64 / 100, h * 36 / 100, w * 67 / 100, h * 42 / 100, clear_blue), board / 20)
        << "the board's preview";
    EXPECT_GT(count(w * 64 / 100, h * 36 / 100, w * 67 / 100, h * 42 / 100, ground), board * 3 / 4)
        << "the board's ground";
    EXPECT_LT(count(w / 2 - w / 14, h / 2 - h / 20, w / 2 - w / 30, h / 2 - h / 40, figure), 10)
        << "an arm out";
    EXPECT_LT(count(w / 2 + w / 30, h / 2 - h / 20, w / 2 + w / 14, h / 2 - h / 40, figure), 10)
        << "an arm out";
    // The sun stands high in the south-west: the figure's shadow, its outline drawn from the sun, falls
    // to its right, seen from the south, in a band just above its feet; the grass there is darker than
    // as far to its left.
    auto brightness = [&](int x0, int x1) {
        long sum = 0;
        for (int y = h / 2 + h / 24; y < h / 2 + h / 24 + h / 64; ++y)
            for (int x = x0; x < x1; ++x) {
                const std::uint8_t* p =
                    image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
                sum += p[0] + p[1] + p[2];
            }
        return sum;
    };
    EXPECT_LT(brightness(w / 2 + w / 60, w / 2 + w / 60 + w / 20) * 100,
              brightness(w / 2 - w / 60 - w / 20, w / 2 - w / 60) * 90)
        << "the shadow";
}

TEST(Program, PicturesTheWidgetGalleryOverTheScene) {
    SORV_SKIP_WITHOUT_DISPLAY();
    platform::Gfx_image image;
    picture_program({"--skip-launcher", "--widgets", "--quit-after-frames=175"}, "widgets", image);
    if (HasFatalFailure()) return;
    EXPECT_NE(log_text().find("Viewing scene  scn_reed_village"), std::string::npos) << log_text();
    // A UI box (x right, y up in the 0.75-high plane) in pixels of the picture.
    const int w = image.width, h = image.height;
    auto count = [&](float x0, float y0, float x1, float y1, auto&& test) {
        const auto row = [&](float y) {
            return static_cast<int>((0.75f - y) / 0.75f * static_cast<float>(h));
        };
        return count_pixels(image, static_cast<int>(x0 * static_cast<float>(w)), row(y1),
                            static_cast<int>(x1 * static_cast<float>(w)), row(y0), test);
    };
    auto text = [](int r, int g, int b) { return r + g + b > 500; };
    // The skin's colours as the program's UI shading leaves them: the hue, not the level.
    auto item_blue = [](int r, int, int b) { return b > 120 && b > r + 50; };
    auto drop_green = [](int r, int g, int b) { return g > 90 && g > r + 25 && g > b + 50; };
    EXPECT_GT(count(0.04f, 0.12f, 0.3f, 0.55f, text), 400) << "the item kinds in their scroll area";
    EXPECT_GT(count(0.37f, 0.5f, 0.6f, 0.67f, item_blue), w * h / 100) << "the factions' list box";
    EXPECT_GT(count(0.66f, 0.64f, 0.88f, 0.67f, drop_green), w * h / 400) << "the scenes' combo button";
    EXPECT_GT(count(0.78f, 0.05f, 0.94f, 0.08f, text), 50) << "Close";
}

// A TERM while the launcher is open closes it as Quit does; the program ends in order.
TEST(Program, EndsFromTheLauncherOnSigterm) {
    SORV_SKIP_WITHOUT_DISPLAY();
    std::filesystem::remove(log_path());
    const Started_program started = start_program({}, real_display);
    ASSERT_GT(started.pid, 0);
    // The TERM goes when the launcher's window is shown (the first start of software rendering under
    // the sanitizers may take long on a loaded machine).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool shown = false;
    while (!(shown = catches_signal(started.pid, SIGTERM) && window_titled("Sorvantel!")) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(started.pid, SIGTERM);
    ASSERT_TRUE(shown) << "the launcher was not shown: " << wait_for(started).output;
    const Program_run run = wait_for(started);
    ASSERT_EQ(run.exit_status, 0) << run.output;
    expect_in_order(log_text(), {"Starting new log file.\n Version:  0.800 \n ",
                                 "Quit requested before the game started: the program ends.\n ",
                                 "\nClosing log file...  OK!\n "});
}

// The outdoor scene: its generated terrain under the sky, pictured by the program. Sky above the hills,
// the forest's ground across the bottom and the leaves' colour (trees and bushes) on it.
TEST(Program, PicturesTheOutdoorSceneWithGroundFloraAndSky) {
    SORV_SKIP_WITHOUT_DISPLAY();
    std::filesystem::remove(log_path());
    platform::Gfx_image image;
    picture_program({"--skip-launcher", "--scene", "scn_forest_river", "--quit-after-frames=170"}, "outdoor",
                    image);
    if (HasFatalFailure()) return;
    EXPECT_NE(log_text().find("Viewing scene  scn_forest_river"), std::string::npos) << log_text();
    auto count = [&](int y0, int y1, auto&& test) {
        return count_pixels(image, 0, y0, image.width, y1, test);
    };
    auto sky = [](int r, int g, int b) { return b > r + 40 && b > g; };
    // The bundled leaves (20, 110, 30) lit: far greener than the forest floor (35, 85, 40) in shade.
    auto leaves = [](int r, int g, int b) { return g > 2 * r && g > b + 40 && g > 90; };
    auto ground = [&](int r, int g, int b) { return g >= r && g > b && !sky(r, g, b); };
    const int w = image.width, h = image.height;
    EXPECT_GT(count(0, h / 6, sky), w * h / 6 / 8) << "the sky above";
    EXPECT_EQ(count(h / 2, h, sky), 0) << "no sky below the horizon";
    EXPECT_GT(count(h * 5 / 6, h, ground), w * h / 6 * 9 / 10) << "the ground below";
    EXPECT_GT(count(h / 3, h, leaves), w * h / 40) << "the leaves";
}

// The bundled battle as the battle screen draws it: the weather's sky above the hills and the field lit
// by the sun and the sky's ambient light (it once drew black).
TEST(Program, PicturesTheBundledBattleWithLitGroundUnderTheSky) {
    SORV_SKIP_WITHOUT_DISPLAY();
    platform::Gfx_image image;
    picture_program({"--skip-launcher", "--battle", "--quit-after-frames=200"}, "battle", image);
    if (HasFatalFailure()) return;
    const int w = image.width, h = image.height;
    auto sky = [](int r, int g, int b) { return b > r + 40 && b > g && b > 120; };
    // Green ground, in the sun or in the shadow of the reeds and props.
    auto ground = [](int r, int g, int b) { return g > r && g > b && g > 20; };
    auto black = [](int r, int g, int b) { return r < 12 && g < 12 && b < 12; };
    EXPECT_GT(count_pixels(image, 0, 0, w, h / 4, sky), w * h / 4 * 9 / 10) << "the sky above";
    // Between the hills and the HUD at the bottom; the soldiers walking there (where they stand at frame
    // 200 goes with the machine's speed) cover a part of it.
    // Most of the band is lit, and much of it is the field's green; the sun's shadows and the soldiers
    // take the rest.
    auto lit = [](int r, int g, int b) { return r + g + b > 60; };
    EXPECT_GT(count_pixels(image, 0, h * 5 / 8, w, h * 7 / 8, lit), w * h / 4 * 7 / 10) << "the lit field";
    EXPECT_GT(count_pixels(image, 0, h * 5 / 8, w, h * 7 / 8, ground), w * h / 4 * 4 / 10) << "the field";
    EXPECT_LT(count_pixels(image, 0, 0, w, h * 7 / 8, black), w * h / 100) << "nothing black";
}

TEST(Program, PicturesTheNavigationMeshWithTheFaceUnderTheFigure) {
    SORV_SKIP_WITHOUT_DISPLAY();
    platform::Gfx_image image;
    picture_program(
        {"--skip-launcher", "--scene", "scn_forest_river", "--ai-mesh", "--quit-after-frames=170"}, "ai_mesh",
        image);
    if (HasFatalFailure()) return;
    const int w = image.width, h = image.height;
    // The faces' pale yellow (1, 0.9, 0.4 shaded, over the ground) and the picked face's orange
    // (1, 0.5, 0.4): the camera looks at the figure, so the orange one fills the middle.
    auto yellow = [](int r, int g, int b) { return r > 150 && g > 130 && b < 130 && r >= g && r - g < 60; };
    auto orange = [](int r, int g, int b) { return r > 120 && r > g + 45 && b < g + 30 && g > 40; };
    EXPECT_GT(count_pixels(image, 0, h / 2, w, h, yellow), w * h / 10) << "faces over the ground";
    EXPECT_GT(count_pixels(image, w * 2 / 5, h * 2 / 5, w * 3 / 5, h * 3 / 5, orange), w * h / 100)
        << "the face under the figure";
    EXPECT_LT(count_pixels(image, 0, h * 5 / 6, w / 6, h, orange), w * h / 400) << "one face only";
}

// A host that cannot start ends with exit 1 and says why: a scene the module lacks, or a server password
// in the multiplayer settings that the join dialog could not type (the password itself is not repeated).
TEST(Program, AHostThatCannotStartSaysWhyAndEndsWithExitOne) {
    const Program_run missing = run_program({"--headless", "--host=scn_nowhere,mp_skirmish", "-sm", "Duzeza"},
                                            {"SORVANTEL_HOME=" + make_temp_dir("host_missing_scene_home")});
    EXPECT_EQ(missing.exit_status, 1) << missing.output;
    EXPECT_NE(missing.output.find("sorvantel: the module has no scene 'scn_nowhere'"), std::string::npos)
        << missing.output;

    const std::string home = make_temp_dir("host_bad_password_home");
    std::filesystem::create_directories(home + "/.config/sorvantel");
    std::ofstream(home + "/.config/sorvantel/Multiplayer.txt") << "server_password=open sesame\n";
    const Program_run refused =
        run_program({"--headless", "--host", "-sm", "Duzeza"}, {"SORVANTEL_HOME=" + home});
    EXPECT_EQ(refused.exit_status, 1) << refused.output;
    EXPECT_NE(refused.output.find("sorvantel: server_password in " + home +
                                  "/.config/sorvantel/Multiplayer.txt takes letters, digits and _ only"),
              std::string::npos)
        << refused.output;
    EXPECT_EQ(refused.output.find("sesame"), std::string::npos) << refused.output;
    EXPECT_EQ(refused.output.find("Hosting on port"), std::string::npos) << refused.output;
}

// A dedicated host and a client joining it, each a program of its own on 127.0.0.1. The host admits the
// client, which loads the announced scene, confirms it and becomes ready; the skirmish's scripts give it
// 500 gold, and its event 1 to the server comes back as event 2 from the server's receiving script;
// when the host quits the client's link ends with result 9.
TEST(Program, AJoiningClientBecomesReadyAndEndsWithItsLinkWhenTheDedicatedHostQuits) {
    const int probe = platform::open_datagram_socket(0, default_game_port);
    if (probe < 0) GTEST_SKIP() << "port 7240 is taken on this machine";
    platform::close_socket(probe);
    const std::string host_program = private_program_copy("mp_host");
    const std::string client_program = private_program_copy("mp_join");
    const Host_and_client_run run =
        run_host_and_joining_client(host_program, client_program, "Script event 2 from the server.");
    if (run.port_taken) GTEST_SKIP() << "port 7240 was taken by another program as the host started";
    ASSERT_TRUE(run.host_started) << log_text(host_program);
    ASSERT_TRUE(run.client_ready) << log_text(client_program) << "\n----\n" << log_text(host_program);
    expect_in_order(log_text(host_program),
                    {"Player Wren is ready in slot 1.", "Script event 1 from player 1."});
    EXPECT_EQ(run.host.exit_status, 0) << run.host.output;
    EXPECT_EQ(run.client.exit_status, 0) << run.client.output;
    expect_in_order(log_text(client_program),
                    {"Joining 127.0.0.1:7240.", "Network stage 7", "Network stage 8", "Ready in slot 1.",
                     "Gold 500.", "Script event 2 from the server.", "Network stage 0",
                     "Network result code 9", "The link to the server has ended."});
}

// The campaign opens on the map: the terrain around the player's party fills the view above the bar
// (the start, Saltmere, lies on the sand of the salt flats below the green plains, so sand and grass
// outweigh the other hues), the rider stands in the middle in its red and brown, its white troop count
// floats over it, and the bar's captions sit at the bottom.
TEST(Program, ShowsTheCampaignMapWithThePlayersPartyAndItsLabel) {
    SORV_SKIP_WITHOUT_DISPLAY();
    platform::Gfx_image image;
    picture_program({"--skip-launcher", "--campaign", "--quit-after-frames=200"}, "campaign", image);
    if (HasFatalFailure()) return;
    const int w = image.width, h = image.height;
    auto ground = [](int r, int g, int b) {
        const bool grass = g > r + 20 && g > b + 20;
        const bool sand = r > b + 30 && g > b + 20;
        return grass || sand;
    };
    auto black = [](int r, int g, int b) { return r + g + b < 30; };
    auto rider_red = [](int r, int g, int b) { return r > 90 && g < 40 && b < 40; };
    auto white = [](int r, int g, int b) { return r > 220 && g > 220 && b > 220; };
    const int view = w * (h * 8 / 10);
    EXPECT_GT(count_pixels(image, 0, h / 10, w, h * 9 / 10, ground), view / 2) << "the sand and the plains";
    EXPECT_LT(count_pixels(image, 0, h / 10, w, h * 9 / 10, black), view / 100) << "no black map";
    EXPECT_GT(count_pixels(image, w * 2 / 5, h / 2, w * 3 / 5, h * 4 / 5, rider_red), 50) << "the rider";
    EXPECT_GT(count_pixels(image, w * 2 / 5, h / 3, w * 3 / 5, h * 3 / 5, white), 50) << "its label";
}

// The terrain generator (window 17) from the command line: each seed's box wears the party button's
// skin at 5/12 of its size with the seed's black digits on its light field.
TEST(Program, PicturesTheTerrainGeneratorsSeedBoxes) {
    SORV_SKIP_WITHOUT_DISPLAY();
    platform::Gfx_image image;
    picture_program({"--skip-launcher", "--window", "17", "--quit-after-frames=200"}, "terrain_window",
                    image);
    if (HasFatalFailure()) return;
    const int w = image.width, h = image.height;
    auto skin = [](int r, int g, int b) { return r > 190 && g > 180 && b > 160; };
    auto digit = [](int r, int g, int b) { return r + g + b < 150; };
    for (int i = 0; i < 3; ++i) {
        // The board fills the right half: a box stands 0.1 into it, 0.06 + 0.04 i up, the skin 0.12 wide.
        const float bottom = 0.06f + 0.04f * static_cast<float>(i);
        const int x0 = static_cast<int>(0.605f * static_cast<float>(w));
        const int x1 = static_cast<int>(0.715f * static_cast<float>(w));
        const int y0 = static_cast<int>((0.75f - bottom - 0.016f) / 0.75f * static_cast<float>(h));
        const int y1 = static_cast<int>((0.75f - bottom - 0.003f) / 0.75f * static_cast<float>(h));
        const int area = (x1 - x0) * (y1 - y0);
        EXPECT_GT(count_pixels(image, x0, y0, x1, y1, skin), area / 3) << "the skin of seed box " << i;
        EXPECT_GT(count_pixels(image, x0, y0, x1, y1, digit), 20) << "the digits of seed box " << i;
    }
}

// The scene editor over the bundled battle: its dialog drawn inside the game window, over the scene.
TEST(Program, PicturesTheEditModeDialogInTheGameWindow) {
    SORV_SKIP_WITHOUT_DISPLAY();
    // The battle's frames are slow on a busy machine: more time than the other pictures get.
    const std::string picture = make_temp_dir("edit") + "/frame.png";
    const Program_run run = wait_for(start_program({"--skip-launcher", "--edit", "scn_reed_village",
                                                    "--quit-after-frames=300", "--screenshot=" + picture},
                                                   real_display),
                                     240);
    ASSERT_EQ(run.exit_status, 0) << run.output;
    const std::string bytes = read_file(picture);
    platform::Gfx_image image;
    std::string error;
    ASSERT_TRUE(platform::decode_image_file(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                            image, error))
        << error;
    const int w = image.width, h = image.height;
    // The dialog's dark grey panel in its place at the top left; none at the far right.
    auto panel = [](int r, int g, int b) { return r < 45 && g < 45 && b < 55 && std::abs(r - g) < 10; };
    EXPECT_GT(count_pixels(image, 15, 40, 285, 450, panel), 270 * 410 / 4) << "the dialog";
    EXPECT_LT(count_pixels(image, w - 80, h / 4, w, h / 2, panel), 80 * (h / 4) / 10)
        << "the scene beside it";
    // From the editor's starting camera, 10 m up over the village, the ground below the horizon is
    // its lit grass, not black.
    auto grass = [](int r, int g, int b) { return g > 60 && g > r && g > b; };
    auto black = [](int r, int g, int b) { return r < 16 && g < 16 && b < 16; };
    const int ground = (w * 2 / 5) * (h / 10);
    EXPECT_GT(count_pixels(image, w * 3 / 5, h * 2 / 3, w, h * 3 / 4, grass), ground / 2) << "the grass";
    EXPECT_LT(count_pixels(image, w * 3 / 5, h * 2 / 3, w, h * 3 / 4, black), ground / 100)
        << "no black ground";
}
