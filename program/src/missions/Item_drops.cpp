// What agents let fall and take up. A dying agent's hands let their items fall where they held them
// (a thrown weapon from where it was carried), a launcher with its first stack of ammunition; a living
// agent drops a slot's item at its feet; taking an item chooses its slot: a stack to merge into, a free
// or spent slot, or the held shield or weapon, which is dropped for it.
#include "program/src/missions/Item_drops.h"

#include "program/src/agents/Action_channel.h"
#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_body.h"
#include "program/src/agents/Agent_equipment.h"
#include "program/src/agents/Character_model_builder.h"
#include "program/src/agents/Carry_positions.h"
#include "program/src/agents/Mission_object_record.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Script_variables.h"
#include "program/src/missions/Mission.h"
#include "qor/core/Module_settings.h"
#include "qor/core/Safe_format.h"
#include "qor/core/qorClock.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <cmath>

namespace {

// The world frame of an item on a bone at its frame there; false without the bone.
bool item_world_frame(const Agent& agent, int bone, const qorFrame& on_bone, qorFrame& out) {
    qorFrame bone_frame;
    if (!agent_bone_world_frame(agent, bone, bone_frame)) return false;
    out = bone_frame.transform_frame(on_bone);
    // Takes out any scale or skew that came with the bone, so that the item lies in the scene as a
    // plain rotation and position.
    out.orthonormalize();
    return true;
}

// The pose in the hand, as opposed to carry_world_frame, which gives the pose where the item is
// worn when not in use.
bool wield_world_frame(const Agent& agent, const Item_kind& kind, qorFrame& out) {
    qorFrame on_bone;
    get_wield_frame(kind, on_bone);
    return item_world_frame(agent, kind.get_wield_bone(), on_bone, out);
}

bool carry_world_frame(const Agent& agent, const Item_kind& kind, qorFrame& out) {
    qorFrame on_bone;
    int bone = -1, position = 0;
    get_carry_frame(kind, on_bone, bone, position);
    return item_world_frame(agent, bone, on_bone, out);
}

// An item falls from a frame: it keeps a height of 2 to 40 cm over the ground under it, else lies
// 10 cm above it; nothing is left where no ground is found or the ground is out of the world.
void let_fall(Mission& mission, const Item& item, qorFrame frame) {
    if (!mission.scene) return;
    float ground = 0.0f;
    qorBody_part* face = nullptr;
    mission.scene->get_ground_height(frame.o, ground, &face);
    // Without a face under the point the height in ground means nothing, so the item is given up.
    if (!face) return;
    const float above = frame.o.z - ground;
    // An item 0.25 m above the ground stays there; one held at 1.2 m, or sunk below the ground, is
    // put at 0.1 m. Nothing animates the fall here: the item is spawned at its resting height.
    if (!(above >= 0.02f && above <= 0.4f)) frame.o.z = ground + 0.1f;
    if (ground >= -30.0f && ground < 1000.0f) mission.spawn_dropped_item(item, frame, 0);
}

constexpr int meta_type_living_drop = 6;
constexpr int event_item_dropped = -54;
constexpr int event_item_picked_up = -53;
constexpr int act_unequip_shield = 170;
constexpr float pick_up_reach_squared = 12.25f; // 3.5 m
// Bits 8 to 11 of an item's word, next to the low byte that holds the units used.
constexpr std::uint32_t reload_stage_bits = 0xF00;

bool is_weapon_slot(int slot) {
    return slot >= 0 && slot < agent_weapon_slots;
}

bool is_launcher_type(int type) {
    return type == item_type_bow || type == item_type_crossbow || type == item_type_pistol ||
           type == item_type_musket;
}

// Thrown weapons count as ammunition here, so they merge and run out like arrows, though they are
// wielded in the right hand.
bool is_pick_up_ammo_type(int type) {
    return type == item_type_arrows || type == item_type_bolts || type == item_type_thrown ||
           type == item_type_bullets;
}

bool is_player(const Agent& agent) {
    return has_current_mission() && current_mission().player_agent == agent.id;
}

// The localised line of a key with the item's name in it, in the message log.
void tell_player(const char* key, const char* name) {
    UI_manager.display_message(safe_format(translated_ui_text(qorString(key)).c_str(), {Format_arg(name)}),
                               0xFFFFFFFF);
}

int spent_count(const Item& item) {
    return item.get_used_count();
}

// A stack the picked ammunition may merge into: arrows and bolts of any kind of their type, thrown
// weapons and bullets only of the same kind.
bool stacks_with(const Item& held, const Item& picked) {
    const Item_kind* a = held.get_kind();
    const Item_kind* b = picked.get_kind();
    if (!a || !b || a->get_type() != b->get_type()) return false;
    const int type = b->get_type();
    // The types are equal by now, so the kind matters just for thrown weapons and bullets.
    return type == item_type_arrows || type == item_type_bolts || held.kind == picked.kind;
}

// A slot whose content may be given up for a new item: a stack with all its units used or a shield
// with no hit points left. An empty slot is not spent; the caller looks for those itself.
bool is_spent_slot(const Item& item) {
    const Item_kind* kind = item.get_kind();
    if (!kind) return false;
    const int type = kind->get_type();
    if (is_pick_up_ammo_type(type)) return spent_count(item) >= item.get_max_quantity();
    return type == item_type_shield && item.get_hit_points() == 0;
}

// The excepted slot is the one about to be given up, so the answer tells whether the ammunition
// could still be shot afterwards.
bool holds_launcher_for(const Agent& agent, const Item_kind& ammo, int except_slot) {
    for (int slot = 0; slot < agent_weapon_slots; ++slot) {
        const Item_kind* kind = agent.items[slot].get_kind();
        if (slot != except_slot && kind && ammo.is_ammo_for_launcher_type(kind->get_type())) return true;
    }
    return false;
}

// Where a picked item goes: the slot, and whether it merges into the stack there; -1 when nowhere.
int choose_pick_up_slot(const Agent& agent, const Item& picked, bool& merge) {
    merge = false;
    const Item_kind& kind = *picked.get_kind();
    const int type = kind.get_type();
    const bool ammo = is_pick_up_ammo_type(type);
    const int picked_left = remaining_count(picked);
    // First the stacks with room for all that is picked: with 12 units used, a stack takes in 10
    // picked ones whole.
    if (ammo)
        for (int slot = 0; slot < agent_weapon_slots; ++slot)
            if (stacks_with(agent.items[slot], picked) && spent_count(agent.items[slot]) >= picked_left) {
                merge = true;
                return slot;
            }
    int spent = -1;
    // The first free slot wins at once. A spent one is just remembered, the last found, and used
    // when the loop ends without a free slot.
    for (int slot = 0; slot < agent_weapon_slots; ++slot) {
        if (agent.items[slot].kind < 0) return slot;
        if (is_spent_slot(agent.items[slot])) spent = slot;
    }
    if (spent >= 0) return spent;
    // With no slot free or spent, a stack with some room is topped up, though the units over its
    // limit are lost.
    if (ammo)
        for (int slot = 0; slot < agent_weapon_slots; ++slot)
            if (stacks_with(agent.items[slot], picked) && spent_count(agent.items[slot]) != 0) {
                merge = true;
                return slot;
            }
    const int left = agent.wielded_item[1];
    // A shield takes the slot of what the left hand holds, which does not apply while both hands
    // are on one weapon.
    if (type == item_type_shield && !agent.two_handed && is_weapon_slot(left) && agent.items[left].kind >= 0)
        return left;
    const int right = agent.wielded_item[0];
    if (!is_weapon_slot(right) || agent.items[right].kind < 0) return -1;
    // A single unit is not worth giving up the weapon in hand.
    if (ammo && picked_left < 2) return -1;
    const Item_kind* held = agent.items[right].get_kind();
    // Ammunition may take the place of the launcher that shoots it just when another slot holds a
    // launcher for it; otherwise the agent would give up a bow for arrows it could no longer
    // shoot.
    if (ammo && held && kind.is_ammo_for_launcher_type(held->get_type()))
        return holds_launcher_for(agent, kind, right) ? right : -1;
    return right;
}

} // namespace

