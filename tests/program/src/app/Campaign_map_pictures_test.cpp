// The bundled campaign on a display, played by the test client with the mouse as SDL events into the
// program's window. From the map camera at noon the sea shows blue and the plains green, Reedholm's town
// icon and its name stand where its position projects, and midnight is darker than noon. A right click
// on a band shows its menu on the screen, the row under the mouse in red, and a click on "Attack" sends
// the player's party after it; a click on the ground sends the party there and it arrives, a click on
// the sea gives no order, a click on the band starts the hunt. Before all that, the map stands paused with
// the sea in view and is drawn no more once its light has settled. The pictures are read back;
// SORV_TEST_PICTURES names a folder that keeps them for a look.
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
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string plan_client = SORV_PLAN_CLIENT_PATH;

struct Projection {
    float px = 0, py = 0, x = 0, y = 0, z = 0;
    int party = -1;
};

// What the client's report_map said.
struct Map_report {
    float x = 0, y = 0, point_x = 0, point_y = 0;
    int behaviour = -1, target = -1, moving = 0, list = -1, rows = 0;
    float box[4] = {};
    float hour = 0;
    int screen_w = 0, screen_h = 0;
    std::vector<std::string> row_texts;
};

struct Map_run {
    std::string folder, log;
    std::map<std::string, Projection> projections;
    std::vector<Map_report> reports;
    float clicked[2] = {};
    bool still = false;                      // the plan's wait for a still screen ended with one
    std::vector<std::pair<int, int>> frames; // each report_frames: frame steps run, frames drawn
};

// The sea (rows y -60..-48 of the bundled map, its foam along the shore) and the plains north of the
// shore row (-48..-44), seen from the camera over (-20, -52) at zoom 25: the points the pictures are
// sampled at.
const float sea_rows[] = {-56.0f, -54.0f, -52.0f};
const float land_rows[] = {-40.0f, -39.0f, -38.0f};
const float columns[] = {-26.0f, -23.0f, -20.0f, -17.0f, -14.0f};

std::string point_name(const char* kind, float x, float y) {
    char text[64];
    std::snprintf(text, sizeof text, "%s_%d_%d", kind, static_cast<int>(x), static_cast<int>(y));
    return text;
}

std::string make_pictures_plan(const std::string& folder) {
    std::ostringstream plan;
    for (float x : columns) {
        for (float y : sea_rows)
            plan << "2 project " << point_name("sea", x, y) << " " << x << " " << y << "\n";
        for (float y : land_rows)
            plan << "2 project " << point_name("land", x, y) << " " << x << " " << y << "\n";
    }
    plan << "2 screenshot " << folder << "/coast_noon.png\n"
         << "3 look_at -20 14 12\n"
            "5 project_party p_town_reedholm\n"
         << "5 screenshot " << folder << "/town_noon.png\n"
         << "6 look_at_party p_salt_wanderers 12\n"
            "8 project_party p_salt_wanderers\n"
            "8 right_click_party p_salt_wanderers\n"
            "9 report_map\n"
            "9 point_row 1\n"
         << "10 screenshot " << folder << "/menu.png\n"
         << "11 click_row 1\n"
            "12 report_map\n"
            // Away from the band, whose hunt the next click replaces.
            "12 look_at_party p_main_party 12\n"
            "14 click_beside_main -3 2\n"
            "15 wait_for_stop 60\n"
            "15 report_map\n"
            "16 look_at 0 -56 20\n"
            "18 project sea_click 0 -56\n"
            "18 click 0 -56\n"
            "20 report_map\n"
            "20 hour 0\n"
            "20 look_at -20 -52 25\n"
         << "26 screenshot " << folder
         << "/coast_midnight.png\n"
         // The map's edges: at the widest zoom over two corners of the land, and at the nearest
         // looking north over the northern rim toward the horizon.
         << "27 hour 12\n"
            "27 look_at 60 60 40\n"
         << "30 screenshot " << folder << "/edge_north_east.png\n"
         << "30 look_at -60 -60 40\n"
         << "33 screenshot " << folder << "/edge_south_west.png\n"
         << "33 look_at 0 60 4\n"
         << "36 screenshot " << folder
         << "/edge_north_near.png\n"
         // The player's party late in the evening, where its icon stands on the darkened land, the mouse
         // on the ground away from it (a tooltip would cover the icon).
         << "37 hour 22\n"
            "37 look_at_party p_main_party 12\n"
            "39 point 36 -14\n"
            "43 project_party p_main_party\n"
         << "43 screenshot " << folder
         << "/party_night.png\n"
         // Last, as the chase it starts runs the map's clock until the party meets the band, whose
         // encounter would stop the plan: a slow machine's pictures take long enough for that.
         << "44 hour 12\n"
            "44 look_at_party p_salt_wanderers 12\n"
            "46 click_party p_salt_wanderers\n"
            "47 report_map\n"
            "47 leave\n";
    return plan.str();
}

