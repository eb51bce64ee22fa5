// What the battle AI keeps per agent: goals, timers of the decision, the order following and the
// think step, the path, the nearest enemies and the reaction queue through which its wishes reach
// the agent's controls after a delay.
#pragma once

#include "qor/core/qorClock.h"
#include "qor/core/qorFrame.h"
#include "qor/core/qorVector.h"
#include "qor/scene/AI_mesh.h"

#include <cstdint>
#include <deque>

class qorBody_part;

constexpr int ai_path_capacity = ai_path_limit;
constexpr int ai_nearest_enemy_capacity = 16;

// What the AI wants the controls to be this frame.
struct Ai_control {
    float yaw = 0.0f;
    qorVector look{0.0f, 1.0f, 0.0f, 0.0f};
    float value_a = 0.0f;
    float value_b = 0.0f;
    std::int32_t action_flags = 0;   // one-shot requests, copied to Agent_control::action_flags
    std::int32_t movement_flags = 0; // held keys, copied to Agent_control::movement_flags
    std::int32_t word = 0;
};

// A copy of the first words of an Agent_control as they stood when a queued reaction was applied.
struct Control_snapshot {
    float look_dirf = 0.0f;
    qorVector look_dir{0.0f, 1.0f, 0.0f, 0.0f};
    float turn_rate = 0.0f;
    float turn_rate_time = 0.0f;
    std::int32_t action_flags = 0;
    std::int32_t movement_flags = 0;
};

struct Ai_reaction_entry {
    std::int32_t keys = 0;     // bits of movement_flags
    std::int64_t due_time = 0; // ticks of the mission clock
};

struct Nearest_enemy_entry {
    qorVector direction;
    std::uint8_t direction_valid = 0;
    std::int32_t agent = -1;
    float distance_squared = 0.0f;
    qorVector offset; // from this agent to the enemy
    const qorBody_part* blocking_part = nullptr;

    // The unit direction, normalised from the offset the first time it is asked for.
    Nearest_enemy_entry& get_direction();
};

constexpr int ai_state_none = 0;

struct Agent_ai {
    std::int32_t first_word = 0;
    qorVector goal_position{-3.0f, 0.0f, 0.0f, 0.0f};
    qorVector goal_velocity;
    const AI_mesh_face* goal_face = nullptr;
    const AI_mesh_face* path_goal_face = nullptr;
    std::int32_t path_request = 0;
    float arrival_distance = 1.0f;
    std::int32_t spare_word = 0;
    qorVector desired_direction{0.0f, 1.0f, 0.0f, 0.0f};
    float spare_value = 0.5f;
    std::int32_t spare_word_2 = 0;
    qorTimer weapon_choice_timer{mission_clock}; // re-choice allowed while it reads 0 or more
    qorTimer decision_timer{mission_clock};
    float decision_interval = 0.1f;
    std::uint8_t avoid_ranged = 0;
    std::int32_t alarm_flags = 0; // bit 0: enemies noticed
    std::int32_t state = ai_state_none;
    std::int32_t target_agent = -1;
    qorVector target_position;
    std::int32_t ranged_penalty = 0;
    std::int32_t melee_retreat_mode = 0;
    std::int32_t previous_melee_retreat_mode = -100000;
    float order_interval = 1.0f;
    std::int32_t order_word = 0;
    qorTimer order_timer{mission_clock};
    qorTimer think_timer{mission_clock};
    float think_interval = 0.1f;
    std::int32_t think_word = 0;
    qorTimer forward_step_timer{mission_clock};
    qorTimer crouch_timer{mission_clock};
    std::uint8_t formation_crouch_allowed = 1;
    std::int32_t think_step_word = 0;
    float melee_pressure = 0.0f;
    std::int32_t goal_agent = -1;
    std::int32_t fight_target = -1;
    std::int32_t think_agent = -1;
    const AI_mesh_face* path_faces[ai_path_capacity] = {};
    Path_slot path_slots[ai_path_capacity];
    std::int32_t path_valid = 0;
    std::int32_t path_cursor = 0;
    std::int32_t path_count = 0;
    std::uint8_t path_failed = 0;
    std::int32_t search_expansions = 0;
    std::int32_t goal_kind = 0; // also bit 0x20 (movement planned), 0x80 and 0x200 (lance pass)
    std::int32_t movement_mode = 0;
    float formation_file = 0.0f;
    float formation_rank = 0.0f;
    float formation_jitter_x = 0.0f;
    float formation_jitter_y = 0.0f;
    qorVector saved_destination;
    float desired_speed = 0.0f;
    float steering_bias = 0.0f;
    float movement_vector[2] = {};
    qorTimer attack_timer{mission_clock};
    qorTimer defence_timer{mission_clock};
    std::int32_t think_movement = 0;
    std::int32_t slow = 0;
    std::uint8_t destination_trigger = 0;
    std::int32_t attack_stage = 0;
    std::int32_t think_word_2 = 0;
    std::int32_t last_target_evaluation = 0;
    Ai_control control;
    std::int32_t delayed_action_flags = 0;
    std::deque<Ai_reaction_entry> reactions;
    Control_snapshot control_snapshot;
    Nearest_enemy_entry nearest_enemies[ai_nearest_enemy_capacity];
    std::int32_t nearest_enemy_count = 0;
    float retreat_measure = 1.0f;
    qorFrame scripted_destination_frame;
    std::int32_t scripted_mode = 0; // 1 and 4 go to the scripted destination, 5 charge
    std::int32_t scripted_weapon_slot = -1;
    std::int32_t no_fallback = 0;
    std::int32_t last_attacker = -1;
    std::int32_t order_random = 0;
    float speed_limit = 15.0f;
    float melee_pressure_scale = 1.0f;
    std::uint8_t rechoose_weapon = 0;
    // One-shot requests (0x1 get off, 0x2 get on, 0x800 alternate mode) and held keys (0x100000
    // cheer) that the AI's steps add during the agent's tick; the tick clears them at its start and
    // adds them to the control after its think step.
    std::int32_t immediate_action_flags = 0;
    std::int32_t immediate_movement_flags = 0;

    // The start state of a spawned agent; the reaction queue is left as it is.
    void reset();
};
