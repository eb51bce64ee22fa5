/*
 * Lets the player move items between two troops' inventories and equipment, for trade, exchange, a
 * companion's gear or a dump pile. One click lifts an item onto the cursor and the next puts it
 * down, swapping it with what lies there. Items change hands in the troop records at once, while
 * the price only adds up in total_cost until the player leaves. Panels 0 and 1 are the
 * inventories, 2 and 3 the equipment, and flags on each slot mark it as changed or traded. Each
 * frame handles input, redraws changed slots, then settles the bill and reads the answers to
 * questions asked on leaving.
 */
#include "program/src/screens/Inventory_window.h"

#include "platform/window/Key_codes.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_variable.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Party.h"
#include "program/src/data/Tableau_material_table.h"
#include "program/src/data/Troop.h"
#include "program/src/screens/Pending_actions.h"
#include "program/src/screens/Question_windows.h"
#include "program/src/screens/Window_builders.h"
#include "program/src/script/Game_scripts.h"
#include "program/src/script/Script_meshes.h"
#include "program/src/script/Inventory_operations.h"
#include "program/src/script/Script_notices.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Sound_kind_table.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Game_script_codes.h"
#include "qor/core/Module_settings.h"
#include "qor/core/Safe_format.h"
#include "qor/render/qorMesh.h"
#include "qor/ui/Widget_builders.h"
#include "qor/ui/Widget_definition.h"
#include "qor/ui/qorImage_widget.h"
#include "qor/ui/qorScrollable_widget.h"
#include "qor/ui/qorScrollbar_widget.h"
#include "qor/ui/qorSimple_button.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <climits>
#include <string>

namespace {

constexpr float slot_size = 0.088f;
constexpr float item_mesh_size = 0.088f;
constexpr int item_mesh_slot = 1; // the slot widget's item picture
// The dump pile shows and fills only the first nine slots of its troop's inventory, whatever the
// troop's capacity.
constexpr int dump_slots = 9;
constexpr int food_slot = 9;
constexpr int horse_slot = 8;
constexpr int engine_tableau_inventory = 1;
constexpr int sound_slaughter_1 = 118;
constexpr int sound_slaughter_2 = 97;
constexpr std::uint32_t colour_refusal = 0xFFFFDDBB, colour_troop_refusal = 0xFFFF7700;
constexpr std::int64_t cheat_gold = 1000;

const char* const character_names[2] = {"inv_i_character", "inv_i_character2"};
const char* const shadow_names[2] = {"inv_i_character_shadow", "inv_i_character_shadow2"};

// Returns null when there is no game, no troop array or the index is out of range, so callers may
// pass -1 or an unchecked index and test the pointer.
Troop* troop_at(int troop) {
    Game* game = current_game;
    return game && game->troops && troop >= 0 && troop < game->troop_count ? &game->troops[troop] : nullptr;
}

// An item without a kind in the table gives 0, so an empty slot can be compared with the item
// types without a null check.
int item_type(const Item& item) {
    const Item_kind* kind = item.get_kind();
    return kind ? kind->get_type() : 0;
}

// A plain widget laid out by its definition, added to the root.
qorWidget_base* add_defined_widget(qorContainer_widget& root, const char* name, const char* mesh) {
    // Without a mesh name, or when the mesh is not found, the widget simply has no picture; the
    // text fields are made this way.
    auto* widget = new qorWidget_base;
    apply_widget_definition(qorString(name), widget);
    if (mesh)
        if (qorMesh* copy = find_resource_mesh_copy(mesh)) widget->set_mesh(copy, widget_slot_background);
    root.add_child(widget);
    return widget;
}

bool quick_transfer_keys() {
    for (int key : {key_left_ctrl, key_right_ctrl, key_left_alt, key_right_alt})
        if (input_manager.key_down(key)) return true;
    return false;
}

// Saturated into the 32-bit gold field, never below 0.
std::int32_t clamp_gold(std::int64_t gold) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(gold, 0, INT32_MAX));
}

} // namespace

// ---- Build