int drop_slot_to_ground(Agent& agent, int slot, float spread) {
    if (!has_current_mission() || !is_weapon_slot(slot) || !agent.items[slot].get_kind()) return -1;
    Mission& mission = current_mission();
    // A copy, since the slot is emptied below while the item is still needed for the triggers.
    const Item item = agent.items[slot];
    qorFrame frame = agent.movement_frame;
    // Stays at the agent's own height when there is no scene or no ground is found under it.
    float ground = frame.o.z;
    if (mission.scene) {
        float found = 0.0f;
        qorBody_part* face = nullptr;
        mission.scene->get_ground_height(frame.o, found, &face);
        if (face) ground = found;
    }
    frame.o.z = ground + 0.1f;
    // The random vector is brought to unit length, so the item lands at the full spread distance
    // and just the direction varies: (0.3, 0.4) with a spread of 1 moves it by (0.6, 0.8). A zero
    // vector has no direction and leaves it in place.
    if (spread > 0.0f) {
        const float u1 = random_float();
        const float u2 = random_float();
        qorVector offset{u2 - 0.5f, u1 - 0.5f, 0.0f, 0.0f};
        const float length = std::sqrt(offset.x * offset.x + offset.y * offset.y);
        if (length > 0.0f) {
            frame.o.x += offset.x / length * spread;
            frame.o.y += offset.y / length * spread;
        }
    }
    const int object = mission.spawn_dropped_item(item, frame, 0, meta_type_living_drop);
    // A client raises no event. The parameters must be set before the check that hands them to the
    // triggers, which run while the slot still holds the item.
    if (current_network_role() != role_client) {
        trigger_parameters()[0] = agent.id;
        trigger_parameters()[1] = item.kind;
        trigger_parameters()[2] = object;
        check_mission_triggers(event_item_dropped);
    }
    agent.items[slot].kind = -1;
    agent.items[slot].word = 0;
    agent.item_alternative_usages[slot] = 0;
    agent.item_usable[slot] = 0;
    agent.reset_wielded_item_mesh_animation();
    // Both hands are checked, as either may hold the slot; a hand left pointing at it would wield
    // an empty slot.
    for (int hand = 0; hand < 2; ++hand)
        if (agent.wielded_item[hand] == slot) agent.set_wielded_slot(hand, -1);
    return object;
}

