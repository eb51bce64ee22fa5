// How far a shot may stray from the aim, and the crosshair's wobble: by weapon, skills, proficiency,
// the shooter's (or its horse's) motion and turning and how long the weapon has been held ready.
#include "program/src/agents/Agent.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/agents/Battle_helpers.h"
#include "program/src/combat/Blows.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Skill_numbers.h"
#include "program/src/data/Troop.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorNoise.h"

#include <algorithm>
#include <cmath>

namespace {

// Without troop data the proficiency counts as 0, so the caller's formulas fall back on the skill
// alone.
int proficiency(const Troop* troop, int index) {
    return troop ? static_cast<int>(troop->proficiencies[index]) : 0;
}

// Sums two components of one noise sample whose inputs all move with t, so the result drifts with
// time and can take either sign.
float wobble(float scale, float t) {
    const qorVector n = noise_3d(scale, {t, t + 3.0f, 1.5f * t, 0.0f});
    return n.x + n.y;
}

// The Y term of riding, shared by the three formulas: only a positive excess counts.
float riding_term(float x, float horse_archery) {
    // Horse archery divides the excess: at 0 the factor is 4 / 4 * 1.4 = 1.4, at 4 it is 0.7. A
    // negative x gives 0, which the callers' y >= 0 test still accepts, adding neither spread nor
    // sway.
    return std::max(0.0f, x) * 4.0f / (horse_archery + 4.0f) * 1.4f;
}

} // namespace

