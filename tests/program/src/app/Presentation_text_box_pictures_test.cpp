// A presentation's text box (the script's add-text-box overlay, on the party button's skin) in the
// presentation window, drawn by the frame renderer on a real GL context: a click gives it the keyboard, the
// text typed through the window's text input lands in it and is drawn in letters that stand out on the
// box's light field. The presentation is the test's own, read from a presentations file by the module's
// loader and run by the program's presentation runtime. SORV_TEST_PICTURES names a folder that keeps the
// last picture for a look (the fixture's own).
#include "tests/program/src/app/Ui_pictures.h"

#include "program/src/app/Presentation_wiring.h"
#include "program/src/data/Campaign_start.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_record_files.h"
#include "program/src/data/Presentation_table.h"
#include "program/src/screens/Pending_actions.h"
#include "program/src/screens/Presentation_window.h"
#include "qor/ui/Presentation_host.h"
#include "qor/ui/Presentation_runtime.h"
#include "qor/ui/qorText_box.h"
#include "tests/support/test_support.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>
#include <gtest/gtest.h>

namespace {

using namespace ui_pictures;

// The register the presentation keeps its text box's overlay id in.
constexpr int text_box_register = 20;

// One presentation whose load event adds a text box overlay and puts it at (0.3, 0.4): the fixed-point
// multiplier 1000, a duration that does not run out, the box's id into register 20, its position by
// position register 1. A register operand is 1 << 56 above the register's number.
std::string name_board_presentations() {
    const std::string reg = std::to_string((1ll << 56) + text_box_register);
    return "presentationsfile version 1\n"
           "1\n"
           "prsnt_name_board 0 0 1\n"
           " -60.0 6 2124 1 1000 902 1 99999999 917 1 " +
           reg + " 729 2 1 300 730 2 1 400 926 2 " + reg + " 1\n";
}

// The brightness of a read-back pixel, 0 to 1.
float board_pixel_brightness(std::uint32_t p) {
    return (0.299f * static_cast<float>(red(p)) + 0.587f * static_cast<float>(green(p)) +
            0.114f * static_cast<float>(blue(p))) /
           255.0f;
}

class Presentation_text_box_pictures : public Ui_pictures {
  protected:
    void SetUp() override {
        Ui_pictures::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const std::string module = make_temp_dir("presentation_text_box");
        std::ofstream(module + "/presentations.txt") << name_board_presentations();
        current_module_path = qorString((module + "/").c_str());
        load_presentations_file();
        ASSERT_EQ(presentation_table.count, 1);
        game_session().set_game(std::make_unique<Game>());
        install_presentation_hooks();
        create_all_windows();
        window_manager.window(window_presentation)->open_mode = 0;
        meta_mission.init();
        meta_mission.pending_actions = action_presentation;
        run_pending_game_action();
        frame();
    }
    void TearDown() override {
        if (current_game) {
            window_manager.delete_all_windows();
            UI_manager.clear_screen();
            clear_current_game();
            reset_presentation_host();
            presentation_table.presentations.reset();
            presentation_table.count = 0;
            current_module_path.clear();
        }
        Ui_pictures::TearDown();
    }
    void step(float t) override { window_manager.update_current_window(t); }
};

} // namespace

// The script's text box is drawn on the party button's light field; a click on it and "Wren" typed put the
// name in the box, drawn in the box's own text colour in letters that stand out from the field around them.
// The same name in white (a light text on the light field) shows none: the measure tells the two apart.
TEST_F(Presentation_text_box_pictures, TextTypedIntoAPresentationsTextBoxStandsOutOnItsField) {
    ASSERT_EQ(window_manager.current_window_id(), window_presentation);
    Presentation_runtime& runtime =
        static_cast<Presentation_window*>(window_manager.window(window_presentation))->runtime;
    const std::int64_t id = game_session().registers[text_box_register];
    ASSERT_GE(id, 0);
    ASSERT_LT(static_cast<std::size_t>(id), runtime.overlays.size());
    auto* box = dynamic_cast<qorText_box*>(runtime.overlays[static_cast<std::size_t>(id)]);
    ASSERT_NE(box, nullptr) << "the overlay is a text box";
    EXPECT_NEAR(box->absolute_x + 0.5f * box->size_x, 0.3f, 1e-4f) << "centred on its anchor";
    EXPECT_NEAR(box->absolute_y, 0.4f, 1e-4f);

    click(box->absolute_x + 0.5f * box->size_x, box->absolute_y + 0.5f * box->size_y);
    ASSERT_EQ(UI_manager.focused, box) << "the click gave the box the keyboard";
    platform::Window_event typed;
    typed.kind = platform::Event_kind::text_input;
    typed.text = "Wren";
    windows.push_event(typed);
    frame(); // the input update takes the text
    frame(); // the UI step hands it to the box
    ASSERT_EQ(std::string(box->display_text.c_str()), "Wren");

    // The field: the box's pixels as most of them are, the text aside (the median), light as the skin's
    // field is. The text: the pixels inside the box darker than that (the box is a few pixels high here,
    // so the thin letters blur into the field; their strokes' middles stay far darker).
    struct Look {
        float field = 0.0f, darkest = 1.0f;
        long ink = 0;
    };
    const auto look = [&] {
        std::vector<float> inside;
        for (int y = py(box->absolute_y + box->size_y) + 1; y < py(box->absolute_y) - 1; ++y)
            for (int x = px(box->absolute_x) + 1; x < px(box->absolute_x + box->size_x) - 1; ++x)
                inside.push_back(board_pixel_brightness(pixel_at(x, y)));
        Look seen;
        if (inside.empty()) return seen;
        std::vector<float> sorted = inside;
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2),
                         sorted.end());
        seen.field = sorted[sorted.size() / 2];
        seen.darkest = *std::min_element(inside.begin(), inside.end());
        seen.ink =
            std::count_if(inside.begin(), inside.end(), [&](float b) { return seen.field - b >= 0.2f; });
        return seen;
    };
    draw();
    const Look typed_look = look();
    EXPECT_GT(typed_look.field, 0.6f) << "the party button's light field";
    EXPECT_GE(typed_look.ink, 15)
        << "the typed name in letters at least 0.2 darker than the field, which reads " << typed_look.field;
    EXPECT_LT(typed_look.darkest, typed_look.field - 0.4f) << "their strokes far darker still";

    // The pointer still rests on the box: its letters may take the highlight's colour.
    const std::uint32_t own = box->colour, own_highlight = box->highlight_colour;
    box->set_color(0xffffffff);
    box->set_highlight_color(0xffffffff);
    draw();
    const Look white = look();
    EXPECT_LT(white.ink, 3) << "white letters do not stand out";
    box->set_color(own);
    box->set_highlight_color(own_highlight);
    draw(); // the picture kept is the box as the program draws it
}