void drop_item(Agent& agent, int slot, int kept_launcher_type) {
    if (!is_weapon_slot(slot)) return;
    // Copied because the drop below empties the slot, while the type is still needed to find the
    // ammunition.
    const Item item = agent.items[slot];
    const Item_kind* kind = item.get_kind();
    if (!kind) return;
    if (is_player(agent)) {
        char name[item_name_buffer_size];
        item.format_name(name);
        tell_player("ui_dropping", name);
    }
    const int type = kind->get_type();
    const bool always = type == item_type_one_handed || type == item_type_two_handed ||
                        type == item_type_polearm || is_launcher_type(type) ||
                        (type == item_type_shield && item.get_hit_points() >= 2);
    // A used-up stack is not dropped and stays in its slot. When it makes room for a picked item,
    // agent_pick_up_item writes over it.
    if (!always && remaining_count(item) < 1) return;
    drop_slot_to_ground(agent, slot, 0.0f);
    // Picking up a bow in place of a bow passes the new one's type here, so the arrows stay with
    // the agent; the drop key passes -1 and lets them go.
    if (!is_launcher_type(type) || type == kept_launcher_type) return;
    // Another launcher of the same type still needs the ammunition. The dropped one no longer
    // counts, as its slot is already empty.
    for (int other = 0; other < agent_weapon_slots; ++other) {
        const Item_kind* held = agent.items[other].get_kind();
        if (held && held->get_type() == type) return;
    }
    for (int other = 0; other < agent_weapon_slots; ++other) {
        const Item_kind* held = agent.items[other].get_kind();
        // Each stack lands a metre off in a random direction, which keeps it apart from the
        // launcher at the agent's feet.
        if (held && held->is_ammo_for_launcher_type(type)) drop_slot_to_ground(agent, other, 1.0f);
    }
}

