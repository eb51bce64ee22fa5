// The script debugger in a real window (Mesa under Xvfb when there is no display), driven by SDL events:
// the "View" menu bar, the folder dialog, "Debug Mode Window", a script, a line and "Debug" through the
// Dear ImGui layer; then the town menu's code calls that script, the run stops and only the debugger's
// window is drawn until the number keys move it on. SORV_TEST_PICTURES names a folder that keeps the
// stopped picture for a look.
#include "platform/dialogs/Dialog_layer.h"
#include "platform/gfx/Gfx.h"
#include "platform/window/Message_box.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Game_menu.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_record_files.h"
#include "program/src/data/Module_script_files.h"
#include "program/src/data/Script.h"
#include "program/src/data/String_tables.h"
#include "program/src/editmode/Debug_window.h"
#include "program/src/screens/Menu_window.h"
#include "program/src/script/Script_debugger.h"
#include "program/src/script/Script_debugger_dialog.h"
#include "program/src/script/Script_tables.h"
#include "program/src/driver/Application.h"
#include "program/src/shell/Config.h"
#include "program/src/driver/Debug_menu.h"
#include "program/src/shell/Dialog_layer_host.h"
#include "program/src/services/Null_providers.h"
#include "qor/core/Registry_settings.h"
#include "qor/core/qorString.h"
#include "tests/platform/gfx/Gl_render_fixture.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The first test works by pixel positions: helpers queue SDL events, frames() feeds them to the
// dialog layer and draws, and the clicks change the shared script_debugger and current_game, which
// the assertions read. Running the town menu's code then enters a wait hook set by the test, which
// blocks in the debugger's key wait while a second thread queues the key. The picture taken inside
// that hook is judged afterwards by counting colours. The second test needs no window: it compares
// the generated debug texts with the loaded script table.
constexpr int side = 1000;
// Where the debugger's form starts: its window's place, the title bar and the window's padding.
constexpr int form_x = 320 + 8;
constexpr int form_y = 30 + 21 + 8;

// Lends the fixture's window and device to an Application for the length of a test, and takes them
// back before the base TearDown runs.
class Script_debugger_pictures : public Gl_render_fixture {
  protected:
    void SetUp() override {
#ifndef SORV_GENERATED_DIR
        GTEST_SKIP() << "the content generator is not part of this build";
#else
        size = side;
        Gl_render_fixture::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it is
        // checked here before the window and device are moved. app then stays null, which TearDown
        // tests.
        if (IsSkipped() || HasFatalFailure()) return;
        previous_boxes = platform::set_message_box_backend(&boxes);
        app = std::make_unique<Application>();
        app->window_system = windows;
        app->window = std::move(window);
        app->device = std::move(device);
        window_id = app->window->id();
        layer.set_menu_bar(&debug_menu_bar);
        game_dialog_layer = &layer;
        config.enable_edit_mode = 1;
        current_module_path = SORV_DATA_DIR "/Modules/Duzeza/";
        load_strings_file();
        load_menus_file();
        load_scripts_file();
        game_session().set_game(std::make_unique<Game>());
        install_debug_window();
        // Emptied so that the folder read back later can only have come through the dialog.
        registry_settings.write_string(module_system_folder_key, "");
        // ImGui tests the mouse against what earlier frames laid out, so some frames have to exist
        // before the first click.
        frames(3);
#endif
    }
    void TearDown() override {
        if (app) {
            release_debug_window();
            app->device->make_current();
            // The layer's device objects go while the device still exists and its context is
            // current.
            layer.release_device_objects();
            game_dialog_layer = nullptr;
            clear_current_game();
            // A fresh debugger also drops the wait_for_key hook, which holds references to locals
            // of a test body that has ended.
            script_debugger = Script_debugger();
            program_context().reset();
            game_menus.reset();
            game_menu_count = 0;
            script_table.resize(0);
            current_module_path.clear();
            config.enable_edit_mode = 0;
            platform::set_message_box_backend(previous_boxes);
            device = std::move(app->device);
            window = std::move(app->window);
            app.reset();
        }
        Gl_render_fixture::TearDown();
    }

