#include "program/src/combat/Blocks.h"

#include "program/src/agents/Action_codes.h"
#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_body.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/agents/Battle_helpers.h"
#include "program/src/combat/Blows.h"
#include "program/src/combat/Combat_hooks.h"
#include "program/src/combat/Combat_messages.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Troop.h"
#include "qor/core/Module_settings.h"
#include "qor/scene/Body_contact.h"
#include "qor/scene/qorBody_part.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int skill_shield = 26;
constexpr int bone_shield = 12;
constexpr std::uint32_t wear_colour = 0x00ddbbbbu;

Agent* agent_of(int id) {
    return has_current_battle() ? current_battle().agent_at(id) : nullptr;
}

int shield_skill(const Agent& agent) {
    return current_game && agent_troop(agent)
               ? current_game->get_troop_skill_level(agent.troop_no, skill_shield, true)
               : 0;
}

bool overhead_counts_as_thrust(const Item_kind* kind) {
    return kind && ((kind->flags >> 32) & 0x200000u) != 0;
}

struct Window {
    float low;
    float high;
};

Window angle_window(int attack, int defend) {
    switch (attack) {
    case 2:
        if (defend == 1 || defend == 5) return {-1.2f, 1.6f};
        if (defend == 2) return {0.6f, 2.8f};
        break;
    case 1:
        if (defend == 2 || defend == 5) return {-1.6f, 1.2f};
        if (defend == 1) return {-2.8f, -0.6f};
        break;
    case 3:
        if (defend == 3 || defend == 5) return {-1.4f, 1.4f};
        break;
    case 0:
        if (defend == 0 || defend == 5) return {-1.4f, 1.4f};
        break;
    default:
        break;
    }
    return {-0.7f, 0.7f};
}

// A readied attack that meets the incoming one mirrored.
bool mirrors(int incoming, int ready, const Item_kind* attacker_weapon) {
    if (incoming == 2) return ready == 1;
    if (incoming == 1) return ready == 2;
    if (incoming == 3) return ready == 3;
    if (incoming == 0) return ready == 0 || (ready == 3 && !overhead_counts_as_thrust(attacker_weapon));
    return false;
}

bool segment_touches(const qorVector& a, const qorVector& b, const qorCapsule& capsule) {
    qorVector on_segment, on_axis;
    segment_closest_points(a, b, capsule.end_a, capsule.end_b, on_segment, on_axis);
    return on_segment.subtract(on_axis).length_squared() <= capsule.radius * capsule.radius;
}

int missile_block(const Agent& defender, const qorVector& start, const qorVector& end, float& shield_extent) {
    const Item shield = defender.get_wielded_item(1);
    const Item_kind* kind = shield.get_kind();
    if (!kind || kind->get_type() != item_type_shield) return block_none;
    qorCapsule body;
    update_body_capsule(defender, body);
    qorVector a = start, b = end;
    for (int i = 0; i < 20 && b.subtract(a).length_squared() > 0.002f; ++i) {
        const qorVector mid = a.add(b).scaled(0.5f);
        if (segment_touches(a, mid, body))
            b = mid;
        else
            a = mid;
    }
    const qorVector hit = b;
    const float width = static_cast<float>(kind->weapon_length);
    const float height = static_cast<float>(shield_height(shield.kind));
    const float half = width > 0.0f ? std::min(width * 0.01f, 0.6f) : 0.1f;
    shield_extent = half;
    qorVector flight{end.x - start.x, end.y - start.y, 0.0f, 0.0f};
    qorVector facing{defender.movement_dir.x, defender.movement_dir.y, 0.0f, 0.0f};
    flight.normalize();
    facing.normalize();
    const float cosine = -dot_product(flight, facing);
    const float s = std::max(0.0f, cosine * cosine * cosine);

    // The shield faces where the defender faces, 0.2 m before the bone that carries it.
    qorFrame bone;
    qorVector centre = defender.position;
    if (agent_bone_world_frame(defender, bone_shield, bone)) centre = bone.o;
    const qorVector side = defender.movement_frame.x_axis;
    const qorVector offset = hit.subtract(centre);
    const float depth = dot_product(offset, facing) + 0.2f;
    const float lateral = dot_product(offset, side);
    const float vertical = offset.z;

    const bool raised = defend_action_family(defender.action_channels[upper_channel].action) == 319;
    const float skill = static_cast<float>(shield_skill(defender));
    float lateral_limit = half;
    float below = width * 0.009f, above = width * 0.009f;
    if (raised) {
        lateral_limit += 0.04f * skill * s;
        below = std::max(width, height) * 0.01f;
        if (below < 0.01f) below = 0.5f;
        above = std::min(width * 0.01f, 0.3f);
        below = below * (1.0f + 0.02f * skill) + 0.1f * skill + 0.05f * skill * s;
        above = above * (1.0f + 0.02f * skill) + 0.1f * skill + 0.02f * skill * s;
    }
    const bool covered =
        depth > -0.1f && std::fabs(lateral) <= lateral_limit && vertical > -below && vertical < above;
    return covered ? block_blocked : block_none;
}

