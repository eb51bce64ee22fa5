/*
 * Drives the ImGui drawing of dialog forms without a window and checks the actions it reports.
 * Tests feed window events to the input object; the fixture's frame then passes them to ImGui,
 * draws the form and returns the actions of that frame. The form is the model and drawing does not
 * apply the user's changes to it, so a test writes a new text or check state back itself, as the
 * owner of a dialog would. Some tests look into ImGui's internals for the place of popups and
 * tabs, or into the draw data for colours. One separate test checks the glyph ranges of the
 * scripts.
 */
#include "platform/dialogs/Dialog_imgui.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdint>

using namespace platform;

namespace {

// A headless ImGui context: frames are laid out and their input handled, nothing is drawn.
class Imgui_form : public testing::Test {
  protected:
    void SetUp() override {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // Without a settings file no window state is loaded or saved, so the tests do not
        // influence each other through the disk.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(640, 480);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        // Asking for the texture builds the font atlas, which ImGui needs before the first frame
        // and which no renderer does here.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);

        // Rectangles are x, y, width, height: Play covers y 110 to 150 and Cancel y 190 to 230,
        // which leaves a gap around y 170 for the clicks between them.
        form.controls.push_back({1029, Dialog_control_kind::button, "Play", {20, 110, 230, 40}});
        form.controls.push_back({1131, Dialog_control_kind::button, "Cancel", {20, 190, 230, 40}});
        Dialog_control list{1056, Dialog_control_kind::drop_down_list, "", {180, 28, 410, 10}};
        // The second values run against the row order, so a test can tell a reported row from the
        // item's own value.
        list.items = {{"C", 2}, {"B", 1}, {"A", 0}};
        list.selected = 1;
        form.controls.push_back(list);
    }
    void TearDown() override { ImGui::DestroyContext(context_); }

    std::vector<Dialog_action> frame() {
        // Must come before NewFrame, which is where ImGui takes in the input queued for it.
        input.begin_frame();
        ImGui::NewFrame();
        std::vector<Dialog_action> actions;
        draw_form(form, actions);
        // Ends the frame and leaves the draw data that the swatch test reads.
        ImGui::Render();
        return actions;
    }
    // One event object is reused, so the press and the release carry the position of the move. All
    // three are fed without a frame in between.
    void click(int x, int y) {
        Window_event e;
        e.kind = Event_kind::mouse_move;
        e.x = x;
        e.y = y;
        input.feed(e);
        e.kind = Event_kind::mouse_down;
        e.button = 1;
        input.feed(e);
        e.kind = Event_kind::mouse_up;
        input.feed(e);
    }
    // Actions of a few frames after a click, so that press and release both reach ImGui.
    std::vector<Dialog_action> click_and_settle(int x, int y) {
        // Lays the form out once, so the click meets windows and controls ImGui already knows.
        frame();
        click(x, y);
        std::vector<Dialog_action> all;
        for (int i = 0; i < 3; ++i) {
            const auto actions = frame();
            all.insert(all.end(), actions.begin(), actions.end());
        }
        return all;
    }

    Dialog_form form;
    Dialog_input input;

  private:
    ImGuiContext* context_ = nullptr;
};

} // namespace

TEST_F(Imgui_form, ClickBetweenTwoFramesPressesTheButtonUnderTheMouseOnce) {
    // A button has no item to report, hence the -1.
    EXPECT_EQ(click_and_settle(135, 130),
              (std::vector<Dialog_action>{{Dialog_action_kind::pressed, 1029, -1}}));
    EXPECT_EQ(click_and_settle(135, 210),
              (std::vector<Dialog_action>{{Dialog_action_kind::pressed, 1131, -1}}));
    EXPECT_TRUE(click_and_settle(135, 170).empty()) << "between the buttons";

    // The same point that pressed Play above now gives nothing.
    form.find(1029)->visible = false;
    EXPECT_TRUE(click_and_settle(135, 130).empty()) << "a hidden button cannot be pressed";
}

