/*
 * Builds a window of sample UI controls, fills it from the loaded module and runs it frame by
 * frame. One record, kept behind gallery(), holds plain pointers into the widget tree under its
 * root. The lists are gathered first, then the window is built from them, then an update per frame
 * passes values between widgets and handles the wheel and the close button. The record is looked
 * up through widget_gallery(), which drops it once its root has left the UI manager's roots.
 */
#include "program/src/app/Widget_gallery.h"

#include "program/src/app/Scene_viewer.h"
#include "program/src/data/Faction.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Info_page.h"
#include "program/src/data/Site.h"
#include "program/src/data/Troop.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/ui/Widget_builders.h"
#include "qor/ui/Widget_definition.h"
#include "qor/ui/qorCheck_box_widget.h"
#include "qor/ui/qorCombo_button.h"
#include "qor/ui/qorImage_widget.h"
#include "qor/ui/qorNumber_box.h"
#include "qor/ui/qorScrollable_widget.h"
#include "qor/ui/qorScrollbar_widget.h"
#include "qor/ui/qorSlider_widget.h"
#include "qor/ui/qorTable_widget.h"
#include "qor/ui/qorText_box.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <memory>

namespace {

constexpr std::uint32_t white = 0xffffffff;
constexpr float row_height = 0.045f;

// Holds the single record, created empty on first use. Resetting it frees the record and its
// Inventory_screen but not the widgets, which are only pointed to.
std::unique_ptr<Widget_gallery>& gallery() {
    static std::unique_ptr<Widget_gallery> g;
    return g;
}

qorMesh* scaled_copy(const char* name, float scale) {
    qorMesh* mesh = copy_ui_mesh(name);
    mesh->scale_uniformly(scale);
    return mesh;
}

// A rectangle of the plain panel behind a column, so its texts read over any scene.
void add_backdrop(qorContainer_widget& root, float x, float y, float w, float h) {
    auto* panel = new qorWidget_base;
    panel->set_position(x, y);
    panel->set_size(w, h);
    panel->set_mesh_fill(copy_ui_mesh("ui_panel"), widget_slot_background);
    panel->meshes[widget_slot_background]->set_color(0xc0181410);
    root.add_child(panel);
}

void build_item_kinds(Widget_gallery& g, qorContainer_widget& page, const std::vector<std::string>& names) {
    gallery_label(page, "Item kinds", 0.04f, 0.69f);
    g.item_kinds = add_vertical_scrollable(page, "item_kinds", 0.03f, 0.12f, 0.3f, 0.55f);
    qorContainer_widget& content = *g.item_kinds->content;
    const float n = static_cast<float>(names.size());
    // The first row at the top: rows go down from the content's top edge.
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Heights count upwards, so the first name gets the largest y. With three names the rows
        // lie at 0.09, 0.045 and 0, and the content is 0.135 high.
        const float y = (n - 1.0f - static_cast<float>(i)) * row_height;
        qorWidget_base* row = add_text_widget(content, "", qorString(names[i].c_str()), 0.01f, y, 0.02f);
        row->set_color(i % 2 ? 0xffd8c8a8 : white);
    }
    // The content gets its full height before the scrollbars are updated, since they depend on it.
    content.set_size(content.size_x, n * row_height);
    g.item_kinds->update_scrollbars();
    // A short list starts at the top of the view too.
    const float view = g.item_kinds->size_y;
    // Four rows are 0.18 high, so in a view of 0.55 the content is moved up by 0.37 to touch the
    // top edge.
    if (content.size_y < view) content.set_position(0.0f, view - content.size_y);
}

void build_factions(Widget_gallery& g, qorContainer_widget& page, const std::vector<std::string>& names) {
    const float top = 0.67f;
    gallery_label(page, "Factions", 0.38f, 0.69f);
    // At most 16 factions are listed. The box's y drops by 0.029 for each, from 0.525 with five
    // names to 0.206 with sixteen, which stays above the check box at 0.12.
    const float n = static_cast<float>(std::min<std::size_t>(names.size(), 16));
    g.factions = add_listbox(page, qorString(), 0.37f, top - n * 0.029f, 1.0f);
    for (std::size_t i = 0; i < names.size() && i < 16; ++i)
        g.factions->add_item(qorString(names[i].c_str()));
    g.hide_factions = new qorCheck_box_widget(qorString("hide_factions"));
    g.hide_factions->set_position(0.37f, 0.12f);
    page.add_child(g.hide_factions);
    g.hide_factions->set_color(white);
    g.hide_factions->set_text(qorString("Hide the factions"));
}

