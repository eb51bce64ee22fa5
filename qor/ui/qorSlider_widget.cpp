/*
 * Maps a float value to the place of a handle on a track, and for the fill slider also to the
 * length of a fill mesh. handle_position and set_value_from_position are inverses that keep the
 * handle one margin away from both ends. Mouse input changes the value, and the next draw moves
 * the handle and rebuilds the fill if needed. Scale and alpha animations pass through
 * run_mesh_scaling_update, with hooks that refit the widget or mark the fill for rebuilding. The
 * add functions build sliders with their skin and size set and put them in a container.
 */
#include "qor/ui/qorSlider_widget.h"

#include "qor/render/qorMesh.h"
#include "qor/ui/Ui_input.h"
#include "qor/ui/Widget_definition.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorUI_manager.h"

#include <cmath>

namespace {

void fit_slider_to_meshes(qorWidget_base& widget, float x, float) {
    // The extents come first because the height is taken from the scaled meshes; the width is then
    // replaced by 0.25 times the scale.
    widget.compute_extents();
    widget.set_size(0.25f * x, widget.size_y);
}

void restart_fill_for_scale(qorWidget_base& widget, float x, float y) {
    // The cast needs a fill slider. It holds because this hook is installed only by
    // fill_slider_member, which only qorFill_slider_widget::update uses.
    auto& slider = static_cast<qorFill_slider_widget&>(widget);
    slider.fill_scale[0] = 0.25f * x / 0.642f;
    slider.fill_scale[1] = y;
    slider.fill_scale[2] = 1.0f;
    // Makes the stored value differ from the current one, so the next draw builds the fill anew
    // even though the slider's value did not change.
    slider.last_drawn_value = qorFill_slider_widget::rebuild_sentinel;
}

void restart_fill_for_alpha(qorWidget_base& widget, std::uint32_t alpha) {
    auto& slider = static_cast<qorFill_slider_widget&>(widget);
    slider.fill_alpha = alpha;
    slider.last_drawn_value = qorFill_slider_widget::rebuild_sentinel;
}

constexpr Mesh_scaling_member slider_member() {
    Mesh_scaling_member m;
    m.slots[0] = widget_slot_background;
    m.slots[1] = widget_slot_up;
    m.slot_count = 2;
    m.after_scale = fit_slider_to_meshes;
    return m;
}

constexpr Mesh_scaling_member fill_slider_member() {
    Mesh_scaling_member m = slider_member();
    // The fill's slot is not in the member's slot list. These hooks store the scale and alpha
    // instead, and rebuild_fill applies them to a new copy of the template.
    m.before_scale = restart_fill_for_scale;
    m.before_alpha = restart_fill_for_alpha;
    return m;
}

qorSlider_widget* new_slider() {
    auto* slider = new qorSlider_widget;
    slider->float_value = 1.0f;
    return slider;
}

void put_skin(qorSlider_widget& slider, const qorVector& track_scale, const qorVector& handle_scale) {
    qorMesh* track = copy_ui_mesh("slider_hor");
    track->scale(track_scale);
    slider.set_mesh(track, widget_slot_background);
    qorMesh* handle = copy_ui_mesh("handle_hor");
    handle->scale(handle_scale);
    slider.set_mesh(handle, widget_slot_up);
}

// The board sliders' skin: the pieces as they are at scale 1, uniformly scaled otherwise.
void put_board_skin(qorSlider_widget& slider, float scale) {
    const qorVector s{scale, scale, scale, 0.0f};
    put_skin(slider, s, s);
}

} // namespace

qorSlider_widget::qorSlider_widget() = default;

qorSlider_widget::~qorSlider_widget() {
    // The qualified call names this class's version outright, since a derived part is already gone
    // when this destructor runs.
    if (dragging) qorSlider_widget::lose_focus();
}

