#include "program/src/driver/Program_entry.h"

#include "program/src/data/Module_folders.h"

#include "program/src/shell/Config.h"
#include "program/src/driver/Frame_step.h"
#include "program/src/driver/Intro_videos.h"
#include "program/src/driver/Language_question.h"
#include "program/src/shell/Module_list.h"
#include "program/src/driver/Named_mutex.h"
#include "program/src/shell/Render_sync.h"
#include "qor/core/App_globals.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Localisation.h"
#include "qor/core/Registry_settings.h"
#include "qor/core/qorError.h"
#include "qor/core/qorThread.h"
#include "tests/program/src/driver/App_fixture.h"
#include "tests/support/Child_process.h"
#include "tests/support/test_support.h"
#include "program/src/services/Null_providers.h"
#include "program/src/services/System_service.h"
#include "platform/sound/Null_sound.h"
#include "program/src/driver/Process_resources.h"
#include "program/src/shell/Sound_manager.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/qorPhysics_manager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

std::vector<std::string> journal;
std::string locale_before; // LC_ALL as the test process had it
int question_answer = 2;
std::string launcher_play_text; // the launcher's Play button as it opened

platform::Null_sound_system sound_system;

// What the start has made so far of the run's own parts, noted beside the launcher and after the start:
// the achievements' store, the texture loader thread, the sound system and the physics kit.
// What the start makes of the processors this test program may run on, by the start's own rule: the
// texture loader thread above mask 7, the drawing thread above mask 3. The threading cases themselves are
// in AffinityAndTheOptionsFileDecideTheThreadModel.
struct Machine_threads {
    bool loader;
    bool render_thread;
};
Machine_threads machine_threads() {
    const std::uint64_t mask = system_affinity_mask();
    return {mask > 7, mask > 3};
}

// The launcher's line for a first start on this machine.
std::string launcher_line() {
    return machine_threads().loader ? "launcher: achievements, texture loader" : "launcher: achievements";
}

std::string made_so_far() {
    std::string made;
    for (const auto& [on, name] : {std::pair{achievements_started(), "achievements"},
                                   std::pair{texture_loader_running(), "texture loader"},
                                   std::pair{sound_system.initialised(), "sound"},
                                   std::pair{physics_manager().kit_running, "physics"}})
        if (on) made += std::string(made.empty() ? "" : ", ") + name;
    return made;
}

// The name of the thread the start ran on (the system keeps 15 characters): it says "DirectX" when
// the start kept the drawing on it.
std::string start_thread_name() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// Answers the language question with question_answer's button, and the launcher with one action.
class Answering_backend : public platform::Dialog_backend {
  public:
    const char* name() const override { return "answering"; }
    int run_modal(platform::Dialog_client& client) override {
        if (dynamic_cast<Language_question*>(&client)) {
            journal.push_back("language question");
            client.handle({platform::Dialog_action_kind::pressed, question_answer, -1});
            int result = 0;
            return client.ended(result) ? result : platform::dialog_abandoned;
        }
        // A module chosen before the launcher is current with the resources pointed at its folder; the
        // folder is let go of here, so the one the start ends with is the launcher's own choice.
        if (!current_module_name.is_empty() &&
            std::strcmp(resource_manager.module_folder.c_str(), current_module_path.c_str()) == 0)
            journal.push_back(std::string("module ") + current_module_name.c_str());
        resource_manager.module_folder = "";
        journal.push_back("launcher: " + made_so_far());
        if (const platform::Dialog_control* play = client.form().find(launcher_play_button))
            launcher_play_text = play->text;
        client.handle(answer);
        int result = 0;
        return client.ended(result) ? result : platform::dialog_abandoned;
    }
    platform::Dialog_action answer{platform::Dialog_action_kind::pressed, launcher_play_button, -1};
};

class No_intro : public Intro_player {
  public:
    bool file_exists(const char*) override { return false; }
    bool start(const char*) override { return false; }
    void wait(int) override {}
    double now() override { return 0.0; }
};

std::unique_ptr<platform::Gfx_system> fresh_null_gfx(platform::Window_system&, platform::Gfx_status& status) {
    status = platform::Gfx_status::ok;
    return std::make_unique<platform::Null_gfx_system>();
}

