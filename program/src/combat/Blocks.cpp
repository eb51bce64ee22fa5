/*
 * Decides whether a blow or missile is stopped by the defender's shield, weapon or mirrored
 * attack, and applies what follows from a stop. The block test sends missiles to a geometric
 * shield test, while melee blows pass through an angle window, a minimum defence time and a match
 * of directions. The code it returns feeds the reaction, which weighs the blow's push against the
 * blocking item and picks the parry action and the delay. Shield wear is a separate entry point
 * that lowers hit points, drops a broken shield into the world and, for the player's own, carries
 * the wear over to the campaign troop.
 */
#include "program/src/combat/Blocks.h"

#include "program/src/agents/Action_codes.h"
#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_body.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/agents/Battle_helpers.h"
#include "program/src/combat/Blows.h"
#include "program/src/services/Program_context.h"
#include "program/src/combat/Combat_messages.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Skill_numbers.h"
#include "program/src/data/Troop.h"
#include "qor/core/Module_settings.h"
#include "qor/scene/Body_contact.h"
#include "qor/scene/qorBody_part.h"

#include <algorithm>
#include <cmath>

namespace {

// The missile test centres the shield on this bone, and a broken shield is dropped from it, so
// both follow the same index.
constexpr int bone_shield = 12;
constexpr std::uint32_t wear_colour = 0x00ddbbbbu;

Agent* agent_of(int id) {
    return has_current_battle() ? current_battle().agent_at(id) : nullptr;
}

// An agent without a troop counts as having no shield skill, which leaves the base sizes and the
// full wear.
int shield_skill(const Agent& agent) {
    return current_game && agent_troop(agent)
               ? current_game->get_troop_skill_level(agent.troop_no, skill_shield, true)
               : 0;
}

// The flag lies in the upper half of the 64-bit flags, hence the shift before the test. No weapon
// counts as not having it.
bool overhead_counts_as_thrust(const Item_kind* kind) {
    return kind && ((kind->flags >> 32) & 0x200000u) != 0;
}

struct Window {
    float low;
    float high;
};

// Gives the range of angles, in radians from the defender's facing, within which the attacker must
// stand for the defence to count. Directions 1 and 2 are left-right mirrors, so their windows are
// each other's with the signs swapped. Defend direction 5 gets the wide window against every
// attack; a mismatch, or -1 for no defence, gets the narrow 0.7 to either side.
Window angle_window(int attack, int defend) {
    switch (attack) {
    case 2:
        if (defend == 1 || defend == 5) return {-1.2f, 1.6f};
        // Defending on the attack's own side works only when the attacker stands well round to
        // that side; check_block accepts the pair near its end.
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
    // Attack direction 0 is also met by a readied 3, unless the attacker's weapon carries the flag
    // above.
    if (incoming == 0) return ready == 0 || (ready == 3 && !overhead_counts_as_thrust(attacker_weapon));
    return false;
}

bool segment_touches(const qorVector& a, const qorVector& b, const qorCapsule& capsule) {
    qorVector on_segment, on_axis;
    segment_closest_points(a, b, capsule.end_a, capsule.end_b, on_segment, on_axis);
    // Comparing squares gives the same answer without a square root.
    return on_segment.subtract(on_axis).length_squared() <= capsule.radius * capsule.radius;
}

// A shield against a missile. Lengths are metres; item widths and heights are centimetres; skill is
// the shield skill's level.
constexpr int hit_search_halvings = 20;                // the missile's segment is halved up to 20 times
constexpr float hit_search_length_sq = 0.002f;         // until its squared length is at most 0.002 (m^2)
constexpr float centimetre = 0.01f;                    // item sizes to metres
constexpr float max_shield_half_size = 0.6f;           // w = min(width x 0.01, 0.6)
constexpr float shield_half_size_without_width = 0.1f; // (0.1 without width)
constexpr float shield_offset = 0.2f;                  // offset by 0.2 along its axes
constexpr float min_cover_depth = -0.1f;               // covered when its depth is above -0.1
constexpr float raised_lateral_per_skill = 0.04f;      // plus 0.04 x shield skill x s while raised
constexpr float lowered_extent_factor = 0.009f;        // without family 319 d = e = width x 0.009
constexpr float min_raised_below = 0.01f;              // d = max(width, height) x 0.01 (0.5 when below 0.01)
constexpr float raised_below_fallback = 0.5f;          //
constexpr float max_raised_above = 0.3f;               // e = min(width x 0.01, 0.3)
constexpr float raised_scale_per_skill = 0.02f;        // both scaled by 1 + 0.02 x skill
constexpr float raised_growth_per_skill = 0.1f;        // and increased by 0.1 x skill
constexpr float below_aim_per_skill = 0.05f;           // d grows by 0.05 x skill x s
constexpr float above_aim_per_skill = 0.02f;           // e by 0.02 x skill x s

// Finds where the missile meets the body and tests whether that point lies inside a box around the
// shield, wider and taller for a raised shield and a skilled defender. It leaves shield_extent
// untouched when no shield is held, and sets it even when the missile gets past.
int missile_block(const Agent& defender, const qorVector& start, const qorVector& end, float& shield_extent) {
    const Item shield = defender.get_wielded_item(1);
    const Item_kind* kind = shield.get_kind();
    if (!kind || kind->get_type() != item_type_shield) return block_none;
    qorCapsule body;
    update_body_capsule(defender, body);
    qorVector a = start, b = end;
    // Bisection toward the first contact: the first half is kept if it touches the body, otherwise
    // the second half is taken. A 2 m segment needs six halvings to get below the limit, at about
    // 3 cm. If the path misses the body, the search runs to its end point.
    for (int i = 0; i < hit_search_halvings && b.subtract(a).length_squared() > hit_search_length_sq; ++i) {
        const qorVector mid = a.add(b).scaled(0.5f);
        if (segment_touches(a, mid, body))
            b = mid;
        else
            a = mid;
    }
    const qorVector hit = b;
    // For shields the kind's weapon_length holds the width.
    const float width = static_cast<float>(kind->weapon_length);
    const float height = static_cast<float>(shield_height(shield.kind));
    const float half =
        width > 0.0f ? std::min(width * centimetre, max_shield_half_size) : shield_half_size_without_width;
    shield_extent = half;
    // Height is left out of both directions, so a steeply falling arrow is judged by its heading
    // over the ground.
    qorVector flight{end.x - start.x, end.y - start.y, 0.0f, 0.0f};
    qorVector facing{defender.movement_dir.x, defender.movement_dir.y, 0.0f, 0.0f};
    flight.normalize();
    facing.normalize();
    const float cosine = -dot_product(flight, facing);
    // The cube makes the skill bonus fade quickly off the front: 1 for a missile straight at the
    // face, 0.125 at 60 degrees. It also keeps the sign, so a missile from behind is clamped to 0
    // and earns no bonus.
    const float s = std::max(0.0f, cosine * cosine * cosine);

    // The shield faces where the defender faces, 0.2 m before the bone that carries it.
    qorFrame bone;
    qorVector centre = defender.position;
    // If the bone has no frame, the agent's position stands in for the shield's centre.
    if (agent_bone_world_frame(defender, bone_shield, bone)) centre = bone.o;
    const qorVector side = defender.movement_frame.x_axis;
    const qorVector offset = hit.subtract(centre);
    // With the 0.2 added and a limit of -0.1, a hit counts down to 0.3 m behind the bone along the
    // facing.
    const float depth = dot_product(offset, facing) + shield_offset;
    const float lateral = dot_product(offset, side);
    const float vertical = offset.z;

    const bool raised = defend_action_family(defender.action_channels[upper_channel].action) == 319;
    const float skill = static_cast<float>(shield_skill(defender));
    float lateral_limit = half;
    float below = width * lowered_extent_factor, above = width * lowered_extent_factor;
    // With width 60, height 80, skill 5 and a frontal missile, the sideways limit is 0.6 + 0.2 =
    // 0.8 m, below is 0.88 + 0.5 + 0.25 = 1.63 m and above is 0.33 + 0.5 + 0.1 = 0.93 m. Lowered,
    // the same shield covers 0.6 m sideways and 0.54 m up and down, whatever the skill.
    if (raised) {
        lateral_limit += raised_lateral_per_skill * skill * s;
        below = std::max(width, height) * centimetre;
        if (below < min_raised_below) below = raised_below_fallback;
        above = std::min(width * centimetre, max_raised_above);
        below = below * (1.0f + raised_scale_per_skill * skill) + raised_growth_per_skill * skill +
                below_aim_per_skill * skill * s;
        above = above * (1.0f + raised_scale_per_skill * skill) + raised_growth_per_skill * skill +
                above_aim_per_skill * skill * s;
    }
    const bool covered = depth > min_cover_depth && std::fabs(lateral) <= lateral_limit &&
                         vertical > -below && vertical < above;
    return covered ? block_blocked : block_none;
}

// A blocked blow's push against the blocking item's resistance. Weights are the item's weight,
// widths centimetres, speeds the item's speed rating.
constexpr float shield_width_weight = 0.7f;      // a shield (width x 0.01 x 0.7 + weight x 0.3 + 1) x 1.8
constexpr float shield_weight_weight = 0.3f;     //
constexpr float shield_resistance_factor = 1.8f; //
constexpr float weapon_weight_half = 0.5f; // another weapon ((weight + 1) x 0.5) x (100 / speed)^2 x 1.5
constexpr float reference_speed_rating = 100.0f; //
constexpr float weapon_resistance_factor = 1.5f; //
constexpr float two_handed_resistance = 1.3f;    // x 1.3 for two-handed
constexpr float polearm_resistance = 1.5f;       // x 1.5 for polearms
constexpr float blunt_push = 1.5f;       // strength P = (1.5 for blunt damage, else 1.0) x damage_factor
constexpr float two_handed_push = 1.4f;  // two-handed weapons x 1.4
constexpr float polearm_push = 1.3f;     // polearms x 1.3
constexpr float overhead_push = 2.0f;    // an overhead swing without the overhead stab x 2
constexpr float min_push_swing = 1.2f;   // P is 0 when the swing progress factor is below 1.2
constexpr float heavy_push_ratio = 2.0f; // level 2 when P / R > 2
constexpr float delay_per_level = 0.25f; // the next action is delayed by L x 0.25 + 0.02 s
constexpr float delay_base = 0.02f;      // s

// A shield of width 60 and weight 4 resists with (0.42 + 1.2 + 1) x 1.8 = 4.72; a one-handed
// weapon of weight 1.5 and speed 100 with 1.88. Bare hands give 1, so the caller can divide by the
// result.
float item_resistance_to_push(const Item& item) {
    const Item_kind* kind = item.get_kind();
    if (!kind) return 1.0f;
    if (kind->get_type() == item_type_shield)
        return (static_cast<float>(kind->weapon_length) * centimetre * shield_width_weight +
                kind->weight * shield_weight_weight + 1.0f) *
               shield_resistance_factor;
    // Speed is a divisor, so it is kept at 1 or more.
    const float speed = static_cast<float>(std::max(item.get_speed_rating(), 1));
    float r = ((kind->weight + 1.0f) * weapon_weight_half) * (reference_speed_rating / speed) *
              (reference_speed_rating / speed) * weapon_resistance_factor;
    if (kind->get_type() == item_type_two_handed) r *= two_handed_resistance;
    if (kind->get_type() == item_type_polearm) r *= polearm_resistance;
    return r;
}

// The campaign's wear of the player's own shield: it deforms, cracks and finally is lost.
void wear_player_shield(const Agent& agent, const Item& shield) {
    if (!current_game || agent.troop_no < 0 || agent.troop_no >= current_game->troop_count) return;
    Troop& troop = current_game->troops[agent.troop_no];
    Item* owned = nullptr;
    // The battle holds its own copy of the shield, so the troop's item is found by kind and
    // modifier. If none matches, the messages and the battle's item still change and only the
    // troop is left alone.
    for (Item& item : troop.equipment)
        if (item.kind == shield.kind && item.get_modifier() == shield.get_modifier()) {
            owned = &item;
            break;
        }
    const int modifier = shield.get_modifier();
    // Most broken shields cost nothing further: wear goes on only when the draw is below 0.2.
    if (random_float() >= 0.2f) return;
    // Each call moves the shield one step: any other modifier becomes 5, 5 becomes 1, and at 1 the
    // troop's item is emptied.
    if (modifier == 1) {
        show_combat_message("ui_shield_broken", {}, wear_colour);
        if (owned) *owned = Item{};
    } else if (modifier == 5) {
        show_combat_message("ui_shield_cracked", {}, wear_colour);
        if (owned) owned->set_modifier(1);
        program_context().battle_mission().replace_player_item(shield, shield.with_modifier(1));
    } else {
        show_combat_message("ui_shield_deformed", {}, wear_colour);
        if (owned) owned->set_modifier(5);
        program_context().battle_mission().replace_player_item(shield, shield.with_modifier(5));
    }
}

} // namespace

// Shields keep their height in the kind's missile_speed field, so other items must give 0 here
// rather than a real missile speed.
int shield_height(int item_kind) {
    Item item;
    item.kind = item_kind;
    const Item_kind* kind = item.get_kind();
    return kind && kind->get_type() == item_type_shield ? kind->missile_speed : 0;
}

// The sides cross over, 1 stopping 2 and 2 stopping 1, while 3 and 0 stop their own direction and
// 5 stops all. A direction of -1, no defence, stops nothing.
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

namespace {

// A weapon against a weapon. Times are seconds; progress is the fraction of the channel's action.
constexpr float min_block_timing = 0.5f;         // timing factor f clamped to 0.5..1.5
constexpr float max_block_timing = 1.5f;         //
constexpr float block_time_at_reference = 0.05f; // T = 100 / speed rating x 0.05 seconds
constexpr float ping_allowance = 0.8f;           // on a host T is reduced by 0.8 x the player's ping
constexpr float chamber_from = 0.3f;             // a mirrored ready attack chambers in 0.3 <= p < 0.7
constexpr float chamber_until = 0.7f;            //
constexpr float parry_from = 0.2f;               // the defend action parries in 0.2 <= p < 0.9
constexpr float parry_until = 0.9f;              //

} // namespace

// The tests run from cheap exclusions to the exact match, and the first that fails returns
// block_none. For a missile only the defender and the segment count, and recoil is left alone; for
// a melee blow recoil is scaled in place and shield_extent is not written.
int check_block(int attacker, int defender, const Missile* missile, const qorVector& segment_start,
                const qorVector& segment_end, const Attack_record& attack, float& shield_extent,
                float& recoil) {
    const Agent* d = agent_of(defender);
    if (!d) return block_none;
    if (missile) return missile_block(*d, segment_start, segment_end, shield_extent);
    const Agent* a = agent_of(attacker);
    if (!a) return block_none;
    const bool couching = a->is_couching_lance();
    // A couched lance is judged as direction 0, whatever the attack record says.
    const int incoming = couching ? 0 : attack.direction;
    const Item_kind* weapon = a->get_wielded_item(0).get_kind();

    qorVector to_attacker{a->position.x - d->position.x, a->position.y - d->position.y, 0.0f, 0.0f};
    to_attacker.normalize();
    // Turned into the defender's own frame, the angle is relative to where the defender faces, so
    // the windows hold for any heading in the world.
    const qorVector local = d->movement_frame.rotate_to_local(to_attacker);
    const float angle = heading_of(local.x, local.y);

    const Action_channel& upper = d->action_channels[upper_channel];
    const Action_channel& lower = d->action_channels[lower_channel];
    const Defend_action_direction defence = get_defend_action_direction(upper.action);
    const bool defending = defence.stage >= 0;
    Attack_action_direction ready{};
    if (!defending) {
        // A readied attack matters only when no defend action plays, as it can then chamber the
        // blow. It is dropped when it is past its first phase or the lower channel plays one of
        // the actions 20 to 24.
        ready = get_attack_action_direction(upper.action);
        if ((lower.action >= 20 && lower.action <= 24) || ready.phase != 0) ready = {};
    }

    const float timing =
        std::clamp(swing_timing_factor(attacker, defender, overhead_counts_as_thrust(weapon)),
                   min_block_timing, max_block_timing);
    // Scales the caller's recoil even if the blow is then not blocked: a timing of 0.5 doubles it,
    // 1.5 cuts it to two thirds.
    recoil *= 1.0f / timing;

    const int g = defending ? defence.direction : -1;
    const Window window = angle_window(incoming, g);
    if (!(window.low <= angle && angle < window.high)) return block_none;
    // A couched lance cannot be stopped without an item in the left hand.
    if (couching && d->get_wielded_item(1).kind == -1) return block_none;

    const int family = defend_action_family(upper.action);
    if (defending) {
        Item blocking = d->get_wielded_item(1);
        if (blocking.kind == -1) blocking = d->get_wielded_item(0);
        // The defence must have been up for a moment that depends on the blocking item, the
        // left-hand one if there is one. At speed 80 that is 100 / 80 x 0.05 = 0.0625 s. On a host
        // a ping of 0.05 s takes off 0.04, leaving 0.0225 s.
        float block_time = reference_speed_rating /
                           static_cast<float>(std::max(blocking.get_speed_rating(), 1)) *
                           block_time_at_reference;
        if (is_host_role(current_network_role())) {
            const float ping = program_context().session().player_ping_seconds(defender);
            block_time = std::max(block_time - ping_allowance * ping, 0.0f);
        }
        if (d->defence_family_timer.get_elapsed_time() < block_time) return block_none;
    }
    // Family 310 blocks only an attacker whose right hand is empty; against any weapon it ends in
    // block_none below.
    if (family == 310 && !weapon) return block_blocked;
    if (!defending) {
        if (ready.phase == 0 && mirrors(incoming, ready.direction, weapon) &&
            upper.progress >= chamber_from && upper.progress < chamber_until)
            return block_chambered;
        return block_none;
    }
    if (family == 310) return block_none;
    // A matching defence parries only in the middle of its first stage; before, after or when held
    // it still blocks.
    if (defend_direction_blocks(g, incoming))
        return defence.stage == 0 && upper.progress >= parry_from && upper.progress < parry_until
                   ? block_parried
                   : block_blocked;
    // The same-side pairs from angle_window: having passed that window, the attacker is known to
    // stand on the defended side.
    if ((incoming == 1 || incoming == 2) && g == incoming) return block_blocked;
    return block_none;
}

void react_to_blocked_blow(Agent& defender, const Blow& blow, const Attack_record& attack, int block_code) {
    Item weapon;
    weapon.kind = blow.weapon;
    const Item_kind* kind = weapon.get_kind();
    float push = (blow.damage_type == 2 ? blunt_push : 1.0f) * attack.damage_factor;
    if (kind && kind->get_type() == item_type_two_handed) push *= two_handed_push;
    if (kind && kind->get_type() == item_type_polearm) push *= polearm_push;
    const bool stab = overhead_counts_as_thrust(kind);
    if (attack.direction == 3 && !stab) push *= overhead_push;
    // Thrusts, and overhead attacks that are stabs, never push the defence back, however heavy the
    // weapon.
    if (attack.direction == 0 || (attack.direction == 3 && stab)) push = 0.0f;
    push *= ((kind ? kind->weight : 0.0f) + 1.0f) * weapon_weight_half;
    const float swing = swing_progress_factor(attack.hold_time);
    push *= attack.damage_factor * swing;
    if (swing < min_push_swing) push = 0.0f;

    Item blocking = defender.get_wielded_item(1);
    if (blocking.kind == -1) blocking = defender.get_wielded_item(0);
    const float resistance = item_resistance_to_push(blocking);
    // A parry stays at level 0 because only a plain block can be driven back.
    const int level =
        attack.blocked && block_code == block_blocked && push / resistance > heavy_push_ratio ? 2 : 0;
    const int parry = choose_parry_action(defender.action_channels[upper_channel].action, level);
    if (parry != -1 && (block_code == block_blocked || block_code == block_parried)) {
        defender.set_action(upper_channel, parry);
        // Level 0 holds the next action for 0.02 s, level 2 for 0.52 s.
        defender.delay_next_action(static_cast<float>(level) * delay_per_level + delay_base);
    }
}

namespace {

// A shield's wear: loss = int((1 - shield skill x 0.08) x int(Over)).
constexpr float shield_wear_per_skill = 0.08f;

} // namespace

// Takes damage off the wielded shield and, when nothing is left, removes it from the agent and the
// battle slot. Does nothing while the agent uses both hands or holds no shield.
void damage_shield(Agent& agent, float damage, const qorVector& position, const qorVector& velocity) {
    const int slot = agent.wielded_item[1];
    if (agent.two_handed || slot < 0 || slot >= agent_weapon_slots) return;
    // A copy on purpose: the slot is changed and finally emptied below, while the dropped object
    // and the campaign wear still need the kind and modifier.
    const Item shield = agent.items[slot];
    const Item_kind* kind = shield.get_kind();
    if (!kind || kind->get_type() != item_type_shield) return;
    const float over = std::max(damage - static_cast<float>(shield.get_body_armor()), 0.0f);
    // Both steps cut off the fraction: damage 30.7 against armour 10 gives 20, and skill 3 leaves
    // 0.76 x 20 = 15.2, so 15 points are lost.
    const int loss =
        static_cast<int>((1.0f - static_cast<float>(shield_skill(agent)) * shield_wear_per_skill) *
                         static_cast<float>(static_cast<int>(over)));
    if (loss <= 0 || agent.items_unbreakable) return;
    const int left = std::max(shield.get_hit_points() - loss, 0);
    // Hit points fill the low 16 bits of the item word; the mask keeps the rest as it is.
    agent.items[slot].word = (agent.items[slot].word & ~0xFFFFu) | static_cast<std::uint32_t>(left);
    if (left > 0) return;

    // The hand is emptied before the slot is cleared, so the agent never wields an empty slot.
    agent.set_wielded_slot(1, -1);
    agent.refresh_wielded_items();
    agent.set_action(upper_channel, 390); // act_strike_chest_front
    agent.play_sound(true, 94, 94, 0.0f);
    qorFrame frame;
    // The agent's position is set first, as a starting place for the drop before the bone's frame
    // is asked for.
    frame.o = agent.position;
    agent_bone_world_frame(agent, bone_shield, frame);
    program_context().battle_mission().spawn_item_object(
        shield.kind, shield.get_modifier(), frame,
        static_cast<float>(module_settings.mission_object_prune_time), velocity.scaled(10.0f), position);
    const bool player = has_current_battle() && current_battle().player_agent == agent.id;
    // Only a shield that came from the player's troop wears in the campaign, and only in a
    // single-player battle whose template has the flag. This has to run before slot_from_troop is
    // cleared below.
    if (player && !current_battle().is_multiplayer && agent.slot_from_troop[slot] &&
        current_battle().template_has_flag_2())
        wear_player_shield(agent, shield);
    agent.items[slot] = Item{};
    agent.slot_from_troop[slot] = 0;
    // Recomputed last, once the slot is empty, so the lost shield no longer weighs on the agent.
    agent.carried_weight = agent.get_equipment_weight();
}
