/*
 * Turns an agent's input, load, ground and surroundings into the planar velocity it strives for,
 * in two stages. gather_target_velocity_input copies what the formula needs from the agent, its
 * troop, the module settings and the current battle into one struct, and compute_target_velocity
 * works from that struct alone. The input direction is scaled first; its length then competes with
 * two ceilings, one from water or rain and one from slope and footing, and the smallest wins.
 * Attribute, skill and weight multiply the result last.
 */
#include "program/src/agents/Target_velocity.h"

#include "program/src/agents/Action_codes.h"
#include "program/src/agents/Agent.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Troop.h"
#include "qor/core/Module_settings.h"
#include "qor/scene/qorBody_part.h"

#include <algorithm>
#include <cmath>

namespace {

bool is_ranged_item_type(int type) {
    return type == 8 || type == 9 || type == 10 || type == 16 || type == 17;
}

// Upper-channel codes that, with a ranged item in the right hand, cut the backward component to
// 0.6.
bool is_ranged_hold_action(int code) {
    switch (code) {
    case 178:
    case 182:
    case 186:
    case 187:
    case 188:
    case 189:
    case 190:
    case 191:
    case 192:
    case 193:
    case 194:
    case 197:
    case 471:
        return true;
    default:
        return false;
    }
}

// d turned into the world, then along the ground plane; its z says uphill or downhill.
float slope_along(const Target_velocity_input& in, const float d[2]) {
    // n x (w x n) is w with its part along n removed. With n = (0.6, 0, 0.8) and w = (1, 0, 0) it
    // gives (0.64, 0, -0.48), normalized z -0.6: downhill. No input, or a direction along the
    // normal, counts as level.
    qorVector w = in.side_axis.scaled(d[0]).add(in.forward_axis.scaled(d[1]));
    w.w = 0.0f;
    if (w.normalize() <= 0.0f) return 0.0f;
    const qorVector& n = in.ground_normal;
    qorVector p = cross_product(n, cross_product(w, n));
    if (p.normalize() <= 0.0f) return 0.0f;
    return p.z;
}

} // namespace

void read_ground(const qorBody_part* face, qorVector& normal, std::uint32_t& flags) {
    normal = {0.0f, 0.0f, 1.0f, 0.0f};
    flags = 0;
    if (!face) return;
    // Taken before the type test, so a part that is no face still passes on its flags.
    flags = face->flags;
    if (face->get_type() == body_part_face) {
        const qorVector& n = static_cast<const qorQuad*>(face)->normal;
        // A non-finite or nearly zero normal would spoil the slope, so straight up stays in its
        // place.
        if (std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z) && n.length_squared() > 0.5f)
            normal = {n.x, n.y, n.z, 0.0f};
    }
}

void compute_input_direction(const Target_velocity_input& in, float out[2]) {
    float x = static_cast<float>(in.strafe_state);
    float y = static_cast<float>(in.acceleration_state);
    // Unit length keeps diagonals from being faster: (1, 1) becomes about (0.71, 0.71).
    const float length = std::sqrt(x * x + y * y);
    if (length > 0.0f) {
        x /= length;
        y /= length;
    }
    // The bonus reaches its limit of 0.3 at proficiency 200; at 100 it is 0.15, so reloading
    // forward runs at 0.75.
    const float reload = std::min(0.0015f * in.reload_proficiency, 0.3f);
    float f = 1.0f;
    // Backward input, diagonals included, starts from 0.75 and takes at most one further factor,
    // in the order aim, reload, walk.
    if (y < -0.1f) {
        f = 0.75f;
        if (in.ranged_aim)
            f *= 0.7f;
        else if (in.has_reload_item)
            f *= 0.7f + reload;
        else if (in.walk_mode)
            f *= 0.7f;
    } else if (in.ranged_aim) {
        f = 0.6f;
    } else if (in.has_reload_item) {
        f = 0.6f + reload;
    } else if (in.walk_mode) {
        f = 0.6f;
    } else if (in.strafe_state != 0) {
        f = 0.85f;
    }
    out[0] = x * f;
    out[1] = y * f;
}

