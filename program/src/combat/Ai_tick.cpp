// The AI tick: three timers spread the decision, the order following and the think step over the
// frames, and the attacks and blocks the think step wants reach the controls only after a reaction
// delay that the troop's level and the combat-AI option set.
#include "program/src/agents/Action_codes.h"
#include "program/src/agents/Agent.h"
#include "program/src/data/Game.h"
#include "program/src/data/Troop.h"
#include "program/src/shell/Config.h"
#include "qor/core/qorClock.h"

#include <cmath>

namespace {

constexpr std::int32_t attack_and_defence_keys = 0x3fe00;
constexpr std::int32_t attack_keys = 0x1e00;
constexpr std::int32_t defence_keys = 0x3e000;
// Seconds between order followings scale with this.
constexpr float order_following_scale = 1.0f;

// The level of the agent's troop, 0 without one.
int troop_level(const Agent& agent) {
    if (!current_game || agent.troop_no < 0 || agent.troop_no >= current_game->troop_count) return -1;
    return current_game->troops[agent.troop_no].level;
}

} // namespace

void Agent::update_ai(float& /*dt*/) {
    ai.immediate_action_flags = 0;
    ai.immediate_movement_flags = 0;
    ai.control.action_flags = 0;
    if (life_state != life_alive) {
        ai.control.movement_flags = 0;
        return;
    }
    if (ai.decision_timer.get_elapsed_time() > ai.decision_interval) {
        ai.decision_timer.restart();
        ai.decision_interval = 5.0f + 2.0f * random_float();
        decide_ai_state();
    }
    if (ai.order_timer.get_elapsed_time() > ai.order_interval) {
        ai.order_random = random_draw();
        follow_orders();
        ai.order_timer.restart();
        ai.order_interval = (random_float() + 0.5f) * order_following_scale;
    }
    if (ai.think_timer.get_elapsed_time() >= ai.think_interval) {
        update_alarm();
        const std::int32_t previous_delayed = ai.delayed_action_flags;
        ai.control.action_flags = 0;
        ai.control.movement_flags = 0;
        ai.delayed_action_flags = 0;
        think(previous_delayed);
        ai.think_timer.restart();
        const int troop = troop_level(*this);
        const float level = static_cast<float>(troop < 0 ? 0 : troop);
        const float option = static_cast<float>(config.reduce_combat_ai);
        ai.think_interval = 0.2f / (level + 10.0f) + 0.05f + 0.02f * option + 0.03f * random_float();
        float delay = 0.1f + 0.1f * option + 0.1f * random_float();
        if (troop >= 0) delay = delay * 40.0f / (level + 30.0f);
        ai.control.movement_flags |= ai.immediate_movement_flags;
        ai.control.action_flags |= ai.immediate_action_flags;
        const std::int64_t ticks = seconds_to_ticks(delay);
        ai.reactions.push_back(
            {ai.delayed_action_flags, static_cast<std::int64_t>(Clocks[mission_clock]) + ticks});
    }
}

void Agent::apply_ai_input(float /*dt*/, Agent_control& c) {
    c.action_flags = ai.control.action_flags;
    c.movement_flags = ai.control.movement_flags;
    c.look_dir.z = ai.control.look.z;
    // Setting the agent's own yaw below writes its look afresh and normalises it: normalised here
    // too, it would only be overwritten.
    if (&c != &control) c.normalize_look();
    set_control_yaw(std::atan2(-ai.control.look.x, ai.control.look.y));

    const auto now = static_cast<std::int64_t>(Clocks[mission_clock]);
    bool applied = false;
    while (!ai.reactions.empty() && ai.reactions.front().due_time < now) {
        c.movement_flags |= ai.reactions.front().keys;
        ai.control_snapshot = {c.look_dirf,      c.look_dir,     c.turn_rate,
                               c.turn_rate_time, c.action_flags, c.movement_flags};
        ai.reactions.pop_front();
        applied = true;
    }
    // The last reaction stays pressed until the next one falls due.
    if (!applied) c.movement_flags |= ai.control_snapshot.movement_flags;

    if (scripted_attack_direction >= 0) {
        c.movement_flags &= ~attack_and_defence_keys;
        if (weapon_action_state == 2) {
            scripted_attack_direction = -1;
        } else if (!(weapon_action_state == 1 && scripted_attack_hold == 0)) {
            const int key = attack_direction_to_input_flag(scripted_attack_direction);
            if (key > 0) c.movement_flags |= key;
        }
    } else if (scripted_defence_direction >= 0) {
        c.movement_flags &= ~attack_and_defence_keys;
        const int key = defend_direction_to_input_flag(scripted_defence_direction);
        if (defence_state == 1 || defence_state == 2) {
            if (scripted_defence_timer.get_elapsed_time() < scripted_defence_duration) {
                if (key > 0) c.movement_flags |= key;
            } else {
                scripted_defence_direction = -1;
            }
        } else {
            if (key > 0) c.movement_flags |= key;
            scripted_defence_timer.restart();
        }
    }
    if (scripted_attack_direction == -2) {
        c.movement_flags &= ~attack_keys;
        scripted_attack_direction = -1;
    }
    if (scripted_defence_direction == -2) {
        c.movement_flags &= ~defence_keys;
        scripted_defence_direction = -1;
    }
}