void Inventory_window::build() {
    Game* game = current_game;
    const int dump = game ? game->dump_troop() : -1;
    character_views[0] = character_views[1] = 0;
    for (auto& panel : inventory_slot_flags)
        std::fill(std::begin(panel), std::end(panel), 0);
    for (auto& panel : equipment_slot_flags)
        std::fill(std::begin(panel), std::end(panel), 0);
    prices.clear_prices();
    // Only the exchange and dump modes choose the other troop here. In the other modes
    // subject_troop must be set before the window is built. An exchange without a screen troop
    // above 0 uses the dump pile.
    if (open_mode == inventory_mode_exchange)
        subject_troop = game && game->screen_troop > 0 ? game->screen_troop : dump;
    // The pile is emptied at each build in this mode, so whatever was dumped there before is gone
    // for good.
    if (open_mode == inventory_mode_dump) {
        subject_troop = dump;
        if (Troop* pile = troop_at(dump))
            for (Item& item : pile->inventory)
                item = Item();
    }
    total_cost = 0;
    holding_item = 0;
    held_item = Item();
    UI_manager.clear_screen();
    // -1 stands for no answer yet and 0 for the agreeing one. update() looks at these each frame,
    // so an answer from an earlier visit must not survive.
    merchant_answer = dump_answer = slaughter_answer = -1;
    std::fill(std::begin(character_images), std::end(character_images), nullptr);
    std::fill(std::begin(character_shadows), std::end(character_shadows), nullptr);
    last_screen_width = UI_manager.screen_width;
    last_screen_height = UI_manager.screen_height;

    root_widget = add_window_root("inventory", false);
    if (qorMesh* backdrop = find_resource_mesh_copy("inventory_window_b"))
        root_widget->set_mesh(backdrop, widget_slot_background);
    equipment_panel_background =
        open_mode == inventory_mode_companion
            ? add_defined_widget(*root_widget, "inv_i_equipment_pangel_bg", "inventory_equipment_panel")
            : nullptr;
    for (int i = 0; i < 4; ++i)
        hinge_images[i] = add_defined_widget(*root_widget, ("inv_hinge" + std::to_string(i + 1)).c_str(),
                                             "inventory_window_hinge");
    root_widget->set_text(qorString());

    // Companion mode shows the player's inventory and both troops' equipment; the other modes show
    // both inventories and only the player's equipment.
    inventory_panel_count = open_mode == inventory_mode_companion ? 1 : 2;
    equipment_panel_count = open_mode == inventory_mode_companion ? 2 : 1;
    create_character_image(0);
    if (open_mode == inventory_mode_companion) create_character_image(1);

    // The builders below take their troops and settings from this structure and leave their slot
    // widgets in it, so it is reset and filled before they run.
    screen = Inventory_screen{};
    screen.root = root_widget;
    screen.troops[0] = game ? game->player_troop : -1;
    screen.troops[1] = subject_troop;
    screen.troop_after_player = dump;
    screen.show_full_inventory = open_mode != inventory_mode_dump;
    screen.no_food = module_settings.disable_food_slot != 0;
    screen.inventory_capacity = [](int troop) {
        const Troop* record = troop_at(troop);
        return record ? record->get_inventory_capacity() : 0;
    };

    const float visible = game_variable("inv_visible_inventory_area");
    for (int j = 0; j < inventory_panel_count; ++j) {
        const int count = get_panel_slot_count(get_side_troop(j));
        qorInventory_menu_widget* menu = build_item_grid(screen, j);
        inventory_menus[j] = menu;
        // All slots start as changed; refresh_slot() would skip them otherwise and the first
        // refresh would draw nothing.
        for (int s = 0; s < count; ++s)
            inventory_slot_flags[j][s] = slot_changed;
        qorScrollbar_widget* bar =
            add_scrollbar(*root_widget, j == 0 ? "inv_s_inventory1" : "inv_s_inventory2");
        qorScrollable_widget* area =
            add_defined_scrollable(menu, bar, j == 0 ? "inv_sc_inventory1_outer" : "inv_sc_inventory2_outer");
        // Three slots make a row, and a started row counts as a whole one: 10 slots give 4 rows,
        // 0.352 high, unless the visible area is smaller.
        const float height = std::min(visible, static_cast<float>((count + 2) / 3) * slot_size);
        area->set_size(area->size_x, height);
        // The defined y serves as the top edge and the area hangs down from it, so a short grid
        // keeps its top in place.
        area->set_position(area->position_x, area->position_y - height);
        root_widget->add_child(area);
        area->update_scrollbars();
        inventory_scroll_areas[j] = area;

        money_texts[j] = add_defined_widget(*root_widget, j == 0 ? "inv_t_gold1" : "inv_t_gold2", nullptr);
        // The dump pile's money text is left without a value.
        if (!(open_mode == inventory_mode_dump && get_side_troop(j) == dump)) show_panel_money(j);
        name_texts[j] = add_defined_widget(*root_widget, j == 0 ? "inv_t_name1" : "inv_t_name2", nullptr);
        // The title stays empty for the other side in the modes not named below.
        qorString title;
        if (j == 0) {
            if (const Troop* first = troop_at(0)) title = first->get_name();
        } else if (open_mode == inventory_mode_dump) {
            title = language_string_table.get_text("ui_dump");
        } else if (open_mode == inventory_mode_trade || open_mode == inventory_mode_companion) {
            if (const Troop* other = troop_at(subject_troop)) title = other->get_name();
        }
        name_texts[j]->set_text(title);
    }
    for (int side = 0; side < equipment_panel_count; ++side)
        if (qorInventory_menu_widget* panel = build_equipment_panel(screen, side))
            if (qorMesh* board = find_resource_mesh_copy("inventory_equipment_panel")) // the slots' frames
                panel->set_mesh(board, widget_slot_background);
    // Both sides are marked even when only one has a panel; refresh_equipment_panel() passes over
    // slots without a widget.
    for (auto& side : equipment_slot_flags)
        std::fill(std::begin(side), std::end(side), slot_changed);

    leave_button = add_short_button(*root_widget, language_string_table.get_text("ui_return"), 0.0f, 0.0f,
                                    game_variable("inv_b_leave_h"));
    apply_widget_definition(qorString("inv_b_leave"), leave_button);
    total_cost_text = add_defined_widget(*root_widget, "inv_t_total_cost", nullptr);
    total_cost_text->set_text(language_string_table.get_text("ui_no_cost"));

    // The four lines of a side share one definition, and line k is set k steps below the first.
    // Outside companion mode the second side's texts stay null.
    const float step = game_variable("inv_t_armor_y_a");
    for (int side = 0; side < 2; ++side) {
        std::fill(std::begin(armour_texts[side]), std::end(armour_texts[side]), nullptr);
        if (side == 1 && open_mode != inventory_mode_companion) continue;
        for (int k = 0; k < 4; ++k) {
            qorWidget_base* text = add_defined_widget(
                *root_widget, side == 0 ? "inv_t_armor_base" : "inv_t_armor_base2", nullptr);
            text->set_position(text->position_x, text->position_y - static_cast<float>(k) * step);
            text->text_mesh_flag = 1; // rewritten at every move of an item
            armour_texts[side][k] = text;
        }
    }

    // Tells whether the trade partner is a member of the main party. The search starts at stack 1
    // and so leaves out the first stack.
    companion_trade = 0;
    if (open_mode == inventory_mode_trade && game) {
        const Party& party = game->parties.get(game->main_party_id);
        const int members = party.count_member_stacks();
        for (int stack = 1; stack < members; ++stack)
            if (party.stack_troop(stack) == subject_troop) companion_trade = 1;
    }
    // The first drawing needs the slot widgets, the changed marks and the armour texts, so it
    // waits until all of them exist.
    refresh_all_slots();

    // Bit 0 keeps the tutorial message to the first trade of a game.
    if (open_mode == inventory_mode_trade && game && !(game->inventory_tutorial_flags & 1)) {
        if (auto* question = dynamic_cast<Yes_no_window*>(window_manager.window(window_question))) {
            question->show_message(language_string_table.get_text("ui_tutorial"),
                                   language_string_table.get_text("ui_tutorial_inventory"));
            question->open_mode = question_message;
            window_manager.push_window(window_question);
        }
        game->inventory_tutorial_flags |= 1;
    }
}

