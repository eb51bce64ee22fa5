// Equipment slots and what the hands hold: which hand an item goes to, the one writer of the wielded
// slots (it fires the wield triggers), cycling, the alternate mode, replicated changes and weight.
#include "program/src/agents/Agent_equipment.h"

#include "program/src/agents/Agent.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/agents/Carry_positions.h"
#include "program/src/agents/Character_model_builder.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Troop.h"
#include "program/src/data/Script_variables.h"
#include "program/src/services/Program_context.h"
#include "qor/core/qorError.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"

namespace {

// Event numbers set_wielded_slot hands to check_mission_triggers: the unwielded one fires before
// the slot changes, the wielded one after it.
constexpr int wield_trigger_unwielded = -58;
constexpr int wield_trigger_wielded = -57;

// Turns down -1, the value of an empty hand, so a wielded_item value can be tested here before it
// indexes items.
bool is_weapon_slot(int slot) {
    return slot >= 0 && slot < agent_weapon_slots;
}

// Wraps the index in a temporary Item so the lookup goes through get_kind. The result can be null,
// and callers test it before reading flags.
const Item_kind* kind_of_index(int kind) {
    Item item;
    item.kind = kind;
    return item.get_kind();
}

// The kind a slot's item is used as now: the next kind while the slot is in alternate mode.
int effective_kind(const Agent& agent, int slot) {
    const int kind = agent.items[slot].kind;
    // With the slot in alternate mode, kind 120 is used as 121 if its record has
    // kind_has_alternate and stays 120 if it does not. An empty slot keeps its negative value.
    if (kind < 0 || !is_weapon_slot(slot) || agent.item_alternative_usages[slot] == 0) return kind;
    const Item_kind* record = kind_of_index(kind);
    return record && (record->flags & kind_has_alternate) != 0 ? kind + 1 : kind;
}

// The parameters are shared by all triggers, so both are written before the check runs. The kind
// passed in is the stored one, not the alternate.
void fire_wield_trigger(const Agent& agent, int event, int kind) {
    trigger_parameters()[0] = agent.id;
    trigger_parameters()[1] = kind;
    check_mission_triggers(event);
}

bool is_player(const Agent& agent) {
    return has_current_battle() && current_battle().player_agent == agent.id;
}

void refresh_player_meshes(const Agent& agent) {
    if (is_player(agent)) program_context().battle_mission().refresh_player_agent_meshes();
}

void rebuild(Agent& agent) {
    rebuild_agent_model(agent);
}

} // namespace

// Bits above the code are masked off: a capability word of 0x30000000 gives 3.
int carry_code(const Item_kind& kind) {
    return static_cast<int>((kind.capabilities >> 28) & 0xF);
}

int carry_variant(const Item_kind& kind) {
    return static_cast<int>((kind.capabilities >> 32) & 0x7);
}

// Thrown weapons count as ammunition because their stack is used up too; get_hand_for_slot and
// can_pick_up treat them apart from arrows, bolts and bullets.
bool is_ammunition_type(int type) {
    return type == item_type_arrows || type == item_type_bolts || type == item_type_thrown ||
           type == item_type_bullets;
}

// A maximum of 30 with 12 spent leaves 18, and 35 spent leaves 0. An item without a kind has none
// left.
int remaining_count(const Item& item) {
    if (!item.get_kind()) return 0;
    const int left = item.get_max_quantity() - item.get_used_count();
    return left > 0 ? left : 0;
}

// Answers 0 for the right hand, 1 for the left and -1 when the slot cannot be wielded now; only
// shields go to the left. two_handed is the value of the last refresh_wielded_items, so it
// describes the pair held then.
int Agent::get_hand_for_slot(int slot, bool right_hand_busy) const {
    if (!is_weapon_slot(slot)) return -1;
    const Item& item = items[slot];
    const Item_kind* kind = item.get_kind();
    if (!kind) return -1;
    const bool barred = horse_id >= 0 && (kind->flags & kind_not_on_horseback) != 0;
    if (barred) return -1;
    const int type = kind->get_type();
    // A shield with no hit points left is refused, and so is one drawn while a two-handed weapon
    // fills the right hand.
    if (type == item_type_shield)
        return item.get_hit_points() != 0 && !(right_hand_busy && two_handed) ? 1 : -1;
    // A thrown weapon needs something left to throw, whatever its right-hand flag says.
    if (type == item_type_thrown) return remaining_count(item) > 0 ? 0 : -1;
    return (kind->flags & kind_right_hand) != 0 ? 0 : -1;
}

