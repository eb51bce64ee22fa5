// A game on 127.0.0.1 between two processes, one of them the test client on a display driven by SDL events
// pushed into its window as a user's hands would: the multiplayer screens from the main menu, a new
// profile, the browser's local network, a double-click on the host's row; and the other way round, Host and
// the admin panel's Start; in the battle, Escape and the escape menu's way out. The test client logs what the
// program holds and saves pictures; SORV_TEST_PICTURES names a folder that keeps them for a look. Its entry
// holds the game port, which the browser's look on the local network and a host started by hand both use.
#include "program/src/multiplayer/Network_manager.h"
#include "tests/support/Test_display.h"
#include "tests/program/src/app/Program_runner.h"
#include "tests/support/Child_process.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int window_profile = 25;
constexpr int window_multiplayer_server = 27;
constexpr int window_tactical = 10;

std::vector<int> reported_windows(const std::string& log) {
    std::vector<int> out;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        int window = -1;
        if (std::sscanf(line.c_str(), " Window: %d", &window) == 1) out.push_back(window);
    }
    return out;
}

std::vector<std::string> failed_targets(const std::string& log) {
    std::vector<std::string> out;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line))
        if (const std::size_t t = line.find("Target ");
            t != std::string::npos && line.find("Render Target") == std::string::npos) {
            int x = 0, y = 0;
            const std::size_t colon = line.find(": ", t);
            if (colon == std::string::npos || std::sscanf(line.c_str() + colon + 2, "%d %d", &x, &y) != 2)
                out.push_back(line.substr(t));
        }
    return out;
}

// The texts of the widgets the log reported (report_widgets), in order.
std::vector<std::string> reported_widget_texts(const std::string& log) {
    std::vector<std::string> out;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        char kind[16] = {};
        int l = 0, t = 0, r = 0, b = 0, end = -1;
        if (std::sscanf(line.c_str(), " Widget: %15s %d %d %d %d %n", kind, &l, &t, &r, &b, &end) == 5 &&
            end > 0)
            out.push_back(line.substr(static_cast<std::size_t>(end)));
    }
    return out;
}