// Clearing the screen takes the widgets with it, so the pointers to them are nulled as well.
// show_panel_money() and create_character_image(), for instance, test theirs and then do nothing.
void Inventory_window::close() {
    close_and_clear_screen();
    UI_manager.set_cursor_mesh(nullptr);
    root_widget = nullptr;
    screen = Inventory_screen{};
    std::fill(std::begin(inventory_menus), std::end(inventory_menus), nullptr);
    std::fill(std::begin(inventory_scroll_areas), std::end(inventory_scroll_areas), nullptr);
    std::fill(std::begin(money_texts), std::end(money_texts), nullptr);
    std::fill(std::begin(name_texts), std::end(name_texts), nullptr);
    std::fill(std::begin(hinge_images), std::end(hinge_images), nullptr);
    std::fill(std::begin(character_images), std::end(character_images), nullptr);
    std::fill(std::begin(character_shadows), std::end(character_shadows), nullptr);
    for (auto& side : armour_texts)
        std::fill(std::begin(side), std::end(side), nullptr);
    total_cost_text = nullptr;
    leave_button = nullptr;
    equipment_panel_background = nullptr;
    holding_item = 0;
    held_item = Item();
}

// ---- Sides, slots and their records

int Inventory_window::get_side_troop(int side) const {
    // Side 1 is the other troop and any other value the player. Without a game the player's side
    // gives -1, which troop_at() turns into null.
    return side == 1 ? subject_troop : current_game ? current_game->player_troop : -1;
}

int Inventory_window::get_panel_slot_count(int troop) const {
    // The capacity is clamped to the grid's size, because callers use this count to index the slot
    // widgets and the flag arrays.
    const Troop* record = troop_at(troop);
    if (!record) return 0;
    if (open_mode == inventory_mode_dump && current_game && troop == current_game->dump_troop())
        return dump_slots;
    return std::clamp(record->get_inventory_capacity(), 0, inventory_grid_slots);
}

int Inventory_window::find_free_slot(int troop) const {
    // Returns -1 for an unknown troop as well as for a full inventory. In the dump pile a free
    // slot beyond the ninth does not count: with slots 0 to 8 taken and slot 9 free the pile is
    // full, since slot 9 has no place on screen.
    const Troop* record = troop_at(troop);
    if (!record) return -1;
    const int capacity = std::clamp(record->get_inventory_capacity(), 0, inventory_grid_slots);
    for (int i = 0; i < capacity; ++i)
        if (record->inventory[i].kind == -1) {
            if (open_mode == inventory_mode_dump && current_game && troop == current_game->dump_troop() &&
                i >= dump_slots)
                return -1;
            return i;
        }
    return -1;
}

std::int32_t Inventory_window::slot_flags(int panel, int slot) const {
    // The equipment panels 2 and 3 are rows 0 and 1 of their own array. A panel or slot out of
    // range reads as 0, the same as a slot without flags.
    if ((panel == 0 || panel == 1) && slot >= 0 && slot < inventory_grid_slots)
        return inventory_slot_flags[panel][slot];
    if ((panel == 2 || panel == 3) && slot >= 0 && slot < inventory_equipment_slots)
        return equipment_slot_flags[panel - 2][slot];
    return 0;
}

void Inventory_window::set_slot_flags(int panel, int slot, std::int32_t bits, bool on) {
    // Only the given bits change, so marking a slot as changed does not lose its traded mark. A
    // panel or slot out of range is ignored.
    std::int32_t* flags = nullptr;
    if ((panel == 0 || panel == 1) && slot >= 0 && slot < inventory_grid_slots)
        flags = &inventory_slot_flags[panel][slot];
    else if ((panel == 2 || panel == 3) && slot >= 0 && slot < inventory_equipment_slots)
        flags = &equipment_slot_flags[panel - 2][slot];
    if (!flags) return;
    *flags = on ? (*flags | bits) : (*flags & ~bits);
}

void Inventory_window::set_slot_trade_record(int panel, int slot, bool traded, std::int32_t price) {
    // The mark and the price are written together so that they cannot disagree; a slot that is not
    // traded has a price of 0.
    set_slot_flags(panel, slot, slot_traded, traded);
    prices.record_price(panel, slot, traded ? price : 0);
}

void Inventory_window::mark_slot_changed(int panel, int slot) {
    set_slot_flags(panel, slot, slot_changed, true);
}

// ---- Refresh

