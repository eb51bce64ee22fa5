/*
 * Exercises the base widget by changing its state, running an update or a draw, and then reading
 * its fields or the list of drawn meshes. Drawing tests fill mesh slots with small squares and
 * look at which of them were recorded, in what order and at what depth. Time-based tests move the
 * clock with advance(), after which the widget reacts only once it gets an update() or a mouse
 * event. Tooltips, focus and close requests go through the shared UI_manager, so those tests check
 * the manager's fields as well.
 */
#include "qor/core/qorClock.h"
#include "qor/render/Render_context.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/ui/Ui_host.h"
#include "qor/ui/qorUI_manager.h"
#include "qor/ui/qorWidget_base.h"

#include "tests/qor/ui/ui_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

std::vector<Drawn_mesh>& drawn = drawn_meshes();
qorMaterial plain_material; // no shader, no batching: every mesh reaches the sink

class Widget : public Ui_test {
  protected:
    // The mesh comes from the heap and set_mesh() hands it to the widget. When a slot number is
    // refused, the caller still owns it, as the slot 10 and -1 test shows by deleting it.
    static qorMesh* square() {
        auto* mesh = new qorMesh;
        mesh->add_rectangle({0, 0, 0}, 0.1f, 0.1f, 0, 0, 1, 1, 0xffffffff);
        mesh->set_material(&plain_material);
        return mesh;
    }
    Render_context context;
};

// Differs from the base class only in the answer to is_button(), so differences in drawing between
// the two come from base code that asks this question.
class Button : public qorWidget_base {
  public:
    bool is_button() const override { return true; }
};

TEST_F(Widget, HiddenWidgetAdvancesDepthByExactly100) {
    qorWidget_base w;
    for (int slot = 0; slot < widget_mesh_slots; ++slot)
        w.set_mesh(square(), slot);
    w.hide();
    float depth = 3.0f;
    // Hidden, the widget draws nothing but still uses up 100 units of depth, so 3 becomes 103.
    // Shown, it uses one unit per drawn mesh, so ten meshes take 0 to 10.
    w.update_meshes(context, depth, 0, 0, 1, 0.75f);
    EXPECT_EQ(depth, 103.0f);
    EXPECT_TRUE(drawn.empty());

    w.show();
    w.depth_bias = 0.5f;
    w.set_position(0.25f, 0.5f);
    depth = 0.0f;
    w.update_meshes(context, depth, 0, 0, 1, 0.75f);
    ASSERT_EQ(drawn.size(), 10u);
    EXPECT_EQ(depth, 10.0f);
    EXPECT_EQ(drawn[0].z, 1.5f); // every mesh takes the next depth plus the bias
    EXPECT_EQ(drawn[9].z, 10.5f);
    EXPECT_EQ(drawn[0].mesh->world_frame.o.x, 0.25f);
}

TEST_F(Widget, HighlightSlotsFollowIsButton) {
    struct Case {
        bool button, highlighted, down_visible;
        std::vector<int> slots;
    };
    const Case cases[] = {
        {false, true, false, {}},  // not a button: only visible meshes, slot 5 hidden
        {true, false, false, {4}}, // button at rest: the normal image
        {true, true, false, {5}},  // highlighted: highlight replaces normal even though hidden
        {true, true, true, {3}},   // pressed image visible: the highlight stays hidden
    };
    for (const Case& c : cases) {
        std::unique_ptr<qorWidget_base> w(c.button ? new Button : new qorWidget_base);
        w->set_mesh(square(), 3);
        w->set_mesh(square(), 4);
        w->set_mesh(square(), 5);
        w->set_mesh_visible(3, c.down_visible);
        w->set_mesh_visible(5, false);
        // With slots 3 and 5 already hidden, hiding slot 4 leaves the plain widget nothing to
        // draw. Its empty list then shows that the highlighted flag alone brings no mesh back.
        if (!c.button) w->set_mesh_visible(4, false);
        w->highlighted = c.highlighted ? 1 : 0;
        // The list keeps the meshes of the previous case until it is cleared, and they would be
        // counted again here.
        drawn.clear();
        float depth = 0.0f;
        w->update_meshes(context, depth, 0, 0, 1, 0.75f);
        std::vector<int> slots;
        for (const Drawn_mesh& d : drawn)
            for (int s = 0; s < widget_mesh_slots; ++s)
                if (w->meshes[s] == d.mesh) slots.push_back(s);
        EXPECT_EQ(slots, c.slots) << c.button << c.highlighted << c.down_visible;
    }
}

