// The profile screen's character picture: its shadow, the module's tableau, and the fit to the screen.
#include "tests/program/src/screens/screens_test_support.h"

#include "program/src/data/Tableau_material_table.h"
#include "program/src/multiplayer/Server_entry.h"
#include "program/src/screens/Profile_window.h"
#include "program/src/screens/Window_builders.h"
#include "qor/render/qorMesh.h"
#include "qor/ui/Ui_hooks.h"
#include "qor/ui/Widget_builders.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorImage_widget.h"
#include "qor/ui/qorUI_manager.h"

namespace {

class Profile_picture : public Screens_test {
  protected:
    void SetUp() override {
        Screens_test::SetUp();
        add_piece("character_window_shadow", 0.3f, 0.45f);
        saved_table = std::move(tableau_material_table.materials);
        tableau_material_table.materials.clear();
        saved_codes = tableau_material_table.engine_codes[4];
        tableau_material_table.materials.emplace_back();
        const float rect[4] = {0.0f, 0.0f, 0.4f, 0.6f};
        std::copy(rect, rect + 4, tableau_material_table.materials[0].rectangle);
        tableau_material_table.engine_codes[4] = -1;
        ui_hooks.create_tableau_mesh = [](int, int) {
            auto* mesh = new qorMesh;
            mesh->add_rectangle({0, 0, 0}, 0.4f, 0.6f, 0, 0, 1, 1, 0xffffffff);
            return mesh;
        };
        window.root = add_window_root("profile", false);
        UI_manager.scaled_layout_option = 0;
    }
    void TearDown() override {
        tableau_material_table.materials = std::move(saved_table);
        tableau_material_table.engine_codes[4] = saved_codes;
        ui_hooks.create_tableau_mesh = nullptr;
        UI_manager.scaled_layout_option = 1;
        UI_manager.screen_width = 1024;
        UI_manager.screen_height = 768;
        Screens_test::TearDown();
    }
    static float mesh_width(qorWidget_base* w, float& left) {
        qorVector lo, hi;
        w->mesh_at(0)->compute_bounding_box();
        w->mesh_at(0)->get_bounding_box(lo, hi, false);
        left = lo.x;
        return hi.x - lo.x;
    }

    Profile_window window;
    std::vector<Tableau_material> saved_table;
    int saved_codes = -1;
};

TEST_F(Profile_picture, NoProfileHidesTheShadowAndAModuleWithoutTheTableauShowsOnlyIt) {
    window.refresh_character_image(nullptr, -1);
    ASSERT_NE(window.character_shadow, nullptr);
    EXPECT_TRUE(window.character_shadow->state_flags & widget_hidden);
    EXPECT_EQ(window.character_image, nullptr);

    const Multiplayer_profile profile(qorString("Ayla"), 1);
    window.refresh_character_image(&profile, 0);
    EXPECT_FALSE(window.character_shadow->state_flags & widget_hidden);
    EXPECT_EQ(window.character_image, nullptr);

    tableau_material_table.engine_codes[4] = 0;
    window.refresh_character_image(&profile, 0);
    EXPECT_NE(window.character_image, nullptr);
}

TEST_F(Profile_picture, AWideScreenNarrowsAndCentresThePicture) {
    float left = 0.0f;
    auto* picture = new qorWidget_base;
    window.root->add_child(picture);
    picture->set_mesh(ui_hooks.create_tableau_mesh(0, 0), 0);
    UI_manager.screen_width = 1024;
    UI_manager.screen_height = 768;
    fit_tableau_image(picture, 0, true);
    EXPECT_NEAR(mesh_width(picture, left), 0.4f, 1e-5f); // 4:3 keeps its width
    EXPECT_NEAR(left, 0.0f, 1e-5f);

    UI_manager.screen_width = 1920;
    UI_manager.screen_height = 1080;
    fit_tableau_image(picture, 0, true);
    const float narrowed = 0.4f / (1920.0f / 1080.0f * 0.75f);
    EXPECT_NEAR(mesh_width(picture, left), narrowed, 1e-5f);
    EXPECT_NEAR(left, 0.2f - narrowed / 2.0f, 1e-5f);

    fit_tableau_image(nullptr, 0, true);
    fit_tableau_image(picture, 5, true); // outside the table: nothing
}

} // namespace
