/*
 * Keeps a mounted agent in step with the horse named by its horse_id. set_horse makes or breaks
 * that link, and the functions that need the horse look it up in the current battle on each call.
 * place_rider_on_horse copies the horse's movement direction, from which update_rider_steering
 * measures the twist, and update_riding_posture eases the twist limits before it calls that
 * steering. The couching readiness is kept apart from the twist but watches the same upper-channel
 * action.
 */
#include "program/src/agents/Riding.h"

#include "program/src/agents/Action_codes.h"
#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_scan_table.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Mission_template.h"
#include "program/src/data/Script_variables.h"
#include "program/src/services/Program_context.h"
#include "program/src/shell/Config.h"
#include "qor/core/Engine_log.h"
#include "qor/scene/qorCharacter_proxy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// The parameters are shared state for the trigger check, so both are set before
// check_mission_triggers runs.
void fire_rider_trigger(int event, int rider, int horse) {
    trigger_parameters()[0] = rider;
    trigger_parameters()[1] = horse;
    check_mission_triggers(event);
}

namespace {

constexpr float pi = 3.14159265f;
constexpr float two_pi = 6.28318531f;

// Postures 12-15 keep the pairs as stored, though min exceeds max in three of them: the module's
// action flags decide whether they occur.
constexpr float posture_limits[16][2] = {
    {0.0f, 0.0f},  {-0.5f, 3.1415927f}, {-1.3f, 2.8f}, {-1.5f, 2.5f},   {-3.0f, 1.0f}, {-2.0f, 2.0f},
    {-1.5f, 2.4f}, {-2.0f, 2.0f},       {-2.0f, 2.0f}, {-0.65f, 0.75f}, {-1.3f, 3.0f}, {-2.0f, 2.0f},
    {20.0f, 0.1f}, {0.13f, 4.5f},       {6.0f, 4.0f},  {20.0f, -50.0f},
};

// A group of upper-channel attack actions and the band of twist angles they must stay out of,
// measured from the horse's head. It applies while the look pitch is below pitch_bound: -0.1 asks
// for a downward look, 10.0 admits upward looks too.
struct Attack_zone {
    int codes[8];
    float low, high, pitch_bound;
};
constexpr Attack_zone attack_zones[4] = {
    {{240, 241, 245, 246, 250, 251, 132, 133}, -0.0f, 0.6f, -0.1f},
    {{270, 271, 280, 281, -1, -1, -1, -1}, -1.1f, 1.0f, -0.1f},
    {{275, 276, 285, 286, -1, -1, -1, -1}, -1.16f, 1.5f, -0.1f},
    {{265, 266, -1, -1, -1, -1, -1, -1}, -0.2f, 0.8f, 10.0f},
};

// fmod leaves a value strictly between -2pi and 2pi, so one turn added or taken away is enough.
// The result lies above -pi and reaches up to pi: 4.0 becomes about -2.28.
float wrap_angle(float a) {
    a = std::fmod(a, two_pi);
    if (a > pi)
        a -= two_pi;
    else if (a <= -pi)
        a += two_pi;
    return a;
}

// Null for a rider without a horse and outside a battle, so callers test the result.
Agent* horse_of(const Agent& agent) {
    if (agent.horse_id == -1 || !has_current_battle()) return nullptr;
    return current_battle().agent_at(agent.horse_id);
}

bool is_multiplayer() {
    return has_current_battle() && current_battle().is_multiplayer != 0;
}

// The attack under way decides first, and a rate of 0 holds an eased twist where it is. Otherwise
// the wielded item decides: ranged weapons turn at 8, anything else or an empty hand at 12.
float steering_rate(const Agent& rider) {
    const int code = rider.action_channels[upper_channel].action;
    switch (code) {
    case 276:
    case 271:
    case 286:
    case 281:
        return 0.0f;
    case 266:
    case 246:
    case 251:
    case 241:
        return 5.0f;
    case 132:
    case 133:
        return 4.0f;
    default:
        break;
    }
    Item item;
    item.kind = rider.get_wielded_item_kind(0);
    const Item_kind* kind = item.kind >= 0 ? item.get_kind() : nullptr;
    if (kind) {
        const int type = kind->get_type();
        if (type == item_type_bow || type == item_type_crossbow || type == item_type_thrown ||
            type == item_type_pistol || type == item_type_musket)
            return 8.0f;
    }
    return 12.0f;
}

} // namespace

