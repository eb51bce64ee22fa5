/*
 * Exercises the question and selection windows the way a caller uses them: fill in the question
 * and the places for its answer, push the window, act on a button or a key, run one update and
 * look at what was written. An answer pops the window, and window 6 underneath is current again.
 * The builder tests push no window: they add widgets to a bare root and check how text, place and
 * size follow from the arguments or from game variables.
 */
#include "tests/program/src/screens/screens_test_support.h"

#include "platform/window/Key_codes.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/screens/Question_windows.h"
#include "program/src/screens/Window_builders.h"
#include "qor/ui/qorCheck_box_widget.h"
#include "qor/ui/qorCombo_button.h"
#include "qor/ui/qorTable_widget.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorScrollable_widget.h"
#include "qor/ui/qorSimple_button.h"
#include "qor/ui/qorText_box.h"
#include "qor/ui/qorUI_manager.h"

namespace {

class Question_window : public Screens_test {
  protected:
    void SetUp() override {
        Screens_test::SetUp();
        probe(6);
        // Window 6 has to be current before a question is pushed, since it is what the pop after
        // an answer returns to.
        window_manager.switch_to_window(6);
    }
    Yes_no_window& question() { return *static_cast<Yes_no_window*>(window_manager.window(window_question)); }
};

enum class Input { first_click, second_click, enter, escape };

// Each case pairs a kind and an input with the expected answer. Enter confirms a message but not a
// two-button or text question, and Escape on a two-button question counts as its second button.
TEST_F(Question_window, AnswersByKindAndInput) {
    struct Case {
        int kind;
        Input input;
        int answered; // -1: no answer, the window stays
    } cases[] = {
        {question_message, Input::first_click, 0},
        {question_message, Input::enter, 0},
        {question_message, Input::escape, -1},
        {question_two_buttons, Input::first_click, 0},
        {question_two_buttons, Input::second_click, 1},
        {question_two_buttons, Input::escape, 1},
        {question_two_buttons, Input::enter, -1},
        {question_two_long_buttons, Input::escape, 1},
        {question_text, Input::enter, -1},
        {question_text, Input::second_click, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " input " << static_cast<int>(c.input));
        int answer = -1;
        qorString typed("unchanged");
        if (c.kind == question_message) {
            question().show_message(qorString("Title"), qorString("A notice."));
            question().answer = &answer; // a message's only button still answers 0 where asked
        } else {
            // ask_for_text fills in the captions and both targets for the two-button kinds as
            // well, and open_mode is then overwritten. That has to come before the push, so that
            // the window opens as the kind under test.
            question().ask_for_text(qorString("Q?"), qorString("Yes"), qorString("No"), qorString("typed"),
                                    &answer, &typed);
            question().open_mode = c.kind;
        }
        window_manager.push_window(window_question);
        EXPECT_TRUE(question_open);
        Yes_no_window& q = question();
        if (c.input == Input::first_click) q.first_button->post_event(widget_event_activated);
        // A message has no second button, so no case pairs question_message with second_click,
        // which would go through a null pointer here.
        if (c.input == Input::second_click) q.second_button->post_event(widget_event_activated);
        if (c.input == Input::enter) press_key(key_enter);
        if (c.input == Input::escape) press_key(key_escape);
        window_manager.update_current_window(0.016f);
        // A key still down would reach the question of the next case, so the keys go up right
        // after the one update.
        release_keys();
        EXPECT_EQ(answer, c.answered);
        // With no answer the window is still on top, and the test pops it itself so that the
        // checks below hold for both outcomes.
        if (c.answered < 0) {
            EXPECT_EQ(window_manager.current_window_id(), window_question);
            window_manager.pop_window();
        }
        EXPECT_EQ(window_manager.current_window_id(), 6);
        EXPECT_FALSE(question_open);
        EXPECT_EQ(UI_manager.roots.size(), 1u) << "the question's popup went with it";
        if (c.kind == question_text && c.answered == 1) {
            EXPECT_EQ(typed, qorString("unchanged"));
        }
    }
}

TEST_F(Question_window, FirstButtonCopiesTextAndChoiceSecondLeavesThem) {
    for (bool first : {true, false}) {
        // choice is 1 when the window opens and the box is then moved to 2, so the target shows
        // which button was used: 2 after the first, still 1 after the second. The name likewise
        // becomes "new name" or stays "old".
        int answer = -1, choice = 1;
        qorString name("old");
        question().ask_with_choice(qorString("T"), qorString("Q"), qorString("Ok"), qorString("Cancel"),
                                   qorString("new name"), qorString("Kind"),
                                   {qorString("a"), qorString("b"), qorString("c")}, &answer, &name, &choice);
        window_manager.push_window(window_question);
        Yes_no_window& q = question();
        ASSERT_NE(q.choice_box, nullptr);
        EXPECT_EQ(q.choice_box->items.size(), 3u);
        EXPECT_EQ(q.choice_box->get_int_value(), 1) << "the choice starts at the target's value";
        q.choice_box->set_int_value(2);
        (first ? q.first_button : q.second_button)->post_event(widget_event_activated);
        window_manager.update_current_window(0.016f);
        EXPECT_EQ(answer, first ? 0 : 1);
        EXPECT_EQ(name, qorString(first ? "new name" : "old"));
        EXPECT_EQ(choice, first ? 2 : 1);
        EXPECT_TRUE(q.choice_items.empty()) << "the window frees the items after the answer";
    }
}

TEST_F(Question_window, MessageButtonIsTheTranslatedOk) {
    language_string_table.set_text(qorString("ui_ok"), qorString("Fine"));
    question().show_message(qorString("T"), qorString("Q"));
    // Set after show_message and before the push, so the check shows that the push itself fetches
    // the ui_ok text.
    question().first_caption = qorString("stale");
    window_manager.push_window(window_question);
    EXPECT_EQ(question().first_caption, qorString("Fine"));
    language_string_table.clear();
    EXPECT_EQ(question().second_button, nullptr);
}

TEST_F(Question_window, SelectionOptionsStandBottomAlignedAndTheLaterClickWins) {
    auto& selection = *static_cast<Selection_window*>(window_manager.window(window_selection));
    const qorString texts[6] = {qorString("a"), qorString("b"), qorString("c"),
                                qorString("d"), qorString("e"), qorString("f")};
    // Option i of n stands at 0.05 * (n - i). The first is at 0.15 with three options and at 0.30
    // with six, while the last is at 0.05 in both.
    struct Case {
        int count;
        std::vector<float> ys;
    } cases[] = {{3, {0.15f, 0.10f, 0.05f}}, {6, {0.30f, 0.25f, 0.20f, 0.15f, 0.10f, 0.05f}}};
    for (const Case& c : cases) {
        selection.set_options(qorString("Pick"), c.count, texts);
        window_manager.push_window(window_selection);
        for (int i = 0; i < 6; ++i) {
            if (i >= c.count) {
                EXPECT_EQ(selection.option_buttons[i], nullptr);
                continue;
            }
            ASSERT_NE(selection.option_buttons[i], nullptr);
            EXPECT_NEAR(selection.option_buttons[i]->position_y, c.ys[i], 1e-6f) << c.count << " " << i;
        }
        // Both clicks are posted before the one update, so that a single frame finds two options
        // chosen and has to settle on one.
        selection.option_buttons[0]->post_event(widget_event_activated);
        selection.option_buttons[1]->post_event(widget_event_activated);
        window_manager.update_current_window(0.016f);
        EXPECT_EQ(selection.selected, 1);
        EXPECT_EQ(window_manager.current_window_id(), 6);
    }
}

class Builders : public Screens_test {};

TEST_F(Builders, TextButtonTranslatesOnlyUiKeys) {
    const qorString back("Back, translated");
    language_string_table.set_text(qorString("ui_back"), back);
    // This entry is a decoy: "Back" has no ui_ prefix and must be shown as written, so a "?" on
    // the button would mean that it had been looked up.
    language_string_table.set_text(qorString("Back"), qorString("?"));
    qorPopup root(qorString("test"));
    qorSimple_button* a = add_text_button(root, "a", qorString("ui_back"), 0.1f, 0.1f, 0.03f, 0x10);
    qorSimple_button* b = add_text_button(root, "b", qorString("Back"), 0.1f, 0.2f, 0.03f, 0x10);
    qorSimple_button* missing = add_text_button(root, "m", qorString("ui_gone"), 0.1f, 0.3f, 0.03f, 0x10);
    EXPECT_EQ(a->display_text, back);
    EXPECT_EQ(b->display_text, qorString("Back"));
    EXPECT_EQ(missing->display_text, qorString("STR NOT FOUND: ui_gone"));
    // The builder adds 0x200 to the 0x10 it was given.
    EXPECT_EQ(a->text_flags, 0x210u);
    EXPECT_EQ(a->highlight_colour, 0xFF007700u);
    // Placed by its definition when no place is given.
    set_game_variable("test_c_position_x", "0.4");
    set_game_variable("test_c_position_y", "0.3");
    // The variable names are made of the root's name, the widget's name and the property: "test",
    // "c" and "position_x". The negative coordinates tell the builder to read them.
    qorSimple_button* c = add_text_button(root, "c", qorString("C"), -1.0f, -1.0f, 0.0f, 0x10);
    EXPECT_FLOAT_EQ(c->position_x, 0.4f);
    EXPECT_FLOAT_EQ(c->position_y, 0.3f);
}

TEST_F(Builders, FitScrollContentPinsOnlyShortContent) {
    // In an area 0.3 high, content of 0.1 is raised to 0.3 - 0.1 = 0.2, which puts its top edge at
    // the top of the area. Content of 0.6 is taller than the area and gets 0.
    for (float child_height : {0.1f, 0.6f}) {
        qorPopup root(qorString("test"));
        auto* content = new qorContainer_widget(qorString("list"));
        content->set_position(0.0f, -0.2f);
        auto* child = new qorWidget_base;
        child->set_position(0.05f, 0.0f);
        child->set_size(0.3f, child_height);
        content->add_child(child);
        qorScrollable_widget* area =
            add_scrollable(content, add_scroll_bar(root, 0.5f, 0.0f, 0.01f, 0.3f), 0.0f, 0.0f, 0.5f, 0.3f);
        root.add_child(area);
        fit_scroll_content(*area);
        EXPECT_FLOAT_EQ(content->size_x, 0.35f);
        EXPECT_FLOAT_EQ(content->size_y, child_height);
        // Tall content stays where the area scrolls it from.
        const float expected_y = child_height < 0.3f ? 0.3f - child_height : 0.0f;
        EXPECT_FLOAT_EQ(content->position_y, expected_y) << "short content sits at the top";
    }
}

TEST_F(Builders, CheckBoxAndTablePlacedExplicitlyOrByDefinition) {
    add_piece("checkbox_off", 0.015f, 0.015f);
    add_piece("checkbox_on", 0.015f, 0.015f);
    qorPopup root(qorString("test"));
    qorCheck_box_widget* box = add_check_box(root, "box", qorString("Salt"), 0.1f, 0.2f, 0.02f);
    EXPECT_FLOAT_EQ(box->position_x, 0.1f);
    EXPECT_FLOAT_EQ(box->scale_x, 1.0f) << "the mark is 50 times the text size";
    EXPECT_FLOAT_EQ(box->scale_y, 1.0f);
    EXPECT_EQ(box->name, qorString("box"));
    EXPECT_EQ(box->label->display_text, qorString("Salt"));
    set_game_variable("test_box2_position_x", "0.6");
    set_game_variable("test_box2_text_size_x", "0.03");
    set_game_variable("test_box2_text_size_y", "0.03");
    qorCheck_box_widget* defined = add_check_box(root, "box2", qorString("B"), -1.0f, -1.0f, 0.0f);
    EXPECT_FLOAT_EQ(defined->position_x, 0.6f);
    // The factor of 50 holds for a defined size too: 0.03 gives 1.5 where 0.02 gave 1.0.
    EXPECT_FLOAT_EQ(defined->scale_x, 1.5f);

    qorTable_widget* table = add_table(root, "list", 0.1f, 0.1f, 0.5f, 0.4f, 0.02f, 0x10, 0.03f);
    // 0x4000 is added to the 0x10 passed in.
    EXPECT_EQ(table->text_flags, 0x4010u);
    EXPECT_EQ(table->colour, 0xFF000000u);
    EXPECT_EQ(table->highlight_colour, 0xFF000000u);
    EXPECT_FLOAT_EQ(table->size_y, 0.4f);
    qorTable_row* row = table->add_row();
    // The row height of 0.03 gives 0.033; the text size of 0.02 would have given 0.022.
    EXPECT_FLOAT_EQ(row->size_y, 1.1f * 0.03f) << "rows take the row height, not the text size";
    EXPECT_EQ(root.children.size(), 3u);
}

} // namespace

namespace {

// The name box of a text question edits from the start, and a press of the mouse outside it ends the edit
// and goes on to the window: a box focused without editing took every press as a click into itself, so
// the buttons never answered a click.
TEST_F(Question_window, APressOutsideTheEditedBoxReachesTheButtons) {
    int answer = -1;
    qorString name("old");
    question().ask_for_text(qorString("Q?"), qorString("Yes"), qorString("No"), qorString("typed"), &answer,
                            &name);
    window_manager.push_window(window_question);
    Yes_no_window& q = question();
    ASSERT_NE(q.text_box, nullptr);
    // Focus and editing are there straight after the push, with no click into the box. The press
    // below depends on it, since only an edit under way can be ended.
    EXPECT_EQ(UI_manager.focused, q.text_box);
    EXPECT_EQ(q.text_box->editing, 1);
    UI_manager.send(0x10); // the left button pressed, the pointer away from the box
    EXPECT_EQ(UI_manager.focused, nullptr) << "the edit ended";
}

} // namespace
