// A campaign battle after the player fell, on a display, played by the test client with SDL events in the
// program's window: the company fights on and wins when the enemy falls; Tab leaves the battle. And the
// cheat chord Ctrl+Alt+F4 pressed as window events in the bundled battle fells every enemy, where
// Ctrl+F4 fells one.
#include "tests/program/src/app/Campaign_sdl_plan.h"
#include "tests/program/src/app/Program_runner.h"
#include "tests/support/Test_display.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int fall_window_map = 6;
constexpr int fall_window_tactical = 10;
constexpr int fall_window_menu = 18;

const std::string encounter_text = "Riders bar the causeway ahead. They have seen you.";
const std::string won_text = "The enemy breaks and flees. The field is yours.";
const std::string lost_text =
    "You were struck down. Your company carried you from the field, and the enemy let you go.";

// A team's people as report_sides logs them.
struct Side_line {
    int team = -1, players = 0, on_feet = 0, knocked_down = 0, fallen = 0;
};

// What a run after the fall logged, in order.
struct After_fall_log {
    std::vector<int> windows;                                        // each report_window
    std::map<std::string, int> widgets_shown;                        // each report_widget: times shown
    std::map<std::string, std::vector<std::pair<int, int>>> parties; // each report_party: members, wounded
    struct View {
        int scripted = -1, agent = -1, alive = 0, friend_of_player = 0, window = -1;
        float distance = -1.0f;
    };
    std::vector<View> views;                   // each report_view
    std::vector<std::vector<Side_line>> sides; // each report_sides: its teams
    std::vector<std::string> failed_targets;   // clicks on widgets that were not there
};

After_fall_log parse_after_fall(const std::string& log) {
    After_fall_log out;
    std::istringstream lines(log);
    std::string line;
    bool in_sides = false;
    while (std::getline(lines, line)) {
        int window = -1, members = 0, wounded = 0;
        char name[64] = {};
        After_fall_log::View view;
        Side_line side;
        const bool side_line =
            std::sscanf(line.c_str(), " Side: team %d player's %d on feet %d knocked down %d fallen %d",
                        &side.team, &side.players, &side.on_feet, &side.knocked_down, &side.fallen) == 5;
        if (side_line) {
            if (!in_sides) out.sides.emplace_back();
            out.sides.back().push_back(side);
        } else if (std::sscanf(line.c_str(),
                               " View: scripted %d agent %d alive %d friend %d distance %f window %d",
                               &view.scripted, &view.agent, &view.alive, &view.friend_of_player,
                               &view.distance, &view.window) == 6) {
            out.views.push_back(view);
        } else if (std::sscanf(line.c_str(), " Party %63[^:]: members %d wounded %d", name, &members,
                               &wounded) == 3) {
            out.parties[name].emplace_back(members, wounded);
        } else if (std::sscanf(line.c_str(), " Window: %d", &window) == 1) {
            out.windows.push_back(window);
        } else if (const std::size_t w = line.find("Widget "); w != std::string::npos) {
            const std::size_t colon = line.find(": ", w);
            int x0 = 0, y0 = 0;
            if (colon != std::string::npos)
                out.widgets_shown[line.substr(w + 7, colon - w - 7)] +=
                    std::sscanf(line.c_str() + colon + 2, "%d %d", &x0, &y0) == 2 ? 1 : 0;
        } else if (const std::size_t t = line.find("Target ");
                   t != std::string::npos && line.find("Render Target") == std::string::npos) {
            int x = 0, y = 0;
            const std::size_t colon = line.find(": ", t);
            if (colon == std::string::npos || std::sscanf(line.c_str() + colon + 2, "%d %d", &x, &y) != 2)
                out.failed_targets.push_back(line.substr(t));
        }
        in_sides = side_line;
    }
    return out;
}

bool widget_shown(const After_fall_log& run, const std::string& text) {
    const auto found = run.widgets_shown.find(text);
    return found != run.widgets_shown.end() && found->second > 0;
}

// The wounded the party gained between its first and its last report; -1 without two reports.
int wounded_gained(const After_fall_log& run, const char* party) {
    const auto found = run.parties.find(party);
    if (found == run.parties.end() || found->second.size() < 2u) return -1;
    return found->second.back().second - found->second.front().second;
}

// From the map of a new campaign to the marsh raiders' encounter and into their battle, the parties
// reported on the map first; ten frames of the battle.
std::string into_the_raiders_battle() {
    return campaign_sdl::new_campaign_plan() +
           "0 report_party p_main_party\n"
           "0 report_party p_marsh_raiders\n"
           "0 report_party p_steppe_bandits\n"
           "0 reveal\n"
           "0 look_at_party p_marsh_raiders 8\n"
           "0 wait_frames 10\n"
           "0 click_party p_marsh_raiders\n"
           "0 wait_for_widget Charge.\n"
           "0 wait_frames 3\n"
           "0 report_window\n"
           "0 report_widget " +
           encounter_text +
           "\n"
           "0 click left widget:Charge.\n"
           "0 wait_for_window 10\n"
           "0 wait_frames 10\n";
}

