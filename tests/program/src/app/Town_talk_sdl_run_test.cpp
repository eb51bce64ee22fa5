// The town of a new campaign on a display (--campaign --menu town), played by the test client with SDL
// mouse and key events into the program's window: "Talk to Ilvara." opens the talk in the ferry scene;
// her hiring answer opens the party screen in its hiring mode, where Shift hires riders of her band until
// the gold runs out; her sheet opens and comes back to the talk; "Another time." ends it; "Review your
// company." opens the party screen, where the levies, given experience, are upgraded one. What each
// screen shows is read from the widgets and back from the pictures: labels inside their rectangles, the
// talk's scene inside its view only. SORV_TEST_PICTURES names a folder that keeps the pictures.
#include "platform/gfx/Gfx.h"
#include "platform/gfx/Gfx_textures.h"
#include "tests/support/Test_display.h"
#include "tests/program/src/app/Program_runner.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string plan_client = SORV_PLAN_CLIENT_PATH;

struct Shown {
    bool scene = false;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // window pixels
    std::string text;
};
using Screen = std::vector<Shown>;

// The screens reported, in the plan's order.
enum Step { town, talk, hiring, hired, sheet, talk_again, ready, upgraded, town_again, steps };

const char* const pictures[] = {"talk.png", "hired.png", "sheet.png", "upgraded.png"};

std::string make_plan(const std::string& folder) {
    auto shot = [&](const char* name) { return "0 screenshot " + folder + "/" + name + "\n"; };
    return "0 report_widgets\n"
           "0 click left widget:Talk to Ilvara.\n"
           "0 wait_for_window 12\n"
           "0 wait_for_widget Well met, traveller.*\n"
           "0 wait_frames 20\n" +
           shot("talk.png") +
           "0 report_widgets\n"
           // Her last answers lie below the list's view: the wheel over the list brings them up.
           "0 move 600,500\n"
           "0 wheel -10\n"
           "0 wait_frames 3\n"
           "0 click left widget:I would hire some of your guards.\n"
           "0 wait_for_window 8\n"
           "0 wait_frames 3\n"
           "0 report_widgets\n"
           "0 click left widget:Reed Rider (4/5)\n"
           "0 wait_frames 3\n"
           "0 key_down left shift\n"
           "0 click left widget:Hire\n"
           "0 key_up left shift\n"
           "0 wait_frames 3\n" +
           shot("hired.png") +
           "0 report_widgets\n"
           "0 click left widget:Done\n"
           "0 wait_for_window 12\n"
           "0 wait_for_widget Is there anything else?\n"
           "0 move 600,500\n"
           "0 wheel -10\n"
           "0 wait_frames 3\n"
           "0 click left widget:Tell me about yourself.\n"
           "0 wait_for_window 11\n"
           "0 wait_frames 3\n" +
           shot("sheet.png") +
           "0 report_widgets\n"
           "0 click left widget:Done\n"
           "0 wait_for_window 12\n"
           "0 wait_frames 3\n"
           "0 report_widgets\n"
           "0 click left widget:Another time.\n"
           "0 wait_for_window 18\n"
           "0 wait_frames 3\n"
           "0 click left widget:Review your company.\n"
           "0 wait_for_window 8\n"
           "0 wait_frames 3\n"
           "0 click left widget:Marsh Levy (6)\n"
           "0 wait_frames 3\n"
           // The experience cheat (Ctrl+X) readies some of the levies.
           "0 key ctrl+x\n"
           "0 wait_frames 3\n"
           "0 report_widgets\n"
           "0 click left widget:Upgrade to Reed Swordsman*\n"
           "0 wait_frames 3\n" +
           shot("upgraded.png") +
           "0 report_widgets\n"
           "0 click left widget:Done\n"
           "0 wait_for_window 18\n"
           "0 wait_frames 3\n"
           "0 report_widgets\n"
           "0 leave\n";
}

struct Town_run {
    std::string folder, log;
    std::vector<Screen> screens;
};

