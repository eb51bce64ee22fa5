#include "program/src/driver/Main_loop.h"

#include "platform/window/Key_codes.h"
#include "program/src/shell/Config.h"
#include "program/src/driver/Debug_menu.h"
#include "program/src/driver/Frame_step.h"
#include "program/src/driver/Framework_timer.h"
#include "program/src/shell/Render_command_queue.h"
#include "program/src/driver/Render_loop.h"
#include "program/src/driver/Start_window.h"
#include "program/src/shell/Render_sync.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorThread.h"
#include "qor/ui/qorUI_manager.h"
#include "qor/ui/qorWidget_base.h"
#include "tests/program/src/driver/App_fixture.h"
#include "program/src/services/Null_providers.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Module_folders.h"
#include "tests/support/test_support.h"
#include "platform/sound/Null_sound.h"
#include "program/src/driver/Process_resources.h"
#include "program/src/missions/Mission.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/shell/Sound_manager.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/render/Graphics_frame.h"
#include "qor/render/Render_context.h"
#include "qor/render/qorFont.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/qorPhysics_manager.h"
#include "qor/scene/qorScene.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <unistd.h>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// The framework timer's clock: moved by the test, or by a step at every reading.
std::atomic<std::int64_t> ticks{0};
std::atomic<std::int64_t> step_per_reading{0};
std::int64_t test_ticks() {
    return ticks.fetch_add(step_per_reading) + step_per_reading;
}

std::vector<std::string> journal;

std::uint64_t test_signature = 1;

// A screen on the UI's root stack, drawn by the main loop's UI step after the frame step. It notes
// whether the frame's render contexts were cleared before ("clear_contexts": its view of the frame
// before is no longer listed, though it lists it every frame; the frame step's own windows may have
// listed theirs by now) and that it is drawn ("render_ui"), then runs what the test wants drawn and
// lists its view, whose clear colour is test_signature: what the frame's signature reads.
class Drawn_screen : public qorWidget_base {
  public:
    std::function<void()> draw;
    Render_context view;
    void update_meshes(Render_context&, float&, float, float, float, float) override {
        const bool listed = std::find(graphics_frame.contexts.begin(), graphics_frame.contexts.end(),
                                      &view) != graphics_frame.contexts.end();
        journal.push_back(listed ? "contexts left listed" : "clear_contexts");
        journal.push_back("render_ui");
        if (draw) draw();
        view.enabled = 1;
        view.clear_colour = static_cast<std::uint32_t>(test_signature);
        graphics_frame.add_render_context(view);
    }
};

class Main_loop : public Application_test {
  protected:
    Drawn_screen* screen = nullptr; // the UI manager's root

    void SetUp() override {
        Application_test::SetUp();
        reset_main_loop_state();
        reset_frame_step_state();
        reset_clocks();
        journal.clear();
        ticks = 1000000000;
        step_per_reading = 0;
        qorFramework_timer::set_tick_source(test_ticks);
        framework_timer.start(); // the application frame pauses it until it is created
        framework_timer.reset();
        screen = new Drawn_screen;
        UI_manager.add_root(screen);
    }
    void TearDown() override {
        graphics_frame.clear_render_contexts();
        std::erase(UI_manager.roots, screen);
        delete screen;
        qorFramework_timer::set_tick_source(nullptr);
        reset_main_loop_state();
        reset_frame_step_state();
        Application_test::TearDown();
    }
    // Seconds of framework time pass before the next frame reads its clock.
    static void advance(double seconds) { ticks += static_cast<std::int64_t>(seconds * 1e9); }
};

} // namespace

TEST_F(Main_loop, ZeroElapsedTimeRunsNoStepButWakesTheRenderThread) {
    start_device();
    frame_request_event.reset();
    EXPECT_EQ(render_3d_environment(*app), result_ok);
    EXPECT_TRUE(journal.empty());
    EXPECT_FALSE(frame_request_event.is_set()) << "nothing to wake without the thread";

    ASSERT_TRUE(start_render_thread());
    frame_done_event.wait(wait_forever);
    frame_request_event.reset();
    EXPECT_EQ(render_3d_environment(*app), result_ok);
    EXPECT_TRUE(journal.empty());
    EXPECT_TRUE(frame_request_event.is_set() || frame_done_event.wait(2000)) << "the render thread was woken";
    EXPECT_FALSE(render_list_lock.held_by_current_thread());
    stop_render_thread();
}

