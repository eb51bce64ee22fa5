// The game's own screens in the built program on a display, driven by SDL events the test client pushes
// into the program's window as a user's hands would: the main menu, a new game through its loading
// screen, the start menu and the new character's sheet onto the map; Escape, Save As into a slot with a
// typed name, Save As again over it; back to the main menu and the game restored. The test client logs
// what the program holds and saves pictures, read back here; SORV_TEST_PICTURES names a folder that keeps
// the pictures for a look.
#include "platform/gfx/Gfx.h"
#include "platform/gfx/Gfx_textures.h"
#include "program/src/data/Save_files.h"
#include "program/src/data/Save_input_stream.h"
#include "tests/support/Test_display.h"
#include "tests/program/src/app/Campaign_sdl_plan.h"
#include "tests/program/src/app/Program_runner.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int window_question = 0;
constexpr int window_escape = 5;
constexpr int window_map = 6;
constexpr int window_load_save = 16;

struct Widget_line {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    unsigned colour = 0;
    bool shown = false;
};

struct Run_log {
    std::vector<std::pair<std::string, Widget_line>> widgets; // in the order reported
    std::vector<Widget_line> scene_views;                     // each scene view of report_widgets
    std::vector<int> windows;                                 // each report_window
    std::vector<std::string> failed_targets;
    std::vector<std::pair<int, int>> players; // each report_map's gold and company of the player
    std::map<std::string, std::vector<std::pair<int, int>>> parties; // each report_party: members, wounded
    std::map<std::string, std::pair<float, float>> projections;      // the last project_party: pixel x, y
    struct View {
        int scripted = -1, agent = -1, alive = 0, friend_of_player = 0, window = -1;
        float distance = -1.0f;
    };
    std::vector<View> views; // each report_view
    int dumps = 0;
};

Run_log parse(const std::string& log) {
    Run_log out;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        int window = -1, gold = 0, company = 0;
        Widget_line view;
        char name[64] = {};
        int members = 0, wounded = 0;
        float px = 0, py = 0;
        Run_log::View seen;
        if (std::sscanf(line.c_str(), " View: scripted %d agent %d alive %d friend %d distance %f window %d",
                        &seen.scripted, &seen.agent, &seen.alive, &seen.friend_of_player, &seen.distance,
                        &seen.window) == 6) {
            out.views.push_back(seen);
        } else if (std::sscanf(line.c_str(), " Map player: gold %d company %d", &gold, &company) == 2) {
            out.players.emplace_back(gold, company);
        } else if (std::sscanf(line.c_str(), " Party %63[^:]: members %d wounded %d", name, &members,
                               &wounded) == 3) {
            out.parties[name].emplace_back(members, wounded);
        } else if (std::sscanf(line.c_str(), " Projected %63[^:]: %f %f", name, &px, &py) == 3) {
            out.projections[name] = {px, py};
        } else if (std::sscanf(line.c_str(), " Widget: scene %d %d %d %d", &view.x0, &view.y0, &view.x1,
                               &view.y1) == 4) {
            view.shown = true;
            out.scene_views.push_back(view);
        } else if (const std::size_t w = line.find("Widget "); w != std::string::npos) {
            const std::size_t colon = line.find(": ", w);
            if (colon == std::string::npos) continue;
            Widget_line r;
            r.shown = std::sscanf(line.c_str() + colon + 2, "%d %d %d %d colour 0x%X", &r.x0, &r.y0, &r.x1,
                                  &r.y1, &r.colour) == 5;
            out.widgets.emplace_back(line.substr(w + 7, colon - w - 7), r);
        } else if (std::sscanf(line.c_str(), " Window: %d", &window) == 1) {
            out.windows.push_back(window);
        } else if (line.find("Dumped state: yes") != std::string::npos) {
            ++out.dumps;
        } else if (const std::size_t t = line.find("Target ");
                   t != std::string::npos && line.find("Render Target") == std::string::npos) {
            int x = 0, y = 0;
            const std::size_t colon = line.find(": ", t);
            if (colon == std::string::npos || std::sscanf(line.c_str() + colon + 2, "%d %d", &x, &y) != 2)
                out.failed_targets.push_back(line.substr(t));
        }
    }
    return out;
}

