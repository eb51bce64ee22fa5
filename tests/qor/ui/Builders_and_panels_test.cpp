// The widget builders' sizes and captions, the scene widget's viewport and its skipped frame, and the
// inventory panels' slots.
#include "qor/render/Graphics_frame.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/Presentation_host.h"
#include "qor/ui/Ui_host.h"
#include "qor/ui/Widget_builders.h"
#include "qor/ui/qorImage_widget.h"
#include "qor/ui/qorInventory_widgets.h"
#include "qor/ui/qorScene_widget.h"
#include "qor/ui/qorSimple_button.h"
#include "qor/ui/qorUI_manager.h"

#include "tests/qor/ui/ui_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Fixture with a screen-sized popup as root and a set of named pieces for the builders to use.
// Each piece is 1 unit wide, so the width measured on a widget's mesh equals the stretch the
// builder applied to it.
class Builders : public Kit {
  protected:
    void SetUp() override {
        Kit::SetUp();
        for (const char* name : {"longer_button", "longer_button_down", "medium_button", "medium_button_down",
                                 "short_button", "short_button_down", "load_window", "pic", "inv_slot"})
            add_piece(name, 1.0f, 0.1f);
        root = new qorPopup(qorString("screen"));
        root->set_size(1.0f, 0.75f);
        UI_manager.add_root(root);
    }

    qorPopup* root = nullptr;
};

TEST_F(Builders, ADefinedLongerButtonIsSizedByItsTextSize) {
    // Translates a single key and hands anything else back unchanged, so the second button can
    // show what happens to a caption that is not a key.
    struct Translating : Kit_ui_host {
        qorString translate(const char* key) override {
            return qorString(std::string(key) == "ui_done" ? "Fertig" : key);
        }
    } translating;
    // Declared after the host it refers to, so it is destroyed before that host.
    const Scoped_ui_host scoped(translating);
    qorGame_button_widget* b =
        add_defined_longer_button(*root, "done", qorString("ui_done"), 0.1f, 0.1f, 0.03f);
    // The size follows from the text size of 0.03: the height is 0.03 / 0.6 = 0.05, and the width
    // is 9.7 times that height.
    EXPECT_NEAR(b->size_x, 0.485f, 1e-5f);
    EXPECT_NEAR(b->size_y, 0.05f, 1e-6f);
    // The mesh is stretched by the height over 0.072, 0.05 / 0.072 = 0.6944, which makes it wider
    // than the widget's own 0.485.
    EXPECT_NEAR(width_of(b->meshes[widget_slot_up]), 0.6944444f, 1e-5f);
    EXPECT_NEAR(width_of(b->meshes[widget_slot_down]), 0.6944444f, 1e-5f);
    EXPECT_EQ(b->highlight_colour, 0xff007700u);
    EXPECT_EQ(b->display_text, qorString("Fertig"));
    EXPECT_EQ(b->parent, root);

    qorGame_button_widget* m = add_defined_medium_button(*root, "m", qorString("Plain"), 0.1f, 0.2f, 0.03f);
    // This comes to 0.185, or 3.7 times the height of 0.05 that the same text size gave above.
    EXPECT_NEAR(m->size_x, 6.1666665f * 0.03f, 1e-6f);
    EXPECT_EQ(m->display_text, qorString("Plain")) << "not a key";
}

