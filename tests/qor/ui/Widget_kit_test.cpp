/*
 * Drives the widgets directly, without a running game: a test builds them, puts the mouse into
 * UI_manager.mouse_x and mouse_y, calls on_mouse with a message bit, then reads fields, posted
 * events, recorded sounds or mesh boxes. In these messages 0x10 is a press, 0x8 a release, 0x1 a
 * move, 0x2 entering and 0x4 leaving. Position and message are separate, so the mouse must be set
 * before the call that depends on it. UI_manager, the resource manager and the log are global; the
 * Kit fixture resets them around each test.
 */
#include "qor/core/Engine_log.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorError.h"
#include "qor/render/Render_context.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorShader.h"
#include "qor/ui/Widget_definition.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorScrollbar_widget.h"
#include "qor/ui/qorSimple_button.h"
#include "qor/ui/qorUI_manager.h"

#include "tests/qor/ui/ui_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// ---- buttons

TEST_F(Kit, PushButtonFiresOnlyOnAReleaseOverIt) {
    qorSimple_button button;
    EXPECT_TRUE(button.on_mouse(0x10));
    button.on_mouse(0x4);
    button.on_mouse(0x8);
    EXPECT_FALSE(button.has_event(widget_event_activated)) << "pressed, left, released outside";
    // The sound belongs to the press, so it has played once although the button was not activated.
    EXPECT_EQ(sounds_played, std::vector<int>{7});

    // The same button is pressed again without an entering message: the new press alone must undo
    // the earlier leaving.
    button.on_mouse(0x10);
    EXPECT_TRUE(button.on_mouse(0x8));
    EXPECT_TRUE(button.has_event(widget_event_activated));
    EXPECT_EQ(button.get_widget_type(), 1);
}

TEST_F(Kit, ToggleButtonFlipsOnPressUnlessItStaysOn) {
    qorSimple_button stays;
    stays.mode = button_toggle | button_stays_on;
    stays.int_value = 1;
    // The press is still consumed, but a button that is already on and stays on gives no flip,
    // event or sound.
    EXPECT_TRUE(stays.on_mouse(0x10));
    EXPECT_EQ(stays.int_value, 1);
    EXPECT_FALSE(stays.has_event(widget_event_activated));
    EXPECT_TRUE(sounds_played.empty()) << "silent";

    qorSimple_button toggle;
    toggle.mode = button_toggle;
    toggle.int_value = 1;
    // A toggle acts on the press itself; no release is sent before the value and event are
    // checked.
    toggle.on_mouse(0x10);
    EXPECT_EQ(toggle.int_value, 0);
    EXPECT_TRUE(toggle.has_event(widget_event_activated));
    EXPECT_EQ(sounds_played, std::vector<int>{7});
}

TEST_F(Kit, ButtonShowsItsUpOrDownImage) {
    qorSimple_button button;
    button.set_mesh(new qorMesh, widget_slot_up);
    button.set_mesh(new qorMesh, widget_slot_down);
    Render_context context;
    float depth = 0;
    button.update_meshes(context, depth, 0, 0, 1, 0.75f);
    EXPECT_TRUE(button.mesh_visible[widget_slot_up]);
    EXPECT_FALSE(button.mesh_visible[widget_slot_down]);
    button.on_mouse(0x10);
    // Visibility is worked out in update_meshes, so the press shows in mesh_visible after another
    // update.
    button.update_meshes(context, depth, 0, 0, 1, 0.75f);
    EXPECT_FALSE(button.mesh_visible[widget_slot_up]);
    EXPECT_TRUE(button.mesh_visible[widget_slot_down]);
}

// ---- scroll bar

struct Bar {
    std::unique_ptr<qorScrollbar_widget> bar = std::make_unique<qorScrollbar_widget>();
    // Horizontal at (0.1, 0.1), 0.5 long (square pieces: ends of 0.05), the thumb a fifth of it.
    explicit Bar(float ratio = 0.2f) {
        bar->set_skin(0.1f, "square", "square", "square", "square", "square", "square");
        bar->set_position(0.1f, 0.1f);
        bar->set_size(0.5f, 0.05f);
        bar->set_thumb_ratio(ratio);
        bar->float_value = 0.5f;
    }
};

