#include "platform/window/Null_window.h"
#include "program/src/driver/Ui_input_source.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/ui/Ui_input.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorText_box.h"
#include "qor/ui/qorUI_manager.h"
#include "qor/ui/qorWidget_base.h"
#include "program/src/data/Script_variables.h"
#include "tests/program/src/script/script_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Delivery {
    std::string widget;
    unsigned events;
    bool operator==(const Delivery&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Delivery& d) {
    return out << d.widget << ":0x" << std::hex << d.events << std::dec;
}

// What the widgets of a test heard, on the UI manager the step runs on.
struct Recording_ui {
    qorUI_manager& manager = UI_manager;
    std::vector<Delivery> deliveries;
    std::vector<std::string> calls; // clear_events, update, deleted

    Recording_ui() { manager.clear_screen(); }
    // The roots go while the records they write to still exist.
    ~Recording_ui() { manager.clear_screen(); }
    Recording_ui(const Recording_ui&) = delete;
    Recording_ui& operator=(const Recording_ui&) = delete;

    class Recording_widget* add_root(const std::string& name, int type = 0);
};

// A widget that writes down what reaches it and can act as widgets do: drop the focus or stop the
// dispatch when a given event arrives.
class Recording_widget : public qorWidget_base {
  public:
    Recording_widget(Recording_ui& ui, std::string name, int type = 0)
        : ui_(ui), name_(std::move(name)), type_(type) {}
    ~Recording_widget() override { ui_.calls.push_back("deleted " + name_); }

    void clear_events() override { ui_.calls.push_back("clear_events " + name_); }
    int get_widget_type() const override { return type_; }
    bool on_mouse(std::uint32_t events) override {
        ui_.deliveries.push_back({name_, events});
        if (events & drop_focus_on) UI_manager.focused = nullptr;
        if (events & stop_dispatch_on) UI_manager.input_stop = 1;
        return (events & consume_on) != 0;
    }
    void update() override { ui_.calls.push_back("update " + name_); }

    unsigned drop_focus_on = 0;
    unsigned stop_dispatch_on = 0;
    unsigned consume_on = 0; // answered as consumed

  private:
    Recording_ui& ui_;
    std::string name_;
    int type_;
};

Recording_widget* Recording_ui::add_root(const std::string& name, int type) {
    auto* w = new Recording_widget(*this, name, type);
    manager.add_root(w);
    return w;
}

// The message log's newest lines, newest first.
std::vector<std::string> log_lines(int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back(UI_manager.log_texts[(UI_manager.newest_line + i) % ui_message_lines].c_str());
    return out;
}

// The step on the player's road: null window system events, the input manager, the shell's source.
class Ui_input_step_test : public ::testing::Test {
  protected:
    // The clocks start at 0 before the members below read them: the UI state's click timers are set
    // against the clock at construction, and an earlier test may have left it anywhere.
    struct Clocks_at_zero {
        Clocks_at_zero() { reset_clocks(); }
    } clocks_at_zero;

    void SetUp() override {
        // The cursor, the edge pushes and the typing as a program starts: an earlier test may have left them
        // anywhere.
        qorUI_manager& m = UI_manager;
        m.mouse_x = m.mouse_y = m.previous_mouse_x = m.previous_mouse_y = 0.0f;
        m.cursor_x = m.cursor_y = m.previous_cursor_x = m.previous_cursor_y = 0;
        m.push_x = m.push_y = m.push_sum_x = m.push_sum_y = 0;
        m.typed_character = -1;
        m.ime_enabled = 0;
        saved_sensitivity = config.mouse_sensitivity;
        config.mouse_sensitivity = 0.5f;
        platform::Window_desc desc;
        desc.client_width = 800;
        desc.client_height = 600;
        window = windows.create_window(desc);
        input.create_devices(&windows.input());
        source = std::make_unique<Shell_ui_input_source>(input, window.get());
        windows.take_journal();
    }
    void TearDown() override {
        input.release_devices();
        config.mouse_sensitivity = saved_sensitivity;
        reset_clocks();
    }

    void push(platform::Event_kind kind, int x = 0, int y = 0, int dx = 0, int dy = 0, int button = 1) {
        platform::Window_event e;
        e.kind = kind;
        e.x = x;
        e.y = y;
        e.dx = dx;
        e.dy = dy;
        e.button = button;
        windows.push_event(e);
    }
    // One frame as the frame step runs it: events pumped, the clock, the UI step, the input update.
    void frame(float t = 0.02f) {
        platform::Window_event e;
        while (windows.poll_event(e)) {
        }
        Clocks[application_clock] += static_cast<std::int64_t>(t * static_cast<float>(ticks_per_unit));
        UI_manager.update_input(*source, t);
        input.update(t);
    }
    // What reached the widgets, without the move events.
    std::vector<Delivery> clicks() const {
        std::vector<Delivery> out;
        for (const Delivery& d : ui.deliveries)
            if (d.events != ui_mouse_moved) out.push_back(d);
        return out;
    }

