/*
 * Runs the ImGui dialog backend on a real SDL window and checks that a click in the system queue
 * comes back as a dialog result. The client drives itself: its form() counts the calls and pushes
 * the click, handle() turns the button's action into a result, and ended() hands that result to
 * run_modal(), which returns it. The other test needs no display, since it passes a window system
 * that cannot create windows and expects a null backend with an error text.
 */
#include "platform/dialogs/Dialog.h"

#include "tests/support/Test_display.h"

#include <SDL.h>
#include <gtest/gtest.h>

using namespace platform;

SORV_GL_LEAK_SUPPRESSIONS

namespace {

// Clicks its own button through the system's event queue once the window has drawn a few frames; gives
// up after many frames so a broken backend fails instead of hanging.
class Self_clicking_client : public Dialog_client {
  public:
    Self_clicking_client() {
        form_.title = "Test dialog";
        form_.width = 320;
        form_.height = 200;
        form_.controls.push_back({7, Dialog_control_kind::button, "Go", {20, 110, 230, 40}});
        auto picture = std::make_shared<Dialog_image>();
        picture->width = 2;
        picture->height = 2;
        // Two by two pixels of four bytes each make the 16 bytes.
        picture->rgba.assign(16, 200);
        Dialog_control image{8, Dialog_control_kind::picture, "", {260, 10, 40, 40}};
        image.image = picture;
        form_.controls.push_back(image);
    }
    const Dialog_form& form() const override {
        // The counter passes 5 once, so the click is pushed once. It has to be mutable because
        // form() is const.
        if (++frames_ == 5) {
            SDL_Window* window = SDL_GL_GetCurrentWindow();
            // The point is the centre of the button: 20 + 230 / 2 = 135 and 110 + 40 / 2 = 130.
            if (window) push_click(SDL_GetWindowID(window), 135, 130);
        }
        return form_;
    }
    void handle(const Dialog_action& action) override {
        if (action.kind == Dialog_action_kind::pressed && action.control == 7) result_ = 5;
    }
    bool ended(int& result) const override {
        // Past 600 calls the result is -99 whatever handle() stored, and being non-zero it ends
        // the dialog, so the test fails on the value.
        result = frames_ > 600 ? -99 : result_;
        return result != 0;
    }

  private:
    // The motion goes first so that the pointer is already over the button when the press and
    // release arrive.
    static void push_click(Uint32 window_id, int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = window_id;
        e.motion.x = x;
        e.motion.y = y;
        SDL_PushEvent(&e);
        for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
            // SDL_Event is a union, so it is cleared before the button fields are filled;
            // otherwise bytes of the previous event would remain in it.
            e = SDL_Event{};
            e.type = type;
            e.button.windowID = window_id;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.button.x = x;
            e.button.y = y;
            SDL_PushEvent(&e);
        }
    }

    Dialog_form form_;
    mutable int frames_ = 0;
    int result_ = 0;
};

} // namespace

TEST(Imgui_dialog_backend, ShowsTheFormInItsOwnWindowAndDeliversAClick) {
    SORV_SKIP_WITHOUT_DISPLAY();
    std::string error;
    Window_system* windows = test_display::sdl_windows(error);
    ASSERT_NE(windows, nullptr) << error;
    std::unique_ptr<Dialog_backend> backend = create_imgui_dialog_backend(*windows, &error);
    ASSERT_NE(backend, nullptr) << error;
    Self_clicking_client client;
    EXPECT_EQ(backend->run_modal(client), 5);
    EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr) << "the dialog's context is gone with its window";
}

TEST(Imgui_dialog_backend, NeedsAWindowSystemWithOpenGlWindows) {
    // Only the refusal to create a window matters here; the other overrides exist because the
    // class could not be instantiated without them.
    struct No_windows : Window_system {
        const char* name() const override { return "null"; }
        std::vector<Display_info> displays() override { return {}; }
        Frame_extents frame_extents(Window_style) override { return {}; }
        std::unique_ptr<Window> create_window(const Window_desc&) override { return nullptr; }
        bool poll_event(Window_event&) override { return false; }
        bool wait_event(Window_event&, int) override { return false; }
        void post_quit(int) override {}
        void wake_up() override {}
        void set_cursor_visible(bool) override {}
        bool cursor_visible() const override { return true; }
        void set_cursor_shape(Cursor_shape) override {}
        bool set_cursor_image(const std::uint8_t*, int, int, int, int) override { return false; }
        void set_clipboard_text(const std::string&) override {}
    } windows;
    std::string error;
    EXPECT_EQ(create_imgui_dialog_backend(windows, &error), nullptr);
    EXPECT_FALSE(error.empty());
}
