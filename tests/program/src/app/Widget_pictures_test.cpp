// The widget gallery drawn by the frame renderer on a real GL context (Mesa under Xvfb) with the
// generated packs and font, driven by window events pushed through the window layer, the input manager
// and the shell's UI input source, and read back: the scroll area cuts its rows at its edges and the
// wheel moves them, a track click moves the slider's handle and the bars follow, the combo popup hangs
// below its button and the chosen text shows, the check box changes colour and hides the list box.
// Behind the tabs: the current tab over the panel, a header click reordering the table, a link turning
// red and selecting its row, the rows' shades, the scene widget inside its rectangle, the item grid.
#include "tests/program/src/app/Ui_pictures.h"
#include "program/src/app/Widget_gallery.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/Widget_definition.h"
#include "qor/ui/qorHyperlink_text_widget.h"
#include "qor/ui/qorScene_widget.h"
#include "qor/ui/qorTab_widget.h"
#include "qor/ui/qorTable_widget.h"

#include <gtest/gtest.h>

#ifdef SORV_GENERATED_DIR
SORV_GL_LEAK_SUPPRESSIONS
#endif

namespace {

using namespace ui_pictures;

class Widget_pictures : public Ui_pictures {
  protected:
    void step(float) override { update_widget_gallery(); }