void Inventory_window::refresh_slot(qorWidget_base* widget, const Item& item, std::int32_t& flags, int side,
                                    bool traded, bool framed) {
    // The mark is used up here, so one change costs one new mesh however often the refresh runs.
    if (!(flags & slot_changed)) return;
    flags &= ~slot_changed;
    if (!widget) return;
    widget->set_mesh(nullptr, item_mesh_slot);
    // The panel draws the empty equipment slots' frames; an item there sits on a slot of its own.
    if (framed) widget->set_mesh_visible(widget_slot_background, false);
    if (item.kind < 0) return;
    if (framed) widget->set_mesh_visible(widget_slot_background, true);
    // The mesh is made for the troop that owned the item before any trade. An untraded item
    // belongs to the side it lies on, a traded one to the opposite side: a traded item on side 1
    // is the player's, and one on side 0 is the other troop's.
    const int owner = (side == 1) != traded ? subject_troop : get_side_troop(0);
    if (qorMesh* mesh = item.create_display_mesh(item_mesh_size, owner)) {
        // Moves the mesh from the slot's corner to its middle, 0.044 each way.
        mesh->translate(qorVector{slot_size / 2.0f, slot_size / 2.0f, 0.0f, 0.0f});
        widget->set_mesh(mesh, item_mesh_slot);
        widget->set_mesh_visible(item_mesh_slot, true);
    }
}

// Entries naming a kind outside the table (old saves, scripts) are shown, and kept, as empty.
static void drop_unknown_item(Item& item, int troop, const char* where, int index) {
    // -1 is the ordinary empty slot and passes without a warning.
    if (item.kind == -1 || item.get_kind()) return;
    Engine_log.write_c_string(("WARNING: troop " + std::to_string(troop) + " holds item kind " +
                               std::to_string(item.kind) + " outside the table in its " + where + " " +
                               std::to_string(index) + "; the slot is emptied.\n")
                                  .c_str());
    item = Item();
}

void Inventory_window::refresh_inventory_panel(int side) {
    const int troop = get_side_troop(side);
    Troop* record = troop_at(troop);
    if (!record) return;
    const int count = get_panel_slot_count(troop);
    for (int s = 0; s < count; ++s) {
        // Runs before the drawing, so that refresh_slot() already sees the emptied slot.
        drop_unknown_item(record->inventory[s], troop, "inventory slot", s);
        refresh_slot(screen.grid_widgets[side][s], record->inventory[s], inventory_slot_flags[side][s], side,
                     inventory_slot_flags[side][s] & slot_traded, false);
    }
}

void Inventory_window::refresh_equipment_panel(int side) {
    const int troop = get_side_troop(side);
    Troop* record = troop_at(troop);
    if (!record) return;
    bool changed = false;
    for (int i = 0; i < inventory_equipment_slots; ++i) {
        if (!screen.equipment_widgets[side][i]) continue;
        drop_unknown_item(record->equipment[i], troop, "equipment slot", i);
        // Read before refresh_slot() clears the mark. Slots 0 to 8 are drawn with a frame of their
        // own and the food slot without one.
        changed = changed || (equipment_slot_flags[side][i] & slot_changed);
        refresh_slot(screen.equipment_widgets[side][i], record->equipment[i], equipment_slot_flags[side][i],
                     side, equipment_slot_flags[side][i] & slot_traded, i < food_slot);
    }
    // A change of equipment can show on the figure, so the pictures that already exist are made
    // again; without a change this work is saved.
    if (changed)
        for (int image = 0; image < 2; ++image)
            if (character_images[image]) create_character_image(image);
}

void Inventory_window::refresh_all_slots() {
    for (int side = 0; side < inventory_panel_count; ++side)
        refresh_inventory_panel(side);
    for (int side = 0; side < equipment_panel_count; ++side)
        refresh_equipment_panel(side);
    // The totals have no changed mark and are worked out anew at each call.
    show_equipment_totals(armour_texts[0], get_side_troop(0));
    if (equipment_panel_count == 2) show_equipment_totals(armour_texts[1], subject_troop);
}

void Inventory_window::show_equipment_totals(qorWidget_base* const (&texts)[4], int troop) {
    const Troop* record = troop_at(troop);
    if (!record) return;
    // The sums are kept in 64 bits so that extreme item values cannot overflow them, and are
    // clamped to int only for the text.
    std::int64_t head = 0, body = 0, leg = 0;
    double weight = 0.0;
    // Slots 0 to 3 hold weapons and 4 to 7 armour. The horse in slot 8 and the food in slot 9
    // count neither for armour nor for weight.
    for (int slot = 0; slot < 8; ++slot) {
        const Item& item = record->equipment[slot];
        const Item_kind* kind = item.get_kind();
        if (!kind) continue;
        // Armour values count only in the armour slots, while the weight of the weapons counts
        // too.
        if (slot >= 4) {
            head += item.get_head_armor();
            body += item.get_body_armor();
            leg += item.get_leg_armor();
        }
        const int type = kind->get_type();
        // Ammunition and thrown weapons weigh by what is left of the stack: with 10 of 40 used,
        // the share is 0.75. A shield with no hit points left weighs nothing.
        float share = 1.0f;
        if (type == item_type_arrows || type == item_type_bolts || type == item_type_thrown ||
            type == item_type_bullets) {
            const std::int32_t maximum = item.get_max_quantity();
            share = maximum > 0
                        ? static_cast<float>(maximum - item.get_used_count()) / static_cast<float>(maximum)
                        : 1.0f;
        } else if (type == item_type_shield && item.get_hit_points() == 0) {
            share = 0.0f;
        }
        weight += static_cast<double>(kind->weight * share);
    }
    const auto clamp32 = [](std::int64_t v) {
        return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
    };
    const qorString lines[4] = {
        notice_text("ui_head_armor", {clamp32(head)}), notice_text("ui_body_armor", {clamp32(body)}),
        notice_text("ui_leg_armor", {clamp32(leg)}), notice_text("ui_encumbrance", {weight})};
    for (int k = 0; k < 4; ++k)
        if (texts[k]) texts[k]->set_text(lines[k]);
}

