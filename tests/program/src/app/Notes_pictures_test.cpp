// The game log (window 20) and the notes (window 21) on a real GL context: the log's lines are drawn in
// its band, and a click on a name in them opens that entry's page in the notes.
#include "tests/program/src/app/Ui_pictures.h"

#include "program/src/app/Screen_wiring.h"
#include "program/src/screens/Question_windows.h"
#include "program/src/script/Script_windows.h"
#include "program/src/shell/Module_list.h"
#include "program/src/data/Campaign_start.h"
#include "program/src/data/Game.h"
#include "program/src/data/Troop.h"
#include "program/src/screens/Game_log_window.h"
#include "program/src/screens/Notes_window.h"
#include "program/src/services/Program_context.h"
#include "qor/ui/qorHyperlink_text_widget.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

using namespace ui_pictures;

// Text on the light page: small glyphs blend into it, so anything clearly darker.
bool ink(std::uint32_t p) {
    // The limit is on the sum of the three channels: a grey of 149 in each gives 447 and counts as
    // ink, while 150 gives 450 and does not.
    return red(p) + green(p) + blue(p) < 0x1c0;
}

// Builds a game of three troops whose log holds a single link, to troop 2, and leaves the log
// window current with one frame run.
class Notes_pictures : public Ui_pictures {
  protected:
    void SetUp() override {
        Ui_pictures::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that call, so it has to be
        // tested again here. TearDown still runs afterwards, hence its own check of current_game.
        if (IsSkipped() || HasFatalFailure()) return;
        current_game = new Game;
        current_game->troop_count = 3;
        current_game->troops = std::make_unique<Troop[]>(3);
        for (int t = 0; t < 3; ++t) {
            current_game->troops[t].name = ("Warden " + std::to_string(t)).c_str();
            current_game->troops[t].custom_name = 1;
            current_game->troops[t].notes.available = 1;
        }
        current_game->troops[2].notes.lines[0] = "Keeps the ferry and its rope.";
        current_game->troops[2].notes.words[0] = -1;
        // Two entries of three fields each, split by bars. The link's 2 is an index, so it means
        // the third troop, the only one given a note line above.
        current_game->campaign_values.text_1105 =
            "Spring 1|0|The ferry is open.|Spring 2|0|You met <trp=2>Warden 2</> at the ferry.";
        install_screen_hooks();
        input_manager.create_devices(&windows.input());
        create_all_windows();
        // The reference is taken without a null check, so the windows must have been created
        // first.
        Game_window& log = *window_manager.window(window_game_log);
        log.open_mode = 1;
        // Differs from the log's own id, so the test can tell that the notes return to the menu
        // and not to the log.
        log.return_window = window_menu;
        window_manager.switch_to_window(window_game_log);
        frame();
    }
    void TearDown() override {
        if (current_game) {
            // The windows go before the game is deleted, so none outlives the data it was opened
            // on.
            window_manager.delete_all_windows();
            UI_manager.clear_screen();
            input_manager.release_devices();
            delete current_game;
            current_game = nullptr;
            program_context().reset();
            question_open = false;
        }
        Ui_pictures::TearDown();
    }
    void step(float t) override {
        // Input comes first, so that the window update in the same step works with the fresh
        // state.
        input_manager.update(t);
        window_manager.update_current_window(t);
    }
};

} // namespace

TEST_F(Notes_pictures, TheLogIsDrawnInItsBandAndItsLinkOpensTheNote) {
    draw();
    if (const char* path = std::getenv("SORV_SAVE_PICTURE"))
        platform::save_image(path, platform::Image_file_format::png, image);
    auto& log = *static_cast<Game_log_window*>(window_manager.window(window_game_log));
    ASSERT_NE(log.log_text, nullptr);
    EXPECT_GT(count(0.03f, 0.6f, 0.945f, 0.72f, ink), 60) << "two lines at the top of the band";
    EXPECT_EQ(count(0.03f, 0.1f, 0.945f, 0.5f, ink), 0) << "nothing under them";

    const qorHyperlink_text_widget& text = *log.log_text;
    ASSERT_EQ(text.kinds.size(), 1u);
    // The middle of the link, moved by the widget's position: with the widget at 0.1 and a link
    // from 0.2 to 0.4, x is 0.4. The size check above makes index 0 valid.
    const float x = text.absolute_x + 0.5f * (text.rect_starts[0].x + text.rect_ends[0].x);
    const float y = text.absolute_y + 0.5f * (text.rect_starts[0].y + text.rect_ends[0].y);
    click(x, y);
    // Must stop the test on failure, because the cast below relies on the notes having opened.
    ASSERT_EQ(window_manager.current_window_id(), window_notes);
    auto& notes = *static_cast<Notes_window*>(window_manager.window(window_notes));
    EXPECT_EQ(notes.category, note_troops);
    EXPECT_EQ(notes.entry, 2);
    EXPECT_EQ(notes.return_window, window_menu);
    draw();
    EXPECT_GT(count(0.03f, 0.6f, 0.66f, 0.72f, ink), 30) << "the page's title and its line";
}