    float saved_sensitivity = 0;
    platform::Null_window_system windows;
    std::unique_ptr<platform::Window> window;
    qorInput_manager input;
    std::unique_ptr<Shell_ui_input_source> source;
    Recording_ui ui;
};

TEST_F(Ui_input_step_test, DoubleClicksFollowTheTimerOfTheFirstPress) {
    ui.add_root("top");
    auto click = [&] {
        push(platform::Event_kind::mouse_down, 100, 100);
        push(platform::Event_kind::mouse_up, 100, 100);
    };
    click();
    frame(0.02f);
    frame(0.3f);
    click();
    frame(0.0f);
    frame(0.2f);
    click();
    frame(0.0f);
    // A third press 0.2 s after the second lies 0.5 s after the timer's restart: no double click, since
    // a double click does not restart the timer. The double click follows its press in a call of its own.
    EXPECT_EQ(clicks(), (std::vector<Delivery>{{"top", 0x10},
                                               {"top", 0x8},
                                               {"top", 0x10},
                                               {"top", 0x200},
                                               {"top", 0x8},
                                               {"top", 0x10},
                                               {"top", 0x8}}));
    // Right and middle keep their own timers.
    ui.deliveries.clear();
    for (int i = 0; i < 2; ++i) {
        push(platform::Event_kind::mouse_down, 0, 0, 0, 0, 3);
        push(platform::Event_kind::mouse_up, 0, 0, 0, 0, 3);
        push(platform::Event_kind::mouse_down, 0, 0, 0, 0, 2);
        push(platform::Event_kind::mouse_up, 0, 0, 0, 0, 2);
        frame(0.1f);
    }
    EXPECT_EQ(clicks(), (std::vector<Delivery>{{"top", 0x40},
                                               {"top", 0x20},
                                               {"top", 0x100},
                                               {"top", 0x80},
                                               {"top", 0x40},
                                               {"top", 0x400},
                                               {"top", 0x20},
                                               {"top", 0x100},
                                               {"top", 0x800},
                                               {"top", 0x80}}));
}

// A press soon after a click elsewhere still reaches a text box as a press: the box takes the focus (and
// clears its placeholder), and a second quick press outside commits it. With the double click in the same
// word as the press, the box never heard either press.
TEST_F(Ui_input_step_test, APressSoonAfterAnotherStillFocusesAndCommitsATextBox) {
    auto* root = new qorContainer_widget;
    root->set_size(1.0f, 0.75f);
    auto* box = new qorText_box;
    box->set_position(0.5f, 0.5f);
    box->set_size(0.3f, 0.05f);
    box->set_text(qorString("Enter your name here"));
    box->clear_on_first_click = 1;
    root->add_child(box);
    UI_manager.add_root(root);
    frame();
    auto press_at = [&](float ux, float uy, float t) {
        const int x = static_cast<int>(ux * 800), y = static_cast<int>((0.75f - uy) / 0.75f * 600);
        push(platform::Event_kind::mouse_move, x, y);
        frame(0.0f);
        push(platform::Event_kind::mouse_down, x, y);
        push(platform::Event_kind::mouse_up, x, y);
        frame(t);
    };
    press_at(0.1f, 0.1f, 0.1f);    // a click on nothing
    press_at(0.65f, 0.525f, 0.1f); // 0.1 s later, on the box
    EXPECT_EQ(UI_manager.focused, box);
    EXPECT_EQ(box->editing, 1);
    EXPECT_TRUE(box->display_text.is_empty()) << "the placeholder cleared by the first click";
    frame(1.0f);
    press_at(0.65f, 0.525f, 0.1f);
    press_at(0.1f, 0.1f, 0.1f); // outside, 0.1 s after the last press
    EXPECT_EQ(box->editing, 0) << "a click outside commits";
    EXPECT_EQ(UI_manager.focused, nullptr);
    UI_manager.clear_screen();
}

