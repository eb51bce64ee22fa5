/*
 * Exercises the notes window and the game log window together, since links and tabs lead from one
 * to the other and hand the return window along. The fixture fills current_game with troops,
 * quests and an info page, and gives the interface strings short markers such as CLICK and EMPTY
 * that the tests can find in the shown text. A test sets the subject or the log, opens a window,
 * raises widget events by hand and runs one frame to have them handled. Strings, game variables,
 * scripts and network role are global, so the order is setup, open, event, frame, and TearDown
 * clears what would leak.
 */
#include "tests/program/src/screens/screens_test_support.h"

#include "program/src/data/Game_session.h"
#include "program/src/data/Info_page.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Party.h"
#include "program/src/data/Quest.h"
#include "program/src/data/Script.h"
#include "program/src/data/Troop.h"
#include "program/src/screens/Game_log_window.h"
#include "program/src/screens/Notes_window.h"
#include "tests/program/src/services/Test_network.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/App_globals.h"
#include "qor/core/Module_settings.h"
#include "qor/ui/qorHyperlink_text_widget.h"
#include "qor/ui/qorScrollable_widget.h"
#include "qor/ui/qorScrollbar_widget.h"
#include "qor/ui/qorSimple_button.h"
#include "qor/ui/qorUI_manager.h"
#include "tests/program/src/script/script_test_support.h"

#include <string>