class Start_up : public Application_test {
  protected:
    void SetUp() override {
        Application_test::SetUp();
        app->gfx_factory = fresh_null_gfx; // every start makes its own graphics system
        registry_settings.write_string(Module_list::last_module_value, "A"); // the key exists: nothing logged
        Engine_log.reset();
        char here[4096];
        ASSERT_NE(::getcwd(here, sizeof here), nullptr);
        previous_folder = here;
        program_folder = make_temp_dir("program");
        ASSERT_EQ(::chdir(program_folder.c_str()), 0);
        reset_start_up_state();
        // A first start: no options file in the user's folder (an earlier test may have saved one).
        std::remove((app_globals.user_folder() + "/" + config_file_name).c_str());
        std::remove((app_globals.app_data_user_folder() + "/qor_log.txt").c_str());
        journal.clear();
        question_answer = 2;
        current_module_name = "A";
        launcher_play_text.clear();
        name_files_language(nullptr);
        resource_manager.module_folder = "";
        if (const char* value = std::getenv("LC_ALL")) locale_before = value;
        ::setenv("LC_ALL", "en_GB.UTF-8", 1);
        sound_manager.use_system(&sound_system);
        sound_system.close();
        pthread_setname_np(pthread_self(), "start_up_test");
        write_file(program_folder + "/Modules/B/module.ini", "");
        modules.count = 2;
        modules.names[0] = "A";
        modules.names[1] = "B";
        bool existed = false;
        ASSERT_TRUE(mutex.create("start_up_test", existed));
        objects.application = app.get();
        objects.modules = &modules;
        objects.game_started_mutex = &mutex;
        objects.dialogs = &dialogs;
        objects.intro_player = &intro;
        options.register_exit_handler = false;
        app->quit_requested = true; // one frame, then the window closes
    }
    void TearDown() override {
        sound_manager.use_system(nullptr);
        physics_manager().shutdown();
        shutdown_achievements();
        if (locale_before.empty())
            ::unsetenv("LC_ALL");
        else
            ::setenv("LC_ALL", locale_before.c_str(), 1);
        locale_before.clear();
        reset_start_up_state();
        name_files_language(nullptr);
        Engine_log.reset();
        ASSERT_EQ(::chdir(previous_folder.c_str()), 0);
        Application_test::TearDown();
    }
    // A fresh application for a further start in the same test.
    void renew_application() {
        app = std::make_unique<Test_application>();
        app->window_system = &windows;
        app->gfx_factory = fresh_null_gfx;
        app->reset_settle_ms = 0;
        app->quit_requested = true;
        objects.application = app.get();
    }
    static std::string log_path_in(const std::string& folder) { return folder + "/qor_log.txt"; }
    std::string log_file() const { return read_file(log_path_in(app_globals.app_data_user_folder())); }
    static qorString last_module() {
        qorString value;
        registry_settings.read_string(Module_list::last_module_value, value);
        return value;
    }
    int start(const char* command_line = "") { return win_main(command_line, objects, options); }
    // The language the user's language.txt names (none: no file, so the start falls back to English).
    static void name_files_language(const char* code) {
        const std::string path = app_globals.user_folder() + "/language.txt";
        std::remove(path.c_str());
        if (code) write_file(path, std::string(code) + "\n");
    }
    std::vector<std::string> window_journal() { return windows.take_journal(); }

    Module_list modules;
    Named_mutex mutex;
    Answering_backend dialogs;
    No_intro intro;
    Start_up_objects objects;
    Start_up_options options;
    std::string previous_folder;
    std::string program_folder; // the working folder while a test runs
};

const std::string log_start = "Starting new log file.\n Version:  0.800 \n ";

} // namespace

