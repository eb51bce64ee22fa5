/*
 * Opens the quest log on quests made up for each test and checks what it lists, how tall the list
 * grows and what the details show for the selected quest. The list is built on opening, so the
 * quests and the mode must be in place before the switch. Clicks are posted to the buttons and
 * take effect in the next frame.
 */
#include "tests/program/src/screens/screens_test_support.h"

#include "platform/window/Key_codes.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Quest.h"
#include "program/src/screens/Quests_window.h"
#include "qor/core/qorClock.h"
#include "program/src/shell/qorInput_manager.h"
#include "tests/support/test_support.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorScrollable_widget.h"
#include "qor/ui/qorScrollbar_widget.h"
#include "qor/ui/qorSimple_button.h"

namespace {

class Quest_log : public Screens_test {
  protected:
    void SetUp() override {
        Screens_test::SetUp();
        add_piece("quests_window", 1.0f, 0.75f);
        language_string_table.set_text(qorString("ui_quest_progression_number"), qorString("Progress %d%%"));
        language_string_table.set_text(qorString("ui_days_since_given"), qorString("%d days ago"));
        probe(6);
    }
    // count quests, each given (and finished where asked) with its title "Q<i>".
    void make_quests(int count, std::uint32_t status = quest_status_given) {
        current_game->quests = std::make_unique<Quest[]>(static_cast<std::size_t>(count));
        current_game->quest_count = count;
        for (int i = 0; i < count; ++i) {
            current_game->quests[i].translated_name = ("Q" + std::to_string(i)).c_str();
            current_game->quests[i].state_words[0] = status;
        }
    }
    Quests_window& log() { return *static_cast<Quests_window*>(window_manager.window(window_quests)); }
    // The mode is set before the switch, because opening the window builds the list from it.
    // Window 6 is where Escape leads back to.
    void open(int mode) {
        log().open_mode = mode;
        log().return_window = 6;
        window_manager.switch_to_window(window_quests);
    }
    void frame() {
        window_manager.update_current_window(0.016f);
        // Releasing after the update keeps a key pressed by a test down for one frame only.
        release_keys();
    }
};

TEST_F(Quest_log, ListsByModeAndSizesTheList) {
    make_quests(3);
    // Quest 0 is given, quest 1 is given and finished, and quest 2 is neither, so mode 0 lists
    // only the first and mode 1 only the second.
    current_game->quests[1].state_words[0] |= quest_status_finished;
    current_game->quests[2].state_words[0] = 0; // never given
    open(0);
    ASSERT_EQ(log().listed_count, 1);
    EXPECT_EQ(log().listed_quests[0], 0);
    EXPECT_FLOAT_EQ(log().list_container->size_y, 0.56f);
    open(1);
    ASSERT_EQ(log().listed_count, 1);
    EXPECT_EQ(log().listed_quests[0], 1);
    EXPECT_EQ(log().finished_button->int_value, 1);

    make_quests(20);
    open(0);
    EXPECT_EQ(log().listed_count, 20);
    EXPECT_FLOAT_EQ(log().list_container->size_y, 0.89f);
    // The lines run from the top down, 0.04 apart: the first of the twenty stands at 0.84 and the
    // last at 0.89 - 0.05 - 0.76 = 0.08.
    EXPECT_FLOAT_EQ(log().quest_buttons[19]->position_y, 0.89f - 0.05f - 19 * 0.04f);

    make_quests(0);
    open(0);
    EXPECT_EQ(log().listed_count, 0);
    EXPECT_FLOAT_EQ(log().list_container->size_y, 0.56f);
    EXPECT_TRUE(log().detail_text->display_text.is_empty());
}

TEST_F(Quest_log, MoreThan128QuestsIsFatal) {
    language_string_table.set_text(qorString("ui_too_many_quests"), qorString("Too many quests."));
    // 129 is the smallest count past the limit, so this also pins where the limit lies.
    make_quests(129);
    try {
        open(0);
        FAIL() << "no fatal error";
    } catch (const Fatal_error_exception& e) {
        EXPECT_STREQ(e.what(), "Too many quests.");
    }
}

TEST_F(Quest_log, ProgressionInTheListAndTheDetails) {
    make_quests(2);
    current_game->quests[0].flags = quest_flag_shows_progression;
    // The status word carries the progress in its low bits, here 30 percent.
    current_game->quests[0].state_words[0] = quest_status_given | 30;
    current_game->quests[0].state_words[2] = 24 * 3 + 5; // given on day 3
    current_game->quests[0].translated_text = qorString("Bring salt.");
    // With 24 units to a day, the quest was given at 77 and the clock stands at 242, which is day
    // 3 and day 10.
    Clocks[1] = (24 * 10 + 2) * ticks_per_unit;
    open(0);
    EXPECT_EQ(log().quest_buttons[0]->display_text, qorString("Q0 (30%)"));
    EXPECT_EQ(log().quest_buttons[1]->display_text, qorString("Q1"));
    log().quest_buttons[0]->post_event(widget_event_activated);
    frame();
    EXPECT_EQ(log().selected_quest, 0);
    EXPECT_STREQ(log().detail_text->display_text.c_str(), "Bring salt.");
    EXPECT_STREQ(log().progress_text->display_text.c_str(), "Progress 30%");
    EXPECT_FALSE(log().progress_text->state_flags & widget_hidden);
    // Posted in the reverse of the list's order, so the result shows that the place in the list
    // decides and not the order of the clicks.
    log().quest_buttons[1]->post_event(widget_event_activated);
    log().quest_buttons[0]->post_event(widget_event_activated);
    frame();
    EXPECT_EQ(log().selected_quest, 1) << "the later line in the list wins";
    EXPECT_TRUE(log().progress_text->state_flags & widget_hidden);
    Clocks[1] = 0;
}

TEST_F(Quest_log, TabsAndLeaving) {
    make_quests(1);
    open(0);
    qorSimple_button* before = log().active_button;
    before->set_int_value(0); // a toggle flips when clicked
    before->post_event(widget_event_activated);
    frame();
    EXPECT_EQ(log().active_button, before) << "the active tab again does not rebuild";
    EXPECT_EQ(before->int_value, 1);
    log().finished_button->post_event(widget_event_activated);
    frame();
    EXPECT_EQ(log().open_mode, 1);
    EXPECT_NE(log().active_button, before);
    EXPECT_EQ(log().listed_count, 0);
    // Escape leaves on its release.
    press_key(key_escape);
    frame();
    EXPECT_EQ(window_manager.current_window_id(), window_quests);
    // A release is a key that was down before and is up now. frame() has already let the key go,
    // so the earlier state is written by hand.
    input_manager.previous_key_state[key_escape] = 1;
    frame();
    EXPECT_EQ(window_manager.current_window_id(), 6);
}

} // namespace