TEST_F(Main_loop, FrameLimiterHoldsTheFrameToTheMinimumTime) {
    start_device();
    app->min_frame_time = 1.0f / 120.0f;
    step_per_reading = 1000000; // each reading of the timer moves it 1 ms
    EXPECT_EQ(render_3d_environment(*app), result_ok);
    EXPECT_GE(static_cast<float>(app->elapsed_time), app->min_frame_time);
    EXPECT_LT(app->elapsed_time, 1.0 / 120.0 + 0.0015);
    EXPECT_EQ(journal, (std::vector<std::string>{"clear_contexts", "render_ui"}));

    app->min_frame_time = 0.0f; // no limit
    step_per_reading = 0;
    framework_timer.elapsed_time();
    advance(0.004);
    EXPECT_EQ(render_3d_environment(*app), result_ok);
    EXPECT_NEAR(app->elapsed_time, 0.004, 1e-9);
}

TEST_F(Main_loop, StoppedTimerRunsOnlyTheSingleStep) {
    start_device();
    app->frame_moving = false;
    advance(0.02);
    render_3d_environment(*app);
    EXPECT_TRUE(journal.empty()) << "the timer is stopped";
    app->single_step = true;
    render_3d_environment(*app);
    render_3d_environment(*app);
    EXPECT_EQ(journal, (std::vector<std::string>{"clear_contexts", "render_ui"}));
    EXPECT_FALSE(app->single_step);
}

// Held in a stepped frame, 2 and 6 scale the multiplayer ping graph up and down; with Ctrl they do not.
TEST_F(Main_loop, KeysTwoAndSixScaleThePingGraphUnlessCtrlIsHeld) {
    start_device();
    const struct {
        std::set<int> down;
        float change;
    } cases[] = {
        {{key_2}, 0.005f}, {{key_6}, -0.005f}, {{key_2, key_6}, 0.0f}, {{key_left_ctrl, key_2}, 0.0f}};
    for (const auto& c : cases) {
        input_manager.reset();
        for (const int key : c.down)
            input_manager.key_state[key] = 1;
        const float before = UI_manager.ping_graph_scale;
        advance(0.02);
        render_3d_environment(*app);
        EXPECT_NEAR(UI_manager.ping_graph_scale - before, c.change, 1e-6f) << c.down.size() << " keys";
    }
    input_manager.reset();
    UI_manager.ping_graph_scale = 0.0f;
}

// The window menu's Go/stop stops the frame steps until it is chosen again; Single step lets one through.
TEST_F(Main_loop, TheFileMenuStopsAndStepsTheFrame) {
    start_device();
    app->pause(false);
    const auto chosen = [](const char* caption) {
        for (const platform::Dialog_menu_item& menu : debug_menu_bar.menus())
            if (menu.caption == "&File")
                for (const platform::Dialog_menu_item& item : menu.items)
                    if (item.caption == caption) {
                        debug_menu_bar.command(item.command);
                        return true;
                    }
        return false;
    };
    ASSERT_TRUE(chosen("&Go/stop\tEnter"));
    EXPECT_FALSE(app->frame_moving);
    for (int i = 0; i < 3; ++i) {
        advance(0.02);
        render_3d_environment(*app);
    }
    EXPECT_TRUE(journal.empty()) << "stopped";
    ASSERT_TRUE(chosen("&Single step\tSpace"));
    render_3d_environment(*app);
    render_3d_environment(*app);
    EXPECT_EQ(journal, (std::vector<std::string>{"clear_contexts", "render_ui"})) << "one step";
    journal.clear();
    ASSERT_TRUE(chosen("&Go/stop\tEnter"));
    EXPECT_TRUE(app->frame_moving);
    advance(0.02);
    render_3d_environment(*app);
    EXPECT_EQ(journal, (std::vector<std::string>{"clear_contexts", "render_ui"})) << "going again";
}

