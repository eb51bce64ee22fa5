/*
 * Picks action codes for an agent's legs, and in some poses for the upper channel, from its speed,
 * turn and weapon. update_gait sorts the agents: horses are skipped, riders follow their horse
 * through update_riding_actions, and the rest hand a local velocity to update_gait_action. That
 * step starts from the gait kept in the low three bits of walk_state, so its result depends on the
 * call before, and it either sets a moving or turning code itself or falls back to
 * play_stand_action.
 */
#include "program/src/agents/Gait_actions.h"

#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_animation.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/data/Action_set.h"
#include "program/src/data/Flag_bits.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Skill_numbers.h"
#include "program/src/data/Troop.h"
#include "qor/core/Module_settings.h"
#include "qor/render/qorSkeleton_model.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorSkeleton.h"

#include <algorithm>
#include <cmath>

namespace {

// Neighbouring bands overlap so that a speed near a border does not flip the gait back and forth:
// at 0.28 a standing agent stays standing (under 0.3) and a walking one keeps walking (over 0.27).
constexpr float band_low[3] = {-10000.0f, 0.27f, 2.27f};
constexpr float band_high[3] = {0.3f, 2.32f, 10000.08f};
constexpr int code_crouch_to_stand = 124;

bool is_player_agent(const Agent& agent) {
    return has_current_battle() && current_battle().player_agent == agent.id;
}

const Item_kind* right_hand_kind(const Agent& agent) {
    Item item;
    item.kind = agent.get_wielded_item_kind(0);
    return item.kind >= 0 ? item.get_kind() : nullptr;
}

// While this holds, play_stand_action puts its pose on the upper channel, so the rise still
// playing on the lower channel is not replaced.
bool crouch_rising(const Agent& agent) {
    const Action_channel& lower = agent.action_channels[lower_channel];
    return lower.action == code_crouch_to_stand && lower.progress < 0.99f;
}

// Which way the upper channel's animation turns the hips: -1, 0 or +1.
int hips_direction(const Agent& agent) {
    const Action_channel& upper = agent.action_channels[upper_channel];
    if (upper.action < 0 || upper.anim_variant < 0 || !agent.action_set) return 0;
    qorSkeleton* skeleton = agent_body_skeleton(agent);
    if (!skeleton || skeleton->channel_count() < 2 || !(skeleton->channels[1].weight > 0.05f)) return 0;
    if (upper.action >= agent.action_set->count) return 0;
    const Animation_action& action = agent.action_set->actions[upper.action];
    if (upper.anim_variant >= action.sequence_count) return 0;
    const Action_sequence& entry = action.sequences[upper.anim_variant];
    qorFrame frame;
    skeleton->compute_bone_frame_from_animation(
        frame, entry.animation,
        {static_cast<std::int32_t>(entry.start_frame), static_cast<std::int32_t>(entry.end_frame)}, 0,
        skeleton->channels[1].progress);
    const float length = std::hypot(frame.y_axis.x, frame.y_axis.y);
    if (!(length > 1e-6f)) return 0;
    // Angle of the flattened y axis from +y, in radians; past 0.5, about 29 degrees, the hips
    // count as turned. An axis along (-1, 1) gives 0.785 and so -1.
    const float a = std::atan2(-frame.y_axis.x / length, frame.y_axis.y / length);
    if (a > 0.5f) return -1;
    if (a < -0.5f) return 1;
    return 0;
}

void update_hips(Agent& agent) {
    const int b = hips_direction(agent);
    // Moves a single step at a time with more than 0.45 on the timer between steps, so going from
    // -1 to 1 passes through 0 and a brief swing of the upper body does not jerk the legs.
    if (b != agent.hips_turn && agent.hips_timer.get_elapsed_time() > 0.45f) {
        agent.hips_turn += b > agent.hips_turn ? 1 : -1;
        agent.hips_timer.restart();
    }
}

} // namespace

// One call can cross several bands: from 0 at speed 3.0 the result is 2, since 3.0 is over both
// 0.3 and 2.32. The clamp keeps the band index in range whatever gait was stored.
int move_gait_through_bands(int gait, float speed) {
    int n = std::clamp(gait, 0, 2);
    while (n < 2 && speed > band_high[n])
        ++n;
    while (n > 0 && speed < band_low[n])
        --n;
    return n;
}

// The borders lie where one component is twice the other: (1, 3) is forward because 1 < 1.5, (1,
// 1) is forward right because 0.5 < 1, and (3, 1) is right. A zero vector fails each test and
// comes out as dir_left.
Gait_direction gait_direction(float x, float y) {
    const float ax = std::fabs(x);
    if (ax < std::fabs(y) * 0.5f) return y > 0.0f ? dir_forward : dir_backward;
    if (ax * 0.5f < y) return x > 0.0f ? dir_forward_right : dir_forward_left;
    if (ax * 0.5f < -y) return x > 0.0f ? dir_backward_right : dir_backward_left;
    return x > 0.0f ? dir_right : dir_left;
}