TEST_F(Ui_input_step_test, AMoveBeforeAPressIsSentFirst) {
    ui.add_root("top");
    push(platform::Event_kind::mouse_move, 400, 300, 5, -3);
    push(platform::Event_kind::mouse_down, 400, 300);
    frame();
    EXPECT_EQ(ui.deliveries, (std::vector<Delivery>{{"top", 0x1}, {"top", 0x1}, {"top", 0x10}}))
        << "the cursor's move, the gathered movement, then the press";
    EXPECT_FLOAT_EQ(UI_manager.mouse_x, 0.5f);
    EXPECT_FLOAT_EQ(UI_manager.mouse_y, 0.375f);
    EXPECT_EQ(input.mouse_moved_x, 5);
    EXPECT_EQ(input.mouse_moved_y, -3);
    ui.deliveries.clear();
    push(platform::Event_kind::mouse_move, 410, 300, 10, 0);
    frame();
    EXPECT_EQ(ui.deliveries, (std::vector<Delivery>{{"top", 0x1}, {"top", 0x1}}))
        << "movement after the last button is sent at the end";
    EXPECT_EQ(UI_manager.previous_cursor_x, 400);
    EXPECT_EQ(UI_manager.cursor_x, 410);
}

// Scripts read the cursor where the UI's input step put it after the mouse moved: x across the 800
// pixels, y up the 0.75 of the UI plane from the bottom row, z 0.
TEST_F(Ui_input_step_test, AScriptReadsTheCursorWhereTheMouseMoved) {
    ui.add_root("top");
    struct Move {
        int x, y;         // client pixels, y down
        float ui_x, ui_y; // the register's origin afterwards
    };
    const Move moves[] = {{200, 150, 0.25f, 0.5625f}, {600, 450, 0.75f, 0.1875f}, {0, 0, 0.0f, 0.75f}};
    for (const Move& m : moves) {
        push(platform::Event_kind::mouse_move, m.x, m.y, 1, 1);
        frame();
        position_registers()[5].o = {9.0f, 9.0f, 9.0f, 1.0f};
        Statement_block block;
        load_ops(block, {{op_store_cursor_position, {5}}});
        EXPECT_TRUE(block.run(0));
        EXPECT_FLOAT_EQ(position_registers()[5].o.x, m.ui_x) << m.x;
        EXPECT_FLOAT_EQ(position_registers()[5].o.y, m.ui_y) << m.y;
        EXPECT_FLOAT_EQ(position_registers()[5].o.z, 0.0f);
    }
    position_registers()[5] = qorFrame{};
}

TEST_F(Ui_input_step_test, PushingAgainstTheRightEdgeGrowsTheSumUntilTheCursorLeaves) {
    ui.add_root("top");
    push(platform::Event_kind::mouse_move, 799, 300, 5, 0);
    frame();
    EXPECT_EQ(UI_manager.push_x, 0) << "the push uses last frame's movement";
    std::vector<int> sums;
    for (int i = 0; i < 3; ++i) {
        push(platform::Event_kind::mouse_move, 799, 300, 5, 0);
        frame();
        EXPECT_EQ(UI_manager.push_x, 5);
        sums.push_back(UI_manager.push_sum_x);
    }
    EXPECT_EQ(sums, (std::vector<int>{5, 10, 15}));
    push(platform::Event_kind::mouse_move, 400, 300, -399, 0);
    frame();
    frame();
    EXPECT_EQ(UI_manager.push_x, 0);
    EXPECT_EQ(UI_manager.push_sum_x, 0) << "off the edge the sum starts again";

    // The bottom edge: moving down pushes with the opposite sign.
    push(platform::Event_kind::mouse_move, 400, 599, 0, 4);
    frame();
    push(platform::Event_kind::mouse_move, 400, 599, 0, 4);
    frame();
    EXPECT_EQ(UI_manager.push_y, -4);
    EXPECT_EQ(UI_manager.push_sum_y, -4);
}

TEST_F(Ui_input_step_test, FocusRoutesEventsExceptMovesUnlessItIsAScrollBar) {
    Recording_widget* top = ui.add_root("top");
    Recording_widget box(ui, "text box", 4);
    UI_manager.focused = &box;
    push(platform::Event_kind::mouse_move, 10, 10, 3, 3);
    push(platform::Event_kind::mouse_down, 10, 10);
    frame();
    EXPECT_EQ(ui.deliveries, (std::vector<Delivery>{{"top", 0x1}, {"top", 0x1}, {"text box", 0x10}}));

    ui.deliveries.clear();
    Recording_widget bar(ui, "bar", ui_widget_type_scroll_bar);
    UI_manager.focused = &bar;
    push(platform::Event_kind::mouse_move, 20, 20, 3, 3);
    frame();
    EXPECT_EQ(ui.deliveries, (std::vector<Delivery>{{"bar", 0x1}, {"bar", 0x1}}));

    // A widget that lets the focus go while handling an event passes it on to the top root.
    ui.deliveries.clear();
    bar.drop_focus_on = 0x8;
    push(platform::Event_kind::mouse_up, 20, 20);
    frame();
    EXPECT_EQ(clicks(), (std::vector<Delivery>{{"bar", 0x8}, {"top", 0x8}}));
    EXPECT_EQ(UI_manager.focused, nullptr);

    // Typed characters go to the focused widget only.
    ui.deliveries.clear();
    UI_manager.typed_character = 'a';
    frame();
    EXPECT_TRUE(clicks().empty()) << "nothing has the focus";
    UI_manager.focused = &box;
    frame();
    EXPECT_EQ(clicks(), (std::vector<Delivery>{{"text box", 0x1000}}));
    UI_manager.focused = nullptr;
    (void)top;
}

