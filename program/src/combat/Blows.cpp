#include "program/src/combat/Blows.h"

#include "program/src/agents/Action_codes.h"
#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_body.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/agents/Battle_helpers.h"
#include "program/src/agents/Carry_positions.h"
#include "program/src/combat/Combat_hooks.h"
#include "program/src/combat/Combat_messages.h"
#include "program/src/data/Game.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Troop.h"
#include "program/src/shell/Config.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorMath.h"

#include <algorithm>
#include <cmath>

Combat_hooks combat_hooks;

namespace {

constexpr int skill_horse_archery = 23;
constexpr int skill_power_draw = 33;
constexpr int skill_power_throw = 34;
constexpr int skill_power_strike = 35;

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

float finite_or_zero(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

// The weapon's direction of motion at the hit, from its axis a and the attack direction.
qorVector attack_motion(const Attack_record& attack, bool thrust) {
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

void apply_weapon_rules(const Item& weapon, const Item_kind& kind, const Agent& attacker, float& raw) {
    const Troop* troop = agent_troop(attacker);
    const int type = kind.get_type();
    const bool left_occupied = attacker.get_wielded_item(1).kind != -1;
    const bool riding = attacker.horse_id != -1;
    const bool rain = has_current_battle() && current_battle().precipitation == 1;
    if (type == item_type_crossbow) {
        if (rain) raw *= 0.75f;
    } else {
        const int index = proficiency_index_for_blow(weapon.kind, left_occupied);
        const int proficiency = troop && index >= 0 ? static_cast<int>(troop->proficiencies[index]) : 0;
        raw *= static_cast<float>(proficiency) * 0.01f * 0.15f + 0.85f;
        if (type == item_type_bow) {
            const int level = std::min(skill_of(attacker, skill_power_draw), weapon.get_difficulty() + 4);
            raw *= static_cast<float>(level) * 0.14f + 1.0f;
            if (riding) raw *= static_cast<float>(skill_of(attacker, skill_horse_archery)) * 0.019f + 0.8f;
            if (rain) raw *= 0.9f;
        } else if (type == item_type_thrown) {
            raw *= static_cast<float>(skill_of(attacker, skill_power_throw)) * 0.1f + 1.0f;
            if (riding) raw *= static_cast<float>(skill_of(attacker, skill_horse_archery)) * 0.019f + 0.8f;
        } else if (kind.is_melee_weapon()) {
            raw *= static_cast<float>(skill_of(attacker, skill_power_strike)) * 0.08f + 1.0f;
        }
        raw += static_cast<float>(strength_of(troop)) / 5.0f;
    }
    if ((type == item_type_two_handed || type == item_type_polearm) && (left_occupied || riding)) {
        raw *= 0.85f;
        if (type == item_type_polearm) raw *= 0.85f;
        if ((kind.flags & 0x200000u) != 0) raw *= 0.9f;
    }
}

// The shield carried on the back that a missile meets, if any: its resistance + 10, else 0.
float back_shield_bonus(const Agent& victim, const Blow& blow) {
    const int left_slot = victim.two_handed ? -1 : victim.wielded_item[1];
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
        if (dot_product(blow.missile_direction, third) >= -0.5f) return 0.0f;
        // The distance from the shield's centre to the missile's line, 4 m either way.
        const qorVector start = blow.missile_position.subtract(blow.missile_direction.scaled(4.0f));
        const qorVector along = blow.missile_direction.scaled(8.0f);
        const float t =
            std::clamp(dot_product(world.o.subtract(start), along) / std::max(along.length_squared(), 1e-12f),
                       0.0f, 1.0f);
        const qorVector nearest = start.add(along.scaled(t));
        if (world.o.subtract(nearest).length() >= static_cast<float>(kind->weapon_length) * 0.01f)
            return 0.0f;
        if (has_current_battle() && current_battle().player_agent == victim.id)
            show_combat_message("ui_hit_shield_on_back", {}, 0xffffffffu);
        return static_cast<float>(item.get_body_armor()) + 10.0f;
    }
    return 0.0f;
}

} // namespace

int proficiency_index_for_blow(int item_kind, bool left_hand_occupied) {
    Item item;
    item.kind = item_kind;
    const Item_kind* kind = item.get_kind();
    if (!kind) return -1;
    return kind->get_weapon_proficiency(left_hand_occupied);
}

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
        lo = 0.3f, rise = 0.45f, fall = 1.0f, hi = 0.9f;
    } else if ((direction == 1 || direction == 2) && a->horse_id == -1 && v) {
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

void compute_blow_damage(const Item& weapon, const Missile* missile, float& raw_damage, std::int32_t& thrust,
                         int attacker, int victim, const Attack_record& attack, bool show_messages) {
    const Agent* a = agent_of(attacker);
    const Troop* troop = a ? agent_troop(*a) : nullptr;
    const Item_kind* kind = weapon.get_kind();
    const bool player_attacks =
        has_current_battle() && attacker >= 0 && current_battle().player_agent == attacker;
    float raw = 0.0f;
    if (missile) {
        thrust = 1;
        const qorVector flight = missile_velocity(*missile);
        const qorVector relative = victim >= 0 ? agent_velocity(victim).subtract(flight) : flight;
        const float s = relative.length();
        if (missile->launch_speed > 0.0f)
            raw = std::pow(s / missile->launch_speed, module_settings.missile_damage_speed_power) *
                  missile->base_damage * missile->attack.damage_factor;
        if (a) raw *= a->missile_damage_multiplier;
    } else {
        const bool stab = kind && (second_capabilities(*kind) & 0x200000u) != 0;
        thrust = attack.direction == 0 || (stab && attack.direction == 3) ? 1 : 0;
        const bool couching = a && a->is_couching_lance();
        if (kind)
            raw = static_cast<float>(weapon.get_damage(thrust != 0, troop));
        else
            raw = a ? (static_cast<float>(strength_of(troop)) * 0.3f + 2.0f) * attack.damage_factor : 10.0f;
        if (kind && !couching)
            raw = raw * attack.damage_factor * (swing_progress_factor(attack.hold_time) * 0.5f + 0.5f);
        qorVector n = agent_velocity(victim).subtract(agent_velocity(attacker));
        const float closing = n.length();
        n.normalize();
        if (couching) {
            raw = (raw + 5.0f) * std::pow(closing, 1.8f);
            qorVector lance = a->movement_dir;
            qorFrame hand;
            if (agent_bone_world_frame(*a, 19, hand)) lance = hand.y_axis;
            lance.w = 0.0f;
            lance.normalize();
            raw =
                raw * (0.2f - dot_product(lance, n)) * 0.2f * module_settings.couched_lance_damage_multiplier;
            if (show_messages && config.verbose_damage && single_player() && a->horse_id != -1) {
                if (player_attacks)
                    show_combat_message("ui_delivered_couched_lance_damage", {}, 0xffd03030u);
                else if (current_battle().player_agent == victim && victim >= 0)
                    show_combat_message("ui_received_couched_lance_damage", {}, 0xffd03030u);
            }
        } else {
            if (attack.direction == 3 && !stab) raw *= 1.1f;
            const qorVector w = attack_motion(attack, thrust != 0);
            const float f = swing_timing_factor(attacker, victim, stab);
            const Agent* v = agent_of(victim);
            const bool riding = (a && a->horse_id != -1) || (v && v->horse_id != -1);
            float reference = speed_rating_of(weapon, troop) * 0.01f * (riding ? 15.5f : 19.5f);
            if (attack.direction == 0) reference *= 0.93f;
            if (f < 0.000001f) {
                raw = 0.0f;
            } else {
                const float ratio = std::clamp(
                    (reference * std::min(f, 1.2f) - dot_product(w, n) * closing) / reference, 0.0f, 3.0f);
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
    if (kind && a) apply_weapon_rules(weapon, *kind, *a, raw);
    raw_damage = std::clamp(finite_or_zero(raw), 0.0f, 500.0f);
}

float resolve_blow(int attacker, int victim, Blow& blow) {
    Agent* v = agent_of(victim);
    if (!v) return 0.0f;
    Agent* a = agent_of(attacker);
    const bool plain = !a || a->is_enemy_of(*v) ||
                       (!a->is_ally_of(*v) && v->is_horse_agent() && combat_hooks.template_has_flag_2 &&
                        combat_hooks.template_has_flag_2());
    if (!plain) {
        if (!a->is_ally_of(*v)) return 0.0f;
        if (module_settings.no_friendly_fire_for_bots && a->controller == controller_ai) return 0.0f;
        if (current_battle().is_multiplayer) {
            if (!combat_hooks.friendly_fire || !combat_hooks.friendly_fire() ||
                current_battle().ally_damage_blocked)
                return 0.0f;
            apply_armour(*v, blow);
            const float armoured = blow.damage;
            float result = 0.0f;
            const int ally_share = combat_hooks.ally_damage_percent ? combat_hooks.ally_damage_percent() : 0;
            if (ally_share > 0) {
                if (ally_share < 100)
                    blow.damage *= std::clamp(static_cast<float>(ally_share) * 0.01f, 0.0f, 500.0f);
                result = v->store_received_blow(blow, false);
            }
            blow.damage = armoured;
            const int own_share =
                combat_hooks.attacker_damage_percent ? combat_hooks.attacker_damage_percent() : 0;
            if (own_share > 0) {
                blow.bone = 0;
                blow.missile = nullptr;
                if (own_share < 100)
                    blow.damage *= std::clamp(static_cast<float>(own_share) * 0.01f, 0.0f, 500.0f);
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

void apply_armour(Agent& victim, Blow& blow) {
    float armour = static_cast<float>(victim.armour[1]);
    if (victim.is_human()) {
        if (blow.bone == 9)
            armour = static_cast<float>(victim.armour[0]);
        else if (blow.bone >= 1 && blow.bone <= 6)
            armour = static_cast<float>(victim.armour[2]);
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
    default:
        break;
    }
    Item weapon;
    weapon.kind = blow.weapon;
    const Item_kind* kind = weapon.get_kind();
    if (kind && (second_flags(*kind) & 0x1000u) != 0) {
        soak *= module_settings.extra_penetration_factor_soak;
        reduction *= module_settings.extra_penetration_factor_reduction;
    }
    const float u1 = random_float();
    const float u2 = random_float();
    const float u3 = random_float();
    const float soaked = soak * (0.45f + 0.55f * u1);
    const float varied = blow.raw_damage * (0.9f + 0.1f * u2);
    const float rest = std::max(varied - soaked, 0.0f);
    const float reduced =
        reduction < 0.0001f ? 0.0f : rest * (1.0f - std::exp(-(reduction * (0.45f + 0.55f * u3) * 0.014f)));
    blow.absorbed = round_to_int(soaked + reduced);
    float damage = varied - static_cast<float>(blow.absorbed);
    const bool head = victim.is_horse_agent() ? blow.bone == 7 : victim.is_human() && blow.bone == 9;
    if (head) {
        damage *= 1.2f;
        if (kind && kind->is_ranged_weapon()) damage *= 1.75f;
    } else if (victim.is_human() && (blow.bone == 1 || blow.bone == 2 || blow.bone == 4 || blow.bone == 5)) {
        damage *= 0.9f;
    }
    if (const Agent* attacker = agent_of(blow.attacker)) {
        const int level = skill_of(*attacker, skill_power_draw);
        if (level >= 1) {
            const float u = random_float();
            if (u < Game_variables.get_float("skill_critical_chance") * static_cast<float>(level)) {
                damage *= Game_variables.get_float("skill_critical_damage_multiplier");
                if (blow.missile) {
                    const Missile& struck = *blow.missile;
                    const qorVector from = blow.missile_position.add(blow.missile_direction.scaled(0.5f));
                    qorVector velocity = struck.get_velocity().scaled(
                        Game_variables.get_float("skill_critical_velocity_multiplier"));
                    const float speed = velocity.normalize();
                    current_battle().add_missile(false, from, velocity, velocity, struck.launcher,
                                                 struck.ammo, struck.shooter, speed, -1);
                }
            }
        }
    }
    blow.damage = std::clamp(finite_or_zero(damage), 0.0f, 500.0f);
}

int skill_of(const Agent& agent, int skill) {
    return current_game && agent_troop(agent)
               ? current_game->get_troop_skill_level(agent.troop_no, skill, true)
               : 0;
}
