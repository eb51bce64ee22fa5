/*
 * Tells run_mesh_scaling_update which mesh slots of an image or image button to rescale, and
 * shrinks a game button's caption until it fits. The description passed on is a constant, and its
 * after_scale step recomputes the widget's extents.
 */
#include "qor/ui/qorImage_widget.h"

#include "qor/render/Text_mesh.h"
#include "qor/ui/Text_layout.h"

#include <algorithm>

namespace {

void fit_to_meshes(qorWidget_base& widget, float, float) {
    widget.compute_extents();
}

constexpr Mesh_scaling_member image_member() {
    Mesh_scaling_member m;
    m.slots[0] = widget_slot_background;
    m.slot_count = 1;
    m.colour = Mesh_scaling_member::colour_into_meshes;
    m.after_scale = fit_to_meshes;
    return m;
}

constexpr Mesh_scaling_member image_button_member() {
    Mesh_scaling_member m = image_member();
    m.slots[0] = widget_slot_up;
    m.slots[1] = widget_slot_down;
    m.slot_count = 2;
    return m;
}

} // namespace

void qorImage_widget::update() {
    static constexpr Mesh_scaling_member member = image_member();
    run_mesh_scaling_update(member);
}

void qorImage_button_widget::update() {
    static constexpr Mesh_scaling_member member = image_button_member();
    run_mesh_scaling_update(member);
}

void qorGame_button_widget::set_text(const qorString& text) {
    float t = 0.65f * size_y;
    const qorFont* f = font_or_ui_font(font);
    const float d = f ? measure_text_width(*f, text, t) : 0.0f;
    const float room = narrow_caption ? 0.58f * size_x : size_x - size_y * 0.085f / 0.072f;
    // The caption is measured at its preferred size first and then shrunk in proportion: with 0.12
    // of room and a measured width of 0.24, t halves. Without a font d is 0 and t stays.
    if (room < d && d > 0.0f) t *= std::max(room, 0.0f) / d;
    set_text_size(t, t);
    set_text_position(0.0f, 0.5f * size_y - 0.3f * t);
    qorSimple_button::set_text(text);
}