void Inventory_window::show_panel_money(int side) {
    const Troop* record = troop_at(get_side_troop(side));
    if (!record || side < 0 || side > 1 || !money_texts[side]) return;
    money_texts[side]->set_text(notice_text("ui_money_value", {get_money_text(record->money)}));
}

void Inventory_window::create_character_image(int side) {
    // The shadow and the image widget are made once and used again, so later calls only replace
    // the picture. The shadow is added first so that it is drawn beneath the figure.
    if (side < 0 || side > 1 || !root_widget) return;
    if (!character_shadows[side]) {
        auto* shadow = new qorImage_button_widget;
        if (qorMesh* mesh = find_resource_mesh_copy("character_window_shadow"))
            shadow->set_mesh(mesh, widget_slot_background);
        apply_widget_definition(qorString(shadow_names[side]), shadow);
        root_widget->add_child(shadow);
        character_shadows[side] = shadow;
    }
    const int tableau = tableau_material_table.engine_codes[engine_tableau_inventory];
    if (tableau < 0) return; // no tableau: no picture
    if (!character_images[side]) {
        auto* image = new qorImage_button_widget;
        apply_widget_definition(qorString(character_names[side]), image);
        root_widget->add_child(image);
        character_images[side] = image;
    }
    // One number carries both the troop and the view: troop 5 in view 2 gives 22. The views run
    // from 0 to 3, so two troops cannot share a number.
    const int troop = get_side_troop(side == 0 ? 0 : 1);
    if (qorMesh* mesh = create_tableau_mesh(tableau, troop * 4 + character_views[side]))
        character_images[side]->set_mesh_keep_aspect(mesh, widget_slot_background, 0.0f, 0.0f,
                                                     character_images[side]->size_x,
                                                     character_images[side]->size_y);
}

// ---- Item handling

void Inventory_window::add_to_total_cost(std::int64_t amount) {
    // A positive total is money the player will receive, a negative one money to pay. The lower
    // limit is one above INT32_MIN, so that the total can be negated within 32 bits.
    total_cost =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(total_cost + amount, INT32_MIN + 1, INT32_MAX));
    if (!total_cost_text) return;
    if (total_cost < 0)
        total_cost_text->set_text(notice_text("ui_notification_payment_value",
                                              {get_money_text(-static_cast<std::int64_t>(total_cost))}));
    else if (total_cost == 0)
        total_cost_text->set_text(language_string_table.get_text("ui_no_cost"));
    else
        total_cost_text->set_text(
            notice_text("ui_notification_payment_receive_value", {get_money_text(total_cost)}));
}

bool Inventory_window::can_place_held_item(const Item& item, int panel, int slot) const {
    // The player's inventory takes anything, and so does the other one unless the mode keeps
    // horses out. An equipment slot depends on the troop that would wear the item, so panel 3 asks
    // the troop of side 1.
    switch (panel) {
    case inventory_panel_player:
        return true;
    case inventory_panel_other:
        return !(open_mode == inventory_mode_no_horses && item_type(item) == item_type_horse);
    case inventory_panel_player_equipment:
    case inventory_panel_other_equipment: {
        const Troop* troop = troop_at(get_side_troop(panel - 2));
        return troop && troop->can_equip_in_slot(item, slot);
    }
    default:
        return false;
    }
}

void Inventory_window::show_refusal(const Item& held, int panel, int slot) const {
    // A message appears only when the item is of the right sort for the slot and the troop still
    // may not use it. A helmet put on a weapon slot is refused silently.
    if (panel != inventory_panel_player_equipment && panel != inventory_panel_other_equipment) return;
    const int type = item_type(held);
    const Item_kind* kind = held.get_kind();
    const char* key = nullptr;
    if (slot == horse_slot && type == item_type_horse)
        key = "ui_notification_riding_skill_not_enough";
    else if (slot >= 0 && slot <= 3 && kind && kind->is_weapon())
        key = "ui_notification_requirements_not_met";
    else if ((type == item_type_head_armor && slot == 4) || (type == item_type_body_armor && slot == 5) ||
             (type == item_type_foot_armor && slot == 6) || (type == item_type_hand_armor && slot == 7))
        key = "ui_notification_requirements_not_met";
    if (!key) return;
    if (panel == inventory_panel_player_equipment) {
        UI_manager.display_message(language_string_table.get_text(key), colour_refusal);
        return;
    }
    // For the other troop the key above decides only whether to speak; the text is one general
    // line with the troop's name.
    const Troop* other = troop_at(subject_troop);
    const qorString name = other ? other->get_name() : qorString();
    UI_manager.display_message(
        safe_format(language_string_table.get_text("ui_troop_cant_use_item").c_str(), {name}, 255),
        colour_troop_refusal);
}

bool Inventory_window::refuses_goods_move(const Item& item, int panel, int slot) const {
    // Keeps goods of one kind from being traded in both directions at once. If the player has sold
    // some to the merchant, those must be taken back before the merchant's own stock of that kind
    // can be bought, and the same holds the other way round. An item already marked as traded may
    // move, since that undoes a trade.
    if (item.kind == -1 || (slot_flags(panel, slot) & slot_traded) || item_type(item) != item_type_goods)
        return false;
    const auto traded_in_inventory = [&](int side) {
        const Troop* troop = troop_at(get_side_troop(side));
        if (!troop) return false;
        const int count = get_panel_slot_count(get_side_troop(side));
        for (int s = 0; s < count; ++s)
            if (troop->inventory[s].kind == item.kind && (inventory_slot_flags[side][s] & slot_traded))
                return true;
        return false;
    };
    if (panel == inventory_panel_other) {
        if (!traded_in_inventory(1)) return false;
        UI_manager.display_message(language_string_table.get_text("ui_reclaim_your_sold_goods"), 0xFFFFFFFF);
        return true;
    }
    bool found = traded_in_inventory(0);
    // Bought goods may have been put into an equipment slot, so these are searched as well as the
    // inventory.
    if (const Troop* player = troop_at(get_side_troop(0)))
        for (int i = 0; i < inventory_equipment_slots && !found; ++i)
            found = player->equipment[i].kind == item.kind && (equipment_slot_flags[0][i] & slot_traded);
    if (!found) return false;
    UI_manager.display_message(language_string_table.get_text("ui_return_your_bought_goods"), 0xFFFFFFFF);
    return true;
}

