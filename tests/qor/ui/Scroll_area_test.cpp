/*
 * Tests scroll areas and their bars against a small window built afresh for each test. The fixture
 * registers pieces, installs a sink that records draw items, and hands a 1.0 x 0.75 popup to
 * UI_manager. A typical test builds an area in that window, fills its content, calls
 * update_scrollbars or fit_to_content so that the new extent is taken in, then calls update so
 * that the bar's value reaches the content's position. The drawing tests go on to render and read
 * the recorded list, which lives at namespace scope. Positions grow upwards, so the top of a
 * content is its largest y.
 */
#include "qor/render/Render_context.h"
#include "qor/render/qorMesh.h"
#include "qor/ui/qorScrollable_widget.h"
#include "qor/ui/qorScrollbar_widget.h"
#include "qor/ui/qorText_box.h"
#include "qor/ui/qorUI_manager.h"

#include "tests/qor/ui/ui_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Both pointers are borrowed and serve as identities: tests compare them by address to tell whose
// mesh was drawn and in which context.
struct Drawn {
    qorMesh* mesh;
    const Render_context* context;
};
// Entries stand in the order the sink received them, which is what the tests of drawing order rely
// on.
std::vector<Drawn> drawn;

struct Context_sink : No_draw_item_sink {
    void add_draw_item(Render_context& context, qorMesh* mesh) override { drawn.push_back({mesh, &context}); }
};

class Scroll_area : public Kit {
  protected:
    void SetUp() override {
        Kit::SetUp();
        for (const char* name : {"slidebar_new_light", "slidebar_new_mid", "slidebar_new_dark",
                                 "scrollbar_new_light", "scrollbar_new_mid", "scrollbar_new_dark"})
            add_piece(name, 0.02f, 0.02f);
        // The list outlives a single test, so entries left by an earlier one would otherwise be
        // counted here.
        drawn.clear();
        set_draw_item_sink(sink);
        root = new qorPopup(qorString("window"));
        root->set_size(1.0f, 0.75f);
        UI_manager.add_root(root);
    }

    // A row of the content: a widget of one quad, 0.3 x h, at (0, y).
    static qorWidget_base* add_row(qorContainer_widget& content, float y, float h) {
        // The quad goes into widget_slot_background because the drawing test looks there to
        // recognise a row's mesh.
        auto* row = new qorWidget_base;
        auto* quad = new qorMesh;
        quad->add_rectangle({0, 0, 0, 0}, 0.3f, h, 0, 1, 1, 1, 0xffffffff);
        row->set_mesh(quad, widget_slot_background);
        row->set_position(0.0f, y);
        row->set_size(0.3f, h);
        content.add_child(row);
        return row;
    }

    // A vertical area of view 0.4 x h at (0.1, 0.2) over a content of `rows` rows 0.05 high.
    qorVertical_scrollable_widget* area_with_rows(int rows, float h = 0.25f) {
        // Row 0 lies at the bottom and the last row at the top. The content's height is set by
        // hand after the rows are added, and update_scrollbars must follow it to compare the new
        // extent with the view: 20 rows give 1.0 over a view of 0.25.
        qorVertical_scrollable_widget* area = add_vertical_scrollable(*root, "list", 0.1f, 0.2f, 0.4f, h);
        for (int i = 0; i < rows; ++i)
            add_row(*area->content, 0.05f * static_cast<float>(i), 0.05f);
        area->content->set_size(area->content->size_x, 0.05f * static_cast<float>(rows));
        area->update_scrollbars();
        return area;
    }

    // Given to UI_manager in SetUp; the fixture keeps the pointer for adding children and does not
    // delete it.
    qorPopup* root = nullptr;
    Context_sink sink;
};