void build_controls(Widget_gallery& g, qorContainer_widget& page, const std::vector<std::string>& scenes) {
    // The right column groups its controls on a board over the whole window.
    auto* board = new qorBoard_widget(qorString("controls"));
    board->set_size(1.0f, 0.75f);
    page.add_child(board);
    qorContainer_widget& root = *board;
    gallery_label(root, "Scenes", 0.66f, 0.69f);
    g.scenes = add_combo_button(root, "scenes", 0.66f, 0.64f, 0.02f);
    for (const std::string& scene : scenes)
        g.scenes->add_item(qorString(scene.c_str()));

    g.difficulty = add_combo_label(root, "difficulty", 0.66f, 0.57f, 0.02f);
    for (const char* level : {"Easy", "Normal", "Hard"})
        g.difficulty->add_item(qorString(level));

    gallery_label(root, "Slider", 0.66f, 0.525f);
    g.slider = add_slider(root, "slider", 0.66f, 0.49f, 0.02f);
    // Only the slider gets a starting value; the fill slider and the progress bar take it over in
    // the first update.
    g.slider->float_value = 0.6f;
    auto* fill = new qorFill_slider_widget;
    fill->set_position(0.66f, 0.44f);
    fill->set_size(0.25f, 0.03f);
    fill->set_mesh(copy_ui_mesh("slider_hor"), widget_slot_background);
    fill->set_mesh(copy_ui_mesh("handle_hor"), widget_slot_up);
    fill->fill_template = resource_manager.get_mesh("progressbar_handle");
    // The numerator is the width given to set_size above, which makes the factor about 0.389. A
    // new width has to be entered in both places.
    fill->fill_scale[0] = 0.25f / 0.642f;
    fill->fill_scale[1] = 1.5f;
    root.add_child(fill);
    g.fill = fill;
    g.progress = add_progress_bar(root, 0.66f, 0.40f, 0.25f, 0.02f);

    gallery_label(root, "Count", 0.66f, 0.335f);
    g.count = add_number_box(root, "count", 0, 100, 0.78f, 0.33f, 0.06f, 0.024f, 0);
    g.count->set_int_value(12);

    g.image = new qorImage_widget;
    g.image->set_position(0.66f, 0.13f);
    g.image->set_mesh(scaled_copy("pic_splash", 0.16f), widget_slot_background);
    g.image->meshes[widget_slot_background]->set_color(0xffc8a060);
    g.image->compute_extents();
    root.add_child(g.image);

    g.image_button = new qorImage_button_widget;
    g.image_button->set_position(0.85f, 0.2f);
    g.image_button->set_mesh(scaled_copy("medium_button", 0.4f), widget_slot_up);
    g.image_button->set_mesh(scaled_copy("medium_button_down", 0.4f), widget_slot_down);
    // Both state meshes are in their slots before the extents are computed.
    g.image_button->compute_extents();
    root.add_child(g.image_button);
}

// Compares addresses only and never reads through g.root, so the test also works after the root
// has been deleted.
bool still_shown(const Widget_gallery& g) {
    const auto& roots = UI_manager.roots;
    return std::find(roots.begin(), roots.end(), g.root) != roots.end();
}

} // namespace

qorWidget_base* gallery_label(qorContainer_widget& root, const char* text, float x, float y) {
    qorWidget_base* label = add_text_widget(root, "", qorString(text), x, y, 0.022f);
    label->set_color(white);
    return label;
}

Widget_gallery& build_widget_gallery(const Widget_gallery_lists& lists) {
    gallery() = std::make_unique<Widget_gallery>();
    Widget_gallery& g = *gallery();
    g.root = new qorPopup(qorString("widget_gallery"));
    g.root->set_size(1.0f, 0.75f);
    // The root must be among the UI manager's roots before the update at the end of this function.
    // Otherwise widget_gallery() would discard the record and the returned reference would dangle.
    UI_manager.add_root(g.root);
    // The backdrop has to be the root's first child, because the tabs are inserted at index 1,
    // right over it.
    add_backdrop(*g.root, 0.02f, 0.02f, 0.96f, 0.71f);
    // Creates the page containers, so it comes before the builders that fill them.
    build_gallery_tabs(g);
    qorContainer_widget& controls = *g.pages[0];
    build_item_kinds(g, controls, lists.item_kinds);
    build_factions(g, controls, lists.factions);
    build_controls(g, controls, lists.scenes);
    build_troops_page(g, lists);
    build_inventory_page(g, lists);
    g.close = add_defined_medium_button(*g.root, "close", qorString("Close"), 0.78f, 0.025f, 0.03f);
    g.close->set_color(white);
    // One update now brings the fill slider, the progress bar and the list box into line with
    // their controls before the first frame.
    update_widget_gallery();
    return g;
}

