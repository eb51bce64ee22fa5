// The change operations of a presentation's overlays, by widget type (qorWidget_base::get_widget_type):
// 0 plain, 1 simple button, 2 slider, 3 fill slider, 4 image, 5 combo button, 6 text box, 7 simple text
// box, 8 scroll area, 9 image button, 10 game button, 11 number box, 12 list box, 14 combo label.
#include "qor/core/qorFrame.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/ui/Presentation_runtime.h"
#include "qor/ui/Widget_definition.h"
#include "qor/ui/qorCombo_button.h"
#include "qor/ui/qorImage_widget.h"
#include "qor/ui/qorNumber_box.h"
#include "qor/ui/qorScrollable_widget.h"
#include "qor/ui/qorScrollbar_widget.h"
#include "qor/ui/qorSlider_widget.h"
#include "qor/ui/qorText_box.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

// The top byte of a colour is its alpha; the low three bytes are the colour proper.
constexpr std::uint32_t alpha_mask = 0xff000000u;

bool is_any(int type, std::initializer_list<int> types) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

// The measured extent is dropped here: the call is made only to have the text mesh rebuilt after a
// change.
void rebuild_text(qorWidget_base& widget) {
    float extent[2];
    widget.update_text_mesh(extent);
}

// Replaces the colour but keeps the mesh's own alpha: 0x00112233 over 0x80ffffff gives 0x80112233.
// An empty slot is skipped.
void set_mesh_rgb(qorMesh* mesh, std::uint32_t value) {
    if (mesh) mesh->set_color((value & ~alpha_mask) | (mesh->colour & alpha_mask));
}

// The alpha must already sit in the top byte; set_overlay_alpha shifts it there before calling.
void set_mesh_alpha(qorMesh* mesh, std::uint32_t alpha) {
    if (mesh) mesh->set_color((mesh->colour & ~alpha_mask) | (alpha & alpha_mask));
}

// A script's size or position must be a finite number of sensible magnitude: a finite but huge value
// (3e38, say) overflows to infinity once the widget scales it for its text or meshes, and is ignored.
// A vanishing one (a denormal, say) is taken as 0: a later size divided by it would overflow too.
constexpr float ui_extent_limit = 1.0e5f;
constexpr float ui_extent_epsilon = 1.0e-6f;

// Checks a pair and flattens vanishing values to 0 in place, so callers must go on with the
// changed x and y. One bad coordinate rejects both, and the limit itself still passes.
bool usable_extent(float& x, float& y) {
    if (!std::isfinite(x) || !std::isfinite(y) || std::abs(x) > ui_extent_limit ||
        std::abs(y) > ui_extent_limit)
        return false;
    if (std::abs(x) < ui_extent_epsilon) x = 0.0f;
    if (std::abs(y) < ui_extent_epsilon) y = 0.0f;
    return true;
}

void set_colour_alpha(qorWidget_base& widget, std::uint32_t alpha) {
    widget.set_color((widget.colour & ~alpha_mask) | (alpha & alpha_mask));
}

// Rescales the meshes from the stored scale pair to the new size and stores it. A pair or a size that
// is 0 or not finite gives no usable ratio: the meshes are then left alone rather than scaled by an
// infinite or NaN factor.
void scale_meshes(qorWidget_base& widget, std::initializer_list<int> slots, float x, float y) {
    // The meshes already carry the stored scale, so the factor is new over old: going from 0.5 to
    // 0.75 scales them by 1.5. The division must come before the new pair is stored below.
    const float fx = x / widget.scale_x, fy = y / widget.scale_y;
    if (std::isfinite(fx) && std::isfinite(fy))
        for (int slot : slots)
            if (qorMesh* mesh = widget.meshes[slot]) mesh->scale({fx, fy, 1.0f, 0.0f});
    widget.scale_x = x;
    widget.scale_y = y;
}

// When the widget sits in a scroll area's inner container, the area is laid out again.
void lay_out_holding_area(qorWidget_base& widget) {
    // A scroll area's children hang under its content container, so the area is the grandparent,
    // not the parent. The area itself is not reached this way, only what it holds.
    qorWidget_base* holder = widget.parent ? widget.parent->parent : nullptr;
    if (holder && holder->get_widget_type() == 8)
        static_cast<qorScrollable_widget*>(holder)->fit_to_content();
}

// The text, tooltip and view size operations act on the first child of the area's content. Null
// when there is no content or it is empty, which callers must check.
qorWidget_base* content_widget(const qorScrollable_widget& area) {
    return area.content && !area.content->children.empty() ? area.content->children.front() : nullptr;
}

} // namespace