// The campaign played with the plan's battle part after the way in; the run's log.
After_fall_log play_campaign_battle(const char* tag, const std::string& battle_part, std::string& log) {
    const std::string folder = make_temp_dir(tag);
    const std::string home = make_temp_dir((std::string(tag) + "_home").c_str());
    const std::string program_file = private_program_copy(tag, SORV_PLAN_CLIENT_PATH);
    log =
        campaign_sdl::run_campaign_plan(program_file, home, folder, into_the_raiders_battle() + battle_part);
    return parse_after_fall(log);
}

} // namespace

// The player falls and his company fights on; then every enemy falls. The battle ends as the company's
// win: the module's won menu ("The enemy breaks and flees...") with its "Ride on." back to the map, not
// the lost one. The player's fall reaches his party as a wounded man, the raiders' falls theirs.
TEST(Battle_after_fall_run, TheCompanyWinsTheBattleAfterThePlayerFell) {
    SORV_SKIP_WITHOUT_DISPLAY();
    std::string log;
    const After_fall_log run = play_campaign_battle("after_fall_won",
                                                    "0 fall player\n"
                                                    "0 wait_for_battle_time 2\n"
                                                    "0 report_view\n"
                                                    "0 fall enemies\n"
                                                    "0 wait_for_window 18 1200\n"
                                                    "0 wait_frames 3\n"
                                                    "0 report_window\n"
                                                    "0 report_widget " +
                                                        won_text +
                                                        "\n"
                                                        "0 report_widget " +
                                                        lost_text +
                                                        "\n"
                                                        "0 report_party p_main_party\n"
                                                        "0 report_party p_marsh_raiders\n"
                                                        "0 report_party p_steppe_bandits\n"
                                                        "0 click left widget:Ride on.\n"
                                                        "0 wait_for_window 6 600\n"
                                                        "0 wait_frames 3\n"
                                                        "0 report_window\n"
                                                        "0 leave\n",
                                                    log);
    ASSERT_FALSE(log.empty()) << "the program failed";
    EXPECT_TRUE(run.failed_targets.empty()) << run.failed_targets.front() << log;
    // The encounter's menu, the battle's outcome in the game menu, the map.
    const std::vector<int> road{fall_window_menu, fall_window_menu, fall_window_map};
    EXPECT_EQ(run.windows, road) << log;
    EXPECT_TRUE(widget_shown(run, encounter_text)) << log;
    ASSERT_EQ(run.views.size(), 1u) << log;
    EXPECT_EQ(run.views.front().window, fall_window_tactical) << "the battle goes on after the player's fall";
    EXPECT_EQ(run.views.front().friend_of_player, 1) << "the view on a friend";
    EXPECT_TRUE(widget_shown(run, won_text)) << "the company's win\n" << log;
    EXPECT_FALSE(widget_shown(run, lost_text)) << "no lost battle\n" << log;
    EXPECT_GE(wounded_gained(run, "p_main_party"), 1) << "the player" << log;
    // The steppe bandits camp beside the raiders and may join the fight: the fallen are of either band.
    EXPECT_GE(wounded_gained(run, "p_marsh_raiders") + wounded_gained(run, "p_steppe_bandits"), 2)
        << "the enemies who fell" << log;
}

// The player falls, the company fights on, and the leave key (Tab) pressed as a window event ends the
// battle as the module's leave trigger allows at any time: neither side won, no won or lost menu; the
// game is back at the encounter's menu, whose Leave. goes to the map. The player's fall reaches his
// party as a wounded man.
TEST(Battle_after_fall_run, TabAfterThePlayerFellLeavesTheBattleForTheEncounter) {
    SORV_SKIP_WITHOUT_DISPLAY();
    std::string log;
    const After_fall_log run = play_campaign_battle("after_fall_tab",
                                                    "0 fall player\n"
                                                    "0 wait_for_battle_time 2\n"
                                                    "0 report_view\n"
                                                    "0 key tab\n"
                                                    "0 wait_for_window 18 1200\n"
                                                    "0 wait_frames 3\n"
                                                    "0 report_window\n"
                                                    "0 report_widget " +
                                                        encounter_text +
                                                        "\n"
                                                        "0 report_widget " +
                                                        won_text +
                                                        "\n"
                                                        "0 report_widget " +
                                                        lost_text +
                                                        "\n"
                                                        "0 report_party p_main_party\n"
                                                        "0 click left widget:Leave.\n"
                                                        "0 wait_for_window 6 600\n"
                                                        "0 wait_frames 3\n"
                                                        "0 report_window\n"
                                                        "0 leave\n",
                                                    log);
    ASSERT_FALSE(log.empty()) << "the program failed";
    EXPECT_TRUE(run.failed_targets.empty()) << run.failed_targets.front() << log;
    const std::vector<int> road{fall_window_menu, fall_window_menu, fall_window_map};
    EXPECT_EQ(run.windows, road) << log;
    ASSERT_EQ(run.views.size(), 1u) << log;
    EXPECT_EQ(run.views.front().window, fall_window_tactical) << "the battle goes on until Tab";
    const auto encounter = run.widgets_shown.find(encounter_text);
    ASSERT_NE(encounter, run.widgets_shown.end()) << log;
    EXPECT_EQ(encounter->second, 2) << "the encounter's menu before the battle and after it\n" << log;
    EXPECT_FALSE(widget_shown(run, won_text)) << log;
    EXPECT_FALSE(widget_shown(run, lost_text)) << log;
    EXPECT_GE(wounded_gained(run, "p_main_party"), 1) << "the player" << log;
}

