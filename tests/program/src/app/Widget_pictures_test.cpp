// The widget gallery drawn by the frame renderer on a real GL context (Mesa under Xvfb) with the
// generated packs and font, driven by window events pushed through the window layer, the input manager
// and the shell's UI input source, and read back: the scroll area cuts its rows at its edges and the
// wheel moves them, a track click moves the slider's handle and the bars follow, the combo popup hangs
// below its button and the chosen text shows, the check box changes colour and hides the list box.
#include "tests/program/src/app/Ui_pictures.h"
#include "program/src/app/Widget_gallery.h"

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