namespace {

// A missing widget reads as empty text, so the comparison fails with a message where a null
// dereference would end the run.
std::string text_of(const qorWidget_base* widget) {
    return widget ? widget->display_text.c_str() : "";
}

// Clicks the link of that kind and id in a text widget; false when the text has none.
bool click_link(qorHyperlink_text_widget* text, int kind, int id) {
    // kinds and object_ids run in parallel, one entry per link, and the first match is taken.
    for (std::size_t r = 0; r < text->kinds.size(); ++r)
        if (text->kinds[r] == kind && text->object_ids[r] == id) {
            // Records which link was hit and raises the event; nothing reacts until the next
            // frame.
            text->clicked_rect = static_cast<int>(r);
            text->event_bits |= widget_event_activated;
            return true;
        }
    return false;
}

// Builds a log of three fields per entry, date, number and message, with the same bar between
// fields and between entries: two entries give d1|4294967295|m1|d2|4294967295|m2.
std::string log_of(int entries) {
    std::string log;
    for (int i = 1; i <= entries; ++i) {
        if (!log.empty()) log += '|';
        log += "d" + std::to_string(i) + "|4294967295|m" + std::to_string(i);
    }
    return log;
}

class Notes_screens : public Screens_test {
  protected:
    void SetUp() override {
        Screens_test::SetUp();
        add_piece("note_window", 1.0f, 0.75f);
        add_piece("game_log_window", 1.0f, 0.75f);
        for (const char* piece :
             {"short_button", "short_button_down", "short_button_hl", "longer_button", "longer_button_down"})
            add_piece(piece, 0.216f, 0.072f);
        // Markers short and odd enough that finding one in the shown text proves which string was
        // used. The one for older reports must keep its %d, where the number of days goes.
        for (const auto& [key, value] :
             {std::pair{"ui_click_button_to_view_note", "CLICK"}, std::pair{"ui_report_is_current", " (now)"},
              std::pair{"ui_report_is_value_days_old", " (%d days)"},
              std::pair{"ui_this_page_contains_no_information", "EMPTY"},
              std::pair{"ui_other_pages_that_link_here", "LINKED: "}})
            language_string_table.set_text(qorString(key), qorString(value));
        set_game_variable("note_sc_keys_size_y", "0.3");
        set_game_variable("note_s_keys_size_x", "0.02");
        set_game_variable("note_s_keys_size_y", "0.3");
        set_game_variable("note_sc_keys_size_x", "0.25");
        set_game_variable("note_t_keys_size_x", "0.24");
        set_game_variable("note_sc_data_size_y", "0.5");
        set_game_variable("note_sc_data_size_x", "0.6");
        set_game_variable("note_t_data_size_x", "0.6");
        reset_script_vm();
        // Without scripts there is no troop note script, so the stored lines are what counts until
        // a test installs one.
        script_table.resize(0);
        module_settings.auto_create_note_indices = 0;
        // No role function stands for single player; the multiplayer test installs one.
        test_network().role = nullptr;
        Game& game = *current_game;
        game.troops = std::make_unique<Troop[]>(40);
        game.troop_count = 40;
        for (int t = 0; t < 40; ++t) {
            // The letter repeats after 26 but the number does not, so names stay unique: troop 1
            // is "Troop B1" and troop 27 is "Troop B27".
            game.troops[t].name =
                ("Troop " + std::string(1, static_cast<char>('A' + t % 26)) + std::to_string(t)).c_str();
            game.troops[t].custom_name = 1;
            game.troops[t].notes.available = 1;
        }
        game.quests = std::make_unique<Quest[]>(3);
        game.quest_count = 3;
        // The bold markup is there to be removed: back links are expected to read plain "Quest 0".
        // Quests are not made available here, unlike the troops.
        for (int q = 0; q < 3; ++q)
            game.quests[q].translated_name = ("<b>Quest " + std::to_string(q) + "</b>").c_str();
        game.info_pages = std::make_unique<Info_page[]>(1);
        game.info_page_count = 1;
        game.info_pages[0].name = "Lore";
        game.info_pages[0].text = "The marsh is old.";
        // Ages of note lines are counted from this day: a line of day 4 is 6 days old and one of
        // day 10 is current.
        game.current_day = 10;
        probe(6);
        probe(11);
        probe(18);
    }
    void TearDown() override {
        module_settings.auto_create_note_indices = 0;
        test_network().role = nullptr;
        script_table.resize(0);
        game_session().string_registers[0].clear();
        UI_manager.history.clear();
        Screens_test::TearDown();
    }
    Notes_window& notes() { return *static_cast<Notes_window*>(window_manager.window(window_notes)); }
    Game_log_window& log() { return *static_cast<Game_log_window*>(window_manager.window(window_game_log)); }
    // The subject has to be in current_game before the switch, because the window builds its page
    // from it on opening. Opening again while it is current shows the new subject.
    void open_notes(int kind, int id, int return_to = 6) {
        current_game->notes_subject_kind = kind;
        current_game->notes_subject_id = id;
        notes().return_window = return_to;
        window_manager.switch_to_window(window_notes);
    }
    // Mode 1 shows the game log and mode 0 the recent messages. The default return is 18, the
    // menu.
    void open_log(int mode, int return_to = 18) {
        log().open_mode = mode;
        log().return_window = return_to;
        window_manager.switch_to_window(window_game_log);
    }
    // Keys are released after the update, so a pressed key is seen for one frame. A test that
    // needs it held longer has to call update_current_window itself.
    void frame() {
        window_manager.update_current_window(0.016f);
        release_keys();
    }
    void click(qorWidget_base* widget) {
        widget->event_bits |= widget_event_activated;
        frame();
    }
    // The day is stored beside the text under the same line index; a day of -1 makes the line
    // undated.
    static void note(Troop& troop, int line, const char* text, int day) {
        troop.notes.lines[line] = text;
        troop.notes.words[line] = day;
    }
    // The troop note script: its statements for every call.
    static void troop_note_script(const std::vector<Op>& body) {
        // Each call replaces the script of the one before. Binding comes last, when the name and
        // the block are in place.
        script_table.resize(1);
        script_table.scripts[0].name = "game_get_troop_note";
        load_ops(script_table.scripts[0].block, body, "game_get_troop_note");
        script_table.bind_game_script_codes();
    }
};

TEST_F(Notes_screens, TheLogShowsItsNewestHundredEntries) {
    struct Case {
        std::string log;
        std::string shown;
    };
    // An entry needs all three fields, so a trailing incomplete one is dropped: d1|5 gives
    // nothing, and d1|5|a|d2 keeps only the first entry. Date and message are joined by a tab,
    // entries by a newline with none after the last, and the number is left out.
    for (const Case& c : {Case{"", ""}, Case{"d1", ""}, Case{"d1|5", ""}, Case{"d1|5|hello", "d1\thello"},
                          Case{"d1|5|a|d2|6|b", "d1\ta\nd2\tb"}, Case{"d1|5|a|d2", "d1\ta"}})
        EXPECT_EQ(game_log_text(c.log.data(), static_cast<int>(c.log.size())), c.shown) << c.log;
    // Of 150 entries the first 50 are dropped, so the text runs from d51 to d150. One hundred
    // lines have 99 newlines between them.
    const std::string long_log = log_of(150);
    const std::string shown = game_log_text(long_log.data(), static_cast<int>(long_log.size()));
    EXPECT_EQ(shown.substr(0, 8), "d51\tm51\n");
    EXPECT_EQ(shown.substr(shown.size() - 9), "d150\tm150");
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 99);

