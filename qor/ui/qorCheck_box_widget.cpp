/*
 * Implements a check box made of an image button and a label, and a progress bar that redraws its
 * filled part on demand. The check box has no children until set_text builds them; values and
 * colours set earlier are kept in the box and passed on then. The progress bar only marks itself
 * dirty when its value is set, and update_meshes rebuilds the bar before the base class draws it.
 */
#include "qor/ui/qorCheck_box_widget.h"

#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/ui/Widget_definition.h"
#include "qor/ui/qorSimple_button.h"
#include "qor/ui/qorText_box.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>

qorCheck_box_widget::qorCheck_box_widget(const qorString& box_name) : qorContainer_widget(box_name) {}

void qorCheck_box_widget::set_int_value(int value) {
    // Before set_text there is no button, so the value waits in int_value until set_text applies
    // it.
    if (!check_button) {
        int_value = value;
        return;
    }
    check_button->set_int_value(value);
    // Read back from the button, so the box and its button hold the same value.
    int_value = check_button->get_int_value();
    check_button->pressed = int_value != 0 ? 1 : 0;
}

bool qorCheck_box_widget::on_mouse(std::uint32_t flags) {
    if (!(flags & widget_left_pressed)) return false;
    UI_manager.play_click_sound();
    if (check_button) check_button->pressed = check_button->pressed ? 0 : 1;
    // The event is posted while int_value still holds the old value; the button's pressed state
    // has already flipped.
    post_event(widget_event_activated);
    // Any non-zero value turns to 0 and 0 turns to 1, so a box set to 5 comes back as 1 after two
    // clicks.
    set_int_value(int_value == 0 ? 1 : 0);
    return true;
}

void qorCheck_box_widget::set_color(std::uint32_t value) {
    colour = value;
    if (label) label->set_color(value);
}

void qorCheck_box_widget::set_highlight_color(std::uint32_t value) {
    highlight_colour = value;
    if (label) label->set_highlight_color(value);
}

void qorCheck_box_widget::set_text(const qorString& text) {
    // The old button and label go first, and both pointers are cleared so that nothing reaches the
    // removed children.
    remove_all_children();
    check_button = nullptr;
    label = nullptr;
    qorContainer_widget::set_text(text);
    const float k = check_size, sx = scale_x, sy = scale_y;
    auto* button = new qorSimple_button;
    // With check_size 0.015 and scale 1, the image is 0.015 square at y = 0.0045 and the label
    // starts at x = 0.018.
    button->set_position(0.0f, 0.3f * k * sy);
    button->set_size(k * sx, k * sy);
    button->set_mesh_fill(copy_ui_mesh("checkbox_off"), widget_slot_up);
    button->set_mesh_fill(copy_ui_mesh("checkbox_on"), widget_slot_down);
    add_child(button);
    check_button = button;
    // Brings the kept value to the new button, so changing the text does not lose the check mark.
    set_int_value(int_value);
    qorWidget_base* text_label = add_text_widget(*this, "label", text, 1.2f * k * sx, 0.0f, 0.02f * sy);
    // The label shows the box's colours from the start, as it does every later change.
    text_label->set_color(colour);
    text_label->set_highlight_color(highlight_colour);
    label = text_label;
    // Leaves the container's own text empty; the label alone carries the caption.
    qorContainer_widget::set_text(qorString());
    set_size(1.2f * k * sx + text_label->size_x, std::max(1.3f * k * sy, text_label->size_y));
}

qorProgressbar_widget::qorProgressbar_widget() {
    float_value = 0.01f;
}

void qorProgressbar_widget::set_float_value(float value) {
    dirty = 1;
    // Written as a negated test because each comparison with NaN is false. The lower limit keeps
    // the bar's scale above zero.
    if (!(value >= 0.01f)) // NaN too
        float_value = 0.01f;
    else
        float_value = std::min(value, 1.0f);
}

void qorProgressbar_widget::rebuild_bar() {
    if (meshes[widget_slot_up]) {
        // An existing bar is kept until the value changes; without one, it is built even when
        // dirty is 0.
        if (!dirty) return;
        set_mesh(nullptr, widget_slot_up);
    }
    // With no template, dirty stays set and a later call tries again.
    if (!bar_template) return;
    qorMesh* bar = qorMesh::create_copy(*bar_template);
    // Starts from the full-length scale each time, so repeated changes do not add up: 1.5 along x
    // at value 0.5 gives 0.75.
    qorVector s{bar_scale[0], bar_scale[1], bar_scale[2], 0.0f};
    (axis ? s.y : s.x) *= float_value;
    bar->scale(s, true, float_value);
    // Loading and HUD bars change often: a dynamic buffer takes each new length without a static
    // buffer being rebuilt. A fresh copy has no buffer place yet.
    bar->draw_state.vertex_dynamic = 1;
    set_mesh(bar, widget_slot_up);
    dirty = 0;
}

void qorProgressbar_widget::update_meshes(Render_context& context, float& depth, float clip_min_x,
                                          float clip_min_y, float clip_max_x, float clip_max_y) {
    set_mesh_visible(widget_slot_background, true);
    set_mesh_visible(widget_slot_up, true);
    // Runs ahead of the base update so that this frame already shows the new length.
    rebuild_bar();
    qorWidget_base::update_meshes(context, depth, clip_min_x, clip_min_y, clip_max_x, clip_max_y);
}

qorProgressbar_widget* add_progress_bar(qorContainer_widget& container, float x, float y, float width,
                                        float height) {
    auto* bar = new qorProgressbar_widget;
    bar->axis = 0;
    bar->set_position(x, y);
    bar->set_size(width, height);
    // Divides by the size at which the background mesh has scale 1: a bar 0.321 by 0.01 gets (0.5,
    // 0.5, 1).
    const qorVector s{width / 0.642f, height / 0.02f, 1.0f, 0.0f};
    bar->reserved_float = 0.31f * height / 0.02f;
    qorMesh* background = copy_ui_mesh("progressbar");
    background->scale(s);
    bar->set_mesh(background, widget_slot_background);
    // The resource itself, not a copy: rebuild_bar copies it for each new length and applies the
    // scale stored below, so it must stay loaded while the bar lives.
    bar->bar_template = resource_manager.get_mesh("progressbar_handle");
    bar->bar_scale[0] = s.x;
    bar->bar_scale[1] = s.y;
    bar->bar_scale[2] = s.z;
    container.add_child(bar);
    return bar;
}