TEST_F(Start_up, PlayRunsEveryStepInOrderThenTheMainLoop) {
    current_language_code = "fr"; // the start sets English before it reads the language files
    write_file(program_folder + "/languages/en/ui.csv", "ui_play|Play from the program's files\n");
    EXPECT_EQ(start("-sm B"), 0);
    EXPECT_EQ(current_language_code, "en");
    EXPECT_EQ(launcher_play_text, "Play from the program's files")
        << "the language files come before the launcher";
    EXPECT_EQ(journal, (std::vector<std::string>{"module B", launcher_line()}));
    EXPECT_STREQ(resource_manager.module_folder.c_str(), current_module_path.c_str())
        << "the launcher's Play chooses the module again";
    EXPECT_EQ(sound_system.inits.size(), 1u) << "sound started once";
    EXPECT_EQ(made_so_far(), "achievements, sound, physics") << "only the loader thread ends with the start";
    EXPECT_EQ(app->cleanups, 1) << "the loop ran and the window closed";
    EXPECT_FALSE(texture_loader_running()) << "the loader thread ends with the start";
    EXPECT_EQ(start_thread_name().find("DirectX") == std::string::npos, machine_threads().render_thread)
        << "the drawing has a thread of its own where the processors allow it";
    const std::string log = log_file();
    EXPECT_EQ(log.rfind(log_start + "Module: B (folder Modules/B/)\n ", 0), 0u) << log;
    const std::size_t window = log.find("\n Window: ");
    EXPECT_NE(window, std::string::npos) << log;
    EXPECT_GT(log.find(" - CPU Features: "), window) << "the system report follows the window: " << log;
    EXPECT_NE(log.find("\nClosing log file... "), std::string::npos);
    EXPECT_EQ(last_module(), "B") << "a module that started is the last one chosen";
    EXPECT_TRUE(has_line(window_journal(), "create_window"));
    EXPECT_FALSE(render_thread_enabled) << "the render thread is stopped when the program ends";
    EXPECT_EQ(app->min_frame_time, 1.0f / static_cast<float>(config.max_framerate));
    EXPECT_EQ(main_thread_id(), current_thread_id());
}

TEST_F(Start_up, LeavingTheLauncherStillRestartsTheLogAndSoundThenEnds) {
    dialogs.answer = {platform::Dialog_action_kind::pressed, launcher_cancel_button, -1};
    testing::internal::CaptureStderr();
    EXPECT_EQ(start("-sm Missing"), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(journal, (std::vector<std::string>{launcher_line()}));
    EXPECT_EQ(made_so_far(), "achievements, sound, physics") << "the loader thread is stopped";
    EXPECT_FALSE(texture_loader_running());
    EXPECT_EQ(start_thread_name().find("DirectX") == std::string::npos, machine_threads().render_thread);
    const std::string warned = log_file();
    EXPECT_EQ(warned.rfind(log_start +
                               "Warning: module \"Missing\" is not used: Modules/Missing/module.ini was "
                               "not found\n ",
                           0),
              0u)
        << warned;

    EXPECT_STREQ(current_module_name.c_str(), "A") << "a -sm module without module.ini is ignored";
    EXPECT_FALSE(has_line(window_journal(), "create_window"));
    EXPECT_FALSE(render_thread_enabled) << "no worker thread outlives the start";
    EXPECT_EQ(app->cleanups, 0);
    const std::string log = log_file();
    EXPECT_NE(
        log.find("The launcher was left without playing: the program ends.\n \nClosing log file...  OK!\n "),
        std::string::npos)
        << log;
}

// The log lies in the user's application data folder, never in the (perhaps shared or read-only)
// program folder; each start restarts it. Only a data folder that cannot be made sends it to the
// working folder.
TEST_F(Start_up, TheLogRestartsInTheUsersDataFolder) {
    write_file(log_path_in(app_globals.app_data_user_folder()), "an earlier start's lines\n");
    EXPECT_EQ(start("-sm B"), 0);
    EXPECT_EQ(log_file().rfind(log_start, 0), 0u) << "restarted, not appended";
    EXPECT_FALSE(std::filesystem::exists(program_folder + "/qor_log.txt"));

    const std::string home = std::getenv("SORVANTEL_HOME");
    const std::string blocked = make_temp_dir("blocked_home");
    write_file(blocked + "/.local", "a file where the data folder should be");
    ::setenv("SORVANTEL_HOME", blocked.c_str(), 1);
    renew_application();
    reset_start_up_state();
    const int status = start("-sm B");
    ::setenv("SORVANTEL_HOME", home.c_str(), 1);
    EXPECT_EQ(status, 0);
    // The blocked home has no registry yet: the language files' fall-back to it makes one first.
    const std::string moved = read_file(program_folder + "/qor_log.txt");
    EXPECT_EQ(moved.rfind("Creating new Registry Key\n " + log_start, 0), 0u) << moved;
}

// SIGINT and SIGTERM set the quit request: the launcher closes as its cancel button does.
TEST_F(Start_up, AQuitRequestInTheLauncherEndsTheStartInOrder) {
    dialogs.answer = {platform::Dialog_action_kind::selection_made, launcher_module_list, 0};
    game_quit_requested = true;
    EXPECT_EQ(start(), 0);
    game_quit_requested = false;
    EXPECT_FALSE(has_line(window_journal(), "create_window"));
    EXPECT_TRUE(physics_manager().kit_running);
    const std::string log = log_file();
    EXPECT_EQ(log.rfind(log_start, 0), 0u) << log;
    EXPECT_NE(
        log.find("Quit requested before the game started: the program ends.\n \nClosing log file...  OK!\n "),
        std::string::npos)
        << log;
}

TEST_F(Start_up, ANamedModuleThatCannotBeUsedIsSaidAndTheOneThatRunsIsLogged) {
    const struct {
        const char* command_line;
        const char* problem; // "" when the module is used
        const char* runs;
    } cases[] = {
        {"-sm B", "", "B"},
        {"-sm Missing", "module \"Missing\" is not used: Modules/Missing/module.ini was not found", "A"},
        {"-sm ../../etc", "module \"../../etc\" is not used: the name is not a folder name inside Modules/",
         "A"},
        {"-sm a\x1b]0;x", "module \"a\\x1B]0;x\" is not used: the name is not a folder name inside Modules/",
         "A"},
    };
    options.skip_launcher = true;
    options.arguments = "sorvantel --skip-launcher";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command_line);
        renew_application();
        current_module_name = "A";
        testing::internal::CaptureStderr();
        EXPECT_EQ(start(c.command_line), 0);
        const std::string said = testing::internal::GetCapturedStderr();
        const std::string log = log_file();
        if (*c.problem) {
            EXPECT_EQ(said, std::string("sorvantel: ") + c.problem + "\n");
            EXPECT_NE(log.find(std::string("Warning: ") + c.problem + "\n"), std::string::npos) << log;
        } else {
            EXPECT_EQ(said, "");
            EXPECT_EQ(log.find("Warning: "), std::string::npos) << log;
        }
        EXPECT_NE(log.find("Command line: sorvantel --skip-launcher\n"), std::string::npos) << log;
        EXPECT_NE(log.find(std::string("Module: ") + c.runs + " (folder Modules/" + c.runs + "/)\n"),
                  std::string::npos)
            << log;
    }
}

