// The statistics screen's export and import: the question flow, what is written when, and what a
// failure says.
#include "tests/program/src/screens/screens_test_support.h"

#include "program/src/data/Character_file.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Troop.h"
#include "program/src/screens/Question_windows.h"
#include "program/src/screens/Stats_window.h"
#include "qor/core/App_globals.h"
#include "qor/ui/qorCheck_box_widget.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorImage_widget.h"
#include "qor/ui/qorSimple_button.h"

#include <filesystem>
#include <memory>

namespace {

// Takes the statistics window through export and import with a game of one troop and real files in
// the Characters folder. A posted button event is handled in the next frame, which may put up a
// question; answer() stores the choice where the question points and removes it, and a later frame
// acts on that choice. In these tests 0 means yes and 1 means no. The folder is deleted before and
// after each test, so none finds another's file.
class Statistics : public Screens_test {
  protected:
    void SetUp() override {
        Screens_test::SetUp();
        for (const char* name : {"longer_button", "longer_button_down"})
            add_piece(name, 0.2f, 0.03f);
        delete window_manager.windows[window_question];
        // question() casts this slot without a check, so a real Yes_no_window has to stand there.
        window_manager.windows[window_question] = new Yes_no_window;
        probe(window_character);
        // The count, the array's size and the player's index have to agree: one troop, at index 0.
        current_game->troop_count = 1;
        current_game->troops = std::make_unique<Troop[]>(1);
        current_game->player_troop = 0;
        current_game->troops[0].id = "trp_player";
        current_game->troops[0].name = "Ayla";
        // Each text is its own key followed by %s, so the expected message is the key and the
        // player's name.
        for (const char* key : {"ui_character_playername_exported_successfully",
                                "ui_character_playername_imported_successfully",
                                "ui_export_file_for_character_playername_already_exists_overwrite",
                                "ui_unable_to_write_character_file"})
            language_string_table.set_text(qorString(key), qorString((std::string(key) + " %s").c_str()));
        std::filesystem::remove_all(app_globals.user_folder() + "/Characters");
    }
    void TearDown() override {
        std::filesystem::remove_all(app_globals.user_folder() + "/Characters");
        Screens_test::TearDown();
    }
    Stats_window& open() {
        auto& w = *static_cast<Stats_window*>(window_manager.window(window_stats));
        // Done leads back to this window, so it is set along with the opening.
        w.return_window = window_character;
        window_manager.switch_to_window(window_stats);
        return w;
    }
    Yes_no_window& question() { return *static_cast<Yes_no_window*>(window_manager.window(window_question)); }
    void frame() { window_manager.update_current_window(0.016f); }
    // The question or message on top is answered and taken away.
    void answer(int choice) {
        ASSERT_EQ(window_manager.current_window_id(), window_question);
        // A plain message has no field for an answer and is just closed.
        if (question().answer) *question().answer = choice;
        window_manager.pop_window();
    }
};

TEST_F(Statistics, ExportWithoutAFileWritesUnaskedAndImportReadsItBack) {
    Stats_window& w = open();
    w.export_button->post_event(widget_event_activated);
    // This frame takes up the click and finds no file to overwrite; the one after it writes the
    // file and reports success.
    frame();
    EXPECT_EQ(window_manager.current_window_id(), window_stats); // nothing asked
    frame();
    const std::string path = character_file_path();
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_STREQ(question().text.c_str(), "ui_character_playername_exported_successfully Ayla");
    answer(0);

    // Changed after the export, so the 0 at the end can only have come from the file.
    current_game->troops[0].money = 999;
    w.import_button->post_event(widget_event_activated);
    frame();
    EXPECT_STREQ(question().text.c_str(),
                 language_string_table.get_text("ui_are_you_sure_you_want_to_import_the_character").c_str());
    answer(0);
    frame();
    EXPECT_STREQ(question().text.c_str(), "ui_character_playername_imported_successfully Ayla");
    EXPECT_EQ(current_game->troops[0].money, 0);
}

TEST_F(Statistics, NoToTheOverwriteQuestionWritesNothing) {
    Stats_window& w = open();
    current_game->troops[0].money = 5;
    // Written directly, so that the export below finds a file and has to ask.
    ASSERT_TRUE(export_character(character_file_path()));
    // Time and size are both kept, since a file written again could come out at the same size.
    const auto written = std::filesystem::last_write_time(character_file_path());
    const auto size = std::filesystem::file_size(character_file_path());
    // Differs from the 5 in the file, so an unwanted export would carry other contents.
    current_game->troops[0].money = 123456;
    w.export_button->post_event(widget_event_activated);
    frame();
    EXPECT_STREQ(question().text.c_str(),
                 "ui_export_file_for_character_playername_already_exists_overwrite Ayla");
    answer(1);
    // Two frames, because an export can take one frame to be noted and another to be written, as
    // in the test without a file.
    frame();
    frame();
    EXPECT_EQ(std::filesystem::file_size(character_file_path()), size);
    EXPECT_EQ(std::filesystem::last_write_time(character_file_path()), written);
    // The buttons still work.
    w.export_button->post_event(widget_event_activated);
    frame();
    EXPECT_EQ(window_manager.current_window_id(), window_question);
}

TEST_F(Statistics, ImportWithoutAFileSaysSoAndAsksNothing) {
    Stats_window& w = open();
    w.import_button->post_event(widget_event_activated);
    frame();
    EXPECT_STREQ(question().text.c_str(),
                 language_string_table.get_text("ui_unable_to_find_character_import_file").c_str());
    // With no field to write to, this is a message and not a question, so closing it cannot start
    // an import.
    EXPECT_EQ(question().answer, nullptr);
}

TEST_F(Statistics, AFailedExportIsReportedAsAFailure) {
    Stats_window& w = open();
    // A folder in the file's place: the write cannot succeed.
    std::filesystem::create_directories(character_file_path() + "/blocker");
    // The yes is put straight into the window, as if the overwrite question had been answered, so
    // the next frame goes on to the write.
    w.export_answer = 0;
    frame();
    // rfind from position 0 tests only the beginning, so whatever the message puts after the key
    // is left open.
    EXPECT_EQ(std::string(question().text.c_str()).rfind("ui_unable_to_write_character_file ", 0), 0u);
}

TEST_F(Statistics, DoneReturnsToTheCharacterSheet) {
    Stats_window& w = open();
    w.done_button->post_event(widget_event_activated);
    frame();
    EXPECT_EQ(window_manager.current_window_id(), window_character);
}

} // namespace
