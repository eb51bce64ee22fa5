/*
 * Shows a content container through a window and keeps its scroll bars in step with it. Bar values
 * become scroll offsets in follow_scrollbars, and on_child_resized subtracts those offsets from
 * the content's absolute position, so scrolling moves the content while the bars stay put.
 * update_scrollbars has to run after the content or view changes size, since it decides which bars
 * show and how long their thumbs are. Drawing goes through a render context owned by the area,
 * either queued while the UI manager draws the roots or filled at once. The free functions at the
 * end build areas and bars with their parts already linked.
 */
#include "qor/ui/qorScrollable_widget.h"

#include "qor/render/qorMesh.h"
#include "qor/ui/Widget_definition.h"
#include "qor/ui/qorScrollbar_widget.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <cmath>

namespace {

// Extents at or below this count as empty, which also keeps update_scrollbars from dividing by a
// value near zero.
constexpr float least_extent = 0.0000001f;

// Alpha is the top byte of the packed colour. Only that byte is taken from the argument, so its
// lower 24 bits may hold anything.
void set_alpha(qorMesh* mesh, std::uint32_t alpha) {
    if (mesh) mesh->set_color((mesh->colour & 0x00ffffffu) | (alpha & 0xff000000u));
}

// A bar placed at an absolute point, whatever its parent.
void place_at(qorWidget_base& widget, float x, float y) {
    // Positions are relative to the parent, so the parent's absolute position is taken off first
    // and must be up to date. With a parent at x 0.3, a target of 0.8 is stored as 0.5.
    if (widget.parent)
        widget.set_position(x - widget.parent->absolute_x, y - widget.parent->absolute_y);
    else
        widget.set_position(x, y);
}

// A vertical bar with the standard skin.
qorScrollbar_widget* standard_bar() {
    auto* bar = new qorScrollbar_widget;
    // The skin names and the orientation have to be set before the bar gets its size, because the
    // bar's set_size builds the track from them.
    bar->set_skin(0.2942f, "slidebar_new_light", "slidebar_new_mid", "slidebar_new_dark",
                  "scrollbar_new_light", "scrollbar_new_mid", "scrollbar_new_dark");
    bar->orientation = 1;
    return bar;
}

qorString suffixed(const qorString& name, const char* suffix) {
    qorString out = name;
    out.append_c_string(suffix);
    return out;
}

} // namespace

qorScrollable_widget::qorScrollable_widget(const qorString& area_name) : qorContainer_widget(area_name) {}

// Gives null without content or with empty content; the text methods below return early on that,
// so they may be called before any text exists.
qorWidget_base* qorScrollable_widget::text() const {
    return content && !content->children.empty() ? content->children.front() : nullptr;
}

// Only the content is shifted by the scroll offsets; other children, such as a bar inside the
// area, keep their place. An area at x 0.2 with content at position 0 and offset 0.05 puts the
// content at 0.15.
void qorScrollable_widget::on_child_resized(qorWidget_base* child) {
    float x = absolute_x + child->position_x;
    float y = absolute_y + child->position_y;
    if (child == content) {
        x -= scroll_offset_x;
        y -= scroll_offset_y;
    }
    // Called every frame for the content: its entries move only when the view scrolled or the area moved.
    if (x == child->absolute_x && y == child->absolute_y) return;
    child->absolute_x = x;
    child->absolute_y = y;
    child->on_moved();
}