TEST_F(Scroll_area, TheBarShowsOnlyForContentLongerThanTheView) {
    struct Case {
        float view, extent;
        bool shown;
    };
    // The cases bracket the tolerance. An equal extent shows no bar, and neither does an excess of
    // 0.00000005, while 0.0000002 is already enough. The zero view keeps these tiny differences
    // from being lost in float rounding, as they would be beside 0.3.
    for (const Case& c : {Case{0.3f, 0.3f, false}, Case{0.0f, 0.00000005f, false}, Case{0.3f, 0.31f, true},
                          Case{0.0f, 0.0000002f, true}}) {
        qorVertical_scrollable_widget* area =
            add_vertical_scrollable(*root, "list", 0.1f, 0.1f, 0.4f, c.view);
        area->content->set_size(0.3f, c.extent);
        area->update_scrollbars();
        EXPECT_EQ(area->vertical_shown != 0, c.shown) << c.view << " over " << c.extent;
        EXPECT_EQ((area->vertical_bar->state_flags & widget_hidden) == 0, c.shown);
        // The ratio is view over extent, about 0.968 for 0.3 over 0.31 and 0 for the empty view.
        // It is checked only for a shown bar.
        if (c.shown) {
            EXPECT_NEAR(area->vertical_bar->thumb_ratio, std::fmin(c.view / c.extent, 1.0f), 1e-6f);
        }
        // Each case builds its own area under the same name, so the old one leaves the window
        // first; the pointer is not used after this.
        root->remove_child(area, true);
    }
}

TEST_F(Scroll_area, TheBarValueMovesTheContentFromItsTopToItsBottom) {
    qorVertical_scrollable_widget* area = area_with_rows(20); // 1.0 of content in a 0.25 view
    // The offset is the bar's value times the extent beyond the view: 1.0 * (1.0 - 0.25) = 0.75.
    // The content's top is then 0.2 - 0.75 + 1.0 = 0.45, the same as the area's top at 0.2 + 0.25.
    area->update();
    EXPECT_FLOAT_EQ(area->scroll_offset_y, 0.75f) << "the bar starts at 1.0: the top";
    EXPECT_FLOAT_EQ(area->content->absolute_y + area->content->size_y, area->absolute_y + area->size_y);
    area->vertical_bar->float_value = 0.5f;
    // Writing float_value alone moves nothing; update turns it into an offset, here 0.5 * 0.75 =
    // 0.375.
    area->update();
    EXPECT_FLOAT_EQ(area->scroll_offset_y, 0.375f) << "c + (e - c - v) / 2";
    EXPECT_FLOAT_EQ(area->content->absolute_y, 0.2f - 0.375f);
    area->vertical_bar->float_value = 0.0f;
    area->update();
    EXPECT_FLOAT_EQ(area->content->absolute_y, 0.2f) << "the bottom";

    // Content that shrinks back into the view is seen from its start again.
    area->vertical_bar->float_value = 0.5f;
    area->update();
    area->content->set_size(area->content->size_x, 0.1f);
    // The content of 0.1 now fits the view of 0.25, so the offset has to return to 0 even though
    // the bar was last set to 0.5.
    area->update_scrollbars();
    area->update();
    EXPECT_FLOAT_EQ(area->content->absolute_y, 0.2f);
}

TEST_F(Scroll_area, AShortTextAreaStartsAtTheTop) {
    auto* content = new qorContainer_widget(qorString("text"));
    // The null bar is a valid argument: the area works without one and reports vertical_shown as
    // 0.
    qorScrollable_widget* area = add_scrollable(content, nullptr, 0.2f, 0.1f, 0.5f, 0.4f);
    root->add_child(area);
    add_text_widget(*content, "t", qorString("Hi"), 0.0f, 0.0f, 0.02f);
    area->fixed_view_x = 0.5f;
    area->fixed_view_y = 0.4f;
    // Comes after the text and the fixed view are set, since the result depends on both: the
    // content is raised by the free height, 0.4 less the text's height, so that the text touches
    // the view's top.
    area->fit_to_content();
    const qorWidget_base& text = *content->children.front();
    // With a text of no height the position checks below would say nothing about the text's own
    // size.
    ASSERT_GT(text.size_y, 0.0f);
    EXPECT_FLOAT_EQ(content->position_y, 0.4f - text.size_y);
    EXPECT_NEAR(text.absolute_y + text.size_y, area->absolute_y + area->size_y, 1e-6f);
    EXPECT_EQ(area->vertical_shown, 0);
    EXPECT_EQ(area->name, qorString("text_s"));
}