    Widget_gallery& gallery(int item_kinds, std::vector<std::string> scenes = {"Reed village", "Ferry"}) {
        Widget_gallery_lists lists;
        for (int i = 0; i < item_kinds; ++i)
            lists.item_kinds.push_back("Item kind " + std::to_string(i));
        lists.factions = {"Salt Kin", "Reed League", "Commoners"};
        lists.scenes = std::move(scenes);
        return build_widget_gallery(lists);
    }
};

TEST_F(Widget_pictures, TheScrollAreaCutsItsRowsAndTheWheelMovesThem) {
    Widget_gallery& g = gallery(40);
    const qorScrollable_widget& area = *g.item_kinds;
    const float x0 = area.absolute_x, x1 = area.absolute_x + area.size_x - 0.03f; // the rows, not the bar
    const float y0 = area.absolute_y, y1 = area.absolute_y + area.size_y;
    ASSERT_EQ(area.vertical_shown, 1);
    frame();
    draw();
    const int inside = count(x0, y0, x1, y1, bright);
    EXPECT_GT(inside, 100) << "rows in the view";
    EXPECT_EQ(count(x0, 0.0f, x1, y0 - 0.005f, bright), 0) << "no row below the view";
    const float top_row_y = area.content->children.front()->absolute_y;
    EXPECT_GT(top_row_y, y1 - 0.06f) << "the first row at the top";

    // A notch towards the user on the area scrolls down: the rows move up.
    push(platform::Event_kind::mouse_move, x0 + 0.1f, y0 + 0.2f);
    push(platform::Event_kind::mouse_wheel, x0 + 0.1f, y0 + 0.2f, -1);
    frame();
    frame();
    draw();
    EXPECT_GT(area.content->children.front()->absolute_y, top_row_y);
    EXPECT_EQ(count(x0, 0.0f, x1, y0 - 0.005f, bright), 0) << "still nothing below";
    EXPECT_EQ(count(x0, y1 + 0.005f, x1, y1 + 0.015f, bright), 0) << "nor above, where the first rows went";
    EXPECT_GT(count(x0, y0, x1, y1, bright), 100);

    // A wheel elsewhere leaves the area alone.
    const float moved_y = area.content->absolute_y;
    push(platform::Event_kind::mouse_move, 0.9f, 0.05f);
    push(platform::Event_kind::mouse_wheel, 0.9f, 0.05f, -1);
    frame();
    frame();
    EXPECT_FLOAT_EQ(area.content->absolute_y, moved_y);
}

TEST_F(Widget_pictures, ATrackClickMovesTheHandleAndTheBarsFollow) {
    Widget_gallery& g = gallery(5);
    const qorSlider_widget& slider = *g.slider;
    const float band0 = slider.absolute_y, band1 = slider.absolute_y + slider.size_y;
    draw();
    const float old_handle = slider.absolute_x + slider.handle_position();
    EXPECT_GT(count(old_handle - 0.01f, band0, old_handle + 0.01f, band1, handle_red), 0);

    click(slider.absolute_x + 0.02f, band0 + 0.01f);
    EXPECT_LT(slider.float_value, 0.1f);
    draw();
    const float new_handle = slider.absolute_x + slider.handle_position();
    EXPECT_GT(count(new_handle - 0.01f, band0, new_handle + 0.01f, band1, handle_red), 0);
    EXPECT_EQ(count(old_handle - 0.01f, band0, old_handle + 0.01f, band1, handle_red), 0);

    // The progress bar's blue length follows the fraction.
    const qorWidget_base& bar = *g.progress;
    const auto blue_width = [&] { return row_count(bar.absolute_y + 0.5f * bar.size_y, bar_blue); };
    const float low = blue_width();
    click(slider.absolute_x + slider.size_x - 0.02f, band0 + 0.01f);
    EXPECT_GT(slider.float_value, 0.9f);
    draw();
    const float high = blue_width();
    EXPECT_GT(high, 4.0f * low) << low << " then " << high;
    EXPECT_NEAR(high / static_cast<float>(side), slider.float_value * bar.size_x, 0.02f);
}

TEST_F(Widget_pictures, TheComboPopupHangsBelowAndTheChosenTextShows) {
    Widget_gallery& g = gallery(5, {"A", "A much longer name of a scene"});
    qorCombo_button& combo = *g.scenes;
    const float cx = combo.absolute_x, cy = combo.absolute_y;
    draw();
    // Glyph pixels on the right part of the button: darker than three quarters of their row's lightest
    // (the button's shading and its highlight image only change the rows' light).
    const auto right_part = [&] {
        int n = 0;
        for (int y = py(cy + combo.size_y) + 1; y < py(cy); ++y) {
            int lightest = 0;
            for (int x = px(cx + 0.08f); x < px(cx + combo.size_x); ++x)
                lightest = std::max(lightest, green(pixel_at(x, y)));
            for (int x = px(cx + 0.08f); x < px(cx + combo.size_x); ++x)
                if (green(pixel_at(x, y)) * 4 < lightest * 3) ++n;
        }
        return n;
    };
    // "A" leaves it plain.
    const int plain = right_part();
    EXPECT_LT(plain, 15);
    EXPECT_EQ(count(cx, cy - 0.06f, cx + 0.22f, cy - 0.005f, item_blue), 0) << "closed";

    click(cx + 0.05f, cy + 0.01f);
    draw();
    ASSERT_NE(combo.popup, nullptr);
    EXPECT_GT(count(cx + 0.02f, cy - 0.055f, cx + 0.22f, cy - 0.005f, item_blue), 200) << "two items below";
    EXPECT_EQ(count(cx + 0.02f, cy + 0.035f, cx + 0.22f, cy + 0.06f, item_blue), 0) << "nothing above";

    // Item 1 sits above item 0, just under the button.
    click(cx + 0.1f, cy - 0.015f);
    EXPECT_EQ(combo.popup, nullptr);
    EXPECT_EQ(combo.int_value, 1);
    draw();
    EXPECT_EQ(count(cx, cy - 0.06f, cx + 0.22f, cy - 0.005f, item_blue), 0) << "closed again";
    EXPECT_GT(right_part(), plain + 40) << "the longer name shows on the button";
}

TEST_F(Widget_pictures, TheCheckBoxTurnsGreenAndHidesTheListBox) {
    Widget_gallery& g = gallery(5);
    const qorCheck_box_widget& check = *g.hide_factions;
    const qorWidget_base& box = *check.check_button;
    const float bx = box.absolute_x, by = box.absolute_y;
    const qorWidget_base& list = *g.factions;
    draw();
    EXPECT_EQ(count(bx, by, bx + box.size_x, by + box.size_y, check_green), 0);
    EXPECT_GT(count(list.absolute_x, list.absolute_y, list.absolute_x + list.size_x,
                    list.absolute_y + list.size_y, item_blue),
              200);

    click(bx + 0.005f, by + 0.005f);
    EXPECT_EQ(check.int_value, 1);
    draw();
    EXPECT_GT(count(bx, by, bx + box.size_x, by + box.size_y, check_green), 0) << "the mark shows";
    EXPECT_EQ(count(list.absolute_x, list.absolute_y, list.absolute_x + list.size_x,
                    list.absolute_y + list.size_y, item_blue),
              0)
        << "the list box is hidden";
}

} // namespace

