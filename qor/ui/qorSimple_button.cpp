/*
 * Turns mouse flags into clicks for a push or a toggle button and picks the image that shows its
 * state. on_mouse changes pressed and int_value, and update_meshes derives the visible image from
 * them at each draw, so no other code has to switch images.
 */
#include "qor/ui/qorSimple_button.h"

#include "qor/ui/qorUI_manager.h"

void qorSimple_button::update_meshes(Render_context& context, float& depth, float clip_min_x,
                                     float clip_min_y, float clip_max_x, float clip_max_y) {
    // A toggle's image follows int_value, while a push button's follows the held mouse button.
    up = (mode & button_toggle) ? int_value == 0 : !pressed;
    set_mesh_visible(widget_slot_highlight, false); // the base shows it under the mouse
    set_mesh_visible(widget_slot_up, up != 0);
    set_mesh_visible(widget_slot_down, up == 0);
    qorWidget_base::update_meshes(context, depth, clip_min_x, clip_min_y, clip_max_x, clip_max_y);
}

bool qorSimple_button::on_mouse(std::uint32_t flags) {
    bool consumed = false;
    if (mode & button_toggle) {
        if (flags & 0x10) {
            // A toggle that stays on ignores this press without sound or event, yet still consumes
            // it.
            if (!((mode & button_stays_on) && int_value != 0)) {
                UI_manager.play_click_sound();
                pressed = !pressed;
                // Posted before int_value flips, so code that runs inside post_event reads the old
                // state.
                post_event(widget_event_activated);
                int_value = int_value == 0 ? 1 : 0;
            }
            consumed = true;
        }
    } else {
        // Cleared before the release test, so a call carrying both 0x4 and 0x8 does not fire the
        // button.
        if (flags & 0x4) pressed = 0;
        if (flags & 0x10) {
            UI_manager.play_click_sound();
            pressed = 1;
            consumed = true;
        }
        // The release counts only if the press began on this button.
        if ((flags & 0x8) && pressed) {
            post_event(widget_event_activated);
            pressed = 0;
            consumed = true;
        }
    }
    const bool base = qorWidget_base::on_mouse(flags);
    return consumed || base;
}

void qorSimple_button::hide() {
    qorWidget_base::hide();
    highlighted = 0;
}

void qorSimple_button::disable() {
    qorWidget_base::disable();
    highlighted = 0;
}