    current_game->campaign_values.text_1105 = long_log.c_str();
    open_log(1);
    // The window must show what the plain function produced, which ties the cases above to the
    // screen.
    EXPECT_EQ(text_of(log().log_text), shown);
    EXPECT_EQ(log().tab_buttons[tab_game_log]->get_int_value(), 1);
    // The tab of the page on show is pressed in and disabled, so it cannot be clicked again.
    EXPECT_TRUE(log().tab_buttons[tab_game_log]->state_flags & widget_disabled);
    UI_manager.history = {qorString("first"), qorString("second")};
    click(log().tab_buttons[tab_recent_messages]);
    EXPECT_EQ(text_of(log().log_text), "first\nsecond");
}

TEST_F(Notes_screens, ALogLinkOpensItsNoteAndTheReturnIsHandedOn) {
    // The trp=3 link arrives in the widget as kind 1 with object id 3, which is what click_link
    // looks for.
    current_game->campaign_values.text_1105 = "d1|0|Met <trp=3>Troop D3</>.";
    open_log(1, 18);
    ASSERT_TRUE(click_link(log().log_text, 1, 3));
    frame();
    EXPECT_EQ(window_manager.current_window_id(), window_notes);
    EXPECT_EQ(notes().category, note_troops);
    EXPECT_EQ(notes().entry, 3);
    // Notes takes over the log's own return window and not the log's id, and the log gets the same
    // 18 back below. Moving between the two therefore keeps the way out.
    EXPECT_EQ(notes().return_window, 18);
    click(notes().tab_buttons[tab_recent_messages]);
    EXPECT_EQ(window_manager.current_window_id(), window_game_log);
    EXPECT_EQ(log().open_mode, 0);
    EXPECT_EQ(log().return_window, 18);
}

TEST_F(Notes_screens, InMultiplayerTheLogHasOnlyReturnAndInertLinks) {
    test_network().role = [] { return 1; };
    current_game->campaign_values.text_1105 = "d1|0|Met <trp=3>Troop D3</>.";
    open_log(1, 18);
    // The tabs before tab_return are not created at all, so code that touches them must allow for
    // null.
    for (int tab = 0; tab < tab_return; ++tab)
        EXPECT_EQ(log().tab_buttons[tab], nullptr);
    ASSERT_NE(log().tab_buttons[tab_return], nullptr);
    // The link is still in the text and can be hit; the window just does not follow it.
    ASSERT_TRUE(click_link(log().log_text, 1, 3));
    frame();
    EXPECT_EQ(window_manager.current_window_id(), window_game_log);
}