bool has_text(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// In the battle: Escape, the escape menu's "Leave the Game" (its picture saved), then the profile screen.
std::string leave_by_the_escape_menu(const std::string& picture) {
    return "0 key escape\n"
           "0 wait_for_widget Leave the Game\n"
           "0 wait_frames 3\n"
           "0 screenshot " +
           picture +
           "\n"
           "0 click left widget:Leave the Game\n"
           "0 wait_for_window 25\n"
           "0 wait_frames 5\n"
           "0 report_window\n";
}

// The cells of the first row the log reported ("Row: |a |b ..."); empty without one.
std::vector<std::string> reported_row(const std::string& log) {
    std::vector<std::string> cells;
    const std::size_t at = log.find("Row: ");
    if (at == std::string::npos) return cells;
    const std::string line = log.substr(at + 5, log.find('\n', at) - at - 5);
    std::istringstream in(line);
    std::string cell;
    while (std::getline(in, cell, '|')) {
        while (!cell.empty() && cell.back() == ' ')
            cell.pop_back();
        cells.push_back(cell);
    }
    if (!cells.empty()) cells.erase(cells.begin()); // before the first bar
    return cells;
}

std::string backspaces(int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += "0 key backspace\n";
    return out;
}

// From the main menu to the profile screen with a new profile of that name: Multiplayer, Create, the name
// typed over the one offered, OK, the face generator's Done.
std::string new_profile(const std::string& name) {
    return "0 wait_frames 5\n"
           "0 click left widget:Multiplayer\n"
           "0 wait_for_window 25\n"
           "0 wait_frames 5\n"
           "0 click left widget:Create\n"
           "0 wait_for_window 0\n"
           "0 wait_frames 3\n" +
           backspaces(12) + "0 text " + name +
           "\n"
           "0 wait_frames 3\n"
           "0 click left widget:OK\n"
           "0 wait_for_window 31\n"
           "0 wait_frames 10\n"
           "0 click left widget:Done\n"
           // The banner choice waits for a banner: the first, after the choice's title.
           "0 wait_for_window 28\n"
           "0 wait_frames 5\n"
           "0 click left overlay:1\n"
           "0 wait_for_window 25\n"
           "0 wait_frames 10\n"
           "0 report_window\n";
}

// The hosting player's way into a battle with Tester: a new profile Keeper, Host a Game, Start; once Tester
// has joined and its agent stands in the battle, the players are reported.
std::string hosting_player_meets_tester() {
    return new_profile("Keeper") + "0 click left widget:Host a Game\n"
                                   "0 wait_for_window 27\n"
                                   "0 wait_frames 10\n"
                                   "0 click left widget:Start\n"
                                   "0 wait_for_window 10\n"
                                   "0 report_window\n"
                                   "0 wait_for_player Tester\n"
                                   "0 wait_for_opponent\n"
                                   "0 report_players\n";
}

// A program the test started: unless the test waits for its end, it is killed and reaped with its owner,
// however the test ends.
class Running_program {
  public:
    Running_program() = default;
    explicit Running_program(const Started_program& started) : started_(started), owner_(started.pid) {}
    // Waits at most that many seconds for it to end (then kills it), and reaps it.
    Program_run finish(int seconds) {
        owner_.release();
        return wait_for(started_, seconds);
    }

  private:
    Started_program started_;
    Owned_child owner_;
};

class Network_screens_sdl_run : public ::testing::Test {
  protected:
    void SetUp() override {
        SORV_SKIP_WITHOUT_DISPLAY();
        // Every host here takes the game port (the browser looks for hosts on it): with the port taken the
        // test cannot run, which is a failure, not a pass.
        ASSERT_FALSE(game_port_taken()) << "UDP port " << default_game_port
                                        << " is taken on this machine: another program holds the game port";
    }
    // The test client started as a user starts the program (the start-up screen, the main menu) in a
    // 1024 x 768 window with a home of its own that looks for servers on this machine too; the plan
    // starts at the main menu.
    Started_program start_client(const std::string& program_file, const std::string& tag,
                                 const std::string& plan,
                                 const std::vector<std::string>& more_arguments = {}) {
        const std::string home = make_temp_dir(tag.c_str());
        fs::create_directories(home + "/Documents/Sorvantel!");
        std::ofstream(home + "/Documents/Sorvantel!/qor_config.txt")
            << "start_windowed = 1\ndisplay_width = 1024\ndisplay_height = 768\n"
               "look_for_server_on_this_machine = 1\n";
        std::ofstream(home + "/plan.txt") << plan;
        std::vector<std::string> environment = real_display;
        environment.push_back("SORVANTEL_HOME=" + home);
        environment.push_back("XDG_CONFIG_HOME=" + home + "/config");
        std::vector<std::string> arguments{"--skip-launcher", "--plan-at-window=4",
                                           "--plan=" + home + "/plan.txt"};
        arguments.insert(arguments.end(), more_arguments.begin(), more_arguments.end());
        return start_program(arguments, environment, program_file);
    }
    // The test client as the hosting player, from a private copy of the test program playing the plan, up
    // to its battle screen; program names that copy.
    void start_hosting_player(const std::string& tag, const std::string& plan, std::string& program) {
        program = private_program_copy((tag + "_host").c_str(), SORV_PLAN_CLIENT_PATH);
        client = Running_program(start_client(program, tag + "_home", plan));
        ASSERT_TRUE(wait_for_log_text(program, " Window: 10", 600)) << log_text(program);
    }
    // A player joins the test client's game from the command line as Tester, headless, as `other`: the
    // test client playing the plan's lines, or without lines the built program; the program file it runs.
    std::string join_as_tester(const char* tag, const std::string& plan_lines = {}) {
        const std::string joining =
            private_program_copy(tag, plan_lines.empty() ? program : std::string(SORV_PLAN_CLIENT_PATH));
        std::vector<std::string> arguments{"--headless", "--join=127.0.0.1", "--name=Tester", "-sm",
                                           "Duzeza"};
        if (!plan_lines.empty()) {
            const std::string plan = make_temp_dir((std::string(tag) + "_plan").c_str()) + "/plan.txt";
            std::ofstream(plan) << plan_lines;
            arguments.insert(arguments.begin(), "--plan=" + plan);
        }
        other = Running_program(start_program(arguments, {}, joining));
        return joining;
    }
    static void keep_pictures(const std::string& folder, const std::vector<std::string>& names) {
        if (const char* keep = std::getenv("SORV_TEST_PICTURES"); keep && *keep)
            for (const std::string& name : names) {
                std::error_code missing;
                fs::copy_file(folder + "/" + name, std::string(keep) + "/network_sdl_" + name,
                              fs::copy_options::overwrite_existing, missing);
            }
    }
    Running_program other;  // the dedicated host, or the joined player
    Running_program client; // the test client on the display
};

} // namespace