// Callers should ask again each frame instead of keeping the pointer, since a screen clear or the
// close button ends the record.
Widget_gallery* widget_gallery() {
    Widget_gallery* g = gallery().get();
    if (g && !still_shown(*g)) {
        gallery().reset(); // a screen clear took the window
        return nullptr;
    }
    return g;
}

void update_widget_gallery() {
    Widget_gallery* g = widget_gallery();
    if (!g) return;
    // The wheel scrolls the shown page's scroll area under the mouse.
    if (UI_manager.wheel_sum != 0) {
        const float wheel = static_cast<float>(UI_manager.wheel_sum);
        // The page test is needed because the scroll areas of hidden pages still exist and may
        // cover the same spot of the window.
        const auto under_mouse = [&](const qorWidget_base* w, int page) {
            return w && g->page == page &&
                   g->root->test_child_area(w, UI_manager.mouse_x, UI_manager.mouse_y);
        };
        if (under_mouse(g->item_kinds, gallery_controls_page)) {
            g->item_kinds->vertical_bar->scroll_by_wheel(wheel);
            UI_manager.wheel_sum = 0; // the notch is spent
        } else if (under_mouse(g->troops, gallery_troops_page)) {
            g->troops->scroll_by_wheel(wheel);
            UI_manager.wheel_sum = 0;
        } else if (under_mouse(g->item_grid, gallery_inventory_page)) {
            g->item_grid->vertical_bar->scroll_by_wheel(wheel);
            UI_manager.wheel_sum = 0;
        }
    }
    // The value flows one way, from the slider to the other two, so anything else set on them
    // lasts only until the next update.
    const float value = g->slider->get_float_value();
    g->fill->set_float_value(value);
    g->progress->set_float_value(value);
    if (g->hide_factions->get_int_value())
        g->factions->hide();
    else
        g->factions->show();
    // The pages are updated before the close button is looked at, because closing destroys the
    // record that g points to.
    update_gallery_pages(*g);
    if (g->close->take_event(widget_event_activated)) {
        // The root's address is saved first, as g dangles once the record is reset. The UI manager
        // forgets the widget while it still exists, and only then is it deleted.
        qorPopup* root = g->root;
        gallery().reset();
        UI_manager.forget_widget(root);
        delete root;
    }
}

// Without a current game only the item kinds are filled and the other lists stay empty.
Widget_gallery_lists module_gallery_lists() {
    Widget_gallery_lists lists;
    for (int i = 0; i < item_kind_count; ++i)
        lists.item_kinds.emplace_back(item_kinds[i].name.c_str());
    if (current_game) {
        const Game& game = *current_game;
        for (int i = 0; i < game.faction_count; ++i)
            lists.factions.emplace_back(game.factions[i].name.c_str());
        for (int i = 0; i < game.scene_count; ++i)
            lists.scenes.emplace_back(game.scenes[i].name.c_str());
        for (int i = 0; i < game.troop_count; ++i) {
            // Every troop is added and none skipped, so a troop's index in the list equals its id;
            // the links on the info page rely on that.
            const Troop& t = game.troops[i];
            lists.troops.push_back({t.name.c_str(), t.level, t.is_hero(), t.experience,
                                    static_cast<int>(t.hit_points), t.get_max_hit_points()});
        }
        // The first info page that links troops.
        for (int i = 0; i < game.info_page_count && lists.info_page.empty(); ++i)
            if (game.info_pages[i].text.find(qorString("<trp="), 0) >= 0)
                lists.info_page = game.info_pages[i].text.c_str();
        if (game.player_troop >= 0 && game.player_troop < game.troop_count) {
            const Troop& player = game.troops[game.player_troop];
            // A slot whose item has no kind yields an empty name instead of being left out, so
            // list positions keep matching slot numbers.
            const auto item_name = [](const Item& item) {
                const Item_kind* kind = item.get_kind();
                return std::string(kind ? kind->name.c_str() : "");
            };
            for (const Item& item : player.equipment)
                lists.equipment.push_back(item_name(item));
            lists.inventory_capacity = player.get_inventory_capacity();
            for (const Item& item : player.inventory)
                lists.inventory.push_back(item_name(item));
        }
    }
    return lists;
}

void install_widget_gallery(int page) {
    static int first_page = gallery_controls_page;
    // The page is kept in a static because the frame step runs long after this call has returned,
    // and its lambda captures nothing.
    first_page = page;
    // Built at the viewer's first frame, once the start window's text (and its screen clear) is gone.
    add_scene_viewer_frame_step([](Scene_viewer_build&, float) {
        // The window opens once per run. After it is closed, the step keeps running but its update
        // finds no gallery and returns.
        static bool opened = false;
        if (!opened) {
            opened = true;
            show_gallery_page(build_widget_gallery(module_gallery_lists()), first_page);
        }
        update_widget_gallery();
    });
}