TEST_F(Scroll_area, TheViewportIsTheAreasScreenRectangle) {
    struct Case {
        int width, height;
        std::uint8_t scaled_option;
        Render_viewport expected;
    };
    // Area (0.1, 0.2) of 0.3 x 0.25. At 3840 x 1080 the layout's 0..1 is the middle 2880 pixels.
    for (const Case& c : {Case{800, 600, 1, {80, 240, 240, 200}}, Case{3840, 1080, 0, {384, 432, 1152, 360}},
                          Case{3840, 1080, 1, {1344, 432, 432, 360}}}) {
        UI_manager.screen_width = c.width;
        UI_manager.screen_height = c.height;
        UI_manager.scaled_layout_option = c.scaled_option;
        qorScrollable_widget area(qorString("a"));
        area.set_position(0.1f, 0.2f);
        area.set_size(0.3f, 0.25f);
        float depth = 0.0f;
        area.update_meshes(UI_manager.main_context, depth, 0, 0, 1, 0.75f);
        const Render_viewport& v = area.own_context.viewport;
        EXPECT_EQ(v.x, c.expected.x) << c.width;
        EXPECT_EQ(v.y, c.expected.y) << c.width;
        EXPECT_EQ(v.width, c.expected.width) << c.width;
        EXPECT_EQ(v.height, c.expected.height) << c.width;
        EXPECT_EQ(area.own_context.flags, context_draw_last);
        const qorCamera& camera = area.own_context.camera;
        // The camera looks at the area's centre, 0.1 + 0.3 / 2 and 0.2 + 0.25 / 2, and spans
        // exactly the area's size, so content keeps its layout scale inside the viewport.
        EXPECT_FLOAT_EQ(camera.frame.o.x, 0.25f);
        EXPECT_FLOAT_EQ(camera.frame.o.y, 0.325f);
        EXPECT_FLOAT_EQ(camera.right - camera.left, 0.3f);
        EXPECT_FLOAT_EQ(camera.top - camera.bottom, 0.25f);
    }
}

TEST_F(Scroll_area, RowsOutsideTheViewDrawNothingAndTheAreaComesAfterTheMainContext) {
    // Gives the main context something to draw; without an item of its own it might not appear in
    // the recorded order.
    auto* backdrop = new qorWidget_base;
    auto* quad = new qorMesh;
    quad->add_rectangle({0, 0, 0, 0}, 1.0f, 0.75f, 0, 1, 1, 1, 0xff000000);
    backdrop->set_mesh(quad, widget_slot_background);
    root->add_child(backdrop);
    // The view 0.2 .. 0.44 sees rows 15 to 19 of the content scrolled to its top.
    qorVertical_scrollable_widget* area = area_with_rows(20, 0.24f);
    // The bar starts at 1.0, so the offset is 1.0 - 0.24 = 0.76. Row 15 covers 0.75 to 0.80 and is
    // partly seen, while row 14 ends at 0.75 and is out. A view of 0.25 would put its edge exactly
    // on the border between the two.
    area->update();
    UI_manager.render();
    std::vector<const Render_context*> order;
    int rows = 0;
    for (const Drawn& d : drawn) {
        // Runs of items from one context collapse into one entry, so a context that came back
        // later would be listed again.
        if (order.empty() || order.back() != d.context) order.push_back(d.context);
        for (const qorWidget_base* row : area->content->children)
            if (row->meshes[widget_slot_background] == d.mesh) {
                ++rows;
                EXPECT_EQ(d.context, &area->own_context);
            }
    }
    EXPECT_EQ(rows, 5);
    // Stops the test before the two entries below are read from a shorter list.
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[0], &UI_manager.main_context);
    EXPECT_EQ(order[1], &area->own_context);
}