void parse(Town_run& run) {
    std::istringstream lines(run.log);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("Plan: report_widgets") != std::string::npos) {
            run.screens.emplace_back();
            continue;
        }
        Shown s;
        char kind[16] = {};
        int used = 0;
        if (run.screens.empty() || std::sscanf(line.c_str(), " Widget: %15s %d %d %d %d %n", kind, &s.x0,
                                               &s.y0, &s.x1, &s.y1, &used) != 5)
            continue;
        s.scene = std::string(kind) == "scene";
        s.text = line.substr(static_cast<std::size_t>(used));
        while (!s.text.empty() && (s.text.back() == ' ' || s.text.back() == '\r'))
            s.text.pop_back();
        run.screens.back().push_back(s);
    }
}

// One run of the plan serves every test; its log is empty when the program failed.
const Town_run& town_run() {
    static const Town_run run = [] {
        Town_run r;
        r.folder = make_temp_dir("town_talk_sdl");
        const std::string program_file = private_program_copy("town_talk_sdl", plan_client);
        const std::string plan_path = r.folder + "/plan.txt";
        std::ofstream(plan_path) << make_plan(r.folder);
        std::vector<std::string> environment = real_display;
        // A 1024 x 768 window; the cheats for the levies' experience; no character creation on the first
        // sheet (the campaign starts without the start menu's creation).
        const std::string home = make_temp_dir("town_talk_sdl_home");
        fs::create_directories(home + "/Documents/Sorvantel!");
        std::ofstream(home + "/Documents/Sorvantel!/qor_config.txt")
            << "start_windowed = 1\ndisplay_width = 1024\ndisplay_height = 768\ncheat_mode = 1\n"
               "skip_tutorial = 1\n";
        environment.push_back("SORVANTEL_HOME=" + home);
        // Under a minute alone; beside the other software-rendered entries of a full run, several.
        const Program_run ran =
            wait_for(start_program({"--skip-launcher", "--campaign", "--menu", "town", "--plan=" + plan_path},
                                   environment, program_file),
                     1200);
        EXPECT_EQ(ran.exit_status, 0) << ran.output;
        if (ran.exit_status != 0) return r;
        if (const char* keep = std::getenv("SORV_TEST_PICTURES"); keep && *keep)
            for (const char* name : pictures) {
                std::error_code missing;
                fs::copy_file(r.folder + "/" + name, std::string(keep) + "/town_" + name,
                              fs::copy_options::overwrite_existing, missing);
            }
        r.log = log_text(program_file);
        parse(r);
        return r;
    }();
    return run;
}

const std::uint8_t* pixel(const platform::Gfx_image& image, int x, int y) {
    return image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
}

template <class Test>
int count_pixels(const platform::Gfx_image& image, int x0, int y0, int x1, int y1, Test test) {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(image.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(image.width, x1); ++x) {
            const std::uint8_t* p = pixel(image, x, y);
            if (test(p[0], p[1], p[2])) ++n;
        }
    return n;
}

// The dark glyphs of the screens' texts over their light pages.
bool ink(int r, int g, int b) {
    return r + g + b < 200;
}

// The message log's light lines are drawn over a dark halo as dark as the pages' glyphs, and they may
// run over a label near the screen's foot. A dark pixel within a few pixels of text lighter than the
// page is that halo, not a glyph of a dark label: those stand on the page, away from anything lighter.
// A log line fading out fades its halo with it; the halo is dark only while its text is still well
// above the page.
int page_brightness(const platform::Gfx_image& image, int x0, int y0, int x1, int y1) {
    std::vector<int> sums;
    for (int y = std::max(0, y0); y < std::min(image.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(image.width, x1); ++x) {
            const std::uint8_t* p = pixel(image, x, y);
            sums.push_back(p[0] + p[1] + p[2]);
        }
    if (sums.empty()) return 0;
    // The glyphs are the fewer pixels of a label's rectangle: the middle value is its page.
    std::nth_element(sums.begin(), sums.begin() + static_cast<std::ptrdiff_t>(sums.size() / 2), sums.end());
    return sums[sums.size() / 2];
}

bool halo_of_light_text(const platform::Gfx_image& image, int x, int y, int page) {
    constexpr int reach = 5;
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const int px = x + dx, py = y + dy;
            if (px < 0 || py < 0 || px >= image.width || py >= image.height) continue;
            const std::uint8_t* p = pixel(image, px, py);
            if (p[0] + p[1] + p[2] > page + 100) return true;
        }
    return false;
}