// Works out the spread and sway this moment calls for, then eases aim_spread and aim_sway towards
// them. With no ranged weapon in hand, or an idle one, both goals stay 0 and the aim settles back.
void Agent::update_ranged_aim(float frame_time) {
    float target = 0.0f, sway = 0.0f;
    const int kind_index = get_wielded_item_kind(0);
    const Item_kind* kind =
        kind_index >= 0 && kind_index < item_kind_count ? &item_kinds[kind_index] : nullptr;
    // A kind index outside the table gives type -1, which matches no branch, so kind is not
    // dereferenced below.
    const int type = kind ? kind->get_type() : -1;
    if (type == item_type_bow || type == item_type_crossbow || type == item_type_thrown ||
        type == item_type_pistol || type == item_type_musket) {
        Item weapon = get_wielded_item(0);
        weapon.kind = kind_index;
        const Troop* troop = agent_troop(*this);
        const float t = ranged_ready_timer.get_elapsed_time();
        const bool pistol_class = (kind->capabilities & 0x70000) != 0;
        // Turning up to 1 costs nothing; a recent_turn of 1.5 gives r = 0.5.
        const float r = std::max(0.0f, std::fabs(recent_turn) - 1.0f);
        // Accuracy 100 with a multiplier of 1 gives a = 1, and the 0.08 * (1 - a) term below
        // vanishes. Accuracy 75 gives 0.08 * 0.25 = 0.02 more spread.
        const float a = static_cast<float>(weapon.get_accuracy(troop)) * 0.01f * aiming_multiplier;
        const Agent* horse = has_current_battle() ? current_battle().agent_at(horse_id) : nullptr;
        const float v_horse = horse ? std::fabs(horse->speed[1]) : 0.0f;
        const float v_foot = std::hypot(speed[0], speed[1]);
        // Decided by horse_id alone: a rider whose horse can't be found still takes the riding
        // formulas, with a horse speed of 0.
        const bool riding = horse_id != -1;
        const bool airborne = (motion_flags & 1) == 0;
        // Horse archery and riding only count in the saddle.
        const float s23 = riding ? static_cast<float>(skill_of(*this, skill_horse_archery)) : 0.0f;
        const float s24 = riding ? static_cast<float>(skill_of(*this, skill_riding)) : 0.0f;
        // The wobble of the sway follows movement only.
        const auto m = [t] { return wobble(0.7f, t) * 1.9f; };
        const float thrust = static_cast<float>(weapon.get_damage(true));
        const float difficulty = static_cast<float>(weapon.get_difficulty());
        const bool idle = weapon_action_state == 0;

        if (type == item_type_bow && !idle) {
            const float e =
                static_cast<float>(skill_of(*this, skill_power_draw) * 20 + proficiency(troop, 3));
            // The demand of the bow, set against the shooter's e. Thrust 20 and difficulty 3 give
            // 160 + 70 + 30 = 260; with e = 200 the base is (260 + 50 - 200) * 0.00006 = 0.0066,
            // and it reaches 0 once e is 50 above o.
            const float o = thrust * 8.0f + 70.0f + difficulty * 10.0f;
            float base = std::max(0.0f, (o + 50.0f - e) * 0.00006f);
            // -1 marks "no movement penalty"; a branch that applies sets y to 0 or more, and only
            // then are spread and sway raised.
            float y = -1.0f;
            if (riding) {
                const float v = v_horse + (airborne ? 6.0f : 0.0f);
                // The airborne 6 is already in v, so a jump passes this test even on a slow horse.
                // For v = 10, riding 5, horse archery 3 and e = 200: (13 - 10 * 400 * 3 * 0.0004)
                // * 0.008 = 0.0656, and riding_term makes that about 0.052. With horse archery 0
                // the whole reduction drops out.
                if (v > 1.0f)
                    y = riding_term(((v + 3.0f) - (s24 + 5.0f) * (e + 200.0f) * s23 * 0.0004f) * 0.008f, s23);
            } else {
                const float v = v_foot + (airborne ? 2.0f : 0.0f);
                // The + 3 makes the penalty start with a step: at e = 200 the slightest movement
                // costs 3 / 1200 * 70 = 0.175, a speed of 4 about 0.41.
                if (v > 0.0f) y = (v + 3.0f) / (e + 1000.0f) * 50.0f * 1.4f;
            }
            if (y >= 0.0f) {
                base += y;
                sway = y * m();
            }
            // The bow steadies until h0, stays steady until h1 and then tires. A speed factor of 1
            // gives h0 = 1.25 s; e = 200 and o = 260 add 0.7 s, so h1 = 1.95 s. The steady time is
            // at least 0.3 s.
            const float h0 = 1.25f / get_weapon_speed_factor(0, false);
            const float h1 = h0 + std::max(0.3f, (e - 0.5f * o) * 0.01f);
            float s = base;
            if (t < h0) {
                // At t = 0.5 with h0 = 1.25 and e = 200 this adds 0.6 - 0.2 = 0.4; an e of 1000
                // removes the penalty altogether.
                s = base + std::max(0.0f, (h0 - t) / h0 - 0.001f * e);
            } else if (t > h1) {
                // Tiring grows to its full value over 2.5 s past h1. With o = 260, g then reaches
                // 0.156, half of which goes to the spread.
                const float f = std::min(1.0f, 0.4f * (t - h1));
                const float g = f * o * 0.0006f;
                s = base + 0.5f * g;
                sway += std::max(-0.5f, 0.5f * wobble(0.4f, t)) * g;
            }
            s += 0.5f * std::max(0.0f, 100.0f / (e + 100.0f) * r);
            target = std::max(0.0f, s + 0.08f * (1.0f - a));
        } else if (type == item_type_thrown && !idle) {
            const float e =
                static_cast<float>(skill_of(*this, skill_power_throw) * 20 + proficiency(troop, 5));
            // Thrown weapons have no steadying or tiring phase; t only drives their wobble.
            // Difficulty 2 and thrust 30 give (10 + 30 + 30) * 8 = 560, so e = 200 leaves a spread
            // of 360 * 0.00012 = 0.043.
            const float o = (difficulty * 5.0f + thrust + 30.0f) * 8.0f;
            float s = std::max(0.0f, (o - e) * 0.00012f);
            float y = -1.0f;
            if (riding) {
                // Here the horse's own speed must pass 1 before the airborne 6 is added, unlike
                // the bow, so a jump alone brings no penalty.
                if (v_horse > 1.0f) {
                    const float v = v_horse + (airborne ? 6.0f : 0.0f);
                    y = riding_term(((v + 5.0f) - (s24 + 5.0f) * (e + 200.0f) * s23 * 0.0004f) * 0.004f, s23);
                }
            } else {
                const float v = v_foot + (airborne ? 2.0f : 0.0f);
                if (v > 0.0f) y = (v + 3.0f) / (e + 50.0f) * 0.8f * 1.4f;
            }
            if (y >= 0.0f) {
                s += y;
                sway = y * m();
            }
            s += 0.3f * std::max(0.0f, 100.0f / (e + 100.0f) * r);
            // An idle bow or thrown weapon also fails the two tests above, so the types are
            // checked again to keep it out of the crossbow and firearm formulas.
            target = std::max(0.0f, s + 0.08f * (1.0f - a));
        } else if (type != item_type_bow && type != item_type_thrown) {
            const bool firearm_rules = module_settings.use_crossbow_as_firearm != 0;
            int p_int = proficiency(troop, type == item_type_crossbow ? 4 : 6);
            // p is a divisor under the firearm rules, so it must not be 0.
            if (p_int <= 1) p_int = 1;
            const float p = static_cast<float>(p_int);
            // With every round used there is nothing to aim: the goals stay 0 until the weapon is
            // reloaded.
            const bool spent = weapon.get_used_count() >= weapon.get_max_quantity();
            if (!idle && !spent) {
                // The second term is the settling time: it starts at 0.6 and at p = 100 falls by 2
                // a second, so it is gone after 0.3 s.
                float s = std::max(0.0f, (2.0f * thrust + 100.0f - p) * 0.0001f) +
                          std::max(0.0f, 0.6f - 0.01f * (p + 100.0f) * t);
                const float k = pistol_class ? 2.0f : 6.0f;
                float y = -1.0f;
                if (riding) {
                    if (v_horse > 1.0f) {
                        const float v = v_horse + (airborne ? 6.0f : 0.0f);
                        // The + 2 lets the riding skill help even without horse archery, which the
                        // bow and thrown formulas don't allow.
                        y = riding_term(((v + 5.0f) - (s24 + 5.0f) * (s23 + 2.0f) * (p + 150.0f) * 0.0004f) *
                                            0.005f,
                                        s23);
                    }
                } else {
                    const float v = v_foot + (airborne ? 2.0f : 0.0f);
                    // Under the firearm rules speeds up to 0.01 * p are free: p = 100 and v = 4
                    // give 3 * 6 / 100 * 1.4 = 0.25, or 0.084 for the pistol class with k = 2.
                    // Otherwise the + 3 again adds a step at the first movement.
                    if (v > 0.01f)
                        y = firearm_rules
                                ? std::clamp(std::max(0.0f, v - 0.01f * p) * k / p * 1.4f, 0.0f, 1.0f)
                                : (v + 3.0f) / (p + 100.0f) * 3.0f * 1.4f;
                }
                if (y >= 0.0f) {
                    s += y;
                    sway = y * m();
                }
                if (firearm_rules)
                    s += (pistol_class ? 0.2f : 0.65f) * std::max(0.0f, 100.0f / p * r);
                else
                    s += 0.35f * std::max(0.0f, 100.0f / (p + 100.0f) * r);
                // The weight meant to ease the player's enemies compares an agent with itself and so
                // never applies: every agent but a firearm-rules player keeps 0.08.
                float weight = 0.08f;
                if (firearm_rules && current_network_role() == role_single_player && has_current_battle() &&
                    current_battle().player_agent == id)
                    weight = 0.064f;
                target = std::max(0.0f, s + weight * (1.0f - a));
            }
        }
    }

    // The share of the gap closed this frame: a 0.02 s frame closes 2% when idle and 10% in
    // action, doubled when the spread has to grow, so aim is lost faster than it is regained.
    float rate = weapon_action_state != 0 ? frame_time * 5.0f : frame_time;
    if (target > aim_spread) rate *= 2.0f;
    // A long frame could push the rate past 1 and overshoot the goal: 0.2 s * 5 * 2 would be 2.
    rate = std::min(rate, 1.0f);
    aim_spread = target * rate + (1.0f - rate) * aim_spread;
    aim_sway = sway * rate + (1.0f - rate) * aim_sway;
}
