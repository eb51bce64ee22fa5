#include "platform/window/Null_window.h"
#include "program/src/driver/Ui_input_source.h"
#include "program/src/app/Ui_wiring.h"
#include "program/src/shell/Config.h"
#include "tests/support/Service_reset.h"
#include "program/src/shell/qorInput_manager.h"
#include "program/src/services/Program_context.h"
#include "qor/core/qorClock.h"
#include "qor/render/Render_hooks.h"
#include "qor/ui/Presentation_host.h"
#include "qor/ui/Ui_host.h"
#include "qor/ui/Ui_input.h"
#include "qor/ui/qorText_box.h"
#include "qor/ui/qorUI_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The program's frame as far as the UI goes: events pumped, the UI's hooks, the input update.
class Ui_wiring_test : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_clocks();
        platform::Window_desc desc;
        desc.client_width = 800;
        desc.client_height = 600;
        window = windows.create_window(desc);
        input_manager.reset(); // an earlier test's devices may be gone
        input_manager.create_devices(&windows.input());
        source = std::make_unique<Shell_ui_input_source>(input_manager, window.get());
        ui_input_source = source.get();
        install_ui_hooks();
        UI_manager.clear_screen();
    }
    void TearDown() override {
        UI_manager.clear_screen();
        reset_program_services();
        reset_message_log();
        reset_ui_host();
        reset_presentation_host();
        ui_input_source = nullptr;
        input_manager.release_devices();
        input_manager.reset();
    }
    void push_text(const char* text) {
        platform::Window_event e;
        e.kind = platform::Event_kind::text_input;
        e.text = text;
        windows.push_event(e);
    }
    void push_key(int scancode, bool down) {
        platform::Window_event e;
        e.kind = down ? platform::Event_kind::key_down : platform::Event_kind::key_up;
        e.scancode = scancode;
        windows.push_event(e);
    }
    void frame() {
        platform::Window_event e;
        while (windows.poll_event(e)) {
        }
        UI_manager.typed_character = -1;
        UI_manager.flush_queued_messages();
        UI_manager.update_input(*ui_input_source, 0.02f);
        input_manager.update(0.02f);
    }

    platform::Null_window_system windows;
    std::unique_ptr<platform::Window> window;
    std::unique_ptr<Shell_ui_input_source> source;
};

TEST_F(Ui_wiring_test, TextEventsAndEditingKeysReachTheFocusedBox) {
    auto* root = new qorText_box;
    UI_manager.add_root(root);
    root->on_mouse(0x2);
    root->on_mouse(0x10);
    ASSERT_EQ(UI_manager.focused, root);
    push_text("h\xC3\xA9");
    frame(); // the input update takes the text
    frame(); // the UI step hands it to the box
    EXPECT_EQ(std::string(root->display_text.c_str()), "h\xC3\xA9");
    push_key(42, true); // Backspace
    frame();
    push_key(42, false);
    frame();
    EXPECT_EQ(std::string(root->display_text.c_str()), "h");
    push_key(41, true); // Escape commits
    frame();
    frame();
    EXPECT_EQ(root->editing, 0);
    EXPECT_TRUE(root->has_event(0x10000));
}