// The built program hosts a dedicated server. The test client goes the player's way by clicks and keys:
// Multiplayer, a new profile, Join a Game: with no master server set the browser opens on the local network,
// no error to acknowledge; the host's row shows its name, module, game type, map, players and ping; a
// double-click on it joins, and the battle screen opens. Escape opens the skirmish's menu, whose "Leave the
// Game" brings the player back to the profile screen, and the host hears the player's goodbye while the
// player's program still runs.
TEST_F(Network_screens_sdl_run, AProfileMadeByHandFindsTheHostOnTheLocalNetworkAndJoinsByADoubleClick) {
    const std::string host_program = private_program_copy("screens_sdl_host");
    other = Running_program(start_program({"--headless", "--host", "-sm", "Duzeza"}, {}, host_program));
    ASSERT_TRUE(wait_for_log_text(host_program, "Hosting on port 7240 (dedicated).", 120))
        << log_text(host_program);

    const std::string folder = make_temp_dir("screens_sdl_join");
    const std::string plan = new_profile("Tester") +
                             "0 click left widget:Join a Game\n"
                             "0 wait_for_window 26\n"
                             "0 wait_for_widget Duzeza\n"
                             "0 wait_frames 5\n"
                             "0 report_widgets\n"
                             "0 report_row Duzeza\n"
                             "0 screenshot " +
                             folder +
                             "/browser.png\n"
                             "0 double_click left widget:Duzeza\n"
                             "0 wait_for_window 10\n"
                             "0 wait_frames 20\n"
                             "0 report_window\n"
                             "0 screenshot " +
                             folder +
                             "/battle.png\n"
                             "0 wait_frames 3\n" +
                             leave_by_the_escape_menu(folder + "/escape_menu.png") + "0 wait_for_file " +
                             folder +
                             "/host_heard_it\n"
                             "0 leave\n";
    const std::string client_program = private_program_copy("screens_sdl_join", SORV_PLAN_CLIENT_PATH);
    client = Running_program(start_client(client_program, "screens_sdl_join_home", plan));
    // The goodbye comes from the escape menu, not from the program's end: the player's program waits at the
    // profile screen until the host has logged it.
    const bool host_heard = wait_for_log_text(host_program, ") left the server.", 900);
    std::ofstream(folder + "/host_heard_it") << "yes\n";
    EXPECT_TRUE(host_heard) << log_text(host_program);
    const std::string host_log = log_text(host_program);
    const std::size_t left = host_log.find(") left the server.");
    EXPECT_NE(host_log.rfind("Player Tester (slot ", left), std::string::npos) << host_log;
    const Program_run run = client.finish(300);
    ASSERT_EQ(run.exit_status, 0) << run.output << log_text(client_program);
    keep_pictures(folder, {"browser.png", "battle.png", "escape_menu.png"});
    const std::string log = log_text(client_program);
    const std::vector<std::string> failed = failed_targets(log);
    EXPECT_TRUE(failed.empty()) << failed.front();
    EXPECT_EQ(reported_windows(log), (std::vector<int>{window_profile, window_tactical, window_profile}))
        << log;

    // The browser opened on the local network and never showed the internet list's error.
    const std::vector<std::string> texts = reported_widget_texts(log);
    EXPECT_TRUE(has_text(texts, "Local Network")) << log;
    EXPECT_FALSE(has_text(texts, "Internet")) << log;
    EXPECT_EQ(log.find("Unable to connect"), std::string::npos) << log;

    // The row: the host's generated name, the module, its game type and map, its own slot counted, a ping.
    const std::vector<std::string> cells = reported_row(log);
    std::size_t module = 0;
    while (module < cells.size() && cells[module] != "Duzeza")
        ++module;
    ASSERT_TRUE(module >= 1 && module + 4 < cells.size()) << log;
    EXPECT_EQ(cells[module - 1].rfind("Server", 0), 0u) << cells[module - 1];
    EXPECT_EQ(cells[module + 1], "Skirmish");
    EXPECT_EQ(cells[module + 2], "Marsh Field");
    EXPECT_EQ(cells[module + 3].rfind("1/", 0), 0u) << "the host's own slot: " << cells[module + 3];
    const int ping = std::atoi(cells[module + 4].c_str());
    EXPECT_TRUE(ping >= 0 && ping < 2000) << cells[module + 4];
}