// The plan's lines with their seconds moved on by the given amount.
std::string shifted(const std::string& lines, int seconds) {
    std::istringstream in(lines);
    std::ostringstream out;
    int at = 0;
    std::string rest;
    while (in >> at && std::getline(in, rest))
        out << at + seconds << rest << "\n";
    return out.str();
}

// First the map stands paused at noon with the sea in view, until the light has settled and the screen
// stays as drawn; the frames are counted over five seconds of it. Then the pictures and the clicks.
std::string make_plan(const std::string& folder) {
    constexpr int still_seconds = 5;
    std::ostringstream plan;
    plan << "0 reveal\n"
            "0 hour 12\n"
            "0 look_at -20 -52 25\n"
            "0 wait_for_still 240\n"
            "0 report_frames\n"
         << still_seconds << " report_frames\n";
    plan << shifted(make_pictures_plan(folder), still_seconds);
    return plan.str();
}

void parse(Map_run& run) {
    std::istringstream lines(run.log);
    std::string line;
    while (std::getline(lines, line)) {
        Map_report r;
        Projection p;
        char name[64] = {};
        int row = 0;
        char text[200] = {};
        if (std::sscanf(line.c_str(), " Projected %63[^:]: %f %f of %f %f %f party %d", name, &p.px, &p.py,
                        &p.x, &p.y, &p.z, &p.party) == 7) {
            run.projections[name] = p;
        } else if (std::sscanf(
                       line.c_str(),
                       " Map: main at %f %f behaviour %d target %d point %f %f moving %d list %d rows %d "
                       "box %f %f %f %f hour %f screen %d %d",
                       &r.x, &r.y, &r.behaviour, &r.target, &r.point_x, &r.point_y, &r.moving, &r.list,
                       &r.rows, &r.box[0], &r.box[1], &r.box[2], &r.box[3], &r.hour, &r.screen_w,
                       &r.screen_h) == 16) {
            run.reports.push_back(r);
        } else if (std::sscanf(line.c_str(), " Map row %d: %199[^\n]", &row, text) == 2 &&
                   !run.reports.empty()) {
            run.reports.back().row_texts.emplace_back(text);
        } else if (int steps = 0, drawn = 0;
                   std::sscanf(line.c_str(), " Frames: steps %d drawn %d", &steps, &drawn) == 2) {
            run.frames.emplace_back(steps, drawn);
        } else if (line.find("Plan: still after") != std::string::npos) {
            run.still = true;
        } else {
            std::sscanf(line.c_str(), " Clicked at %f %f", &run.clicked[0], &run.clicked[1]);
        }
    }
}

