/*
 * Works out how much damage a hit does and who takes it. compute_blow_damage turns the weapon, the
 * swing or flight and the relative motion into raw damage. resolve_blow decides from the two sides
 * and the friendly fire rules whether the blow is stored, and on whom. apply_armour turns
 * blow.raw_damage into blow.damage and blow.absorbed, so the raw damage must be in the blow
 * beforehand. It draws from the shared random generator and can launch a further missile on a
 * critical hit. Agents are looked up by id in the current battle.
 */
#include "program/src/combat/Blows.h"

#include "program/src/agents/Action_codes.h"
#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_body.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/agents/Battle_helpers.h"
#include "program/src/agents/Carry_positions.h"
#include "program/src/services/Program_context.h"
#include "program/src/combat/Combat_messages.h"
#include "program/src/data/Flag_bits.h"
#include "program/src/data/Game.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Skill_numbers.h"
#include "program/src/data/Troop.h"
#include "program/src/shell/Config.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorMath.h"

#include <algorithm>
#include <cmath>

namespace {

Agent* agent_of(int id) {
    return has_current_battle() ? current_battle().agent_at(id) : nullptr;
}

int strength_of(const Troop* troop) {
    return troop ? troop->attributes[0] : 0;
}

bool single_player() {
    return current_network_role() == role_single_player &&
           !(has_current_battle() && current_battle().is_multiplayer);
}

std::uint32_t second_flags(const Item_kind& kind) {
    return static_cast<std::uint32_t>(kind.flags >> 32);
}

std::uint32_t second_capabilities(const Item_kind& kind) {
    return static_cast<std::uint32_t>(kind.capabilities >> 32);
}

// The speed rating of a weapon, at least 1: a rating of 0 in the module's data must not divide by 0.
float speed_rating_of(const Item& weapon, const Troop* troop) {
    return static_cast<float>(std::max(weapon.get_speed_rating(troop), 1));
}

// Has to run before std::clamp, which hands a NaN through unchanged. An infinite value becomes 0
// here, not the upper limit.
float finite_or_zero(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

// The weapon's direction of motion at the hit, from its axis a and the attack direction.
qorVector attack_motion(const Attack_record& attack, bool thrust) {
    // A thrust, or a direction other than 1 to 3, moves along the weapon's axis. For an axis of
    // (0, 1, 0) the side is (1, 0, 0), so direction 2 moves to +x, direction 1 to -x, and
    // direction 3 to (0, 0, -1), downwards.
    qorVector a = attack.cur_sword_frame.y_axis;
    a.w = 0.0f;
    a.normalize();
    const qorVector up{0.0f, 0.0f, 1.0f, 0.0f};
    qorVector w = a;
    if (!thrust) {
        const qorVector side = cross_product(a, up);
        if (attack.direction == 2) {
            w = side;
        } else if (attack.direction == 1) {
            w = side.scaled(-1.0f);
        } else if (attack.direction == 3) {
            qorVector n = side;
            n.normalize();
            w = cross_product(a, n);
        }
    }
    w.normalize();
    return w;
}

// Weapon rules: what the attacker's proficiency, skills, riding and the weather make of the raw
// damage. Factors are dimensionless; skill and proficiency levels are points.
constexpr float rain_crossbow_factor = 0.75f;         // crossbow: x 0.75 when the weather state is 1
constexpr float proficiency_percent = 0.01f;          // a proficiency point as a fraction
// Proficiency 100 is the neutral point: 100 x 0.01 x 0.15 + 0.85 = 1. Proficiency 0 gives 0.85 and
// 200 gives 1.15.
constexpr float proficiency_weight = 0.15f;           // x (P x 0.01 x 0.15 + 0.85)
constexpr float proficiency_base = 0.85f;             //
constexpr float power_draw_per_level = 0.14f;         // bow: x (L x 0.14 + 1)
constexpr int power_draw_over_difficulty = 4;         // L = min(skill 33, difficulty of the weapon + 4)
constexpr float horse_archery_per_level = 0.019f;     // riding: x (skill 23 x 0.019 + 0.8)
constexpr float horse_archery_base = 0.8f;            //
constexpr float rain_bow_factor = 0.9f;               // bow: weather state 1: x 0.9
constexpr float power_throw_per_level = 0.1f;         // thrown: x (skill 34 x 0.1 + 1)
constexpr float power_strike_per_level = 0.08f;       // melee: x (skill 35 x 0.08 + 1)
constexpr float strength_per_damage = 5.0f;           // raw = raw + troop strength / 5
constexpr float encumbered_two_hander_factor = 0.85f; // with something in the left hand or on horseback
constexpr float both_hands_grip_factor = 0.9f;        // gripped with both hands: a further x 0.9
constexpr float max_blow_damage = 500.0f; // finally raw is clamped to 0..500; so is the armoured damage

// Changes raw in place, and the order of the steps matters. Strength is added after the
// proficiency and skill factors, so these do not scale it, but before the two-hander factors,
// which do. A crossbow takes the rain factor and skips proficiency, skills and strength.
void apply_weapon_rules(const Item& weapon, const Item_kind& kind, const Agent& attacker, float& raw) {
    const Troop* troop = agent_troop(attacker);
    const int type = kind.get_type();
    const bool left_occupied = attacker.get_wielded_item(1).kind != -1;
    const bool riding = attacker.horse_id != -1;
    const bool rain = has_current_battle() && current_battle().raining();
    if (type == item_type_crossbow) {
        if (rain) raw *= rain_crossbow_factor;
    } else {
        // An unknown weapon kind (index -1) or an attacker without a troop counts as proficiency
        // 0, which still leaves a factor of 0.85.
        const int index = proficiency_index_for_blow(weapon.kind, left_occupied);
        const int proficiency = troop && index >= 0 ? static_cast<int>(troop->proficiencies[index]) : 0;
        raw *= static_cast<float>(proficiency) * proficiency_percent * proficiency_weight + proficiency_base;
        if (type == item_type_bow) {
            // The weapon's difficulty caps the useful skill: skill 8 with a bow of difficulty 3
            // counts as 7, a factor of 7 x 0.14 + 1 = 1.98.
            const int level = std::min(skill_of(attacker, skill_power_draw),
                                       weapon.get_difficulty() + power_draw_over_difficulty);
            raw *= static_cast<float>(level) * power_draw_per_level + 1.0f;
            if (riding)
                raw *= static_cast<float>(skill_of(attacker, skill_horse_archery)) * horse_archery_per_level +
                       horse_archery_base;
            if (rain) raw *= rain_bow_factor;
        } else if (type == item_type_thrown) {
            raw *= static_cast<float>(skill_of(attacker, skill_power_throw)) * power_throw_per_level + 1.0f;
            if (riding)
                raw *= static_cast<float>(skill_of(attacker, skill_horse_archery)) * horse_archery_per_level +
                       horse_archery_base;
        } else if (kind.is_melee_weapon()) {
            raw *= static_cast<float>(skill_of(attacker, skill_power_strike)) * power_strike_per_level + 1.0f;
        }
        raw += static_cast<float>(strength_of(troop)) / strength_per_damage;
    }
    // A polearm takes 0.85 twice, 0.7225 in all, and with the both-hands grip flag 0.65. Something
    // in the left hand and riding together cost no more than one of them.
    if ((type == item_type_two_handed || type == item_type_polearm) && (left_occupied || riding)) {
        raw *= encumbered_two_hander_factor;
        if (type == item_type_polearm) raw *= encumbered_two_hander_factor;
        if ((kind.flags & item_flag_both_hands_grip) != 0) raw *= both_hands_grip_factor;
    }
}

// The shield carried on the back that a missile meets, if any: its resistance + 10, else 0.
float back_shield_bonus(const Agent& victim, const Blow& blow) {
    // The shield held in the left hand is not on the back, so its slot is passed over. With
    // two_handed set no slot is passed over.
    const int left_slot = victim.two_handed ? -1 : victim.wielded_item[1];
    // Slots are searched from 3 down, and the first carried shield with more than 10 hit points
    // decides. If the missile misses that one the result is 0, and lower slots are not tried.
    for (int slot = 3; slot >= 0; --slot) {
        const Item& item = victim.items[slot];
        const Item_kind* kind = item.get_kind();
        if (!kind || kind->get_type() != item_type_shield || item.get_hit_points() <= 10 || slot == left_slot)
            continue;
        qorFrame carry;
        int bone = -1, position = 0;
        get_carry_frame(*kind, carry, bone, position);
        qorFrame bone_frame;
        if (bone < 0 || !agent_bone_world_frame(victim, bone, bone_frame)) return 0.0f;
        const qorFrame world = bone_frame.transform_frame(carry);
        qorVector third = world.z_axis;
        third.normalize();
        // The missile has to fly against the shield's z axis, within 60 degrees of head-on, as the
        // cosine must be below -0.5. This takes missile_direction to be of unit length.
        if (dot_product(blow.missile_direction, third) >= -0.5f) return 0.0f;
        // The distance from the shield's centre to the missile's line, 4 m either way.
        const qorVector start = blow.missile_position.subtract(blow.missile_direction.scaled(4.0f));
        const qorVector along = blow.missile_direction.scaled(8.0f);
        // t is the place on the 8 m segment nearest to the shield's centre, 0 at its start and 1
        // at its end. The lower bound on the squared length prevents a division by 0 when the
        // direction is zero.
        const float t =
            std::clamp(dot_product(world.o.subtract(start), along) / std::max(along.length_squared(), 1e-12f),
                       0.0f, 1.0f);
        const qorVector nearest = start.add(along.scaled(t));
        // weapon_length serves as the shield's radius in centimetres: a length of 50 stops
        // missiles whose line passes less than 0.5 m from the centre.
        if (world.o.subtract(nearest).length() >= static_cast<float>(kind->weapon_length) * 0.01f)
            return 0.0f;
        if (has_current_battle() && current_battle().player_agent == victim.id)
            show_combat_message("ui_hit_shield_on_back", {}, 0xffffffffu);
        return static_cast<float>(item.get_body_armor()) + 10.0f;
    }
    return 0.0f;
}

} // namespace

// A temporary item is built just to look up the kind by its number. The result is -1 when there is
// no such kind, so callers must check before using it as an index.
int proficiency_index_for_blow(int item_kind, bool left_hand_occupied) {
    Item item;
    item.kind = item_kind;
    const Item_kind* kind = item.get_kind();
    if (!kind) return -1;
    return kind->get_weapon_proficiency(left_hand_occupied);
}

// A rider moves with the horse: its direction times its forward speed. On foot, or if the horse
// can't be found, the agent's own sideways and forward speeds are turned by its movement frame. An
// unknown agent gives zero velocity.
qorVector agent_velocity(int id) {
    const Agent* agent = agent_of(id);
    if (!agent) return {};
    if (const Agent* horse = agent->horse_id >= 0 ? agent_of(agent->horse_id) : nullptr)
        return horse->movement_dir.scaled(horse->speed[1]);
    qorVector v = agent->movement_frame.rotate_to_parent({agent->speed[0], agent->speed[1], 0.0f, 0.0f});
    v.w = 0.0f;
    return v;
}

qorVector missile_velocity(const Missile& missile) {
    return missile.get_velocity();
}

float swing_timing_factor(int attacker, int victim, bool overhead_stab) {
    const Agent* a = agent_of(attacker);
    if (!a || a->is_couching_lance()) return 1.0f;
    const Agent* v = agent_of(victim);
    const int direction = a->attack.direction;
    float p = a->action_channels[upper_channel].progress;
    float lo = 0.2f, rise = 0.45f, fall = 0.7f, hi = 0.9f;
    if (direction == 0 || (direction == 3 && overhead_stab)) {
        lo = 0.0f, rise = 0.45f, fall = 0.7f, hi = 0.85f;
    } else if (direction == 3) {
        // Here fall lies above hi, so there is no decline: past 1.0 the last line gives more than
        // 1 and is clamped back to 1.
        lo = 0.3f, rise = 0.45f, fall = 1.0f, hi = 0.9f;
    } else if ((direction == 1 || direction == 2) && a->horse_id == -1 && v) {
        // For directions 1 and 2 on foot, p is no longer the animation's progress but the cosine
        // between the attacker's facing and the level direction to the victim. A victim beyond
        // about 87 degrees to the side gives 0, one within about 56 degrees gives 1.
        lo = 0.05f, rise = 0.55f, fall = 1.0f, hi = 0.9f;
        qorVector facing{a->movement_dir.x, a->movement_dir.y, 0.0f, 0.0f};
        qorVector to_victim{v->position.x - a->position.x, v->position.y - a->position.y, 0.0f, 0.0f};
        facing.normalize();
        to_victim.normalize();
        p = dot_product(facing, to_victim);
    }
    if (p < lo) return 0.0f;
    if (p < rise) return std::clamp((p - lo) / (rise - lo), 0.0f, 1.0f);
    if (p <= fall) return 1.0f;
    return std::clamp((p - hi) / (fall - hi), 0.0f, 1.0f);
}

namespace {

// Raw damage of a melee hit. Speeds are metres a second; the rest are dimensionless factors.
constexpr float fist_strength_factor = 0.3f;   // without a weapon: (troop strength x 0.3 + 2) x damage_factor
constexpr float fist_base = 2.0f;              //
constexpr float fist_without_attacker = 10.0f; // else 10
constexpr float hold_weight = 0.5f;            // x (s x 0.5 + 0.5), s the swing progress factor
constexpr float hold_base = 0.5f;              //
constexpr float lance_base = 5.0f;             // couched lance: raw = (raw + 5) x |r| ^ 1.8
constexpr float lance_speed_power = 1.8f;      //
constexpr float lance_aim_offset = 0.2f;       // raw x (0.2 - d) x 0.2 x couched_lance_damage_multiplier
constexpr float lance_aim_factor = 0.2f;       //
constexpr float overhead_swing_factor = 1.1f;  // an overhead swing (no overhead stab) gives x 1.1
constexpr float speed_rating_scale = 0.01f;    // Vref = speed rating x 0.01 x (15.5 riding, else 19.5)
constexpr float riding_reference_speed = 15.5f;  // m/s
constexpr float foot_reference_speed = 19.5f;    // m/s
constexpr float thrust_reference_factor = 0.93f; // x 0.93 for thrusts
constexpr float min_timing_factor = 0.000001f;   // when f < 0.000001 the raw damage is 0
constexpr float max_timing_factor = 1.2f;        // Vref x min(f, 1.2)
constexpr float max_speed_ratio = 3.0f;          // ratio clamped to 0..3

} // namespace

// Writes raw_damage, before armour and within 0..max_blow_damage, and sets thrust to 1 or 0. A
// missile is rated by its speed relative to the victim, a couched lance by the closing speed,
// another melee hit by timing and relative motion. The agents' multipliers and the weapon rules
// come last.
void compute_blow_damage(const Item& weapon, const Missile* missile, float& raw_damage, std::int32_t& thrust,
                         int attacker, int victim, const Attack_record& attack, bool show_messages) {
    const Agent* a = agent_of(attacker);
    const Troop* troop = a ? agent_troop(*a) : nullptr;
    const Item_kind* kind = weapon.get_kind();
    // The test for attacker >= 0 keeps a hit without an attacker from passing as the player's when
    // there is no player agent either.
    const bool player_attacks =
        has_current_battle() && attacker >= 0 && current_battle().player_agent == attacker;
    float raw = 0.0f;
    if (missile) {
        thrust = 1;
        const qorVector flight = missile_velocity(*missile);
        const qorVector relative = victim >= 0 ? agent_velocity(victim).subtract(flight) : flight;
        const float s = relative.length();
        // A missile with no launch speed keeps raw at 0 and so avoids a division by 0. With launch
        // speed 50, relative speed 40 and a power of 2, the base damage is scaled by 0.8 squared,
        // 0.64.
        if (missile->launch_speed > 0.0f)
            raw = std::pow(s / missile->launch_speed, module_settings.missile_damage_speed_power) *
                  missile->base_damage * missile->attack.damage_factor;
        if (a) raw *= a->missile_damage_multiplier;
    } else {
        const bool stab = kind && (second_capabilities(*kind) & item_capability2_overhead_stab) != 0;
        thrust = attack.direction == 0 || (stab && attack.direction == 3) ? 1 : 0;
        const bool couching = a && a->is_couching_lance();
        if (kind)
            raw = static_cast<float>(weapon.get_damage(thrust != 0, troop));
        else
            raw = a ? (static_cast<float>(strength_of(troop)) * fist_strength_factor + fist_base) *
                          attack.damage_factor
                    : fist_without_attacker;
        // The hold time scales an armed blow between half and full damage. Bare hands already have
        // damage_factor in their raw value, and a couched lance uses neither factor.
        if (kind && !couching)
            raw = raw * attack.damage_factor *
                  (swing_progress_factor(attack.hold_time) * hold_weight + hold_base);
        // n is the victim's motion as seen from the attacker. When the two close in on each other
        // it points against the attack, so the dot products with n below turn negative and add
        // damage.
        qorVector n = agent_velocity(victim).subtract(agent_velocity(attacker));
        const float closing = n.length();
        n.normalize();
        if (couching) {
            // Raw 20 at a closing speed of 10 gives 25 x 63.1 = 1577. A lance aimed straight
            // against n has d = -1, hence a factor of 1.2 x 0.2 = 0.24 and about 379 before the
            // module's multiplier. Without relative motion the lance term is 0.
            raw = (raw + lance_base) * std::pow(closing, lance_speed_power);
            // The lance's axis comes from the frame of bone 19; the agent's movement direction
            // stands in when that frame can't be had.
            qorVector lance = a->movement_dir;
            qorFrame hand;
            if (agent_bone_world_frame(*a, 19, hand)) lance = hand.y_axis;
            lance.w = 0.0f;
            lance.normalize();
            raw = raw * (lance_aim_offset - dot_product(lance, n)) * lance_aim_factor *
                  module_settings.couched_lance_damage_multiplier;
            if (show_messages && config.verbose_damage && single_player() && a->horse_id != -1) {
                if (player_attacks)
                    show_combat_message("ui_delivered_couched_lance_damage", {}, 0xffd03030u);
                else if (current_battle().player_agent == victim && victim >= 0)
                    show_combat_message("ui_received_couched_lance_damage", {}, 0xffd03030u);
            }
        } else {
            if (attack.direction == 3 && !stab) raw *= overhead_swing_factor;
            const qorVector w = attack_motion(attack, thrust != 0);
            const float f = swing_timing_factor(attacker, victim, stab);
            const Agent* v = agent_of(victim);
            const bool riding = (a && a->horse_id != -1) || (v && v->horse_id != -1);
            // speed_rating_of gives at least 1, so reference stays above 0 and can be divided by
            // below.
            float reference = speed_rating_of(weapon, troop) * speed_rating_scale *
                              (riding ? riding_reference_speed : foot_reference_speed);
            if (attack.direction == 0) reference *= thrust_reference_factor;
            if (f < min_timing_factor) {
                raw = 0.0f;
            } else {
                // Speed rating 100 on foot gives a reference of 19.5. With f = 1 and a closing
                // speed of 5 straight against the blow, the ratio is 24.5 / 19.5 = 1.256. A speed
                // power of 2 makes m 1.58, shown as a bonus of 58. Moving away from the blow
                // lowers the ratio, down to 0.
                const float ratio = std::clamp(
                    (reference * std::min(f, max_timing_factor) - dot_product(w, n) * closing) / reference,
                    0.0f, max_speed_ratio);
                const float m = std::pow(ratio, module_settings.melee_damage_speed_power);
                raw *= m;
                const int bonus = round_to_int(100.0f * (m - 1.0f));
                if (bonus != 0 && show_messages && player_attacks && single_player())
                    show_combat_message(bonus > 0 ? "ui_speed_bonus_plus" : "ui_speed_bonus", {bonus},
                                        0xffffffffu);
            }
        }
        if (a) raw *= a->melee_damage_multiplier;
    }
    // Bare hands and blows without an attacker skip the weapon rules, so strength is not added to
    // a fist a second time.
    if (kind && a) apply_weapon_rules(weapon, *kind, *a, raw);
    raw_damage = std::clamp(finite_or_zero(raw), 0.0f, max_blow_damage);
}

// Returns the result of storing the blow on the victim; damage turned back on the attacker is not
// part of it. The blow is changed on the way: after the multiplayer ally path its damage, bone and
// missile may be those of the attacker's share.
float resolve_blow(int attacker, int victim, Blow& blow) {
    Agent* v = agent_of(victim);
    if (!v) return 0.0f;
    Agent* a = agent_of(attacker);
    // A plain blow goes to the victim in full: one without an attacker, one on an enemy, or one on
    // a horse that is no ally when the template has flag 2. Another victim who is neither enemy
    // nor ally takes nothing.
    const bool plain = !a || a->is_enemy_of(*v) ||
                       (!a->is_ally_of(*v) && v->is_horse_agent() && current_battle().template_has_flag_2());
    if (!plain) {
        if (!a->is_ally_of(*v)) return 0.0f;
        if (module_settings.no_friendly_fire_for_bots && a->controller == controller_ai) return 0.0f;
        if (current_battle().is_multiplayer) {
            if (!program_context().session().friendly_fire() || current_battle().ally_damage_blocked)
                return 0.0f;
            // Armour is applied once here, before the shares are taken, and the stores on this
            // path pass false where the ordinary path at the end passes true.
            apply_armour(*v, blow);
            const float armoured = blow.damage;
            float result = 0.0f;
            const int ally_share = program_context().session().ally_damage_percent();
            if (ally_share > 0) {
                if (ally_share < 100)
                    blow.damage *= std::clamp(static_cast<float>(ally_share) * 0.01f, 0.0f, 500.0f);
                result = v->store_received_blow(blow, false);
            }
            // Puts the armoured damage back so that the attacker's share is not taken from the
            // already reduced ally share. With 40 after armour, an ally share of 50 and an own
            // share of 25, the victim gets 20 and the attacker 10.
            blow.damage = armoured;
            const int own_share = program_context().session().attacker_damage_percent();
            if (own_share > 0) {
                // The bone and the missile belong to the hit on the victim and are cleared before
                // the blow is stored on the attacker's side.
                blow.bone = 0;
                blow.missile = nullptr;
                if (own_share < 100)
                    blow.damage *= std::clamp(static_cast<float>(own_share) * 0.01f, 0.0f, 500.0f);
                // For a struck horse the attacker's own horse pays; an attacker without one takes
                // a tenth of the share in person.
                if (v->is_horse_agent()) {
                    if (Agent* horse = agent_of(a->horse_id)) {
                        horse->store_received_blow(blow, false);
                    } else {
                        blow.damage *= 0.1f;
                        a->store_received_blow(blow, false);
                    }
                } else {
                    a->store_received_blow(blow, false);
                }
            }
            return result;
        }
    }
    return v->store_received_blow(blow, true);
}

namespace {

// Armour: the three draws u1, u2, u3 scatter the soak, the raw damage and the reduction.
constexpr float soak_base = 0.45f;         // soaked t = S x (0.45 + 0.55 u1)
constexpr float soak_spread = 0.55f;       //
constexpr float raw_base = 0.9f;           // v = raw x (0.9 + 0.1 u2)
constexpr float raw_spread = 0.1f;         //
constexpr float reduction_base = 0.45f;    // reduced = rest x (1 - e^-(R x (0.45 + 0.55 u3) x 0.014))
constexpr float reduction_spread = 0.55f;  //
constexpr float reduction_rate = 0.014f;   // per armour point of reduction
constexpr float reduction_floor = 0.0001f; // or 0 when R < 0.0001
constexpr float head_factor = 1.2f;        // a horse struck at bone 7 or a human at bone 9 takes x 1.2
constexpr float ranged_head_factor =
    1.75f;                         // and with a bow, crossbow, thrown weapon or firearm x 1.75 on top
constexpr float leg_factor = 0.9f; // a human struck at bones 1, 2, 4 or 5 takes x 0.9

} // namespace

// Picks the armour value by the bone struck: for a human armour[0] at bone 9, armour[2] at bones 1
// to 6 and armour[1] elsewhere. A horse has armour[1] throughout. Part of the damage is soaked as
// a fixed amount, and part of the rest is then cut by a share that grows with armour but never
// reaches the whole.
void apply_armour(Agent& victim, Blow& blow) {
    float armour = static_cast<float>(victim.armour[1]);
    if (victim.is_human()) {
        if (blow.bone == 9)
            armour = static_cast<float>(victim.armour[0]);
        else if (blow.bone >= 1 && blow.bone <= 6)
            armour = static_cast<float>(victim.armour[2]);
        // The shield's bonus counts as armour, so it raises both the soak and the reduction worked
        // out below.
        if (blow.from_missile) armour += back_shield_bonus(victim, blow);
    }
    float soak = 0.0f, reduction = 0.0f;
    switch (blow.damage_type) {
    case 0:
        soak = armour * module_settings.armor_soak_factor_against_cut;
        reduction = armour * module_settings.armor_reduction_factor_against_cut;
        break;
    case 1:
        soak = armour * module_settings.armor_soak_factor_against_pierce;
        reduction = armour * module_settings.armor_reduction_factor_against_pierce;
        break;
    case 2:
        soak = armour * module_settings.armor_soak_factor_against_blunt;
        reduction = armour * module_settings.armor_reduction_factor_against_blunt;
        break;
    // With another damage type both values stay 0 and armour takes nothing off.
    default:
        break;
    }
    Item weapon;
    weapon.kind = blow.weapon;
    const Item_kind* kind = weapon.get_kind();
    if (kind && (second_flags(*kind) & item_flag2_extra_penetration) != 0) {
        soak *= module_settings.extra_penetration_factor_soak;
        reduction *= module_settings.extra_penetration_factor_reduction;
    }
    // The draws are separate statements because C++ leaves the order of calls within one
    // expression open, and the order decides which factor gets which number.
    const float u1 = random_float();
    const float u2 = random_float();
    const float u3 = random_float();
    // With raw 40, soak 10, reduction 20 and the three draws at 0.5: soaked 7.25, varied 38, rest
    // 30.75, and reduced 30.75 x (1 - e^-0.203) = 5.65. Absorbed rounds to 13, which leaves 25.
    const float soaked = soak * (soak_base + soak_spread * u1);
    const float varied = blow.raw_damage * (raw_base + raw_spread * u2);
    const float rest = std::max(varied - soaked, 0.0f);
    const float reduced =
        reduction < reduction_floor
            ? 0.0f
            : rest *
                  (1.0f - std::exp(-(reduction * (reduction_base + reduction_spread * u3) * reduction_rate)));
    blow.absorbed = round_to_int(soaked + reduced);
    // When the soak exceeds the varied damage, absorbed is larger than the blow and damage goes
    // negative; the clamp at the end makes it 0.
    float damage = varied - static_cast<float>(blow.absorbed);
    const bool head = victim.is_horse_agent() ? blow.bone == 7 : victim.is_human() && blow.bone == 9;
    if (head) {
        damage *= head_factor;
        // The factors multiply, so a head hit with a ranged weapon takes 1.2 x 1.75 = 2.1.
        if (kind && kind->is_ranged_weapon()) damage *= ranged_head_factor;
    } else if (victim.is_human() && (blow.bone == 1 || blow.bone == 2 || blow.bone == 4 || blow.bone == 5)) {
        // Bones 3 and 6 use the leg armour above but do not get this lower factor.
        damage *= leg_factor;
    }
    if (const Agent* attacker = agent_of(blow.attacker)) {
        // The critical chance grows with the skill level: a chance of 0.05 at level 4 makes 0.2.
        // The fourth random number is drawn just for attackers with the skill, so later draws
        // shift by one for them.
        const int level = skill_of(*attacker, skill_power_draw);
        if (level >= 1) {
            const float u = random_float();
            if (u < Game_variables.get_float("skill_critical_chance") * static_cast<float>(level)) {
                damage *= Game_variables.get_float("skill_critical_damage_multiplier");
                if (blow.missile) {
                    const Missile& struck = *blow.missile;
                    // On a critical missile hit a second missile starts 0.5 further along the
                    // flight, beyond the point of impact, with the struck missile's launcher,
                    // ammunition and shooter.
                    const qorVector from = blow.missile_position.add(blow.missile_direction.scaled(0.5f));
                    qorVector velocity = struck.get_velocity().scaled(
                        Game_variables.get_float("skill_critical_velocity_multiplier"));
                    // velocity.normalize() returns the length and leaves a unit direction, so
                    // speed must be taken before velocity is passed on as the direction.
                    const float speed = velocity.normalize();
                    Battle_context& battle = current_battle();
                    const int id = battle.add_missile(false, from, velocity, velocity, struck.launcher,
                                                      struck.ammo, struck.shooter, speed, -1);
                    // A negative id means that no missile was added, and then there is no record
                    // to send.
                    if (id >= 0 && is_host_role(current_network_role()))
                        program_context().host_messages().send_create_missile(*battle.missiles.record_at(id));
                }
            }
        }
    }
    blow.damage = std::clamp(finite_or_zero(damage), 0.0f, max_blow_damage);
}

// Without a running game or a troop the level is 0, which leaves the skill factors above at their
// base values.
int skill_of(const Agent& agent, int skill) {
    return current_game && agent_troop(agent)
               ? current_game->get_troop_skill_level(agent.troop_no, skill, true)
               : 0;
}