// Changes one hand and fires the triggers, but leaves two_handed, meshes and timers alone, so
// callers follow it with refresh_wielded_items when the agent has a body. An unchanged slot
// returns early and fires nothing.
void Agent::set_wielded_slot(int hand, int slot) {
    if (hand != 0 && hand != 1) return;
    if (wielded_item[hand] == slot) return;
    const int old_slot = wielded_item[hand];
    if (is_weapon_slot(old_slot) && items[old_slot].kind != -1)
        fire_wield_trigger(*this, wield_trigger_unwielded, items[old_slot].kind);
    wielded_item[hand] = slot;
    if (is_weapon_slot(slot) && items[slot].kind != -1)
        fire_wield_trigger(*this, wield_trigger_wielded, items[slot].kind);
}

void Agent::refresh_wielded_items() {
    // Cleared before the left item is read, because get_wielded_item(1) returns an empty item
    // while two_handed is set and the left kind would be missed.
    two_handed = 0;
    const Item_kind* right = kind_of_index(get_wielded_item_kind(0));
    const Item_kind* left = kind_of_index(get_wielded_item(1).kind);
    // Besides a two-handed weapon in the right hand, a rider whose left item is not usable on
    // horseback also counts as two-handed, which makes that left item read as empty.
    if ((right && (right->flags & kind_two_handed) != 0) ||
        (horse_id >= 0 && left && (left->flags & kind_not_on_horseback) != 0))
        two_handed = 1;
    place_weapon_meshes();
    play_wield_actions();
    // No previous weapon sample for the next sweep.
    attack.prev_sword_frame.o.x = -20000000.0f;
    attack.cur_sword_frame.o.x = -20000000.0f;
    // A weapon drawn anew shows no tint or trail left from a swing of the item it replaced.
    reset_wielded_item_mesh_animation();
    // Attack and defence start over with the new items, so a swing or block begun with the old
    // ones does not carry on.
    weapon_action_state = 0;
    defence_state = 0;
    attack_choice_timer.restart();
    defence_choice_timer.restart();
}

// Returns a copy whose kind is already the alternate one if the slot is in that mode. A default
// Item means the hand is empty.
Item Agent::get_wielded_item(int hand) const {
    Item out;
    if (hand != 0 && hand != 1) return out;
    const int slot = wielded_item[hand];
    // With two_handed set the left slot number stays in wielded_item[1] but reads as empty, so the
    // item can come back once the right hand is freed.
    if (!is_weapon_slot(slot) || items[slot].kind == -1 || (hand == 1 && two_handed)) return out;
    out = items[slot];
    out.kind = effective_kind(*this, slot);
    return out;
}

// Points into items, so writes reach the slot itself. Unlike the copy from get_wielded_item, its
// kind is the stored one even in alternate mode.
Item* Agent::get_wielded_item_ptr(int hand) {
    if (hand != 0 && hand != 1) return nullptr;
    const int slot = wielded_item[hand];
    if (!is_weapon_slot(slot) || items[slot].kind == -1 || (hand == 1 && two_handed)) return nullptr;
    return &items[slot];
}

// The common way to ask for a pair of slots. A client only sets request bits and keeps its
// wielded_item until receive_wielded_slot brings the answer; other roles apply the change at once.
void Agent::wield_slots(int right_slot, int left_slot) {
    if (current_network_role() == role_client) {
        // The host decides; its answer comes back through replication.
        if (right_slot != wielded_item[0]) {
            // One bit stands for one request: slot 2 sets 0x20 << 2, which is 0x80. The hand is
            // not sent, since update_wielding works it out from the slot.
            if (right_slot == -1)
                control.action_flags |= action_put_away_right;
            else if (is_weapon_slot(right_slot))
                control.action_flags |= action_wield_slot_0 << right_slot;
        }
        if (left_slot != wielded_item[1]) {
            if (left_slot == -1)
                control.action_flags |= action_put_away_left;
            else if (is_weapon_slot(left_slot))
                control.action_flags |= action_wield_slot_0 << left_slot;
        }
        return;
    }
    if (right_slot == wielded_item[0] && left_slot == wielded_item[1]) return;
    reset_wielded_item_mesh_animation();
    // Both hands are set before the single refresh, so two_handed is worked out from the final
    // pair and not from a mix of old and new.
    set_wielded_slot(0, right_slot);
    set_wielded_slot(1, left_slot);
    refresh_wielded_items();
}