// The n-th report of the widget showing the text (0 the first); none shown when there is no such report.
Widget_line widget_report(const Run_log& run, const std::string& text, int n = 0) {
    for (const auto& [shown, r] : run.widgets)
        if (shown == text && n-- == 0) return r;
    return {};
}

// The pixels of the widget's rectangle that pass the test.
template <class Test> int count_in(const platform::Gfx_image& image, const Widget_line& r, Test&& test) {
    int n = 0;
    for (int y = std::max(0, r.y0); y < std::min(image.height, r.y1); ++y)
        for (int x = std::max(0, r.x0); x < std::min(image.width, r.x1); ++x) {
            const std::uint8_t* p = image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
            n += test(p[0], p[1], p[2]) ? 1 : 0;
        }
    return n;
}

// Near the colour, each channel within the tolerance: a glyph's solid middle.
auto near_colour(unsigned argb, int tolerance) {
    return [argb, tolerance](int r, int g, int b) {
        return std::abs(r - static_cast<int>((argb >> 16) & 0xFF)) <= tolerance &&
               std::abs(g - static_cast<int>((argb >> 8) & 0xFF)) <= tolerance &&
               std::abs(b - static_cast<int>(argb & 0xFF)) <= tolerance;
    };
}

// Text that reads on its ground: glyph pixels near the text's colour, and a ground that stands well apart
// from it in brightness (a fifth of the rectangle at least), not a panel as dark as black text.
bool reads_on_its_ground(const platform::Gfx_image& image, const Widget_line& r) {
    const auto luma = [](int red, int green, int blue) { return (2 * red + 5 * green + blue) / 8; };
    const int text = luma((r.colour >> 16) & 0xFF, (r.colour >> 8) & 0xFF, r.colour & 0xFF);
    const int glyphs = count_in(image, r, near_colour(r.colour, 40));
    const int ground = count_in(image, r, [&](int red, int green, int blue) {
        return std::abs(luma(red, green, blue) - text) > 100;
    });
    return glyphs > 20 && ground * 5 > (r.x1 - r.x0) * (r.y1 - r.y0);
}

using campaign_sdl::clicks_at;
using campaign_sdl::run_campaign_plan;

// Backspace tapped that many times, a frame apart, in the plan's words.
std::string backspaces(int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += "0 key backspace\n";
    return out;
}

} // namespace