void qorScrollable_widget::update_scrollbars() {
    struct Axis {
        qorScrollbar_widget* bar;
        int& shown;
        float& offset;
        float extent, view;
    };
    // The shown flags and offsets are held by reference, so the loop below writes straight into
    // the area's members, one pass per axis.
    Axis axes[2] = {
        {horizontal_bar, horizontal_shown, scroll_offset_x,
         content ? content->size_x - content->mesh_origin_x : 0.0f, size_x},
        {vertical_bar, vertical_shown, scroll_offset_y,
         content ? content->size_y - content->mesh_origin_y : 0.0f, size_y},
    };
    for (Axis& a : axes) {
        a.shown = 0;
        if (a.bar) a.bar->hide();
        // The bar is hidden first and shown again only here. A view of 0.5 over an extent of 2.0
        // gives a thumb ratio of 0.25; a view equal to the extent needs no bar.
        if (a.view < a.extent && a.extent > least_extent) {
            a.shown = 1;
            if (a.bar) {
                a.bar->show();
                a.bar->set_thumb_ratio(a.view / a.extent);
            }
        } else {
            // Content that fits again is seen from its start, not from where it was scrolled to.
            a.offset = 0.0f;
        }
    }
    if (content) content->set_position(0.0f, 0.0f);
}

// Turns each shown bar's value into an offset between the content's origin and the last position
// that still fills the view. An axis without a shown bar keeps the offset it had.
void qorScrollable_widget::follow_scrollbars() {
    if (!content) return;
    if (horizontal_bar && horizontal_shown) {
        const float c = content->mesh_origin_x, e = content->size_x;
        scroll_offset_x = c + (e - c - size_x) * horizontal_bar->get_float_value();
    }
    if (vertical_bar && vertical_shown) {
        const float c = content->mesh_origin_y, e = content->size_y;
        // With origin 0, content 2.0 high and a view of 0.5, value 1 gives offset 1.5 and value 0
        // gives 0. UI y grows upwards, so value 1 shows the top of the content.
        scroll_offset_y = c + (e - c - size_y) * vertical_bar->get_float_value();
    }
    on_child_resized(content);
}

void qorScrollable_widget::update() {
    update_tooltip_timer();
    // Runs before the children update, so they work with positions that match the bars' current
    // values.
    follow_scrollbars();

    // The area's own animations act on the text of a text area.
    float x = 0.0f, y = 0.0f;
    if (scale_animation_value(x, y)) set_content_text_scale(x, y);
    std::uint32_t value = 0;
    if (colour_animation_value(anim_colour, value)) set_content_color(value);
    if (colour_animation_value(anim_alpha, value)) set_content_alpha(value);
    if (position_animation_value(x, y, false)) {
        set_position(x, y);
        // A vertical bar may sit outside the area's own children, so moving the area alone would
        // leave it behind; fit_to_content places it beside the view again.
        fit_to_content();
    }

    // A hidden area has still followed its bars and run its animations by this point; only the
    // work below, with its children's updates, is skipped.
    if (state_flags & widget_hidden) return;
    update_tooltip_timer();
    for (std::size_t i = 0; i < children.size(); ++i)
        children[i]->update();
}

void qorScrollable_widget::fit_to_content() {
    qorWidget_base* first = text();
    if (!first) return;
    // The content is first cut back to the text's size, so that it can shrink when the text got
    // shorter; the loop below then widens it to cover the other children.
    content->set_size(first->size_x, first->size_y);
    // One non-zero component is enough to use the fixed view, and then both are applied. Without
    // one, the view takes the text's width and keeps its own height.
    if (fixed_view_x != 0.0f || fixed_view_y != 0.0f)
        set_size(fixed_view_x, fixed_view_y);
    else
        set_size(content->size_x, size_y);
    float wide = content->size_x, tall = content->size_y;
    for (const qorWidget_base* child : content->children) {
        wide = std::max(wide, child->position_x + child->size_x);
        tall = std::max(tall, child->position_y + child->size_y);
    }
    content->set_size(wide, tall);
    if (vertical_bar) place_at(*vertical_bar, absolute_x + size_x + 0.01f, absolute_y);
    update_scrollbars();
    // Has to follow update_scrollbars, which puts the content back at (0, 0). Text shorter than
    // the view is raised to meet its top edge: a view of 0.5 and content of 0.2 give y 0.3.
    content->set_position(0.0f, size_y > content->size_y ? size_y - content->size_y : 0.0f);
}