// Picking the slot already in the left hand puts it away. An empty slot, the one already in the
// right hand or one that fits neither hand leaves the pair as it was, and wield_slots then changes
// nothing.
void Agent::toggle_wield_slot(int slot) {
    int right = wielded_item[0];
    int left = wielded_item[1];
    if (slot == left && two_handed == 0) {
        left = -1;
    } else if (slot != right && is_weapon_slot(slot) && items[slot].kind != -1) {
        const int hand = get_hand_for_slot(slot, right != -1);
        if (hand == 0) {
            right = slot;
        } else if (hand == 1) {
            left = slot;
            if (right != -1 && two_handed) right = -1;
        }
    }
    wield_slots(right, left);
}

void Agent::wield_next_item(int hand) {
    if (hand != 0 && hand != 1) return;
    int wanted[2] = {wielded_item[0], wielded_item[1]};
    // A two-handed weapon hides the left hand, so cycling the left puts that weapon away. If a
    // left slot is still recorded, it comes back into use without a search.
    if (hand == 1 && wielded_item[0] != -1 && two_handed) {
        wanted[0] = -1;
        if (wielded_item[1] != -1) {
            wield_slots(wanted[0], wanted[1]);
            return;
        }
    }
    const int current = wielded_item[hand];
    const bool holds = is_weapon_slot(current) && items[current].kind != -1;
    bool taken = false;
    for (int tries = 0; tries < agent_weapon_slots && !taken; ++tries) {
        // Steps forward and wraps: an empty hand (-1) starts at slot 0, and the last weapon slot
        // is followed by slot 0. The loop bound lets each slot be tried once.
        const int candidate = (wanted[hand] + 1 + agent_weapon_slots) % agent_weapon_slots;
        wanted[hand] = candidate;
        // Items that match the held one are passed over, so cycling lands on something different.
        // Shields must also match in hit points, while thrown stacks match whatever their count: 3
        // and 5 left are duplicates. The held slot matches itself, so a full circle takes nothing.
        if (holds) {
            const Item& a = items[candidate];
            const Item& b = items[current];
            const Item_kind* kind = a.get_kind();
            bool duplicate = kind && a.kind == b.kind && a.get_modifier() == b.get_modifier();
            if (duplicate && kind->get_type() == item_type_shield)
                duplicate = a.get_hit_points() == b.get_hit_points();
            if (duplicate && kind->get_type() != item_type_thrown)
                duplicate = remaining_count(a) == remaining_count(b);
            if (duplicate) continue;
        }
        taken = get_hand_for_slot(candidate, wielded_item[0] != -1) == hand;
    }
    // With shields in slots 1 and 3, the left hand goes from 1 to 3, then to empty because the
    // search wrapped to a lower slot, then back to 1.
    if (hand == 1) {
        // Cycling the left hand passes through an empty hand; with nothing found it stays empty
        // rather than taking the last slot tried.
        if (!taken || wielded_item[1] >= wanted[1]) wanted[1] = -1;
    } else if (!taken) {
        wanted[0] = wielded_item[0];
    }
    wield_slots(wanted[0], wanted[1]);
}

// Applies the request bits that wield_slots sets. two_handed is refreshed only at the end, so
// get_hand_for_slot judges each request by the earlier pair.
void Agent::update_wielding() {
    // Requests are one-shot action bits: the movement word's 0x100-0x400 are walk and attack keys.
    const std::int32_t flags = control.action_flags;
    bool changed = false;
    auto wield = [&](int hand, int slot) {
        if (wielded_item[hand] == slot) return;
        set_wielded_slot(hand, slot);
        changed = true;
    };
    // Putting away comes before drawing: with the right hand already empty, a shield requested in
    // the same step is no longer refused because of a two-handed weapon.
    if ((flags & action_put_away_right) != 0 && wielded_item[0] != -1) {
        reset_wielded_item_mesh_animation();
        wield(0, -1);
    }
    if ((flags & action_put_away_left) != 0 && wielded_item[1] != -1) wield(1, -1);
    // Slots are taken in rising order, so of two requests for the same hand the higher slot ends
    // up held.
    for (int slot = 0; slot < agent_weapon_slots; ++slot) {
        if ((flags & (action_wield_slot_0 << slot)) == 0) continue;
        const int hand = get_hand_for_slot(slot, wielded_item[0] != -1);
        if (hand == -1) continue;
        if (slot > 0) reset_wielded_item_mesh_animation();
        wield(hand, slot);
    }
    if (changed) refresh_wielded_items();
}

