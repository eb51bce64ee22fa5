// The player in the bundled battle, on a display, driven by SDL events pushed into the program's own
// window: the forward key walks the player's agent along its look, a mouse move turns the view by the
// mouse-look rule, the first order key opens the movement orders and the next picks one, which the
// player's divisions take and the panel shows in red. The test client logs what the program did and
// saves pictures, read back here; SORV_TEST_PICTURES names a folder that keeps them for a look.
#include "platform/gfx/Gfx.h"
#include "platform/gfx/Gfx_textures.h"
#include "tests/support/Test_display.h"
#include "tests/program/src/app/Program_runner.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string plan_client = SORV_PLAN_CLIENT_PATH;

struct Report {
    float x = 0, y = 0, z = 0, look_x = 0, look_y = 0, yaw = 0, pitch = 0, fov = 0, sensitivity = 0;
    int health = 0, menu = 0, selected = 0;
};

struct Order_line {
    int shown = 0;
    unsigned colour = 0;
    float y = 0, at_x = 0, at_y = 0;
    std::string text;
};

struct Frame_line {
    float yaw = 0, pitch = 0, fov = 0;
    int mouse_x = 0, mouse_y = 0;
    unsigned action = 0, moves = 0;
    int selected = -1;
    std::vector<std::pair<int, unsigned>> colours; // shown, colour of each order line while one is selected
};

// What the log holds after each report: the report, its order lines and the divisions' orders.
struct Reported {
    Report report;
    std::vector<Order_line> lines;
    std::vector<int> division_orders;
};

struct Run_log {
    std::vector<Reported> reports;
    // The frames, and for each plan line (by its verb) the index of the first frame logged after it.
    std::vector<Frame_line> frames;
    std::vector<std::pair<std::string, std::size_t>> plan_marks;
};

Run_log parse(const std::string& log) {
    Run_log out;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        Report r;
        Frame_line f;
        Order_line o;
        int index = 0;
        char text[200] = {};
        if (std::sscanf(
                line.c_str(),
                " Report: at %f %f %f look %f %f yaw %f pitch %f fov %f sensitivity %f health %d menu %d "
                "selected %d",
                &r.x, &r.y, &r.z, &r.look_x, &r.look_y, &r.yaw, &r.pitch, &r.fov, &r.sensitivity, &r.health,
                &r.menu, &r.selected) == 12) {
            out.reports.push_back({r, {}, {}});
        } else if (std::sscanf(line.c_str(),
                               " Order line %d: shown %d colour 0x%X y %f at %f %f text %199[^\n]", &index,
                               &o.shown, &o.colour, &o.y, &o.at_x, &o.at_y, text) >= 6 &&
                   !out.reports.empty()) {
            o.text = text;
            out.reports.back().lines.push_back(o);
        } else if (const std::size_t d = line.find("Division orders:");
                   d != std::string::npos && !out.reports.empty()) {
            std::istringstream words(line.substr(d + 16));
            int order = 0;
            while (words >> order)
                out.reports.back().division_orders.push_back(order);
        } else if (std::sscanf(line.c_str(),
                               " Frame: yaw %f pitch %f fov %f mouse %d %d action 0x%X moves 0x%X", &f.yaw,
                               &f.pitch, &f.fov, &f.mouse_x, &f.mouse_y, &f.action, &f.moves) == 7) {
            const std::size_t at = line.find(" selected ");
            if (at != std::string::npos) {
                std::istringstream rest(line.substr(at + 10));
                std::string word;
                rest >> f.selected >> word;
                while (rest >> word) {
                    int shown = 0;
                    unsigned colour = 0;
                    if (std::sscanf(word.c_str(), "%d:0x%X", &shown, &colour) == 2)
                        f.colours.emplace_back(shown, colour);
                }
            }
            out.frames.push_back(f);
        } else if (const std::size_t p = line.find("Plan: "); p != std::string::npos) {
            out.plan_marks.emplace_back(line.substr(p + 6), out.frames.size());
        }
    }
    return out;
}

// The frame index logged first after the plan line that starts with the text; frames.size() when none.
std::size_t frame_after(const Run_log& run, const std::string& plan_line) {
    for (const auto& [text, frame] : run.plan_marks)
        if (text.rfind(plan_line, 0) == 0) return frame;
    return run.frames.size();
}

bool any_action_code(const Run_log& run, std::size_t from, std::size_t to, unsigned code) {
    for (std::size_t i = from; i < to && i < run.frames.size(); ++i)
        if ((run.frames[i].action >> 12 & 0xFF) == code) return true;
    return false;
}