TEST_F(Kit, ScrollBarPressNearTheThumbDragsFartherJumps) {
    Bar b; // the thumb starts at 0.1 + 0.5 x 0.4 = 0.3
    ASSERT_FLOAT_EQ(b.bar->track_length(), 0.5f);
    // The thumb is 0.2 x 0.5 = 0.1 long, which leaves 0.4 of travel; at value 0.5 it covers 0.3 to
    // 0.4.
    ASSERT_FLOAT_EQ(b.bar->thumb_length, 0.1f);
    // This is 0.005 before the thumb's start: outside it, yet close enough to grab.
    UI_manager.mouse_x = 0.295f;
    EXPECT_TRUE(b.bar->on_mouse(0x10));
    EXPECT_EQ(b.bar->dragging, 1);
    // A drag holds the focus until the release, which must give it back.
    EXPECT_EQ(UI_manager.focused, b.bar.get());
    EXPECT_FLOAT_EQ(b.bar->float_value, 0.5f) << "a drag does not jump";
    // Dragged far past the end the value stays at the maximum.
    UI_manager.mouse_x = 2.0f;
    b.bar->on_mouse(0x1);
    EXPECT_FLOAT_EQ(b.bar->float_value, 1.0f);
    EXPECT_TRUE(b.bar->on_mouse(0x8));
    EXPECT_EQ(b.bar->dragging, 0);
    EXPECT_EQ(UI_manager.focused, nullptr);

    Bar jump;
    // At 0.02 before the thumb the press is too far off to grab. The value becomes (0.28 - 0.1) /
    // 0.4 = 0.45.
    UI_manager.mouse_x = 0.28f;
    jump.bar->on_mouse(0x10);
    EXPECT_EQ(jump.bar->dragging, 0);
    EXPECT_NEAR(jump.bar->float_value, 0.45f, 1e-5f) << "the thumb starts at the mouse";
    EXPECT_TRUE(jump.bar->has_event(widget_event_activated));
}

TEST_F(Kit, ScrollBarThumbIsRebuiltOnlyForARealChangeAndNeverDividesByZero) {
    Bar b;
    // Kept for its address: an unchanged pointer shows that the thumb mesh was not rebuilt.
    const qorMesh* thumb = b.bar->meshes[widget_slot_up];
    // The ratio differs by about 0.0000005, which counts as no change.
    b.bar->set_thumb_ratio(0.2000005f);
    EXPECT_EQ(b.bar->meshes[widget_slot_up], thumb);
    b.bar->set_thumb_ratio(0.3f);
    EXPECT_NE(b.bar->meshes[widget_slot_up], thumb);

    // Each case empties a divisor: ratio 1 leaves the thumb no travel, equal limits leave the
    // value no range, and ratio 2 must first be cut to 1.
    struct Case {
        float ratio, min, max;
    };
    for (const Case& c : {Case{1.0f, 0.0f, 1.0f}, Case{0.2f, 0.5f, 0.5f}, Case{2.0f, 0.0f, 1.0f}}) {
        Bar odd(c.ratio);
        odd.bar->float_min = c.min;
        odd.bar->float_max = c.max;
        odd.bar->float_value = c.min;
        EXPECT_LE(odd.bar->thumb_ratio, 1.0f);
        EXPECT_FLOAT_EQ(odd.bar->get_thumb_offset(), 0.0f);
        // The point lies on the track, which runs from 0.1 to 0.6, so the press and the move both
        // go through the conversion from mouse to value.
        UI_manager.mouse_x = 0.45f;
        odd.bar->on_mouse(0x10);
        odd.bar->on_mouse(0x1);
        EXPECT_FALSE(std::isnan(odd.bar->float_value));
        EXPECT_GE(odd.bar->float_value, c.min);
        EXPECT_LE(odd.bar->float_value, c.max);
        // The press may have given the focus to this bar, which is destroyed at the end of the
        // pass, so the global pointer is cleared by hand.
        UI_manager.focused = nullptr;
        odd.bar->dragging = 0;
    }
    Bar negative(-3.0f);
    EXPECT_FLOAT_EQ(negative.bar->thumb_ratio, 0.0f);
}