// The bundled battle with cheats on: Ctrl+F4 and then Ctrl+Alt+F4 pressed as key events in the program's
// window (left Ctrl, left Alt and F4 down in one frame, up in the next). Ctrl+F4 fells one enemy,
// Ctrl+Alt+F4 every other: none is left on his feet (the raiders' captain, whom the scripts spare, lies
// knocked down), and the player's own side is untouched.
TEST(Battle_cheat_keys_run, CtrlAltF4AsWindowEventsFellsEveryEnemy) {
    SORV_SKIP_WITHOUT_DISPLAY();
    const std::string folder = make_temp_dir("cheat_chord");
    const std::string home = make_temp_dir("cheat_chord_home");
    const std::string program_file = private_program_copy("cheat_chord", SORV_PLAN_CLIENT_PATH);
    const std::string plan_path = folder + "/plan.txt";
    std::ofstream(plan_path) << "0 steady\n"
                                "0 wait_frames 5\n"
                                "0 report_sides\n"
                                "0 key ctrl+f4\n"
                                "0 wait_frames 5\n"
                                "0 report_sides\n"
                                "0 key ctrl+alt+f4\n"
                                "0 wait_frames 5\n"
                                "0 report_sides\n"
                                "0 leave\n";
    std::filesystem::create_directories(home + "/Documents/Sorvantel!");
    std::ofstream(home + "/Documents/Sorvantel!/qor_config.txt")
        << "start_windowed = 1\ndisplay_width = 1024\ndisplay_height = 768\ncheat_mode = 1\n";
    std::vector<std::string> environment = real_display;
    environment.push_back("SORVANTEL_HOME=" + home);
    const Program_run program = wait_for(
        start_program({"--skip-launcher", "--battle", "--plan=" + plan_path}, environment, program_file),
        900);
    ASSERT_EQ(program.exit_status, 0) << program.output;
    const std::string log = log_text(program_file);
    const After_fall_log run = parse_after_fall(log);
    ASSERT_EQ(run.sides.size(), 3u) << log;
    // The player's side and the enemies' in each report.
    const auto split = [&](const std::vector<Side_line>& sides, Side_line& own, Side_line& enemies) {
        int own_teams = 0;
        for (const Side_line& side : sides) {
            Side_line& into = side.players ? own : enemies;
            own_teams += side.players;
            into.on_feet += side.on_feet;
            into.knocked_down += side.knocked_down;
            into.fallen += side.fallen;
        }
        EXPECT_EQ(own_teams, 1) << log;
    };
    Side_line own[3], enemies[3];
    for (std::size_t i = 0; i < 3; ++i)
        split(run.sides[i], own[i], enemies[i]);
    ASSERT_GE(enemies[0].on_feet, 3) << "the raiders stand\n" << log;
    EXPECT_EQ(enemies[0].knocked_down + enemies[0].fallen, 0) << log;
    // Ctrl+F4: one enemy down (fallen, or knocked down when he is the captain).
    EXPECT_EQ(enemies[1].on_feet, enemies[0].on_feet - 1) << "Ctrl+F4 fells one\n" << log;
    // Ctrl+Alt+F4: the rest.
    EXPECT_EQ(enemies[2].on_feet, 0) << "Ctrl+Alt+F4 fells every enemy\n" << log;
    EXPECT_LE(enemies[2].knocked_down, 1) << "the captain alone is spared\n" << log;
    EXPECT_EQ(enemies[2].fallen + enemies[2].knocked_down, enemies[0].on_feet) << log;
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(own[i].on_feet, own[0].on_feet) << "the player's side untouched\n" << log;
        EXPECT_EQ(own[i].fallen + own[i].knocked_down, 0) << log;
    }
}
