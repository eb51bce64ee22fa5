// The dialogs inside the game window, laid out without a renderer: the events they take, the actions
// their logic hears, the frames kept for drawing, modal dialogs that end.
#include "platform/dialogs/Dialog_layer.h"
#include "platform/dialogs/Dialog_menu.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace platform;

namespace {

class Recording_client : public Dialog_client {
  public:
    // The single button, id 7, covers the whole 200 by 100 form, so a click well inside the dialog
    // lands on it wherever the form is placed.
    Recording_client() {
        form_.title = "Tools";
        form_.width = 200;
        form_.height = 100;
        form_.controls.push_back({7, Dialog_control_kind::button, "Go", {0, 0, 200, 100}});
    }
    const Dialog_form& form() const override { return form_; }
    void handle(const Dialog_action& action) override { actions.push_back(action); }
    // Zero means still running, so a test ends the dialog by setting end_with to a non-zero
    // number.
    bool ended(int& result) const override {
        result = end_with;
        return end_with != 0;
    }
    std::vector<Dialog_action> actions;
    int end_with = 0;

  private:
    Dialog_form form_;
};

Window_event mouse(Event_kind kind, int x, int y) {
    Window_event e;
    e.kind = kind;
    e.x = x;
    e.y = y;
    e.button = 1;
    return e;
}

class Dialog_layer_test : public testing::Test {
  protected:
    Dialog_layer layer;
    Recording_client client;
    // The client is added at 50, 40 but not shown, so a test that wants it on screen calls show()
    // first. Its form then reaches to about 250, 140, which is where the coordinates used below
    // come from.
    void SetUp() override {
        layer.build_without_renderer();
        layer.add(client, 50, 40);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            layer.build_frame(640, 480, 1.0f / 60.0f);
    }
};

TEST_F(Dialog_layer_test, AHiddenDialogTakesNothingAndBuildsNothing) {
    // The point 100, 100 lies where the dialog would stand if it were shown, so the refusal comes
    // from its being hidden and not from a miss.
    EXPECT_FALSE(layer.feed(mouse(Event_kind::mouse_down, 100, 100)));
    frames(2);
    EXPECT_EQ(layer.frame_list_count(), 0);
    EXPECT_FALSE(layer.wants_mouse());
}

TEST_F(Dialog_layer_test, TheMouseOverADialogIsTheDialogsAndAClickReachesItsLogic) {
    layer.show(client, true);
    EXPECT_TRUE(layer.is_shown(client));
    frames(2);
    EXPECT_GT(layer.frame_list_count(), 0);
    // Far from the dialog the game keeps the mouse.
    layer.feed(mouse(Event_kind::mouse_move, 600, 450));
    // The frame between the move and the press lets the layer work out what lies under the new
    // pointer position before it is asked who gets the press.
    frames(1);
    EXPECT_FALSE(layer.feed(mouse(Event_kind::mouse_down, 600, 450)));
    layer.feed(mouse(Event_kind::mouse_up, 600, 450));
    // Over the button, inside the window.
    layer.feed(mouse(Event_kind::mouse_move, 150, 110));
    frames(2);
    EXPECT_TRUE(layer.wants_mouse());
    EXPECT_TRUE(layer.feed(mouse(Event_kind::mouse_down, 150, 110)));
    frames(1);
    // A release always reaches the game as well.
    EXPECT_FALSE(layer.feed(mouse(Event_kind::mouse_up, 150, 110)));
    frames(2);
    // This must stop the test when the list is empty, because front() on an empty vector is
    // undefined.
    ASSERT_FALSE(client.actions.empty());
    EXPECT_EQ(client.actions.front(), Dialog_action(Dialog_action_kind::pressed, 7));
    layer.show(client, false);
    frames(1);
    EXPECT_EQ(layer.frame_list_count(), 0);
}

TEST_F(Dialog_layer_test, AModalDialogGoesWhenItsLogicEnds) {
    auto owned = std::make_unique<Recording_client>();
    // The raw pointer is taken before the move, since owned is empty afterwards and the layer
    // holds the object. The test uses it last to set end_with, before the frame that closes the
    // dialog.
    Recording_client* modal = owned.get();
    layer.open_modal(std::move(owned));
    EXPECT_TRUE(layer.modal_open());
    frames(2); // a new window is laid out unseen in its first frame
    EXPECT_GT(layer.frame_list_count(), 0);
    modal->end_with = 1;
    // No input is fed here: building a frame is enough for the layer to ask ended() and drop the
    // modal dialog.
    frames(1);
    EXPECT_FALSE(layer.modal_open());
}

class Recording_menu_bar : public Dialog_menu_bar {
  public:
    bool shown() const override { return on; }
    std::vector<Dialog_menu_item> menus() const override {
        return {{"View", 0, false, {{"First", 11, false, {}}, {"Second", 12, true, {}}}}};
    }
    void command(int id) override { commands.push_back(id); }
    bool on = true;
    std::vector<int> commands;
};

TEST_F(Dialog_layer_test, AMenuBarShowsWhileItSaysSoAndItsCommandsReachItsLogic) {
    Recording_menu_bar bar;
    layer.set_menu_bar(&bar);
    // The bar stays registered while it is off. Turning it on later needs no second
    // set_menu_bar(), because the layer follows shown() as frames are built.
    bar.on = false;
    frames(2);
    EXPECT_EQ(layer.frame_list_count(), 0);
    EXPECT_FALSE(layer.feed(mouse(Event_kind::mouse_down, 15, 8)));
    layer.feed(mouse(Event_kind::mouse_up, 15, 8));
    bar.on = true;
    frames(2);
    EXPECT_GT(layer.frame_list_count(), 0);
    // Each event gets a frame of its own, so the pointer is in place before the press and the
    // press is seen before the release. The two frames at the end give a menu that has just opened
    // time to be laid out before the next click.
    auto click = [&](int x, int y) {
        layer.feed(mouse(Event_kind::mouse_move, x, y));
        frames(1);
        layer.feed(mouse(Event_kind::mouse_down, x, y));
        frames(1);
        layer.feed(mouse(Event_kind::mouse_up, x, y));
        frames(2);
    };
    click(15, 8); // "View" opens
    EXPECT_TRUE(bar.commands.empty());
    click(30, 56); // its second entry
    // Comparing the whole list also shows that opening "View" sent no command and that the entry
    // sent its id, 12, just once.
    EXPECT_EQ(bar.commands, std::vector<int>{12});
    // The bar is a local that dies before the fixture's layer, so the layer must let go of the
    // pointer first.
    layer.set_menu_bar(nullptr);
}

// A run stopped in the debugger keeps its window alone alive: the other dialogs and the menu bar are
// neither drawn nor heard.
TEST_F(Dialog_layer_test, AFrameOfOneDialogDrawsAndHearsOnlyIt) {
    Recording_client other;
    Recording_menu_bar bar;
    layer.set_menu_bar(&bar);
    // At 350 with a width of 200 this dialog spans 350 to 550, clear of the first one at 50 to
    // 250. The clicks at x 150 and 450 below each fall 100 to the right of their dialog's left
    // edge.
    layer.add(other, 350, 40);
    layer.show(client, true);
    layer.show(other, true);
    frames(2);
    const int all = layer.frame_list_count();
    auto only = [&](int n) {
        for (int i = 0; i < n; ++i)
            layer.build_frame_only(client, 640, 480, 1.0f / 60.0f);
    };
    only(2);
    EXPECT_LT(layer.frame_list_count(), all);
    EXPECT_GT(layer.frame_list_count(), 0);
    for (const int x : {150, 450}) {
        layer.feed(mouse(Event_kind::mouse_move, x, 110));
        only(1);
        layer.feed(mouse(Event_kind::mouse_down, x, 110));
        only(1);
        layer.feed(mouse(Event_kind::mouse_up, x, 110));
        only(2);
    }
    // Both dialogs were clicked, yet one action arrived in total: the click at 150 reached client,
    // and the one at 450 reached nobody.
    EXPECT_EQ(client.actions.size(), 1u);
    EXPECT_TRUE(other.actions.empty());
    layer.remove(other);
    layer.set_menu_bar(nullptr);
}

// Menu captions are written with their key letter marked and their shortcut after a tab.
TEST(Menu_caption, KeyLetterMarksGoAndTheShortcutStandsApart) {
    // A single & is dropped even inside a word, so "Exi&t" gives "Exit", while a doubled one
    // leaves one & in the label. Without a tab the shortcut is empty.
    const struct {
        const char* caption;
        const char* label;
        const char* shortcut;
    } cases[] = {{"&Go/stop\tEnter", "Go/stop", "Enter"},
                 {"Exi&t", "Exit", ""},
                 {"Salt && pepper", "Salt & pepper", ""},
                 {"&Change device...\tF2", "Change device...", "F2"},
                 {"View", "View", ""},
                 {"", "", ""}};
    for (const auto& c : cases) {
        const platform::Menu_caption split = platform::split_menu_caption(c.caption);
        EXPECT_EQ(split.label, c.label) << c.caption;
        EXPECT_EQ(split.shortcut, c.shortcut) << c.caption;
    }
}

} // namespace
