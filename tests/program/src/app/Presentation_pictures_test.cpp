// The bundled almanac presentation in the presentation window (window 22, opened as a script's request
// opens it), drawn by the frame renderer on a real GL context and driven by window events: its parts are
// where its script placed them, dragging the slider lengthens the progress overlay, "Close" ends it, and
// the map legend follows a request.
#include "tests/program/src/app/Ui_pictures.h"

#include "program/src/app/Presentation_wiring.h"
#include "program/src/data/Campaign_start.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_mesh_table.h"
#include "program/src/data/Module_record_files.h"
#include "program/src/data/Presentation_table.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/String_tables.h"
#include "program/src/data/Tableau_material_table.h"
#include "program/src/screens/Pending_actions.h"
#include "program/src/screens/Presentation_window.h"
#include "qor/core/App_globals.h"
#include "qor/ui/Presentation_runtime.h"
#include "qor/ui/Presentation_host.h"

#include <gtest/gtest.h>

namespace {

using namespace ui_pictures;

// The registers the almanac keeps its overlay ids in.
constexpr int title_register = 20;
// These are register numbers, not overlay ids: the id is whatever the script left in the register,
// so it is looked up at run time through overlay().
constexpr int slider_register = 29;
constexpr int progress_register = 30;
constexpr int list_register = 32;
constexpr int close_register = 38;
constexpr int legend_register = 39;

// Ink on the almanac's light page.
bool ink(std::uint32_t p) {
    // The bound 0x180 is 384, or 3 times 128: a pixel counts as ink when its three channels
    // average below 128. A grey of 127 each sums to 381 and passes, 128 each sums to 384 and does
    // not.
    return red(p) + green(p) + blue(p) < 0x180;
}

// Opens the almanac through a pending action and gives the tests access to its overlays by
// register, so that they can compare widget state with drawn pixels.
class Presentation_pictures : public Ui_pictures {
  protected:
    void SetUp() override {
        Ui_pictures::SetUp();
        // A skip or fatal failure in the base only returns from the base's SetUp, so it has to be
        // checked here before anything is loaded.
        if (IsSkipped() || HasFatalFailure()) return;
        current_module_path = SORV_DATA_DIR "/Modules/Duzeza/";
        load_presentations_file();
        load_strings_file();
        load_meshes_file();
        load_item_kinds_file();
        load_tableau_materials_file();
        game_session().set_game(std::make_unique<Game>());
        install_presentation_hooks();
        create_all_windows();
        // Stays -1 when no presentation has the id, and the assertion then stops the set-up before
        // the value is used as open_mode.
        int almanac = -1;
        for (int i = 0; i < presentation_table.count; ++i)
            if (presentation_table.presentations[i].id == "prsnt_marsh_almanac") almanac = i;
        ASSERT_GE(almanac, 0);
        window_manager.window(window_presentation)->open_mode = almanac;
        meta_mission.init();
        // Set after init(), so that nothing init() does to the mission can overwrite the request,
        // and before the call that runs it.
        meta_mission.pending_actions = action_presentation;
        run_pending_game_action();
        frame();
    }
    void TearDown() override {
        // TearDown also runs after a skipped or failed SetUp. Without a game nothing below was
        // built by this fixture; with one, even a set-up stopped at the almanac assertion is
        // undone.
        if (current_game) {
            window_manager.delete_all_windows();
            UI_manager.clear_screen();
            clear_current_game();
            reset_presentation_host();
            tableau_material_table.clear();
            module_mesh_table.destroy();
            free_item_kinds();
            presentation_table.presentations.reset();
            // Cleared together with the array, because loops over the table are bounded by count
            // and would otherwise index a released array.
            presentation_table.count = 0;
            current_module_path.clear();
        }
        Ui_pictures::TearDown();
    }
    void step(float t) override { window_manager.update_current_window(t); }
    // The almanac and the legend share this window, so this tells only that some presentation is
    // open; which one is read from the runtime's presentation number.
    static bool presentation_view_shown() {
        return window_manager.current_window_id() == window_presentation;
    }
    static Presentation_runtime& presentation_view_runtime() {
        return static_cast<Presentation_window*>(window_manager.window(window_presentation))->runtime;
    }