// A player who joined from the command line leaves by the escape menu as one who joined from the browser
// does: the program goes on at the profile screen (it does not end with the link, as it does when the host
// goes), and the host hears the goodbye.
TEST_F(Network_screens_sdl_run, APlayerJoinedFromTheCommandLineLeavesByTheEscapeMenuToTheProfileScreen) {
    const std::string host_program = private_program_copy("screens_sdl_cl_host");
    other = Running_program(start_program({"--headless", "--host", "-sm", "Duzeza"}, {}, host_program));
    ASSERT_TRUE(wait_for_log_text(host_program, "Hosting on port 7240 (dedicated).", 120))
        << log_text(host_program);

    const std::string folder = make_temp_dir("screens_sdl_cl_join");
    const std::string plan = "0 wait_for_window 10\n"
                             "0 wait_frames 20\n"
                             "0 report_window\n" +
                             leave_by_the_escape_menu(folder + "/escape_menu.png") + "0 wait_for_file " +
                             folder +
                             "/host_heard_it\n"
                             "0 wait_frames 100\n"
                             "0 report_window\n"
                             "0 leave\n";
    const std::string client_program = private_program_copy("screens_sdl_cl_join", SORV_PLAN_CLIENT_PATH);
    client = Running_program(
        start_client(client_program, "screens_sdl_cl_join_home", plan,
                     {"--plan-at-window=10", "--join=127.0.0.1", "--name=Tester", "-sm", "Duzeza"}));
    const bool host_heard = wait_for_log_text(host_program, ") left the server.", 900);
    std::ofstream(folder + "/host_heard_it") << "yes\n";
    EXPECT_TRUE(host_heard) << log_text(host_program);
    const Program_run run = client.finish(300);
    ASSERT_EQ(run.exit_status, 0) << run.output << log_text(client_program);
    const std::string log = log_text(client_program);
    EXPECT_EQ(reported_windows(log), (std::vector<int>{window_tactical, window_profile, window_profile}))
        << log;
    EXPECT_NE(log.find("The player left the session."), std::string::npos) << log;
    EXPECT_EQ(log.find("The link to the server has ended."), std::string::npos) << log;
}