void qorScrollable_widget::set_content_text_scale(float x, float y) {
    qorWidget_base* first = text();
    if (!first) return;
    // Scale 1 stands for a text size of 0.02, so a scale of 1.5 gives 0.03. The new size changes
    // the layout, hence the refit at the end.
    first->set_text_size(x * 0.02f, y * 0.02f);
    scale_x = x;
    scale_y = y;
    fit_to_content();
}

void qorScrollable_widget::set_content_color(std::uint32_t value) {
    qorWidget_base* first = text();
    if (!first) return;
    // Takes the new red, green and blue bits but keeps the text's alpha, so colour and alpha
    // animations can run together without undoing each other.
    first->set_color((value & 0x00ffffffu) | (first->colour & 0xff000000u));
    float extent[2];
    first->update_text_mesh(extent);
}

void qorScrollable_widget::set_content_alpha(std::uint32_t alpha) {
    qorWidget_base* first = text();
    if (!first) return;
    first->set_color((first->colour & 0x00ffffffu) | (alpha & 0xff000000u));
    float extent[2];
    first->update_text_mesh(extent);
    // The vertical bar's track and thumb fade along with the text.
    if (vertical_bar) {
        set_alpha(vertical_bar->meshes[widget_slot_background], alpha);
        set_alpha(vertical_bar->meshes[widget_slot_up], alpha);
    }
}

void qorScrollable_widget::update_meshes(Render_context&, float& depth, float clip_min_x, float clip_min_y,
                                         float clip_max_x, float clip_max_y) {
    if (state_flags & widget_hidden) return;
    depth += 1.0f;
    if (UI_manager.drawing_roots) {
        // The entry holds a plain pointer to this area along with its depth and clip, so the area
        // must stay alive until the queue has been drawn.
        UI_manager.scroll_areas_to_draw.push_back(
            {this, depth, {clip_min_x, clip_min_y, clip_max_x, clip_max_y}});
        return;
    }
    // Works on a copy, so the caller's depth advances by 1 for the whole area, however much depth
    // its children use.
    float own_depth = depth;
    draw_own_context(own_depth, clip_min_x, clip_min_y, clip_max_x, clip_max_y);
}

void qorScrollable_widget::draw_own_context(float& depth, float clip_min_x, float clip_min_y,
                                            float clip_max_x, float clip_max_y) {
    own_context.reset();
    own_context.flags = context_draw_last;
    // The part of the area on the screen, in UI units, as the UI camera shows the plane: the area's
    // rectangle itself unless it reaches past an edge of the screen or of the clip it sits in (an
    // area inside another).
    float half_x = 0.5f, half_y = 0.375f;
    UI_manager.camera_half_extents(half_x, half_y);
    const float left = std::max({absolute_x, 0.5f - half_x, clip_min_x});
    const float right = std::min({absolute_x + size_x, 0.5f + half_x, clip_max_x});
    const float bottom = std::max({absolute_y, 0.375f - half_y, clip_min_y});
    const float top = std::min({absolute_y + size_y, 0.375f + half_y, clip_max_y});
    // Written as negations so that a NaN edge also ends the drawing, as does an area wholly
    // outside the screen or clip.
    if (!(left < right) || !(bottom < top)) return;
    const float w = static_cast<float>(std::max(UI_manager.screen_width, 1));
    const float h = static_cast<float>(std::max(UI_manager.screen_height, 1));
    Render_viewport& v = own_context.viewport;
    const auto pixels = [](float x) { return static_cast<std::int32_t>(std::lround(x)); };
    // The camera is centred on (0.5, 0.375). On a 1024 pixel wide screen with half_x 0.5, left
    // 0.25 and right 0.75 give x 256 and width 512. Viewport y counts down from the top while UI y
    // goes up, which is why the next line starts from top.
    v.x = pixels(w * ((left - 0.5f) / (2.0f * half_x) + 0.5f));
    v.y = pixels(h * ((0.375f - top) / (2.0f * half_y) + 0.5f));
    v.width = pixels(w * (right - left) / (2.0f * half_x));
    v.height = pixels(h * (top - bottom) / (2.0f * half_y));
    v.min_depth = 0.0f;
    v.max_depth = 1.0f;
    if (v.width <= 0 || v.height <= 0) return;
    // The camera covers exactly the visible rectangle that the viewport was made from, so the
    // content keeps the scale and place it would have on the full screen.
    set_ui_camera(own_context.camera, (left + right) * 0.5f, (bottom + top) * 0.5f, (right - left) * 0.5f,
                  (top - bottom) * 0.5f, 0.0f, 501.0f);
    // The base call draws the area and its children, with the visible rectangle as the new clip; a
    // nested area is cut by it in turn.
    qorContainer_widget::update_meshes(own_context, depth, left, bottom, right, top);
}