namespace {

TEST_F(Widget_pictures, CloseTakesTheGalleryAway) {
    Widget_gallery& g = gallery(5);
    const qorWidget_base& close = *g.close;
    const float x = close.absolute_x + 0.05f, y = close.absolute_y + 0.02f;
    draw();
    EXPECT_GT(count(0.1f, 0.02f, 0.3f, 0.1f, [](std::uint32_t p) { return p != 0; }), 100) << "the backdrop";
    click(x, y);
    EXPECT_EQ(widget_gallery(), nullptr);
    EXPECT_TRUE(UI_manager.roots.empty());
    draw();
    EXPECT_EQ(count(0.0f, 0.0f, 1.0f, 0.75f, [](std::uint32_t p) { return p != 0; }), 0);
}

} // namespace

// ---- the pages behind the tabs

namespace {

// Link glyphs blended with the parchment (0xe8dcc0) at their edges.
bool link_blue(std::uint32_t p) {
    return blue(p) > red(p) + 0x30 && blue(p) > green(p) + 0x30;
}
bool link_red(std::uint32_t p) {
    return red(p) > green(p) + 0x40 && red(p) > blue(p) + 0x30;
}
bool magenta(std::uint32_t p) {
    return red(p) > 0xe0 && blue(p) > 0xe0 && green(p) < 0x20;
}

class Page_pictures : public Widget_pictures {
  protected:
    Widget_gallery& troops_gallery() {
        Widget_gallery_lists lists;
        lists.item_kinds = {"Spear"};
        const char* names[] = {"Marsh Levy", "Ab", "Reed Archer Captain of the Long Causeway"};
        for (int i = 0; i < 3; ++i)
            lists.troops.push_back({names[i], 3 - i, i == 2, 100 * i, 30, 40});
        lists.info_page = "Ask <trp=2>the captain</trp> first.";
        lists.inventory_capacity = 30;
        lists.inventory = {"Reed Sword", "", "Spear"};
        return build_widget_gallery(lists);
    }
    // The average green of a UI rectangle.
    float mean_green(float x0, float y0, float x1, float y1) const {
        float sum = 0.0f;
        int n = 0;
        count(x0, y0, x1, y1, [&](std::uint32_t p) {
            sum += static_cast<float>(green(p));
            ++n;
            return true;
        });
        return n ? sum / static_cast<float>(n) : 0.0f;
    }
};

TEST_F(Page_pictures, ATabPressShowsItsPageAndTheCurrentTabLiesOverThePanel) {
    Widget_gallery& g = troops_gallery();
    draw();
    // Where tabs and panel overlap, only the current tab (Controls, orange) shows; the others lie behind.
    const auto tab_strip = [&](int i, auto test) {
        const qorTab_control_widget& tab = *g.tabs->tabs[static_cast<std::size_t>(i)];
        return count(tab.absolute_x + 0.01f, 0.064f, tab.absolute_x + 0.12f, 0.072f, test);
    };
    const auto orange = [](std::uint32_t p) { return red(p) > 0x90 && red(p) > blue(p) + 0x40; };
    const auto video_blue = [](std::uint32_t p) { return blue(p) > 0x80 && blue(p) > red(p) + 0x40; };
    EXPECT_GT(tab_strip(0, orange), 20);
    EXPECT_EQ(tab_strip(1, video_blue), 0) << "behind the panel";
    EXPECT_TRUE(g.pages[1]->state_flags & widget_hidden) << "the troops page starts hidden";

    const qorTab_control_widget& troops_tab = *g.tabs->tabs[1];
    click(troops_tab.absolute_x + 0.07f, troops_tab.absolute_y + 0.02f);
    EXPECT_EQ(g.page, gallery_troops_page);
    EXPECT_EQ(g.tabs->current_id, gallery_troops_page);
    EXPECT_TRUE(g.pages[0]->state_flags & widget_hidden);
    EXPECT_FALSE(g.pages[1]->state_flags & widget_hidden);
    draw();
    EXPECT_GT(tab_strip(1, video_blue), 20) << "now in front";
    EXPECT_EQ(tab_strip(0, orange), 0);
}

TEST_F(Page_pictures, AHeaderClickReordersTheRowsText) {
    Widget_gallery& g = troops_gallery();
    show_gallery_page(g, gallery_troops_page);
    qorTable_widget& table = *g.troops;
    // The white text of the top row: the long name gives many pixels, "Ab" few.
    const auto top_row_text = [&] {
        const qorTable_row& top = *table.rows[0];
        return count(table.absolute_x, top.absolute_y, table.absolute_x + 0.5f * table.size_x,
                     top.absolute_y + 0.02f, bright);
    };
    draw();
    const int marsh = top_row_text();
    EXPECT_GT(marsh, 10);

    const qorSimple_button& name = *table.headers[0];
    click(name.absolute_x + 0.1f, name.absolute_y + 0.01f);
    EXPECT_EQ(table.sort_column, 0);
    draw();
    const int ab = top_row_text(); // ascending: "Ab" first
    EXPECT_LT(ab, marsh);
    click(name.absolute_x + 0.1f, name.absolute_y + 0.01f);
    EXPECT_EQ(table.sort_descending, 1);
    draw();
    EXPECT_GT(top_row_text(), marsh) << "descending: the captain's long name on top";
}

TEST_F(Page_pictures, AHoveredLinkTurnsRedAndItsClickSelectsTheTroopsRow) {
    Widget_gallery& g = troops_gallery();
    show_gallery_page(g, gallery_troops_page);
    const qorHyperlink_text_widget& info = *g.info;
    ASSERT_EQ(info.rect_starts.size(), 1u);
    const float x0 = info.absolute_x + info.rect_starts[0].x, x1 = info.absolute_x + info.rect_ends[0].x;
    const float y0 = info.absolute_y + info.rect_starts[0].y - 0.005f,
                y1 = info.absolute_y + info.rect_ends[0].y;
    draw();
    EXPECT_GT(count(x0, y0, x1, y1, link_blue), 30);
    EXPECT_EQ(count(x0, y0, x1, y1, link_red), 0);

    push(platform::Event_kind::mouse_move, 0.5f * (x0 + x1), y0 + 0.012f);
    frame();
    draw();
    EXPECT_EQ(info.hovered_link, 0);
    EXPECT_GT(count(x0, y0, x1, y1, link_red), 30);
    EXPECT_EQ(count(x0, y0, x1, y1, link_blue), 0);
    EXPECT_EQ(count(info.absolute_x, y0, x0 - 0.005f, y1, link_red), 0) << "the text before it stays black";

    click(0.5f * (x0 + x1), y0 + 0.012f);
    ASSERT_GE(g.troops->get_int_value(), 0);
    EXPECT_EQ(g.troops->rows[static_cast<std::size_t>(g.troops->get_int_value())]->int_value, 2);
}

TEST_F(Page_pictures, TableRowsShowTheirStripesAndTheSelectedShade) {
    // A table alone over white, so that its shades can be read.
    auto* root = new qorPopup(qorString("plain"));
    root->set_size(1.0f, 0.75f);
    UI_manager.add_root(root);
    auto* white = new qorWidget_base;
    white->set_size(1.0f, 0.75f);
    white->set_mesh_fill(copy_ui_mesh("white_plane"), widget_slot_background);
    root->add_child(white);
    auto* table = new qorTable_widget(qorString("plain_table"));
    table->set_text_size(0.03f, 0.03f);
    table->set_text_flags(0x10);
    table->add_column(qorString("A"), cell_int, 1.0f);
    root->add_child(table);
    table->set_position(0.1f, 0.1f);
    table->set_size(0.6f, 0.5f);
    for (int i = 0; i < 4; ++i)
        static_cast<qorTable_int_cell*>(table->add_cell_to_row(*table->add_row()))->value = i;
    table->build();
    table->set_int_value(2);
    draw();
    // The left edge of each row, away from its centred text.
    const auto shade = [&](int i) {
        const qorTable_row& r = *table->rows[static_cast<std::size_t>(i)];
        return mean_green(r.absolute_x + 0.01f, r.absolute_y, r.absolute_x + 0.08f, r.absolute_y + 0.02f);
    };
    const float plain = shade(0), striped = shade(1), selected = shade(2);
    EXPECT_NEAR(shade(3), striped, 3.0f) << "every second row";
    EXPECT_LT(striped, plain - 10.0f);
    EXPECT_LT(selected, striped - 10.0f);
    EXPECT_GT(plain, 0x80) << "the table's own plane darkens white to 0x99";
}

TEST_F(Page_pictures, TheSceneWidgetsPictureStaysInsideItsRectangle) {
    Widget_gallery& g = troops_gallery();
    show_gallery_page(g, gallery_troops_page);
    qorScene scene;
    qorScene_widget& view = *g.scene_view;
    view.scene = &scene;
    // An empty scene: the view's clear shows where it draws.
    view.view.flags |= context_clear_colour;
    view.view.clear_colour = 0xffff00ff;
    draw();
    const float x0 = view.absolute_x, y0 = view.absolute_y;
    const float x1 = x0 + view.size_x, y1 = y0 + view.size_y;
    const int inside = count(x0 + 0.005f, y0 + 0.005f, x1 - 0.005f, y1 - 0.005f, magenta);
    EXPECT_GT(inside, 3000);
    EXPECT_EQ(count(0.0f, 0.0f, 1.0f, y0 - 0.005f, magenta), 0) << "below";
    EXPECT_EQ(count(0.0f, y1 + 0.005f, 1.0f, 0.75f, magenta), 0) << "above";
    EXPECT_EQ(count(0.0f, y0, x0 - 0.005f, y1, magenta), 0) << "left";

    view.skip_once = 1;
    draw();
    EXPECT_EQ(count(x0, y0, x1, y1, magenta), 0) << "the skipped frame";
    view.scene = nullptr;
}

TEST_F(Page_pictures, TheItemGridShowsSlotsThreeToARowAndAPressNamesTheItem) {
    Widget_gallery& g = troops_gallery();
    show_gallery_page(g, gallery_inventory_page);
    ASSERT_NE(g.inventory, nullptr);
    frame(); // the area scrolls its content to the first row
    qorWidget_base& first = *g.inventory->grid_widgets[0][0];
    const float y = first.absolute_y + 0.5f * first.size_y;
    ASSERT_GT(y, 0.0f);
    ASSERT_LT(y, 0.75f);
    draw();
    // Across the first row: three light rims with dark wells between.
    const auto rim = [](std::uint32_t p) { return red(p) > 0x70 && red(p) > blue(p) + 0x20; };
    int runs = 0;
    bool inside = false;
    for (int x = px(first.absolute_x - 0.01f); x < px(first.absolute_x + 0.3f); ++x) {
        const bool lit = rim(pixel_at(x, py(y)));
        if (lit && !inside) ++runs;
        inside = lit;
    }
    EXPECT_GE(runs, 4) << "rims of three slots side by side";
    EXPECT_LE(runs, 6);

    click(first.absolute_x + 0.044f, y);
    EXPECT_EQ(g.item_label->display_text, qorString("Item 0: Reed Sword"));
    qorWidget_base& second = *g.inventory->grid_widgets[0][1];
    click(second.absolute_x + 0.044f, y);
    EXPECT_EQ(g.item_label->display_text, qorString("Item 1: empty"));
}

} // namespace