// Pixels around a UI point (x 0..1, y 0..0.75 from the bottom) that pass the test.
template <class Test>
int pixels_near(const platform::Gfx_image& image, float ui_x, float ui_y, int width, int height,
                Test&& test) {
    const int x0 = static_cast<int>(ui_x * static_cast<float>(image.width));
    const int y1 = static_cast<int>((0.75f - ui_y) / 0.75f * static_cast<float>(image.height));
    int n = 0;
    for (int y = std::max(0, y1 - height); y < std::min(image.height, y1 + height / 2); ++y)
        for (int x = std::max(0, x0); x < std::min(image.width, x0 + width); ++x) {
            const std::uint8_t* p = image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
            if (test(p[0], p[1], p[2])) ++n;
        }
    return n;
}

// The plan played in the bundled battle; the run's log, or empty when the program failed (a test failure
// then says why).
std::string run_orders_plan(const std::string& folder) {
    const std::string program_file = private_program_copy("battle_input", plan_client);
    // F1 is the first order key and F3 the third (game keys 23 and 25). The battle's enemies
    // hit the player now and then, and a staggered player's keys are not read: an order key's tap that
    // met a blow was lost. The plan keeps the player steady.
    const std::string plan = "0 steady\n"
                             "0 report\n"
                             "0 hold forward 1\n"
                             "1.6 report\n"
                             "2 mouse 150 0\n"
                             "2.8 report\n"
                             "3 hold 23 0.1\n"
                             "3.6 report\n"
                             "3.7 screenshot " +
                             folder +
                             "/menu.png\n"
                             "4.2 hold 23 0.1\n"
                             "4.8 report\n"
                             "5 screenshot_order " +
                             folder +
                             "/charge.png\n"
                             "5.2 hold 23 0.1\n"
                             "5.8 hold 25 0.1\n"
                             "6.4 report\n"
                             "6.6 attack 0.8\n"
                             "7.1 screenshot " +
                             folder +
                             "/attack.png\n"
                             "7.8 leave\n";
    const std::string plan_path = folder + "/plan.txt";
    std::ofstream(plan_path) << plan;
    std::vector<std::string> environment = real_display;
    environment.push_back("SORVANTEL_HOME=" + make_temp_dir("battle_input_home"));
    // Usually under a minute; beside the other software-rendered entries of a full run it once took six.
    const Program_run run = wait_for(
        start_program({"--skip-launcher", "--battle", "--plan=" + plan_path}, environment, program_file),
        1200);
    EXPECT_EQ(run.exit_status, 0) << run.output;
    if (run.exit_status != 0) return std::string();
    if (const char* keep = std::getenv("SORV_TEST_PICTURES"); keep && *keep)
        for (const char* name : {"menu.png", "charge.png", "attack.png"}) {
            std::error_code missing;
            std::filesystem::copy_file(folder + "/" + name, std::string(keep) + "/battle_input_" + name,
                                       std::filesystem::copy_options::overwrite_existing, missing);
        }
    return log_text(program_file);
}

// One run of the plan serves both tests (a software-rendered battle takes a while): its folder and log.
struct Orders_run {
    std::string folder, log;
};

const Orders_run& orders_run() {
    static const Orders_run run = [] {
        Orders_run r;
        r.folder = make_temp_dir("battle_input");
        r.log = run_orders_plan(r.folder);
        return r;
    }();
    return run;
}

} // namespace