// Each direction has a block of six codes, 26 to 73 for runs and 74 to 121 for walks. Running
// right with column 2 swaps to offset 3 and gives 26 + 36 + 3 = 65.
int gait_action_code(int gait, Gait_direction direction, int column, int walk_action) {
    // Walk rows are ordered differently from the run rows.
    static constexpr int walk_row[8] = {0, 4, 5, 1, 7, 6, 2, 3};
    // Staff and great weapon swap places in the sideways run rows and in every walk row but
    // straight forward and back.
    const bool swapped = gait == gait_run ? direction == dir_right || direction == dir_left
                                          : direction != dir_forward && direction != dir_backward;
    int offset = column;
    if (column == column_hips_minus)
        offset = 5;
    else if (column == column_hips_plus)
        offset = 4;
    else if (swapped && column >= 2)
        offset = 5 - column;
    if (gait == gait_run) return 26 + 6 * static_cast<int>(direction) + offset;
    // Stands in for code 74, so an agent's own walk shows only going straight forward with stance
    // 0.
    if (direction == dir_forward && offset == 0) return walk_action;
    return 74 + 6 * walk_row[direction] + offset;
}

int riding_code_for_horse_action(int horse_code) {
    switch (horse_code) {
    case 554:
        return 126;
    case 555:
        return 129;
    case 556:
        return 130;
    case 557:
        return 131;
    case 559:
        return 134;
    case 560:
        return 136;
    case 561:
        return 137;
    case 562:
        return 138;
    case 563:
        return 139;
    // Horse codes not listed, 558 among them, still give the rider a leg action.
    default:
        return 125;
    }
}

bool is_nonzero_vector2(const float* v) {
    return v[0] != 0.0f || v[1] != 0.0f;
}

// The order of the tests matters: a polearm with nothing in the second hand is 2 even if it has
// the both-hands flag, and only with that hand filled does it reach the tests for 3 and 1.
int get_weapon_stance(const Agent& agent) {
    const Item_kind* kind = right_hand_kind(agent);
    if (!kind) return 0;
    const int type = kind->get_type();
    if (type == item_type_polearm && agent.get_wielded_item_kind(1) < 0) return 2;
    const std::uint64_t second_capabilities = kind->capabilities >> 32;
    if ((type == item_type_crossbow || type == item_type_musket) && (second_capabilities & 0x70) == 0)
        return 2;
    if ((type == item_type_one_handed || type == item_type_two_handed || type == item_type_polearm) &&
        (kind->flags & item_flag_both_hands_grip) != 0)
        return 3;
    return 1;
}

void play_stand_action(Agent& agent) {
    // Comes before the early return, so the turn rate is updated even for agents whose legs are
    // left alone.
    agent.control.update_turn_rate(agent.control.look_dirf);
    if ((agent.action_channels[lower_channel].held_flags & 0xfff) != 0 || agent.horse_id != -1 ||
        agent.is_horse_agent())
        return;
    const bool crouched = agent.crouch_mode != 0;
    int code = 0;
    switch (get_weapon_stance(agent)) {
    case 1:
        code = crouched ? 467 : 8;
        break;
    case 3:
        code = crouched ? 468 : 9;
        break;
    case 2: {
        const Item_kind* kind = right_hand_kind(agent);
        if (kind && kind->get_type() == item_type_crossbow)
            code = crouched ? 470 : 11;
        else if (crouched && kind && ((kind->flags >> 32) & 0x20000) != 0 && agent.control.turn_rate < 0.01f)
            code = 476;
        else
            code = crouched ? 469 : 10;
        break;
    }
    default: {
        const bool battle = has_current_battle();
        bool armed_look = (agent.ai.alarm_flags & 1) != 0;
        if (!armed_look && battle && current_battle().is_multiplayer) armed_look = true;
        // is_player_agent is true only when a battle exists, so current_battle() needs no further
        // check here.
        if (!armed_look && is_player_agent(agent))
            armed_look = current_battle().template_has_flag_2() || (current_battle().mission_flags & 1) != 0;
        code = crouched ? 466 : (armed_look ? 7 : agent.stand_action);
    }
    }
    agent.set_action(crouched || crouch_rising(agent) ? upper_channel : lower_channel, code);
}