TEST_F(Scroll_area, AWheelNotchMovesTheThumbByAShareOfTheTrack) {
    qorScrollbar_widget bar;
    bar.set_skin(0.2942f, "slidebar_new_light", "slidebar_new_mid", "slidebar_new_dark",
                 "scrollbar_new_light", "scrollbar_new_mid", "scrollbar_new_dark");
    bar.orientation = 1;
    bar.set_size(0.025f, 0.5f);
    bar.set_thumb_ratio(0.2f);
    // The thumb is 0.2 * 0.5 = 0.1 long, which leaves it 0.4 of travel. An offset of 0.012 is
    // therefore a value of 0.012 / 0.4 = 0.03.
    ASSERT_FLOAT_EQ(bar.track_length(), 0.5f);
    ASSERT_FLOAT_EQ(bar.thumb_length, 0.1f);
    bar.float_value = 0.0f;
    bar.scroll_by_wheel(120.0f);
    EXPECT_NEAR(bar.get_thumb_offset(), 0.012f, 1e-6f);
    EXPECT_NEAR(bar.float_value, 0.012f / 0.4f, 1e-6f);
    bar.float_value = 1.0f;
    bar.scroll_by_wheel(120.0f);
    EXPECT_FLOAT_EQ(bar.float_value, 1.0f) << "at the maximum it stays";
    bar.scroll_by_wheel(-120.0f);
    EXPECT_LT(bar.float_value, 1.0f);

    // The travel is now 0, so an offset cannot be converted into a value by division; the wheel
    // must leave the value alone.
    bar.set_thumb_ratio(1.0f); // the thumb fills the track
    bar.float_value = 0.5f;
    bar.scroll_by_wheel(120.0f);
    EXPECT_FLOAT_EQ(bar.float_value, 0.5f);
    // Only the absence of NaN is required here, the result a 0 / 0 over the empty range would
    // give.
    bar.float_max = bar.float_min; // an empty range
    bar.set_thumb_ratio(0.2f);
    bar.scroll_by_wheel(120.0f);
    EXPECT_FALSE(std::isnan(bar.float_value));
}

TEST_F(Scroll_area, BuildersNameAndPlaceTheirPieces) {
    qorVertical_scrollable_widget* area = add_vertical_scrollable(*root, "list", 0.1f, 0.1f, 0.4f, 0.5f);
    EXPECT_EQ(area->name, qorString("list_vs"));
    EXPECT_EQ(area->content->name, qorString("list_t_c"));
    EXPECT_EQ(area->get_widget_type(), 8);
    const qorScrollbar_widget& bar = *area->vertical_bar;
    EXPECT_EQ(bar.orientation, 1);
    EXPECT_FLOAT_EQ(bar.thumb_margin, 0.2942f);
    EXPECT_FLOAT_EQ(bar.size_x, 0.025f);
    // The bar sits against the right edge, 0.4 - 0.025, with a gap of 0.01 above and below. The
    // content is narrower than the area by the bar and another 0.01: 0.4 - 0.025 - 0.01 = 0.365.
    EXPECT_NEAR(bar.position_x, 0.375f, 1e-6f);
    EXPECT_NEAR(bar.position_y, 0.01f, 1e-6f);
    EXPECT_NEAR(bar.position_y + bar.size_y, 0.49f, 1e-6f);
    EXPECT_NEAR(area->content->size_x, 0.365f, 1e-6f);
    EXPECT_EQ(area->vertical_shown, 0) << "an empty content";

    // Placed by definitions: the area by container name + "_" + name, the wrapped area by the name.
    variables["window_list2_position_x"] = "0.3";
    variables["window_list2_position_y"] = "0.2";
    variables["window_list2_size_x"] = "0.2";
    variables["window_list2_size_y"] = "0.3";
    // The negative position and zero size give way to the variables set above; "window" in their
    // keys is the root's name. The bar's x shows that the defined width was used: 0.2 - 0.025 =
    // 0.175.
    qorVertical_scrollable_widget* defined =
        add_vertical_scrollable(*root, "list2", -1.0f, -1.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(defined->position_x, 0.3f);
    EXPECT_NEAR(defined->vertical_bar->position_x, 0.175f, 1e-6f);

    auto* content = new qorContainer_widget(qorString("rows"));
    content->set_position(0.0f, 0.05f);
    variables["moved_position_x"] = "0.6";
    variables["moved_position_y"] = "0.4";
    // The wrapped area takes over neither the bar's parent nor the content's own offset: the
    // content ends at 0.4 + 0.05 = 0.45.
    qorScrollable_widget* wrapped = add_defined_scrollable(content, area->vertical_bar, "moved");
    root->add_child(wrapped);
    EXPECT_EQ(wrapped->name, qorString("rows_s"));
    EXPECT_EQ(wrapped->vertical_bar, area->vertical_bar);
    EXPECT_EQ(area->vertical_bar->parent, area) << "the given bar stays where its builder put it";
    EXPECT_FLOAT_EQ(content->absolute_x, 0.6f);
    EXPECT_FLOAT_EQ(content->absolute_y, 0.45f) << "the content keeps its place inside the area";
}

} // namespace