TEST_F(Imgui_form, DropDownListOpensAndReportsTheItemPicked) {
    EXPECT_TRUE(click_and_settle(300, 38).empty());
    // The name ImGui gives its first-level combo popup; the lookup depends on that internal name.
    ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->Active) << "the list is open";
    const ImGuiStyle& style = ImGui::GetStyle();
    const float row = ImGui::GetFontSize() + style.ItemSpacing.y;
    // Two full rows down plus half a line reaches the middle of the third row. With a font size of
    // 13 and a spacing of 4, a row is 17 and the point lies 40.5 below the start.
    const float third_row_y = popup->DC.CursorStartPos.y + 2 * row + ImGui::GetFontSize() / 2;
    // The action carries the row, 2, and not the 0 stored with the item "A".
    EXPECT_EQ(click_and_settle(static_cast<int>(popup->Pos.x + 30), static_cast<int>(third_row_y)),
              (std::vector<Dialog_action>{{Dialog_action_kind::selection_made, 1056, 2}}));
}

TEST_F(Imgui_form, CloseRequestsAndEscapeAreReported) {
    Window_event e;
    e.kind = Event_kind::close;
    // The answer of feed tells whether the event asks to close the dialog: true for the close
    // event and for Escape going down, false for its release and for another key.
    EXPECT_TRUE(input.feed(e));
    e.kind = Event_kind::key_down;
    e.scancode = scancode_escape;
    EXPECT_TRUE(input.feed(e));
    e.kind = Event_kind::key_up;
    EXPECT_FALSE(input.feed(e));
    e.kind = Event_kind::key_down;
    e.scancode = scancode_space;
    EXPECT_FALSE(input.feed(e));
}

TEST_F(Imgui_form, EscapeWithTheListOpenClosesTheListNotTheDialog) {
    EXPECT_TRUE(click_and_settle(300, 38).empty());
    ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->Active) << "the list is open";
    Window_event e;
    e.kind = Event_kind::key_down;
    e.scancode = scancode_escape;
    // While a list is open Escape belongs to ImGui, so feed answers false. The frames that follow
    // let ImGui see the press and the release; only then is the list gone and the same key closes
    // the dialog again.
    EXPECT_FALSE(input.feed(e)) << "the dialog stays";
    frame();
    e.kind = Event_kind::key_up;
    input.feed(e);
    frame();
    frame();
    EXPECT_FALSE(popup->Active) << "the list closed";
    EXPECT_TRUE(frame().empty()) << "nothing was picked";
    e.kind = Event_kind::key_down;
    EXPECT_TRUE(input.feed(e)) << "with no list open, Escape closes the dialog";
}

TEST(Dialog_fonts, EveryScriptCoversItsOwnLetters) {
    // One letter of each script's own alphabet, as a sample of its range.
    const struct {
        Dialog_script script;
        ImWchar letter;
    } cases[] = {
        {Dialog_script::latin, 0x00E9},
        {Dialog_script::central_european, 0x0142},
        {Dialog_script::cyrillic, 0x0436},
        {Dialog_script::greek, 0x03BB},
        {Dialog_script::baltic, 0x016B},
        {Dialog_script::hebrew, 0x05D0},
        {Dialog_script::turkish, 0x015F},
        {Dialog_script::japanese, 0x3042},
        {Dialog_script::korean, 0xD55C},
        {Dialog_script::chinese_simplified, 0x7684},
        {Dialog_script::chinese_traditional, 0x5011},
    };
    ImFontAtlas atlas;
    for (const auto& c : cases) {
        const ImWchar* ranges = dialog_glyph_ranges(atlas, c.script);
        bool letter = false;
        bool ascii = false;
        // ImGui's ranges are pairs of first and last character, both included, ended by a zero.
        for (const ImWchar* r = ranges; r[0]; r += 2) {
            letter = letter || (c.letter >= r[0] && c.letter <= r[1]);
            // One range has to hold everything from 'A' to 'z'; 0x20 to 0xFF does, and for Latin
            // it also holds the sample 0xE9.
            ascii = ascii || (r[0] <= 'A' && r[1] >= 'z');
        }
        EXPECT_TRUE(letter) << static_cast<int>(c.script);
        EXPECT_TRUE(ascii) << static_cast<int>(c.script);
    }
}