TEST_F(Start_up, AModuleThatFailsToStartIsNotRememberedAsTheLastOne) {
    registry_settings.write_string(Module_list::last_module_value, "A");
    windows.refuse_windows = true;
    EXPECT_EQ(start("-sm B"), start_up_failed) << "a failed start is not a success";
    EXPECT_STREQ(current_module_name.c_str(), "B");
    EXPECT_EQ(last_module(), "A");
    windows.refuse_windows = false;
}

// The processors the start runs on, as the machine's own: the first thread is narrowed to them, so the
// cases whose processors this machine lacks are passed over.
TEST_F(Start_up, AffinityAndTheOptionsFileDecideTheThreadModel) {
    cpu_set_t allowed;
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    const struct {
        std::uint64_t mask;
        int single_in_file;
        bool loader;
        bool render_thread;
    } cases[] = {
        {3, 0, false, false}, {7, 0, false, true},  {15, 0, true, true},
        {15, 1, true, false}, {7, 1, false, false},
    };
    dialogs.answer = {platform::Dialog_action_kind::close_requested, 0, -1};
    int run = 0;
    for (const auto& c : cases) {
        cpu_set_t narrowed;
        CPU_ZERO(&narrowed);
        bool available = true;
        for (int cpu = 0; cpu < 4; ++cpu)
            if (c.mask & (1u << cpu)) {
                available = available && CPU_ISSET(cpu, &allowed);
                CPU_SET(cpu, &narrowed);
            }
        if (!available || ::sched_setaffinity(0, sizeof narrowed, &narrowed) != 0) continue;
        ++run;
        config.reset_to_defaults();
        Config file;
        file.force_single_threading = c.single_in_file;
        ASSERT_TRUE(save_config(file));
        journal.clear();
        renew_application();
        pthread_setname_np(pthread_self(), "start_up_test");
        EXPECT_EQ(start(), 0);
        const auto launcher = std::find_if(journal.begin(), journal.end(), [](const std::string& line) {
            return line.rfind("launcher", 0) == 0;
        });
        ASSERT_NE(launcher, journal.end());
        const bool loader = launcher->find("texture loader") != std::string::npos;
        EXPECT_EQ(loader, c.loader) << c.mask << " " << c.single_in_file;
        EXPECT_EQ(start_thread_name().find("DirectX") == std::string::npos, c.render_thread)
            << c.mask << " " << c.single_in_file;
        EXPECT_EQ(start_up_affinity_mask, c.mask);
        EXPECT_FALSE(render_thread_enabled);
        EXPECT_FALSE(texture_loader_running());
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof allowed, &allowed), 0);
    if (run == 0) GTEST_SKIP() << "the process may run on none of the first four processors";
}