namespace {

TEST_F(Scroll_area, ATextAreasAnimationsActOnItsText) {
    auto* content = new qorContainer_widget(qorString("text"));
    // The bar is a child of the window, not of the area, yet fit_to_content places it and the
    // area's alpha animation reaches it.
    qorScrollbar_widget* bar = add_scrollbar(*root, "text_bar");
    bar->set_size(0.02f, 0.3f);
    bar->set_thumb_ratio(0.5f);
    qorScrollable_widget* area = add_scrollable(content, bar, 0.2f, 0.1f, 0.5f, 0.3f);
    root->add_child(area);
    qorWidget_base* text = add_text_widget(*content, "t", qorString("Words"), 0.0f, 0.0f, 0.02f);
    text->set_color(0xff102030);
    area->fit_to_content();
    EXPECT_NEAR(bar->absolute_x, 0.2f + area->size_x + 0.01f, 1e-6f) << "the bar beside the text";

    // With 0.0 as the first argument a single update brings the animations to their end. The size
    // is a factor, 0.02 * 2 = 0.04. The colour animation supplies the lower three bytes and the
    // alpha animation the top one, hence 0x80a0b0c0 and not 0xffa0b0c0.
    area->animate_to_size(0.0f, 2.0f, 2.0f);
    area->animate_to_color(0.0f, 0xffa0b0c0);
    area->animate_to_alpha(0.0f, 0x80000000);
    area->update();
    EXPECT_FLOAT_EQ(text->text_size_x, 0.04f);
    EXPECT_EQ(text->colour, 0x80a0b0c0u);
    EXPECT_EQ(bar->meshes[widget_slot_up]->colour >> 24, 0x80u);
    EXPECT_EQ(area->colour >> 24, 0xffu) << "the area's own colour is not animated";

    area->animate_to_position(0.0f, 0.3f, 0.2f);
    area->update();
    EXPECT_FLOAT_EQ(area->absolute_x, 0.3f);
    EXPECT_NEAR(text->absolute_x, 0.3f, 1e-6f);
}

} // namespace

namespace {

TEST_F(Scroll_area, AnAreaInsideAnotherIsCutToItsViewAndDrawnAfterIt) {
    UI_manager.screen_width = 800;
    UI_manager.screen_height = 600;
    qorVertical_scrollable_widget* outer = area_with_rows(20); // view 0.1 .. 0.5 x 0.2 .. 0.45
    qorVertical_scrollable_widget* inner =
        add_vertical_scrollable(*outer->content, "inner", 0.05f, 0.0f, 0.2f, 0.5f);
    // Gives the inner context an item to draw, so that it shows up in the recorded order.
    add_row(*inner->content, 0.0f, 0.05f);
    outer->vertical_bar->float_value = 0.0f; // the content's bottom, where the inner area starts
    outer->update();
    UI_manager.render();
    std::vector<const Render_context*> order;
    for (const Drawn& d : drawn)
        if (order.empty() || order.back() != d.context) order.push_back(d.context);
    // No backdrop is added here, so the main context has no entry and each area forms one unbroken
    // run.
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], &outer->own_context);
    EXPECT_EQ(order[1], &inner->own_context);
    // The inner area reaches 0.5 above its bottom at 0.2; its viewport stops at the outer view's top.
    const Render_viewport& v = inner->own_context.viewport;
    EXPECT_EQ(v.y, 240) << "(0.75 - 0.45) / 0.75 x 600";
    EXPECT_EQ(v.height, 200);
    EXPECT_EQ(v.x, 120);
    EXPECT_EQ(v.width, 160);
}

} // namespace
