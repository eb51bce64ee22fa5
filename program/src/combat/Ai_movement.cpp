// The movement keys of the AI's think step: eight-way walking with hysteresis, the stop and the
// short step back at the opponent, the rider's turn and speed keys, and the crouch of front-rank
// soldiers in formation.
#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_grid.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/combat/Ai_targets.h"
#include "program/src/combat/Ai_think.h"
#include "program/src/combat/Team.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Script_variables.h"
#include "qor/core/Module_settings.h"
#include "qor/scene/qorBody_part.h"

#include <algorithm>
#include <cmath>

namespace {

// Hysteresis bits of the think movement word.
constexpr std::int32_t moving = 0x1;
// The direction bits live beside the moving bit in one word, so clearing the whole word on arrival
// also forgets which direction was held.
constexpr std::int32_t going_forward = 0x2;
constexpr std::int32_t going_backward = 0x4;
constexpr std::int32_t stepping_right = 0x8;
constexpr std::int32_t stepping_left = 0x10;

// Keeps a direction held down to 0.35 once pressed; a fresh press needs more than 0.45.
bool holds(std::int32_t word, std::int32_t bit, float value) {
    // The two thresholds keep the keys from flickering near a diagonal. A component of 0.40 keeps
    // a key that was already down but does not press a new one, and once it drops to 0.35 the key
    // is let go.
    return value > ((word & bit) ? 0.35f : 0.45f);
}

// Looks for an ally on foot within 1 m, in three dimensions, who stands more than 0.2 m behind the
// movement direction. Riders and horses are passed over. walk() asks this before it steps back, so
// that the agent does not back into a friend.
bool ally_stands_behind(const Agent& agent) {
    const Agent_grid& grid = current_battle().agent_grid;
    Agent_grid_query query;
    if (!grid.begin_query(agent.position.x, agent.position.y, 1.0f, query)) return false;
    do {
        const Agent& other = *query.agent();
        if (&other == &agent || other.horse_id != -1 || other.is_horse_agent() || !agent.is_ally_of(other))
            continue;
        const qorVector offset = other.position.subtract(agent.position);
        if (offset.x * offset.x + offset.y * offset.y + offset.z * offset.z <= 1.0f &&
            dot_product(agent.movement_dir, offset) < -0.2f)
            return true;
    } while (grid.next_in_query(query));
    return false;
}

// The direction is flattened before it is normalized, so a tilted scripted frame still gives a
// level facing, and the old w is carried over unchanged.
void face_scripted_direction(Agent& agent) {
    qorVector forward = agent.ai.scripted_destination_frame.y_axis;
    forward.z = 0.0f;
    forward.normalize();
    forward.w = agent.ai.desired_direction.w;
    agent.ai.desired_direction = forward;
}

// Splits the way to the steering point into a forward and a sideways part relative to the desired
// facing, then turns each part into a key. The facing itself is not altered while walking, so an
// agent can sidestep or back away while it looks elsewhere.
void walk(Agent& agent, Think_step& step) {
    Agent_ai& ai = agent.ai;
    std::int32_t& word = ai.think_movement;
    std::int32_t& keys = ai.control.movement_flags;
    qorVector a{ai.desired_direction.x, ai.desired_direction.y, 0.0f, 0.0f};
    if (a.x * a.x + a.y * a.y > 1e-12f)
        a.normalize();
    else
        a = {0.0f, 1.0f, 0.0f, 0.0f};
    const float mx = step.steer.x - agent.position.x;
    const float my = step.steer.y - agent.position.y;
    // With a facing of (0, 1), s equals mx and f equals my, so positive s is to the right and
    // positive f is ahead. Both are then scaled to unit length, which makes the thresholds in
    // holds() independent of distance.
    float s = mx * a.y - my * a.x;
    float f = mx * a.x + my * a.y;
    const float dist = std::hypot(s, f);
    if (dist > 0.0f) {
        s /= dist;
        f /= dist;
    }
    // Starting needs more distance than carrying on, so an agent at the edge of its goal does not
    // jitter. Without a path and with an arrival distance of 1.0, it sets off beyond 0.9 and stops
    // at 0.6.
    const float start = ai.path_valid ? 0.2f : 0.9f * ai.arrival_distance;
    const float stop = ai.path_valid ? 0.1f : 0.6f * ai.arrival_distance;
    if ((word & moving) ? dist > stop : dist > start) {
        float so = 0.0f;
        float fo = 0.0f;
        if (holds(word, going_forward, f)) {
            word |= going_forward;
            keys |= 0x1;
            fo = 1.0f;
            // Each step with the forward key down restarts this timer, so when the agent stops it
            // tells how long ago it last advanced.
            ai.forward_step_timer.restart();
        } else if (holds(word, going_backward, -f)) {
            word |= going_backward;
            keys |= 0x2;
            fo = -1.0f;
        } else {
            word &= ~(going_forward | going_backward);
        }
        if (holds(word, stepping_right, s)) {
            word |= stepping_right;
            keys |= 0x4;
            so = 1.0f;
        } else if (holds(word, stepping_left, -s)) {
            word |= stepping_left;
            keys |= 0x8;
            so = -1.0f;
        } else {
            word &= ~(stepping_right | stepping_left);
        }
        word |= moving;
        // Two keys together give a vector of length 1.41, so it is brought back to unit length
        // before the comparison with the wanted direction.
        const float n = std::hypot(so, fo);
        if (n > 0.0f) {
            so /= n;
            fo /= n;
        }
        // This is the sine of the angle between the pressed direction and the true one, positive
        // when the goal lies further to the right. With f = 0.95 and s = 0.31 only forward is
        // pressed and the value is 0.31.
        step.turn_value = s * fo - so * f;
    } else {
        if (step.engaging && (ai.goal_kind & 0x2) && ai.goal_agent == ai.fight_target && dist < stop) {
            // Just closed in, or stood for a long while: a short step back unless a friend is there.
            const float since_forward = ai.forward_step_timer.get_elapsed_time();
            if ((since_forward < 3.0f || since_forward > 20.0f) && !ally_stands_behind(agent)) {
                keys |= 0x2;
                // Restarting after a long stand puts the timer back under 3 seconds, so the
                // stepping back can go on for a few seconds instead of a single think step.
                if (since_forward > 20.0f) ai.forward_step_timer.restart();
            }
        }
        word = 0;
    }
    if (word == 0) {
        if (ai.scripted_mode != 0 && !step.engaging) face_scripted_direction(agent);
        if (ai.destination_trigger) {
            // Cleared before the triggers run, so one arrival fires them once and a value set by a
            // trigger is not wiped afterwards.
            ai.destination_trigger = 0;
            trigger_parameters[0] = agent.id;
            check_mission_triggers(-72);
        }
    }
    if (!((ai.goal_kind & 0x20) && ai.speed_limit > 2.6f)) keys |= 0x100;
}

// The key is pressed only if the angle still exceeds 0.1 after the present yaw rate is taken off,
// which eases off before the turn overshoots. An angle of 0.3 with a yaw rate of 0.1 presses the
// key; with a yaw rate of 0.25 it does not.
void press_turn(std::int32_t& keys, float angle, float yaw_rate) {
    if (angle > 0.1f && angle - yaw_rate > 0.1f) keys |= ai_horse_turn_anticlockwise;
    if (angle < -0.1f && angle - yaw_rate < -0.1f) keys |= ai_horse_turn_clockwise;
}

void ride(Agent& agent, Think_step& step) {
    Agent_ai& ai = agent.ai;
    std::int32_t& keys = ai.control.movement_flags;
    const Agent* mount = &agent;
    if (agent.horse_id != -1)
        if (const Agent* horse = ai_agent_at(agent.horse_id)) mount = horse;
    // Distance, and with it speed, is measured to the final goal when there is a path, while the
    // turn below aims at the steering point. A near corner on the route therefore does not slow
    // the horse by its closeness.
    const qorVector p = ai.path_valid ? ai.goal_position : step.steer;
    const float d = p.subtract(agent.position).length();
    const float start = ai.path_valid ? 3.0f : 1.2f * ai.arrival_distance;
    const float stop = ai.path_valid ? 2.0f : 0.8f * ai.arrival_distance;
    if (ai.think_movement != 0 ? d > stop : d > start) {
        ai.think_movement = 1;
        const float angle = signed_angle_2d(agent.movement_dir, step.steer.subtract(agent.position));
        // The wanted speed falls with distance but not below 1: at 10 m it is 6.8, or the speed
        // limit if that is lower.
        float wanted = 0.68f * d < 1.0f ? 1.0f : std::min(0.68f * d, ai.speed_limit);
        const float g = ai.goal_velocity.length();
        if (g > wanted && dot_product(ai.goal_velocity, p.subtract(agent.position)) > 0.1f)
            wanted = g + 0.5f * wanted; // keeps up with a goal that runs away
        press_turn(keys, angle, mount->yaw_rate);
        // The slowdown for a turn begins above 0.2 and lasts until the angle is down to 0.1. An
        // angle of 0.5 leaves 0.6 of the speed, and from 1.5 on nothing is left.
        if (std::fabs(angle) > (ai.slow ? 0.1f : 0.2f)) {
            ai.slow = 1;
            wanted *= std::max(0.0f, 0.9f - 0.6f * std::fabs(angle));
        } else {
            ai.slow = 0;
        }
        // The floor of 1.2 keeps the horse moving through sharp turns, since the factor above can
        // reach zero; the speed limit is applied last and wins over the floor.
        ai.desired_speed = std::min(std::max(wanted, 1.2f), ai.speed_limit);
    } else {
        ai.think_movement = 0;
        ai.desired_speed = 0.0f;
        if (ai.scripted_mode != 0 && !step.engaging)
            press_turn(keys, signed_angle_2d(agent.movement_dir, ai.scripted_destination_frame.y_axis),
                       mount->yaw_rate);
    }
    // A band of 0.2 on either side of the desired speed presses neither key, and goal bit 0x200
    // holds back the slowing key altogether.
    const float v = mount->speed[1];
    if (v < ai.desired_speed - 0.2f)
        keys |= ai_horse_faster;
    else if (v > ai.desired_speed + 0.2f && (ai.goal_kind & 0x200) == 0)
        keys |= ai_horse_slower;
}

// Walking keys that are already pressed rule out crouching, as does any rank other than 0 or a
// ground face other than the one in the think step.
bool wants_formation_crouch(const Agent& agent, const Think_step& step) {
    const Agent_ai& ai = agent.ai;
    if (agent.horse_id != -1 || !agent.is_human() || !agent.ground_face ||
        agent.ground_face->id != step.terrain_face || ai.formation_rank != 0.0f ||
        (ai.control.movement_flags & 0xf))
        return false;
    if (ai.state != 0 && ai.state != 1 && ai.state != 9) return false;
    const Item_kind* kind = agent.get_wielded_item(0).get_kind();
    if (!kind || (((kind->flags >> 32) & 0x20000u) == 0 && !kind->needs_loading())) return false;
    const Battle_context& battle = current_battle();
    const int record = agent.get_team_record_index();
    if (!battle.team_records || record >= battle.team_record_count) return false;
    const Division* division = battle.team_records[record].division_at(agent.get_division());
    if (!division) return false;
    // An agent that its own division follows is left out, because it leads the movement instead of
    // holding a place.
    if (!(division->movement_order == order_hold ||
          (division->movement_order == order_follow && division->followed_agent != agent.id)))
        return false;
    qorVector place;
    if (!agent.get_formation_position(place)) return false;
    const float dx = place.x - agent.position.x;
    const float dy = place.y - agent.position.y;
    // The limit is on the squared distance, so the agent must be within about 3.16 m of its place:
    // 2 m off on both axes gives 8 and passes, 3 m and 2 m give 13 and fail.
    return dx * dx + dy * dy < 10.0f;
}

} // namespace