// One run of the plan serves every test (a software-rendered campaign under the sanitizers takes a
// while); its log is empty when the program failed.
const Map_run& map_run() {
    static const Map_run run = [] {
        Map_run r;
        r.folder = make_temp_dir("campaign_pictures");
        const std::string program_file = private_program_copy("campaign_pictures", plan_client);
        const std::string plan_path = r.folder + "/plan.txt";
        std::ofstream(plan_path) << make_plan(r.folder);
        std::vector<std::string> environment = real_display;
        environment.push_back("SORVANTEL_HOME=" + make_temp_dir("campaign_pictures_home"));
        // About a minute alone; beside the other software-rendered entries of a full run, several.
        const Program_run ran =
            wait_for(start_program({"--skip-launcher", "--campaign", "--plan=" + plan_path}, environment,
                                   program_file),
                     1200);
        EXPECT_EQ(ran.exit_status, 0) << ran.output << log_text(program_file);
        if (ran.exit_status != 0) return r;
        if (const char* keep = std::getenv("SORV_TEST_PICTURES"); keep && *keep)
            for (const char* name :
                 {"coast_noon.png", "town_noon.png", "menu.png", "coast_midnight.png", "edge_north_east.png",
                  "edge_south_west.png", "edge_north_near.png", "party_night.png"}) {
                std::error_code missing;
                std::filesystem::copy_file(r.folder + "/" + name, std::string(keep) + "/campaign_" + name,
                                           std::filesystem::copy_options::overwrite_existing, missing);
            }
        r.log = log_text(program_file);
        parse(r);
        return r;
    }();
    return run;
}

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// The mean colour of the (2 n + 1)-pixel square around the point.
Rgb mean_around(const platform::Gfx_image& image, int cx, int cy, int n) {
    long sum[3] = {};
    long count = 0;
    for (int y = std::max(0, cy - n); y <= std::min(image.height - 1, cy + n); ++y)
        for (int x = std::max(0, cx - n); x <= std::min(image.width - 1, cx + n); ++x) {
            const std::uint8_t* p = image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
            for (int c = 0; c < 3; ++c)
                sum[c] += p[c];
            ++count;
        }
    if (count == 0) return {};
    return {static_cast<int>(sum[0] / count), static_cast<int>(sum[1] / count),
            static_cast<int>(sum[2] / count)};
}

template <class Test>
int count_pixels(const platform::Gfx_image& image, int x0, int y0, int x1, int y1, Test test) {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(image.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(image.width, x1); ++x) {
            const std::uint8_t* p = image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
            if (test(p[0], p[1], p[2])) ++n;
        }
    return n;
}

// The mean of r + g + b over the rows [y0, y1).
double mean_brightness(const platform::Gfx_image& image, int y0, int y1) {
    double sum = 0.0;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
            sum += p[0] + p[1] + p[2];
        }
    return sum / (static_cast<double>(y1 - y0) * image.width);
}

// A sampled point counts when it lies in the view above the message log and the bar.
bool in_view(const platform::Gfx_image& image, const Projection& p) {
    return p.px >= 8 && p.px < static_cast<float>(image.width - 8) && p.py >= 8 &&
           p.py < 0.75f * static_cast<float>(image.height);
}

class Campaign_map_pictures : public ::testing::Test {
  protected:
    void SetUp() override {
        SORV_SKIP_WITHOUT_DISPLAY();
        ASSERT_FALSE(map_run().log.empty()) << "the program failed";
    }
    const Map_run& run() const { return map_run(); }
    void picture(const char* name, platform::Gfx_image& image) const {
        ASSERT_TRUE(read_picture(run().folder + "/" + name, image)) << name;
    }
    // The report after the plan line of the index (0 the menu, 1 the attack row, 2 the arrival, 3 the sea,
    // 4 the click on the band).
    const Map_report& report(std::size_t i) const {
        static const Map_report none;
        EXPECT_GT(run().reports.size(), i) << run().log;
        return i < run().reports.size() ? run().reports[i] : none;
    }
};

} // namespace