    // The window's events, the frame step's dialog work, the layer's frame drawn and shown.
    void frames(int n) {
        // Each pass drains the event queue before the frame is built, so whatever was pushed
        // beforehand reaches that frame. The step is a fixed 0.02 s, so three frames are 0.06 s of
        // interface time however long the drawing takes.
        for (int i = 0; i < n; ++i) {
            platform::Window_event event;
            while (windows->poll_event(event))
                layer.feed(event);
            update_debug_window();
            layer.build_frame(side, side, 0.02f);
            draw_layer();
            app->device->present();
        }
    }
    // Draws the last built frame without presenting it, so the back buffer can still be read. The
    // opaque black clear is what the "no menu bar" count relies on.
    void draw_layer() {
        platform::Gfx_device& gfx = *app->device;
        gfx.begin_scene();
        gfx.clear(platform::clear_target | platform::clear_depth, 0xFF000000u, 1.0f, 0);
        layer.draw();
        gfx.end_scene();
    }

    // SDL_PushEvent gives 1 when queued, 0 when filtered out and a negative number on error. A
    // failed assertion leaves only this helper; the caller carries on.
    void push(SDL_Event& e) {
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    void move(int x, int y) {
        SDL_Event e{};
        e.motion.type = SDL_MOUSEMOTION;
        e.motion.windowID = window_id;
        e.motion.x = x;
        e.motion.y = y;
        push(e);
    }
    void button(bool down, int x, int y) {
        SDL_Event e{};
        e.button.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = window_id;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        push(e);
    }
    // The pointer rests for two frames so the widget is hovered, then press and release fall in
    // separate frames so both states are seen. The last three frames let a popup or dialog open
    // and settle before the next click.
    void click(int x, int y) {
        move(x, y);
        frames(2);
        button(true, x, y);
        frames(1);
        button(false, x, y);
        frames(3);
    }
    // A wheel y of -1 scrolls down. Each notch gets its own frame, and notches past the end of a
    // list change nothing, so a generous number is a sure way to its end.
    void wheel(int x, int y, int notches) {
        move(x, y);
        frames(1);
        for (int i = 0; i < notches; ++i) {
            SDL_Event e{};
            e.wheel.type = SDL_MOUSEWHEEL;
            e.wheel.windowID = window_id;
            e.wheel.y = -1;
            e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
            push(e);
            frames(1);
        }
        frames(2);
    }
    // An SDL text event holds 32 bytes with the terminator, so the text goes in pieces of at most
    // 16: 40 characters make 16, 16 and 8. The cut is by bytes, so the text should be plain ASCII.
    void type(const std::string& text) {
        for (std::size_t at = 0; at < text.size(); at += 16) {
            SDL_Event e{};
            e.text.type = SDL_TEXTINPUT;
            e.text.windowID = window_id;
            const std::string piece = text.substr(at, 16);
            std::memcpy(e.text.text, piece.c_str(), piece.size() + 1);
            push(e);
            frames(1);
        }
    }
    // Only queues the press and release and draws no frames, because the typist thread calls it
    // while the main thread is inside the debugger's wait.
    void key(SDL_Scancode scancode) {
        for (const bool down : {true, false}) {
            SDL_Event e{};
            e.key.type = down ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.windowID = window_id;
            e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
            e.key.keysym.scancode = scancode;
            e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
            SDL_PushEvent(&e);
        }
    }
    // The menu bar's "View" (after "File") and its entry, counted from 0.
    void choose_from_view_menu(int entry) {
        // Entries are 19 pixels apart: entry 0 is clicked at y = 37, entry 1 at y = 56.
        click(62, 10);
        click(100, 37 + 19 * entry);
    }
    // With SORV_TEST_PICTURES set, the current frame drawn once more and kept there under the name.
    void keep_picture(const char* name) {
        const char* folder = std::getenv("SORV_TEST_PICTURES");
        if (!folder || !*folder) return;
        // Presenting leaves the back buffer's contents undefined, so the frame is drawn again
        // before it is read.
        draw_layer();
        platform::Gfx_image shot;
        ASSERT_EQ(app->device->read_back_buffer(shot), platform::Gfx_status::ok);
        platform::save_image((std::string(folder) + "/" + name).c_str(), platform::Image_file_format::png,
                             shot);
    }
    // Packs a pixel as 0xRRGGBB and drops alpha, so opaque black reads as 0. In a picture 1000
    // wide, (2, 1) starts at byte (1000 + 2) * 4 = 4008. The point must lie inside a picture
    // already read.
    std::uint32_t at(int x, int y) const {
        const std::uint8_t* p = picture.rgba.data() + (static_cast<std::size_t>(y) * picture.width + x) * 4;
        return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
    }
    // The right and bottom edges are left out, so 0, 0, 300, 18 covers 300 * 18 = 5400 pixels.
    template <class Test> int count(int x0, int y0, int x1, int y1, Test test) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (test(at(x, y))) ++n;
        return n;
    }
    // The debugger marks the line about to run as its selection, from selection_start up to but
    // not including selection_end.
    static std::string current_line() {
        return script_debugger.text.substr(
            static_cast<std::size_t>(script_debugger.selection_start),
            static_cast<std::size_t>(script_debugger.selection_end - script_debugger.selection_start));
    }

