/*
 * Checks how render commands are queued, run and reported, and what the frame drawn after them
 * contains. No render thread is started here: with render_thread_enabled set, posted commands stay
 * in render_command_queue until the test calls render_frame itself, and with it clear most posters
 * run their command at once. Each test sets up global state and posts, runs a pass, then looks at
 * the graphics journal, the files written, the player's message lines or the counters of the
 * application object. Reading the journal empties it, so a check sees just what happened since the
 * last read. The last part covers the debug text and the handling of a lost device.
 */
#include "program/src/shell/Render_command_queue.h"
#include "program/src/data/Module_folders.h"
#include "program/src/driver/Screenshot.h"
#include "program/src/driver/Render_loop.h"

#include "platform/system/User_folders.h"
#include "platform/gfx/Gfx_textures.h"
#include "platform/gfx/Recording_render.h"
#include "program/src/driver/Application.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Frame_state.h"
#include "program/src/shell/Render_sync.h"
#include "program/src/services/Null_providers.h"
#include "qor/core/App_globals.h"
#include "qor/core/Module_settings.h"
#include "tests/program/src/driver/App_fixture.h"
#include "tests/support/Queued_ui_lines.h"
#include "tests/support/test_support.h"
#include "qor/render/Device_objects.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorRender_device.h"
#include "qor/ui/qorUI_manager.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <functional>

namespace {

// Lets on_create callbacks write into the same journal as the frame's drawing, which is what makes
// their order comparable. It is valid only between SetUp and TearDown.
platform::Null_gfx_system* queue_gfx = nullptr;

class Render_queue_test : public Application_test {
  protected:
    // What the frame's lists draw: the whole view in one colour.
    One_colour_frame scene;
    Queued_ui_lines ui_lines;

    // The lines queued for the player since the last look, as "colour text".
    std::vector<std::string> queue_messages() {
        std::vector<std::string> lines;
        for (const Queued_ui_lines::Line& line : ui_lines.take()) {
            // Eight hex digits, a space and the terminating zero take 10 of the 16 bytes; white
            // gives "ffffffff ".
            char c[16];
            std::snprintf(c, sizeof c, "%08x ", line.colour);
            lines.push_back(c + line.text);
        }
        return lines;
    }

    void SetUp() override {
        Application_test::SetUp();
        config.display_width = 320; // small screenshots
        config.display_height = 240;
        start_device();
        queue_gfx = gfx;
        current_module_name = "Native";
        // Drops the lines written by the device start-up, so that the first line a test reads
        // comes from its own commands.
        gfx_journal();
    }
    void TearDown() override {
        // Cleared before the base class takes the fixture down, so the pointer does not outlast
        // the system it points to.
        queue_gfx = nullptr;
        Application_test::TearDown();
    }

    // Fills value_b with the first probe target for every code, so one helper serves all the
    // tables below. value_c matters to the cursor command, where it is the shown flag.
    Render_command command(int code, int value_c = 0) {
        Render_command c;
        c.code = code;
        c.value_b = targets.object(0);
        c.value_c = value_c;
        return c;
    }
    std::string module_folder() const { return app_globals.user_folder() + "/Screenshots/Native"; }

    // The two objects differ in width, 128 for object(0) and 64 for object(1), so a journal line
    // with the width tells which one was created.
    Render_target_probe targets;
};

} // namespace

TEST_F(Render_queue_test, CommandsOfOneFrameRunInPostingOrderBeforeThatFrame) {
    render_thread_enabled = true; // queue without a thread: render_frame is the render thread's pass
    targets.on_create = [](int width) { queue_gfx->log("render_target " + std::to_string(width)); };
    const std::string path = make_temp_dir("shot") + "/frame.png";
    post_render_command(command(directx_create_render_target));
    ASSERT_TRUE(save_screenshot(path.c_str(), static_cast<int>(platform::Image_file_format::png)));
    EXPECT_FALSE(platform::file_exists(path)) << "queued, not yet saved";
    ASSERT_EQ(render_command_queue.size(), 2u);

    EXPECT_EQ(render_frame(false), 1);
    const std::vector<std::string> j = gfx_journal();
    // Stops here if lines are missing, since j[0] and j.back() below need them to exist.
    ASSERT_GE(j.size(), 2u);
    EXPECT_EQ(j[0], "render_target 128");
    EXPECT_TRUE(platform::file_exists(path)) << "the screenshot ran before the frame";
    EXPECT_EQ(j.back(), "present");
    EXPECT_TRUE(render_command_queue.empty());
    EXPECT_EQ(drawn_frame_count, 1);
}