TEST_F(Imgui_form, CheckBoxTrackBarEditAndTabsReportWhatTheUserDid) {
    form.controls.clear();
    form.controls.push_back({1, Dialog_control_kind::check_box, "Windowed", {20, 250, 200, 22}});
    Dialog_control track{2, Dialog_control_kind::track_bar, "", {20, 290, 300, 22}};
    track.minimum = 10;
    track.maximum = 100;
    track.position = 50;
    form.controls.push_back(track);
    form.controls.push_back({3, Dialog_control_kind::number_edit, "60", {20, 330, 80, 22}});
    Dialog_control tabs{4, Dialog_control_kind::tabs, "", {10, 10, 400, 24}};
    tabs.items = {{"Game", 0}, {"Video", 1}, {"Audio", 2}};
    tabs.selected = 0;
    form.controls.push_back(tabs);

    // The item of a toggle is the state asked for, 1 for on. The form still says unchecked
    // afterwards, so the test sets checked before the second click, which then asks for 0.
    EXPECT_EQ(click_and_settle(28, 260), (std::vector<Dialog_action>{{Dialog_action_kind::toggled, 1, 1}}));
    form.find(1)->checked = true;
    EXPECT_EQ(click_and_settle(28, 260), (std::vector<Dialog_action>{{Dialog_action_kind::toggled, 1, 0}}));

    // The bar spans x 20 to 320, so 318 is near enough to its end to give the maximum.
    std::vector<Dialog_action> moved = click_and_settle(318, 300);
    ASSERT_FALSE(moved.empty());
    EXPECT_EQ(moved.front().kind, Dialog_action_kind::moved);
    EXPECT_EQ(moved.front().item, 100) << "the right end of the bar";

    // Typing into the edit reports each change; leaving it reports its text.
    click_and_settle(40, 340);
    Window_event typed;
    typed.kind = Event_kind::text_input;
    typed.text = "5";
    // The click before it left the cursor behind "60", so the typed 5 makes "605".
    input.feed(typed);
    std::vector<Dialog_action> changed = frame();
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].kind, Dialog_action_kind::text_changed);
    EXPECT_EQ(changed[0].text, "605");
    // Written back as the dialog's owner would do, so the next frame draws the edit with its new
    // text.
    form.find(3)->text = changed[0].text;
    // The point (500, 450) lies outside all four controls, so the click just takes the focus from
    // the edit.
    const std::vector<Dialog_action> left = click_and_settle(500, 450);
    EXPECT_EQ(left, (std::vector<Dialog_action>{{Dialog_action_kind::focus_lost, 3, -1, "605"}}));

    // A click on another tab asks for it; the shown tab stays the model's choice until it changes.
    ImGuiTabBar* bar = ImGui::GetCurrentContext()->TabBars.GetByIndex(0);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->Tabs.Size, 3);
    const ImGuiTabItem* video = nullptr;
    for (const ImGuiTabItem& tab : bar->Tabs)
        if (bar->GetTabName(&tab) == std::string("Video##tab")) video = &tab;
    ASSERT_NE(video, nullptr);
    // Tab offsets count from the left end of the bar, so the sum is the middle of the tab in
    // display coordinates.
    const int x = static_cast<int>(bar->BarRect.Min.x + video->Offset + video->Width / 2);
    const int y = static_cast<int>((bar->BarRect.Min.y + bar->BarRect.Max.y) / 2);
    EXPECT_EQ(click_and_settle(x, y),
              (std::vector<Dialog_action>{{Dialog_action_kind::selection_made, 4, 1}}));
    // The test leaves tabs.selected at 0, so the bar goes back to the first tab in spite of the
    // click.
    EXPECT_EQ(bar->SelectedTabId, bar->Tabs[0].ID);
}