void Inventory_window::drop_held_item() {
    // Only empties the hand. The callers have already put the item into a slot or used up its
    // stack.
    held_item = Item();
    UI_manager.set_cursor_mesh(nullptr);
    holding_item = 0;
}

void Inventory_window::hold_item(const Item& item, int panel, bool traded, std::int32_t price) {
    // The traded mark and the price travel with the item, because the slot it came from will take
    // on those of the next item put there.
    held_item = item;
    held_source_panel = panel;
    held_traded = traded ? 1 : 0;
    held_price = price;
    const bool other_side = panel == inventory_panel_other || panel == inventory_panel_other_equipment;
    // The same rule as in refresh_slot(): a traded item is drawn for the troop on the opposite
    // side.
    const int owner = other_side != traded ? subject_troop : get_side_troop(0);
    if (qorMesh* mesh = item.create_display_mesh(item_mesh_size, owner)) {
        mesh->scale_uniformly(2.0f);
        UI_manager.set_cursor_mesh(mesh);
    }
    holding_item = 1;
}

void Inventory_window::on_slot_clicked(Item& item, int panel, int slot) {
    // All refusals come before the first change, so a refused click leaves the slot and the hand
    // as they were. An empty hand on an empty slot does nothing.
    if (holding_item) {
        if (!can_place_held_item(held_item, panel, slot)) {
            show_refusal(held_item, panel, slot);
            return;
        }
    } else if (item.kind == -1) {
        return;
    }
    if (open_mode == inventory_mode_trade && refuses_goods_move(item, panel, slot)) return;

    // Two part-used stacks of the same bullets are merged, not swapped. With a maximum of 50, a
    // slot with 20 used and a held stack with 35 used, k is the smaller of 20 and 15: the slot
    // ends with 5 used, and the held stack is spent and dropped. If either stack is full, the
    // ordinary swap follows.
    if (holding_item && item.kind == held_item.kind && item_type(item) == item_type_bullets &&
        held_item.get_used_count() > 0 && item.get_used_count() > 0) {
        UI_manager.play_click_sound();
        const std::int32_t k =
            std::min(item.get_used_count(), held_item.get_max_quantity() - held_item.get_used_count());
        if (k > 0) {
            item.refill(k);
            held_item.use_quantity(k);
        }
        if (held_item.get_used_count() >= held_item.get_max_quantity()) drop_held_item();
        return;
    }

    UI_manager.play_click_sound();
    // item refers to the troop's own record, and the slot's mark and price are overwritten below,
    // so all three are copied before the slot is emptied.
    const Item taken = item;
    const bool taken_traded = (slot_flags(panel, slot) & slot_traded) != 0;
    const std::int32_t taken_price = prices.recorded_price(panel, slot);
    item = Item();
    mark_slot_changed(panel, slot);

    if (holding_item) {
        // The mark and price first move along unchanged, which is right for a move within one
        // side. A trade across the sides replaces them below.
        set_slot_trade_record(panel, slot, held_traded, held_price);
        const bool to_other = panel == inventory_panel_other;
        const bool from_other = held_source_panel == inventory_panel_other;
        // A first crossing is priced by get_trade_price() and marks the item; crossing back uses
        // the recorded price and clears the mark, so the two cancel exactly. An item sold for 120
        // adds 120 to the total, and taking it back subtracts the same 120 even if the price would
        // differ by then.
        if (open_mode == inventory_mode_trade && to_other != from_other) {
            const std::int32_t price =
                held_traded ? held_price : get_trade_price(held_item, held_source_panel);
            set_slot_trade_record(panel, slot, !held_traded, price);
            add_to_total_cost(to_other ? price : -static_cast<std::int64_t>(price));
            // The script receives the item's kind and 1 when the move undoes an earlier trade.
            // held_item is still needed here, so it is dropped only afterwards.
            call_game_script_2(to_other ? script_game_event_sell_item : script_game_event_buy_item,
                               held_item.kind, held_traded ? 1 : 0);
        }
        item = held_item;
        mark_slot_changed(panel, slot);
        drop_held_item();
    }
    // Comes after drop_held_item(), which would otherwise empty the hand again.
    if (taken.kind != -1) hold_item(taken, panel, taken_traded, taken_price);
}

