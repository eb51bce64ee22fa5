/*
 * Keeps a float value in step with the place of a thumb on a track. get_thumb_offset turns the
 * value into a distance along the bar and set_value_from_drag does the reverse; drawing, clicks,
 * drags and the wheel all go through this pair. A press on the thumb takes focus and starts a
 * drag, which ends when focus is lost. The skin and orientation must be set before set_size builds
 * the track, and the track must have its length before set_thumb_ratio builds the thumb.
 */
#include "qor/ui/qorScrollbar_widget.h"

#include "qor/render/qorMesh.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <cmath>

qorScrollbar_widget::qorScrollbar_widget() {
    // On a vertical bar with a range of 0 to 1 this is the top end, so a scroll area opens at the
    // top of its content.
    float_value = 1.0f;
}

qorScrollbar_widget::~qorScrollbar_widget() {
    // Gives up the focus taken for the drag. Inside a destructor the virtual call reaches this
    // class's lose_focus, not that of a derived class.
    if (dragging) lose_focus();
}

void qorScrollbar_widget::set_skin(float margin, const char* track_start_name, const char* track_middle_name,
                                   const char* track_end_name, const char* thumb_start_name,
                                   const char* thumb_middle_name, const char* thumb_end_name) {
    thumb_margin = margin;
    track_start = track_start_name;
    track_middle = track_middle_name;
    track_end = track_end_name;
    thumb_start = thumb_start_name;
    thumb_middle = thumb_middle_name;
    thumb_end = thumb_end_name;
}

void qorScrollbar_widget::set_size(float x, float y) {
    qorWidget_base::set_size(x, y);
    set_mesh(nullptr, widget_slot_background);
    if (orientation) {
        // The end piece is passed first and the start piece last, the reverse of the horizontal
        // case. The length that comes back replaces the requested one, and track_length reads it
        // from there.
        size_y = set_vertical_frame(widget_slot_background, track_end.c_str(), track_middle.c_str(),
                                    track_start.c_str(), 0.0f, 0.0f, x, y);
    } else {
        size_x = set_horizontal_frame(widget_slot_background, track_start.c_str(), track_middle.c_str(),
                                      track_end.c_str(), 0.0f, 0.0f, x, y);
    }
    if (meshes[widget_slot_background]) meshes[widget_slot_background]->sort_order = 135;
}

void qorScrollbar_widget::set_thumb_ratio(float ratio) {
    if (!(ratio >= 0.0f)) ratio = 0.0f; // NaN too
    ratio = std::min(ratio, 1.0f);
    // The ratio starts at -1 and the clamped value is at least 0, so the first call gets past this
    // check and builds the thumb.
    if (std::fabs(ratio - thumb_ratio) <= 0.000001f) return;
    thumb_ratio = ratio;
    thumb_length = ratio * track_length();
    // The inset scales with the bar's thickness: margin 0.2942 on a bar 0.025 thick gives about
    // 0.0074 on each side. thumb_length still includes the inset at both ends.
    const float e = thumb_margin * thickness();
    if (orientation) {
        set_vertical_frame(widget_slot_up, thumb_end.c_str(), thumb_middle.c_str(), thumb_start.c_str(), e, e,
                           thickness() - e, thumb_length - e);
    } else {
        set_horizontal_frame(widget_slot_up, thumb_start.c_str(), thumb_middle.c_str(), thumb_end.c_str(), e,
                             e, thumb_length - e, thickness() - e);
    }
}

float qorScrollbar_widget::get_thumb_offset() const {
    // A thumb as long as the track, or an empty range, has nowhere to go: it stays at the start.
    const float room = track_length() - thumb_length;
    const float range = float_max - float_min;
    if (!(room > 0.0f) || !(range > 0.0f)) return 0.0f;
    const float fraction = std::clamp((float_value - float_min) / range, 0.0f, 1.0f);
    // With a track of 0.4 and a thumb of 0.1 the room is 0.3, so the middle of the range puts the
    // thumb's start at 0.15.
    return fraction * room;
}