TEST_F(Notes_screens, EscapeLeavesOnReleaseAndReturn100RunsTheDispatcher) {
    open_log(1, NO_RETURN_WINDOW);
    press_key(1);
    // Called directly instead of through frame(), which would release the key right after the
    // update.
    window_manager.update_current_window(0.016f);
    EXPECT_EQ(window_manager.current_window_id(), window_game_log) << "down, not released";
    // Down in the previous frame and up in this one is what makes a release, and the window leaves
    // on that.
    input_manager.previous_key_state[1] = 1;
    input_manager.key_state[1] = 0;
    frame();
    EXPECT_EQ(window_manager.current_window_id(), window_menu) << "the dispatcher opened the game menu";
    open_notes(note_troops, 0, 11);
    // key_state[1] is already 0 here, so setting the previous state alone makes a release. With a
    // real return window, 11, the notes go straight there.
    input_manager.previous_key_state[1] = 1;
    frame();
    EXPECT_EQ(window_manager.current_window_id(), 11);
}

TEST_F(Notes_screens, LinesCarryTheirAgeUnlessUndated) {
    Troop& troop = current_game->troops[0];
    note(troop, 0, "Undated.", -1);
    note(troop, 2, "Old.", 4);
    note(troop, 3, "Fresh.", 10);
    open_notes(note_troops, 0);
    EXPECT_EQ(text_of(notes().data_text), "Undated.\n\nOld. (6 days)\n\nFresh. (now)");
    EXPECT_EQ(text_of(notes().entry_title), "Troop A0");
    EXPECT_EQ(notes().tab_buttons[tab_troops]->get_int_value(), 1);
}

TEST_F(Notes_screens, AutoIndicesListOnlyEntriesWithText) {
    module_settings.auto_create_note_indices = 1;
    note(current_game->troops[1], 0, "Stored.", -1);
    note(current_game->troops[2], 5, "Stored too.", -1);
    // A result with an empty register 0 hides the stored lines: nothing has text.
    troop_note_script({{op_set_result, {1}}});
    EXPECT_FALSE(Notes_window::is_listed(note_troops, 1));
    EXPECT_FALSE(Notes_window::is_listed(note_troops, 2));
    // Result 0: the stored lines count.
    troop_note_script({});
    EXPECT_TRUE(Notes_window::is_listed(note_troops, 1));
    EXPECT_TRUE(Notes_window::is_listed(note_troops, 2));
    EXPECT_FALSE(Notes_window::is_listed(note_troops, 3)) << "no lines, available or not";
    open_notes(note_troops, 1);
    EXPECT_EQ(text_of(notes().key_text).find("Troop D3"), std::string::npos);
    // Troop 2 appears as a link because troop 1 is the page on show.
    EXPECT_NE(text_of(notes().key_text).find("<trp=2>Troop C2</>"), std::string::npos);
}

// An entry with a tableau shows its picture: the entry's tableau drawn for the entry's id.
TEST_F(Notes_screens, AnEntrysTableauIsDrawnForItsId) {
    const Module_tableaus tableaus(1);
    // Troop 8 keeps the default tableau value, which counts as having none.
    current_game->troops[7].notes.tableau = 1;
    note(current_game->troops[7], 0, "A note.", -1);
    open_notes(note_troops, 7);
    ASSERT_NE(notes().picture, nullptr);
    EXPECT_FALSE(notes().picture->state_flags & widget_hidden);
    EXPECT_EQ(Module_tableaus::drawn(*notes().picture), (std::pair<int, int>{1, 7}));
    open_notes(note_troops, 8);
    EXPECT_TRUE(notes().picture->state_flags & widget_hidden) << "an entry without a tableau shows none";
}

TEST_F(Notes_screens, TheShownEntryIsPlainTheOthersAreLinksInByteOrder) {
    // Leaves three available troops, so the whole list can be compared. Two of them have no note
    // lines and are listed all the same, because automatic indices are off.
    for (int t = 3; t < 40; ++t)
        current_game->troops[t].notes.available = 0;
    current_game->troops[0].name = "beta";
    current_game->troops[1].name = "Alpha";
    current_game->troops[2].name = "alpha";
    note(current_game->troops[1], 0, "A note.", -1);
    open_notes(note_troops, 1);
    // Capitals sort before small letters by byte value, so "Alpha" precedes "alpha" and "beta"
    // comes last. The shown entry has no link to itself.
    EXPECT_EQ(text_of(notes().key_text), "Alpha\n<trp=2>alpha</>\n<trp=0>beta</>");
}