float item_resistance_to_push(const Item& item) {
    const Item_kind* kind = item.get_kind();
    if (!kind) return 1.0f;
    if (kind->get_type() == item_type_shield)
        return (static_cast<float>(kind->weapon_length) * 0.01f * 0.7f + kind->weight * 0.3f + 1.0f) * 1.8f;
    const float speed = static_cast<float>(std::max(item.get_speed_rating(), 1));
    float r = ((kind->weight + 1.0f) * 0.5f) * (100.0f / speed) * (100.0f / speed) * 1.5f;
    if (kind->get_type() == item_type_two_handed) r *= 1.3f;
    if (kind->get_type() == item_type_polearm) r *= 1.5f;
    return r;
}

// The campaign's wear of the player's own shield: it deforms, cracks and finally is lost.
void wear_player_shield(const Agent& agent, const Item& shield) {
    if (!current_game || agent.troop_no < 0 || agent.troop_no >= current_game->troop_count) return;
    Troop& troop = current_game->troops[agent.troop_no];
    Item* owned = nullptr;
    for (Item& item : troop.equipment)
        if (item.kind == shield.kind && item.get_modifier() == shield.get_modifier()) {
            owned = &item;
            break;
        }
    const int modifier = shield.get_modifier();
    if (random_float() >= 0.2f) return;
    if (modifier == 1) {
        show_combat_message("ui_shield_broken", {}, wear_colour);
        if (owned) *owned = Item{};
    } else if (modifier == 5) {
        show_combat_message("ui_shield_cracked", {}, wear_colour);
        if (owned) owned->set_modifier(1);
        if (combat_hooks.replace_player_item) combat_hooks.replace_player_item(shield, 1);
    } else {
        show_combat_message("ui_shield_deformed", {}, wear_colour);
        if (owned) owned->set_modifier(5);
        if (combat_hooks.replace_player_item) combat_hooks.replace_player_item(shield, 5);
    }
}

} // namespace

int shield_height(int item_kind) {
    Item item;
    item.kind = item_kind;
    const Item_kind* kind = item.get_kind();
    return kind && kind->get_type() == item_type_shield ? kind->missile_speed : 0;
}

bool defend_direction_blocks(int defend_direction, int attack_direction) {
    switch (defend_direction) {
    case 5:
        return true;
    case 1:
        return attack_direction == 2;
    case 2:
        return attack_direction == 1;
    case 3:
        return attack_direction == 3;
    case 0:
        return attack_direction == 0;
    default:
        return false;
    }
}

int check_block(int attacker, int defender, const Missile* missile, const qorVector& segment_start,
                const qorVector& segment_end, const Attack_record& attack, float& shield_extent,
                float& recoil) {
    const Agent* d = agent_of(defender);
    if (!d) return block_none;
    if (missile) return missile_block(*d, segment_start, segment_end, shield_extent);
    const Agent* a = agent_of(attacker);
    if (!a) return block_none;
    const bool couching = a->is_couching_lance();
    const int incoming = couching ? 0 : attack.direction;
    const Item_kind* weapon = a->get_wielded_item(0).get_kind();

    qorVector to_attacker{a->position.x - d->position.x, a->position.y - d->position.y, 0.0f, 0.0f};
    to_attacker.normalize();
    const qorVector local = d->movement_frame.rotate_to_local(to_attacker);
    const float angle = heading_of(local.x, local.y);

    const Action_channel& upper = d->action_channels[upper_channel];
    const Action_channel& lower = d->action_channels[lower_channel];
    const Defend_action_direction defence = get_defend_action_direction(upper.action);
    const bool defending = defence.stage >= 0;
    Attack_action_direction ready{};
    if (!defending) {
        ready = get_attack_action_direction(upper.action);
        if ((lower.action >= 20 && lower.action <= 24) || ready.phase != 0) ready = {};
    }

    const float timing =
        std::clamp(swing_timing_factor(attacker, defender, overhead_counts_as_thrust(weapon)), 0.5f, 1.5f);
    recoil *= 1.0f / timing;

    const int g = defending ? defence.direction : -1;
    const Window window = angle_window(incoming, g);
    if (!(window.low <= angle && angle < window.high)) return block_none;
    if (couching && d->get_wielded_item(1).kind == -1) return block_none;

    const int family = defend_action_family(upper.action);
    if (defending) {
        Item blocking = d->get_wielded_item(1);
        if (blocking.kind == -1) blocking = d->get_wielded_item(0);
        float block_time = 100.0f / static_cast<float>(std::max(blocking.get_speed_rating(), 1)) * 0.05f;
        if (is_host_role(current_network_role()) && combat_hooks.player_ping_seconds)
            block_time = std::max(block_time - 0.8f * combat_hooks.player_ping_seconds(defender), 0.0f);
        if (d->defence_family_timer.get_elapsed_time() < block_time) return block_none;
    }
    if (family == 310 && !weapon) return block_blocked;
    if (!defending) {
        if (ready.phase == 0 && mirrors(incoming, ready.direction, weapon) && upper.progress >= 0.3f &&
            upper.progress < 0.7f)
            return block_chambered;
        return block_none;
    }
    if (family == 310) return block_none;
    if (defend_direction_blocks(g, incoming))
        return defence.stage == 0 && upper.progress >= 0.2f && upper.progress < 0.9f ? block_parried
                                                                                     : block_blocked;
    if ((incoming == 1 || incoming == 2) && g == incoming) return block_blocked;
    return block_none;
}