TEST_F(Widget, TextMeshColourByState) {
    Button w;
    w.set_mesh(square(), widget_slot_text);
    w.set_color(0xff112233);
    w.set_highlight_color(0xff445566);
    float depth = 0.0f;
    w.update_meshes(context, depth, 0, 0, 1, 0.75f);
    EXPECT_EQ(w.meshes[6]->colour, 0xff112233u);
    w.highlighted = 1;
    w.update_meshes(context, depth, 0, 0, 1, 0.75f);
    EXPECT_EQ(w.meshes[6]->colour, 0xff445566u);
    // The highlighted flag is still 1 here, yet the disabled state wins: the text goes back to the
    // normal colour 0x112233 with its alpha replaced by 0x77.
    w.disable();
    w.update_meshes(context, depth, 0, 0, 1, 0.75f);
    EXPECT_EQ(w.meshes[6]->colour, 0x77112233u);
}

TEST_F(Widget, SlotsOutsideTheTenDoNothing) {
    qorWidget_base w;
    qorMesh* m = square();
    w.set_mesh(m, 10);
    w.set_mesh(m, -1);
    EXPECT_EQ(w.mesh_at(10), nullptr);
    delete m;
    w.set_mesh(square(), 2);
    w.set_mesh(square(), 2); // the old one is deleted (ASan would see a leak)
}

TEST_F(Widget, ColourBytesRoundHalfDown) {
    EXPECT_EQ(interpolate_colour_byte(0, 1, 0.5f, 1.0f), 0); // exactly .5 stays down
    EXPECT_EQ(interpolate_colour_byte(0, 3, 0.5f, 1.0f), 1); // 1.5 down
    EXPECT_EQ(interpolate_colour_byte(0, 3, 0.6f, 1.0f), 2); // 1.8 up
    EXPECT_EQ(interpolate_colour_byte(200, 0, 0.25f, 1.0f), 150);
}

TEST_F(Widget, AnimationsRunAndEnd) {
    qorWidget_base w;
    w.set_color(0x80000000);
    w.animate_to_color(0.0f, 0xff102030); // duration 0: applied at the next update
    EXPECT_EQ(w.colour, 0x80000000u);
    w.update();
    EXPECT_EQ(w.colour, 0x80102030u); // alpha kept
    EXPECT_EQ(w.anim_pending[anim_colour], 0);

    w.animate_to_alpha(1.0f, 0x00000000);
    advance(0.5f);
    w.update();
    EXPECT_EQ(w.colour >> 24, 0x40u); // 64 exactly
    // The clock is now at 1.1 s of a 1 s animation. The value must stop at the target alpha 0 and
    // not run past it.
    advance(0.6f);
    w.update();
    EXPECT_EQ(w.colour, 0x00102030u);

    w.animate_to_size(1.0f, 2.0f, 3.0f);
    advance(0.5f);
    w.update();
    EXPECT_FLOAT_EQ(w.scale_x, 1.5f);
    // Text height follows the vertical scale from a base of 0.02. Half way from 1 to 3 the scale
    // is 2, giving 0.04, and at the end 3 gives 0.06.
    EXPECT_FLOAT_EQ(w.text_size_y, 0.04f);
    advance(1.0f);
    w.update();
    EXPECT_EQ(w.scale_y, 3.0f);
    EXPECT_FLOAT_EQ(w.text_size_y, 0.06f);
}

TEST_F(Widget, PositionAnimationWithCentreFlagEndsCentred) {
    qorWidget_base w;
    w.set_size(0.2f, 0.1f);
    w.set_text_flags(0x10 | 0x1000);
    // With the centre flag the target names the widget's centre, so the left edge heads for 0.5 -
    // 0.2 / 2 = 0.4. Half way from 0 that is 0.2.
    w.animate_to_position(1.0f, 0.5f, 0.4f);
    advance(0.5f);
    w.update();
    EXPECT_FLOAT_EQ(w.absolute_x, 0.2f);
    advance(0.6f);
    w.update();
    EXPECT_FLOAT_EQ(w.absolute_x + w.size_x / 2, 0.5f);
    EXPECT_FLOAT_EQ(w.absolute_y + w.size_y / 2, 0.4f);
    EXPECT_EQ(w.anim_pending[anim_position], 0);
}

TEST_F(Widget, DoubleClickOncePerWindow) {
    qorWidget_base w;
    w.on_mouse(widget_left_pressed);
    EXPECT_FALSE(w.take_event(widget_event_double_click));
    advance(0.2f);
    w.on_mouse(widget_left_pressed);
    EXPECT_TRUE(w.take_event(widget_event_double_click));
    advance(0.1f);
    w.on_mouse(widget_left_pressed); // third press within the 0.4 s
    EXPECT_FALSE(w.take_event(widget_event_double_click));
    EXPECT_TRUE(w.has_event(widget_left_pressed));
    // The presses fall at 0, 0.2, 0.3 and 0.6 s. The second completes a pair, so the third can
    // only begin a new one, which the fourth completes 0.3 s later.
    advance(0.3f);
    w.on_mouse(widget_left_pressed);
    EXPECT_TRUE(w.take_event(widget_event_double_click));
}