// The colour of the middle pixel of a picture file, 0 when it cannot be read.
std::uint32_t middle_colour(const std::string& path) {
    // A missing file leaves the byte string empty, decoding fails and the result is 0. That cannot
    // be mistaken for a picture's colour, because a decoded pixel is returned with its alpha
    // forced to FF.
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    platform::Gfx_image image;
    std::string error;
    if (!platform::decode_image_file(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), image,
                                     error))
        return 0;
    // Four bytes a pixel, row by row: for a 320 by 240 picture the offset is (120 * 320 + 160) * 4
    // = 154240.
    const std::uint8_t* p =
        image.rgba.data() + (static_cast<std::size_t>(image.height / 2) * image.width + image.width / 2) * 4;
    // Packs the bytes red, green, blue into the ARGB order of the scene's colours: 30, 50, A0
    // becomes FF3050A0.
    return 0xFF000000u | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
}

// A step that turns the view and asks for a picture runs after its own lists were begun: the picture is
// of the next step's frame, however many frames the drawing side draws from older lists meanwhile, and
// never of the frame drawn before the step (the back buffer when the request comes).
TEST_F(Render_queue_test, APictureAskedForInAStepIsOfTheFirstFrameBuiltAfterThatStep) {
    for (const bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "queued for the render thread's pass" : "drawn at once");
        render_thread_enabled = threaded;
        const std::string folder = make_temp_dir("next_frame");
        const std::string path = folder + "/turned.png", at_once = folder + "/at_once.png";
        // The main loop's pass: the step, its lists handed over, then the frame drawn from them.
        const auto pass = [&](std::uint32_t colour, const std::function<void()>& in_step) {
            scene.colour = colour;
            if (in_step) in_step();
            // The count goes up after in_step, so a request is made under the old number. If that
            // number is n, the asking step's own lists are marked n + 1 and do not satisfy it; the
            // following pass marks its lists n + 2 and does. Raising the count before in_step
            // would shift this by one step.
            ++frame_steps_run;
            lists_built_at_step = frame_steps_run;
            return render_frame(false);
        };
        // Two different colours, so the picture itself shows which frame it was taken from.
        constexpr std::uint32_t facing = 0xFF3050A0u, turned = 0xFFA05030u;
        ASSERT_EQ(pass(facing, nullptr), 1);
        // This pass keeps the first colour. The picture wanted is of the later, turned frame, so a
        // picture taken too early would show up as the wrong colour.
        ASSERT_EQ(pass(facing,
                       [&] {
                           const int png = static_cast<int>(platform::Image_file_format::png);
                           EXPECT_TRUE(save_next_frame(path.c_str(), png));
                           EXPECT_TRUE(save_screenshot(at_once.c_str(), png));
                       }),
                  1);
        EXPECT_FALSE(platform::file_exists(path)) << "this step's lists were begun before it asked";
        // A screenshot reads the back buffer as it is when its record runs: a frame from before the step.
        EXPECT_EQ(middle_colour(at_once), facing);
        EXPECT_EQ(next_frame_pictures_waiting(), 1);
        // Frames drawn again from the same lists (a repaint) are no newer.
        ASSERT_EQ(render_frame(false), 1);
        EXPECT_FALSE(platform::file_exists(path));
        // This holds in both modes: even without the render thread, a picture of the next frame is
        // queued, unlike a plain screenshot, which is taken at once.
        EXPECT_EQ(render_command_queue.size(), 1u) << "still waiting in the queue, which keeps frames coming";
        ASSERT_EQ(pass(turned, nullptr), 1);
        EXPECT_EQ(next_frame_pictures_waiting(), 0);
        EXPECT_EQ(middle_colour(path), turned);
        EXPECT_TRUE(render_command_queue.empty());
        ASSERT_EQ(pass(facing, nullptr), 1);
        EXPECT_EQ(middle_colour(path), turned) << "written once";
    }
    // Each is told on the main thread as a screenshot is, once.
    report_screenshot_results();
    report_screenshot_results();
    // Four pictures were made but three lines are expected. save_next_frame is reported in both
    // rounds, save_screenshot only in the threaded one; without the thread its caller already has
    // the result as the return value.
    EXPECT_EQ(queue_messages(), std::vector<std::string>(3, "ffffffff ui_screenshot_taken_to_value"));
}

