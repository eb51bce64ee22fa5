/*
 * Normalises a nearest enemy's direction on demand and puts an agent's AI state back to its start
 * values. The two parts meet in direction_valid: reset clears it, and the next get_direction
 * builds the unit vector and sets it, so later calls cost one test. Code that writes a new offset
 * must clear the flag as well, or the old direction stays in use.
 */
#include "program/src/agents/Agent_ai.h"

#include <cmath>

Nearest_enemy_entry& Nearest_enemy_entry::get_direction() {
    if (!direction_valid) {
        direction = offset;
        const float length =
            std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
        // A zero offset has no direction: the division is skipped and direction stays zero, so
        // callers can't count on unit length.
        if (length > 0.0f) {
            direction.x /= length;
            direction.y /= length;
            direction.z /= length;
        }
        direction_valid = 1;
    }
    return *this;
}

void Agent_ai::reset() {
    first_word = 0;
    goal_position = {-3.0f, 0.0f, 0.0f, 0.0f};
    goal_velocity = {};
    goal_face = nullptr;
    path_goal_face = nullptr;
    path_request = 0;
    arrival_distance = 1.0f;
    spare_word = 0;
    desired_direction = {0.0f, 1.0f, 0.0f, 0.0f};
    spare_value = 0.5f;
    spare_word_2 = 0;
    weapon_choice_timer.restart();
    decision_timer.restart();
    decision_interval = 0.1f;
    avoid_ranged = 0;
    alarm_flags = 0;
    state = ai_state_none;
    target_agent = -1;
    target_position = {};
    ranged_penalty = 0;
    melee_retreat_mode = 0;
    // Differs from the 0 just given to melee_retreat_mode, so the two compare unequal after a
    // reset.
    previous_melee_retreat_mode = -100000;
    order_interval = 1.0f;
    order_word = 0;
    order_timer.restart();
    think_timer.restart();
    think_interval = 0.1f;
    think_word = 0;
    forward_step_timer.restart();
    crouch_timer.restart();
    formation_crouch_allowed = 1;
    think_step_word = 0;
    melee_pressure = 0.0f;
    goal_agent = -1;
    fight_target = -1;
    think_agent = -1;
    path_valid = 0;
    path_cursor = 0;
    path_count = 0;
    path_failed = 0;
    search_expansions = 0;
    goal_kind = 0;
    movement_mode = 0;
    saved_destination = {};
    desired_speed = 0.0f;
    steering_bias = 0.0f;
    movement_vector[0] = movement_vector[1] = 0.0f;
    attack_timer.restart();
    defence_timer.restart();
    think_movement = 0;
    slow = 0;
    destination_trigger = 0;
    attack_stage = 0;
    think_word_2 = 0;
    last_target_evaluation = 0;
    control = Ai_control{};
    delayed_action_flags = 0;
    control_snapshot = Control_snapshot{};
    // Agent, distance and offset keep their old values; the count of 0 set below is what marks the
    // entries as stale.
    for (Nearest_enemy_entry& entry : nearest_enemies) {
        entry.direction_valid = 0;
        entry.blocking_part = nullptr;
    }
    nearest_enemy_count = 0;
    retreat_measure = 1.0f;
    make_identity_frame(scripted_destination_frame);
    scripted_mode = 0;
    scripted_weapon_slot = -1;
    no_fallback = 0;
    last_attacker = -1;
    speed_limit = 15.0f;
    melee_pressure_scale = 1.0f;
    rechoose_weapon = 0;
    immediate_action_flags = 0;
    immediate_movement_flags = 0;
}