// Plain widgets, buttons and text boxes take the text themselves; a scroll area hands it to its
// content widget and is laid out again. Other types ignore the call.
void Presentation_runtime::set_overlay_text(int id, const qorString& text) {
    qorWidget_base* w = overlay(id);
    if (!w) return;
    const int type = w->get_widget_type();
    if (is_any(type, {0, 1, 10, 6, 7})) {
        w->set_text(text);
        return;
    }
    if (type != 8) return;
    auto& area = static_cast<qorScrollable_widget&>(*w);
    qorWidget_base* content = content_widget(area);
    if (!content) return;
    content->set_text(text);
    // With a fixed view set by set_overlay_view_size, the text is first laid out at the view's
    // size, and the extent measured from that becomes the content's size.
    if (area.fixed_view_x != 0.0f || area.fixed_view_y != 0.0f) {
        content->set_size(area.fixed_view_x, area.fixed_view_y);
        float extent[2] = {};
        content->update_text_mesh(extent);
        content->set_size(extent[0], extent[1]);
        // Places the text relative to the measured height: an extent of 1.0 with a text size of
        // 0.02 gives 1.0 - 0.0126 - 0.001 = 0.9864.
        content->set_text_position(content->text_position_x,
                                   extent[1] - content->text_size_y * 0.63f - 0.001f);
        // The first build used the view's size and the old text position, so the mesh is built
        // once more.
        content->update_text_mesh(extent);
    }
    area.fit_to_content();
}

// Sets the colour without touching the alpha. The value is OR-ed with the widget's alpha further
// down, so its own top byte must be 0 for that alpha to survive.
void Presentation_runtime::set_overlay_color(int id, std::uint32_t value) {
    qorWidget_base* w = overlay(id);
    if (!w) return;
    const int type = w->get_widget_type();
    if (type == 8) {
        static_cast<qorScrollable_widget*>(w)->set_content_color(value);
        return;
    }
    // Images and image buttons have their meshes coloured here and then go on to the common step,
    // which sets the widget's colour as well.
    if (type == 4)
        for (int slot = 0; slot <= 5; ++slot)
            set_mesh_rgb(w->meshes[slot], value);
    if (type == 9) {
        set_mesh_rgb(w->meshes[widget_slot_up], value);
        set_mesh_rgb(w->meshes[widget_slot_down], value);
    }
    if (is_any(type, {0, 1, 10, 5, 6, 7, 4, 9})) {
        w->set_color(value | (w->colour & alpha_mask));
        rebuild_text(*w);
    }
}

void Presentation_runtime::set_overlay_alpha(int id, std::uint32_t value) {
    qorWidget_base* w = overlay(id);
    if (!w) return;
    // Only the low byte of the value counts: 128 becomes 0x80000000, and bits above the eighth are
    // shifted out.
    const std::uint32_t alpha = value << 24;
    switch (w->get_widget_type()) {
    case 0:
    case 1:
        set_colour_alpha(*w, alpha);
        rebuild_text(*w);
        break;
    case 4:
        for (int slot = 0; slot <= 5; ++slot)
            set_mesh_alpha(w->meshes[slot], alpha);
        break;
    case 9:
    case 10:
        set_mesh_alpha(w->meshes[widget_slot_up], alpha);
        set_mesh_alpha(w->meshes[widget_slot_down], alpha);
        set_colour_alpha(*w, alpha);
        break;
    case 2:
        set_mesh_alpha(w->meshes[widget_slot_background], alpha);
        set_mesh_alpha(w->meshes[widget_slot_up], alpha);
        set_colour_alpha(*w, alpha);
        break;
    case 3: {
        auto& fill = static_cast<qorFill_slider_widget&>(*w);
        set_mesh_alpha(w->meshes[widget_slot_background], alpha);
        set_mesh_alpha(w->meshes[widget_slot_up], alpha);
        fill.fill_alpha = alpha;
        // The fill has its own alpha, and the sentinel stands in for the last drawn value so that
        // the fill is rebuilt with it even though the slider's value has not moved.
        fill.last_drawn_value = qorFill_slider_widget::rebuild_sentinel;
        set_colour_alpha(*w, alpha);
        break;
    }
    case 5:
    case 6:
    case 7:
        set_mesh_alpha(w->meshes[widget_slot_up], alpha);
        set_mesh_alpha(w->meshes[widget_slot_down], alpha);
        // These three types share the up and down meshes, but only the combo button has its
        // highlight mesh changed.
        if (w->get_widget_type() == 5) set_mesh_alpha(w->meshes[widget_slot_highlight], alpha);
        set_colour_alpha(*w, alpha);
        rebuild_text(*w);
        break;
    case 8:
        static_cast<qorScrollable_widget*>(w)->set_content_alpha(alpha);
        break;
    case 12: {
        auto& list = static_cast<qorListbox&>(*w);
        list.item_colour = (list.item_colour & ~alpha_mask) | alpha;
        list.built = 0; // the item buttons take the colour when they are built again
        break;
    }
    default:
        break;
    }
}