void Inventory_window::handle_slot_input() {
    // Tooltips are anchored to the middle of the slot, and an empty slot shows none.
    const auto show_slot = [&](qorWidget_base* widget, const Item& item, int panel, int slot) {
        if (item.kind != -1)
            show_item_information(item, widget->absolute_x + slot_size / 2.0f,
                                  widget->absolute_y + slot_size / 2.0f, panel, slot, 100);
    };
    // Hover.
    for (int side = 0; side < inventory_panel_count; ++side) {
        Troop* troop = troop_at(get_side_troop(side));
        const int count = get_panel_slot_count(get_side_troop(side));
        for (int s = 0; s < count && troop; ++s) {
            qorWidget_base* widget = screen.grid_widgets[side][s];
            if (!widget) continue;
            if (widget->take_event(widget_mouse_left)) UI_manager.reset_tooltip(nullptr, true);
            // The event is taken before the hand is tested, so entering a slot with an item in
            // hand uses it up and raises no tooltip later.
            if (widget->take_event(widget_mouse_entered) && !holding_item)
                show_slot(widget, troop->inventory[s], side, s);
        }
    }
    for (int side = 0; side < equipment_panel_count; ++side) {
        Troop* troop = troop_at(get_side_troop(side));
        for (int i = 0; i < inventory_equipment_slots && troop; ++i) {
            qorWidget_base* widget = screen.equipment_widgets[side][i];
            if (!widget) continue;
            if (widget->take_event(widget_mouse_left) && !holding_item)
                UI_manager.reset_tooltip(nullptr, true);
            if (widget->take_event(widget_mouse_entered) && !holding_item)
                show_slot(widget, troop->equipment[i], 2 + side, i);
        }
    }
    if (holding_item) UI_manager.reset_tooltip(nullptr, true);

    // Clicks on the inventories.
    for (int side = 0; side < inventory_panel_count; ++side) {
        if (!took_click(inventory_menus[side])) continue;
        const int troop_index = get_side_troop(side);
        Troop* troop = troop_at(troop_index);
        const int count = get_panel_slot_count(troop_index);
        for (int s = 0; s < count && troop; ++s) {
            if (!took_click(screen.grid_widgets[side][s])) continue;
            int target = s;
            // An item put down on the other side goes to that side's first free slot, not the one
            // clicked. Only when no slot is free does it swap with the clicked one.
            if (holding_item && side == inventory_panel_other)
                if (const int free = find_free_slot(troop_index); free >= 0) target = free;
            on_slot_clicked(troop->inventory[target], side, target);
            show_slot(screen.grid_widgets[side][s], troop->inventory[s], side, s);
            // With Ctrl or Alt held, the item just lifted goes on to the other inventory through a
            // second on_slot_clicked(), so prices, marks and refusals apply as for a move by hand.
            // Without a free slot it stays on the cursor.
            if (quick_transfer_keys() && holding_item && inventory_panel_count == 2) {
                const int other_troop = get_side_troop(1 - side);
                // A free slot is only found for a troop that exists, so the pointer below needs no
                // test of its own.
                if (const int free = find_free_slot(other_troop); free >= 0)
                    on_slot_clicked(troop_at(other_troop)->inventory[free], 1 - side, free);
            }
        }
    }
    // Clicks on the equipment panels.
    for (int side = 0; side < equipment_panel_count; ++side) {
        if (!took_click(screen.panels[side])) continue;
        Troop* troop = troop_at(get_side_troop(side));
        for (int i = 0; i < inventory_equipment_slots && troop; ++i) {
            if (!took_click(screen.equipment_widgets[side][i])) continue;
            on_slot_clicked(troop->equipment[i], 2 + side, i);
            show_slot(screen.equipment_widgets[side][i], troop->equipment[i], 2 + side, i);
            // From the other troop's equipment a quick transfer goes to the player's inventory,
            // since companion mode shows no second one.
            if (quick_transfer_keys() && holding_item && equipment_panel_count == 2 && side == 1) {
                const int player = get_side_troop(0);
                if (const int free = find_free_slot(player); free >= 0)
                    on_slot_clicked(troop_at(player)->inventory[free], inventory_panel_player, free);
            }
        }
    }
    // on_slot_clicked() only changes the records and marks the slots; they are drawn once here
    // after all the clicks.
    refresh_all_slots();
}

// ---- The frame and the settlement

bool Inventory_window::settle_and_check_leave() {
    // Returns true when the window may close at once. False means that a question was put, whose
    // answer update() reads in a later frame, or that the player cannot pay and has to change the
    // deal.
    Game* game = current_game;
    Troop* player = troop_at(get_side_troop(0));
    Troop* other = troop_at(subject_troop);
    auto* question = dynamic_cast<Yes_no_window*>(window_manager.window(window_question));
    // The answer is reset first so that an old one is not taken for the new one. Without a
    // question window it stays at -1 and nothing is agreed.
    const auto ask = [&](const qorString& text, const char* first, const char* second, std::int32_t* answer,
                         int mode) {
        *answer = -1;
        if (!question) return;
        question->ask(text, language_string_table.get_text(first), language_string_table.get_text(second),
                      answer);
        question->open_mode = mode;
        window_manager.push_window(window_question);
    };
    int dumped = 0;
    if (open_mode == inventory_mode_dump && game && subject_troop == game->dump_troop() && other)
        for (int i = 0; i < dump_slots; ++i)
            dumped += other->inventory[i].kind != -1 ? 1 : 0;

    bool leave_now = false;
    // Widened to 64 bits so that the negations and subtractions below cannot overflow.
    const std::int64_t balance = total_cost;
    if (balance < 0) {
        // With a balance of -300, a player with 250 sees the message and stays, and one with 500
        // pays. Subtracting the negative balance then adds the 300 to the other troop's money.
        if (!player || player->money < -balance) {
            if (total_cost_text)
                total_cost_text->set_text(notice_text("ui_you_dont_have_value", {get_money_text(-balance)}));
        } else {
            change_player_gold(*player, balance);
            if (other) other->money = clamp_gold(static_cast<std::int64_t>(other->money) - balance);
            add_to_total_cost(-balance); // settled: it changes hands once
            leave_now = true;
        }
    } else if (balance > 0) {
        // A merchant who cannot pay in full is not charged here; the player chooses between taking
        // what there is and going back to the trade.
        if (!other || other->money < balance) {
            const qorString merchant = other ? other->get_name() : qorString();
            ask(notice_text("ui_merchant_cant_afford_value",
                            {merchant, get_money_text(balance), get_money_text(other ? other->money : 0)}),
                "ui_merchant_pay_whatever", "ui_merchant_think_of_something_else", &merchant_answer,
                question_two_long_buttons);
        } else {
            if (player) change_player_gold(*player, balance);
            // The clamp keeps the result within the gold field.
            other->money = clamp_gold(static_cast<std::int64_t>(other->money) - balance);
            add_to_total_cost(-balance);
            leave_now = true;
        }
    } else if (dumped >= 1) {
        ask(dumped == 1 ? notice_text("ui_dumping_value_item", {dumped})
                        : notice_text("ui_dumping_value_items", {dumped}),
            "ui_yes", "ui_no", &dump_answer, question_two_long_buttons);
    } else {
        leave_now = true;
    }
    if (player && !module_settings.disable_food_slot &&
        item_type(player->equipment[food_slot]) == item_type_horse) {
        const Item_kind* kind = player->equipment[food_slot].get_kind();
        // The kind's id serves as the translation key, and the kind's own name stands in when the
        // language has no entry for it.
        const qorString name = language_string_table.find_translation(kind->id.c_str())
                                   ? language_string_table.get_text(kind->id.c_str())
                                   : kind->name;
        ask(notice_text("ui_question_slaughter_food_and_eat", {name}), "ui_yes", "ui_no", &slaughter_answer,
            question_two_buttons);
        // The window stays open for the answer even when the bill was settled above. total_cost is
        // 0 in that case, so the next attempt to leave does not charge again.
        leave_now = false;
    }
    return leave_now;
}

