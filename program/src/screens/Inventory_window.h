// Window 7: the player's inventory and equipment beside a second troop's (the dump, a troop to swap
// items with, a merchant, or a companion whose equipment is edited too). Items move by clicks (pick up,
// put down, swap); a trade keeps a running balance that changes hands when the player leaves.
#pragma once

#include "program/src/data/Item.h"
#include "program/src/data/Trade_price_record.h"
#include "program/src/screens/Game_window.h"
#include "qor/ui/qorInventory_widgets.h"

#include <cstdint>

class qorPopup;
class qorScrollable_widget;
class qorSimple_button;
class qorWidget_base;

// Inventory modes (open_mode).
enum Inventory_mode : int {
    inventory_mode_dump = 0,      // the dump troop's first 9 slots, emptied at every opening
    inventory_mode_exchange = 1,  // the troop of the last screen request
    inventory_mode_trade = 2,     // a merchant: prices with a markup
    inventory_mode_no_horses = 3, // no horse may go into the other troop's inventory
    inventory_mode_companion = 4, // both troops' equipment is shown and editable
};

// Panels: 0 the player's inventory, 1 the other troop's, 2 the player's equipment, 3 the other's.
constexpr int inventory_panel_player = 0;
constexpr int inventory_panel_other = 1;
constexpr int inventory_panel_player_equipment = 2;
constexpr int inventory_panel_other_equipment = 3;

// Slot flags.
constexpr std::int32_t slot_traded = 0x1;  // crossed sides in this trade, at the slot's recorded price
constexpr std::int32_t slot_changed = 0x2; // its meshes are to be rebuilt

// The localised text of one of the four attributes (any other value: charisma).
qorString get_attribute_name(int attribute);
// The kind's handedness wording (polearm, two-handed or one-handed).
qorString get_handedness_text(int item_kind);

class Inventory_window : public Game_window {
  public:
    // The UI screen's widgets from the build to the next clear; the builders' per-slot tables.
    Inventory_screen screen;
    qorPopup* root_widget = nullptr;
    qorInventory_menu_widget* inventory_menus[2] = {};
    qorScrollable_widget* inventory_scroll_areas[2] = {};
    qorWidget_base* money_texts[2] = {};
    qorWidget_base* name_texts[2] = {};
    qorWidget_base* hinge_images[4] = {};
    std::int32_t inventory_slot_flags[2][inventory_grid_slots] = {};
    std::int32_t equipment_slot_flags[2][inventory_equipment_slots] = {};
    Trade_price_record prices; // containers 0-3 are the panels
    std::int32_t inventory_panel_count = 0;
    std::int32_t equipment_panel_count = 0;
    qorWidget_base* total_cost_text = nullptr;
    qorWidget_base* armour_texts[2][4] = {}; // head, body, leg armour and encumbrance
    qorWidget_base* character_images[2] = {};
    qorWidget_base* character_shadows[2] = {};
    std::int32_t total_cost = 0; // the trade's balance: positive when the player receives money
    qorSimple_button* leave_button = nullptr;
    std::int32_t holding_item = 0;
    Item held_item;
    std::uint8_t held_traded = 0;
    std::int32_t held_price = 0;
    std::int32_t held_source_panel = 0;
    // Where the leave questions answer (0 first option, 1 second; -1 unanswered).
    std::int32_t merchant_answer = -1;
    std::int32_t dump_answer = -1;
    std::int32_t slaughter_answer = -1;
    std::uint8_t companion_trade = 0; // a mode-2 trade with a member of the player's party
    std::int32_t character_views[2] = {};
    qorWidget_base* equipment_panel_background = nullptr;

    void build() override;
    void update(float dt) override;
    void close() override;
    bool closes_lower_windows() const override { return true; }

    int get_side_troop(int side) const;
    int get_panel_slot_count(int troop) const;
    // The lowest empty inventory index of the troop, -1 for none (the dump beyond its nine in mode 0).
    int find_free_slot(int troop) const;
    void set_slot_flags(int panel, int slot, std::int32_t bits, bool on);
    void set_slot_trade_record(int panel, int slot, bool traded, std::int32_t price);
    void mark_slot_changed(int panel, int slot);
    std::int32_t slot_flags(int panel, int slot) const;
    void refresh_inventory_panel(int side);
    void refresh_equipment_panel(int side);
    void refresh_all_slots();
    void show_equipment_totals(qorWidget_base* const (&texts)[4], int troop);
    void show_panel_money(int side);
    void create_character_image(int side);

    // The price of the item on the panel: bought from panel 1, sold from any other.
    std::int32_t get_trade_price(const Item& item, int panel) const;
    // The item's tooltip at (x, y): panel -1 for an item not in a slot, priced at the percentage.
    void show_item_information(const Item& item, float x, float y, int panel, int slot, int price_percentage);

    void handle_slot_input();
    void on_slot_clicked(Item& item, int panel, int slot);
    bool can_place_held_item(const Item& item, int panel, int slot) const;
    bool refuses_goods_move(const Item& item, int panel, int slot) const;
    void add_to_total_cost(std::int64_t amount);
    // The Done button's work: settles the balance, asks the questions; true when the window may go.
    bool settle_and_check_leave();

  private:
    // framed: an equipment slot 0-8, whose base shows only under an item.
    void refresh_slot(qorWidget_base* widget, const Item& item, std::int32_t& flags, int side, bool traded,
                      bool framed);
    void show_refusal(const Item& held, int panel, int slot) const;
    void drop_held_item();
    void hold_item(const Item& item, int panel, bool traded, std::int32_t price);
    void leave();
    void add_damage_lines(const Item& item);
    int last_screen_width = 0, last_screen_height = 0;
};

// The price of an item traded with another troop: the worth, with the markup of the player party's
// trade skill and the other troop's faction relation (or the module's price-factor scripts) unless
// flat. 0 for no item or a free kind, else at least 1.
std::int32_t get_item_trade_price(const Item& item, int other_troop, bool selling, bool flat,
                                  bool kind_factor);