    std::unique_ptr<Application> app;
    platform::Dialog_layer layer;
    platform::Recording_message_box_backend boxes;
    platform::Message_box_backend* previous_boxes = nullptr;
    std::uint32_t window_id = 0;
    // Filled at the first stop, by the wait hook.
    platform::Gfx_image picture;
};

TEST_F(Script_debugger_pictures, TheTownMenuStopsInTheChosenScriptAndTheKeysMoveItOn) {
#ifdef SORV_GENERATED_DIR
    // The folder through the menu's dialog.
    click(62, 10);
    // The menu is worked by hand here, not through choose_from_view_menu, to keep a picture while
    // it is open.
    keep_picture("debugger_view_menu.png");
    click(100, 37 + 19 * 1);
    ASSERT_TRUE(layer.modal_open()) << "Set Debug Mode Folder";
    // The dialog is 460 by 110 and centred, so its contents start at 270 + 8 = 278 across and 445
    // + 21 + 8 = 474 down.
    const int folder_x = (side - 460) / 2 + 8;
    const int folder_y = (side - 110) / 2 + 21 + 8;
    // Gives the text field the focus; typed text would otherwise go nowhere.
    click(folder_x + 220, folder_y + 47);
    type(SORV_GENERATED_DIR "/Modules/Duzeza/module_system");
    keep_picture("debugger_folder_dialog.png");
    click(folder_x + 295, folder_y + 86);
    ASSERT_FALSE(layer.modal_open()) << "OK";
    qorString stored;
    registry_settings.read_string(module_system_folder_key, stored);
    // The folder was typed without a trailing separator; the stored value has a backslash added.
    EXPECT_STREQ(stored.c_str(), SORV_GENERATED_DIR "/Modules/Duzeza/module_system\\");

    choose_from_view_menu(0);
    ASSERT_NE(debug_window(), nullptr) << "Debug Mode Window";
    // The message is evaluated only on failure, when there is a first request to quote.
    ASSERT_TRUE(boxes.requests.empty()) << boxes.requests[0].text;
    ASSERT_EQ(script_debugger.script_names.size(), static_cast<std::size_t>(script_table.count));
    // describe_town is the one before the last of the list: open it, scroll to its end, pick it.
    click(form_x + 365, form_y + 17);
    wheel(form_x + 365, form_y + 100, 40);
    click(form_x + 365, form_y + 150);
    ASSERT_STREQ(current_game->debug_script_name.c_str(), "describe_town")
        << "chosen: " << script_debugger.chosen_script;
    ASSERT_EQ(script_debugger.statements.size(), 3u);
    // Opens the list of lines; its first row is 19 pixels below, at 124.
    click(form_x + 365, form_y + 105);
    click(form_x + 365, form_y + 124);
    EXPECT_EQ(script_debugger.chosen_statement, 0) << "the first line";
    EXPECT_EQ(current_game->debug_break_line, 0);
    keep_picture("debugger_window_chosen.png");
    click(form_x + 575, form_y + 17);
    ASSERT_EQ(current_game->script_debugging, 1) << "Debug";

    // The town menu's code calls the script; each stop waits for a key typed a moment later.
    std::vector<std::string> stopped_at;
    std::vector<Debugger_key> answers;
    const SDL_Scancode keys[] = {SDL_SCANCODE_1, SDL_SCANCODE_4};
    script_debugger.wait_for_key = [&] {
        stopped_at.push_back(current_line());
        // The number of answers so far picks the key: 1 at the first stop, 4 at the second and any
        // later one, so an unexpected extra stop still ends the run.
        const SDL_Scancode next = keys[std::min<std::size_t>(answers.size(), 1)];
        // The wait blocks this thread, so the key has to come from another. The 400 ms give the
        // wait time to draw the stopped window first.
        std::thread typist([this, next] {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            key(next);
        });
        const Debugger_key answer = debugger_wait_for_key();
        // A thread must be joined before its object is destroyed, or the program terminates.
        typist.join();
        // True at the first stop only, since the answer is added further down.
        if (answers.empty()) {
            // What the wait drew last, once more, to read back.
            draw_layer();
            EXPECT_EQ(app->device->read_back_buffer(picture), platform::Gfx_status::ok);
        }
        answers.push_back(answer);
        return answer;
    };
    // Found by id, so the test does not depend on the menu's place in the table; -1 means it was
    // not found.
    int town = -1;
    for (int i = 0; i < game_menu_count; ++i)
        if (game_menus[i].id == "town") town = i;
    ASSERT_GE(town, 0);
    game_menus[town].operations.run(menu_caller_code);

    EXPECT_EQ(answers, (std::vector<Debugger_key>{Debugger_key::next_line, Debugger_key::run_to_end}));
    ASSERT_EQ(stopped_at.size(), 2u);
    EXPECT_EQ(stopped_at[0], "(assign, \":local_0\" = 0, 2)");
    // Values are those before the line runs: local_1 is still 0, while local_0 already has the 2
    // assigned by the line before.
    EXPECT_EQ(stopped_at[1], "(assign, \":local_1\" = 0, \":local_0\" = 2)");
    EXPECT_NE(script_debugger.text.find("(assign, \":local_0\" = 2, 2)"), std::string::npos) << "finished";
    EXPECT_EQ(current_game->script_debugging, 1) << "4 keeps debugging on";

    // Guards the counts below, which index straight into the pixels.
    ASSERT_GT(picture.width, 0);
    if (const char* folder = std::getenv("SORV_TEST_PICTURES"); folder && *folder)
        platform::save_image((std::string(folder) + "/debugger_stopped.png").c_str(),
                             platform::Image_file_format::png, picture);
    auto black = [](std::uint32_t p) { return p == 0; };
    auto white = [](std::uint32_t p) { return p == 0xFFFFFF; };
    // Loose limits let the softened edges of letters count as blue, while white fails on its red
    // and green.
    auto blue = [](std::uint32_t p) { return (p & 0xFF) > 150 && (p >> 16) < 60 && ((p >> 8) & 0xFF) < 60; };
    EXPECT_EQ(count(0, 0, 300, 18, black), 300 * 18) << "no menu bar while stopped";
    const int box_x = form_x + 10, box_y = form_y + 120;
    // More than 132000 of the box's 264000 pixels must be white, which leaves room for text and
    // borders.
    EXPECT_GT(count(box_x, box_y, box_x + 600, box_y + 440, white), 600 * 440 / 2) << "the text box";
    EXPECT_GT(count(box_x, box_y, box_x + 600, box_y + 440, blue), 30) << "the line about to run";
#endif
}

