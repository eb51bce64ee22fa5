#include "program/src/driver/Frame_step.h"

#include "program/src/driver/Ui_input_source.h"
#include "program/src/missions/Mission.h"
#include "program/src/screens/Game_window.h"
#include "program/src/screens/Window_step.h"
#include "qor/ui/qorUI_manager.h"

#include "program/src/shell/Config.h"
#include "program/src/services/Null_providers.h"
#include "platform/system/Path_resolver.h"
#include "platform/window/Null_window.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Skybox.h"
#include "program/src/shell/qorInput_manager.h"
#include "tests/support/Queued_ui_lines.h"
#include "tests/support/test_support.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/multiplayer/Multiplayer_session.h"
#include "program/src/multiplayer/Packet_layer.h"
#include "tests/support/Service_reset.h"
#include "qor/core/qorClock.h"
#include "qor/render/Render_hooks.h"

#include "tests/support/Fresh_context.h"
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <initializer_list>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// Every hook of the step writes its name (and the time it was given) into one journal, after the frame's
// progress code at that moment, as "[code] name".
std::vector<std::string> journal;

// The texts of the lines posted to the player, each with " (red)" when it has the reload lines' colour.
std::vector<std::string> posted_lines(Queued_ui_lines& ui_lines) {
    std::vector<std::string> texts;
    for (const Queued_ui_lines::Line& line : ui_lines.take())
        texts.push_back(line.text + (line.colour == 0xFFFF0000 ? " (red)" : " (?)"));
    return texts;
}

std::vector<float> times_given;

void note(const std::string& what) {
    journal.push_back("[" + std::to_string(frame_progress_code) + "] " + what);
}

// The input devices as the UI's input step reads them: the step reads last frame's movement once.
class Journal_ui_input : public Shell_ui_input_source {
  public:
    Journal_ui_input() : Shell_ui_input_source(input_manager, nullptr) {}
    void mouse_moved(int& x, int& y) const override {
        note("ui_input");
        Shell_ui_input_source::mouse_moved(x, y);
    }
};

// The current window's stage of the frame: the window on top of the window stack notes its frame.
struct Journal_window : Game_window {
    void update(float dt) override { note("window"), times_given.push_back(dt); }
    bool closes_lower_windows() const override { return true; }
};

// Puts the window alone on the window stack; the window table owns it.
void put_window_on_top(Game_window* window) {
    delete window_manager.windows[window_map];
    window_manager.windows[window_map] = window;
    window_manager.window_stack = {window_map};
}

// A driver playing the player's part after the window's step; it notes whether the network's receive
// step has run, and keeps how many players were queued to be kicked then.
std::size_t kicks_at_observer = 0;
struct Journal_observer : No_frame_step_observer {
    void after_window_step(float dt) override {
        note(network_context().session.receive_pass ? "observer (received)" : "observer");
        kicks_at_observer = network_context().session.kick_list.size();
        times_given.push_back(dt);
    }
};

// Whether another thread could take the session lock, which the network threads share with the frame.
bool session_lock_free() {
    bool free = false;
    std::thread([&free] {
        std::recursive_mutex& lock = network_context().session_lock;
        free = lock.try_lock();
        if (free) lock.unlock();
    }).join();
    return free;
}

// A frame's start in a network role: one player queued to be kicked and one to be dropped (neither
// slot in use), no packet sent, nothing received, a second since the bandwidth's last count.
void start_network_frame(int role) {
    Network_context& net = network_context();
    net.manager.mode = role;
    net.session.kick_list = {40};
    net.session.drop_list = {41};
    net.session.packet_counter = 0;
    net.session.receive_pass = false;
    net.manager.last_bandwidth_tick = network_now() - 2.0;
}

Journal_ui_input journal_ui_input;
Journal_observer journal_observer;