TEST_F(Main_loop, GameFrameStepsTheClockAndTurnsAQuitRequestIntoAClose) {
    app->elapsed_time = 0.25;
    game_frame_move(*app);
    EXPECT_EQ(Clocks[application_clock], 10000);
    EXPECT_EQ(frame_time_record, 0.25);
    EXPECT_FALSE(app->quit_requested);
    game_quit_requested = true;
    game_frame_move(*app);
    EXPECT_TRUE(app->quit_requested);
    EXPECT_EQ(frame_steps_run, 2);
}

// An unattended run ends after the frames asked for, counted as drawn, so that the log's count is the
// same whether or not a render thread draws them and whatever repaints came between.
TEST_F(Main_loop, QuitAfterFramesCountsDrawnFramesWithAndWithoutTheRenderThread) {
    start_device();
    app->draws_frames = true;
    for (const bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "render thread" : "one thread");
        if (threaded) {
            ASSERT_TRUE(start_render_thread());
            frame_done_event.wait(wait_forever);
        }
        drawn_frame_count = 0;
        game_quit_requested = false;
        app->quit_requested = false;
        quit_after_frames = 3;
        int calls = 0;
        while (!app->quit_requested && calls < 20) {
            advance(0.02);
            ASSERT_EQ(render_3d_environment(*app), result_ok);
            ++calls;
        }
        EXPECT_EQ(drawn_frame_count, 3);
        EXPECT_EQ(calls, 4) << "three frames, then the quit";
        if (threaded) {
            // A repaint the window asks for after the last frame (the render thread takes it before the
            // close stops it) draws nothing: the count stays the number asked for.
            render_idle_event.reset();
            frame_request_event.set();
            ASSERT_TRUE(render_idle_event.wait(wait_forever));
            EXPECT_EQ(drawn_frame_count, 3);
            EXPECT_FALSE(render_list_lock.held_by_current_thread());
            EXPECT_TRUE(frame_done_event.wait(0)) << "the close must not wait for a frame never handed over";
            stop_render_thread();
        }
    }
}

TEST_F(Main_loop, RequestedDeviceResetReplacesTheFrame) {
    start_device();
    gfx_journal();
    request_device_reset();
    advance(0.02);
    EXPECT_EQ(render_3d_environment(*app), result_ok);
    EXPECT_TRUE(journal.empty());
    EXPECT_FALSE(is_device_reset_requested());
    EXPECT_TRUE(has_line(gfx_journal(), "reset"));
    advance(0.02);
    render_3d_environment(*app);
    EXPECT_EQ(journal.size(), 2u);
}

TEST_F(Main_loop, LostDeviceIsResetWhenItCanBeAndKeptLostWhenTheResetFails) {
    start_device();
    gfx_journal();
    app->device_lost = true;
    gfx->cooperative_level = platform::Gfx_status::device_not_reset;
    advance(0.02);
    EXPECT_EQ(render_3d_environment(*app), result_ok);
    EXPECT_FALSE(app->device_lost);
    EXPECT_TRUE(has_line(gfx_journal(), "reset"));
    EXPECT_EQ(journal.size(), 2u) << "the frame goes on after the reset";

    journal.clear();
    app->device_lost = true;
    gfx->cooperative_level = platform::Gfx_status::device_not_reset;
    gfx->reset_results = {platform::Gfx_status::failed, platform::Gfx_status::failed};
    advance(0.02);
    EXPECT_LT(render_3d_environment(*app), 0);
    EXPECT_TRUE(app->device_lost);
    EXPECT_TRUE(journal.empty());

    gfx->cooperative_level = platform::Gfx_status::device_lost; // still not restorable: the frame goes on
    gfx->reset_results.clear();
    advance(0.02);
    EXPECT_EQ(render_3d_environment(*app), result_ok);
    EXPECT_FALSE(app->device_lost);
}

TEST_F(Main_loop, PumpEndsWithTheQuitCodeAfterTheWindowClosed) {
    start_device();
    app->active = true;
    app->quit_requested = true; // and no message arrives
    EXPECT_EQ(run_main_loop(*app), 0);
    EXPECT_EQ(app->cleanups, 1);
    EXPECT_EQ(app->window, nullptr);
    EXPECT_NE(log_text().find("\nClosing log file... "), std::string::npos);

    windows.post_quit(7);
    EXPECT_EQ(run_main_loop(*app), 7);
}