// The inverse of get_thumb_offset. Offsets before the start or past the room end up at the minimum
// or maximum, and a thumb that fills the track gives the minimum.
void qorScrollbar_widget::set_value_from_drag(float offset) {
    const float room = track_length() - thumb_length;
    float value = float_min;
    if (room > 0.0f) value = float_min + offset / room * (float_max - float_min);
    if (!(value >= float_min)) value = float_min; // NaN too
    if (value > float_max) value = float_max;
    float_value = value;
}

void qorScrollbar_widget::update_meshes(Render_context& context, float& depth, float clip_min_x,
                                        float clip_min_y, float clip_max_x, float clip_max_y) {
    set_mesh_visible(widget_slot_background, true);
    set_mesh_visible(widget_slot_up, true);
    if (qorMesh* thumb = meshes[widget_slot_up]) {
        const float offset = get_thumb_offset();
        // Sliding the mesh's frame is enough here; the thumb is rebuilt only when its length
        // changes.
        thumb->mesh_frame.o.x = orientation ? 0.0f : offset;
        thumb->mesh_frame.o.y = orientation ? offset : 0.0f;
    }
    qorWidget_base::update_meshes(context, depth, clip_min_x, clip_min_y, clip_max_x, clip_max_y);
}

float qorScrollbar_widget::mouse_along() const {
    if (orientation) return UI_manager.mouse_y;
    return UI_manager.layout_x(UI_manager.mouse_x);
}

bool qorScrollbar_widget::on_mouse(std::uint32_t flags) {
    bool consumed = false;
    if (dragging) {
        // The drag ends only on a call whose flags are exactly the release bit. Any other call
        // during a drag moves the value and posts an event.
        if (flags == 0x8) {
            lose_focus();
            consumed = true;
        } else {
            set_value_from_drag(mouse_along() - grab_offset - absolute_along());
            post_event(widget_event_activated);
        }
    } else if (flags == 0x10) {
        UI_manager.play_click_sound();
        const float mouse = mouse_along();
        const float start = absolute_along() + get_thumb_offset();
        // The thumb can be grabbed up to 0.01 beyond either end. A press elsewhere on the bar
        // moves the thumb's start to the mouse without starting a drag.
        if (mouse > start - 0.01f && mouse < start + thumb_length + 0.01f) {
            take_focus();
        } else {
            grab_offset = 0.0f;
            set_value_from_drag(mouse - absolute_along());
            post_event(widget_event_activated);
        }
        consumed = true;
    }
    const bool base = qorWidget_base::on_mouse(flags);
    return consumed || base;
}

void qorScrollbar_widget::take_focus() {
    // A bar that already has focus keeps its grab offset; measuring it again in mid-drag would
    // make the thumb jump.
    if (UI_manager.focused == this) return;
    qorWidget_base::take_focus();
    dragging = 1;
    // Keeps the thumb under the same point of the mouse. Grabbed at 0.35 with its start at 0.30,
    // the offset is 0.05, so a mouse at 0.45 puts the start at 0.40.
    grab_offset = mouse_along() - (get_thumb_offset() + absolute_along());
}

void qorScrollbar_widget::lose_focus() {
    qorWidget_base::lose_focus();
    dragging = 0;
    post_event(widget_event_activated);
}

void qorScrollbar_widget::scroll_by_wheel(float delta) {
    const float track = track_length();
    const float room = track - thumb_length;
    const float range = float_max - float_min;
    // A thumb that fills the track, or an empty range, has nowhere to go.
    if (!(track > 0.0f) || !(room > 0.0f) || !(range > 0.0f)) return;
    // With a track of 0.4, a thumb of 0.1 and a delta of 120 the step is 0.015. No event is posted
    // here; a scroll area sees the change when it reads the value in its next update.
    const float offset = (float_value - float_min) / range * room + delta * 0.0005f * thumb_length / track;
    set_value_from_drag(offset);
}