float nearer_angle(float angle, float a, float b) {
    // Measures the shorter way round the circle: from 3.0 to -3.0 the raw difference of 6.0 folds
    // to about 0.28, so -3.0 is nearer to 3.0 than 2.0 is.
    auto distance = [angle](float x) {
        float d = std::fabs(std::fmod(angle - x, two_pi));
        if (d > pi) d = two_pi - d;
        return d;
    };
    return distance(b) < distance(a) ? b : a;
}

bool is_couched_lance_action(int code) {
    return code == act_lancer_ride_4 || code == act_lancer_ride_4_no_shield;
}

void riding_posture_limits(int posture, float& min, float& max) {
    const int p = std::clamp(posture, 0, 15);
    min = posture_limits[p][0];
    max = posture_limits[p][1];
}

void place_rider_on_horse(Agent& rider) {
    const Agent* horse = horse_of(rider);
    if (!horse) return;
    rider.position = horse->position;
    note_agent_scan_fields(rider);
    rider.position_correction = horse->position_correction;
    rider.correction_budget = horse->correction_budget;
    std::copy(std::begin(horse->coarse_cell), std::end(horse->coarse_cell), rider.coarse_cell);
    // update_rider_steering adds this to movement_dirf to get the body direction, so a rider is
    // placed before it is steered; otherwise the twist would be measured from the horse's earlier
    // heading.
    rider.direction_smoothing = horse->direction_smoothing;
    rider.movement_dir = horse->movement_dir;
    rider.movement_dirf = horse->movement_dirf;
    rider.lean_angle = horse->lean_angle;
    rider.smoothed_velocity = horse->smoothed_velocity;
    note_agent_scan_fields(rider);
    rider.world_velocity = horse->world_velocity;
    rider.ground_face = horse->ground_face;
    rider.speed[0] = horse->speed[0];
    rider.speed[1] = horse->speed[1];
    rider.motion_flags = horse->motion_flags;
    std::copy(std::begin(horse->push_offset), std::end(horse->push_offset), rider.push_offset);
    rider.riding_link_state = horse->riding_link_state;
    if (rider.character_proxy) {
        qorVector at = horse->position;
        at.z += 2.6f;
        rider.character_proxy->set_position(at);
    }
}

void update_couch_readiness(Agent& rider, float dt) {
    float r = rider.couch_readiness;
    int mode = 0;
    if (rider.controller != controller_ai && !is_multiplayer()) mode = config.lance_control;
    // Here readiness grows by itself at 0.15 a second and switches the mode on above 0.9, six
    // seconds from empty. This serves AI riders and, in single player, a lance_control of 0.
    if (rider.controller == controller_ai || (!is_multiplayer() && mode == 0)) {
        r = std::clamp(r + 0.15f * dt, 0.0f, 1.0f);
        if (r > 0.9f) rider.couched_lance_mode = 1;
    } else {
        // Multiplayer leaves mode at 0, so e is 1 there. With mode 1 the readiness fills twice as
        // fast and drains at half the rate.
        const float e = mode == 1 ? 2.0f : 1.0f;
        const Agent* horse = horse_of(rider);
        const int horse_code = horse ? horse->action_channels[lower_channel].action : -1;
        if ((horse_code == 560 || horse_code == 561) && r > 0.0f) r = 0.0f;
        if (is_couched_lance_action(rider.action_channels[upper_channel].action)) {
            // With e at 1, couching from a full 1.0 drops to 0.89 in one call, as this step is not
            // scaled by dt; from there 0.23 a second empties it in just under four seconds.
            if (r > 0.9f)
                r -= 0.11f / e;
            else
                r -= 0.23f * dt / e;
        } else {
            r += 0.15f * dt * e;
        }
        r = std::clamp(r, 0.0f, 1.0f);
    }
    rider.couch_readiness = r;
    // Used-up readiness ends the couching mode, but a client leaves the mode alone.
    if (current_network_role() != role_client && r < 0.01f) rider.couched_lance_mode = 0;
}

void update_riding_posture(Agent& rider, float dt) {
    const Action_channel& upper = rider.action_channels[upper_channel];
    rider.riding_posture = 0;
    // The posture is the four-bit field at bits 12 to 15: held flags of 0x3000 give posture 3,
    // with limits -1.5 and 2.5.
    if (upper.action >= 0 && rider.horse_id != -1)
        rider.riding_posture = static_cast<int>((upper.held_flags >> 12) & 0xf);
    float min = 0.0f, max = 0.0f;
    riding_posture_limits(rider.riding_posture, min, max);
    // The limits drift to the posture's pair instead of jumping: with dt 0.05 a tenth of the gap
    // closes per call. The steering then clamps against these eased values, not the table's.
    rider.twist_min += (min - rider.twist_min) * 2.0f * dt;
    rider.twist_max += (max - rider.twist_max) * 2.0f * dt;
    update_rider_steering(rider, dt);
}