namespace {

// The swatch's fill reaches the draw data in its colour, covering its rectangle; a new colour shows on
// the next frame.
TEST_F(Imgui_form, ColourSwatchFillsItsRectangleInItsColour) {
    Dialog_control swatch{7, Dialog_control_kind::colour_swatch, "", {300, 300, 120, 20}};
    swatch.colour = 0x336699;
    form.controls.push_back(swatch);
    // Counts the vertices of exactly this colour and widens low and high around them. The corners
    // start inverted, so the first match sets both; with no match they stay that way and the
    // answer is 0.
    auto fill_bounds = [](std::uint32_t rgb, ImVec2& low, ImVec2& high) {
        // Splits the 0xRRGGBB word into its bytes, with full opacity: 0x336699 becomes 51, 102,
        // 153.
        const ImU32 wanted = IM_COL32(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF, 255);
        low = ImVec2(1e9f, 1e9f);
        high = ImVec2(-1e9f, -1e9f);
        int found = 0;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; data && l < data->CmdListsCount; ++l)
            for (const ImDrawVert& vertex : data->CmdLists[l]->VtxBuffer)
                if (vertex.col == wanted) {
                    ++found;
                    low = ImVec2(std::min(low.x, vertex.pos.x), std::min(low.y, vertex.pos.y));
                    high = ImVec2(std::max(high.x, vertex.pos.x), std::max(high.y, vertex.pos.y));
                }
        return found;
    };
    frame();
    ImVec2 low, high;
    ASSERT_GT(fill_bounds(0x336699, low, high), 0);
    EXPECT_FLOAT_EQ(low.x, 300.0f);
    EXPECT_FLOAT_EQ(low.y, 300.0f);
    // The right and lower edges are position plus size: 300 + 120 and 300 + 20.
    EXPECT_FLOAT_EQ(high.x, 420.0f);
    EXPECT_FLOAT_EQ(high.y, 320.0f);
    form.find(7)->colour = 0xFF3300;
    frame();
    EXPECT_EQ(fill_bounds(0x336699, low, high), 0);
    EXPECT_GT(fill_bounds(0xFF3300, low, high), 0);
}

} // namespace

// Keys pressed and released between two frames, as a quick typist's taps come, reach the edit whole and
// in their order: Ctrl+A selects the text, Backspace deletes it, End and the typed letters follow.
TEST_F(Imgui_form, QuickTapsBetweenTwoFramesReachAnEditInTheirOrder) {
    form.controls.clear();
    form.controls.push_back({3, Dialog_control_kind::text_edit, "marsh", {20, 330, 200, 22}});
    click_and_settle(40, 340);
    constexpr int a = 4, backspace = 42, end = 77, left_ctrl = 224;
    // Press and release go in together, so no frame separates them.
    auto key = [&](int scancode, unsigned modifiers) {
        Window_event e;
        e.kind = Event_kind::key_down;
        e.scancode = scancode;
        e.modifiers = modifiers;
        input.feed(e);
        e.kind = Event_kind::key_up;
        input.feed(e);
    };
    auto type = [&](const char* text) {
        Window_event e;
        e.kind = Event_kind::text_input;
        e.text = text;
        input.feed(e);
    };
    // Ctrl goes down and up as a key of its own around the A, which also carries the modifier, as
    // a real keyboard would report it.
    Window_event ctrl;
    ctrl.kind = Event_kind::key_down;
    ctrl.scancode = left_ctrl;
    ctrl.modifiers = modifier_ctrl;
    input.feed(ctrl);
    key(a, modifier_ctrl);
    ctrl.kind = Event_kind::key_up;
    ctrl.modifiers = 0;
    input.feed(ctrl);
    key(backspace, 0);
    type("re");
    key(end, 0);
    type("ed");
    std::string text = "marsh";
    // The whole burst was fed before the first of these frames, and twelve leave room for input
    // that is spread over several. Each change is stored in the form for the next frame; the text
    // goes from "marsh" through empty and "re" to "reed".
    for (int i = 0; i < 12; ++i)
        for (const Dialog_action& action : frame())
            if (action.kind == Dialog_action_kind::text_changed) form.find(3)->text = text = action.text;
    EXPECT_EQ(text, "reed");
}