// The other way round: the test client hosts by hand (a new profile, Host a Game, the admin panel's
// Start): the battle screen opens with the host's own player in slot 0; the built program joins from the
// command line as Tester, and the host counts the player ready in a slot.
TEST_F(Network_screens_sdl_run, AHostStartedByHandCountsAPlayerWhoJoinsFromTheCommandLine) {
    const std::string folder = make_temp_dir("screens_sdl_hosting");
    const std::string plan = new_profile("Keeper") +
                             "0 click left widget:Host a Game\n"
                             "0 wait_for_window 27\n"
                             "0 wait_frames 10\n"
                             "0 report_window\n"
                             "0 screenshot " +
                             folder +
                             "/panel.png\n"
                             "0 click left widget:Start\n"
                             "0 wait_for_window 10\n"
                             "0 report_window\n"
                             "0 report_players\n"
                             "0 wait_for_player Tester\n"
                             "0 report_players\n"
                             "0 leave\n";
    std::string host_program;
    ASSERT_NO_FATAL_FAILURE(start_hosting_player("screens_sdl_hosting", plan, host_program));
    const std::string joining = join_as_tester("screens_sdl_joining");
    const Program_run run = client.finish(600);
    ASSERT_EQ(run.exit_status, 0) << run.output << log_text(host_program);
    keep_pictures(folder, {"panel.png"});
    const std::string log = log_text(host_program);
    const std::vector<std::string> failed = failed_targets(log);
    EXPECT_TRUE(failed.empty()) << failed.front();
    EXPECT_EQ(reported_windows(log),
              (std::vector<int>{window_profile, window_multiplayer_server, window_tactical}))
        << log;
    EXPECT_NE(log.find("Player slot 0: Keeper"), std::string::npos) << log;
    EXPECT_NE(log.find(": Tester ready 1"), std::string::npos) << log;
    EXPECT_TRUE(wait_for_log_text(joining, "Ready in slot", 30)) << log_text(joining);
}

namespace {

// The agent the last "Player slot" line of report_players gives the named player; -1 without one.
int reported_agent(const std::string& log, const std::string& name, bool& controlled_here) {
    std::istringstream lines(log);
    std::string line;
    int agent = -1;
    while (std::getline(lines, line)) {
        const std::size_t at = line.find(": " + name + " ready 1 ");
        if (line.find("Player slot ") == std::string::npos || at == std::string::npos) continue;
        const std::size_t word = line.find(" agent ", at);
        if (word == std::string::npos) continue;
        agent = std::atoi(line.c_str() + word + 7);
        controlled_here = line.find(" controlled here") != std::string::npos;
    }
    return agent;
}

// The hit points the log gave the agent, second by second.
std::vector<int> hit_points_of(const std::string& log, int agent) {
    std::vector<int> out;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        long long second = 0;
        int id = -1, hit_points = 0;
        float x = 0, y = 0, z = 0;
        if (std::sscanf(line.c_str(), " Position %lld agent %d: %f %f %f hit points %d", &second, &id, &x, &y,
                        &z, &hit_points) == 6 &&
            id == agent)
            out.push_back(hit_points);
    }
    return out;
}

// How many messages of the type the run's output says it read.
unsigned messages_read_of(const std::string& output, int type) {
    const std::string key = "Messages read of type " + std::to_string(type) + ": ";
    const std::size_t at = output.find(key);
    return at == std::string::npos ? 0u : static_cast<unsigned>(std::stoul(output.substr(at + key.size())));
}

} // namespace

