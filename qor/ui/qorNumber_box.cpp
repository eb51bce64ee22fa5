/*
 * Two composite controls that turn presses on their arrow children into value changes. The number
 * box leaves its value and events to the inner text box: step writes the value and posts the event
 * there, and get_int_value and take_event look in the same place. The combo label keeps its own
 * index into items and shows the chosen text in its label. The add functions create and place the
 * children and attach the control to the container last; lay_out can place the combo's children
 * again after a resize.
 */
#include "qor/ui/qorNumber_box.h"

#include "qor/ui/Ui_input.h"
#include "qor/ui/Widget_definition.h"
#include "qor/ui/qorCombo_button.h"
#include "qor/ui/qorSimple_button.h"
#include "qor/ui/qorText_box.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <climits>

namespace {

constexpr int arrow_slots[] = {widget_slot_up, widget_slot_down, widget_slot_highlight};

// An arrow button in the owner with copies of three images, not yet placed.
qorSimple_button* add_arrow(qorContainer_widget& owner, const char* normal, const char* pressed,
                            const char* highlight) {
    auto* arrow = new qorSimple_button;
    arrow->set_mesh(copy_ui_mesh(normal), widget_slot_up);
    arrow->set_mesh(copy_ui_mesh(pressed), widget_slot_down);
    arrow->set_mesh(copy_ui_mesh(highlight), widget_slot_highlight);
    owner.add_child(arrow);
    return arrow;
}

// Places a widget and stretches the images of the given slots over its new rectangle. A stretched image
// can be stretched again, so a resize places the same children once more.
template <std::size_t N>
void place_stretched(qorWidget_base& widget, float x, float y, float w, float h, const int (&slots)[N]) {
    // The rectangle has to be set before the fill, which stretches each image over the widget's
    // current place and size.
    widget.set_position(x, y);
    widget.set_size(w, h);
    for (int slot : slots)
        if (widget.meshes[slot]) widget.set_mesh_fill(widget.meshes[slot], slot);
}

// For a container named "options" and the name "volume" this gives "options_volume".
qorString definition_name(const qorContainer_widget& container, const char* name) {
    qorString definition = container.name;
    definition.append_char('_');
    definition.append_c_string(name);
    return definition;
}

} // namespace

qorNumber_box::qorNumber_box(const qorString& box_name) : qorContainer_widget(box_name) {
    repeat_timer.restart();
}

void qorNumber_box::set_int_value(int value) {
    if (value_box) value_box->set_int_value(value);
}

// Falls back to the box's own int_value until the value box exists.
int qorNumber_box::get_int_value() const {
    return value_box ? value_box->get_int_value() : int_value;
}

bool qorNumber_box::take_event(std::uint32_t bits) {
    return value_box ? value_box->take_event(bits) : false;
}

// The direction is read from the pointer at each step: over the up arrow n is added, otherwise it
// is subtracted. The result is held to the bound on that side, so a step of 10 down from 3 with
// int_min 0 gives 0.
void qorNumber_box::step(int n) {
    if (!value_box) return;
    // In 64 bits: a step never wraps past the int limits.
    const long long value = value_box->get_int_value();
    const bool up = up_arrow && test_child_area(up_arrow, UI_manager.mouse_x, UI_manager.mouse_y);
    const long long next =
        up ? std::min<long long>(value + n, int_max) : std::max<long long>(value - n, int_min);
    value_box->set_int_value(static_cast<int>(std::clamp<long long>(next, INT_MIN, INT_MAX)));
    value_box->post_event(widget_event_activated);
}