TEST_F(Main_loop, TypedCharactersAndDebugMenuCommands) {
    Window_message_data typed(Window_message::character);
    typed.text = "a\xC5\x9F"; // "aş": the slot keeps the last character
    EXPECT_TRUE(game_msg_proc(*app, typed));
    EXPECT_EQ(typed_character, 0x15F);

    const struct {
        int command;
        int lod;
    } lods[] = {{command_lod_0 + 3, 3}, {command_lod_freeze, -2}, {command_lod_auto, -1}, {command_lod_0, 0}};
    for (const auto& c : lods) {
        EXPECT_TRUE(game_msg_proc(*app, Window_message_data(Window_message::command, c.command)));
        EXPECT_EQ(lod_override, c.lod) << c.command;
    }
    debug_menu_command(command_reset_postfx);
    EXPECT_EQ(reset_postfx, 1);
    debug_menu_command(command_reset_postfx);
    EXPECT_EQ(reset_postfx, 0);
    EXPECT_FALSE(game_msg_proc(*app, Window_message_data(Window_message::command, command_exit)))
        << "the frame's own commands go on to the frame";

    debug_menu_command(command_language_template);
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].caption, "INFO");
    EXPECT_EQ(boxes.requests[0].text, "Create a new game or restore a game before using this function!");

    // With a game: the templates go into new_language/ below the working folder, with the box of the
    // mode; a folder that cannot be made is named instead of success.
    const std::string here = std::filesystem::current_path().string();
    const std::string folder = make_temp_dir("templates");
    ASSERT_EQ(::chdir(folder.c_str()), 0);
    Game game;
    {
        Scoped_current_game lent(&game);
        debug_menu_command(command_language_template_marked);
        debug_menu_command(command_language_template);
        EXPECT_TRUE(std::filesystem::is_directory(folder + "/new_language"));
        std::filesystem::remove_all(folder + "/new_language");
        write_file(folder + "/new_language", "a file where the folder should be");
        debug_menu_command(command_language_template);
    }
    ASSERT_EQ(::chdir(here.c_str()), 0);
    ASSERT_EQ(boxes.requests.size(), 4u);
    EXPECT_EQ(boxes.requests[1].text, "Language Template Files Generated Under new_language directory! "
                                      "Non-translated texts are marked with "
                                      "a {***} sign. You can use this as the search keyword.");
    EXPECT_EQ(boxes.requests[2].text, "Language Template Files Generated Under new_language directory!");
    EXPECT_EQ(boxes.requests[3].text, "Unable to write new_language");
    EXPECT_NE(std::string(Engine_log.buffer.c_str()).find("Unable to write new_language\n"),
              std::string::npos);
}

namespace {

// A shutdown step that stays the program's, and whether what the driver ends itself is already ended.
void note_shutdown_step(const char* step, bool done, const char* what) {
    journal.push_back(std::string(step) + (done ? " (" : " (no ") + what + ")");
}

} // namespace

