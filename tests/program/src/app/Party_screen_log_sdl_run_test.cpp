// The party screen of a new campaign on a display (--campaign --menu town, "Review your company."), with
// the message log stacked high over it by twenty lines in a row (each picture the test client takes puts
// "Screenshot saved to ..." in the log): the screen's money, wages, morale and prisoner notice stay clear of
// the log, above where even a full log of 32 lines reaches, and the log's light lines keep a dark rim on
// the light page. SORV_TEST_PICTURES names a folder that keeps the picture.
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

constexpr int party_log_fill_lines = 20;
constexpr int party_log_full_lines = 32; // the lines the log's ring holds

struct Party_log_widget {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // window pixels
    std::string text;
};

struct Party_log_run {
    std::string folder, log;
    std::vector<Party_log_widget> widgets; // the party screen's, as the picture shows them
};

const Party_log_run& party_log_run() {
    static const Party_log_run run = [] {
        Party_log_run r;
        r.folder = make_temp_dir("party_log_sdl");
        const std::string program_file = private_program_copy("party_log_sdl", SORV_PLAN_CLIENT_PATH);
        std::string plan = "0 click left widget:Review your company.\n"
                           "0 wait_for_window 8\n"
                           "0 wait_frames 3\n";
        for (int i = 0; i < party_log_fill_lines; ++i)
            plan += "0 screenshot " + r.folder + "/fill" + std::to_string(i) + ".png\n";
        // The newest lines slide up into place in a fraction of a second.
        plan += "0 wait_frames 30\n"
                "0 screenshot " +
                r.folder +
                "/party.png\n"
                "0 report_widgets\n"
                "0 leave\n";
        const std::string plan_path = r.folder + "/plan.txt";
        std::ofstream(plan_path) << plan;
        std::vector<std::string> environment = real_display;
        const std::string home = make_temp_dir("party_log_sdl_home");
        fs::create_directories(home + "/Documents/Sorvantel!");
        std::ofstream(home + "/Documents/Sorvantel!/qor_config.txt")
            << "start_windowed = 1\ndisplay_width = 1024\ndisplay_height = 768\nskip_tutorial = 1\n";
        environment.push_back("SORVANTEL_HOME=" + home);
        const Program_run ran =
            wait_for(start_program({"--skip-launcher", "--campaign", "--menu", "town", "--plan=" + plan_path},
                                   environment, program_file),
                     1200);
        EXPECT_EQ(ran.exit_status, 0) << ran.output;
        if (ran.exit_status != 0) return r;
        if (const char* keep = std::getenv("SORV_TEST_PICTURES"); keep && *keep) {
            std::error_code missing;
            fs::copy_file(r.folder + "/party.png", std::string(keep) + "/party_log.png",
                          fs::copy_options::overwrite_existing, missing);
        }
        r.log = log_text(program_file);
        std::istringstream lines(r.log);
        std::string line;
        while (std::getline(lines, line)) {
            Party_log_widget w;
            char kind[16] = {};
            int used = 0;
            if (std::sscanf(line.c_str(), " Widget: %15s %d %d %d %d %n", kind, &w.x0, &w.y0, &w.x1, &w.y1,
                            &used) != 5)
                continue;
            w.text = line.substr(static_cast<std::size_t>(used));
            while (!w.text.empty() && (w.text.back() == ' ' || w.text.back() == '\r'))
                w.text.pop_back();
            r.widgets.push_back(w);
        }
        return r;
    }();
    return run;
}

int party_log_sum(const platform::Gfx_image& image, int x, int y) {
    const std::uint8_t* p = image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
    return p[0] + p[1] + p[2];
}