bool qorNumber_box::on_mouse(std::uint32_t flags) {
    const float mx = UI_manager.mouse_x, my = UI_manager.mouse_y;
    // A hold ends when the left button is released, or when it is down with the pointer outside
    // the whole box; leaving just the arrow does not end it.
    if ((flags & ui_left_released) || ((flags & widget_mouse_left) && !test_child_area(this, mx, my)))
        repeating = 0;
    const bool on_arrow = (up_arrow && test_child_area(up_arrow, mx, my)) ||
                          (down_arrow && test_child_area(down_arrow, mx, my));
    // The first step comes at once with the press; the timer restarts so that the delays below
    // count from this moment.
    if ((flags & widget_left_pressed) && on_arrow && !repeating) {
        repeating = 1;
        repeat_timer.restart();
        last_repeat_time = 0.0f;
        step(1);
    } else if (repeating) {
        const float t = repeat_timer.get_elapsed_time();
        // Repeats begin after half a second and come at least 0.1 s apart, one per call at most,
        // so they depend on on_mouse being called during the hold. The increment follows the time
        // held: 1 at 2 s, 3 at 4 s, 10 at 6 s and 50 at 8 s.
        if (t > 0.5f && t - last_repeat_time >= 0.1f) {
            last_repeat_time = t;
            step(t <= 2.5f ? 1 : t <= 5.0f ? 3 : t <= 7.5f ? 10 : 50);
        }
    }
    return qorContainer_widget::on_mouse(flags);
}

qorCombo_label_widget::qorCombo_label_widget(const qorString& label_name) : qorContainer_widget(label_name) {
    int_max = 0;
}

void qorCombo_label_widget::set_int_value(int value) {
    // int_max is exclusive here. With a range of 0 to 3, the value 3 wraps to 0 and -1 wraps to 2.
    const int n = int_max;
    if (n <= int_min || items.empty()) return;
    if (value >= n) value = int_min;
    if (value < int_min) value = n - 1;
    // The range and the list are separate, so the wrapped value is also checked against the list;
    // a value without an item leaves the index and the text as they were.
    if (value < int_min || value >= n || static_cast<std::size_t>(value) >= items.size()) return;
    int_value = value;
    if (label) label->set_text(items[static_cast<std::size_t>(value)]);
}

bool qorCombo_label_widget::on_mouse(std::uint32_t flags) {
    if (flags == widget_left_pressed) {
        const float mx = UI_manager.mouse_x, my = UI_manager.mouse_y;
        const bool right = right_arrow && test_child_area(right_arrow, mx, my);
        const bool left = left_arrow && test_child_area(left_arrow, mx, my);
        if (right || left) {
            // With left_decrements set, right gives true == true, forward, and left gives false ==
            // true, back; with it cleared both are reversed. Should both arrows be hit, right
            // decides.
            const bool forward = right == (left_decrements != 0);
            set_int_value(int_value + (forward ? 1 : -1));
            // set_int_value posts no event itself, so only a press on an arrow reports a change,
            // on the label and on the combo alike.
            if (label) label->post_event(widget_event_activated);
            post_event(widget_event_activated);
            qorContainer_widget::on_mouse(flags);
            return true;
        }
    }
    return qorContainer_widget::on_mouse(flags);
}

// Widths are in units of k times the scale: 1.1 for an arrow, 6 for the label and 1.1 for the
// other arrow, 8.2 in all, which is the width add_combo_label gives the combo.
void qorCombo_label_widget::lay_out() {
    constexpr float k = 0.04f;
    const float sx = scale_x, sy = scale_y;
    if (left_arrow) place_stretched(*left_arrow, 0.0f, 0.0f, 1.1f * k * sx, k * sy, arrow_slots);
    if (right_arrow) place_stretched(*right_arrow, 7.1f * k * sx, 0.0f, 1.1f * k * sx, k * sy, arrow_slots);
    if (!label) return;
    // The panel fills the space between the arrows; the text keeps to a band inside it.
    constexpr int panel_slot[] = {widget_slot_up};
    label->set_text_size(0.02f * sy, 0.02f * sy);
    place_stretched(*label, 1.1f * k * sx, 0.0f, 6.0f * k * sx, k * sy, panel_slot);
    label->set_text_position(0.472f * k * sx, 0.35f * k * sy);
    // Must follow the stretch, or the panel image would shrink to the text band. The width is what
    // the text offset leaves of the label: 6 - 0.472 = 5.528.
    label->set_size(5.528f * k * sx, 0.707f * k * sy);
    float extent[2];
    label->update_text_mesh(extent);
}