// No frame will come without a device: a plan waiting for its picture would wait for ever.
TEST_F(Render_queue_test, WithoutADeviceNoPictureOfAFrameIsWaitedFor) {
    const std::string path = make_temp_dir("no_device") + "/never.png";
    const int png = static_cast<int>(platform::Image_file_format::png);
    ASSERT_TRUE(save_next_frame(path.c_str(), png));
    // Two steps on, the lists are new enough for the picture, so the missing device is the one
    // thing that can stop it.
    frame_steps_run += 2;
    lists_built_at_step = frame_steps_run;
    app->device.reset(); // gone while the picture waits
    // No frame is drawn, yet the pass still settles the waiting request as a failure, which the
    // message below then reports.
    EXPECT_EQ(render_frame(false), 0);
    EXPECT_EQ(next_frame_pictures_waiting(), 0);
    EXPECT_FALSE(platform::file_exists(path));
    report_screenshot_results();
    EXPECT_EQ(queue_messages(), std::vector<std::string>{"ffffffff ui_screenshot_failed"});
    EXPECT_FALSE(save_next_frame(path.c_str(), png)) << "asked with no device";
    EXPECT_EQ(next_frame_pictures_waiting(), 0);
    EXPECT_TRUE(render_command_queue.empty());
}

TEST_F(Render_queue_test, SomeCodesForbidTheFrameOfTheirPass) {
    render_thread_enabled = true;
    // The module's own effect file, which the effect's set-up on the device compiles.
    const std::string folder = make_temp_dir("effect_module") + "/";
    write_file(folder + "zrv.fx", "");
    // Kept as a copy of the text, because the setting it is read from is overwritten on the next
    // line.
    const std::string kept_folder = resource_manager.module_folder.c_str();
    resource_manager.module_folder = folder.c_str();
    const struct {
        int code;
        bool frame;
    } cases[] = {{directx_invalidate_device_objects, false},
                 {directx_restore_device_objects, true},
                 {directx_init_effect, false},
                 {directx_load_texture, true},
                 {directx_create_render_target, true},
                 {directx_release_texture, false},
                 {directx_load_effects, false},
                 {directx_rebind_techniques, false},
                 {directx_relink_materials_and_reset, false},
                 {directx_recreate_device_objects, false},
                 {directx_set_cursor, true},
                 {directx_flush_marker, true}};
    // Each code gets a pass of its own, so one that forbids the frame cannot hide the answer of
    // another. The return value and the journal must agree: 1 with a "present" line, or 0 without
    // one.
    for (const auto& c : cases) {
        post_render_command(command(c.code));
        frame_done_event.reset();
        EXPECT_EQ(render_frame(false), c.frame ? 1 : 0) << c.code;
        EXPECT_EQ(has_line(gfx_journal(), "present"), c.frame) << c.code;
    }
    // Drain-only passes run the queue and never draw.
    post_render_command(command(directx_load_texture));
    // The code posted here allows a frame in the table above, so the 0 comes from the drain-only
    // argument and not from the command.
    EXPECT_EQ(render_frame(true), 0);
    // The effect set up by the directx_init_effect case is released here, and the module folder
    // put back, so that neither is left to later tests.
    release_main_effect();
    resource_manager.module_folder = kept_folder.c_str();
}

TEST_F(Render_queue_test, TheRenderThreadSignalsAFrameItDidNotDraw) {
    // As the thread's pass does it: render_frame answering 0 makes the thread set frame_done.
    render_thread_enabled = true;
    // Cleared first, so that finding the event set below proves the drain did it. A main thread
    // waiting for a frame that a command has forbidden would otherwise have nothing to wake it.
    frame_done_event.reset();
    post_render_command(command(directx_invalidate_device_objects));
    drain_render_commands();
    EXPECT_TRUE(frame_done_event.is_set());
    EXPECT_EQ(app->invalidates, 1);
}

// The cursor command shows or hides the one system cursor, the UI manager's with it.
TEST_F(Render_queue_test, TheCursorCommandReachesTheUiManager) {
    // Hide, show, hide: both changes are exercised whatever state the cursor started in.
    for (const int shown : {0, 1, 0}) {
        EXPECT_TRUE(execute_render_command(command(directx_set_cursor, shown))) << shown;
        EXPECT_EQ(UI_manager.cursor_visible, shown);
    }
    // UI_manager is global, so the cursor is left visible for the tests that follow.
    UI_manager.show_cursor(true);
}