TEST_F(Builders, AGameButtonShrinksALongCaptionToItsRoom) {
    struct Case {
        int characters;
        float text_size;
    };
    // Thirty characters fit at 0.65 of the button's height, 0.05 * 0.65 = 0.0325. Forty do not, so
    // the text shrinks to about 0.0273 while the button keeps its size.
    for (const Case& c : {Case{30, 0.0325f}, Case{40, 0.0273063f}}) {
        const std::string caption(static_cast<std::size_t>(c.characters), 'a');
        qorSimple_button* b = add_longer_button(*root, qorString(caption.c_str()), 0.0f, 0.0f, 0.05f);
        EXPECT_NEAR(b->text_size_x, c.text_size, 1e-6f) << c.characters;
        // The text starts below the button's half height by 0.3 of the text size: 0.025 - 0.3 *
        // 0.0325 = 0.01525 for the short caption, and higher up for the shrunken one.
        EXPECT_NEAR(b->text_position_y, 0.025f - 0.3f * b->text_size_x, 1e-6f);
        EXPECT_NEAR(b->size_x, 0.485f, 1e-6f);
        EXPECT_NEAR(width_of(b->meshes[widget_slot_up]), 0.05f / 0.072f, 1e-5f);
        EXPECT_EQ(b->display_text, qorString(caption.c_str()));
    }
    qorSimple_button* s = add_short_button(*root, qorString("ui_x"), 0.0f, 0.0f, 0.04f);
    EXPECT_NEAR(s->size_x, 0.12f, 1e-6f);
    EXPECT_EQ(s->display_text, qorString("ui_x")) << "game buttons take their caption as given";
    // The width is 3.7 times the height of 0.04, the same proportion as the defined medium button.
    EXPECT_NEAR(add_medium_button(*root, qorString(), 0.0f, 0.0f, 0.04f)->size_x, 0.148f, 1e-6f);
}