TEST_F(Kit, HorizontalScrollBarFollowsTheScaledLayout) {
    wide_screen();
    Bar b;
    // Layout 0.295 is seen at about 0.423 on this screen. Taken unscaled, that would lie past the
    // thumb, which covers 0.3 to 0.4.
    UI_manager.mouse_x = screen_x_of(0.295f);
    b.bar->on_mouse(0x10);
    EXPECT_EQ(b.bar->dragging, 1) << "the press lies by the thumb in layout space";
}

// ---- frame skins

TEST_F(Kit, HorizontalFrameNarrowerThanItsEndsOverhangs) {
    qorWidget_base w;
    // Ends 0.04 (square at height 0.04) and 0.02 wide: a band of 0.03 has no room for the middle.
    const float length = w.set_horizontal_frame(0, "square", "square", "half_wide", 0.1f, 0.0f, 0.13f, 0.04f);
    // The answer is the length really used, 0.04 + 0.02 = 0.06, not the 0.03 asked for.
    EXPECT_FLOAT_EQ(length, 0.06f);
    qorVector lo, hi;
    box_of(w.meshes[0], lo, hi);
    EXPECT_NEAR(lo.x, 0.1f, 1e-6f);
    EXPECT_NEAR(hi.x, 0.16f, 1e-6f) << "the right piece starts where the left one ends";
    // Each piece is a quad of 4 vertices, so 8 means the two ends; a middle would make 12.
    EXPECT_EQ(w.meshes[0]->get_vertices().size(), 8u) << "no middle";
}

TEST_F(Kit, SquarePiecesAnswerTheBandLengthAndOneSlotKeepsOneMesh) {
    qorWidget_base w;
    // The square ends take 0.05 each and the middle stretches over the remaining 0.4.
    EXPECT_FLOAT_EQ(w.set_horizontal_frame(2, "square", "square", "square", 0, 0, 0.5f, 0.05f), 0.5f);
    EXPECT_FLOAT_EQ(w.set_vertical_frame(2, "square", "square", "square", 0, 0, 0.05f, 0.2f), 0.2f);
    // Three quads make 12 vertices; had the horizontal frame stayed in slot 2 there would be 24.
    EXPECT_EQ(w.meshes[2]->get_vertices().size(), 12u) << "the first frame was replaced, not added to";
    qorVector lo, hi;
    box_of(w.meshes[2], lo, hi);
    EXPECT_NEAR(hi.y, 0.2f, 1e-6f);

    // A piece without size gives an end of 0, nothing infinite.
    const float flat = w.set_horizontal_frame(3, "flat", "square", "flat", 0, 0, 0.3f, 0.05f);
    // With both ends 0 wide, the middle covers the whole 0.3.
    EXPECT_FLOAT_EQ(flat, 0.3f);
    box_of(w.meshes[3], lo, hi);
    EXPECT_TRUE(std::isfinite(lo.x) && std::isfinite(hi.x));
}

