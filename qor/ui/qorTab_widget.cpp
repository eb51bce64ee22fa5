/*
 * Draws page tabs around a background panel and turns mouse events into a hover look and a page
 * request. A press is tested against the tabs in the order they were added; the first one hit puts
 * its id in chosen_id. Hovering moves a tab between states 1 and 2 only, and current_id is not
 * changed here, so the look follows a new page only once the owner acts.
 */
#include "qor/ui/qorTab_widget.h"

#include "qor/ui/Widget_definition.h"
#include "qor/ui/qorUI_manager.h"

namespace {

// The id less 13 picks the row and the state the column: id 14 in state 2 gives "ui_video_op_hl".
// Outside the table the result is null, and callers then leave the tab's fill as it is.
const char* tab_image(int id, int state) {
    static const char* const images[3][3] = {
        {"ui_general_op_on", "ui_general_op_off", "ui_general_op_hl"},
        {"ui_video_op_on", "ui_video_op_off", "ui_video_op_hl"},
        {"ui_control_on", "ui_control_off", "ui_control_hl"},
    };
    if (id < 13 || id > 15 || state < 0 || state > 2) return nullptr;
    return images[id - 13][state];
}

} // namespace

void qorTab_control_widget::show_state_image() {
    set_size(ui_game_variable("tab_item_size_x"), ui_game_variable("tab_item_size_y"));
    if (const char* image = tab_image(id, state)) set_mesh_fill(copy_ui_mesh(image), widget_slot_background);
    set_size(ui_game_variable("tab_item_mouse_event_size_x"),
             ui_game_variable("tab_item_mouse_event_size_y"));
}

bool qorTab_control_widget::on_mouse(std::uint32_t flags) {
    // No base handling: a tab posts nothing of its own.
    const float limit = ui_game_variable("tab_item_mouse_offset_y1");
    const float y = UI_manager.mouse_y;
    // State 0 matches neither branch, so the current page's tab has no hover look. Entering lights
    // a tab at any height, the next move below the limit turns it off again, and a move exactly on
    // the limit changes nothing.
    if (state == 1 && (flags == widget_mouse_entered || (flags == widget_mouse_over && y > limit))) {
        state = 2;
        show_state_image();
        return true;
    }
    if (state == 2 && (flags == widget_mouse_left || (flags == widget_mouse_over && y < limit))) {
        state = 1;
        show_state_image();
        return true;
    }
    return (flags & (widget_mouse_over | widget_mouse_entered | widget_mouse_left)) != 0;
}

qorTab_widget::qorTab_widget(const qorString& widget_name, int current, float spacing)
    : qorContainer_widget(widget_name), current_id(current), chosen_id(current), tab_spacing(spacing) {
    panel = new qorWidget_base;
    panel->set_position(ui_game_variable("tab_panel_posx"), ui_game_variable("tab_panel_posy"));
    panel->set_size(ui_game_variable("tab_panel_sizex"), ui_game_variable("tab_panel_sizey"));
    panel->set_mesh_fill(copy_ui_mesh("ui_options_bg"), widget_slot_background);
    add_child(panel);
}

qorTab_control_widget* qorTab_widget::add_tab(const qorString& caption, int id) {
    auto* tab = new qorTab_control_widget(id, id == current_id ? 0 : 1);
    constexpr float text_size = 0.025f;
    tab->set_size(ui_game_variable("tab_item_size_x"), ui_game_variable("tab_item_size_y"));
    // The count is taken before this tab is listed: with a spacing of 0.2 the third tab stands at
    // 0.4.
    tab->set_position(tab_spacing * static_cast<float>(tabs.size()), 0.0f);
    tab->set_text_flags(0x10);
    tab->set_text_size(text_size, text_size);
    if (const char* image = tab_image(id, tab->state))
        tab->set_mesh_fill(copy_ui_mesh(image), widget_slot_background);
    tab->set_size(ui_game_variable("tab_text_size_x"), ui_game_variable("tab_text_size_y"));
    tab->set_text_position(ui_game_variable("tab_item_text_pos_x"), ui_game_variable("tab_item_text_pos_y"));
    tab->set_size(ui_game_variable("tab_item_mouse_event_size_x"),
                  ui_game_variable("tab_item_mouse_event_size_y"));
    tab->set_text(ui_translated(caption));
    add_child(tab);
    tabs.push_back(tab);
    return tab;
}

bool qorTab_widget::on_mouse(std::uint32_t flags) {
    bool consumed = false;
    if (flags == widget_left_pressed && !(state_flags & (widget_hidden | widget_disabled))) {
        for (qorTab_control_widget* tab : tabs) {
            if (!test_child_area(tab, UI_manager.mouse_x, UI_manager.mouse_y)) continue;
            UI_manager.play_click_sound();
            chosen_id = tab->id;
            // A press on the current page's tab still clicks, but posts nothing.
            if (chosen_id != current_id) post_event(widget_event_activated);
            break;
        }
        // A left press counts as consumed even when it hits no tab. The children still get it,
        // because the base call below runs either way.
        consumed = true;
    }
    const bool children_consumed = qorContainer_widget::on_mouse(flags);
    return consumed || children_consumed;
}

void qorTab_widget::update_meshes(Render_context& context, float& depth, float clip_min_x, float clip_min_y,
                                  float clip_max_x, float clip_max_y) {
    // The other tabs, then the panel, then the current tab: only it stands in front of the panel.
    std::vector<qorWidget_base*> order;
    order.reserve(tabs.size() + 1);
    for (qorTab_control_widget* tab : tabs)
        if (tab->state != 0) order.push_back(tab);
    if (panel) order.push_back(panel);
    for (qorTab_control_widget* tab : tabs)
        if (tab->state == 0) order.push_back(tab);
    // This list stands in for the children: one that is neither the panel nor in tabs is not
    // passed on for drawing.
    draw_children(order, context, depth, clip_min_x, clip_min_y, clip_max_x, clip_max_y);
}
