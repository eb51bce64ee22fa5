/*
 * Runs the window system in two forms: SDL on its dummy video driver, and an in-memory one that
 * journals the calls made on it. The fixture builds a new SDL system for each test and skips the
 * test when SDL video cannot start. Windows are locals of the test bodies, so they are destroyed
 * before TearDown releases the system that made them. The in-memory test needs no fixture and
 * compares rectangles and journal lines exactly.
 */
#include "platform/window/Null_window.h"
#include "platform/window/Window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace {

// SDL's dummy video driver: real SDL windows and events without a screen.
class Sdl_window_test : public ::testing::Test {
  protected:
    // The driver variable must be set before the system is created, since SDL reads it when video
    // starts. A skip here keeps the test body from running, but TearDown still runs; resetting the
    // null pointer is then harmless.
    void SetUp() override {
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        std::string error;
        windows = platform::create_sdl_window_system(&error);
        if (!windows) GTEST_SKIP() << "no SDL video: " << error;
    }
    void TearDown() override { windows.reset(); }

    std::unique_ptr<platform::Window_system> windows;
};

} // namespace

TEST_F(Sdl_window_test, DisplaysAndWindowsAreWhatWasAsked) {
    const std::vector<platform::Display_info> displays = windows->displays();
    ASSERT_FALSE(displays.empty());
    EXPECT_GT(displays[0].desktop.width, 0);
    EXPECT_GE(displays[0].usable.width, 1);

    platform::Window_desc desc;
    desc.title = "Sorvantel!";
    desc.x = 30;
    desc.y = 40;
    desc.client_width = 320;
    desc.client_height = 200;
    desc.min_client_width = 100;
    desc.min_client_height = 100;
    std::unique_ptr<platform::Window> window = windows->create_window(desc);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->is_visible()) << "windows start hidden";
    EXPECT_EQ(window->client_rect(), (platform::Rect{30, 40, 320, 200}));
    EXPECT_NE(window->native_handle(), nullptr);
    window->show();
    EXPECT_TRUE(window->is_visible());
    // 50x60 is below the 100x100 minimum given in the description, so the width comes back as 100.
    window->set_client_rect({5, 6, 50, 60});
    EXPECT_EQ(window->client_rect().width, 100) << "the minimum size holds";
    window->set_style(platform::Window_style::popup);
    EXPECT_EQ(window->style(), platform::Window_style::popup);
    EXPECT_EQ(window->frame_rect(), window->client_rect()) << "a borderless window has no frame";
}

TEST_F(Sdl_window_test, QuitAndWakeUpArriveFromAnyThread) {
    std::thread poster([this] {
        windows->wake_up();
        windows->post_quit(3);
    });
    // Joining before the first wait means both posts are complete, which fixes their order:
    // wake_up, then quit.
    poster.join();
    platform::Window_event e;
    std::vector<platform::Event_kind> kinds;
    int code = -1;
    // Ends at the quit event or at the first wait that returns false. Without a quit, code stays
    // -1 and the check for 3 fails.
    while (windows->wait_event(e, 200)) {
        kinds.push_back(e.kind);
        if (e.kind == platform::Event_kind::quit) {
            code = e.code;
            break;
        }
    }
    ASSERT_EQ(kinds.size(), 2u);
    EXPECT_EQ(kinds[0], platform::Event_kind::wake_up);
    EXPECT_EQ(code, 3);
    EXPECT_FALSE(windows->poll_event(e));
}

TEST_F(Sdl_window_test, TheCursorCanBeHiddenShapedAndReplaced) {
    windows->set_cursor_visible(false);
    EXPECT_FALSE(windows->cursor_visible());
    windows->set_cursor_visible(true);
    EXPECT_TRUE(windows->cursor_visible());
    windows->set_cursor_shape(platform::Cursor_shape::hand);
    // 16 by 16 pixels at four bytes each, 1024 bytes in all.
    const std::vector<std::uint8_t> arrow(16 * 16 * 4, 0xFF);
    EXPECT_FALSE(windows->set_cursor_image(nullptr, 16, 16, 1, 1));
    windows->set_cursor_image(arrow.data(), 16, 16, 1, 1); // the dummy driver may refuse colour cursors
}

TEST_F(Sdl_window_test, ClipboardTextIsGivenOrSilentlyRefused) {
    // The dummy driver has no clipboard owner: the call must neither fail loudly nor crash.
    windows->set_clipboard_text("0x00ff");
    windows->set_clipboard_text("");
}

TEST(Null_window, RecordsWhatTheFrameAsksAndKeepsFullScreenApart) {
    platform::Null_window_system windows;
    platform::Window_desc desc;
    desc.title = "t";
    desc.x = 10;
    desc.y = 30;
    desc.client_width = 200;
    desc.client_height = 100;
    auto window = windows.create_window(desc);
    // The frame adds 4 at the left, right and bottom and 24 at the top: x 10 - 4 = 6, y 30 - 24 =
    // 6, width 200 + 8 = 208, height 100 + 28 = 128.
    EXPECT_EQ(window->frame_rect(), (platform::Rect{6, 6, 208, 128}));
    const platform::Display_mode mode{800, 600, 60, 32};
    ASSERT_TRUE(window->set_fullscreen(true, &mode));
    EXPECT_EQ(window->client_rect(), (platform::Rect{0, 0, 800, 600}));
    window->set_fullscreen(false, nullptr);
    EXPECT_EQ(window->client_rect(), (platform::Rect{10, 30, 200, 100})) << "the windowed place is kept";
    // Reading the rectangles leaves no entry. Taking the journal also empties it, so the next take
    // holds the clipboard line alone.
    EXPECT_EQ(windows.take_journal(), (std::vector<std::string>{"create_window t 10 30 200 100 overlapped",
                                                                "set_fullscreen 800x600", "set_windowed"}));
    windows.set_clipboard_text("0xabc");
    EXPECT_EQ(windows.clipboard_text, "0xabc");
    EXPECT_EQ(windows.take_journal(), (std::vector<std::string>{"clipboard 0xabc"}));
    EXPECT_TRUE(windows.open_url("https://example.invalid/a"));
    EXPECT_EQ(windows.opened_urls, (std::vector<std::string>{"https://example.invalid/a"}));
    EXPECT_EQ(windows.take_journal(), (std::vector<std::string>{"open_url https://example.invalid/a"}));
}