void update_gait_action(Agent& agent, const qorVector& v, float turn) {
    const int stance = get_weapon_stance(agent);
    const float s = std::hypot(v.x, v.y);
    const float desired = std::hypot(agent.desired_speed[0], agent.desired_speed[1]);
    float nominal = agent.scale;

    int n = move_gait_through_bands(agent.walk_state & 7, s);
    // Starts the run before the speed reaches the running band, provided the wanted speed is a
    // running one and points roughly the way the agent already moves.
    if (n == gait_walk && desired > 2.32f &&
        (v.x * agent.desired_speed[0] + v.y * agent.desired_speed[1]) / (s * desired + 0.001f) > 0.1f)
        n = gait_run;
    // Overrides the banded gait. An agent rising from a crouch stays here only while completely
    // still; any movement lets it walk or run at once.
    if (module_settings.can_crouch != 0 &&
        (agent.crouch_mode != 0 || (crouch_rising(agent) && v.x == 0.0f && v.y == 0.0f)))
        n = gait_crouch;

    update_hips(agent);
    const int column = agent.hips_turn < 0   ? column_hips_minus
                       : agent.hips_turn > 0 ? column_hips_plus
                                             : stance;

    if (n == gait_run || n == gait_walk) {
        if (n == gait_run) {
            int skill = 0;
            if (current_game && agent.troop_no >= 0 && agent.troop_no < current_game->troop_count)
                skill = current_game->troops[agent.troop_no].get_skill_level(skill_athletics);
            // Athletics 0 gives 2.1 times the scale and 10 gives 2.8; moving backward lowers that
            // to 70 percent.
            nominal = (static_cast<float>(skill) + 30.0f) * agent.scale * 2.1f / 30.0f;
            if (v.y < -0.1f) nominal *= 0.7f;
        } else {
            nominal = agent.scale * 1.5f;
        }
        agent.set_action(lower_channel,
                         gait_action_code(n, gait_direction(v.x, v.y), column, agent.walk_action));
    } else if (n == gait_crouch || (agent.control.instant_turn != 0 && is_player_agent(agent))) {
        play_stand_action(agent);
    } else if (turn < -0.01f) {
        // Turning on the spot has a pair of codes per stance, from 12 and 13 for stance 0 up to 18
        // and 19 for stance 3.
        agent.set_action(lower_channel, 12 + 2 * stance);
    } else if (turn > 0.01f) {
        agent.set_action(lower_channel, 13 + 2 * stance);
    } else {
        play_stand_action(agent);
    }

    // A zero nominal speed (scale 0) reads as not moving rather than dividing by zero.
    const float ratio = nominal > 0.0f ? std::min(s / nominal, 1.8f) : 0.0f;
    agent.gait_speed_ratio = ratio;
    // Ties the step rate to the speed: half the nominal speed gives a cycle of 2, and the 1.8 cap
    // keeps it from going below about 0.56.
    agent.action_channels[lower_channel].cycle_duration = ratio > 0.001f ? 1.0f / ratio : 1.0f;
    // The crouch gait is -1 and would set every bit, so it is not stored; the last banded gait
    // stays for when the crouch ends.
    if (n >= 0) agent.walk_state = (agent.walk_state & ~7) | n;
}

void update_riding_actions(Agent& agent) {
    if (agent.horse_id == -1 || !has_current_battle()) return;
    Agent* horse = current_battle().agent_at(agent.horse_id);
    if (!horse) return;
    const int horse_code = horse->action_channels[lower_channel].action;
    agent.set_action(lower_channel, riding_code_for_horse_action(horse_code));
    const Item_kind* kind = right_hand_kind(agent);
    // Without a couchable weapon the upper channel and couched_lance_mode stay as they were.
    if (!kind || (kind->flags & item_flag_couchable) == 0) return;
    if (agent.couched_lance_mode != 0 && horse->speed[1] > 6.5f) {
        const bool shield = agent.get_wielded_item_kind(1) >= 0 && agent.two_handed == 0;
        agent.set_action(upper_channel, shield ? 132 : 133);
    } else {
        agent.set_action(upper_channel, horse_code == 553 ? 142 : 127);
        // Slowing to 6.5 or less ends the couch itself and not just its pose, so regaining speed
        // does not bring it back here.
        agent.couched_lance_mode = 0;
    }
}

void update_gait(Agent& agent) {
    if (agent.is_horse_agent()) return;
    if (agent.horse_id != -1) {
        update_riding_actions(agent);
        return;
    }
    qorVector v;
    if (is_player_agent(agent)) {
        v = {agent.speed[0], agent.speed[1], 0.0f, 0.0f};
    } else {
        // gait_direction reads x as sideways and y as forward, so the velocity must first be
        // turned into the agent's movement frame.
        v = agent.movement_frame.rotate_to_local(agent.client_velocity);
        // Also refuses a velocity that is not a number.
        if (!(v.x + v.y + v.z < 1000.0f)) return;
    }
    update_gait_action(agent, v, agent.smoothed_turn);
}