TEST_F(Campaign_map_pictures, AtNoonTheSeaIsBlueAndThePlainsGreen) {
    platform::Gfx_image image;
    picture("coast_noon.png", image);
    if (HasFatalFailure()) return;
    int seen[2] = {};
    for (float x : columns)
        for (int kind = 0; kind < 2; ++kind)
            for (float y : kind == 0 ? std::vector<float>(std::begin(sea_rows), std::end(sea_rows))
                                     : std::vector<float>(std::begin(land_rows), std::end(land_rows))) {
                const std::string name = point_name(kind == 0 ? "sea" : "land", x, y);
                const auto found = run().projections.find(name);
                ASSERT_NE(found, run().projections.end()) << name;
                if (!in_view(image, found->second)) continue;
                const Rgb c = mean_around(image, static_cast<int>(found->second.px),
                                          static_cast<int>(found->second.py), 4);
                const bool ok =
                    kind == 0 ? c.b > c.r + 15 && c.b > c.g + 5 : c.g > c.r + 10 && c.g > c.b + 10;
                ++seen[kind];
                EXPECT_TRUE(ok) << name << " at " << found->second.px << " " << found->second.py << ": "
                                << c.r << " " << c.g << " " << c.b;
            }
    // The grid lies in the view: the camera looks at the shore from above the sea.
    EXPECT_GE(seen[0], 12) << "sea points in the view";
    EXPECT_GE(seen[1], 12) << "plains points in the view";
}

TEST_F(Campaign_map_pictures, ReedholmsTownIconAndItsLabelStandAtItsProjection) {
    platform::Gfx_image image;
    picture("town_noon.png", image);
    if (HasFatalFailure()) return;
    const auto found = run().projections.find("p_town_reedholm");
    ASSERT_NE(found, run().projections.end());
    const int px = static_cast<int>(found->second.px), py = static_cast<int>(found->second.py);
    const int h = image.height;
    // The town icon: pale walls and dark red roofs around the projected point (the camera looks at the
    // town, so it stands in the middle), and no wall anywhere near the left and right edges.
    auto wall = [](int r, int g, int b) { return r > 140 && r > g + 10 && g > b + 20 && r - b > 50; };
    auto roof = [](int r, int g, int b) { return r > 80 && g < 45 && b < 45; };
    const int box = h / 6;
    const int area = 4 * box * box;
    EXPECT_GT(count_pixels(image, px - box, py - box, px + box, py + box / 2, wall), area / 20)
        << "the walls";
    EXPECT_GT(count_pixels(image, px - box, py - box, px + box, py + box / 2, roof), area / 50)
        << "the roofs";
    EXPECT_EQ(count_pixels(image, 0, 0, image.width / 8, h * 3 / 4, wall) +
                  count_pixels(image, image.width * 7 / 8, 0, image.width, h * 3 / 4, wall),
              0)
        << "no town elsewhere";
    // Its label, the town's name (a static place is named, not counted), floats high above it, centred on
    // the town, in its faction's light blue over the grass.
    auto glyph = [](int r, int g, int b) { return b > 150 && b > r + 60 && b > g + 20; };
    const int label = count_pixels(image, px - h / 10, py - box * 3, px + h / 10, py - box, glyph);
    EXPECT_GT(label, h / 4) << "the label";
    EXPECT_EQ(count_pixels(image, px - h / 10, py - box, px + h / 10, py + box, glyph), 0)
        << "nothing of the label on the icon";
}

// Wherever the camera's target may go (module.ini's bounds, over the land), the view shows the map and
// its sea, never the black beyond the map's last face: not at the widest zoom over a corner, where the
// view is widest, nor looking toward the horizon from the northern rim.
TEST_F(Campaign_map_pictures, NoViewFromWithinTheBoundsRunsOffTheMap) {
    for (const char* name : {"edge_north_east.png", "edge_south_west.png", "edge_north_near.png"}) {
        platform::Gfx_image image;
        picture(name, image);
        if (HasFatalFailure()) return;
        // Above the message log and the bar.
        const int black = count_pixels(image, 0, 0, image.width, image.height * 3 / 4,
                                       [](int r, int g, int b) { return r + g + b < 20; });
        EXPECT_EQ(black, 0) << name;
    }
}