// Start a New Game from the main menu: the loading screen's hint, the start menu's first background, the
// saving choice, the sheet's points spent and a name typed, the face's Done, the town left for the map,
// where the player has the module's opening (its gold and company, given once).
// Escape opens the escape menu: Save As, slot 3, Save, "Reed road" typed, OK. Save As over slot 3 offers
// "Reed road"; Cancel. Quit without Saving leads to the main menu; Restore a Saved Game, slot 3, Restore:
// the map again, the game's state the one saved. The version label, "Empty slot" and "Restore" read back
// in their rectangles.
TEST(Screens_sdl_run, NewGameSaveAsAndRestoreByKeysAndClicks) {
    SORV_SKIP_WITHOUT_DISPLAY();
    const std::string folder = make_temp_dir("screens_sdl");
    const std::string home = make_temp_dir("screens_sdl_home");
    const std::string program_file = private_program_copy("screens_sdl", SORV_PLAN_CLIENT_PATH);
    const std::string saved = folder + "/saved.txt", loaded = folder + "/loaded.txt";
    std::string plan = "0 wait_frames 5\n"
                       "0 screenshot " +
                       folder +
                       "/menu.png\n"
                       "0 report_widget Version*\n"
                       "0 click left widget:Start a New Game\n"
                       "0 wait_for_widget Hint*\n"
                       "0 wait_frames 3\n"
                       "0 report_widget Hint*\n"
                       "0 screenshot " +
                       folder +
                       "/loading.png\n"
                       "0 wait_for_widget A child of the Reed League.\n"
                       "0 wait_frames 3\n"
                       "0 report_window\n"
                       "0 click left widget:A child of the Reed League.\n"
                       "0 wait_for_widget Save at any time\n"
                       "0 wait_frames 3\n"
                       "0 report_widget How should the game be saved?\n"
                       "0 report_widget Save at any time\n"
                       "0 screenshot " +
                       folder +
                       "/saving.png\n"
                       "0 click left widget:Save at any time\n"
                       "0 wait_for_widget OK\n"
                       "0 wait_frames 3\n"
                       "0 click left widget:OK\n"
                       "0 wait_frames 5\n";
    // The sheet's buttons: four attribute points into strength, a skill point each into trade, leadership,
    // prisoner keeping and persuasion, five weapon points into one-handed weapons; then the name.
    plan += clicks_at(299, 355, 4);
    for (const int y : {148, 176, 204, 342})
        plan += clicks_at(648, y, 1);
    plan += clicks_at(964, 160, 5);
    plan += "0 click left widget:Enter your name here\n"
            "0 wait_frames 3\n"
            "0 text Wren\n"
            "0 wait_frames 3\n"
            "0 report_widget Wren\n"
            "0 click left widget:Done\n" // the sheet
            "0 wait_for_widget OK\n"     // the face generator's tutorial
            "0 wait_frames 3\n"
            "0 click left widget:OK\n"
            "0 wait_frames 5\n"
            "0 report_window\n"
            "0 report_widgets\n"
            "0 screenshot " +
            folder +
            "/face.png\n"
            "0 click left widget:Done\n" // the face
            "0 wait_for_widget Leave.\n"
            "0 wait_frames 3\n"
            "0 click left widget:Leave.\n"
            "0 wait_for_window 6\n"
            "0 wait_frames 10\n"
            "0 report_map\n"
            "0 key escape\n"
            "0 wait_for_window 5\n"
            "0 wait_frames 3\n"
            "0 report_window\n"
            "0 click left widget:Save As...\n"
            "0 wait_for_window 16\n"
            "0 wait_frames 5\n"
            "0 report_widget save_slot:3\n"
            "0 screenshot " +
            folder +
            "/save_grid.png\n"
            "0 click left save_slot:3\n"
            "0 wait_frames 3\n"
            "0 click left widget:Save\n"
            "0 wait_for_window 0\n"
            "0 wait_frames 3\n"
            "0 report_widget Wren\n" + // the player's name offered for a slot without a save
            backspaces(8) +
            "0 text Reed road\n"
            "0 wait_frames 3\n"
            "0 report_widget Reed road\n"
            "0 click left widget:OK\n"
            "0 wait_for_window 5\n"
            "0 dump_state " +
            saved +
            "\n"
            "0 wait_frames 10\n"
            "0 click left widget:Save As...\n"
            "0 wait_for_window 16\n"
            "0 wait_frames 3\n"
            "0 click left save_slot:3\n"
            "0 wait_frames 3\n"
            "0 click left widget:Save\n"
            "0 wait_for_window 0\n"
            "0 wait_frames 3\n"
            "0 report_window\n"
            "0 report_widget Reed road\n"
            "0 click left widget:Cancel\n" // the question
            "0 wait_frames 5\n"
            "0 report_window\n"
            "0 click left widget:Cancel\n" // the grid
            "0 wait_for_window 5\n"
            "0 wait_frames 5\n"
            "0 report_window\n"
            "0 click left widget:Quit without Saving\n"
            "0 wait_for_window 4\n"
            "0 wait_frames 10\n"
            "0 click left widget:Restore a Saved Game\n"
            "0 wait_for_window 16\n"
            "0 wait_frames 5\n"
            "0 click left save_slot:3\n"
            "0 wait_frames 5\n"
            "0 report_widget Restore\n"
            "0 screenshot " +
            folder +
            "/load_grid.png\n"
            "0 click left widget:Restore\n"
            "0 wait_for_window 6\n"
            "0 report_map\n"
            "0 dump_state " +
            loaded +
            "\n"
            "0 report_window\n"
            "0 leave\n";
    const std::string log = run_campaign_plan(
        program_file, home, folder, plan,
        {"menu.png", "loading.png", "saving.png", "face.png", "save_grid.png", "load_grid.png"});
    ASSERT_FALSE(log.empty()) << "the program failed";
    const Run_log run = parse(log);
    EXPECT_TRUE(run.failed_targets.empty()) << run.failed_targets.front();

    // The road: the start menu (window 18), the face generator after the sheet, the escape menu over the
    // map, the question over the grid with the name offered, the grid again after Cancel, the escape menu
    // after the grid's Cancel, the map after the restore.
    ASSERT_EQ(run.windows.size(), 7u) << log;
    EXPECT_EQ(run.windows[0], 18);
    EXPECT_EQ(run.windows[1], 31);
    EXPECT_EQ(run.windows[2], window_escape);
    EXPECT_EQ(run.windows[3], window_question);
    EXPECT_EQ(run.windows[4], window_load_save);
    EXPECT_EQ(run.windows[5], window_escape);
    EXPECT_EQ(run.windows[6], window_map);
    EXPECT_TRUE(widget_report(run, "Wren", 0).shown) << "the typed name in the sheet's box";
    EXPECT_TRUE(widget_report(run, "Wren", 1).shown) << "the player's name offered for an empty slot";
    EXPECT_TRUE(widget_report(run, "Reed road", 0).shown) << "typed into the question's box";
    EXPECT_TRUE(widget_report(run, "Reed road", 1).shown) << "offered by the second Save As";

    // The new game's map set-up ran the module's game_start once: the player reaches the map with its
    // 400 marks and a company of eight soldiers, and the restored game has them too without a second
    // opening.
    ASSERT_EQ(run.players.size(), 2u) << log;
    for (const auto& [gold, company] : run.players) {
        EXPECT_EQ(gold, 400);
        EXPECT_EQ(company, 9) << "the player and eight soldiers";
    }
    const std::string gold_notice = "message log: You received 400 marks.\n";
    const std::size_t notice = log.find(gold_notice);
    EXPECT_NE(notice, std::string::npos) << log;
    EXPECT_EQ(log.find(gold_notice, notice + 1), std::string::npos) << "game_start ran twice";
    EXPECT_NE(log.find("message log: Quest taken: Carry Salt\n"), std::string::npos);

    // The slot's file holds the typed name, and the restored game is the one saved.
    char path[512];
    std::snprintf(path, sizeof path, "%s/Documents/Sorvantel!/Savegames/Duzeza/sg03.sav", home.c_str());
    Save_input_stream stream;
    Savegame_header header;
    ASSERT_TRUE(stream.open(path)) << path;
    ASSERT_TRUE(read_savegame_header(header, stream));
    EXPECT_EQ(std::string(header.save_name.c_str()), "Reed road");
    EXPECT_EQ(run.dumps, 2);
    const std::string saved_state = read_file(saved);
    EXPECT_GT(saved_state.size(), 1000u);
    EXPECT_TRUE(saved_state == read_file(loaded)) << "the restored game is the saved one";

    // The pictures: each text drawn in its rectangle in its colour.
    platform::Gfx_image picture;
    struct Text_check {
        const char* widget;
        const char* picture;
        int tolerance, least;
        const char* what;
    };
    for (const Text_check& c : {Text_check{"Version*", "menu.png", 40, 20, "the version label"},
                                Text_check{"Hint*", "loading.png", 40, 40, "the loading screen's hint"},
                                Text_check{"save_slot:3", "save_grid.png", 48, 10, "\"Empty slot\""},
                                Text_check{"Restore", "load_grid.png", 40, 20, "\"Restore\""}}) {
        const Widget_line shown = widget_report(run, c.widget);
        ASSERT_TRUE(shown.shown) << c.what;
        ASSERT_TRUE(read_picture(folder + "/" + c.picture, picture));
        EXPECT_GT(count_in(picture, shown, near_colour(shown.colour, c.tolerance)), c.least) << c.what;
    }
    // The saving choice: its prompt in the text's black and its options on a ground that black reads on.
    ASSERT_TRUE(read_picture(folder + "/saving.png", picture));
    for (const char* text : {"How should the game be saved?", "Save at any time"}) {
        const Widget_line shown = widget_report(run, text);
        ASSERT_TRUE(shown.shown) << text;
        EXPECT_TRUE(reads_on_its_ground(picture, shown)) << text;
    }
    // The face generator's preview shows its character once the tutorial's message is gone: more than
    // half of it is lit, not the black of an empty view.
    ASSERT_EQ(run.scene_views.size(), 1u);
    const Widget_line preview = run.scene_views.front();
    ASSERT_TRUE(read_picture(folder + "/face.png", picture));
    const int lit = count_in(picture, preview, [](int r, int g, int b) { return std::max({r, g, b}) > 48; });
    EXPECT_GT(lit * 2, (preview.x1 - preview.x0) * (preview.y1 - preview.y0))
        << "the face generator's preview";
}