// On a wide screen the scaled layout spreads from its middle: the two scrollers move toward it by the
// widening, and the entry list inside its collection once more.
TEST_F(Notes_screens, OnAWideScreenTheListsKeepTheirPlaceInTheLayout) {
    set_game_variable("note_sc_keys_position_x", "0.05");
    set_game_variable("note_sc_keys_position_y", "0.1");
    set_game_variable("note_sc_data_position_x", "0.4");
    set_game_variable("note_sc_data_position_y", "0.1");
    set_game_variable("note_t_keys_position_x", "0.02");
    set_game_variable("note_t_keys_position_y", "0.1");
    scaled_layout_on = true;
    // The reference size: 1024 / (768 / 0.75) is 1, so positions read now are unscaled.
    UI_manager.screen_width = 1024;
    UI_manager.screen_height = 768;
    open_notes(note_troops, 0);
    const float keys_x = notes().key_scroller->position_x, data_x = notes().data_scroller->position_x;
    const float text_x = notes().key_text->position_x;
    UI_manager.screen_width = 2560;
    UI_manager.screen_height = 720;
    ASSERT_TRUE(UI_manager.is_scaled_layout());
    // The widening is 2560 / 960, about 2.667. A scroller at x 0.05 would move to 0.5 - 0.45 /
    // 2.667 = 0.33125, nearer the middle.
    const float r = 2560.0f / (720.0f / 0.75f);
    open_notes(note_troops, 0);
    EXPECT_FLOAT_EQ(notes().key_scroller->position_x, 0.5f + (keys_x - 0.5f) / r);
    EXPECT_FLOAT_EQ(notes().data_scroller->position_x, 0.5f + (data_x - 0.5f) / r);
    // The text sits inside the scroller, so after the same move toward the middle its position is
    // divided by the widening once more.
    EXPECT_FLOAT_EQ(notes().key_text->position_x, (0.5f + (text_x - 0.5f) / r) / r);
    // The screen size is global and is put back for the tests that follow.
    UI_manager.screen_width = 1024;
    UI_manager.screen_height = 768;
}

TEST_F(Notes_screens, ALinkToTheShownPageKeepsTheHistory) {
    note(current_game->troops[0], 0, "See <trp=0>myself</> and <trp=5>Troop F5</>.", -1);
    note(current_game->troops[5], 0, "Five.", -1);
    open_notes(note_troops, 0);
    // Troop 0 is already on show, so following its own link must not add a page to go back to.
    ASSERT_TRUE(click_link(notes().data_text, 1, 0));
    frame();
    EXPECT_TRUE(notes().back_history.empty());
    ASSERT_TRUE(click_link(notes().data_text, 1, 5));
    frame();
    // The history is a flat list of kind and id pairs: 1, 0 means troop 0. Going to a new page
    // leaves nothing to go forward to, so that button stays disabled.
    EXPECT_EQ(notes().back_history, (std::vector<std::int32_t>{1, 0}));
    EXPECT_FALSE(notes().back_button->state_flags & widget_disabled);
    EXPECT_TRUE(notes().forward_button->state_flags & widget_disabled);
}