class Town_talk_sdl_run : public ::testing::Test {
  protected:
    void SetUp() override {
        SORV_SKIP_WITHOUT_DISPLAY();
        ASSERT_FALSE(town_run().log.empty()) << "the program failed";
        ASSERT_EQ(town_run().screens.size(), static_cast<std::size_t>(steps)) << town_run().log;
    }
    static const Screen& screen(Step step) { return town_run().screens[static_cast<std::size_t>(step)]; }
    // The widget showing exactly that text on the screen; a failure names what the screen showed.
    static const Shown* find(Step step, const std::string& text) {
        for (const Shown& s : screen(step))
            if (!s.scene && s.text == text) return &s;
        std::string all;
        for (const Shown& s : screen(step))
            all += " |" + s.text;
        ADD_FAILURE() << "step " << step << " shows no \"" << text << "\":" << all;
        return nullptr;
    }
    static bool shows(Step step, const std::string& text) {
        for (const Shown& s : screen(step))
            if (!s.scene && s.text == text) return true;
        return false;
    }
    // The number in a text that starts with the prefix, -1 without one.
    static int number_after(Step step, const std::string& prefix) {
        for (const Shown& s : screen(step))
            if (s.text.rfind(prefix, 0) == 0) return std::atoi(s.text.c_str() + prefix.size());
        return -1;
    }
    static void picture(const char* name, platform::Gfx_image& image) {
        ASSERT_TRUE(read_picture(town_run().folder + "/" + name, image)) << name;
    }
};

} // namespace

TEST_F(Town_talk_sdl_run, TalkToIlvaraShowsHerGreetingWithTheAnswersThatOpenTheScreens) {
    EXPECT_TRUE(shows(town, "Talk to Ilvara."));
    EXPECT_NE(find(talk, "Well met, traveller. The reeds have spoken of you."), nullptr);
    EXPECT_NE(find(talk, "Ilvara:"), nullptr);
    for (const char* answer :
         {"Another time.", "Show me your wares.", "Let me see your gear.", "Let us trade some of our men.",
          "I would hire some of your guards.", "Tell me about yourself."})
        EXPECT_NE(find(talk, answer), nullptr);
    int scenes = 0;
    for (const Shown& s : screen(talk))
        scenes += s.scene ? 1 : 0;
    EXPECT_EQ(scenes, 1) << "the ferry scene's view";
}

// Shift hires up to ten; the riders cost 162 each, so 400 marks pay for two, and the button stops with
// the gold. The wounded rider comes first.
TEST_F(Town_talk_sdl_run, ShiftHiresRidersOfHerBandUntilTheGoldRunsOut) {
    EXPECT_NE(find(hiring, "Gold: 400 marks"), nullptr);
    EXPECT_NE(find(hiring, "Reed Rider (4/5)"), nullptr) << "her band's riders";
    EXPECT_NE(find(hiring, "Company: 9 / 12"), nullptr);
    EXPECT_NE(find(hired, "Joining cost: 162, weekly wage: 32"), nullptr);
    EXPECT_NE(find(hired, "Reed Rider (1/2)"), nullptr) << "two riders hired, the wounded one among them";
    EXPECT_NE(find(hired, "Reed Rider (3)"), nullptr) << "three left in her band";
    EXPECT_NE(find(hired, "Gold: 76 marks"), nullptr);
    EXPECT_NE(find(hired, "Company: 11 / 12"), nullptr);
    EXPECT_NE(find(hired, "You do not have enough gold to hire."), nullptr);
}

TEST_F(Town_talk_sdl_run, HerSheetComesBackToTheTalkAndAnotherTimeEndsIt) {
    EXPECT_NE(find(sheet, "Ilvara"), nullptr);
    EXPECT_NE(find(sheet, "Level: 15"), nullptr);
    EXPECT_NE(find(sheet, "Health: 58/58"), nullptr);
    EXPECT_NE(find(talk_again, "Is there anything else?"), nullptr);
    EXPECT_NE(find(talk_again, "Another time."), nullptr);
    EXPECT_NE(find(town_again, "Review your company."), nullptr) << "the town's menu";
}