TEST_F(Builders, AWidgetFromADefinitionWithoutASizeKeepsItsMeshUnstretched) {
    // The position of -1 passed below makes the builder read these variables, whose keys join the
    // root's name and the widget's. The size of 0 has no variable to replace it, so the mesh keeps
    // its own width of 1.
    variables = {{"screen_pic_position_x", "0.2"}, {"screen_pic_position_y", "0.3"}};
    qorWidget_base* w = add_widget(*root, "pic", "pic", -1.0f, -1.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(w->position_x, 0.2f);
    EXPECT_FLOAT_EQ(w->position_y, 0.3f);
    EXPECT_NEAR(width_of(w->meshes[0]), 1.0f, 1e-6f);
    qorWidget_base* sized = add_widget(*root, "pic", "pic", 0.0f, 0.0f, 0.2f, 0.1f);
    EXPECT_NEAR(width_of(sized->meshes[0]), 0.2f, 1e-6f);
}

TEST_F(Builders, ARootIsTopmostAndStopsTheFramesInput) {
    // Cleared first, so the 1 checked below can only come from adding the window.
    UI_manager.input_stop = 0;
    qorPopup* window = add_window_root("window", true);
    EXPECT_EQ(UI_manager.roots.back(), window);
    EXPECT_EQ(UI_manager.input_stop, 1);
    // The window starts just outside the screen and is 0.00002 taller than its 0.75, so it
    // slightly overlaps the edges.
    EXPECT_FLOAT_EQ(window->position_x, -0.00001f);
    EXPECT_FLOAT_EQ(window->size_y, 0.75002f);
    EXPECT_EQ(window->close_on_click, 0);
    ASSERT_NE(window->meshes[0], nullptr);
}

TEST_F(Builders, ATableauWidgetTakesTheTableauServicesMesh) {
    // Has to run before the scoped host below is installed, while nothing can supply a mesh.
    qorWidget_base* none = add_tableau_widget(*root, "t", 3, 7, 0.1f, 0.1f, 0.2f, 0.2f);
    EXPECT_EQ(none->meshes[0], nullptr) << "no tableau service";
    struct Tableau_squares : Null_presentation_host {
        // Neither value is one the test passes, so the checks for 3 and 7 prove that the service
        // was called with the widget's arguments.
        int asked[2] = {-1, -1};
        qorMesh* create_tableau_mesh(int tableau, int value) override {
            asked[0] = tableau;
            asked[1] = value;
            auto* mesh = new qorMesh;
            // A unit square, so the width of 0.2 measured at the end shows that the builder scaled
            // the service's mesh to the widget.
            mesh->add_rectangle({0, 0, 0, 0}, 1.0f, 1.0f, 0, 1, 1, 1, 0xffffffff);
            return mesh;
        }
    } squares;
    const Scoped_presentation_host scoped(squares);
    const int(&asked)[2] = squares.asked;
    qorWidget_base* t = add_tableau_widget(*root, "t", 3, 7, 0.1f, 0.1f, 0.2f, 0.2f);
    EXPECT_EQ(asked[0], 3);
    EXPECT_EQ(asked[1], 7);
    ASSERT_NE(t->meshes[0], nullptr);
    EXPECT_NEAR(width_of(t->meshes[0]), 0.2f, 1e-6f);
}

TEST_F(Builders, ABackgroundQuadRepeatsItsTextureTwicePerUnit) {
    // The quad's builder is not given a material, so this one must be registered before the quad
    // is made for it to be found.
    qorMaterial* background = resource_manager.allocate_block<qorMaterial>(1);
    background->name = "background";
    resource_manager.register_resource(background, "core_materials", 0);
    std::unique_ptr<qorMesh> quad(make_background_quad(0.5f, 0.25f, 0xff102030));
    EXPECT_EQ(quad->material, background);
    EXPECT_NEAR(width_of(quad.get()), 0.5f, 1e-6f);
    float max_u = 0.0f;
    for (const qorMesh_vertex& v : quad->get_vertices()) {
        max_u = std::max(max_u, v.u);
        EXPECT_EQ(v.colour, 0xff102030u);
    }
    // Two repeats per unit over a width of 0.5 bring u to exactly 1 at the far edge.
    EXPECT_FLOAT_EQ(max_u, 1.0f);
}

// ---- the scene widget

TEST(Scene_widget, TheViewportIsTheWidgetsPixelRectangle) {
    struct Case {
        float x, y, w, h;
        int sw, sh;
        Render_viewport expected;
    };
    // Widgets measure y upwards from the bottom of a screen 1 wide and 0.75 high, while the
    // viewport counts pixels down from the top. In the second case one unit is 800 pixels, so x is
    // 0.5 * 800 = 400; the widget's top is at 0.375 + 0.25 = 0.625, which leaves 0.125 above it,
    // or 100 pixels.
    for (const Case& c : {Case{0.0f, 0.0f, 1.0f, 0.75f, 1280, 720, {0, 0, 1280, 720}},
                          Case{0.5f, 0.375f, 0.25f, 0.25f, 800, 600, {400, 100, 200, 200}}}) {
        const Render_viewport v = qorScene_widget::viewport_for(c.x, c.y, c.w, c.h, c.sw, c.sh);
        EXPECT_EQ(v.x, c.expected.x);
        EXPECT_EQ(v.y, c.expected.y);
        EXPECT_EQ(v.width, c.expected.width);
        EXPECT_EQ(v.height, c.expected.height);
        EXPECT_FLOAT_EQ(v.min_depth, 0.0f);
        EXPECT_FLOAT_EQ(v.max_depth, 1.0f);
    }
}

TEST_F(Builders, ASceneWidgetSkipsOneFrameOnRequestAndDrawsNothingWithoutAScene) {
    graphics_frame.clear_render_contexts();
    qorScene_widget widget;
    EXPECT_FLOAT_EQ(widget.size_x, 1.0f);
    EXPECT_FLOAT_EQ(widget.size_y, 0.75f);
    EXPECT_EQ(widget.view.flags, 0x200u);
    // Compares addresses, so it finds this widget's own view and not just one with equal contents.
    const auto listed = [&] {
        const auto& c = graphics_frame.contexts;
        return std::find(c.begin(), c.end(), &widget.view) != c.end();
    };
    float depth = 0.0f;
    widget.update_meshes(UI_manager.main_context, depth, 0, 0, 1, 0.75f);
    EXPECT_FALSE(listed()) << "no scene";
    EXPECT_FLOAT_EQ(depth, 0.0f);

    qorScene scene;
    widget.scene = &scene;
    UI_manager.screen_width = 800;
    UI_manager.screen_height = 600;
    // The absolute position is written directly because this widget has no parent to derive it
    // from. The rectangle is the second viewport case above, which is why 400 and 100 are
    // expected.
    widget.absolute_x = 0.5f;
    widget.absolute_y = 0.375f;
    widget.size_x = widget.size_y = 0.25f;
    // The request lasts for one update: that call clears the flag and leaves the depth alone, and
    // the next one lists the view and moves the depth on by 1.
    widget.skip_once = 1;
    widget.update_meshes(UI_manager.main_context, depth, 0, 0, 1, 0.75f);
    EXPECT_FALSE(listed()) << "the skipped frame";
    EXPECT_EQ(widget.skip_once, 0);
    EXPECT_FLOAT_EQ(depth, 0.0f);
    widget.update_meshes(UI_manager.main_context, depth, 0, 0, 1, 0.75f);
    EXPECT_TRUE(listed());
    EXPECT_EQ(widget.view.scene, &scene);
    EXPECT_EQ(widget.view.viewport.x, 400);
    EXPECT_EQ(widget.view.viewport.y, 100);
    EXPECT_FLOAT_EQ(depth, 1.0f);
    // The frame holds a pointer to the view inside this local widget, so the list must be emptied
    // before the widget goes out of scope.
    graphics_frame.clear_render_contexts();
}

// ---- inventory

class Inventory : public Builders {
  protected:
    void SetUp() override {
        Builders::SetUp();
        screen.root = root;
        // Side 0 shows troop 0 with 30 slots and side 1 shows troop 5 with 90. Troop 1 is the one
        // after the player, so the tests get its special case only by putting it on side 1.
        screen.troops[0] = 0;
        screen.troops[1] = 5;
        screen.troop_after_player = 1;
        screen.inventory_capacity = [](int troop) { return troop == 0 ? 30 : 90; };
        variables = {{"inv_equipment_x", "0.1"},
                     {"inv_equipment_y", "0.6"},
                     {"inv_armor_x", "0.3"},
                     {"inv_horse_y", "0.2"}};
    }
    Inventory_screen screen;
};

TEST_F(Inventory, AGridHasThreeSlotsToARowFromTheTop) {
    qorInventory_menu_widget* grid = build_item_grid(screen, 0);
    root->add_child(grid);
    ASSERT_EQ(grid->children.size(), 30u);
    // Slots are 0.088 square, so 30 of them in threes make 10 rows: 0.88 high and 0.264 wide. Slot
    // 0 starts one slot below the top, at 0.88 - 0.088 = 0.792, and slot 29 is the last of the
    // bottom row, at x = 2 * 0.088 = 0.176.
    EXPECT_NEAR(grid->size_y, 0.88f, 1e-6f);
    EXPECT_NEAR(grid->size_x, 0.264f, 1e-6f);
    EXPECT_NEAR(grid->children[0]->position_x, 0.0f, 1e-6f);
    EXPECT_NEAR(grid->children[0]->position_y, 0.792f, 1e-6f);
    EXPECT_NEAR(grid->children[29]->position_x, 0.176f, 1e-6f);
    EXPECT_NEAR(grid->children[29]->position_y, 0.0f, 1e-6f);
    EXPECT_EQ(screen.grid_widgets[0][29], grid->children[29]);
    EXPECT_EQ(screen.grid_kinds[0][29], 2);
    EXPECT_EQ(screen.grid_values[0][29], 77777);
    EXPECT_EQ(grid->name, qorString("int"));

    screen.troops[1] = 5;
    qorInventory_menu_widget* other = build_item_grid(screen, 1);
    EXPECT_EQ(other->children.size(), 90u);
    EXPECT_NEAR(other->size_y, 30 * 0.088f, 1e-5f);
    // Unlike the first grid, this one was never added to the root, so the test has to delete it
    // itself.
    delete other;

    // The troop after the player shows nine slots unless the option gives it all.
    screen.troops[1] = 1;
    other = build_item_grid(screen, 1);
    EXPECT_EQ(other->children.size(), 9u);
    delete other;
    screen.show_full_inventory = true;
    other = build_item_grid(screen, 1);
    EXPECT_EQ(other->children.size(), 90u);
    delete other;

    // A capacity past the grid's slots is cut to them.
    screen.inventory_capacity = [](int) { return 5000; };
    other = build_item_grid(screen, 1);
    EXPECT_EQ(other->children.size(), 96u);
    delete other;
}

TEST_F(Inventory, APressPostsOnTheMenuThenOnTheSlot) {
    qorInventory_menu_widget* grid = build_item_grid(screen, 0);
    root->add_child(grid);
    grid->set_position(0.5f, 0.0f);
    qorWidget_base* slot = grid->children[0];
    // An offset of 0.04 falls inside a slot 0.088 wide. It is taken from the absolute position,
    // which has to be read after the grid has been attached and moved.
    UI_manager.mouse_x = slot->absolute_x + 0.04f;
    UI_manager.mouse_y = slot->absolute_y + 0.04f;
    EXPECT_TRUE(grid->on_mouse(widget_left_pressed));
    EXPECT_TRUE(grid->take_event(widget_event_activated));
    EXPECT_TRUE(slot->take_event(widget_event_activated));

    UI_manager.mouse_x = 0.3f; // outside the grid's slots
    grid->on_mouse(widget_left_pressed);
    EXPECT_TRUE(grid->take_event(widget_event_activated));
    // Slot 0 is checked too, which works only because take_event used up the event from the first
    // press.
    for (qorWidget_base* s : grid->children)
        EXPECT_FALSE(s->take_event(widget_event_activated));
}

TEST_F(Inventory, OnlyThePlayersPanelHasAFoodSlot) {
    qorInventory_menu_widget* mine = build_equipment_panel(screen, 0);
    qorInventory_menu_widget* theirs = build_equipment_panel(screen, 1);
    EXPECT_EQ(mine->name, qorString("inv"));
    EXPECT_EQ(theirs->name, qorString("nv"));
    // The panel builder attaches its result to the screen's root, so nothing here adds or deletes
    // the panels.
    EXPECT_EQ(mine->parent, root);
    ASSERT_NE(screen.equipment_widgets[0][9], nullptr);
    EXPECT_EQ(screen.equipment_widgets[1][9], nullptr);
    EXPECT_EQ(screen.equipment_kinds[1][9], 0);
    EXPECT_EQ(screen.equipment_kinds[1][8], 2);
    // Slots 0-8 leave their frames to the panel's image; the food slot shows its own.
    EXPECT_FALSE(screen.equipment_widgets[0][3]->mesh_visible[0]);
    EXPECT_TRUE(screen.equipment_widgets[0][9]->mesh_visible[0]);
    // Slot 3 lies three slots below the equipment origin, 0.6 - 0.264 = 0.336. Slot 7 lies one
    // slot to the left of the armour's x, at 0.212, and the food slot one below the horse's y, at
    // 0.112.
    EXPECT_NEAR(screen.equipment_widgets[0][3]->position_y, 0.6f - 3 * 0.088f, 1e-6f);
    EXPECT_NEAR(screen.equipment_widgets[0][7]->position_x, 0.3f - 0.088f, 1e-6f);
    EXPECT_NEAR(screen.equipment_widgets[0][9]->position_y, 0.2f - 0.088f, 1e-6f);

    // Labels: outfit, arms, horse and food on the player's side, one fewer on the other.
    EXPECT_EQ(mine->children.size(), 4u + 10u);
    EXPECT_EQ(theirs->children.size(), 3u + 9u);

    // A fresh screen is needed because the first one still holds the food slot built above, which
    // would hide whether the option took effect.
    Inventory_screen no_food;
    no_food.root = root;
    no_food.no_food = true;
    build_equipment_panel(no_food, 0);
    EXPECT_EQ(no_food.equipment_widgets[0][9], nullptr);
}

} // namespace