TEST_F(Campaign_map_pictures, MidnightIsDarkerThanNoon) {
    platform::Gfx_image noon, midnight;
    picture("coast_noon.png", noon);
    picture("coast_midnight.png", midnight);
    if (HasFatalFailure()) return;
    const int h = noon.height;
    // The same view: the land in the top half, the sea below it, both lit by the night's light alone.
    EXPECT_LT(mean_brightness(midnight, 0, h * 3 / 8), 0.4 * mean_brightness(noon, 0, h * 3 / 8))
        << "the land";
    EXPECT_LT(mean_brightness(midnight, h * 3 / 8, h * 3 / 4),
              0.6 * mean_brightness(noon, h * 3 / 8, h * 3 / 4))
        << "the sea";
}

// Late in the evening the night's light darkens the land and the icons alike, but the player's own party is
// always shown: its icon stands out from the ground where its position projects (dark figures on the
// dim blue-green of the land; the white count label above it is left out).
TEST_F(Campaign_map_pictures, LateInTheEveningThePlayersPartyIconStillShows) {
    platform::Gfx_image image;
    picture("party_night.png", image);
    if (HasFatalFailure()) return;
    const auto found = run().projections.find("p_main_party");
    ASSERT_NE(found, run().projections.end()) << run().log;
    ASSERT_TRUE(in_view(image, found->second));
    const int px = static_cast<int>(found->second.px), py = static_cast<int>(found->second.py);
    const int h = image.height;
    // The ground on either side, well clear of the icon.
    const Rgb left = mean_around(image, px - h / 12, py - h / 40, 6);
    const Rgb right = mean_around(image, px + h / 12, py - h / 40, 6);
    const auto differs = [](const Rgb& ground, int r, int g, int b) {
        return std::abs(r - ground.r) + std::abs(g - ground.g) + std::abs(b - ground.b) > 30 &&
               r + g + b < ground.r + ground.g + ground.b + 40;
    };
    const int icon =
        count_pixels(image, px - h / 40, py - h / 16, px + h / 40, py + h / 80,
                     [&](int r, int g, int b) { return differs(left, r, g, b) && differs(right, r, g, b); });
    EXPECT_GT(icon, h / 20) << "the party's icon at " << px << " " << py << " against the ground " << left.r
                            << " " << left.g << " " << left.b;
}

TEST_F(Campaign_map_pictures, ARightClickOnABandShowsItsMenuAndAttackSendsThePartyAfterIt) {
    const Map_report& menu = report(0);
    EXPECT_EQ(menu.list, 0) << run().log;
    ASSERT_EQ(menu.row_texts.size(), 3u) << run().log;
    EXPECT_EQ(menu.row_texts[0], "Follow");
    EXPECT_EQ(menu.row_texts[1], "Attack");
    EXPECT_EQ(menu.row_texts[2], "Your scouts will keep an eye on them.");

    platform::Gfx_image image;
    picture("menu.png", image);
    if (HasFatalFailure()) return;
    const float w = static_cast<float>(image.width), h = static_cast<float>(image.height);
    // The list's box in pixels: its title (0.021 high) over three rows of 0.015, from the top.
    auto px = [&](float x) { return static_cast<int>(x * w); };
    auto py = [&](float y) { return static_cast<int>((0.75f - y) / 0.75f * h); };
    const float top = menu.box[3] - 0.021f;
    auto row_band = [&](int i, auto test) {
        return count_pixels(image, px(menu.box[0]), py(top - 0.015f * static_cast<float>(i)), px(menu.box[2]),
                            py(top - 0.015f * static_cast<float>(i + 1)), test);
    };
    auto white = [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; };
    auto red = [](int r, int g, int b) { return r > 180 && g < 70 && b < 70; };
    // The mouse rests on "Attack": that row is red, the others white.
    EXPECT_GT(row_band(0, white), 40) << "Follow";
    EXPECT_LT(row_band(0, red), 5);
    EXPECT_GT(row_band(1, red), 40) << "Attack";
    EXPECT_LT(row_band(1, white), 5);
    EXPECT_GT(row_band(2, white), 150) << "the module's own row";
    // Nothing white over the grass beside the list.
    EXPECT_EQ(count_pixels(image, px(menu.box[2]) + 40, py(menu.box[3]), image.width, py(menu.box[1]), white),
              0);
    // The rows lie on a dark backing that reaches a little past the text: the strip just right of the
    // text is far darker than the same strip of ground further right.
    auto mean_of = [&](int x0, int x1) {
        long sum = 0, n = 0;
        for (int y = std::max(0, py(menu.box[3])); y < std::min(image.height, py(menu.box[1])); ++y)
            for (int x = std::max(0, x0); x < std::min(image.width, x1); ++x) {
                const std::uint8_t* p =
                    image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
                sum += p[0] + p[1] + p[2];
                ++n;
            }
        return n ? static_cast<double>(sum) / static_cast<double>(n) : -1.0;
    };
    const int margin = px(menu.box[2] + 0.008f) - px(menu.box[2]);
    ASSERT_GE(margin, 3);
    const double backing = mean_of(px(menu.box[2]) + 1, px(menu.box[2]) + margin);
    const double ground = mean_of(px(menu.box[2]) + 60, px(menu.box[2]) + 60 + margin);
    EXPECT_GE(backing, 0.0);
    EXPECT_LT(backing, 0.6 * ground) << "the backing " << backing << " against the ground " << ground;

    const auto band = run().projections.find("p_salt_wanderers");
    ASSERT_NE(band, run().projections.end());
    const Map_report& attack = report(1);
    EXPECT_EQ(attack.list, -1) << "the click closed the menu";
    EXPECT_EQ(attack.behaviour, 4) << "the hunt";
    EXPECT_EQ(attack.target, band->second.party);
}