// A user hosts by hand (a new profile, Host a Game, Start) and plays in the battle: the hosting player has
// an agent of its own under its control and a health bar. A player joins from the command line and walks
// up to that agent, striking; the joined player's program has the host's agent in its battle. The host
// then leaves, and its goodbye reaches the joined player, whose program ends on it.
TEST_F(Network_screens_sdl_run,
       TheHostingPlayerHasAnAgentThatAJoinedPlayerSeesAndItsGoodbyeEndsTheJoinedProgram) {
    const std::string folder = make_temp_dir("screens_sdl_duel");
    const std::string plan = hosting_player_meets_tester() +
                             "0 hud\n"
                             "0 screenshot " +
                             folder +
                             "/host_battle.png\n"

                             "30 report_players\n"
                             "30 leave\n";
    std::string host_program;
    ASSERT_NO_FATAL_FAILURE(start_hosting_player("screens_sdl_duel", plan, host_program));

    // The joined player faces the host's agent, walks up to it and strikes every 1.2 s.
    std::string blows = "0 wait_for_opponent\n1 face\n2 advance 1.5\n3 wait_for_opponent_near 3\n3.5 face\n";
    for (int blow = 0; blow < 12; ++blow)
        blows += std::to_string(4 + 1.2 * blow) + " attack 0.5\n";
    const std::string joining = join_as_tester("screens_sdl_duel_joining", blows + "300 leave\n");

    const Program_run hosting = client.finish(600);
    ASSERT_EQ(hosting.exit_status, 0) << hosting.output << log_text(host_program);
    const Program_run joined = other.finish(60);
    keep_pictures(folder, {"host_battle.png"});
    const std::string host_log = log_text(host_program);
    const std::string joined_log = log_text(joining);

    bool controlled_here = false;
    const int host_agent = reported_agent(host_log, "Keeper", controlled_here);
    ASSERT_GE(host_agent, 0) << "the hosting player has an agent\n" << host_log;
    EXPECT_TRUE(controlled_here) << "the hosting player controls it\n" << host_log;
    EXPECT_NE(host_log.find("Hud health: "), std::string::npos) << host_log;
    bool joined_controlled = false;
    EXPECT_GE(reported_agent(host_log, "Tester", joined_controlled), 0) << host_log;
    EXPECT_FALSE(joined_controlled) << "the joined player's agent is driven from its own program";

    // The joined player's program has the host's agent in its battle. (Whether its blows land depends on
    // where the two agents spawn, a hut may stand between them: the runs by hand saw 51 hit points fall
    // to 40, but the test does not count on the way being clear.)
    EXPECT_FALSE(hit_points_of(joined_log, host_agent).empty()) << "the joined player sees the host's agent\n"
                                                                << joined_log;

    // The host's goodbye reaches the joined program, which ends on it instead of waiting out a silent link.
    EXPECT_EQ(joined.exit_status, 0) << joined.output;
    EXPECT_GE(messages_read_of(joined.output, s2c_disconnect), 1u) << "the host's goodbye\n" << joined.output;
    EXPECT_NE(joined_log.find("The link to the server has ended."), std::string::npos) << joined_log;
}

namespace {

// The least distance on the ground between the two agents in the seconds the log gave both positions;
// a large number without such a second.
float closest_approach(const std::string& log, int first, int second) {
    std::map<long long, std::pair<float, float>> at_first, at_second;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        long long when = 0;
        int id = -1, hit_points = 0;
        float x = 0, y = 0, z = 0;
        if (std::sscanf(line.c_str(), " Position %lld agent %d: %f %f %f hit points %d", &when, &id, &x, &y,
                        &z, &hit_points) != 6)
            continue;
        if (id == first) at_first[when] = {x, y};
        if (id == second) at_second[when] = {x, y};
    }
    float closest = 1.0e9f;
    for (const auto& [when, a] : at_first)
        if (const auto b = at_second.find(when); b != at_second.end())
            closest = std::min(closest, std::hypot(a.first - b->second.first, a.second - b->second.second));
    return closest;
}

} // namespace

