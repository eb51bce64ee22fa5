// Bringing a module in: the multisampling choice, and the module switch with its locks, the network
// thread and the mission.
#include "program/src/services/Null_providers.h"
#include "program/src/shell/Main_window.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Module_list.h"
#include "program/src/shell/Render_command_queue.h"
#include "program/src/shell/Render_sync.h"
#include "program/src/shell/Sound_kind_table.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Localisation.h"
#include "qor/render/qorFont.h"
#include "qor/render/qorGraphics_manager.h"
#include "qor/render/qorResource_manager.h"
#include "qor/ui/qorUI_manager.h"
#include "tests/support/Empty_packs.h"

#include "platform/system/Path_resolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the recorders below were asked to do, in order. It is shared by them all and emptied in
// SetUp; the tests compare positions in it.
std::vector<std::string> journal;
// Missions made and not yet destroyed. A switch that made one without destroying the last would
// leave 2.
int missions = 0;
int network_waits = 0; // answers to come before the thread ends

// The resource packs loaded so far, as the log names them ("CommonRes/core_shaders", ...).
std::vector<std::string> packs_loaded() {
    std::vector<std::string> packs;
    // Reads the whole log, so the result covers everything since the last Engine_log.reset().
    const std::string log = Engine_log.buffer.c_str();
    const std::string mark = "Resource pack loaded: ";
    for (std::size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
        const std::size_t start = at + mark.size();
        // If the log ends without a newline, find gives npos and the length becomes huge, which
        // makes substr take the rest of the log.
        packs.push_back(log.substr(start, log.find('\n', start) - start));
    }
    return packs;
}

// Added to a journal entry at the moment it is written, to show whether the packs were loaded
// before or after that step.
std::string packs_note() {
    return " (" + std::to_string(packs_loaded().size()) + " packs)";
}

// Each step of bringing a module in that the program above the shell answers notes itself in the
// journal, with what the shell's own steps have done by then.
class Recording_network_thread : public Null_session_module_service {
  public:
    // A negative network_waits stands for no thread, which is how SetUp leaves it.
    bool network_thread_running() override { return network_waits >= 0; }
    void request_network_stop() override { journal.push_back("stop network"); }
    bool wait_for_network_thread(int ms) override {
        journal.push_back("wait " + std::to_string(ms));
        // The old value is compared and then lowered. From 2 the answers are false, false, true,
        // and the counter ends at -1, so the thread also counts as no longer running.
        return network_waits-- <= 0;
    }
};

class Recording_render_thread : public Null_driver_service {
  public:
    void drain_render_commands() override {
        // Notes whether the calling thread has the device lock, which is how the tests tell a
        // drain made under the lock from one made without it.
        journal.push_back(device_lock.held_by_current_thread() ? "drain (device held)" : "drain");
    }
};

class Recording_module : public Null_module_service {
  public:
    bool set_current_module(const char* name) override {
        // Written before the name is judged, so a refused name is in the journal as well.
        journal.push_back(std::string("module ") + name);
        // As the game's: only a plain folder name.
        return std::string(name).find_first_of("/\\.") == std::string::npos;
    }
    void clear_game() override { journal.push_back("clear game"); }
    void free_module_tables() override { journal.push_back("tables"); }
    void reload_language_tables() override { journal.push_back("reload languages"); }
};

// The campaign lets go of the old module's map.
class Recording_campaign : public Null_campaign_service {
  public:
    void release_map() override { journal.push_back("release map"); }
};

class Recording_missions : public Null_mission_service {
  public:
    void create_mission() override {
        ++missions;
        journal.push_back("create mission" + packs_note());
    }
    void destroy_mission() override {
        // Destroying when there is no mission leaves the count at 0 but is still noted.
        if (missions > 0) --missions;
        journal.push_back("destroy mission");
    }
};

// The game goes with the new module's folder already the resources' one.
class Recording_windows : public Null_game_window_service {
  public:
    void destroy_game() override {
        // The folder is read at the moment of the call, so the entry shows which module the
        // resources already pointed to when the game was destroyed.
        journal.push_back(std::string("delete game in ") + resource_manager.module_folder.c_str());
    }
};