// Index -1 stands for the end of the list.
void qorCombo_label_widget::add_item(const qorString& text) {
    insert_item_text(*this, items, text, -1);
}

void qorCombo_label_widget::insert_item(const qorString& text, int index) {
    insert_item_text(*this, items, text, index);
}

void qorCombo_label_widget::clear_items() {
    clear_item_texts(*this, items);
}

qorNumber_box* add_number_box(qorContainer_widget& container, const char* name, int min, int max, float x,
                              float y, float width, float text_size, std::uint32_t text_flags) {
    auto* box = new qorNumber_box(qorString(name));
    box->set_color(0xffffffff);
    box->set_highlight_color(0xffffffff);
    box->int_min = min;
    box->int_max = max;
    // Only when all four values match is the definition used; text_flags is then ignored.
    if (x == -1.0f && y == -1.0f && width == 0.0f && text_size == 0.0f) {
        apply_widget_definition(definition_name(container, name), box);
    } else {
        box->set_position(x, y);
        box->set_text_flags(text_flags | 0x4000);
        box->set_text_size(text_size, text_size);
        box->set_size(width, 0.0f);
    }
    // Read back from the box, because a definition may have supplied them.
    const float s = box->text_size_x, w = box->size_x;
    box->up_arrow = add_arrow(*box, "small_arrow_up", "small_arrow_up_clicked", "small_arrow_up_hl");
    // The up arrow covers heights from 0.7 to 1.3 text sizes and the down arrow from 0 to 0.6,
    // which leaves a gap of 0.1 between them.
    place_stretched(*box->up_arrow, w + 0.002f, 0.7f * s, 0.6f * s, 0.6f * s, arrow_slots);
    box->down_arrow = add_arrow(*box, "small_arrow_down", "small_arrow_down_clicked", "small_arrow_down_hl");
    place_stretched(*box->down_arrow, w + 0.002f, 0.0f, 0.6f * s, 0.6f * s, arrow_slots);
    box->value_box = add_text_box(*box, "", qorString("0"), 0.0f, 0.0f, w, s, box->text_flags);
    box->value_box->numeric = 1;
    // step limits by the box's range while the value box has its own copy, so a later change of
    // range must reach both.
    box->value_box->int_min = box->int_min;
    box->value_box->int_max = box->int_max;
    box->set_size(width + 0.002f + 0.6f * text_size, 1.3f * text_size);
    container.add_child(box);
    return box;
}

qorCombo_label_widget* add_combo_label(qorContainer_widget& container, const char* name, float x, float y,
                                       float text_size) {
    auto* combo = new qorCombo_label_widget(qorString(name));
    if (x == -1.0f && y == -1.0f && text_size == 0.0f) {
        apply_widget_definition(definition_name(container, name), combo);
    } else {
        combo->set_position(x, y);
        combo->set_text_size(text_size, text_size);
    }
    // A text size of 0.02 gives scale 1, and so a combo 0.328 wide and 0.04 high.
    const float sx = 50.0f * combo->text_size_x, sy = 50.0f * combo->text_size_y;
    combo->scale_x = sx;
    combo->scale_y = sy;
    combo->set_size(sx * 0.04f * 8.2f, sy * 0.04f);
    // The children are made here and placed by lay_out, which a resize runs again.
    combo->left_arrow =
        add_arrow(*combo, "cb_ui_comp_arrow_l_d", "cb_ui_comp_arrow_l_p", "cb_ui_comp_arrow_l_hl");
    combo->right_arrow =
        add_arrow(*combo, "cb_ui_comp_arrow_r_d", "cb_ui_comp_arrow_r_p", "cb_ui_comp_arrow_r_hl");
    qorWidget_base* label = add_text_widget(*combo, "", qorString(), 0.0f, 0.0f, 0.02f);
    label->set_text_flags(0x10);
    label->set_mesh(copy_ui_mesh("cb_ui_title_panel"), widget_slot_up);
    // Set before lay_out, which places only the arrows while label is null.
    combo->label = label;
    combo->lay_out();
    container.add_child(combo);
    return combo;
}