TEST_F(Render_queue_test, UnknownCodesAreFatal) {
    render_thread_enabled = true;
    for (int code : {2, 4, 14, 15, 16, 19, -1}) {
        // The pass before this one ended in an exception; clearing the queue makes sure the code
        // under test is the one that runs.
        render_command_queue.clear();
        post_render_command(command(code));
        // Two checks in one: the inner catch compares the text and throws the exception on, and
        // the outer macro then checks its type.
        EXPECT_THROW(
            {
                try {
                    render_frame(false);
                } catch (const Fatal_error_exception& e) {
                    EXPECT_STREQ(e.what(), "unhandled directx_call_type!?");
                    throw;
                }
            },
            Fatal_error_exception)
            << code;
    }
}

TEST_F(Render_queue_test, FailingSetUpCommandsAreFatalWithATextNamingThem) {
    render_thread_enabled = true;
    // A device on which the effect file cannot be compiled (there is none in the working folder).
    platform::Recording_render_device render;
    // The effect set-up works on this global device pointer, while the other two cases fail
    // through the results set on the application object below.
    render_device.device = &render;
    app->restore_result = -1;
    app->invalidate_result = -1;
    const struct {
        int code;
        const char* text;
    } cases[] = {{directx_invalidate_device_objects, "unable to invalidate device objects!"},
                 {directx_restore_device_objects, "unable to restore device objects!"},
                 {directx_init_effect, "unable to initialize effect!"}};
    for (const auto& c : cases) {
        render_command_queue.clear();
        post_render_command(command(c.code));
        try {
            render_frame(false);
            // Reached only when render_frame returns normally, which means the failure was
            // swallowed.
            ADD_FAILURE() << c.code;
        } catch (const Fatal_error_exception& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
    // The recording device is a local of this test, so the global pointer must not keep its
    // address after the test ends.
    render_device.device = nullptr;
}

TEST_F(Render_queue_test, WithoutTheThreadPostersRunAtOnce) {
    const std::string path = make_temp_dir("shot") + "/now.bmp";
    EXPECT_EQ(app->post_invalidate_device_objects(), 0);
    EXPECT_EQ(app->invalidates, 1);
    // The same failure is fatal when the command comes from the queue, as the test above shows.
    // Run at once, it has a caller that can take the result, so -5 is handed back unchanged.
    app->restore_result = -5;
    EXPECT_EQ(app->post_restore_device_objects(), -5) << "the executor's result, not a fatal error";
    EXPECT_TRUE(save_screenshot(path.c_str(), static_cast<int>(platform::Image_file_format::bmp)));
    EXPECT_TRUE(platform::file_exists(path));
    // The path goes through the picture just written as if it were a folder, so the file cannot be
    // created. The failure gives false and leaves its text in render_command_error_text.
    EXPECT_FALSE(save_screenshot((path + "/inside/a/file").c_str(), 0));
    EXPECT_STREQ(render_command_error_text.c_str(), "unable to take screenshot!");
    EXPECT_TRUE(render_command_queue.empty());

    // A device reset is queued in both modes and runs with the next frame.
    post_device_reset();
    ASSERT_EQ(render_command_queue.size(), 1u);
    // Counted after the post, so the one further restore can only come from render_frame.
    const int restores = app->restores;
    EXPECT_EQ(render_frame(false), 0);
    EXPECT_EQ(app->restores, restores + 1);
}

TEST_F(Render_queue_test, CommandsPostedWhileTheQueueRunsWaitForTheNextPass) {
    render_thread_enabled = true;
    // Posts from inside a command that is itself being run from the queue. The width test lets
    // only the first target post again; without it the 64 wide one would queue another each time
    // it was created.
    targets.on_create = [this](int width) {
        queue_gfx->log("render_target " + std::to_string(width));
        if (width == 128) {
            Render_command again;
            again.code = directx_create_render_target;
            again.value_b = targets.object(1);
            post_render_command(again);
        }
    };
    post_render_command(command(directx_create_render_target));
    render_frame(false);
    // The first pass must leave the new command alone: were it run in the same pass, commands that
    // post others could keep a pass from ending. journal_lines does not empty the journal, so the
    // list after the second pass still starts with the 128 line.
    EXPECT_EQ(gfx->journal_lines("render_target"), std::vector<std::string>{"render_target 128"});
    ASSERT_EQ(render_command_queue.size(), 1u);
    render_frame(false);
    EXPECT_EQ(gfx->journal_lines("render_target"),
              (std::vector<std::string>{"render_target 128", "render_target 64"}));
}

TEST_F(Render_queue_test, ScreenshotsTakeTheNextFreeNumberInTheChosenFormat) {
    std::filesystem::remove_all(module_folder());
    // Numbers 1 and 2 are taken by files of the chosen format, so the three pictures below must
    // become 3, 4 and 5 and leave these alone.
    write_file(module_folder() + "/zrv1.png", "x");
    write_file(module_folder() + "/zrv2.png", "x");
    module_settings.screenshot_format = 1;
    config.verbose_damage = config.verbose_shot_difficulty = config.verbose_casualties =
        config.verbose_experience = 0;
    for (int i = 0; i < 3; ++i)
        take_screenshot();
    // A PNG file starts with one byte that is not text, followed by the letters PNG, hence the
    // substring from position 1.
    for (int n : {3, 4, 5})
        EXPECT_EQ(read_file(module_folder() + "/zrv" + std::to_string(n) + ".png").substr(1, 3), "PNG") << n;
    EXPECT_TRUE(queue_messages().empty()) << "successes are shown only with a verbose option";

    // Settings 0 and 2 select jpg and bmp, and 7, which is outside the known values, falls back to
    // bmp. The first bytes are compared too, so a file with the right extension but the wrong
    // encoding fails.
    const struct {
        int setting;
        const char* extension;
        std::string signature;
    } formats[] = {{0, "jpg", "\xFF\xD8"}, {2, "bmp", "BM"}, {7, "bmp", "BM"}};
    for (const auto& f : formats) {
        std::filesystem::remove_all(module_folder());
        // The folder is emptied and the counter reset together, so each format starts again at
        // zrv1.
        reset_screenshot_counter();
        module_settings.screenshot_format = f.setting;
        take_screenshot();
        EXPECT_EQ(read_file(module_folder() + "/zrv1." + f.extension).substr(0, f.signature.size()),
                  f.signature)
            << f.setting;
    }

    // One verbose option is enough to have successes shown. The format is still the 7 of the last
    // round and zrv1.bmp exists, so this picture becomes zrv2.bmp.
    config.verbose_casualties = 1;
    // Translates just the success key and answers null for the rest. With no translation
    // installed, the other tests see the key itself as the message.
    struct Saved_to_text : Null_app_host {
        const char* find_translation(const char* key) override {
            return std::string(key) == "ui_screenshot_taken_to_value" ? "Saved to %s" : nullptr;
        }
    } translated;
    // Declared after the host it installs, so it is destroyed first and the host is still alive
    // when it is taken out.
    Scoped_app_host installed{translated};
    take_screenshot();
    const std::vector<std::string> messages = queue_messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "ffffffff Saved to " + module_folder() + "/zrv2.bmp");
}

TEST_F(Render_queue_test, AModuleNameCannotLeaveTheScreenshotFolder) {
    // Both slashes become underscores while the dots stay, which turns the name into the single
    // folder ".._.._escape" below Screenshots.
    current_module_name = "../../escape";
    take_screenshot();
    EXPECT_TRUE(platform::file_exists(app_globals.user_folder() + "/Screenshots/.._.._escape/zrv1.jpg"));
}

TEST_F(Render_queue_test, ThreadedScreenshotsAreReportedOnlyOnceWritten) {
    render_thread_enabled = true;
    config.verbose_damage = 1;
    std::filesystem::remove_all(module_folder());
    take_screenshot();
    EXPECT_TRUE(queue_messages().empty()) << "nothing is saved yet";
    // Reporting before the pass has run must find no result, neither a success nor a failure.
    report_screenshot_results();
    EXPECT_TRUE(queue_messages().empty());

    render_frame(false); // the render thread's pass saves it
    EXPECT_TRUE(queue_messages().empty()) << "the render thread does not touch the message log";
    report_screenshot_results();
    EXPECT_EQ(queue_messages(), std::vector<std::string>{"ffffffff ui_screenshot_taken_to_value"});
    EXPECT_TRUE(platform::file_exists(module_folder() + "/zrv1.jpg"));

    // A save that fails is reported as a failure.
    app->device.reset();
    // Unlike the failing set-up commands, a queued screenshot that fails does not throw out of
    // render_frame; it becomes a message and an error text.
    take_screenshot();
    render_frame(false);
    report_screenshot_results();
    EXPECT_EQ(queue_messages(), std::vector<std::string>{"ffffffff ui_screenshot_failed"});
    EXPECT_STREQ(render_command_error_text.c_str(), "unable to take screenshot!");
}

TEST(Debug_text, LinesAndColourRunsContinueWhereTheLastPieceEnded) {
    platform::Null_gfx_system system;
    platform::Null_gfx_font font(system, std::make_shared<int>(0));
    const std::string text = "a;b<c: rred>c";
    draw_debug_text(text.c_str(), static_cast<int>(text.size()), font);
    EXPECT_EQ(system.take_journal(),
              (std::vector<std::string>{"text 2 40 ff64ff64 a", "text 2 52 ff64ff64 b",
                                        "text 8 52 ffff0000 red", "text 26 52 ff64ff64 c"}));

    // In order: a colour run carries on over a line break; runs follow each other directly, and an
    // unknown letter gives the default colour; a "<" that opens no run is drawn as text, and an
    // empty line still moves down, 40 to 64; a run without its ">" loses the tag but is drawn in
    // the default colour, at 2 + 5 * 6 = 32; a tag cut off by the end of the text is dropped.
    const struct {
        const char* text;
        std::vector<std::string> drawn;
    } cases[] = {
        {"<c: bx;y>z\nw",
         {"text 2 40 ff0000ff x", "text 2 52 ff0000ff y", "text 8 52 ff64ff64 z", "text 2 64 ff64ff64 w"}},
        {"<c: gg><c: yy><c: qq>", {"text 2 40 ff00ff00 g", "text 8 40 ffc8c800 y", "text 14 40 ff64ff64 q"}},
        {"a<b;;c", {"text 2 40 ff64ff64 a<b", "text 2 64 ff64ff64 c"}},
        {"open <c: rno end", {"text 2 40 ff64ff64 open ", "text 32 40 ff64ff64 no end"}},
        {"cut <c:", {"text 2 40 ff64ff64 cut "}},
    };
    for (const auto& c : cases) {
        // Exactly as long as the text: nothing past it may be read.
        std::vector<char> exact(c.text, c.text + std::strlen(c.text));
        // The buffer has no terminating zero, so the length passed is the only thing that ends the
        // text.
        draw_debug_text(exact.data(), static_cast<int>(exact.size()), font);
        EXPECT_EQ(system.take_journal(), c.drawn) << c.text;
    }
}

TEST_F(Render_queue_test, FrameRateAndDebugTextAreDrawnOverADrawnFrame) {
    config.show_framerate = 1;
    config.debug_mode = 1;
    app->frame_stats = "60.00 fps";
    debug_text_stream.write_c_string("RENDERING REFLECTIONS;");
    EXPECT_EQ(render_frame(false), 1);
    const std::vector<std::string> j = gfx_journal();
    // The frame rate is drawn at the top, y 0, and the debug text starts at y 40, so the two do
    // not overlap.
    EXPECT_TRUE(has_line(j, "text 2 0 ffffff00 60.00 fps"));
    EXPECT_TRUE(has_line(j, "text 2 40 ff64ff64 RENDERING"));
    EXPECT_EQ(count_lines(j, "unbind_texture"), 2) << "fixed-function stages 0 and 1";
    EXPECT_EQ(count_lines(j, "begin_scene"), count_lines(j, "end_scene"));

    // With the frame rate off nothing but the cleared frame is shown.
    config.show_framerate = 0;
    // debug_mode is still 1 here, so the check below also shows that no debug text is drawn in
    // this frame.
    render_frame(false);
    EXPECT_FALSE(has_line(gfx_journal(), "text"));
}

TEST_F(Render_queue_test, ALostDeviceDrawsNothingAndPresentCanLoseIt) {
    gfx->present_result = platform::Gfx_status::device_lost;
    // The frame counts as drawn, because the loss only shows when it is presented. That result
    // sets device_lost, which makes the next call return 0 before drawing.
    EXPECT_EQ(render_frame(false), 1);
    EXPECT_TRUE(app->device_lost);
    EXPECT_EQ(render_frame(false), 0);
    // The journal is read once for both calls, so the single "present" is the first frame's.
    EXPECT_EQ(count_lines(gfx_journal(), "present"), 1);
}