TEST_F(Town_talk_sdl_run, AnUpgradeOnThePartyScreenTurnsOneReadyLevyIntoASwordsman) {
    const int ready_before = number_after(ready, "Ready to upgrade: ");
    ASSERT_GE(ready_before, 1) << "the experience readied some levies";
    const int cost = number_after(ready, "Upgrade to Reed Swordsman (");
    EXPECT_GT(cost, 0);
    EXPECT_NE(find(ready, "Marsh Levy (6)"), nullptr);
    EXPECT_NE(find(ready, "Reed Swordsman (2)"), nullptr);
    EXPECT_NE(find(ready, "Gold: 76 marks"), nullptr);
    EXPECT_EQ(number_after(upgraded, "Ready to upgrade: "), ready_before - 1);
    EXPECT_NE(find(upgraded, "Marsh Levy (5) +"), nullptr) << "the rest still ready";
    EXPECT_NE(find(upgraded, "Reed Swordsman (3)"), nullptr);
    EXPECT_NE(find(upgraded, "Gold: " + std::to_string(76 - cost) + " marks"), nullptr);
}

// Each label's glyphs lie inside its rectangle: ink inside it, and the ink of the rows around it (its
// rectangle widened by half its height above and below) no further out than a few pixels.
TEST_F(Town_talk_sdl_run, LabelsReadBackInsideTheirRectangles) {
    struct Label {
        const char* picture;
        Step step;
        const char* text;
    } const labels[] = {
        {"talk.png", talk, "Well met, traveller. The reeds have spoken of you."},
        {"talk.png", talk, "Ilvara:"},
        {"hired.png", hired, "Company: 11 / 12"},
        {"hired.png", hired, "Joining cost: 162, weekly wage: 32"},
        {"hired.png", hired, "You do not have enough gold to hire."},
        {"sheet.png", sheet, "Level: 15"},
        {"sheet.png", sheet, "Health: 58/58"},
        {"upgraded.png", upgraded, "Marsh Levy"},
        {"upgraded.png", upgraded, "Morale: High"},
    };
    for (const Label& label : labels) {
        platform::Gfx_image image;
        picture(label.picture, image);
        if (HasFatalFailure()) return;
        const Shown* shown = find(label.step, label.text);
        if (!shown) continue;
        const int h = shown->y1 - shown->y0;
        EXPECT_GT(count_pixels(image, shown->x0, shown->y0, shown->x1, shown->y1, ink), h * 2)
            << label.text << " in " << label.picture;
        // The glyphs' extent across the rows around the label; the log's lines may reach into those rows,
        // and their halo is no glyph of the label's.
        int left = image.width, right = -1;
        const int page = page_brightness(image, shown->x0, shown->y0, shown->x1, shown->y1);
        for (int y = shown->y0 - h / 2; y < shown->y1 + h / 2; ++y)
            for (int x = std::max(0, shown->x0 - 30); x < std::min(image.width, shown->x1 + 30); ++x)
                if (y >= 0 && y < image.height) {
                    const std::uint8_t* p = pixel(image, x, y);
                    if (ink(p[0], p[1], p[2]) && !halo_of_light_text(image, x, y, page)) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                    }
                }
        EXPECT_GE(left, shown->x0 - 3) << label.text << " in " << label.picture;
        EXPECT_LE(right, shown->x1 + 3) << label.text << " in " << label.picture;
    }
}