// The alpha is taken from the widget's normal colour, not from the old highlight colour. A
// separate highlight alpha must therefore be set after the highlight colour, or this call replaces
// it.
void Presentation_runtime::set_overlay_highlight_color(int id, std::uint32_t value) {
    qorWidget_base* w = overlay(id);
    if (!w || !is_any(w->get_widget_type(), {0, 1, 10, 5, 6, 7})) return;
    w->set_highlight_color(value | (w->colour & alpha_mask));
    rebuild_text(*w);
}

// Keeps the highlight's colour and replaces only its alpha, again from the low byte of the value.
void Presentation_runtime::set_overlay_highlight_alpha(int id, std::uint32_t value) {
    qorWidget_base* w = overlay(id);
    if (!w || !is_any(w->get_widget_type(), {0, 1, 10, 5, 6, 7})) return;
    w->set_highlight_color((w->highlight_colour & ~alpha_mask) | (value << 24));
    rebuild_text(*w);
}

// Applies a size according to the widget's type. For most types it is a scale stored in scale_x
// and scale_y, from which the next call works out its mesh ratio. An unusable pair leaves the
// widget as it was.
void Presentation_runtime::set_overlay_size(int id, float x, float y) {
    qorWidget_base* w = overlay(id);
    if (!w || !usable_extent(x, y)) return;
    switch (w->get_widget_type()) {
    case 0:
    case 1:
        // Text size is 0.02 per unit of scale, so a size of 1.5 gives 0.03.
        w->set_text_size(x * 0.02f, y * 0.02f);
        w->scale_x = x;
        w->scale_y = y;
        break;
    case 10: {
        scale_meshes(*w, {widget_slot_up, widget_slot_down}, x, y);
        w->set_size(x, y);
        // The text is copied first so that set_text is not handed a reference to the widget's own
        // display_text.
        const qorString text = w->display_text;
        w->set_text(text);
        break;
    }
    case 4:
        scale_meshes(*w, {0, 1, 2, 3, 4, 5}, x, y);
        w->compute_extents();
        break;
    case 9:
        scale_meshes(*w, {widget_slot_up, widget_slot_down}, x, y);
        w->compute_extents();
        break;
    case 3: {
        auto& fill = static_cast<qorFill_slider_widget&>(*w);
        // The fill's width factor follows from the slider's width: an x of 1 gives 0.25 / 0.642,
        // about 0.389. This must be done before falling through to the part shared with the plain
        // slider.
        fill.fill_scale[0] = x * 0.25f / 0.642f;
        fill.fill_scale[1] = y;
        fill.fill_scale[2] = 1.0f;
        fill.last_drawn_value = qorFill_slider_widget::rebuild_sentinel;
    }
        [[fallthrough]];
    case 2:
        scale_meshes(*w, {widget_slot_background, widget_slot_up}, x, y);
        w->compute_extents();
        // The width is a quarter of x, so 2 gives 0.5. The height is read back after
        // compute_extents and passed on unchanged.
        w->set_size(x * 0.25f, w->size_y);
        break;
    case 5: {
        scale_meshes(*w, {widget_slot_up, widget_slot_down, widget_slot_highlight}, x, y);
        w->set_text_size(x * 0.02f, y * 0.02f);
        // The game variables hold the position and button size for a scale of 1, hence the
        // multiplication by x and y.
        w->set_text_position(ui_game_variable("combobox_text_position_x") * x,
                             ui_game_variable("combobox_text_position_y") * y);
        w->set_size(ui_game_variable("combobox_button_size_x") * x,
                    ui_game_variable("combobox_button_size_y") * y);
        const qorString text = w->display_text;
        w->set_text(text);
        break;
    }
    case 6:
        scale_meshes(*w, {widget_slot_up, widget_slot_down}, x, y);
        w->set_text_size(x * 0.02f, y * 0.02f);
        w->set_text_position(0.0f, y * 0.009f);
        w->compute_extents();
        break;
    case 7:
        // Both text axes use y, so a wider box does not stretch its letters; x serves only as the
        // box's width.
        w->set_text_size(y * 0.02f, y * 0.02f);
        static_cast<qorText_box_simple*>(w)->set_width(x);
        break;
    case 8:
        static_cast<qorScrollable_widget*>(w)->set_content_text_scale(x, y);
        break;
    case 12:
        static_cast<qorListbox*>(w)->set_scale(x, y);
        break;
    case 14: {
        w->set_text_size(x * 0.02f, y * 0.02f);
        // Read back after set_text_size, so the order matters. A text size of 0.02 gives a height
        // of 0.04 and a width of 0.328.
        const float h = w->text_size_y * 50.0f * 0.04f;
        w->set_size(h * 8.2f, h);
        w->scale_x = x;
        w->scale_y = y;
        static_cast<qorCombo_label_widget*>(w)->lay_out();
        break;
    }
    default:
        break;
    }
    // A resized widget may change how much its scroll area has to hold.
    lay_out_holding_area(*w);
}