// The files the build writes for the debugger name every script in order, and each script's entries
// line up with its statements, which the trace counts by index.
TEST(Bundled_debug_scripts, EveryScriptsEntriesLineUpWithItsStatements) {
#ifndef SORV_GENERATED_DIR
    GTEST_SKIP() << "the content generator is not part of this build";
#else
    current_module_path = SORV_DATA_DIR "/Modules/Duzeza/";
    load_strings_file();
    load_scripts_file();
    // A file that can't be opened gives an empty string, which then shows up as a wrong number of
    // names.
    auto read = [](const char* name) {
        std::ifstream file(std::string(SORV_GENERATED_DIR "/Modules/Duzeza/module_system/") + name);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    };
    const std::vector<std::string> names = read_debug_script_names(read(debug_names_file));
    const std::string text = remove_debug_comments(read(debug_text_file));
    // Fatal, because the loop indexes names by the script's number.
    ASSERT_EQ(names.size(), static_cast<std::size_t>(script_table.count));
    for (int s = 0; s < script_table.count; ++s) {
        const Script& script = script_table.scripts[s];
        EXPECT_EQ(names[static_cast<std::size_t>(s)], script.name.c_str());
        EXPECT_EQ(list_debug_statements(text, script.name.c_str()).size(),
                  static_cast<std::size_t>(script.block.count))
            << script.name.c_str();
    }
    int start = 0;
    int end = 0;
    // Index 2 is the third statement. The lambda offers 3 for operand 0 and 6 for the others; the
    // 3 appears beside the local, and the 6 must not appear beside the plain 4.
    EXPECT_EQ(format_debug_trace(
                  text, "describe_town", 2, [](int k) { return k == 0 ? 3 : 6; }, start, end),
              "(add, \":local_1\" = 3, 4)")
        << "plain numbers get no values";
    script_table.resize(0);
    current_module_path.clear();
#endif
}

} // namespace