// Chooses the slot, makes room, fills it, puts the item in a hand and then rebuilds the model.
// Both refusals come before any change to the agent, so false means that its items are as they
// were.
bool Mission::agent_pick_up_item(int agent_id, const Item& picked) {
    Agent* agent = agent_at(agent_id);
    if (!agent || !agent->can_pick_up(picked)) return false;
    bool merge = false;
    const int slot = choose_pick_up_slot(*agent, picked, merge);
    const bool player = agent_id == player_agent;
    const Item_kind& kind = *picked.get_kind();
    const int type = kind.get_type();
    if (slot < 0) {
        if (player)
            UI_manager.display_message(translated_ui_text(qorString("ui_unable_to_take")), 0xFFFFFFFF);
        return false;
    }
    Item& held = agent->items[slot];
    if (merge) {
        // Adding units lowers the count of used ones: 12 used and 10 picked leave 2 used. With 3
        // used and 10 picked it stops at 0. The mask keeps the upper 24 bits of the held stack's
        // word.
        const int used = std::max(0, spent_count(held) - remaining_count(picked));
        held.word = (held.word & ~0xFFu) | static_cast<std::uint32_t>(used);
    } else if (held.kind >= 0) {
        // Must come before the slot is filled, or the old item would be lost instead of dropped.
        // The new type tells drop_item whether the ammunition is still of use.
        drop_item(*agent, slot, type);
    }
    if (player) {
        // A copy, so that clearing the top byte for the message does not change the item that goes
        // into the slot.
        Item named = picked;
        // Ammunition is named by its kind alone.
        if (is_pick_up_ammo_type(type)) named.word &= 0x00FFFFFFu;
        char name[item_name_buffer_size];
        named.format_name(name);
        tell_player("ui_picking_up", name);
    }
    if (!merge) {
        agent->item_usable[slot] = 0;
        held = picked;
        agent->item_alternative_usages[slot] = 0;
        // Hand 0 is the right and takes weapons, launchers and thrown weapons; hand 1 takes
        // shields. Arrows, bolts and bullets get -1 and go into the slot without being wielded.
        const bool right_hand = type == item_type_one_handed || type == item_type_two_handed ||
                                type == item_type_polearm || type == item_type_thrown ||
                                is_launcher_type(type);
        int hand = right_hand ? 0 : (type == item_type_shield ? 1 : -1);
        if (hand >= 0) {
            agent->reset_wielded_item_mesh_animation();
            agent->set_wielded_slot(hand, slot);
        }
        // With phased reload, a picked crossbow starts with its reload stage at zero, whatever
        // stage it was dropped in. This must follow the assignment of the slot, which brings the
        // old bits in.
        if (module_settings.use_phased_reload && type == item_type_crossbow) held.word &= ~reload_stage_bits;
        // A rider keeps such an item in its slot but not in the hand. The hand was set just above
        // and is emptied again, and for a shield the action of putting it away is played as well.
        if (hand >= 0 && agent->horse_id >= 0 && (kind.flags & kind_not_on_horseback) != 0) {
            agent->set_wielded_slot(hand, -1);
            agent->refresh_wielded_items();
            if (type == item_type_shield) agent->set_action(upper_channel, act_unequip_shield);
        }
    }
    // Done once the slots and hands are final, as a merge, a swap and a new item all end here.
    rebuild_agent_model(*agent);
    agent->refresh_wielded_items();
    if (player) refresh_player_agent_meshes();
    return true;
}

