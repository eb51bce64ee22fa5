// The inventory screen's slots and panels: square slot widgets that report presses, in an equipment
// panel (ten slots around the character) and an item grid three slots wide, for each of two sides
// (0 the player, 1 the other troop). The screen keeps what each slot shows in its own tables, which the
// builders fill.
#pragma once

#include "qor/ui/qorContainer_widget.h"

class qorInventory_slot_widget : public qorWidget_base {
  public:
    qorInventory_slot_widget();
    void update_meshes(Render_context& context, float& depth, float clip_min_x, float clip_min_y,
                       float clip_max_x, float clip_max_y) override;
    bool on_mouse(std::uint32_t flags) override;
};

class qorInventory_menu_widget : public qorContainer_widget {
  public:
    using qorContainer_widget::qorContainer_widget;
    bool on_mouse(std::uint32_t flags) override;
};

constexpr int inventory_equipment_slots = 10;
constexpr int inventory_grid_slots = 96;
constexpr int inventory_slot_kind = 2;      // every slot the builders make
constexpr int inventory_grid_value = 77777; // the third table of grid slots

// What the inventory screen knows and keeps per side: the troops shown, its flags, and the per-slot
// tables the builders fill (widget, kind, and for grid slots a third value).
struct Inventory_screen {
    qorContainer_widget* root = nullptr;
    int troops[2] = {-1, -1};
    int troop_after_player = -1;      // the troop kept right after the player troop
    bool show_full_inventory = false; // the option that gives that troop its whole inventory
    bool no_food = false;
    // The troop's inventory capacity (90 for ordinary troops, 30 to 96 for heroes).
    int (*inventory_capacity)(int troop) = nullptr;

    qorInventory_menu_widget* panels[2] = {};
    qorWidget_base* equipment_widgets[2][inventory_equipment_slots] = {};
    int equipment_kinds[2][inventory_equipment_slots] = {};
    qorWidget_base* grid_widgets[2][inventory_grid_slots] = {};
    int grid_kinds[2][inventory_grid_slots] = {};
    int grid_values[2][inventory_grid_slots] = {};
};

// A slot 0.088 square with its background; the item is the screen's business, not the widget's.
qorInventory_slot_widget* make_inventory_slot(Inventory_screen& screen, int item);
// The ten equipment slots of a side in a panel added to the screen's root.
qorInventory_menu_widget* build_equipment_panel(Inventory_screen& screen, int side);
// The item grid of a side, at most 96 slots; the screen places it (in a scroll area).
qorInventory_menu_widget* build_item_grid(Inventory_screen& screen, int side);