    // Two steps: the register gives the overlay id, and the id is the index into the runtime's
    // overlays. An id out of range, or a negative one turned into a huge index by the cast, makes
    // at() throw.
    static qorWidget_base& overlay(int id_register) {
        Presentation_runtime& runtime = presentation_view_runtime();
        return *runtime.overlays.at(static_cast<std::size_t>(game_session().registers[id_register]));
    }
    template <class Test> int count_in(const qorWidget_base& w, Test test) const {
        return count(w.absolute_x, w.absolute_y, w.absolute_x + w.size_x, w.absolute_y + w.size_y, test);
    }
    void click_on(const qorWidget_base& w) {
        click(w.absolute_x + 0.5f * w.size_x, w.absolute_y + 0.5f * w.size_y);
    }
};

} // namespace

TEST_F(Presentation_pictures, TheAlmanacShowsItsPartsWhereTheScriptPutThem) {
    ASSERT_TRUE(presentation_view_shown());
    draw();
    const qorWidget_base& title = overlay(title_register);
    EXPECT_NEAR(title.absolute_x + 0.5f * title.size_x, 0.5f, 0.01f) << "centred on its anchor";
    EXPECT_GT(count_in(title, ink), 10) << "the title's letters";
    // The strip starts 0.01 under the title's lower edge and is 0.02 high; y grows upwards here,
    // so below means subtracting.
    EXPECT_EQ(count(0.3f, title.absolute_y - 0.03f, 0.7f, title.absolute_y - 0.01f, ink), 0)
        << "a blank line below";

    const qorWidget_base& slider = overlay(slider_register);
    EXPECT_NEAR(slider.absolute_x + 0.5f * slider.size_x, 0.645f, 0.01f);
    EXPECT_NEAR(slider.absolute_y, 0.49f, 0.01f);
    EXPECT_GT(count_in(slider, handle_red), 0) << "the handle at the left end";

    const qorWidget_base& list = overlay(list_register);
    EXPECT_NEAR(list.absolute_y, 0.13f, 0.01f);
    EXPECT_GT(count(list.absolute_x, list.absolute_y, list.absolute_x + list.size_x, list.absolute_y + 0.08f,
                    item_blue),
              100)
        << "the list's items";
}

TEST_F(Presentation_pictures, DraggingTheSliderLengthensTheProgressAndCloseEndsTheShow) {
    const qorWidget_base& slider = overlay(slider_register);
    const qorWidget_base& progress = overlay(progress_register);
    draw();
    // Measures the picture last drawn, along the row through the middle of the bar, so a changed
    // value shows only after another draw().
    const auto blue_length = [&] {
        return row_count(progress.absolute_y + 0.5f * progress.size_y, bar_blue);
    };
    const float before = blue_length();
    click(slider.absolute_x + slider.size_x - 0.02f, slider.absolute_y + 0.5f * slider.size_y);
    EXPECT_GT(slider.float_value, 80.0f);
    // The value arrives as a whole number: a slider at 97.6 gives a progress of 97, hence the cast
    // to int and back.
    EXPECT_FLOAT_EQ(progress.float_value, static_cast<float>(static_cast<int>(slider.float_value)))
        << "the change event passed the slider's value on";
    frame();
    draw();
    EXPECT_GT(blue_length(), before + 20.0f) << before;

    click_on(overlay(close_register));
    EXPECT_FALSE(presentation_view_shown());
    EXPECT_EQ(current_presentation_runtime, nullptr);
}

TEST_F(Presentation_pictures, TheLegendFollowsWhenTheAlmanacAsksForIt) {
    click_on(overlay(legend_register));
    ASSERT_TRUE(presentation_view_shown());
    EXPECT_EQ(presentation_view_runtime().presentation, 0) << "the legend";
    EXPECT_EQ(global_variables().get(11), 1) << "its load event ran";
    draw();
    // The legend's overlays are taken by position, not by register: the first is its title and the
    // last its "Close", so these checks depend on the order in which they were created.
    const qorWidget_base& legend_title = *presentation_view_runtime().overlays.at(0);
    EXPECT_GT(count_in(legend_title, ink), 10);
    click_on(*presentation_view_runtime().overlays.back()); // its "Close"
    EXPECT_FALSE(presentation_view_shown());
}