void Agent::set_alternative_usage(int slot, int value) {
    if (!is_weapon_slot(slot)) return;
    // Read on both sides of the write, so the rebuild and animation below run only if the kind in
    // the right hand really changed. The new value is stored in any case.
    const int old_kind = get_wielded_item_kind(0);
    item_alternative_usages[slot] = value;
    const int new_kind = get_wielded_item_kind(0);
    if (!body_entity || slot != wielded_item[0] || new_kind == old_kind) return;
    rebuild(*this);
    refresh_wielded_items();
    refresh_player_meshes(*this);
    const Item_kind* now = kind_of_index(new_kind);
    const Item_kind* before = kind_of_index(old_kind);
    // 464 plays when the kind switched to has the flag, 465 when only the kind left behind has it.
    // A new kind with a reload class moves either up by 30, to 494 or 495.
    int action = -1;
    if (now && (now->flags & kind_switch_animation) != 0)
        action = 464;
    else if (before && (before->flags & kind_switch_animation) != 0)
        action = 465;
    if (action == -1) return;
    weapon_action_state = 0;
    const bool priority_60 = (action_channels[upper_channel].held_flags & 0xFFF) == 60;
    set_action(upper_channel, priority_60 ? -60 : -12);
    if (now && (now->capabilities & capability_reload_classes) != 0) action += 30;
    set_action(upper_channel, action);
}

// Emptying a slot also empties a hand that held it. The new kind is stored first, so the rebuild
// and refresh below already see it.
void Agent::set_item_kind(int slot, int kind) {
    if (slot < 0 || slot >= agent_item_slots || items[slot].kind == kind) return;
    items[slot].kind = kind;
    if (kind == -1) {
        for (int hand = 0; hand < 2; ++hand)
            if (wielded_item[hand] == slot) set_wielded_slot(hand, -1);
    }
    if (is_horse == 1) return;
    if (body_entity) {
        // The slot now holds another item, so it must not be remembered as the one last wielded.
        for (int hand = 0; hand < 2; ++hand)
            if (last_wielded_item[hand] == slot) last_wielded_item[hand] = -1;
        rebuild(*this);
        refresh_wielded_items();
        // Without a body there is no model to rebuild; the mesh of a removed weapon is just
        // hidden.
        refresh_player_meshes(*this);
    } else if (kind == -1 && slot < agent_weapon_slots && body_meshes[item_mesh_entry + slot]) {
        body_meshes[item_mesh_entry + slot]->visibility_mask = 0;
    }
}

void Agent::set_item_flags(int slot, std::uint32_t value) {
    if (slot < 0 || slot >= agent_item_slots) return;
    Item& item = items[slot];
    const Item_kind* kind = item.get_kind();
    // Copied before the word is overwritten, since the ammunition, modifier and shield tests below
    // compare old with new.
    const Item before = item;
    item.word = value;
    if (!kind) return;
    if (is_ammunition_type(kind->get_type()) && remaining_count(before) != remaining_count(item))
        update_ammo_meshes();
    if (is_horse == 1) return;
    const bool shield = kind->get_type() == item_type_shield;
    // A shield is rebuilt only when its hit points reach or leave 0: a drop from 40 to 25 keeps
    // the model, one from 25 to 0 rebuilds it.
    if (before.get_modifier() != item.get_modifier() ||
        (shield && (before.get_hit_points() == 0) != (item.get_hit_points() == 0))) {
        rebuild(*this);
        refresh_player_meshes(*this);
    }
}

float Agent::get_equipment_weight() const {
    float total = 0.0f;
    float shield_weight = 0.0f;
    int shields = 0;
    for (int slot = 0; slot < 8; ++slot) {
        const Item_kind* kind = items[slot].get_kind();
        if (!kind) continue;
        float w = kind->weight;
        const int type = kind->get_type();
        if (is_ammunition_type(type)) {
            // An empty, overspent or maximum-0 stack weighs nothing.
            const int maximum = items[slot].get_max_quantity();
            // A stack weighs in proportion to what is left: 3.0 with 10 of 30 remaining counts as
            // 1.0.
            w = maximum > 0
                    ? w * static_cast<float>(remaining_count(items[slot])) / static_cast<float>(maximum)
                    : 0.0f;
        } else if (type == item_type_shield) {
            if (items[slot].get_hit_points() == 0) continue;
            ++shields;
            shield_weight += w;
        }
        total += w;
    }
    // Carrying two or more unbroken shields makes them count five times: two of 2.0 add 4.0 in the
    // loop and 16.0 here.
    if (shields >= 2) total += 4.0f * shield_weight;
    return total;
}