// Places a widget by the anchor its text flags choose. The offset uses the size at the time of the
// call, and set_overlay_size does not apply it again, so set the size before the position. A
// scroll area is placed without any offset.
void Presentation_runtime::set_overlay_position(int id, float x, float y) {
    qorWidget_base* w = overlay(id);
    if (!w || !usable_extent(x, y)) return;
    if (w->get_widget_type() == 8) {
        w->set_position(x, y);
        return;
    }
    // Flag 0x10 centres on x and wins over 0x8, which makes x the right edge. A widget 0.2 wide
    // placed at 0.5 lands at 0.4 or 0.3 respectively.
    const float a = (w->text_flags & 0x10) ? w->size_x / 2.0f : (w->text_flags & 0x8) ? w->size_x : 0.0f;
    const float b = (w->text_flags & 0x1000) ? w->size_y / 2.0f : 0.0f;
    w->set_position(x - a, y - b);
    rebuild_text(*w);
    lay_out_holding_area(*w);
}

// Sets a slider's or counter's value within its range, or a button's state. The meaning for
// buttons depends on the mode from set_overlay_button_mode.
void Presentation_runtime::set_overlay_value(int id, std::int64_t value) {
    qorWidget_base* w = overlay(id);
    if (!w) return;
    const int type = w->get_widget_type();
    if (type == 2 || type == 3) {
        const float v = static_cast<float>(value);
        // A slider's range may run backwards, so the bounds are ordered before clamping;
        // std::clamp needs the lower one first.
        w->set_float_value(
            std::clamp(v, std::min(w->float_min, w->float_max), std::max(w->float_min, w->float_max)));
    } else if (is_any(type, {5, 11, 12, 14})) {
        // If int_max is below int_min, both bounds become int_min: a range of 5 to 2 gives 5 for
        // any value.
        const std::int64_t lo = w->int_min, hi = std::max(w->int_min, w->int_max);
        // Clamped in 64 bits before narrowing, so 5000000000 in a range of 0 to 10 gives 10
        // instead of a wrapped number.
        w->set_int_value(static_cast<int>(std::clamp(value, lo, hi)));
    } else if (is_any(type, {1, 10, 9})) {
        auto& button = static_cast<qorSimple_button&>(*w);
        // In mode 1 the button holds a value and a pressed state: 5 is stored as 2 and pressed. In
        // the other modes the value only enables the button, or disables it when 0.
        if (button.mode == 1) {
            button.int_value = static_cast<int>(std::clamp<std::int64_t>(value, 0, 2));
            button.pressed = value != 0 ? 1 : 0;
        } else if (value != 0) {
            button.enable();
        } else {
            button.disable();
        }
    }
}

// Scripts pass whole numbers, and the multiplier says how finely they divide: 0 to 150 with 100
// gives 0.0 to 1.5. A multiplier of 0 is ignored, as it would divide by zero.
void Presentation_runtime::set_overlay_range(int id, std::int64_t min, std::int64_t max,
                                             std::int32_t multiplier) {
    qorWidget_base* w = overlay(id);
    if (!w || multiplier == 0 || (w->get_widget_type() != 2 && w->get_widget_type() != 3)) return;
    const float m = static_cast<float>(multiplier);
    w->float_min = static_cast<float>(min) / m;
    w->float_max = static_cast<float>(max) / m;
    // The current value may lie outside the new range, so it is pulled in at once. Ordering the
    // bounds allows for a reversed range or a negative multiplier.
    w->set_float_value(std::clamp(w->float_value, std::min(w->float_min, w->float_max),
                                  std::max(w->float_min, w->float_max)));
}