// A new campaign played through its screens. Once the town is left, Saltmere stands on the map with its
// icon and its name over it, and the marsh raiders with their troop count. Reports opens the
// company's report in the game menu and its one option goes back to the map; Character opens the sheet
// (no second character creation) and its Done goes back to the map; Camp opens the camp's game menu and
// "Break camp." goes back to the map. A click on the raiders sends the
// party at them; "Charge." starts the battle, where one soldier of each side and then the player fall
// (knocked out, as every fallen of this battle): the company fights on, the view following a friend,
// until the rest of it falls too; then the battle ends by itself, the game menu tells that the player
// was struck down, the wounded reach both parties, and "Ride on." leads back to the map.
TEST(Screens_sdl_run, CampaignTownReportsCharacterAndALostBattle) {
    SORV_SKIP_WITHOUT_DISPLAY();
    const std::string folder = make_temp_dir("campaign_sdl");
    const std::string home = make_temp_dir("campaign_sdl_home");
    const std::string program_file = private_program_copy("campaign_sdl", SORV_PLAN_CLIENT_PATH);
    const std::string report_text =
        "9 men ride with you and your purse holds 400 marks. The roads are quiet and "
        "no other news has reached you.";
    const std::string lost_text =
        "You were struck down. Your company carried you from the field, and the enemy let you go.";
    std::string plan = campaign_sdl::new_campaign_plan();
    plan += "0 report_party p_marsh_raiders\n"
            "0 report_party p_steppe_bandits\n"
            "0 report_party p_main_party\n"
            "0 look_at_party p_town_saltmere 8\n"
            "0 wait_frames 10\n"
            "0 project_party p_town_saltmere\n"
            "0 screenshot " +
            folder +
            "/town.png\n"
            "0 click left widget:Reports\n"
            "0 wait_for_window 18\n"
            "0 wait_frames 3\n"
            "0 report_window\n"
            "0 report_widget " +
            report_text +
            "\n"
            "0 click left widget:Back to the map.\n"
            "0 wait_for_window 6\n"
            "0 wait_frames 3\n"
            "0 report_window\n"
            "0 click left widget:Character\n"
            "0 wait_for_window 11\n"
            "0 wait_frames 3\n"
            "0 report_window\n"
            "0 click left widget:Done\n"
            "0 wait_for_window 6\n"
            "0 wait_frames 3\n"
            "0 report_window\n"
            "0 click left widget:Camp\n"
            "0 wait_for_widget Break camp.\n"
            "0 wait_frames 3\n"
            "0 report_window\n"
            "0 click left widget:Break camp.\n"
            "0 wait_for_window 6\n"
            "0 wait_frames 3\n"
            "0 report_window\n"
            "0 reveal\n"
            "0 look_at_party p_marsh_raiders 8\n"
            "0 wait_frames 10\n"
            "0 project_party p_marsh_raiders\n"
            "0 screenshot " +
            folder +
            "/raiders.png\n"
            "0 click_party p_marsh_raiders\n"
            "0 wait_for_widget Charge.\n"
            "0 wait_frames 3\n"
            "0 report_window\n"
            "0 click left widget:Charge.\n"
            "0 wait_for_window 10\n"
            "0 wait_frames 10\n"
            "0 fall enemy\n"
            "0 fall ally\n"
            "0 wait_frames 3\n"
            "0 fall player\n"
            "0 wait_for_battle_time 6\n"
            "0 report_view\n"
            "0 fall allies\n"
            "0 wait_for_window 18\n"
            "0 wait_frames 3\n"
            "0 report_window\n"
            "0 report_widget " +
            lost_text +
            "\n"
            "0 report_party p_marsh_raiders\n"
            "0 report_party p_steppe_bandits\n"
            "0 report_party p_main_party\n"
            "0 click left widget:Ride on.\n"
            "0 wait_for_window 6\n"
            "0 wait_frames 3\n"
            "0 report_window\n"
            "0 leave\n";
    const std::string log = run_campaign_plan(program_file, home, folder, plan, {"town.png", "raiders.png"});
    ASSERT_FALSE(log.empty()) << "the program failed";
    const Run_log run = parse(log);
    EXPECT_TRUE(run.failed_targets.empty()) << run.failed_targets.front();

    // The road: the report (game menu), the map, the sheet, the map, the camp (game menu), the map, the
    // encounter's menu, the outcome's menu, the map.
    const std::vector<int> road{18, window_map, 11, window_map, 18, window_map, 18, 18, window_map};
    EXPECT_EQ(run.windows, road) << log;
    EXPECT_TRUE(widget_report(run, report_text).shown) << "the company's report";
    EXPECT_TRUE(widget_report(run, lost_text).shown) << "the lost battle's outcome";
    // Six seconds of battle after the player's fall, twice the three the outcome waits: the battle goes
    // on, and the scripts hold the view on a friend of the player's, a few metres behind and above him
    // (he may have fallen in this very frame: the next frame follows another).
    ASSERT_EQ(run.views.size(), 1u) << log;
    const Run_log::View& view = run.views.front();
    EXPECT_EQ(view.window, 10) << "the battle (window 10) goes on after the player's fall";
    EXPECT_EQ(view.scripted, 1) << log;
    EXPECT_GE(view.agent, 0) << log;
    EXPECT_EQ(view.friend_of_player, 1) << "the view is on a friend";
    EXPECT_GT(view.distance, 3.0f);
    EXPECT_LT(view.distance, 12.0f);

    // The fallen reach both parties as wounded (every fallen of this battle is knocked out): the raider
    // and the company's soldier the test felled, the player's own stack, and whoever fell in the few
    // seconds of fighting; nobody is killed.
    const auto wounded_now = [&](const char* party) {
        const auto found = run.parties.find(party);
        EXPECT_NE(found, run.parties.end()) << party;
        if (found == run.parties.end() || found->second.size() != 2u) return -1;
        const auto [members_before, wounded_before] = found->second[0];
        const auto [members_after, wounded_after] = found->second[1];
        EXPECT_EQ(members_after, members_before) << party;
        EXPECT_EQ(wounded_before, 0) << party;
        return wounded_after;
    };
    // The steppe bandits camp beside the raiders and pick fights with any party they can beat, so on a
    // slow run they may meet the company first or join its fight: the enemy who fell is of one of them.
    const auto wounded_gained = [&](const char* party) {
        const auto found = run.parties.find(party);
        if (found == run.parties.end() || found->second.size() != 2u) return 0;
        return found->second[1].second - found->second[0].second;
    };
    EXPECT_GE(wounded_now("p_marsh_raiders") + wounded_gained("p_steppe_bandits"), 1)
        << "the enemy who fell" << log;
    EXPECT_GE(wounded_now("p_main_party"), 2) << "the soldier of the company and the player" << log;

    // The pictures: Saltmere's red roofs at its projection and its name in pale letters above them; the
    // raiders' troop count above their icon, in the dark red of a hostile party.
    platform::Gfx_image picture;
    ASSERT_TRUE(read_picture(folder + "/town.png", picture));
    ASSERT_EQ(run.projections.count("p_town_saltmere"), 1u) << log;
    const auto [town_x, town_y] = run.projections.at("p_town_saltmere");
    const int h = picture.height, box = h / 6;
    const auto near = [&](float x, float y, int x0, int y0, int x1, int y1) {
        return Widget_line{static_cast<int>(x) + x0, static_cast<int>(y) + y0, static_cast<int>(x) + x1,
                           static_cast<int>(y) + y1};
    };
    const auto roof = [](int r, int g, int b) { return r > 80 && g < 45 && b < 45; };
    const auto pale = [](int r, int g, int b) { return r > 190 && g > 190 && b > 150; };
    const auto dark_red = [](int r, int g, int b) { return r > 70 && r > 2 * g && r > 2 * b; };
    EXPECT_GT(count_in(picture, near(town_x, town_y, -box, -box, box, box / 2), roof), box * box / 10)
        << "the town's roofs";
    EXPECT_GT(count_in(picture, near(town_x, town_y, -2 * box, -4 * box, 2 * box, -2 * box), pale), h / 4)
        << "the town's name";
    EXPECT_EQ(count_in(picture, near(town_x, town_y, -2 * box, -box, 2 * box, box / 2), pale), 0)
        << "nothing of the name on the icon";
    ASSERT_TRUE(read_picture(folder + "/raiders.png", picture));
    ASSERT_EQ(run.projections.count("p_marsh_raiders"), 1u) << log;
    const auto [band_x, band_y] = run.projections.at("p_marsh_raiders");
    EXPECT_GT(count_in(picture, near(band_x, band_y, -box / 2, -3 * box, box / 2, -box), dark_red), h / 20)
        << "the raiders' troop count";
}