TEST_F(Campaign_map_pictures, AClickOnTheGroundSendsThePartyThereWhereItArrivesAndTheSeaGivesNoOrder) {
    const Map_report& arrived = report(2);
    const float* clicked = run().clicked;
    // The ground point under the cursor: the click's pixel, within a pixel's width of the map there.
    EXPECT_NEAR(arrived.point_x, clicked[0], 0.1f) << run().log;
    EXPECT_NEAR(arrived.point_y, clicked[1], 0.1f);
    EXPECT_NEAR(arrived.x, arrived.point_x, 0.01f) << "arrived";
    EXPECT_NEAR(arrived.y, arrived.point_y, 0.01f);
    EXPECT_EQ(arrived.behaviour, 0) << "holding where it arrived";

    const auto sea = run().projections.find("sea_click");
    ASSERT_NE(sea, run().projections.end());
    EXPECT_GT(sea->second.py, 0.0f);
    EXPECT_LT(sea->second.py, 0.75f * static_cast<float>(arrived.screen_h)) << "the click fell on the sea";
    const Map_report& after_sea = report(3);
    EXPECT_EQ(after_sea.behaviour, arrived.behaviour) << "no order across the sea";
    EXPECT_EQ(after_sea.point_x, arrived.point_x);
    EXPECT_EQ(after_sea.point_y, arrived.point_y);
    EXPECT_EQ(after_sea.x, arrived.x);

    const auto band = run().projections.find("p_salt_wanderers");
    ASSERT_NE(band, run().projections.end());
    const Map_report& hunt = report(4);
    EXPECT_EQ(hunt.behaviour, 4) << "a click on the band hunts it";
    EXPECT_EQ(hunt.target, band->second.party);
}

// Standing on the map the game is paused; with the sea in view the screen still settles (the sea's drift
// stands with the campaign's clock, the light lands on its ideal) and is drawn no more, though the frame
// steps go on.
TEST_F(Campaign_map_pictures, APausedMapWithTheSeaInViewIsDrawnNoMore) {
    EXPECT_TRUE(run().still) << "the screen never stayed as drawn\n" << run().log;
    ASSERT_GE(run().frames.size(), 2u) << run().log;
    const auto [steps_before, drawn_before] = run().frames[0];
    const auto [steps_after, drawn_after] = run().frames[1];
    // Five seconds at a still screen's pace (a step every 40 ms) are over a hundred steps.
    EXPECT_GE(steps_after - steps_before, 25) << "the frame steps go on";
    EXPECT_EQ(drawn_after, drawn_before) << "frames drawn over " << steps_after - steps_before << " steps";
}