// Gives each test a temporary folder of its own as the current directory, since the paths used are
// relative ("Modules/Second/"), and puts the recorders into program_context() in place of the real
// services. The switch works on globals, so SetUp and TearDown both put them back to known values.
class Module_switch : public ::testing::Test {
  protected:
    void SetUp() override {
        journal.clear();
        missions = 0;
        network_waits = -1;
        previous_ = std::filesystem::current_path();
        // The seed and the fixture's address keep the folder apart from that of another run or
        // test.
        folder_ = std::filesystem::temp_directory_path() /
                  ("module_switch_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                   "_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(folder_ / "Data");
        std::ofstream(folder_ / "Data/font_data.xml") << "<font font_size='60'/>";
        write_empty_core_packs(folder_ / "CommonRes");
        std::filesystem::current_path(folder_);
        // Relative paths mean something else once the current directory has changed, so results
        // remembered from before can't be kept.
        platform::clear_path_cache();
        program_context().set_module(module_);
        program_context().set_session_module(network_thread_);
        program_context().set_driver(render_thread_);
        program_context().set_mission(missions_);
        program_context().set_campaign(campaign_);
        program_context().set_game_windows(windows_);
        current_language_code = "en";
        multisample_type_in_use = 0;
        multisample_clear_count = 0;
        UI_manager.ui_enabled = false;
        // Last, so that the log starts empty for the test and packs_loaded() sees only what the
        // test causes.
        Engine_log.reset();
    }
    void TearDown() override {
        // First, because the recorders are members of this fixture and the context must not refer
        // to them once it is gone.
        program_context().reset();
        delete ui_font;
        // The pointer is global; left as it was, it would dangle into the next test and be deleted
        // twice.
        ui_font = nullptr;
        render_thread_enabled = false;
        multisample_type_in_use = 0;
        multisample_clear_count = 0;
        current_language_code = "en";
        resource_manager.module_folder = "";
        resource_manager.clear();
        UI_manager.ui_enabled = false;
        // The process has to leave the folder before it is removed, or it would be left with a
        // current directory that no longer exists.
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(folder_);
        platform::clear_path_cache();
        Engine_log.reset();
    }

    std::filesystem::path previous_;
    std::filesystem::path folder_;
    Recording_module module_;
    Recording_network_thread network_thread_;
    Recording_render_thread render_thread_;
    Recording_missions missions_;
    Recording_campaign campaign_;
    Recording_windows windows_;
};

} // namespace

TEST_F(Module_switch, AntialiasingFourMakesTheRenderThreadClearTheColourOfEveryFrame) {
    // Antialiasing 4 gives multisample type 4 with alpha2coverage 1, and a clear count of 2 with
    // the render thread or 1 without it. Values 0 and 1 both mean no multisampling, and then all
    // three results are 0, whether threaded or not.
    const struct {
        int antialiasing;
        bool threaded;
        int type, alpha2coverage, clear_count;
    } cases[] = {{4, true, 4, 1, 2}, {4, false, 4, 1, 1}, {1, true, 0, 0, 0}, {0, false, 0, 0, 0}};
    for (const auto& c : cases) {
        // Cleared in each round, so that a case can't pass on what the one before it left.
        multisample_type_in_use = 0;
        multisample_clear_count = 0;
        render_thread_enabled = c.threaded;
        Main_window application;
        // A copy, because apply_multisampling writes alpha2coverage into the options it is given.
        Config options = config;
        options.antialiasing = c.antialiasing;
        apply_multisampling(application, options);
        EXPECT_EQ(options.alpha2coverage, c.alpha2coverage);
        EXPECT_EQ(application.current_settings().multisample_type, c.type);
        EXPECT_EQ(application.present_params.multisample_type, c.type);
        EXPECT_EQ(multisample_clear_count, c.clear_count) << c.antialiasing << c.threaded;
    }
}

TEST_F(Module_switch, TwoSwitchesLeaveOneMissionAndNoGameWithTheDeviceLockTakenFirst) {
    Module_list list(program_context(), false);
    // Making the list already creates a mission, so each switch has to destroy one and create one
    // to stay at 1.
    ASSERT_EQ(missions, 1);
    render_thread_enabled = true;
    // Another thread holds the device and waits for the list lock: the switch must really let go of
    // the list lock before it waits for the device, or both would wait for ever.
    std::atomic<bool> ready{false}, got_list{false};
    // Both locks are held before the other thread starts, so it stops at its first line until the
    // device is released below.
    device_lock.lock();
    render_list_lock.lock();
    std::thread other([&] {
        device_lock.lock();
        ready = true;
        render_list_lock.lock();
        got_list = true;
        render_list_lock.unlock();
        device_lock.unlock();
    });
    // Lets the other thread have the device while this one keeps the list lock, so the other
    // thread then gets stuck on the list.
    device_lock.unlock();
    // Without this wait the switch might take the device before the other thread does, and the two
    // would never cross.
    while (!ready)
        std::this_thread::yield();
    switch_module(list, "Second");
    // The join makes sure the other thread is done before got_list is read.
    other.join();
    EXPECT_TRUE(got_list);
    EXPECT_TRUE(render_list_lock.held_by_current_thread()); // taken back for the caller
    EXPECT_FALSE(device_lock.held_by_current_thread());
    // The switch gave the lock back as it found it, held, so the test releases what it took
    // itself.
    render_list_lock.unlock();
    ASSERT_GE(journal.size(), 3u);
    EXPECT_EQ(journal[1], "create mission (0 packs)"); // by the list
    // The first step of the switch, right after the two entries from making the list. The render
    // commands are drained with the device held, here and again at the end.
    EXPECT_EQ(journal[2], "drain (device held)");
    EXPECT_EQ(journal.back(), "drain (device held)");
    EXPECT_EQ(resource_manager.module_folder, "Modules/Second/");

    // The second switch runs without the render thread, so its drains below are noted without the
    // device lock.
    render_thread_enabled = false;
    // The new module has its own copy of one core pack, which is loaded from its folder.
    write_empty_packs(folder_ / "Modules/Third/Resource", {"core_textures"});
    // Empties the log of the first switch; otherwise its packs would be counted in the notes and
    // in packs_loaded() below.
    Engine_log.reset();
    switch_module(list, "Third");
    EXPECT_EQ(missions, 1);
    // The tables made anew forget the module's name and path: it is made current again before the
    // languages read its folder; the packs come once the mission is made.
    const std::vector<std::string> expected = {"drain",
                                               "module Third",
                                               "delete game in Modules/Third/",
                                               "clear game",
                                               "destroy mission",
                                               "tables",
                                               "release map",
                                               "module Third",
                                               "reload languages",
                                               "create mission (0 packs)",
                                               "drain"};
    ASSERT_GE(journal.size(), expected.size());
    // Only the tail is compared, as the journal still begins with the first switch. The size check
    // before it keeps the iterator from going back past the beginning.
    EXPECT_EQ(std::vector<std::string>(journal.end() - static_cast<long>(expected.size()), journal.end()),
              expected);
    // Only core_textures comes from the module's folder; the other four fall back to CommonRes.
    // The order of loading is compared too.
    EXPECT_EQ(packs_loaded(),
              (std::vector<std::string>{"CommonRes/core_shaders", "Modules/Third/Resource/core_textures",
                                        "CommonRes/core_materials", "CommonRes/core_ui_meshes",
                                        "CommonRes/core_pictures"}));
    ASSERT_NE(ui_font, nullptr);
    list.destroy();
    EXPECT_EQ(missions, 0);
}