namespace {

// A list box of three items; the middle of row i in the display.
void add_three_item_list(Dialog_form& form) {
    form.controls.clear();
    Dialog_control list{7, Dialog_control_kind::list_box, "", {300, 200, 200, 120}};
    list.items = {{"brazier", 0}, {"ferry_post", 1}, {"forest_board", 2}};
    form.controls.push_back(list);
}
// The 200 is the top of the list's rectangle above and must change with it. With a font size of
// 13, a spacing of 4 and a padding of 3, row 1 gives 200 + 3 + 17 + 6.5, cut to 226.
int list_row_y(int row) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float height = ImGui::GetFontSize() + style.ItemSpacing.y;
    return static_cast<int>(200.0f + style.FramePadding.y + height * static_cast<float>(row) +
                            ImGui::GetFontSize() / 2.0f);
}

} // namespace

// A double click on a list item, fed as the window system gives it (down, up, down counted as the
// second click, up), reaches the form as a click and then a double click, however the presses fall
// between the frames and however long the frames take: all four between two frames at 60 frames a
// second, or a frame between each at two frames a second. Two single clicks stay two clicks.
TEST_F(Imgui_form, ADoubleClickOnAListItemIsOneWhateverTheFrames) {
    add_three_item_list(form);
    // The press carries its position and the window system's click count, so no separate move is
    // needed; x 350 lies inside the list's 300 to 500.
    const auto press = [this](int y, int clicks) {
        Window_event e;
        e.kind = Event_kind::mouse_down;
        e.button = 1;
        e.clicks = clicks;
        e.x = 350;
        e.y = y;
        input.feed(e);
        e.kind = Event_kind::mouse_up;
        e.clicks = 0;
        input.feed(e);
    };
    // Six frames let input that is spread over several frames run out, and the actions of all of
    // them are collected in order.
    const auto settle = [this] {
        std::vector<Dialog_action> all;
        for (int i = 0; i < 6; ++i) {
            const auto actions = frame();
            all.insert(all.end(), actions.begin(), actions.end());
        }
        return all;
    };
    const std::vector<Dialog_action> click_then_double{{Dialog_action_kind::item_clicked, 7, 1, ""},
                                                       {Dialog_action_kind::double_clicked, 7, 1}};
    frame();
    press(list_row_y(1), 1);
    press(list_row_y(1), 2);
    EXPECT_EQ(settle(), click_then_double) << "four events between two frames";

    // Two frames now pass a full second of ImGui's time, longer than its default double-click time
    // of 0.3 seconds, so the double click has to come from the count in the event.
    ImGui::GetIO().DeltaTime = 0.5f;
    settle();
    press(list_row_y(1), 1);
    std::vector<Dialog_action> actions = frame();
    const auto more = frame();
    actions.insert(actions.end(), more.begin(), more.end());
    press(list_row_y(1), 2);
    const auto rest = settle();
    actions.insert(actions.end(), rest.begin(), rest.end());
    EXPECT_EQ(actions, click_then_double) << "a frame every half second";

    // The opposite case: the presses are two frames, about 0.033 seconds, apart. ImGui's own
    // timing would join them, but both carry a count of 1 and must stay single clicks.
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    settle();
    press(list_row_y(2), 1);
    actions = frame();
    const auto second = frame();
    actions.insert(actions.end(), second.begin(), second.end());
    press(list_row_y(2), 1);
    const auto last = settle();
    actions.insert(actions.end(), last.begin(), last.end());
    EXPECT_EQ(actions, (std::vector<Dialog_action>{{Dialog_action_kind::item_clicked, 7, 2, ""},
                                                   {Dialog_action_kind::item_clicked, 7, 2, ""}}))
        << "two clicks the window system counts as single ones, close in the frames' time";
}