void Inventory_window::leave() {
    // A companion above troop 2 without the hero flag chooses equipment again after the player's
    // changes; a hero keeps what the player arranged.
    if (open_mode == inventory_mode_companion && subject_troop > 2)
        if (Troop* other = troop_at(subject_troop); other && !other->is_hero_with_flag_0x1000())
            other->choose_equipment(-1, false, false);
    if (return_window == NO_RETURN_WINDOW)
        run_pending_game_action();
    else
        window_manager.switch_to_window(return_window);
}

void Inventory_window::update(float) {
    // The character pictures are made again when the screen changes size; slots without a picture
    // are left alone.
    if (UI_manager.screen_width != last_screen_width || UI_manager.screen_height != last_screen_height) {
        last_screen_width = UI_manager.screen_width;
        last_screen_height = UI_manager.screen_height;
        for (int side = 0; side < 2; ++side)
            if (character_images[side]) create_character_image(side);
    }
    UI_manager.flush_queued_messages();

    if (UI_manager.wheel_sum != 0) {
        // The wheel scrolls the second inventory while the mouse is below 0.5 and the first one
        // elsewhere. With a single inventory it goes to the first wherever the mouse is.
        qorScrollable_widget* area = UI_manager.mouse_y < 0.5f && inventory_panel_count == 2
                                         ? inventory_scroll_areas[1]
                                         : inventory_scroll_areas[0];
        if (area && area->vertical_bar) {
            area->vertical_bar->scroll_by_wheel(static_cast<float>(UI_manager.wheel_sum));
            area->vertical_bar->post_event(widget_event_activated);
        }
    }

    if (config.cheat_mode &&
        (input_manager.key_down(key_left_ctrl) || input_manager.key_down(key_right_ctrl)) &&
        input_manager.key_went_down(key_x))
        if (Troop* player = troop_at(get_side_troop(0))) {
            change_player_gold(*player, cheat_gold);
            show_panel_money(0);
        }

    for (int side = 0; side < 2; ++side)
        if (took_click(character_images[side])) {
            // Steps through views 0 to 3 and back to 0, the range that the factor of 4 in
            // create_character_image() leaves room for.
            character_views[side] = (character_views[side] + 1) % 4;
            create_character_image(side);
        }

    handle_slot_input();

    bool leave_now = false;
    // Escape works only while no money is due either way, so an open trade is closed by the button
    // alone.
    const bool asked = took_click(leave_button) || (input_manager.key_pressed(key_escape) && total_cost == 0);
    // A held item lies in no troop's record, so leaving has to wait until it has been put down.
    if (asked && !holding_item) leave_now = settle_and_check_leave();

    // The answer is reset at once so that it is acted on only once. The window stays open
    // afterwards, and the player leaves with another click.
    if (slaughter_answer == 0) {
        slaughter_answer = -1;
        if (Troop* player = troop_at(get_side_troop(0))) {
            player->equipment[food_slot].set_kind(1);
            set_slot_flags(inventory_panel_player_equipment, food_slot, slot_changed, true);
            play_unplaced_engine_sound(sound_slaughter_1);
            play_unplaced_engine_sound(sound_slaughter_2);
            // This frame's refresh already ran in handle_slot_input(), so the food slot marked
            // above is drawn here without waiting a frame.
            refresh_equipment_panel(0);
        }
    }

    // The player takes all the money the merchant has and the rest of the bill is dropped: with
    // 500 due and 320 there, 320 changes hands and the total goes to 0. The player's share is read
    // before the merchant's money is cleared.
    if (merchant_answer == 0) {
        merchant_answer = -1;
        Troop* player = troop_at(get_side_troop(0));
        if (Troop* other = troop_at(subject_troop)) {
            if (player) change_player_gold(*player, other->money);
            other->money = 0;
        }
        add_to_total_cost(-static_cast<std::int64_t>(total_cost));
        leave();
        return;
    }
    // Two ways lead out from here: a settlement that went through in this frame, or agreement to
    // the dumping question put earlier. While that question is unanswered or declined, the window
    // stays open.
    if (!leave_now && dump_answer != 0) return;
    dump_answer = -1;
    leave();
}