// The page's brightness in a rectangle: its middle value (the glyphs are the fewer pixels).
int party_log_page(const platform::Gfx_image& image, int x0, int y0, int x1, int y1) {
    std::vector<int> sums;
    for (int y = std::max(0, y0); y < std::min(image.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(image.width, x1); ++x)
            sums.push_back(party_log_sum(image, x, y));
    if (sums.empty()) return 0;
    std::nth_element(sums.begin(), sums.begin() + static_cast<std::ptrdiff_t>(sums.size() / 2), sums.end());
    return sums[sums.size() / 2];
}

class Party_screen_log_sdl_run : public ::testing::Test {
  protected:
    void SetUp() override {
        SORV_SKIP_WITHOUT_DISPLAY();
        ASSERT_FALSE(party_log_run().log.empty()) << "the program failed";
        ASSERT_TRUE(read_picture(party_log_run().folder + "/party.png", image));
        // The log's lines: glyphs much lighter than the page, in the left column below the member list. The
        // page darkens from top to foot: each row has its own, read in the margin left of the log's lines.
        row_page.assign(static_cast<std::size_t>(image.height), 0);
        for (int y = 0; y < image.height; ++y)
            row_page[static_cast<std::size_t>(y)] = party_log_page(image, 2, y, 16, y + 1);
        for (int y = y0; y < image.height; ++y)
            for (int x = x0; x < x1; ++x)
                if (light(x, y)) {
                    log_top = std::min(log_top, y);
                    log_bottom = std::max(log_bottom, y);
                }
        ASSERT_LT(log_top, log_bottom) << "the log shows";
    }
    bool light(int x, int y) const {
        return party_log_sum(image, x, y) > row_page[static_cast<std::size_t>(y)] + 100;
    }
    bool dark(int x, int y) const {
        return party_log_sum(image, x, y) < row_page[static_cast<std::size_t>(y)] - 150;
    }
    const Party_log_widget* find(const std::string& text) const {
        for (const Party_log_widget& w : party_log_run().widgets)
            if (w.text == text) return &w;
        ADD_FAILURE() << "the party screen shows no \"" << text << "\"";
        return nullptr;
    }
    // The left column under the member list, where the log stacks its lines.
    static constexpr int x0 = 15, x1 = 340, y0 = 240;
    platform::Gfx_image image;
    std::vector<int> row_page;
    int log_top = 1 << 20, log_bottom = -1;
};

} // namespace

namespace {
const char* const party_log_texts[] = {"Gold: 400 marks", "Weekly cost: 206 marks", "Morale: High",
                                       "You need Prisoner Keeping to keep prisoners.", "Company: 9 / 12"};
} // namespace

// Twenty lines of the log stand where the money and the wages stood at the screen's foot; the screen's
// texts show none of the log's light glyphs, and lie above the reach of a full log of 32 lines of the
// same pitch.
TEST_F(Party_screen_log_sdl_run, TheScreensTextsLieClearOfTheLogEvenAFullOne) {
    // The rows of glyphs: runs of rows holding light pixels, one per line of the log.
    std::vector<int> line_tops;
    bool in_line = false;
    for (int y = y0; y < image.height; ++y) {
        bool any = false;
        for (int x = x0; x < x1 && !any; ++x)
            any = light(x, y);
        if (any && !in_line) line_tops.push_back(y);
        in_line = any;
    }
    ASSERT_GE(line_tops.size(), 12u) << "the log stacked high";
    const int pitch = (line_tops.back() - line_tops.front()) / static_cast<int>(line_tops.size() - 1);
    EXPECT_GE(pitch, 10);
    const int full_top = log_bottom - (party_log_full_lines + 1) * pitch;
    for (const char* text : party_log_texts) {
        const Party_log_widget* w = find(text);
        if (!w) continue;
        // Light against the label's own page: the log's glyphs, never the label's dark ones.
        const int page = party_log_page(image, w->x0, w->y0, w->x1, w->y1);
        int covered = 0;
        for (int y = w->y0; y < w->y1; ++y)
            for (int x = w->x0; x < w->x1; ++x)
                covered += party_log_sum(image, x, y) > page + 100;
        EXPECT_EQ(covered, 0) << text << " at " << w->x0 << "," << w->y0 << " - " << w->x1 << "," << w->y1;
        EXPECT_LT(w->y1, full_top) << text << ": a full log reaches up to row " << full_top;
    }
}

// Light log glyphs on the light parchment read by their dark rim: every light pixel of the log has a
// pixel much darker than the page within two pixels.
TEST_F(Party_screen_log_sdl_run, TheLogsLightLinesKeepADarkRimOnThePage) {
    int glyphs = 0, rimmed = 0;
    for (int y = log_top; y <= log_bottom; ++y)
        for (int x = x0; x < x1; ++x) {
            if (!light(x, y)) continue;
            ++glyphs;
            bool rim = false;
            for (int dy = -2; dy <= 2 && !rim; ++dy)
                for (int dx = -2; dx <= 2 && !rim; ++dx) {
                    const int px = x + dx, py = y + dy;
                    rim = px >= 0 && py >= 0 && px < image.width && py < image.height && dark(px, py);
                }
            rimmed += rim;
        }
    ASSERT_GT(glyphs, 2000);
    EXPECT_GE(rimmed * 100, glyphs * 99) << rimmed << " of " << glyphs << " light pixels with a dark rim";
}