TEST_F(Ui_input_step_test, TriggersAndButtonAClickLikeTheMouse) {
    ui.add_root("top");
    platform::Null_input_devices& pad = windows.input();
    pad.gamepad_connected = true;
    frame();
    pad.gamepad.right_trigger = 200;
    frame(); // the input update sees it
    frame(); // the step clicks
    frame();
    pad.gamepad.right_trigger = 10;
    frame();
    frame();
    pad.gamepad.left_trigger = 255;
    frame();
    frame();
    pad.gamepad.left_trigger = 0;
    frame();
    frame();
    pad.gamepad.buttons = platform::gamepad_a;
    frame();
    frame();
    pad.gamepad.buttons = 0;
    frame();
    frame();
    EXPECT_EQ(clicks(),
              (std::vector<Delivery>{
                  {"top", 0x10}, {"top", 0x8}, {"top", 0x40}, {"top", 0x20}, {"top", 0x10}, {"top", 0x8}}));
    EXPECT_FALSE(input.right_trigger_clicking);
}

// A press a widget consumed is listed once for the battle's input, which leaves it alone; presses the
// widgets let through are not.
TEST_F(Ui_input_step_test, PressesAWidgetConsumedAreListedOnce) {
    Recording_widget* top = ui.add_root("top");
    top->consume_on = ui_left_pressed | ui_right_pressed;
    platform::Null_input_devices& pad = windows.input();
    pad.gamepad_connected = true;
    frame();
    push(platform::Event_kind::mouse_down, 10, 10, 0, 0, 1);
    push(platform::Event_kind::mouse_up, 10, 10, 0, 0, 1);
    push(platform::Event_kind::mouse_down, 10, 10, 0, 0, 1);
    push(platform::Event_kind::mouse_down, 10, 10, 0, 0, 2);
    frame();
    EXPECT_EQ(input.consumed_keys, (std::vector<std::int32_t>{224})) << "the middle press went through";
    input.consumed_keys.clear();
    top->consume_on = ui_left_pressed;
    pad.gamepad.right_trigger = 200;
    frame();
    frame();
    EXPECT_EQ(input.consumed_keys, (std::vector<std::int32_t>{253}));
    input.consumed_keys.clear();
    pad.gamepad.left_trigger = 255;
    frame();
    frame();
    EXPECT_TRUE(input.consumed_keys.empty()) << "the right-button press the left trigger makes went through";
}

TEST_F(Ui_input_step_test, TheRightStickSteersTheCursor) {
    ui.add_root("top");
    push(platform::Event_kind::mouse_move, 400, 300);
    frame();
    platform::Null_input_devices& pad = windows.input();
    pad.gamepad_connected = true;
    pad.gamepad.right_x = 30000; // 0.5 x 30000 / 3000 = 5 pixels right
    pad.gamepad.right_y = 12000; // 2 pixels up
    frame();
    windows.take_journal();
    ui.deliveries.clear();
    frame();
    EXPECT_EQ(ui.deliveries, (std::vector<Delivery>{{"top", 0x1}, {"top", 0x1}}));
    // y moves by the movement over the client height in UI units (0.75 high): 2 pixels become 2.67.
    EXPECT_EQ(windows.take_journal(), (std::vector<std::string>{"set_cursor_position 405 297"}));
    EXPECT_EQ(input.mouse_moved_x, 5);
    EXPECT_EQ(input.mouse_moved_y, -2);
    EXPECT_EQ(windows.input().cursor_x(), 405);
    // Pushed into the corner it stays on the client area.
    pad.gamepad.right_x = 32767;
    pad.gamepad.right_y = 0;
    for (int i = 0; i < 100; ++i)
        frame();
    EXPECT_FLOAT_EQ(UI_manager.mouse_x, 1.0f);
    EXPECT_LE(windows.input().cursor_x(), 800);
}