// The steps that stay the program's note themselves; beside them each notes how far the shutdown's own
// steps have gone: the battle cleared, the sound system closed, the battle deleted, the achievements' store
// closed and the physics kit ended.
TEST_F(Main_loop, ShutdownRunsInItsOrderAndSavesTheOptions) {
    static platform::Null_sound_system sound_system;
    sound_manager.use_system(&sound_system);
    init_sound();
    ASSERT_TRUE(sound_system.initialised());
    physics_manager().init(); // the process's own kit: the battle's is the battle's
    ASSERT_TRUE(physics_manager().kit_running);
    create_default_mission();
    current_mission().scene = new qorScene(0.0f, 0.0f, 100.0f, 100.0f, 2, 2, mission_clock);
    start_achievements();
    // A game and a module to end: the game goes with its session, the module's data is made anew.
    game_session().set_game(std::make_unique<Game>());
    current_module_name = "Native";
    // The start-up window's backdrop is let go of as the windows are deleted.
    set_start_window_scene(nullptr, [] {
        note_shutdown_step("windows", !achievements_started(), "achievements closed");
        note_shutdown_step("windows", ui_font == nullptr, "font deleted");
        note_shutdown_step("windows", !physics_manager().kit_running, "physics ended");
    });
    // A network thread that runs until it is told to stop, and notes then how far the shutdown has gone.
    Network_context& net = network_context();
    net.manager.active = true;
    net.thread = start_thread(
        [](void* argument) {
            auto& running = static_cast<Network_context*>(argument)->manager.active;
            while (running)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            note_shutdown_step("stop_network", !current_mission().scene, "battle cleared");
            note_shutdown_step("stop_network", !achievements_started(), "achievements closed");
        },
        64 * 1024, &net, "Network thread");
    ASSERT_TRUE(net.thread.valid());
    qorMaterial* target_material = resource_manager.acquire_render_target_material(64, 64, 0, 0);
    const int full_textures = static_cast<int>(resource_manager.ondemand_loaded.size());
    const int targets = static_cast<int>(resource_manager.render_targets.size());
    const int materials = static_cast<int>(resource_manager.render_target_materials.size());
    delete ui_font;
    ui_font = new qorFont;
    drawn_frame_count = 12;
    config.max_framerate = 77;
    shutdown_game();
    set_start_window_scene(nullptr, nullptr);
    EXPECT_EQ(ui_font, nullptr);
    sound_manager.use_system(nullptr);
    EXPECT_EQ(journal, (std::vector<std::string>{"stop_network (battle cleared)",
                                                 "stop_network (no achievements closed)",
                                                 "windows (achievements closed)", "windows (no font deleted)",
                                                 "windows (no physics ended)"}));
    EXPECT_EQ(current_game, nullptr);
    EXPECT_FALSE(game_session().holds_game());
    EXPECT_STREQ(current_module_name.c_str(), "") << "the module's tables are let go of";
    EXPECT_FALSE(physics_manager().kit_running);
    const std::string log = log_text();
    const std::string head = "\nFrame# : 12 \nSaving options...  OK!\n Exiting network manager...  OK!\n "
                             "Deleting resources...  OK!\n Exiting physics manager...  OK!\n ";
    EXPECT_EQ(log.rfind(head, 0), 0u) << log;
    const std::string tail =
        "\nDumping resource usage information: \n #Full textures:  " + std::to_string(full_textures) +
        " \n #RT textures:  " + std::to_string(targets) + " \n #RT materials:  " + std::to_string(materials) +
        " \n #RT Memory usage:  ";
    EXPECT_NE(log.find(tail, head.size()), std::string::npos) << log;
    EXPECT_GE(materials, 1);
    Config saved;
    load_config(saved);
    EXPECT_EQ(saved.max_framerate, 77);
    // Later tests of this program relink every material, which this one, of a shader no test loads,
    // would fail: it leaves the pool with its target (its memory is the manager's block's).
    resource_manager.release_render_target_material(target_material);
    std::erase(resource_manager.render_target_materials, target_material);
}

namespace {

// A queued record that asks the drawing thread for nothing but a frame.
Render_command marker_command() {
    Render_command command;
    command.code = 17;
    return command;
}

// What the frame's lists would draw, as the test sets it.

// The pump's waits, answered at once from the queue: the test never sleeps.
class Recording_pump : public platform::Null_window_system {
  public:
    bool wait_event(platform::Window_event& event, int timeout_ms) override {
        waits.push_back(timeout_ms);
        return poll_event(event);
    }
    std::vector<int> waits;
};

} // namespace