TEST_F(Kit, BoxFrameLeavesTheCornersOpen) {
    qorWidget_base w;
    w.set_box_frame(0, "square", "half_wide", 0, 0, 0.4f, 0.2f, 0.01f);
    ASSERT_NE(w.meshes[0], nullptr);
    // Four sides of 4 vertices each; corner pieces would add more.
    EXPECT_EQ(w.meshes[0]->get_vertices().size(), 16u);
    qorVector lo, hi;
    box_of(w.meshes[0], lo, hi);
    EXPECT_NEAR(hi.x, 0.4f, 1e-6f);
    EXPECT_NEAR(hi.y, 0.2f, 1e-6f);
    // Vertices on the corner's inner edge are allowed, and the tolerance keeps rounding from
    // failing them. The corner at the origin is the one checked.
    for (const qorMesh_position& p : w.meshes[0]->get_positions())
        EXPECT_FALSE(p.base.x < 0.01f - 1e-6f && p.base.y < 0.01f - 1e-6f) << "nothing in the corner";
}

// ---- containers and popups

TEST_F(Kit, ContainerGrowsToItsChildrenAndNeverShrinks) {
    qorContainer_widget box;
    box.state_flags |= widget_size_to_children;
    auto* child = new qorWidget_base;
    child->set_position(0.5f, 0.1f);
    child->set_size(0.3f, 0.2f);
    box.add_child(child);
    // The far edge of the child decides, position plus size: 0.5 + 0.3 = 0.8 across and 0.1 + 0.2
    // = 0.3 down.
    EXPECT_FLOAT_EQ(box.size_x, 0.8f);
    EXPECT_FLOAT_EQ(box.size_y, 0.3f);
    box.remove_child(child, true);
    EXPECT_FLOAT_EQ(box.size_x, 0.8f);
    EXPECT_TRUE(box.children.empty());
}

// Counts what reaches it.
class Listener : public qorWidget_base {
  public:
    std::vector<std::uint32_t> heard;
    bool consume = false;
    // Records the message, then lets the base class do its hover handling so that highlighted
    // stays correct. The base's answer is dropped: consume alone decides whether siblings below
    // still get a click.
    bool on_mouse(std::uint32_t flags) override {
        heard.push_back(flags);
        qorWidget_base::on_mouse(flags);
        return consume;
    }
};

Listener* add_listener(qorContainer_widget& parent, float x, float y) {
    auto* w = new Listener;
    w->set_position(x, y);
    w->set_size(0.1f, 0.1f);
    parent.add_child(w);
    return w;
}

TEST_F(Kit, DisabledChildHoversButGetsNoClicksAndTheTopmostConsumerWins) {
    qorContainer_widget root;
    root.set_size(1, 0.75f);
    // Both children cover the same square from 0.1 to 0.2; the one added later lies on top.
    Listener* below = add_listener(root, 0.1f, 0.1f);
    Listener* above = add_listener(root, 0.1f, 0.1f);
    UI_manager.mouse_x = UI_manager.mouse_y = 0.15f;
    above->disable();
    // The move reaches a child it newly covers as 0x2, even a disabled one; the press that follows
    // skips the disabled child and goes to the one below.
    root.on_mouse(0x1);
    root.on_mouse(0x10);
    EXPECT_EQ(above->heard, std::vector<std::uint32_t>{0x2});
    EXPECT_EQ(above->highlighted, 1);
    EXPECT_EQ(below->heard, (std::vector<std::uint32_t>{0x2, 0x10}));

    above->enable();
    above->consume = true;
    root.on_mouse(0x10);
    EXPECT_EQ(above->heard.back(), 0x10u);
    EXPECT_EQ(below->heard.back(), 0x10u) << "unchanged: the later child consumed the click";
    EXPECT_EQ(below->heard.size(), 2u);
    // The mouse is now outside both children, so the next move becomes a leaving message and ends
    // the highlight.
    UI_manager.mouse_x = 0.9f;
    root.on_mouse(0x1);
    EXPECT_EQ(above->heard.back(), 0x4u);
    EXPECT_EQ(above->highlighted, 0);
}