TEST_F(Notes_screens, BackThenForwardRestoresTheListScroll) {
    for (int t = 0; t < 40; ++t)
        note(current_game->troops[t], 0, "Note.", -1);
    open_notes(note_troops, 0);
    qorScrollbar_widget* bar = notes().key_scroller->vertical_bar;
    ASSERT_NE(bar, nullptr);
    bar->set_value_from_drag(0.1f);
    // The offset is read back after the drag, since it need not equal the value passed in; the
    // checks below compare against this reading.
    const float offset = bar->get_thumb_offset();
    ASSERT_GT(offset, 0.0f) << "the list must scroll";
    ASSERT_TRUE(click_link(notes().key_text, 1, 7));
    frame();
    // The bar is fetched again from the window after each frame, so the test does not depend on
    // the earlier pointer outliving a page change.
    EXPECT_FLOAT_EQ(notes().key_scroller->vertical_bar->get_thumb_offset(), offset) << "kept across the link";
    click(notes().back_button);
    EXPECT_EQ(notes().entry, 0);
    EXPECT_FLOAT_EQ(notes().key_scroller->vertical_bar->get_thumb_offset(), offset);
    // Going back moves the page being left to the forward list, and going forward moves one to the
    // back list, each as a kind and id pair.
    EXPECT_EQ(notes().forward_history, (std::vector<std::int32_t>{1, 7}));
    click(notes().forward_button);
    EXPECT_EQ(notes().entry, 7);
    EXPECT_FLOAT_EQ(notes().key_scroller->vertical_bar->get_thumb_offset(), offset);
    EXPECT_EQ(notes().back_history, (std::vector<std::int32_t>{1, 0}));
}

TEST_F(Notes_screens, QuestsLinkBackOncePerQuest) {
    note(current_game->troops[4], 0, "Four.", -1);
    for (int q = 0; q < 3; ++q)
        current_game->quests[q].notes.available = 1;
    current_game->quests[0].notes.lines[0] = "Ask <trp=4>him</>.";
    current_game->quests[0].notes.lines[1] = "Again <trp=4>him</>.";
    current_game->quests[2].notes.lines[3] = "Also <trp=4>him</>.";
    // Id 40 begins with the same digit as 4, so a search for the bare number without its closing
    // bracket would wrongly list quest 1.
    current_game->quests[1].notes.lines[0] = "Not <trp=40>him</>.";
    open_notes(note_troops, 4);
    EXPECT_EQ(text_of(notes().data_text), "Four.\n\nLINKED: <qst=0>Quest 0</>, <qst=2>Quest 2</>");
    // A page without notes of its own says so before its back links.
    current_game->troops[4].notes.lines[0].clear();
    open_notes(note_troops, 4);
    EXPECT_EQ(text_of(notes().data_text).substr(0, 14), "EMPTY\n\nLINKED:");
}

TEST_F(Notes_screens, AnInfoPageWithoutNotesShowsItsText) {
    // The fixture gives this page a text but no note lines, so the page's own text stands in for
    // them.
    open_notes(note_info_pages, 0);
    EXPECT_EQ(text_of(notes().data_text), "The marsh is old.");
    EXPECT_EQ(text_of(notes().entry_title), "Lore");
}

TEST_F(Notes_screens, AnEntryPastItsTableShowsThePromptAndIsNamed) {
    const int party = current_game->parties.allocate();
    current_game->parties.get(party).name = "Ferry";
    current_game->parties.get(party).notes.available = 1;
    // Covers each kind with an id outside its table: five past the allocated party, troop 99 of
    // 40, quest -2 and info page 3 of 1. The negative id must be caught as well as the large ones.
    for (const auto& [kind, id] : {std::pair{note_parties, party + 5}, std::pair{note_troops, 99},
                                   std::pair{note_quests, -2}, std::pair{note_info_pages, 3}}) {
        open_notes(kind, id);
        EXPECT_EQ(text_of(notes().data_text), "CLICK") << kind;
        EXPECT_EQ(text_of(notes().entry_title), "") << kind;
        // The log must name both the id and the kind, as the id alone would fit any of the tables.
        EXPECT_NE(log_text().find("no entry " + std::to_string(id) + " of kind " + std::to_string(kind)),
                  std::string::npos);
    }
    // A kind of 0 selects no category, so the prompt shows here too.
    open_notes(0, 0);
    EXPECT_EQ(text_of(notes().data_text), "CLICK");
}

} // namespace