// Fixes the size of a scroll area's view and fits its content and vertical bar to it.
void Presentation_runtime::set_overlay_view_size(int id, float x, float y) {
    qorScrollable_widget* area = scroll_area(id);
    if (!area || !usable_extent(x, y)) return;
    if (qorWidget_base* content = content_widget(*area)) {
        content->set_size(x, y);
        content->set_text_size(content->text_size_x, content->text_size_y);
    }
    // Kept for set_overlay_text, which lays out later texts at this size. A pair of zeros turns
    // that off.
    area->fixed_view_x = x;
    area->fixed_view_y = y;
    if (qorScrollbar_widget* bar = area->vertical_bar) {
        bar->set_size(0.01f, y);
        // The thumb's length grows in step with the view: a height of 0.642 gives 0.31.
        bar->thumb_length = y / 0.642f * 0.31f;
        // The slot owns its mesh, so it is freed here and cleared at once, leaving no pointer to
        // the dead mesh.
        delete bar->meshes[widget_slot_up];
        bar->meshes[widget_slot_up] = nullptr;
    }
    area->fit_to_content();
    lay_out_holding_area(*area);
}

// Each row becomes one axis of the frame. The frame replaces the meshes' old one, so repeated
// calls do not add up.
void Presentation_runtime::set_overlay_mesh_rotation(int id, const float (&rows)[3][4]) {
    qorWidget_base* w = overlay(id);
    if (!w) return;
    qorFrame frame;
    frame.x_axis = {rows[0][0], rows[0][1], rows[0][2], rows[0][3]};
    frame.y_axis = {rows[1][0], rows[1][1], rows[1][2], rows[1][3]};
    frame.z_axis = {rows[2][0], rows[2][1], rows[2][2], rows[2][3]};
    for (int slot : {0, 4, 3, 5, 6})
        if (qorMesh* mesh = w->meshes[slot]) mesh->mesh_frame = frame;
}

void Presentation_runtime::add_overlay_item(int id, const qorString& text) {
    qorWidget_base* w = overlay(id);
    if (!w) return;
    switch (w->get_widget_type()) {
    case 5:
        static_cast<qorCombo_button*>(w)->add_item(text);
        break;
    case 14:
        static_cast<qorCombo_label_widget*>(w)->add_item(text);
        break;
    case 12:
        static_cast<qorListbox*>(w)->add_item(text);
        break;
    default:
        break;
    }
}

// Starts an animation of the given kind. The pair x, y is checked for colour and alpha kinds too,
// so it must be finite and within the limit even where it is not used.
void Presentation_runtime::animate_overlay(int id, int kind, float seconds, std::uint32_t value, float x,
                                           float y) {
    qorWidget_base* w = overlay(id);
    if (!w || !std::isfinite(seconds) || !usable_extent(x, y)) return;
    switch (kind) {
    case 0:
        w->animate_to_color(seconds, value);
        break;
    case 1:
        // As in set_overlay_alpha, the low byte is moved into the alpha position.
        w->animate_to_alpha(seconds, value << 24);
        break;
    case 2:
        w->animate_to_highlight_color(seconds, value);
        break;
    case 3:
        w->animate_to_highlight_alpha(seconds, value << 24);
        break;
    case 4:
        w->animate_to_size(seconds, x, y);
        break;
    case 5:
        w->animate_to_position(seconds, x, y);
        break;
    default:
        // An unknown kind starts nothing, so it must not lengthen the presentation either.
        return;
    }
    // Keeps the presentation running until a second after the animation ends: 2 seconds started at
    // 4 needs a duration of at least 7. A longer duration is never shortened.
    duration = std::max(duration, seconds + elapsed_seconds() + 1.0f);
}

void Presentation_runtime::set_overlay_visible(int id, bool visible) {
    if (qorWidget_base* w = overlay(id)) {
        if (visible)
            w->show();
        else
            w->hide();
    }
}

// Only the two text box types can take the focus through this call.
void Presentation_runtime::focus_overlay(int id) {
    qorWidget_base* w = overlay(id);
    if (w && (w->get_widget_type() == 6 || w->get_widget_type() == 7)) w->take_focus();
}