// The answers' button boards span their buttons (the board is drawn one line tall and as wide as the
// answer); the sheet's name reads in light text on its dark box.
TEST_F(Town_talk_sdl_run, AnswerBoardsSpanTheirButtonsAndTheSheetsNameReads) {
    platform::Gfx_image talk_picture, sheet_picture;
    picture("talk.png", talk_picture);
    picture("sheet.png", sheet_picture);
    if (HasFatalFailure()) return;
    // The board's grey-green, none of the page's browns.
    auto board = [](int r, int g, int b) { return g > r + 8 && b > r; };
    for (const char* answer : {"Show me your wares.", "Let me see your gear."}) {
        const Shown* shown = find(talk, answer);
        if (!shown) continue;
        const int third = (shown->x1 - shown->x0) / 3, h = shown->y1 - shown->y0;
        for (int part = 0; part < 3; ++part) {
            const int x0 = shown->x0 + part * third;
            EXPECT_GT(count_pixels(talk_picture, x0, shown->y0, x0 + third, shown->y1, board),
                      third * h * 6 / 10)
                << answer << ", third " << part;
        }
    }
    const Shown* name = find(sheet, "Ilvara");
    if (!name) return;
    auto light = [](int r, int g, int b) { return r + g + b > 500; };
    EXPECT_GT(count_pixels(sheet_picture, name->x0, name->y0, name->x1, name->y1, light),
              (name->y1 - name->y0) * 2)
        << "her name's glyphs in " << name->x0 << "," << name->y0 << " - " << name->x1 << "," << name->y1;
}

// The ferry scene fills the talk's view (sky and grass, none of the page) and stops at its edges: the
// page beside and below the view shows none of it. The talk is held at six in the morning, under the
// dimmer dawn sky: its blue and its green are told by which of the three leads.
TEST_F(Town_talk_sdl_run, TheTalksSceneDrawsInsideItsViewOnly) {
    const Shown* view = nullptr;
    for (const Shown& s : screen(talk))
        if (s.scene) view = &s;
    ASSERT_NE(view, nullptr);
    platform::Gfx_image image;
    picture("talk.png", image);
    if (HasFatalFailure()) return;
    auto page = [](int r, int g, int b) { return r > 150 && r > g && g > b && r - b > 50; };
    auto scene = [](int r, int g, int b) {
        const bool sky = b > 100 && b > r + 30 && b > g + 30;
        const bool grass = g > 60 && g > r + 20 && g > b + 20;
        return sky || grass;
    };
    const int x0 = view->x0 + 4, y0 = view->y0 + 4, x1 = view->x1 - 4, y1 = view->y1 - 4;
    const int area = (x1 - x0) * (y1 - y0);
    EXPECT_GT(count_pixels(image, x0, y0, x1, y1, scene), area / 5) << "sky and grass in the view";
    EXPECT_LT(count_pixels(image, x0, y0, x1, y1, page), area / 20) << "no page in the view";
    // Beside it up to the answers, and below it down to the message log.
    EXPECT_EQ(count_pixels(image, view->x1 + 6, view->y0, view->x1 + 30, view->y1, scene), 0) << "right";
    EXPECT_EQ(count_pixels(image, view->x0, view->y1 + 6, view->x1, view->y1 + 120, scene), 0) << "below";
    EXPECT_GT(count_pixels(image, view->x1 + 6, view->y0, view->x1 + 30, view->y1, page),
              (view->y1 - view->y0) * 24 * 9 / 10)
        << "the page beside it";
}

// Ilvara's head in the middle of the talk's view wears a skin's colour under the scene's light, not the
// white of a face without one: redder than green, greener than blue.
TEST_F(Town_talk_sdl_run, HerHeadInTheTalksViewHasASkinsColour) {
    const Shown* view = nullptr;
    for (const Shown& s : screen(talk))
        if (s.scene) view = &s;
    ASSERT_NE(view, nullptr);
    platform::Gfx_image image;
    picture("talk.png", image);
    if (HasFatalFailure()) return;
    auto skin = [](int r, int g, int b) { return r > 0x50 && r > g + 0x18 && 2 * g > r && g > b + 0x10; };
    auto white = [](int r, int g, int b) {
        return std::min({r, g, b}) > 150 && std::max({r, g, b}) - std::min({r, g, b}) < 24;
    };
    const int w = view->x1 - view->x0, h = view->y1 - view->y0;
    const int x0 = view->x0 + w * 3 / 10, x1 = view->x0 + w * 7 / 10;
    const int y0 = view->y0 + h / 5, y1 = view->y0 + h / 2;
    EXPECT_GT(count_pixels(image, x0, y0, x1, y1, skin), 300) << "her face";
    EXPECT_LT(count_pixels(image, x0, y0, x1, y1, white), 50) << "no white head";
}