class Frame_step : public Fresh_context_test {
  protected:
    // This frame's keys as the input manager holds them: held keys are down now and were before, released
    // ones (a press just completed) were down before only.
    static void hold_keys(std::initializer_list<int> held, std::initializer_list<int> released) {
        input_manager.reset();
        for (const int key : held)
            input_manager.key_state[key] = input_manager.previous_key_state[key] = 1;
        for (const int key : released)
            input_manager.previous_key_state[key] = 1;
    }
    void SetUp() override {
        Fresh_context_test::SetUp();
        reset_frame_step_state();
        reset_clocks();
        config.reset_to_defaults();
        journal.clear();
        times_given.clear();
        put_window_on_top(new Journal_window);
        ui_lines.emplace();
        // The module's game variables and the skyboxes the developer keys reload, in a working folder
        // of the test's own.
        previous_folder = std::filesystem::current_path().string();
        const std::string folder = make_temp_dir("frame_step");
        write_file(folder + "/Modules/Duzeza/game_variables.txt", "scripted_approach_distance = 2.5\n");
        write_file(folder + "/Data/skyboxes.txt", "1 sky_clear 0 0 0 1 none 1 1 1 0 0 0 1 1 1 0 0");
        ASSERT_EQ(::chdir(folder.c_str()), 0);
        platform::clear_path_cache();
        current_module_name = "Duzeza";
        skybox_table.skyboxes.reset(); // the table lives for the process
        skybox_table.count = 0;
        // A text of the test's own in the language the loader picks; the table starts empty.
        load_language_files("");
        write_file(folder + "/languages/" + language_string_table.language_code().c_str() + "/frame_step.csv",
                   "ui_frame_step|Reloaded\n");
        language_string_table.clear();
        set_frame_step_observer(journal_observer);
        ui_input_source = &journal_ui_input;
    }
    void TearDown() override {
        language_string_table.clear();
        current_module_name.clear();
        if (!previous_folder.empty()) {
            EXPECT_EQ(::chdir(previous_folder.c_str()), 0);
        }
        platform::clear_path_cache();
        input_manager.gamepad = nullptr;
        input_manager.reset();
        start_network_frame(network_mode_none);
        network_context().session.kick_list.clear();
        network_context().session.drop_list.clear();
        reset_frame_step_observer();
        reset_frame_step_state();
        ui_input_source = nullptr;
        window_manager.delete_all_windows();
        ui_lines.reset();
        Fresh_context_test::TearDown();
    }
    std::string previous_folder;
    std::optional<Queued_ui_lines> ui_lines; // the lines posted to the player
};

} // namespace

TEST_F(Frame_step, RunsEveryStageInOrderWithItsProgressCodeForEachNetworkRole) {
    // After the window's step the kick queue is served in every role, and the drop queue and the packets
    // only in a network role; the frame leaves the session lock free.
    const struct {
        int role;
        std::vector<std::string> expected;
        std::size_t drops_left;
        std::uint32_t serial;
    } cases[] = {
        {0, {"[51] ui_input", "[54] window", "[54] observer"}, 1, 0},
        {1, {"[51] ui_input", "[54] window", "[54] observer (received)"}, 0, 1},
        {2, {"[51] ui_input", "[54] window", "[54] observer"}, 0, 1},
        {3, {"[51] ui_input", "[54] window", "[54] observer"}, 0, 1},
    };
    for (const auto& c : cases) {
        journal.clear();
        start_network_frame(c.role);
        const double bandwidth_tick = network_context().manager.last_bandwidth_tick;
        game_frame_step(0.02);
        const Multiplayer_session& s = network_context().session;
        EXPECT_EQ(journal, c.expected) << "role " << c.role;
        EXPECT_EQ(kicks_at_observer, 1u)
            << "the kick queue is served after the window's step, role " << c.role;
        EXPECT_TRUE(s.kick_list.empty()) << "role " << c.role;
        EXPECT_EQ(s.drop_list.size(), c.drops_left) << "role " << c.role;
        EXPECT_EQ(s.packet_counter, c.serial) << "role " << c.role;
        EXPECT_TRUE(session_lock_free()) << "role " << c.role;
        EXPECT_EQ(frame_progress_code, progress_gamepad);
        EXPECT_EQ(network_context().manager.last_bandwidth_tick != bandwidth_tick, c.role != 0)
            << "the per-second count runs in every network role, role " << c.role;
    }
}