// Searches from the last weapon slot down and returns a copy, or an empty Item if no shield has
// more than 10 hit points. The shield in the left hand is skipped, unless a two-handed weapon
// keeps it out of use.
Item Agent::find_spare_shield() const {
    for (int slot = agent_weapon_slots - 1; slot >= 0; --slot) {
        const Item_kind* kind = items[slot].get_kind();
        if (!kind || kind->get_type() != item_type_shield) continue;
        if (slot == wielded_item[1] && !two_handed) continue;
        if (items[slot].get_hit_points() > 10) return items[slot];
    }
    return Item{};
}

void Agent::get_shield_hit_points(int slot, int& hit_points, int& max_hit_points) const {
    // Both stay -1 when there is no shield, which tells that case from a broken shield with 0. A
    // slot of -1 asks for the left hand, and if that is empty the range test ends the call.
    hit_points = max_hit_points = -1;
    if (slot == -1) slot = wielded_item[1];
    if (!is_weapon_slot(slot)) return;
    const Item_kind* kind = items[slot].get_kind();
    if (!kind || kind->get_type() != item_type_shield) return;
    hit_points = items[slot].get_hit_points();
    max_hit_points = items[slot].get_max_hit_points();
}

// Adds up all ammunition in the weapon slots, whether or not a carried launcher can use it.
int Agent::count_remaining_ammo() const {
    int total = 0;
    for (int slot = 0; slot < agent_weapon_slots; ++slot) {
        const Item_kind* kind = items[slot].get_kind();
        if (kind && is_ammunition_type(kind->get_type())) total += remaining_count(items[slot]);
    }
    return total;
}

// Takes the host's decision straight to set_wielded_slot, because wield_slots on a client would
// only send another request. -1 is valid and empties the hand; an unchanged value still counts as
// received.
bool Agent::receive_wielded_slot(int hand, int value) {
    if ((hand != 0 && hand != 1) || value < -1 || value >= agent_weapon_slots) {
        post_warning_line("agent %d: wielded slot %d of hand %d from the host dropped", id, value, hand);
        return false;
    }
    if (value == wielded_item[hand]) return true;
    if (hand == 0) reset_wielded_item_mesh_animation();
    set_wielded_slot(hand, value);
    if (body_entity) refresh_wielded_items();
    return true;
}

// -1 is accepted and empties the slot. Only weapon slots are taken here, though set_item_kind
// itself works on all item slots.
bool Agent::receive_item_kind(int slot, int kind) {
    if (!is_weapon_slot(slot) || kind < -1 || kind >= item_kind_count) {
        post_warning_line("agent %d: item kind %d of slot %d from the host dropped", id, kind, slot);
        return false;
    }
    set_item_kind(slot, kind);
    return true;
}

bool Agent::receive_item_flags(int slot, std::uint32_t value) {
    // The top byte is checked against item_modifier_plus, the highest modifier accepted, before
    // the word is stored.
    if (!is_weapon_slot(slot) || (value >> 24) > static_cast<std::uint32_t>(item_modifier_plus)) {
        post_warning_line("agent %d: item word 0x%x of slot %d from the host dropped", id, value, slot);
        return false;
    }
    set_item_flags(slot, value);
    return true;
}

// The value needs no range test, since effective_kind only asks whether it is 0.
bool Agent::receive_alternative_usage(int slot, int value) {
    if (!is_weapon_slot(slot)) {
        post_warning_line("agent %d: alternate mode of slot %d from the host dropped", id, slot);
        return false;
    }
    set_alternative_usage(slot, value);
    return true;
}

bool Agent::can_pick_up(const Item& item) const {
    const Item_kind* kind = item.get_kind();
    if (!kind || (kind->flags & kind_cannot_be_picked_up) != 0) return false;
    // The troop's own limits apply only if the game data is loaded and troop_no is a valid index;
    // otherwise this test is skipped.
    const Game* game = current_game;
    if (game && game->troops && troop_no >= 0 && troop_no < game->troop_count &&
        !game->troops[troop_no].can_equip_in_slot(item, 0))
        return false;
    const int type = kind->get_type();
    // Arrows, bolts and bullets are worth taking only with a matching launcher in a weapon slot.
    // Thrown weapons need none and pass here.
    if (type != item_type_arrows && type != item_type_bolts && type != item_type_bullets) return true;
    for (int slot = 0; slot < agent_weapon_slots; ++slot) {
        const Item_kind* launcher = items[slot].get_kind();
        if (launcher && kind->is_ammo_for_launcher_type(launcher->get_type())) return true;
    }
    return false;
}