// An empty, inverted or NaN range gives 0. The result is not clamped, so a value outside the range
// gives a fraction outside 0 to 1.
float qorSlider_widget::value_fraction() const {
    const float range = float_max - float_min;
    if (!(range > 0.0f)) return 0.0f;
    const float f = (float_value - float_min) / range;
    return std::isfinite(f) ? f : 0.0f;
}

float qorSlider_widget::handle_position() const {
    // A slider 0.22 long with margin 0.01 has 0.2 of travel, so the middle of the range puts the
    // handle at 0.11.
    return margin + value_fraction() * (size_along() - 2.0f * margin);
}

// The inverse of handle_position: with length 0.22 and margin 0.01, position 0.16 gives 0.75 of
// the range. Positions inside the margins end at the minimum or maximum.
void qorSlider_widget::set_value_from_position(float p) {
    const float travel = size_along() - 2.0f * margin;
    float value = float_min;
    if (travel > 0.0f) value = float_min + (p - margin) / travel * (float_max - float_min);
    if (!(value >= float_min)) value = float_min; // NaN too
    if (value > float_max) value = float_max;
    float_value = value;
}

float qorSlider_widget::mouse_along() const {
    return axis ? UI_manager.mouse_y : UI_manager.layout_x(UI_manager.mouse_x);
}

void qorSlider_widget::update() {
    static constexpr Mesh_scaling_member member = slider_member();
    run_mesh_scaling_update(member);
}

void qorSlider_widget::place_handle() {
    if (qorMesh* handle = meshes[widget_slot_up]) {
        if (axis)
            handle->mesh_frame.o.y = handle_position();
        else
            handle->mesh_frame.o.x = handle_position();
    }
}

void qorSlider_widget::update_meshes(Render_context& context, float& depth, float clip_min_x,
                                     float clip_min_y, float clip_max_x, float clip_max_y) {
    set_mesh_visible(widget_slot_background, true);
    set_mesh_visible(widget_slot_up, true);
    place_handle();
    qorWidget_base::update_meshes(context, depth, clip_min_x, clip_min_y, clip_max_x, clip_max_y);
}

bool qorSlider_widget::on_mouse(std::uint32_t flags) {
    bool consumed = false;
    if (dragging) {
        if (flags == ui_left_released) {
            lose_focus();
            consumed = true;
        } else {
            set_value_from_position(mouse_along() - grab_offset - absolute_along());
            post_event(widget_event_activated);
        }
    } else if (flags == widget_left_pressed) {
        UI_manager.play_click_sound();
        const float m = mouse_along();
        const float handle = absolute_along() + handle_position();
        // The grab zone spreads evenly to both sides of the handle's position and grows with the
        // margin. A press beyond it jumps the handle to the mouse without starting a drag.
        const float reach = margin + 0.01f;
        if (m > handle - reach && m < handle + reach) {
            take_focus();
        } else {
            grab_offset = 0.0f;
            set_value_from_position(m - absolute_along());
            post_event(widget_event_activated);
        }
        consumed = true;
    }
    const bool base = qorWidget_base::on_mouse(flags);
    return consumed || base;
}

void qorSlider_widget::take_focus() {
    // Returning here keeps the grab offset of a running drag, so the handle does not jump.
    if (UI_manager.focused == this) return;
    qorWidget_base::take_focus();
    dragging = 1;
    grab_offset = mouse_along() - (absolute_along() + handle_position());
}

void qorSlider_widget::lose_focus() {
    qorWidget_base::lose_focus();
    dragging = 0;
    post_event(widget_event_activated);
}

qorFill_slider_widget::qorFill_slider_widget() {
    float_value = 1.0f;
}

void qorFill_slider_widget::update() {
    static constexpr Mesh_scaling_member member = fill_slider_member();
    run_mesh_scaling_update(member);
}