TEST_F(Kit, HiddenContainerDrawsNothingAndKeepsTheDepth) {
    qorContainer_widget box;
    box.set_size(1, 1);
    auto* child = new qorWidget_base;
    child->set_size(0.1f, 0.1f);
    child->set_mesh(new qorMesh, 0);
    box.add_child(child);
    Render_context context;
    float depth = 5;
    box.update_meshes(context, depth, 0, 0, 1, 0.75f);
    // The single child mesh moves the depth on by one; the container has no mesh of its own.
    EXPECT_FLOAT_EQ(depth, 6);
    box.hide();
    box.update_meshes(context, depth, 0, 0, 1, 0.75f);
    EXPECT_FLOAT_EQ(depth, 6);
}

TEST_F(Kit, ClearEventsKeepsTheRootsOwnBitsAndSelectionNamesTheClickedChild) {
    qorContainer_widget list;
    list.set_size(1, 0.75f);
    add_listener(list, 0.0f, 0.0f);
    add_listener(list, 0.2f, 0.0f);
    qorWidget_base target;
    list.selection_target = &target;
    list.set_step_events(0x10);
    list.set_step_mode(0x4);
    // Posted by hand so that clear_events has something to remove from a child further down.
    list.children[1]->post_event(widget_event_activated);
    // The second child spans 0.2 to 0.3, so the press selects index 1, which is written to the
    // target's int_value.
    UI_manager.mouse_x = 0.25f;
    UI_manager.mouse_y = 0.05f;
    list.on_mouse(0x10);
    EXPECT_EQ(target.int_value, 1);
    EXPECT_TRUE(target.has_event(widget_event_activated));

    list.post_event(0x8);
    list.clear_events();
    EXPECT_TRUE(list.has_event(0x8));
    EXPECT_FALSE(list.children[1]->has_event(widget_event_activated));

    // A container that selects into itself stops rather than recursing.
    list.selection_target = &list;
    // The event posted on the target is now itself a step event of the same container, which could
    // select again without end. Returning from on_mouse is the whole check.
    list.set_step_events(widget_event_activated);
    list.on_mouse(0x10);
}

TEST_F(Kit, PopupClosesOnAClickNoChildTakes) {
    auto* popup = new qorPopup(qorString("menu"), true);
    popup->set_size(1, 0.75f);
    Listener* taker = add_listener(*popup, 0.0f, 0.0f);
    taker->consume = true;
    UI_manager.add_root(popup);
    UI_manager.mouse_x = UI_manager.mouse_y = 0.05f;
    EXPECT_TRUE(popup->on_mouse(0x10));
    EXPECT_EQ(UI_manager.close_top_root, 0);
    // The taker covers 0 to 0.1, so this press meets no child. The popup still consumes it and
    // asks for closing through close_top_root.
    UI_manager.mouse_x = 0.5f;
    EXPECT_TRUE(popup->on_mouse(0x10));
    EXPECT_EQ(UI_manager.close_top_root, 1);
}

TEST_F(Kit, HitTestMapsTheMouseIntoLayoutSpaceOnAWideScreen) {
    qorContainer_widget root;
    root.set_size(1, 0.75f);
    Listener* w = add_listener(root, 0.7f, 0.3f);
    // On the 4:3 screen layout and screen fractions agree, so 0.594 misses the child at 0.7 to
    // 0.8. On the wide screen the same fraction maps back to 0.75 and hits.
    EXPECT_FALSE(root.test_child_area(w, screen_x_of(0.75f), 0.35f));
    wide_screen();
    EXPECT_TRUE(root.test_child_area(w, screen_x_of(0.75f), 0.35f));
    EXPECT_FALSE(root.test_child_area(w, 0.75f, 0.35f));
}