void Presentation_runtime::set_overlay_tooltip(int id, const qorString& text) {
    qorWidget_base* w = overlay(id);
    if (!w) return;
    const int type = w->get_widget_type();
    if (is_any(type, {0, 1, 10, 6, 7, 4, 9})) {
        w->set_tooltip_text(text);
    } else if (type == 8) {
        // As with its text, a scroll area's tooltip goes to its content widget, and is dropped
        // when there is none.
        if (qorWidget_base* content = content_widget(*static_cast<qorScrollable_widget*>(w)))
            content->set_tooltip_text(text);
    }
}

// Moves a widget into a scroll area's content, or to the root for a negative container id. Each
// check comes before the widget is detached, so a refused move leaves it where it was. The walk up
// the parents also refuses a container nested anywhere inside the widget.
void Presentation_runtime::move_overlay(int id, int container_id) {
    qorWidget_base* w = overlay(id);
    if (!w) return;
    qorContainer_widget* into = root;
    if (container_id >= 0) {
        qorScrollable_widget* area = scroll_area(container_id);
        if (!area || !area->content) return;
        into = area->content;
    }
    // A widget cannot hold itself: moving a scroll area into its own content would lose both.
    for (qorWidget_base* p = into; p; p = p->parent)
        if (p == w) return;
    if (!into) return;
    // The widget is added to its new container next, so this removal must leave it alive. The cast
    // relies on every parent being a container.
    if (auto* from = static_cast<qorContainer_widget*>(w->parent)) from->remove_child(w, false);
    into->add_child(w);
}

void Presentation_runtime::set_overlay_depth(int id, std::int64_t value) {
    qorWidget_base* w = overlay(id);
    // Both bounds are exclusive, so -98 to 998 is accepted; anything else is ignored rather than
    // clamped.
    if (w && value > -99 && value < 999) w->depth_bias = static_cast<float>(value);
}

void Presentation_runtime::set_overlay_button_mode(int id, std::int64_t a, std::int64_t b) {
    qorWidget_base* w = overlay(id);
    // Nonzero a adds 1 and zero b adds 2: (1, 1) gives 1, the value-holding mode in
    // set_overlay_value, while (0, 1) gives 0, (0, 0) gives 2 and (1, 0) gives 3.
    if (w && is_any(w->get_widget_type(), {1, 10, 9}))
        static_cast<qorSimple_button*>(w)->mode = (a != 0 ? 1 : 0) + (b == 0 ? 2 : 0);
}

// Answers how far the thumb has moved along its track, times the multiplier. A value halfway
// through its range, with a track of 0.75 and a thumb of 0.25, gives an offset of 0.25, or 25 with
// a multiplier of 100. On false, out is left untouched.
bool Presentation_runtime::get_overlay_scroll(int id, std::int32_t multiplier, std::int64_t& out) const {
    qorScrollable_widget* area = scroll_area(id);
    if (!area || !area->vertical_bar) return false;
    const qorScrollbar_widget& bar = *area->vertical_bar;
    const float range = bar.float_max - bar.float_min;
    const float offset =
        range != 0.0f ? (bar.float_value - bar.float_min) / range * (bar.track_length() - bar.thumb_length)
                      : 0.0f;
    const double scaled = static_cast<double>(offset) * static_cast<double>(multiplier);
    // The bounds lie just inside the 64-bit range, since converting a larger double would be
    // undefined. A result that is not finite becomes 0.
    out = std::isfinite(scaled) ? static_cast<std::int64_t>(std::clamp(scaled, -9.0e18, 9.0e18)) : 0;
    return true;
}

// The counterpart of get_overlay_scroll: 25 with a multiplier of 100 is handed to the bar as a
// drag offset of 0.25.
void Presentation_runtime::set_overlay_scroll(int id, std::int64_t value, std::int32_t multiplier) {
    qorScrollable_widget* area = scroll_area(id);
    if (!area || !area->vertical_bar || multiplier == 0) return;
    area->vertical_bar->set_value_from_drag(static_cast<float>(value) / static_cast<float>(multiplier));
}

// Puts one material on the widget's meshes, leaving out the text slot so that the text keeps its
// own. The name is copied because its spaces are turned into underscores before the lookup.
void Presentation_runtime::set_overlay_material(int id, const qorString& name) {
    qorWidget_base* w = overlay(id);
    if (!w) return;
    qorString material_name = name;
    material_name.spaces_to_underscores();
    qorMaterial* material = resource_manager.get_material(material_name.c_str());
    for (int slot = 0; slot < widget_mesh_slots; ++slot)
        if (slot != widget_slot_text && w->meshes[slot]) w->meshes[slot]->set_material(material);
}