// A game left while a window's frame or a script ran is served by the frame's window step before the
// window on top runs its frame: the loading window opens for the main menu and runs this very frame.
// The request is served once.
TEST_F(Frame_step, TheWindowStepServesALeftGameBeforeTheWindowOnTopRunsItsFrame) {
    struct Loading_double : Game_window {
        int builds = 0;
        void build() override { ++builds; }
        void update(float) override { note("loading window, mode " + std::to_string(open_mode)); }
        bool closes_lower_windows() const override { return true; }
    };
    auto* loading = new Loading_double;
    window_manager.windows[window_loading] = loading;
    request_leave_game();
    for (int frame = 0; frame < 2; ++frame) {
        journal.clear();
        game_frame_step(0.02);
        EXPECT_EQ(journal,
                  (std::vector<std::string>{"[51] ui_input", "[54] loading window, mode 4", "[54] observer"}))
            << "frame " << frame;
        EXPECT_EQ(window_manager.window_stack, (std::deque<std::int32_t>{window_loading}));
        EXPECT_EQ(loading->builds, 1) << "frame " << frame;
    }
}

TEST_F(Frame_step, CapsTheFrameTimeAndAdvancesTheApplicationClockByIt) {
    const struct {
        double given;
        float dt;
        std::int64_t ticks;
    } cases[] = {
        {0.25, 0.1f, 10000}, {0.1, 0.1f, 10000}, {0.05, 0.05f, 5000}, {0.0, 0.0f, 0}, {1e9, 0.1f, 10000}};
    std::int64_t clock = 0;
    for (const auto& c : cases) {
        times_given.clear();
        game_frame_step(c.given);
        clock += c.ticks;
        EXPECT_EQ(Clocks[application_clock], clock) << c.given;
        EXPECT_EQ(last_frame_ticks, c.ticks) << c.given;
        EXPECT_EQ(frame_time, c.dt);
        EXPECT_EQ(render_frame_time, c.dt);
        EXPECT_EQ(times_given, (std::vector<float>{c.dt, c.dt})) << "every update gets the capped time";
    }
    EXPECT_EQ(Clocks[campaign_clock], 0);
}

// The UI takes the typed text from the input devices: the window's character is dropped, and so is any
// the UI still holds, so that nothing is typed twice.
TEST_F(Frame_step, TakesTheTypedCharacterOutOfTheWindowAndTheUi) {
    typed_character = 0x15F;
    UI_manager.typed_character = 0x15F;
    game_frame_step(0.01);
    EXPECT_EQ(typed_character, -1);
    EXPECT_EQ(UI_manager.typed_character, -1);
}

// The battle's crash report names the frame's stage: each stage's code is the current battle's while
// the stage runs, and the last one stays. The input stage reads the devices: this frame's keys become
// the previous ones.
TEST_F(Frame_step, TheBattleHoldsTheStageItsFrameIsInAndTheInputStageReadsTheDevices) {
    auto mission = std::make_unique<Mission>();
    set_current_mission(mission.get());
    struct Mission_code_window : Game_window {
        void update(float) override {
            journal.push_back("window in battle stage " + std::to_string(current_mission().progress_code));
            journal.push_back(std::string("previous key 5 ") +
                              (input_manager.previous_key_state[5] ? "down" : "up"));
        }
        bool closes_lower_windows() const override { return true; }
    };
    put_window_on_top(new Mission_code_window);
    input_manager.key_state[5] = 1;
    game_frame_step(0.02);
    set_current_mission(nullptr);
    EXPECT_EQ(journal, (std::vector<std::string>{"[51] ui_input", "window in battle stage 54",
                                                 "previous key 5 down", "[54] observer"}));
    EXPECT_EQ(mission->progress_code, progress_gamepad);
    input_manager.reset();
}