void react_to_blocked_blow(Agent& defender, const Blow& blow, const Attack_record& attack, int block_code) {
    Item weapon;
    weapon.kind = blow.weapon;
    const Item_kind* kind = weapon.get_kind();
    float push = (blow.damage_type == 2 ? 1.5f : 1.0f) * attack.damage_factor;
    if (kind && kind->get_type() == item_type_two_handed) push *= 1.4f;
    if (kind && kind->get_type() == item_type_polearm) push *= 1.3f;
    const bool stab = overhead_counts_as_thrust(kind);
    if (attack.direction == 3 && !stab) push *= 2.0f;
    if (attack.direction == 0 || (attack.direction == 3 && stab)) push = 0.0f;
    push *= ((kind ? kind->weight : 0.0f) + 1.0f) * 0.5f;
    const float swing = swing_progress_factor(attack.hold_time);
    push *= attack.damage_factor * swing;
    if (swing < 1.2f) push = 0.0f;

    Item blocking = defender.get_wielded_item(1);
    if (blocking.kind == -1) blocking = defender.get_wielded_item(0);
    const float resistance = item_resistance_to_push(blocking);
    const int level = attack.blocked && block_code == block_blocked && push / resistance > 2.0f ? 2 : 0;
    const int parry = choose_parry_action(defender.action_channels[upper_channel].action, level);
    if (parry != -1 && (block_code == block_blocked || block_code == block_parried)) {
        defender.set_action(upper_channel, parry);
        defender.delay_next_action(static_cast<float>(level) * 0.25f + 0.02f);
    }
}

void damage_shield(Agent& agent, float damage, const qorVector& position, const qorVector& velocity) {
    const int slot = agent.wielded_item[1];
    if (agent.two_handed || slot < 0 || slot >= agent_weapon_slots) return;
    const Item shield = agent.items[slot];
    const Item_kind* kind = shield.get_kind();
    if (!kind || kind->get_type() != item_type_shield) return;
    const float over = std::max(damage - static_cast<float>(shield.get_body_armor()), 0.0f);
    const int loss = static_cast<int>((1.0f - static_cast<float>(shield_skill(agent)) * 0.08f) *
                                      static_cast<float>(static_cast<int>(over)));
    if (loss <= 0 || agent.items_unbreakable) return;
    const int left = std::max(shield.get_hit_points() - loss, 0);
    agent.items[slot].word = (agent.items[slot].word & ~0xFFFFu) | static_cast<std::uint32_t>(left);
    if (left > 0) return;

    agent.set_wielded_slot(1, -1);
    agent.refresh_wielded_items();
    agent.set_action(upper_channel, 390); // act_strike_chest_front
    agent.play_sound(true, 94, 94, 0.0f);
    if (battle_services.spawn_item_object) {
        qorFrame frame;
        frame.o = agent.position;
        agent_bone_world_frame(agent, bone_shield, frame);
        battle_services.spawn_item_object(shield.kind, shield.get_modifier(), frame,
                                          static_cast<float>(module_settings.mission_object_prune_time),
                                          velocity.scaled(10.0f), position);
    }
    const bool player = has_current_battle() && current_battle().player_agent == agent.id;
    if (player && !current_battle().is_multiplayer && agent.slot_from_troop[slot] &&
        combat_hooks.template_has_flag_2 && combat_hooks.template_has_flag_2())
        wear_player_shield(agent, shield);
    agent.items[slot] = Item{};
    agent.slot_from_troop[slot] = 0;
    agent.carried_weight = agent.get_equipment_weight();
}