TEST_F(Ui_input_step_test, TextEntrySwitchesTheInputMethod) {
    UI_manager.ime_enabled = 1;
    frame();
    frame();
    UI_manager.ime_enabled = 0;
    frame();
    EXPECT_EQ(windows.take_journal(), (std::vector<std::string>{"start_text_input", "stop_text_input"}));
}

TEST_F(Ui_input_step_test, ClosingTheTopRootTellsItDeletesItAndDropsTheRestOfTheFrame) {
    Recording_widget* below = ui.add_root("below");
    Recording_widget* top = ui.add_root("top");
    UI_manager.close_top_root = 1;
    frame();
    EXPECT_EQ(ui.deliveries.back(), (Delivery{"top", 0x20000}));
    ASSERT_EQ(UI_manager.roots.size(), 1u);
    EXPECT_EQ(UI_manager.roots.back(), below);
    EXPECT_EQ(UI_manager.close_top_root, 0);
    EXPECT_EQ(UI_manager.input_stop, 1);
    EXPECT_NE(std::find(ui.calls.begin(), ui.calls.end(), "deleted top"), ui.calls.end());
    (void)top;

    // The focused widget hears of it first, and the root too when it let the focus go.
    ui.deliveries.clear();
    Recording_widget box(ui, "box", 4);
    box.drop_focus_on = 0x20000;
    UI_manager.focused = &box;
    UI_manager.close_top_root_widget();
    EXPECT_EQ(ui.deliveries, (std::vector<Delivery>{{"box", 0x20000}, {"below", 0x20000}}));
    EXPECT_TRUE(UI_manager.roots.empty());

    // A widget that closes a screen stops the frame's remaining events.
    ui.deliveries.clear();
    Recording_widget* screen = ui.add_root("screen");
    screen->stop_dispatch_on = 0x10;
    push(platform::Event_kind::mouse_down, 5, 5);
    push(platform::Event_kind::mouse_up, 5, 5);
    frame();
    EXPECT_EQ(clicks(), (std::vector<Delivery>{{"screen", 0x10}}));
}

TEST_F(Ui_input_step_test, TimersMessagesScreenTextAndTheWidgetsUpdate) {
    qorUI_manager& m = UI_manager;
    ui.add_root("a");
    ui.add_root("b");
    m.add_delayed_message(qorString("later"), 0xFF00FF00u, 0.05f);
    m.add_delayed_message(qorString("much later"), 1u, 10.0f);
    m.show_screen_text(qorString("hello"), 0xffffffffu, 0.05f);
    m.tooltip_shown_this_frame = 1;
    m.fade = 0.003f;
    m.log_scroll = 0.001f;
    m.log_ages[3] = 1.0f;
    frame(0.02f);
    EXPECT_EQ(m.tooltip_shown_this_frame, 0);
    EXPECT_FLOAT_EQ(m.fade, 0.001f);
    EXPECT_FLOAT_EQ(m.log_ages[3], 1.02f);
    EXPECT_FLOAT_EQ(m.log_scroll, 0.0f) << "falls 0.1 a second, never below 0";
    EXPECT_FLOAT_EQ(m.animation_clocks[31], 0.02f);
    EXPECT_EQ(m.delayed_texts.size(), 2u);
    EXPECT_EQ(m.screen_text_visible, 1);
    const std::vector<std::string> expected_calls = {"clear_events b", "update a", "update b"};
    EXPECT_EQ(ui.calls, expected_calls) << "the top root's events are cleared, every root updates in order";
    frame(0.02f);
    frame(0.02f);
    EXPECT_EQ(log_lines(1), (std::vector<std::string>{"later"}));
    EXPECT_EQ(m.log_colours[m.newest_line], 0xFF00FF00u);
    EXPECT_EQ(m.delayed_texts.size(), 1u);
    EXPECT_EQ(m.screen_text_visible, 0) << "the screen text's time has passed";
    EXPECT_FALSE(m.screen_text_running);
    EXPECT_FLOAT_EQ(m.fade, 0.0f);
}

TEST_F(Ui_input_step_test, WheelMovementIsTheFramesSum) {
    ui.add_root("top");
    push(platform::Event_kind::mouse_wheel, 0, 0, 0, 1);
    push(platform::Event_kind::mouse_wheel, 0, 0, 0, 2);
    frame();
    EXPECT_EQ(UI_manager.wheel_sum, 3 * platform::wheel_notch);
    frame();
    EXPECT_EQ(UI_manager.wheel_sum, 0);
}

} // namespace