// Waits at most that many seconds for one of the texts in the log of the program file's run; the text
// found, or an empty one.
std::string wait_for_one_of(const std::string& executable, const std::vector<std::string>& texts,
                            int seconds) {
    for (int tenth = 0; tenth < seconds * 10; ++tenth) {
        const std::string log = log_text(executable);
        for (const std::string& text : texts)
            if (log.find(text) != std::string::npos) return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
}

// The two players meet: a user hosts by hand and stands where its agent starts; a player joins from the
// command line and walks through the fence's gap up to the hosting player's agent, round any prop in the
// way, and waits there for a wound. The hosting player strikes at it with the attack button until a blow
// has cost it hit points (the host judges every blow), and once the joined player's program has seen its
// agent wounded, leaves by the escape menu (Escape, "Leave the Game"): its screen goes back to the
// profiles, and its goodbye ends the joined player's program.
TEST_F(Network_screens_sdl_run, AJoinedPlayerWalksUpToTheHostingPlayerWhoWoundsItAndLeavesByTheEscapeMenu) {
    const std::string folder = make_temp_dir("screens_sdl_meet");
    const std::string plan = hosting_player_meets_tester() +
                             "0 wait_for_opponent_near 2.5\n"
                             "0 wait_for_file " +
                             folder +
                             "/joined_waits\n"
                             "0 strike_until_wound 3600\n"
                             "0 wait_for_file " +
                             folder + "/joined_saw_it\n" +
                             leave_by_the_escape_menu(folder + "/host_escape_menu.png") + "0 leave\n";
    std::string host_program;
    ASSERT_NO_FATAL_FAILURE(start_hosting_player("screens_sdl_meet", plan, host_program));

    // The sides start on either side of the fence in the middle of the field (where on each side is drawn
    // at random): the joined player walks through the fence's gap and on to the host's agent, faces it and
    // waits for a wound. The hosting player strikes only once that wait has begun, and leaves once it has
    // ended, so that the joined player's program judges the wound as it saw it.
    const std::string joining = join_as_tester("screens_sdl_meet_joining", "0 wait_for_opponent\n"
                                                                           "1 walk_to 92 78\n"
                                                                           "1 walk_to 76 78\n"
                                                                           "1 walk_to_opponent 1\n"
                                                                           "2 face\n"
                                                                           "2 wait_for_wound 3600\n"
                                                                           "300 leave\n");
    // A line goes to the log once it has run: the face, then in the same frame the wait's start.
    const bool waits = wait_for_log_text(joining, "Plan: face", 600);
    std::ofstream(folder + "/joined_waits") << "yes\n";
    const std::string wound = wait_for_one_of(joining, {"Plan: wounded after", "Plan: no wound in"}, 900);
    std::ofstream(folder + "/joined_saw_it") << "yes\n";
    EXPECT_TRUE(waits) << log_text(joining);
    EXPECT_EQ(wound, "Plan: wounded after") << log_text(joining);

    const Program_run hosting = client.finish(600);
    ASSERT_EQ(hosting.exit_status, 0) << hosting.output << log_text(host_program);
    const Program_run joined = other.finish(60);
    keep_pictures(folder, {"host_escape_menu.png"});
    const std::string host_log = log_text(host_program);
    const std::string joined_log = log_text(joining);
    const std::vector<std::string> failed = failed_targets(host_log);
    EXPECT_TRUE(failed.empty()) << failed.front();
    EXPECT_EQ(reported_windows(host_log), (std::vector<int>{window_profile, window_tactical, window_profile}))
        << host_log;

    // The two agents met: both programs saw them within reach of a blow.
    bool controlled_here = false, joined_controlled = false;
    const int host_agent = reported_agent(host_log, "Keeper", controlled_here);
    const int joined_agent = reported_agent(host_log, "Tester", joined_controlled);
    ASSERT_GE(host_agent, 0) << host_log;
    ASSERT_GE(joined_agent, 0) << host_log;
    EXPECT_LT(closest_approach(host_log, host_agent, joined_agent), 2.5f) << host_log;
    EXPECT_LT(closest_approach(joined_log, host_agent, joined_agent), 2.5f) << joined_log;
    // The hosting player's blow cost the joined player's agent hit points, as the host judged it.
    EXPECT_NE(host_log.find("Plan: the opponent wounded after"), std::string::npos) << host_log;

    // The goodbye of the escape menu's way out reaches the joined program, which ends on it.
    EXPECT_EQ(joined.exit_status, 0) << joined.output;
    EXPECT_GE(messages_read_of(joined.output, s2c_disconnect), 1u) << "the host's goodbye\n" << joined.output;
    EXPECT_NE(joined_log.find("The link to the server has ended."), std::string::npos) << joined_log;
}