bool handle_pick_up_item(Mission& mission, int agent_id, int object) {
    // Checked before the record is read, since the object may have been taken or removed before
    // the request is handled.
    if (!mission.mission_objects.is_valid(object)) return false;
    const Mission_object_record& record = *mission.mission_objects.record_at(object);
    const Agent* agent = mission.agent_at(agent_id);
    // The kind is held to the table's range before it becomes an item, and the agent is tested for
    // null before its state is read.
    if (!is_spawned_item_meta_type(record.meta_type) || record.sub_kind_id < 0 ||
        record.sub_kind_id >= item_kind_count || !agent || agent->life_state != life_alive ||
        !agent->is_human())
        return false;
    const qorVector& at = record.frame.o;
    const float dx = at.x - agent->position.x, dy = at.y - agent->position.y,
                dz = at.z - (agent->position.z + agent->get_head_height());
    // Measured from the head, so height uses up part of the reach: for an item 1.5 m below the
    // head, 12.25 - 2.25 leaves 10, or about 3.16 m along the ground. Exactly 3.5 m is already too
    // far.
    if (dx * dx + dy * dy + dz * dz >= pick_up_reach_squared) return false;
    Item item;
    item.set_kind(record.sub_kind_id);
    item.set_modifier(record.variation_id);
    // A drop or a script's item keeps its units used and hit points; a peer's object has none.
    if (record.item_word != 0) item.word = record.item_word;
    if (!mission.agent_pick_up_item(agent_id, item)) return false;
    // Raised before the object is removed, so its number is still valid while the triggers run.
    if (current_network_role() != role_client) {
        trigger_parameters()[0] = agent_id;
        trigger_parameters()[1] = item.kind;
        trigger_parameters()[2] = object;
        check_mission_triggers(event_item_picked_up);
    }
    // Last, and just after a successful pick-up: a refused item stays in the scene.
    mission.remove_mission_object(object, true);
    return true;
}

void handle_drop_weapon(Mission& mission, int agent_id) {
    Agent* agent = mission.agent_at(agent_id);
    if (!agent || agent->life_state != life_alive || agent->is_horse_agent()) return;
    int slot = agent->wielded_item[0];
    // The left hand is tried when the right one holds no filled weapon slot; with neither, nothing
    // happens.
    if (!is_weapon_slot(slot) || agent->items[slot].kind < 0) slot = agent->wielded_item[1];
    if (!is_weapon_slot(slot) || agent->items[slot].kind < 0) return;
    // The -1 keeps no launcher type, so a dropped launcher takes its ammunition along unless
    // another of its type remains.
    drop_item(*agent, slot, -1);
    rebuild_agent_model(*agent);
    agent->refresh_wielded_items();
    if (agent_id == mission.player_agent) mission.refresh_player_agent_meshes();
}

void drop_wielded_items_on_death(Agent& agent) {
    if (!has_current_mission()) return;
    Mission& mission = current_mission();
    const int left = agent.wielded_item[1];
    // While both hands are on one weapon, the left hand's item is not let fall and goes when the
    // slots are emptied.
    if (!agent.two_handed && left >= 0 && left < agent_weapon_slots)
        if (const Item_kind* kind = agent.items[left].get_kind()) {
            qorFrame frame;
            if (wield_world_frame(agent, *kind, frame)) let_fall(mission, agent.items[left], frame);
        }
    const int right = agent.wielded_item[0];
    if (right >= 0 && right < agent_weapon_slots)
        if (const Item_kind* kind = agent.items[right].get_kind()) {
            qorFrame frame;
            // Either way of placing fails without its bone, and the item is then not spawned.
            const bool placed = kind->get_type() == item_type_thrown ? carry_world_frame(agent, *kind, frame)
                                                                     : wield_world_frame(agent, *kind, frame);
            if (placed) let_fall(mission, agent.items[right], frame);
            const int type = kind->get_type();
            const bool launcher = type == item_type_bow || type == item_type_crossbow ||
                                  type == item_type_pistol || type == item_type_musket;
            for (int slot = 0; launcher && slot < agent_weapon_slots; ++slot) {
                const Item_kind* ammo = agent.items[slot].get_kind();
                if (!ammo || !ammo->is_ammo_for_launcher_type(type)) continue;
                if (carry_world_frame(agent, *ammo, frame)) let_fall(mission, agent.items[slot], frame);
                // Ends at the first matching stack, even if its bone was missing and nothing fell;
                // further stacks vanish with their slots.
                break;
            }
        }
    // Comes after the drops, which read the slots. Each of the three entries is the first of a run
    // with one mesh for each slot, hence entry + slot, and a mesh that does not exist is passed
    // over.
    for (int slot = 0; slot < agent_weapon_slots; ++slot) {
        for (int entry : {item_mesh_entry, second_item_mesh_entry, carry_mesh_entry})
            if (qorMeta_mesh* mesh = agent.body_meshes[entry + slot]) mesh->visibility_mask = 0;
        agent.items[slot].kind = -1;
    }
}