TEST_F(Frame_step, DeveloperKeysReloadTheDataOnlyInEditMode) {
    hold_keys({key_left_ctrl, key_right_shift}, {key_v});
    handle_developer_keys();
    EXPECT_TRUE(posted_lines(*ui_lines).empty()) << "edit mode is off";
    EXPECT_EQ(Game_variables.count, 0);

    config.enable_edit_mode = 1;
    handle_developer_keys();
    EXPECT_EQ(posted_lines(*ui_lines), (std::vector<std::string>{"Menu variables are loaded... (red)",
                                                                 "Language files are loaded... (red)",
                                                                 "Skyboxes are loaded... (red)"}));
    EXPECT_EQ(Game_variables.count, 1);
    ASSERT_NE(language_string_table.find_translation("ui_frame_step"), nullptr);
    EXPECT_STREQ(language_string_table.find_translation("ui_frame_step")->c_str(), "Reloaded");
    ASSERT_EQ(skybox_table.count, 1);
    EXPECT_STREQ(skybox_table.skyboxes[0].mesh_name.c_str(), "sky_clear");

    hold_keys({key_left_ctrl, key_right_shift, key_v}, {}); // V held from an earlier frame
    handle_developer_keys();
    hold_keys({}, {key_v});
    handle_developer_keys();
    EXPECT_TRUE(posted_lines(*ui_lines).empty());
}

// Each reload posts its own line once its data is in: read at each reload's end, the queue holds that
// reload's line alone. When the skybox reload fails on the way it posts none, while the lines of the
// two reloads before it are already queued.
TEST_F(Frame_step, EachReloadPostsItsLineOnceItsDataIsIn) {
    config.enable_edit_mode = 1;
    reload_menu_variables(false);
    EXPECT_EQ(posted_lines(*ui_lines), (std::vector<std::string>{"Menu variables are loaded... (red)"}));
    EXPECT_EQ(Game_variables.count, 1);
    EXPECT_EQ(language_string_table.find_translation("ui_frame_step"), nullptr);
    reload_language_files();
    EXPECT_EQ(posted_lines(*ui_lines), (std::vector<std::string>{"Language files are loaded... (red)"}));
    EXPECT_NE(language_string_table.find_translation("ui_frame_step"), nullptr);
    EXPECT_EQ(skybox_table.count, 0);
    reload_skyboxes(false);
    EXPECT_EQ(posted_lines(*ui_lines), (std::vector<std::string>{"Skyboxes are loaded... (red)"}));
    EXPECT_EQ(skybox_table.count, 1);

    std::filesystem::remove("Data/skyboxes.txt");
    platform::clear_path_cache();
    hold_keys({key_left_ctrl, key_right_shift}, {key_v});
    EXPECT_THROW(handle_developer_keys(), Fatal_error_exception);
    EXPECT_EQ(posted_lines(*ui_lines), (std::vector<std::string>{"Menu variables are loaded... (red)",
                                                                 "Language files are loaded... (red)"}));
}

TEST_F(Frame_step, SilentReloadsWorkWithoutEditModeAndPostNothing) {
    reload_menu_variables(false);
    reload_skyboxes(false);
    EXPECT_EQ(Game_variables.count, 0) << "without edit mode nothing is reloaded";
    EXPECT_EQ(skybox_table.count, 0);
    reload_menu_variables(true);
    reload_skyboxes(true);
    EXPECT_TRUE(posted_lines(*ui_lines).empty());
    EXPECT_EQ(Game_variables.count, 1);
    EXPECT_EQ(skybox_table.count, 1);
}

// The last stage polls the game controller: a vibration whose time is over stops once the pad answers.
TEST_F(Frame_step, TheGamepadStageStopsAnEndedVibrationWhenThePadAnswers) {
    platform::Null_window_system windows;
    qorGamepad pad(&windows.input());
    input_manager.gamepad = &pad;
    pad.vibrate(1000, 1000, 0.0f);
    for (const bool connected : {false, true}) {
        windows.input().gamepad_connected = connected;
        game_frame_step(0.02);
        EXPECT_EQ(pad.vibrating, !connected) << (connected ? "the pad answers" : "no pad answers");
    }
    input_manager.gamepad = nullptr;
    game_frame_step(0.02);
    EXPECT_EQ(frame_progress_code, progress_gamepad) << "no gamepad: the stage passes";
}

TEST_F(Frame_step, StagesWithoutTheirSubsystemArePassedOver) {
    reset_program_services();
    reset_frame_step_observer();
    window_manager.delete_all_windows(); // no window on the stack
    typed_character = 65;
    game_frame_step(0.5);
    EXPECT_EQ(Clocks[application_clock], 10000);
    EXPECT_EQ(typed_character, -1);
    EXPECT_EQ(frame_progress_code, progress_gamepad);
}