TEST(Battle_input_run, SdlKeysAndMouseWalkTurnAndGiveOrders) {
    SORV_SKIP_WITHOUT_DISPLAY();
    const std::string& log = orders_run().log;
    ASSERT_FALSE(log.empty()) << "the program failed";
    const Run_log parsed = parse(log);
    ASSERT_EQ(parsed.reports.size(), 6u) << log;
    const Report& start = parsed.reports[0].report;
    const Report& walked = parsed.reports[1].report;

    // W held for a second: the agent walks along its look. From rest 1.48 m was measured where 1.5 m was
    // asked for, but the speed-up goes by whole frames, and on a loaded machine (a few frames a second)
    // about 1.1 m was seen; the crate before the player can turn the walk aside (0.38 m across in 1.44 m
    // was seen): the check is a clear walk forward.
    const float along = (walked.x - start.x) * start.look_x + (walked.y - start.y) * start.look_y;
    EXPECT_GE(along, 0.6f) << log;

    // The mouse: in the frame the movement arrived the yaw turned by fov x exp(4 s) x 0.04 x 0.000054 x
    // the movement, the view at rest before.
    const std::size_t moved = frame_after(parsed, "mouse");
    std::size_t first = moved;
    while (first < parsed.frames.size() && parsed.frames[first].mouse_x == 0)
        ++first;
    ASSERT_LT(first, parsed.frames.size()) << "the movement never reached the battle\n" << log;
    ASSERT_GT(first, 1u);
    const Frame_line& before = parsed.frames[first - 1];
    const Frame_line& turned = parsed.frames[first];
    EXPECT_NEAR(parsed.frames[first - 2].yaw, before.yaw, 1e-5f) << "at rest before";
    const float sensitivity = std::exp(4.0f * start.sensitivity) * 0.04f;
    const float expected = before.fov * sensitivity * 0.000054f * static_cast<float>(turned.mouse_x);
    EXPECT_NEAR(before.yaw - turned.yaw, expected, std::fabs(expected) * 0.02f + 1e-5f) << log;
    EXPECT_LT(parsed.reports[2].report.yaw, start.yaw - 0.05f) << "a move to the right turns right";

    // F1 pressed and released: the movement orders, five white lines "F1 - ..." down from y 0.16.
    const Reported& menu = parsed.reports[3];
    EXPECT_EQ(menu.report.menu, 0);
    ASSERT_EQ(menu.lines.size(), 8u);
    const char* keys[] = {"F1 - ", "F2 - ", "F3 - ", "F4 - ", "F5 - "};
    for (int i = 0; i < 8; ++i) {
        const Order_line& l = menu.lines[static_cast<std::size_t>(i)];
        EXPECT_EQ(l.shown, i < 5 ? 1 : 0) << i;
        if (i >= 5) continue;
        EXPECT_EQ(l.colour, 0xFFFFFFFFu) << i;
        EXPECT_NEAR(l.y, 0.16f - 0.03f * static_cast<float>(i), 1e-5f);
        EXPECT_EQ(l.text.rfind(keys[i], 0), 0u) << l.text;
        EXPECT_GT(l.text.size(), 6u) << "a label after the key";
    }
    // F1 again: hold this position (code 1); then F1, F3: charge (code 3), its line red while the
    // others fade.
    EXPECT_TRUE(any_action_code(parsed, frame_after(parsed, "hold 23"), parsed.frames.size(), 1)) << log;
    const Reported& held = parsed.reports[4];
    const Reported& charged = parsed.reports[5];
    ASSERT_FALSE(held.division_orders.empty());
    EXPECT_EQ(held.division_orders[0], 1) << "the divisions hold";
    const std::size_t charge_key = frame_after(parsed, "hold 25");
    EXPECT_TRUE(any_action_code(parsed, charge_key, parsed.frames.size(), 3)) << log;
    ASSERT_FALSE(charged.division_orders.empty());
    EXPECT_EQ(charged.division_orders[0], 0) << "the divisions charge";
    std::vector<const Frame_line*> showing;
    for (std::size_t i = charge_key; i < parsed.frames.size(); ++i)
        if (parsed.frames[i].selected == 2 && parsed.frames[i].colours.size() == 8)
            showing.push_back(&parsed.frames[i]);
    ASSERT_FALSE(showing.empty()) << log;
    EXPECT_EQ(showing.front()->colours[2], std::make_pair(1, 0xFFFF0000u));
    unsigned last_alpha = 0x100;
    for (const Frame_line* f : showing) {
        EXPECT_EQ(f->colours[2].second, 0xFFFF0000u);
        if (!f->colours[0].first) continue;
        EXPECT_LE(f->colours[0].second >> 24, last_alpha) << "the other lines fade";
        last_alpha = f->colours[0].second >> 24;
    }
}

// The order panel's lines as the picture shows them: white while the menu is open, the chosen one red.
// The lines once had no width, and a text laid out in a band of no width shrinks to nothing: the
// widgets were shown and coloured (the test above) while the pictures showed none of them.
TEST(Battle_input_run, TheOrderLinesAreDrawnOnTheScreen) {
    SORV_SKIP_WITHOUT_DISPLAY();
    const std::string& folder = orders_run().folder;
    const std::string& log = orders_run().log;
    ASSERT_FALSE(log.empty()) << "the program failed";
    const Run_log parsed = parse(log);
    ASSERT_EQ(parsed.reports.size(), 6u) << log;
    const Reported& menu = parsed.reports[3];
    ASSERT_EQ(menu.lines.size(), 8u);
    platform::Gfx_image picture;
    ASSERT_TRUE(read_picture(folder + "/menu.png", picture));
    auto white = [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; };
    for (int i = 0; i < 5; ++i) {
        const Order_line& l = menu.lines[static_cast<std::size_t>(i)];
        EXPECT_GT(pixels_near(picture, l.at_x, l.at_y, picture.width / 6, picture.height / 40, white), 20)
            << "line " << i << " drawn white";
    }

    ASSERT_TRUE(read_picture(folder + "/charge.png", picture));
    auto red = [](int r, int g, int b) { return r > 180 && g < 70 && b < 70; };
    EXPECT_GT(pixels_near(picture, menu.lines[2].at_x, menu.lines[2].at_y, picture.width / 6,
                          picture.height / 40, red),
              20)
        << "the charge line drawn red";
}