void compute_target_velocity(const Target_velocity_input& in, float out[2]) {
    float u = 1.0f;
    if (in.sprinting && in.sprint_elapsed > 0.0f) u = std::min(1.0f + 0.2f * in.sprint_elapsed, 1.2f);
    const float f = in.fleeing ? 1.1f : 1.0f;
    float wf = 1.0f;
    // Water hides rain; its factor falls by half per unit of depth and stops at 0.4 from depth 1.2
    // on.
    if (in.in_water)
        wf = std::max(1.0f - in.water_depth * 0.5f, 0.4f);
    else if (in.rain)
        wf = 0.9f;
    // Water and rain enter only this ceiling, not d: walking forward at 0.6 in rain (0.9) is no
    // slower than in dry weather.
    float q = f * wf * u * in.speed_multiplier;

    float d[2];
    compute_input_direction(in, d);
    const float common = f * u * in.speed_multiplier;
    d[0] *= common;
    d[1] *= common;
    if (in.bow_ready_past_half) d[1] *= 0.8f;
    if (d[1] < 0.0f && in.ranged_backward_slowdown) d[1] *= 0.6f;

    float sf = 1.0f;
    const float s = slope_along(in, d);
    const float nz = in.ground_normal.z;
    if (s > 0.01f) {
        // Uphill, s = 0.5 leaves 0.6. On flagged ground steeper than nz 0.6 a second factor falls
        // from about 1 to 0 at nz 0.3, where flag 0x80000 alone still leaves 0.05.
        sf = 1.0f - 0.8f * s;
        if (nz < 0.6f) {
            if (in.ground_flags & 0x10u)
                sf *= std::max(nz - 0.3f, 0.0f) * 3.3333333f;
            else if (in.ground_flags & 0x80000u)
                sf *= std::max(nz - 0.3f, 0.0f) * 3.3333333f + 0.05f;
        }
    } else if (s < -0.3f) {
        // Gentle descents cost nothing; s = -0.6 leaves 0.7.
        sf = 1.0f + 0.5f * s;
        if (nz < 0.7f && (in.ground_flags & 0x80010u)) sf *= std::max(nz - 0.2f, 0.0f) * 2.0f + 0.05f;
    }
    // The two signs differ: positive footing takes off 0.2 per unit, while negative footing drops
    // at once to about 0.7 and reaches 0 at -1.4.
    if (in.footing > 0.0001f)
        sf *= 1.0f - 0.2f * in.footing;
    else if (in.footing < -0.0001f)
        sf *= std::max(0.5f * in.footing + 0.7f, 0.0f);

    float cap = sf * common;
    if (d[1] < -0.1f) {
        cap *= 0.9f;
        q *= 0.9f;
    }
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    // Without this exit the scale below would divide by zero.
    if (length <= 0.0f) {
        out[0] = out[1] = 0.0f;
        return;
    }
    const float speed = std::min({length, q, cap});
    const float a = static_cast<float>(in.attribute);
    const float sk = static_cast<float>(in.skill);
    const float wt = in.weight;
    // Weight shrinks only the bonus above 0.9. With attribute 10, skill 2 and no weight k is 1.37
    // in the first form and 1.28 in the second; weight 30 lowers the first to 1.135.
    const float k = in.run_faster_with_skills
                        ? ((30.0f / (wt + 30.0f)) * (a + 6.0f * sk + 25.0f) + 90.0f) / 100.0f
                        : ((70.0f / (wt + 70.0f)) * (0.7f * a + 3.0f * sk + 25.0f) + 90.0f) / 100.0f;
    const float scale = speed * 2.5f * k / length;
    // Dividing by length in scale keeps the direction and replaces the magnitude; sideways
    // movement then loses another 5%.
    out[0] = d[0] * scale * 0.95f;
    out[1] = d[1] * scale;
    if (!std::isfinite(out[0]) || !std::isfinite(out[1])) out[0] = out[1] = 0.0f;
}

Target_velocity_input gather_target_velocity_input(const Agent& agent) {
    Target_velocity_input in;
    in.strafe_state = agent.strafe_state;
    in.acceleration_state = agent.acceleration_state;
    in.walk_mode = (agent.control.movement_flags & move_walk) != 0;

    // Without a game or a valid troop number, proficiency, attribute and skill keep their zero
    // defaults.
    const Troop* troop = current_game && agent.troop_no >= 0 && agent.troop_no < current_game->troop_count
                             ? &current_game->troops[agent.troop_no]
                             : nullptr;
    const Action_channel& upper = agent.action_channels[upper_channel];
    const int right_kind = agent.get_wielded_item_kind(0);
    const Item_kind* right =
        right_kind >= 0 && right_kind < item_kind_count ? &item_kinds[right_kind] : nullptr;
    // With the setting off, neither flag is set, so aiming and reloading bring no slowdown of
    // their own in compute_input_direction.
    if (module_settings.can_reload_while_moving != 0) {
        in.ranged_aim = upper.action == 182 || upper.action == 194 || upper.action == 197;
        if (is_reload_action(upper.action) && right) {
            in.has_reload_item = true;
            const int index = right->get_weapon_proficiency(false);
            if (troop && index >= 0 && index < troop_proficiency_count)
                in.reload_proficiency = std::trunc(troop->proficiencies[index]);
        }
    }
    in.sprinting = agent.sprinting != 0;
    in.sprint_elapsed = agent.sprint_timer.get_elapsed_time();
    in.fleeing = agent.ai.state == 15;
    if (has_current_battle()) {
        const Battle_context& battle = current_battle();
        in.in_water = battle.water_level > agent.position.z;
        in.water_depth = battle.water_level - agent.position.z;
        in.rain = battle.raining();
    }
    in.speed_multiplier = agent.speed_multiplier;
    in.bow_ready_past_half = upper.action == 178 && upper.progress > 0.5f;
    in.ranged_backward_slowdown =
        right && is_ranged_item_type(right->get_type()) && is_ranged_hold_action(upper.action);
    in.side_axis = agent.movement_frame.x_axis;
    in.forward_axis = agent.movement_frame.y_axis;
    read_ground(agent.ground_face, in.ground_normal, in.ground_flags);
    in.footing = agent.push_offset[2];
    in.weight = agent.carried_weight;
    // The weapon's extra load grows with its length: weight 2 at length 100 adds 5.
    if (right) in.weight += right->weight * 2.5f * static_cast<float>(right->weapon_length) * 0.01f;
    if (troop) {
        in.attribute = troop->attributes[1];
        in.skill = current_game->get_troop_skill_level(agent.troop_no, 25, false);
    }
    in.run_faster_with_skills = module_settings.can_run_faster_with_skills != 0;
    return in;
}

void compute_desired_velocity(const Agent& agent, float out[2]) {
    compute_target_velocity(gather_target_velocity_input(agent), out);
}