TEST_F(Widget, TooltipAfterOneSecondOrAtOnce) {
    qorWidget_base a, b;
    a.set_tooltip_text(qorString("first"));
    b.set_tooltip_text(qorString("second"));
    advance(2.0f); // the manager's tooltip timer is long past
    a.on_mouse(widget_mouse_entered);
    // Hover state 0 means no tooltip, 1 means waiting for the delay, and 2 means shown. At 0.9 s
    // it still waits; at 1.1 s the next update shows it.
    EXPECT_EQ(a.hover_state, 1);
    advance(0.9f);
    a.update();
    EXPECT_EQ(a.hover_state, 1);
    advance(0.2f);
    a.update();
    EXPECT_EQ(a.hover_state, 2);
    EXPECT_EQ(UI_manager.tooltip_lines[0], "first");
    UI_manager.tooltip_shown_this_frame = 0;
    a.on_mouse(widget_mouse_left);
    EXPECT_EQ(a.hover_state, 0);
    EXPECT_EQ(UI_manager.tooltip_line_count, 0);

    advance(0.1f); // within 0.1001 s of the tooltip closing
    b.on_mouse(widget_mouse_entered);
    EXPECT_EQ(b.hover_state, 2);

    // A modal question suppresses it.
    struct Question_open : Null_ui_host {
        bool modal_question_open() override { return true; }
    } question_open;
    const Scoped_ui_host scoped(question_open);
    qorWidget_base c;
    c.set_tooltip_text(qorString("third"));
    c.show_tooltip();
    EXPECT_EQ(c.hover_state, 0);
}

TEST_F(Widget, ValueStepClampsAndRequestsClose) {
    qorWidget_base w;
    w.set_step_events(0x10000);
    w.set_step_mode(1);
    w.set_int_value(1); // the maximum
    UI_manager.close_top_root = 0;
    w.post_event(0x10000);
    w.apply_value_step();
    EXPECT_EQ(w.get_int_value(), 1);
    EXPECT_EQ(UI_manager.close_top_root, 1);
    // The event bits are used up by the step, so a second call without a new event would not step
    // again.
    EXPECT_EQ(w.new_event_bits, 0u);

    w.set_step_mode(2);
    w.post_event(0x8); // not a step event: unchanged
    w.apply_value_step();
    EXPECT_EQ(w.get_int_value(), 1);
    // Two steps in mode 2 take the value from 1 to 0 and then hold it there. Wrapping or toggling
    // would end at 1.
    w.post_event(0x10000);
    w.apply_value_step();
    w.post_event(0x10000);
    w.apply_value_step();
    EXPECT_EQ(w.get_int_value(), 0);
}

TEST_F(Widget, PasswordModeDrawsOneStarPerByte) {
    qorWidget_base w;
    // Three characters but four bytes, because the accented letter takes two in UTF-8. That is why
    // four stars are expected.
    w.set_text(qorString("a\xC3\xA9z"));
    EXPECT_EQ(w.drawn_text(), "a\xC3\xA9z");
    w.set_password_mode(true);
    EXPECT_EQ(w.drawn_text(), "****");
}

TEST_F(Widget, SetTextSizesAndPlacesByFlags) {
    qorWidget_base w;
    w.set_size(0.3f, 0.1f);
    w.set_text_flags(0x1 | 0x2);
    w.set_text(qorString("x"));
    // The flags derive the text layout from the widget's height of 0.1: the size is 0.95 x 0.1 =
    // 0.095 and the position 0.09 - 0.057 = 0.033. Once explicit values have cleared the flags,
    // the second set_text() must leave them alone.
    EXPECT_FLOAT_EQ(w.text_size_y, 0.095f);
    EXPECT_FLOAT_EQ(w.text_position_y, 0.09f - 0.6f * 0.095f);
    w.set_text_size(0.02f, 0.02f);   // clears 0x2
    w.set_text_position(0.1f, 0.0f); // clears 0x1
    w.set_text(qorString("y"));
    EXPECT_EQ(w.text_size_y, 0.02f);
    EXPECT_EQ(w.text_position_x, 0.1f);
}

TEST_F(Widget, FocusMovesAndDeletedWidgetsAreForgotten) {
    qorWidget_base a;
    auto* b = new qorWidget_base;
    a.take_focus();
    EXPECT_EQ(UI_manager.focused, &a);
    b->take_focus();
    EXPECT_EQ(UI_manager.focused, b);
    // The manager holds a plain pointer to the focused widget, so deleting the widget has to reset
    // it or later input would go to freed memory.
    delete b;
    EXPECT_EQ(UI_manager.focused, nullptr);

    auto* shower = new qorWidget_base;
    shower->set_tooltip_text(qorString("tip"));
    shower->show_tooltip();
    ASSERT_NE(UI_manager.tooltip_mesh, nullptr);
    delete shower; // hides the tooltip it showed
    EXPECT_EQ(UI_manager.tooltip_mesh, nullptr);
}

} // namespace