void qorFill_slider_widget::update_meshes(Render_context& context, float& depth, float clip_min_x,
                                          float clip_min_y, float clip_max_x, float clip_max_y) {
    set_mesh_visible(widget_slot_up, true);
    set_mesh_visible(widget_slot_down, true);
    set_mesh_visible(widget_slot_background, true);
    // Has to come before place_handle: a rebuild may change the margin, which the handle's
    // position depends on.
    rebuild_fill();
    place_handle();
    qorWidget_base::update_meshes(context, depth, clip_min_x, clip_min_y, clip_max_x, clip_max_y);
}

void qorFill_slider_widget::rebuild_fill() {
    // The fill is reused while the value stays the same. A new scale, alpha or template therefore
    // shows only after last_drawn_value has been reset.
    if (meshes[widget_slot_down] && float_value == last_drawn_value) return;
    // The old fill goes first, so a slider without a template ends up with an empty slot.
    set_mesh(nullptr, widget_slot_down);
    if (fill_template) {
        qorMesh* fill = qorMesh::create_copy(*fill_template);
        // The fill reaches the handle: the margin at the minimum, the far margin at the maximum. A
        // slider without width has no margin to keep.
        float f = value_fraction();
        // With width 0.25 and margin 0.01 the fractions 0, 0.5 and 1 become 0.04, 0.5 and 0.96, so
        // the fill ends where the handle sits.
        if (size_x > 0.0f) f = f * (1.0f - 2.0f * margin / size_x) + margin / size_x;
        qorVector s{fill_scale[0], fill_scale[1], fill_scale[2], 0.0f};
        (axis ? s.y : s.x) *= f;
        fill->scale(s);
        fill->set_color((fill->colour & 0x00ffffffu) | (fill_alpha & 0xff000000u));
        set_mesh(fill, widget_slot_down);
        // The margin follows the fill's x scale; a scale of 0.5 gives about 0.0103.
        margin = fill_scale[0] * 0.008f * 0.642f * 4.0f;
    }
    last_drawn_value = float_value;
}

qorSlider_widget* add_slider(qorContainer_widget& container, const char* name, float x, float y,
                             float text_size) {
    qorSlider_widget* slider = new_slider();
    // This exact combination asks for a placement by the definition named after the container and
    // the slider.
    if (x == -1.0f && y == -1.0f && text_size == 0.0f) {
        qorString definition = container.name;
        definition.append_char('_');
        definition.append_c_string(name);
        apply_widget_definition(definition, slider);
    } else {
        slider->set_position(x, y);
        slider->set_text_size(text_size, text_size);
    }
    // Text size 0.02 counts as scale 1. A size of 0.03 gives 1.5, and so a slider 0.33 wide.
    const float s = slider->text_size_y / 0.02f;
    slider->set_text_position(0.0f, 0.0115f * s);
    put_skin(*slider, {0.89f * s, s, 1.0f, 0.0f}, {0.95f * s, s, 1.0f, 0.0f});
    // Run after the skin is in place, so that the height comes from the meshes; the next line sets
    // only the width.
    slider->compute_extents();
    slider->set_size(0.22f * s, slider->size_y);
    slider->scale_x = slider->scale_y = s;
    container.add_child(slider);
    return slider;
}

qorSlider_widget* add_board_slider(qorContainer_widget& board, float x, float y, float scale) {
    qorSlider_widget* slider = new_slider();
    slider->set_position(x, y);
    slider->set_size(0.25f * scale, 0.03f * scale);
    put_board_skin(*slider, scale);
    board.add_child(slider);
    return slider;
}

qorSlider_widget* add_defined_board_slider(qorContainer_widget& board, const char* name) {
    qorSlider_widget* slider = new_slider();
    apply_widget_definition(qorString(name), slider);
    // The definition's width is used as a scale, not as a length: 1 gives a slider of 0.25 by
    // 0.03, and 2 gives 0.5 by 0.06.
    const float w = slider->size_x;
    slider->set_size(0.25f * w, 0.03f * w);
    put_board_skin(*slider, w);
    board.add_child(slider);
    return slider;
}