TEST_F(Module_switch, TheNextModuleMeetsNoSoundOfTheModuleBefore) {
    Module_list list(program_context(), false);
    Sound_kind kind;
    kind.name = "snd_click";
    kind.sample_count = 1;
    sound_kind_table.kinds.assign(1, kind);
    sound_kind_table.count = 1;
    // Fills the map from the kind added by hand: snd_click is at position 0.
    sound_kind_table.bind_engine_sounds();
    // A value other than the default of 30, so that the reset after the switch can be seen.
    sound_kind_table.engine_sound_range[snd_click] = 5.0f;
    // If the code weren't bound at this point, the -1 expected after the switch would prove
    // nothing.
    ASSERT_EQ(sound_kind_table.engine_sound_map[snd_click], 0);

    switch_module(list, "../x"); // refused: the sounds stay
    EXPECT_EQ(sound_kind_table.count, 1);

    switch_module(list, "Second");
    // An accepted switch empties the kinds and also puts the maps back to their defaults: no code
    // is bound, and ranges return to 30, or to 100000 for snd_player_hit_by_arrow.
    EXPECT_EQ(sound_kind_table.count, 0);
    EXPECT_TRUE(sound_kind_table.kinds.empty());
    EXPECT_EQ(sound_kind_table.engine_sound_map[snd_click], -1);
    EXPECT_EQ(sound_kind_table.engine_sound_range[snd_click], 30.0f);
    EXPECT_EQ(sound_kind_table.engine_sound_range[snd_player_hit_by_arrow], 100000.0f);
    list.destroy();
}

TEST_F(Module_switch, ANameThatIsNoPlainFolderLoadsNothing) {
    Module_list list(program_context(), false);
    // A good switch first, so that there is a current module which the refused one could disturb.
    switch_module(list, "Second");
    // From here on the journal and the log hold only what the refused switch does.
    journal.clear();
    Engine_log.reset();
    switch_module(list, "../x");
    EXPECT_EQ(resource_manager.module_folder, "Modules/Second/");
    // Compared by its beginning, since the entry goes on with the folder's name.
    EXPECT_TRUE(std::none_of(journal.begin(), journal.end(),
                             [](const std::string& entry) { return entry.rfind("delete game", 0) == 0; }));
    EXPECT_EQ(std::find(journal.begin(), journal.end(), "release map"), journal.end()) << "the map stays";
    EXPECT_TRUE(packs_loaded().empty()) << "no pack of the refused module is loaded";
    // The name did reach the module service, so it is that service's refusal which stops the
    // switch.
    EXPECT_NE(std::find(journal.begin(), journal.end(), "module ../x"), journal.end());
    list.destroy();
}

TEST_F(Module_switch, ANetworkThreadStillRunningAfterTwoSecondsIsWaitedForBeforeTheGameGoes) {
    Module_list list(program_context(), false);
    network_waits = 2; // ends on the third wait
    switch_module(list, "Second");
    // The position of the first matching entry, or journal.size() if there is none.
    const auto at = [](const std::string& entry) {
        return std::find(journal.begin(), journal.end(), entry) - journal.begin();
    };
    // Two waits that run out and one that succeeds, each of 2000 ms.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "wait 2000"), 3);
    EXPECT_LT(at("stop network"), at("wait 2000"));
    // at() finds the first of the three waits, so the last is at least two places further on; the
    // game may be destroyed only after that.
    EXPECT_LT(at("wait 2000") + 2, at("delete game in Modules/Second/"));
    EXPECT_NE(std::string(Engine_log.buffer.c_str()).find("Network thread has not ended after 2000 ms"),
              std::string::npos);
    list.destroy();
}