qorScrollbar_widget* create_standard_scrollbar() {
    return standard_bar();
}

qorScrollbar_widget* add_scrollbar(qorContainer_widget& container, const char* name) {
    qorScrollbar_widget* bar = standard_bar();
    apply_widget_definition(qorString(name), bar);
    container.add_child(bar);
    return bar;
}

qorVertical_scrollable_widget* add_vertical_scrollable(qorContainer_widget& container, const char* name,
                                                       float x, float y, float width, float height) {
    auto* area = new qorVertical_scrollable_widget(suffixed(qorString(name), "_vs"));
    // These exact values together ask for a placement by definition; a change to any one of them
    // selects the explicit position and size.
    if (x == -1.0f && y == -1.0f && width == 0.0f && height == 0.0f) {
        qorString definition = suffixed(container.name, "_");
        definition.append_c_string(name);
        apply_widget_definition(definition, area);
    } else {
        area->set_position(x, y);
        area->set_size(width, height);
    }
    const float w = area->size_x, h = area->size_y;
    qorScrollbar_widget* bar = standard_bar();
    area->vertical_bar = bar;
    area->add_child(bar);
    // An area 0.5 wide gets its bar at x 0.475, and content 0.465 wide, which leaves a gap of 0.01
    // between them.
    bar->set_position(w - 0.025f, 0.01f);
    bar->set_size(0.025f, h - 0.02f);
    auto* content = new qorContainer_widget(suffixed(qorString(name), "_t_c"));
    content->set_position(0.0f, 0.0f);
    // The content starts with no height, so the bar is hidden at first. Call update_scrollbars
    // again once the content has been filled and sized.
    content->set_size(w - 0.035f, 0.0f);
    area->content = content;
    area->add_child(content);
    container.add_child(area);
    area->update_scrollbars();
    return area;
}

namespace {

qorScrollable_widget* wrap(qorContainer_widget* content, qorScrollbar_widget* bar) {
    auto* area = new qorScrollable_widget(suffixed(content ? content->name : qorString(), "_s"));
    // The bar is only linked, not added as a child. The caller has to put it in a container for it
    // to be updated and drawn there.
    if (bar) area->vertical_bar = bar;
    area->content = content;
    area->add_child(content);
    return area;
}

} // namespace

qorScrollable_widget* add_scrollable(qorContainer_widget* content, qorScrollbar_widget* bar, float x, float y,
                                     float width, float height) {
    qorScrollable_widget* area = wrap(content, bar);
    area->set_position(x, y);
    area->set_size(width, height);
    area->update_scrollbars();
    return area;
}

qorScrollable_widget* add_defined_scrollable(qorContainer_widget* content, qorScrollbar_widget* bar,
                                             const char* name) {
    qorScrollable_widget* area = wrap(content, bar);
    apply_widget_definition(qorString(name), area);
    return area;
}