// What is typed inside one frame reaches the box in the order it was typed: the editing keys act where
// they were pressed among the text, each press once.
TEST_F(Ui_wiring_test, TextAndEditingKeysOfOneFrameReachTheBoxInTheirOrder) {
    constexpr int backspace = 42, enter = 40, escape = 41; // the window's scancodes
    struct Typed {
        const char* text; // or, when null, a press of the key
        int scancode;
    };
    struct Case {
        const char* name;
        bool numeric;
        std::vector<Typed> frame;
        const char* shown;
        bool still_editing;
    };
    const Case cases[] = {
        {"a letter rubbed out before the next", false, {{"a", 0}, {nullptr, backspace}, {"b", 0}}, "b", true},
        {"two Backspaces take two letters",
         false,
         {{"abc", 0}, {nullptr, backspace}, {nullptr, backspace}},
         "a",
         true},
        {"Enter after the text ends the edit with it", false, {{"Wren", 0}, {nullptr, enter}}, "Wren", false},
        {"Escape after a correction",
         false,
         {{"Wrem", 0}, {nullptr, backspace}, {"n", 0}, {nullptr, escape}},
         "Wren",
         false},
        {"text after Enter is not the box's",
         false,
         {{"Wren", 0}, {nullptr, enter}, {"x", 0}},
         "Wren",
         false},
        {"a digit rubbed out between two", true, {{"1", 0}, {nullptr, backspace}, {"25", 0}}, "25", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UI_manager.clear_screen();
        auto* box = new qorText_box;
        box->max_length = 28;
        if (c.numeric) {
            box->numeric = 1;
            box->int_min = 0;
            box->int_max = 1000;
        }
        UI_manager.add_root(box);
        box->on_mouse(0x2);
        box->on_mouse(0x10);
        ASSERT_EQ(UI_manager.focused, box);
        box->clear_events();
        for (const Typed& t : c.frame) {
            if (t.text) {
                push_text(t.text);
            } else {
                push_key(t.scancode, true);
                push_key(t.scancode, false);
            }
        }
        frame(); // the input update takes all of it
        frame(); // the UI step hands it to the box
        EXPECT_EQ(std::string(box->display_text.c_str()), c.shown);
        EXPECT_EQ(box->editing != 0, c.still_editing);
        EXPECT_EQ(box->has_event(0x10000), !c.still_editing) << "the edit ends once";
    }
}

TEST_F(Ui_wiring_test, GameMessagesReachTheUiManager) {
    UI_manager.clear_message_log();
    message_log().post_game_message("Menu variables are loaded...", 0xFFFF0000u);
    frame();
    EXPECT_EQ(std::string(UI_manager.log_texts[UI_manager.newest_line].c_str()),
              "Menu variables are loaded...");
    EXPECT_EQ(UI_manager.log_colours[UI_manager.newest_line], 0xFFFF0000u);
}

// The user's aspect-ratio control decides the scaled layout from the next screen clear on; a wide
// screen then takes it.
TEST_F(Ui_wiring_test, TheAspectRatioOptionSwitchesTheScaledLayoutAtTheNextScreenClear) {
    const int kept = config.enable_aspect_ratio_control;
    config.enable_aspect_ratio_control = 1;
    UI_manager.clear_screen();
    for (const int option : {0, 1}) {
        SCOPED_TRACE(option);
        config.enable_aspect_ratio_control = option;
        UI_manager.screen_width = 3840;
        UI_manager.screen_height = 1080;
        UI_manager.screen_ratio = (1080.0f / 3840.0f) / 0.75f;
        EXPECT_EQ(UI_manager.is_scaled_layout(), option == 0) << "unchanged until the screen clears";
        UI_manager.clear_screen();
        EXPECT_EQ(UI_manager.scaled_layout_option, option);
        EXPECT_EQ(UI_manager.is_scaled_layout(), option == 1);
    }
    config.enable_aspect_ratio_control = kept;
}

} // namespace

// A number box (the custom battle's "How many") takes the digits typed on the main keys or the keypad,
// which reach it as text, in their order; a Backspace tapped between two frames takes the last one off.
TEST_F(Ui_wiring_test, DigitsTypedIntoANumberBoxArriveInOrder) {
    auto* root = new qorText_box;
    root->numeric = 1;
    root->int_min = 1;
    root->int_max = 1000;
    root->set_int_value(20);
    UI_manager.add_root(root);
    root->on_mouse(0x2);
    root->on_mouse(0x10);
    ASSERT_EQ(UI_manager.focused, root);
    push_key(42, true);
    push_key(42, false);
    frame();
    frame();
    EXPECT_EQ(std::string(root->display_text.c_str()), "2");
    push_text("5");
    push_text("x");
    push_text("7");
    frame();
    frame();
    EXPECT_EQ(std::string(root->display_text.c_str()), "257");
    EXPECT_EQ(root->int_value, 257);
}