// Scripted mode 5 counts as engaging even without a target, while mode 4 rules it out. Otherwise
// movement mode bit 0x2 is needed, which both 2 and 34 contain, together with a living enemy as
// the fight target.
bool is_ai_engaging(const Agent& agent) {
    const Agent_ai& ai = agent.ai;
    if (current_battle().conversation_running || agent.is_horse_agent() || ai.scripted_mode == 4)
        return false;
    if (ai.scripted_mode == 5) return true;
    if ((ai.movement_mode & 0x2) == 0) return false;
    const Agent* target = ai_agent_at(ai.fight_target);
    return target && target->life_state == life_alive && agent.is_enemy_of(*target);
}

// A horse agent without a rider also goes through ride(), which then reads speed and yaw rate from
// the agent itself.
void update_ai_movement_bits(Agent& agent, Think_step& step) {
    if (agent.horse_id == -1 && !agent.is_horse_agent())
        walk(agent, step);
    else
        ride(agent, step);
}

// One toggle action serves for going down and for getting up, so crouch_mode is tested before each
// press. Setting the timer to -2 and waiting for zero keeps two toggles at least two seconds
// apart.
void update_ai_formation_crouch(Agent& agent, const Think_step& step) {
    Agent_ai& ai = agent.ai;
    if (module_settings.can_crouch == 0 || !ai.formation_crouch_allowed) return;
    if (wants_formation_crouch(agent, step)) {
        if (!agent.crouch_mode && ai.crouch_timer.get_elapsed_time() >= 0.0f) {
            ai.immediate_action_flags |= ai_toggle_crouch;
            ai.crouch_timer.reset(-2.0f);
        }
        return;
    }
    if (agent.crouch_mode) {
        // Getting up waits until no walking key is down.
        if ((ai.control.movement_flags & 0xf) == 0 && ai.crouch_timer.get_elapsed_time() >= 0.0f) {
            ai.immediate_action_flags |= ai_toggle_crouch;
            ai.crouch_timer.reset(-2.0f);
        }
    } else {
        // A standing agent with no wish to crouch keeps pushing the timer back, so the wish must
        // last two seconds before it goes down.
        ai.crouch_timer.reset(-2.0f);
    }
}