TEST_F(Kit, InsertPastTheEndAppendsAndADeletedSubtreeLetsGoOfTheFocus) {
    qorContainer_widget root;
    auto* first = new qorWidget_base;
    root.add_child(first);
    auto* inner = new qorContainer_widget;
    root.insert_child(inner, 7);
    ASSERT_EQ(root.children.back(), inner);
    EXPECT_EQ(inner->parent, &root);
    auto* deep = new qorWidget_base;
    inner->add_child(deep);
    // Focus and tooltip belong to a grandchild, so removing its parent must release them for the
    // whole subtree.
    deep->take_focus();
    deep->hover_state = 2; // shows the tooltip
    UI_manager.tooltip_mesh = new qorMesh;
    root.remove_child(inner, true);
    EXPECT_EQ(UI_manager.focused, nullptr);
    EXPECT_EQ(UI_manager.tooltip_mesh, nullptr);
    root.remove_child(deep, true); // no longer a child: nothing happens
    EXPECT_EQ(root.children.size(), 1u);
}

// ---- definitions from game variables

TEST_F(Kit, DefinitionsApplyPairsTogetherAndOnlyWhatTheWidgetUnderstands) {
    qorWidget_base w;
    w.set_size(0.4f, 0.2f);
    // Keys are the definition's name, an underscore and the property. A pair with one half given
    // takes 0 for the other, which overwrites the old width of 0.4.
    variables = {{"d_position_y", "0.3"}, {"d_size_y", "0.1"}, {"d_text_color", "ff00ff00"}};
    apply_widget_definition(qorString("d"), &w);
    EXPECT_FLOAT_EQ(w.position_x, 0.0f);
    EXPECT_FLOAT_EQ(w.position_y, 0.3f);
    EXPECT_FLOAT_EQ(w.size_x, 0.0f) << "a pair is applied whole";
    EXPECT_FLOAT_EQ(w.size_y, 0.1f);
    EXPECT_EQ(w.colour, 0xff00ff00u);

    qorWidget_base plain;
    plain.set_size(0.4f, 0.2f);
    variables = {
        {"e_width", "0.5"}, {"f_frame_thickness", "0.01"}, {"g_position_x", "nan"}, {"g_position_y", "inf"}};
    // A plain widget has no use for a width or a frame thickness, so its size stays as set.
    apply_widget_definition(qorString("e"), &plain);
    apply_widget_definition(qorString("f"), &plain);
    apply_widget_definition(qorString("g"), &plain);
    EXPECT_FLOAT_EQ(plain.size_x, 0.4f);
    EXPECT_EQ(plain.position_x, 0.0f) << "not a number reads as 0";
    EXPECT_EQ(plain.position_y, 0.0f);
}

TEST_F(Kit, MissingDefinitionWarnsOnlyOnceTheFontIsReady) {
    const bool lines_were_on = warning_lines_enabled();
    set_warning_lines_enabled(true);
    qorWidget_base w;
    const std::string warning =
        "Could not find any definition for GUI widget \"Mixed_Case\" in game_variables.txt";
    // The keys are lower case while the name asked for is not; lookup respects case, so the
    // definition counts as missing.
    variables = {{"mixed_case_position_x", "0.2"}, {"w_width", "1"}, {"t_frame_thickness", "1"}};
    apply_widget_definition(qorString("Mixed_Case"), &w);
    EXPECT_EQ(std::string(Engine_log.buffer.c_str()).find(warning), std::string::npos) << "fonts not ready";

    qorShader shader;
    qorMaterial* background = resource_manager.get_material("ui_font_background");
    // The font counts as ready once its background material has a shader; SetUp registers that
    // material without one.
    background->shader = &shader;
    apply_widget_definition(qorString("Mixed_Case"), &w);
    EXPECT_NE(std::string(Engine_log.buffer.c_str()).find(warning), std::string::npos);
    EXPECT_FLOAT_EQ(w.position_x, 0.0f);

    Engine_log.reset();
    // A key the widget cannot use still proves that the definition exists, so no warning is due.
    apply_widget_definition(qorString("w"), &w);
    apply_widget_definition(qorString("t"), &w);
    EXPECT_EQ(std::string(Engine_log.buffer.c_str()).find("Could not find"), std::string::npos);
    // The shader is a local variable, while the material stays registered until TearDown, so the
    // link must go first.
    background->shader = nullptr;
    set_warning_lines_enabled(lines_were_on);
}

} // namespace
