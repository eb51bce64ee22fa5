/*
 * Builds the equipment panel and the item grid of either side and records the slot widgets in the
 * screen's tables, indexed by side and slot number. A left press on a slot or a panel posts
 * widget_event_activated on that widget. The equipment panel is attached to the screen's root here
 * if there is one, while the grid is handed back unattached.
 */
#include "qor/ui/qorInventory_widgets.h"

#include "qor/render/qorMesh.h"
#include "qor/ui/Widget_definition.h"

#include <algorithm>

namespace {

constexpr float slot_size = 0.088f;

// Guards the builders, which use side as an index into tables of two entries.
bool valid_side(int side) {
    return side == 0 || side == 1;
}

void add_label(qorContainer_widget& panel, const char* key, float x, float y) {
    auto* label = new qorWidget_base;
    label->set_position(x, y);
    label->set_size(slot_size, 0.04f);
    label->set_text_flags(0x10);
    label->set_color(0xFFFFFFFF); // as every label of the screens: the panel under it is dark
    panel.add_child(label);
    label->set_text(ui_translated(qorString(key)));
}

} // namespace

qorInventory_slot_widget::qorInventory_slot_widget() {
    set_size(slot_size, slot_size);
    set_mesh_fill(copy_ui_mesh("inv_slot"), widget_slot_background);
}

// The clip bounds are ignored. Each mesh drawn takes the next whole depth step, so a later mesh
// slot gets a greater depth than an earlier one; depth is a reference, so the caller carries on
// from the last value used.
void qorInventory_slot_widget::update_meshes(Render_context& context, float& depth, float, float, float,
                                             float) {
    if (state_flags & widget_hidden) return;
    qorFrame frame;
    frame.o = {absolute_x, absolute_y, 0.0f, 1.0f};
    for (int slot = 0; slot < widget_mesh_slots; ++slot) {
        if (!meshes[slot] || !mesh_visible[slot]) continue;
        depth += 1.0f;
        frame.o.z = depth + depth_bias;
        meshes[slot]->render(context, frame);
    }
}

bool qorInventory_slot_widget::on_mouse(std::uint32_t flags) {
    bool consumed = false;
    // The comparison is exact: a press combined with other flag bits posts nothing. The base
    // handler runs in either case.
    if (flags == widget_left_pressed) {
        post_event(widget_event_activated);
        consumed = true;
    }
    const bool base = qorWidget_base::on_mouse(flags);
    return consumed || base;
}

bool qorInventory_menu_widget::on_mouse(std::uint32_t flags) {
    bool consumed = false;
    if (flags == widget_left_pressed) {
        post_event(widget_event_activated);
        consumed = true;
    }
    const bool children = qorContainer_widget::on_mouse(flags);
    return consumed || children;
}

qorInventory_slot_widget* make_inventory_slot(Inventory_screen&, int) {
    return new qorInventory_slot_widget;
}

qorInventory_menu_widget* build_equipment_panel(Inventory_screen& screen, int side) {
    if (!valid_side(side)) return nullptr;
    const float k = slot_size;
    const float ex = ui_game_variable("inv_equipment_x"), ey = ui_game_variable("inv_equipment_y");
    const float ax = ui_game_variable("inv_armor_x"), hy = ui_game_variable("inv_horse_y");
    // Slots 0 to 3 run down one column from (ex, ey) and 4 to 6 down another from (ax, ey); 7 lies
    // one step left of 5, and 8 and 9 are placed from hy.
    const float at[inventory_equipment_slots][2] = {
        {ex, ey},     {ex, ey - k},     {ex, ey - 2 * k}, {ex, ey - 3 * k}, {ax, ey},
        {ax, ey - k}, {ax, ey - 2 * k}, {ax - k, ey - k}, {ax - k, hy},     {ax, hy - k},
    };
    auto* panel = new qorInventory_menu_widget(qorString(side == 0 ? "inv" : "nv"));
    screen.panels[side] = panel;
    apply_widget_definition(qorString("inv_im_equipment_menu"), panel);
    if (side == 1)
        panel->set_position(panel->position_x - ui_game_variable("inv_equipment_menu_x_a"),
                            panel->position_y);
    panel->set_text(qorString());

    add_label(*panel, "ui_outfit", at[4][0] - 0.044f, at[4][1] + 0.095f);
    add_label(*panel, "ui_arms", at[0][0], at[0][1] + 0.095f);
    add_label(*panel, "ui_horse", at[8][0], at[8][1] + 0.095f);
    if (side == 0 && !screen.no_food) add_label(*panel, "ui_food", at[9][0], at[9][1] + 0.095f);

    for (int i = 0; i < inventory_equipment_slots; ++i) {
        if (i == 9 && (side == 1 || screen.no_food)) continue; // only the player has a food slot
        qorInventory_slot_widget* slot = make_inventory_slot(screen, i);
        screen.equipment_widgets[side][i] = slot;
        screen.equipment_kinds[side][i] = inventory_slot_kind;
        if (i != 9) slot->set_mesh_visible(widget_slot_background, false); // the panel shows the frames
        slot->set_position(at[i][0], at[i][1]);
        panel->add_child(slot);
    }
    // Without a root the panel stays without a parent, though screen.panels already points to it.
    if (screen.root) screen.root->add_child(panel);
    return panel;
}

qorInventory_menu_widget* build_item_grid(Inventory_screen& screen, int side) {
    if (!valid_side(side)) return nullptr;
    const int troop = screen.troops[side];
    int c = screen.inventory_capacity ? screen.inventory_capacity(troop) : 0;
    // The troop >= 0 test keeps two unset troops, both -1, from matching.
    if (troop >= 0 && troop == screen.troop_after_player && !screen.show_full_inventory) c = 9;
    // Keeps j inside the grid tables and turns a negative capacity into an empty grid.
    c = std::clamp(c, 0, inventory_grid_slots);
    // The number of rows, rounded up: 10 slots give (10 + 2) / 3 = 4.
    const int d = (c + 2) / 3;
    auto* menu = new qorInventory_menu_widget(qorString(side == 0 ? "int" : "nt"));
    menu->set_position(0.0f, 0.0f);
    menu->set_size(3.0f * slot_size, static_cast<float>(d) * slot_size);
    for (int j = 0; j < c; ++j) {
        qorInventory_slot_widget* slot = make_inventory_slot(screen, j);
        // y grows upwards while slots are numbered from the top row: with four rows, slot 0 lies
        // at 3 * slot_size and slot 9 at 0.
        slot->set_position(static_cast<float>(j % 3) * slot_size,
                           static_cast<float>(d) * slot_size - static_cast<float>(j / 3 + 1) * slot_size);
        menu->add_child(slot);
        screen.grid_widgets[side][j] = slot;
        screen.grid_kinds[side][j] = inventory_slot_kind;
        screen.grid_values[side][j] = inventory_grid_value;
    }
    return menu;
}