// A screen whose lists do not change is drawn once: later frame steps still run, but nothing goes to the
// drawing thread until the lists change or a window event comes.
TEST_F(Main_loop, StillScreenIsDrawnOnceUntilItsListsChangeOrAnEventComes) {
    start_device();
    app->draws_frames = true;
    for (const bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "render thread" : "one thread");
        reset_main_loop_state();
        journal.clear();
        if (threaded) {
            ASSERT_TRUE(start_render_thread());
            frame_done_event.wait(wait_forever);
        }
        test_signature = 1;
        auto frame = [&] {
            advance(0.02);
            ASSERT_EQ(render_3d_environment(*app), result_ok);
            EXPECT_FALSE(render_list_lock.held_by_current_thread());
        };
        frame();
        EXPECT_EQ(frames_handed_over, 1);
        EXPECT_FALSE(screen_is_still());
        for (int i = 0; i < 5; ++i)
            frame();
        EXPECT_EQ(frames_handed_over, 1) << "the same lists are not drawn again";
        EXPECT_EQ(count_lines(journal, "render_ui"), 6) << "the frame step runs all the same";
        EXPECT_TRUE(screen_is_still());

        test_signature = 2; // something moved
        frame();
        EXPECT_EQ(frames_handed_over, 2);
        EXPECT_FALSE(screen_is_still());
        frame();
        EXPECT_EQ(frames_handed_over, 2);

        note_window_event(); // the mouse moved, the window was uncovered...
        EXPECT_FALSE(screen_is_still());
        frame();
        EXPECT_EQ(frames_handed_over, 3) << "drawn at once though its lists did not change";
        frame();
        EXPECT_EQ(frames_handed_over, 3);
        if (threaded) {
            EXPECT_TRUE(frame_done_event.wait(0)) << "an undrawn frame leaves the hand-over free";
            stop_render_thread();
        }
    }
}

// Whatever asks for a picture of its own keeps every frame drawn.
TEST_F(Main_loop, StillScreenIsDrawnWhenSomethingWantsEveryFrame) {
    struct Case {
        const char* what;
        std::function<void()> set;
    };
    const std::vector<Case> cases = {
        {"the frame-rate counter", [] { config.show_framerate = 1; }},
        {"an unattended run counting frames", [] { quit_after_frames = 1000; }},
        {"device work queued", [] { render_command_queue.push_back(marker_command()); }},
        {"debug lines that change",
         [this] {
             config.debug_mode = 1;
             screen->draw = [] {
                 static int line = 0;
                 debug_text_stream.write_int(++line);
             };
         }},
    };
    start_device();
    app->draws_frames = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_main_loop_state();
        config.show_framerate = 0;
        config.debug_mode = 0;
        render_command_queue.clear();
        screen->draw = nullptr;
        test_signature = 1;
        c.set();
        for (int i = 0; i < 4; ++i) {
            advance(0.02);
            ASSERT_EQ(render_3d_environment(*app), result_ok);
            // The render command is run by the frame drawn: queue it again.
            if (std::string(c.what) == "device work queued") render_command_queue.push_back(marker_command());
        }
        EXPECT_EQ(frames_handed_over, 4);
        EXPECT_FALSE(screen_is_still());
    }
    render_command_queue.clear();
}

// The pump of a still screen waits for the next event (at most still_screen_wait_ms) instead of
// stepping and drawing again at once, and an input event is drawn in the very next frame.
TEST_F(Main_loop, PumpWaitsForEventsWhileTheScreenIsStill) {
    start_device();
    app->draws_frames = true;
    app->active = true;
    Recording_pump pump;
    app->window_system = &pump;
    test_signature = 1;
    step_per_reading = 1000000; // each reading of the clock moves it 1 ms: no frame has a zero time
    static std::vector<int> handed_before_step;
    static Recording_pump* events = nullptr;
    handed_before_step.clear();
    events = &pump;
    screen->draw = [] {
        handed_before_step.push_back(frames_handed_over);
        const int step = static_cast<int>(handed_before_step.size());
        if (step == 5) {
            platform::Window_event moved;
            moved.kind = platform::Event_kind::mouse_move;
            moved.x = 10;
            moved.y = 20;
            events->push_event(moved);
        }
        if (step == 8) events->post_quit(3);
    };
    EXPECT_EQ(run_main_loop(*app), 3);
    // Step 1 is drawn; 2-5 are still; the mouse moved during step 5, so step 6 is drawn; 7 and 8 are still.
    EXPECT_EQ(handed_before_step, (std::vector<int>{0, 1, 1, 1, 1, 1, 2, 2}));
    EXPECT_EQ(frames_handed_over, 2);
    // The pump waited after every still step (2-5, 7, 8) and polled after the drawn ones.
    EXPECT_EQ(pump.waits, std::vector<int>(6, still_screen_wait_ms));
    app->window_system = &windows;
    events = nullptr;
}