void update_rider_steering(Agent& rider, float dt) {
    const float body = rider.movement_dirf + rider.direction_smoothing;
    const float look = rider.control.look_dirf + rider.look_yaw_smoothing;
    const float pitch = rider.control.look_dir.z + rider.look_pitch_smoothing;
    float t = wrap_angle(look - body);
    bool outside = false;
    // The range is half open, and an empty or inverted pair contains no angle at all. Once posture
    // 0 has settled at 0 and 0, the target is therefore 0 and the body turns back to the front.
    if (!(t >= rider.twist_min && t < rider.twist_max)) {
        t = nearer_angle(t, rider.twist_min, rider.twist_max);
        outside = true;
    }
    const int code = rider.action_channels[upper_channel].action;
    if (const Agent* horse = horse_of(rider))
        for (const Attack_zone& zone : attack_zones) {
            if (std::find(std::begin(zone.codes), std::end(zone.codes), code) == std::end(zone.codes))
                continue;
            if (!(pitch < zone.pitch_bound)) break;
            // The band turns with the horse's head: a head_turn of 0.2 moves the first zone to 0.2
            // to 0.8, and a target of 0.5 goes to 0.8. This comes after the twist limits, so the
            // zone has the last word.
            const float low = zone.low + horse->head_turn, high = zone.high + horse->head_turn;
            if (low < t && t < high) {
                // By the sign of t, not by the nearer edge.
                t = t <= 0.0f ? low : high;
                outside = true;
            }
            break;
        }
    // Inside the limits the twist follows the look exactly. Once it has been held back, or the
    // lance is couched, it eases until it is within 0.01 of the target; otherwise the body would
    // snap when the look returns to the allowed range.
    if (is_couched_lance_action(code) || outside) {
        rider.steering_catch_up = 1;
    } else if (rider.steering_catch_up == 0) {
        rider.rider_steering = wrap_angle(t);
        return;
    }
    const float rate = steering_rate(rider);
    // The step is proportional to the gap, but the cap takes over beyond a gap of 0.25. At rate 12
    // and dt 0.02 a gap of 1.0 moves 0.096 and a gap of 0.1 moves 0.038.
    const float limit = dt * rate * 0.4f;
    const float blend = std::min(rate * 1.6f * dt, 1.0f);
    rider.rider_steering += std::clamp((t - rider.rider_steering) * blend, -limit, limit);
    if (rider.steering_catch_up && std::fabs(t - rider.rider_steering) < 0.01f) rider.steering_catch_up = 0;
    rider.rider_steering = wrap_angle(rider.rider_steering);
}

// A refused horse leaves the rider untouched. Otherwise the cells are copied even if the link is
// unchanged, so cells must point at three values.
bool set_horse(Agent& rider, int h, const int cells[3]) {
    Battle_context* battle = has_current_battle() ? &current_battle() : nullptr;
    if (h != -1) {
        const Agent* horse = battle ? battle->agent_at(h) : nullptr;
        if (!horse || !horse->is_horse_agent()) {
            char line[128];
            std::snprintf(line, sizeof line,
                          "\nWARNING: rider link to agent %d that is not a horse dropped\n", h);
            Engine_log.write_c_string(line);
            return false;
        }
    }
    if (rider.horse_id != h) {
        // This has to run while horse_id still names the old horse, whose movement flags would
        // otherwise keep the rider's last commands.
        if (Agent* previous = horse_of(rider)) previous->control.movement_flags = 0;
        const bool human = rider.is_human();
        if (human) {
            // The triggers fire before the link changes, while the rider still has its old
            // horse_id. Going straight from one horse to another fires neither.
            if (rider.horse_id == -1 && h != -1)
                fire_rider_trigger(-55, rider.id, h);
            else if (h == -1)
                fire_rider_trigger(-56, rider.id, rider.horse_id);
        }
        rider.horse_id = h;
        if (human) {
            // No local slot (-1) must not match an agent without a player (player_no -1).
            const int slot = program_context().session().local_player_slot();
            const bool local =
                (battle && battle->player_agent == rider.id) || (slot >= 0 && rider.player_no == slot);
            if (local) program_context().battle_mission().clear_camera_smoothing();
            rider.weapon_action_state = 0;
            if (rider.life_state == life_alive) {
                rider.set_action(upper_channel, -33);
                rider.set_action(lower_channel, h == -1 ? act_dismount_horse : 140);
                rider.rider_steering = 0.0f;
                rider.label_dirty = 1;
            }
        }
    }
    std::copy(cells, cells + 3, rider.coarse_cell);
    return true;
}
