// The bundled module's banner choice in the banner selection window (window 28, where the face generator
// sends a profile after its face is stored), drawn by the frame renderer on a real GL context and driven
// by window events: the reed banners stand in a row in their colours, a click on one gives the profile
// that banner, the presentation ends and the profile screen follows.
#include "tests/program/src/app/Ui_pictures.h"

#include "program/src/app/Multiplayer_wiring.h"
#include "program/src/app/Presentation_wiring.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_mesh_table.h"
#include "program/src/data/Module_record_files.h"
#include "program/src/data/Presentation_table.h"
#include "program/src/data/String_tables.h"
#include "program/src/data/Tableau_material_table.h"
#include "program/src/multiplayer/Multiplayer_profile.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/screens/Hosted_presentation_windows.h"
#include "qor/core/App_globals.h"
#include "qor/ui/Presentation_host.h"
#include "qor/ui/Presentation_runtime.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using namespace ui_pictures;

// The register the presentation keeps its first banner's overlay id in, and the banners' colours.
constexpr int first_banner_register = 60;
constexpr std::uint32_t banner_colours[] = {0x3060C0, 0xB02828, 0x2E8040, 0xD0A020};

bool near_colour(std::uint32_t p, std::uint32_t c) {
    const auto close = [](int a, int b) { return a - b < 40 && b - a < 40; };
    return close(red(p), red(c)) && close(green(p), green(c)) && close(blue(p), blue(c));
}

class Banner_selection_pictures : public Ui_pictures {
  protected:
    void SetUp() override {
        Ui_pictures::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        current_module_path = SORV_DATA_DIR "/Modules/Duzeza/";
        load_presentations_file();
        load_strings_file();
        load_meshes_file();
        load_item_kinds_file();
        load_tableau_materials_file();
        game_session().set_game(std::make_unique<Game>());
        install_presentation_hooks();
        install_multiplayer_opcodes();
        create_all_windows();
        Multiplayer_session& session = network_context().session;
        session.profiles = {Multiplayer_profile(qorString("Ayla"), 0)};
        session.current_profile = 0;
    }
    void TearDown() override {
        if (current_game) {
            Multiplayer_session& session = network_context().session;
            session.profiles.clear();
            session.current_profile = -1;
            window_manager.delete_all_windows();
            UI_manager.clear_screen();
            clear_current_game();
            reset_presentation_host();
            tableau_material_table.clear();
            module_mesh_table.destroy();
            free_item_kinds();
            presentation_table.presentations.reset();
            presentation_table.count = 0;
            current_module_path.clear();
        }
        Ui_pictures::TearDown();
    }
    void step(float t) override { window_manager.update_current_window(t); }

    static Banner_selection_window& banner_window() {
        return *static_cast<Banner_selection_window*>(window_manager.window(window_banner_selection));
    }
    static qorWidget_base& banner(int i) {
        const std::int64_t first = game_session().registers[first_banner_register];
        return *banner_window().runtime.overlays.at(static_cast<std::size_t>(first + i));
    }
    template <class Test> int count_in(const qorWidget_base& w, Test test) const {
        return count(w.absolute_x, w.absolute_y, w.absolute_x + w.size_x, w.absolute_y + w.size_y, test);
    }
};

} // namespace

TEST_F(Banner_selection_pictures, TheBannersStandInARowInTheirColours) {
    window_manager.switch_to_window(window_banner_selection);
    frame();
    ASSERT_EQ(window_manager.current_window_id(), window_banner_selection);
    ASSERT_GE(banner_window().runtime.presentation, 0) << "the module has its banner choice";
    frame(2.0f);
    EXPECT_EQ(window_manager.current_window_id(), window_banner_selection) << "it waits for a choice";
    draw();
    float last_x = 0.0f;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const qorWidget_base& b = banner(i);
        EXPECT_GT(b.absolute_x, last_x) << "left to right";
        last_x = b.absolute_x;
        const std::uint32_t colour = banner_colours[i];
        EXPECT_GT(count_in(b, [colour](std::uint32_t p) { return near_colour(p, colour); }), 200);
    }
}

TEST_F(Banner_selection_pictures, AClickGivesTheProfileThatBannerAndTheProfileScreenFollows) {
    Multiplayer_session& session = network_context().session;
    for (int chosen : {2, 0}) {
        SCOPED_TRACE(chosen);
        window_manager.switch_to_window(window_banner_selection);
        frame();
        ASSERT_EQ(window_manager.current_window_id(), window_banner_selection);
        EXPECT_EQ(session.profiles[0].banner, chosen == 2 ? -1 : 2) << "nothing chosen yet";
        const qorWidget_base& b = banner(chosen);
        click(b.absolute_x + 0.5f * b.size_x, b.absolute_y + 0.5f * b.size_y);
        EXPECT_EQ(session.profiles[0].banner, chosen);
        frame();
        EXPECT_EQ(window_manager.current_window_id(), window_profile);
    }
    // The choice is what the profile screen then writes to the profiles file.
    ASSERT_TRUE(write_profiles_file(session.profiles, session.current_profile));
    std::ifstream file(profiles_file_path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<Multiplayer_profile> read;
    std::int32_t current = -1;
    ASSERT_EQ(read_profiles(bytes, read, current), Profiles_read::read);
    EXPECT_EQ(read.at(0).banner, 0);
}

// The title is an overlay too, just before the first banner: a click on it chooses nothing, and the
// choice waits beyond the window's one second.
TEST_F(Banner_selection_pictures, AClickOnTheTitleChoosesNothing) {
    window_manager.switch_to_window(window_banner_selection);
    frame();
    const qorWidget_base& title = *banner_window().runtime.overlays.at(0);
    ASSERT_EQ(game_session().registers[first_banner_register], 1) << "the banners follow the title";
    click(title.absolute_x + 0.5f * title.size_x, title.absolute_y + 0.5f * title.size_y);
    frame(2.0f);
    EXPECT_EQ(network_context().session.profiles[0].banner, -1);
    EXPECT_EQ(window_manager.current_window_id(), window_banner_selection);
}