// The program that "yes" starts again is this test program run with the same environment: told by it, the
// new process runs only this body, which writes the command line it was started with where the test asked
// (whole or not at all), and ends. Without it the new process would run every test in the folder that this
// one removes.
const bool restarted_start_registered = register_child_body("restarted start", [](const std::string& marker) {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string command_line{std::istreambuf_iterator<char>(in), {}};
    const std::string partial = marker + ".part";
    std::ofstream(partial, std::ios::binary) << command_line;
    std::filesystem::rename(partial, marker);
});

TEST_F(Start_up, TurkishFirstStartAsksTheLanguageQuestionBeforeTheLauncher) {
    ASSERT_TRUE(restarted_start_registered);
    write_file(program_folder + "/languages/tr/ui.csv", "ui_play|Oyna\n");
    current_language_code = "en";
    Config first;
    first.first_time = 1;
    ASSERT_TRUE(save_config(first));
    ::setenv("LC_ALL", "tr_TR.UTF-8", 1);
    question_answer = language_question_yes;
    const std::string marker = make_temp_dir("restarted_start") + "/started";
    ::setenv("SORV_TEST_CHILD_BODY", "restarted start", 1);
    ::setenv("SORV_TEST_CHILD_ARGUMENT", marker.c_str(), 1);
    EXPECT_EQ(start(), 0);
    ::unsetenv("SORV_TEST_CHILD_BODY");
    ::unsetenv("SORV_TEST_CHILD_ARGUMENT");
    EXPECT_NE(std::find(journal.begin(), journal.end(), "language question"), journal.end());
    EXPECT_FALSE(has_line(journal, "launcher")) << "answer 1 ends the start";
    EXPECT_TRUE(physics_manager().kit_running);
    // "Yes" switched the language, so the program started again: the test waits for the new process's
    // note, up to a minute.
    for (int waited = 0; waited < 6000 && !std::filesystem::exists(marker); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream restarted(marker, std::ios::binary);
    ASSERT_TRUE(restarted) << "the program did not start again";
    const std::string command_line{std::istreambuf_iterator<char>(restarted), {}};
    EXPECT_EQ(command_line, std::string("/proc/self/exe") + '\0') << "the executable, and no argument";

    const struct {
        int first_time;
        int locale;
        const char* language;
        bool asked;
    } cases[] = {
        {1, 1055, "en", true}, {0, 1055, "en", false}, {1, 1033, "en", false}, {1, 1055, "tr", false}};
    question_answer = 2;
    for (const auto& c : cases) {
        Config file;
        file.first_time = c.first_time;
        ASSERT_TRUE(save_config(file));
        ::setenv("LC_ALL", c.locale == 1055 ? "tr_TR.UTF-8" : "en_GB.UTF-8", 1);
        name_files_language(c.language); // the start sets English, then the files name the language
        journal.clear();
        start();
        const bool asked = std::find(journal.begin(), journal.end(), "language question") != journal.end();
        EXPECT_EQ(asked, c.asked) << c.first_time << " " << c.locale << " " << c.language;
        EXPECT_TRUE(has_line(journal, "launcher")) << "answer 2 goes on";
        renew_application();
    }
    name_files_language(nullptr);
    current_language_code = "en";
}

TEST_F(Start_up, SkippedLauncherPlaysTheCurrentModule) {
    options.skip_launcher = true;
    EXPECT_EQ(start(), 0);
    EXPECT_FALSE(has_line(journal, "launcher"));
    EXPECT_EQ(app->cleanups, 1);
}
