// The planar velocity a soldier on foot tries to reach this frame, in its movement frame (x
// sideways, y forward). The arithmetic is a pure function of Target_velocity_input so that it can be
// checked case by case; gather_target_velocity_input reads the agent, its troop and the battle.
#pragma once

#include "qor/core/qorVector.h"

#include <cstdint>

class Agent;
class qorBody_part;

struct Target_velocity_input {
    int strafe_state = 0;       // -1..1
    int acceleration_state = 0; // -1..1
    bool walk_mode = false;
    bool ranged_aim = false;      // readying a crossbow or firearm while moving is allowed
    bool has_reload_item = false; // reloading the right hand's weapon while moving is allowed
    float reload_proficiency = 0; // the troop's proficiency in that weapon's class
    bool sprinting = false;
    float sprint_elapsed = 0.0f; // the run-up timer's reading in seconds
    bool fleeing = false;
    bool in_water = false; // the water surface lies above the agent's z
    float water_depth = 0.0f;
    bool rain = false;
    float speed_multiplier = 1.0f;
    bool bow_ready_past_half = false;
    bool ranged_backward_slowdown = false; // ranged weapon in the right hand during a ranged action
    qorVector side_axis{1.0f, 0.0f, 0.0f, 0.0f};
    qorVector forward_axis{0.0f, 1.0f, 0.0f, 0.0f};
    qorVector ground_normal{0.0f, 0.0f, 1.0f, 0.0f};
    std::uint32_t ground_flags = 0;
    float footing = 0.0f; // push_offset z
    float weight = 0.0f;  // carried weight with the right hand's weapon counted
    int attribute = 0;    // attribute 1 of the troop
    int skill = 0;        // skill 25 of the troop, capped, without script bonus
    bool run_faster_with_skills = false;
};

// The scaled input direction (x sideways, y forward).
void compute_input_direction(const Target_velocity_input& in, float out[2]);
// The target velocity (x sideways, y forward).
void compute_target_velocity(const Target_velocity_input& in, float out[2]);

// The ground under an agent as movement reads it: without a face (or for a part that is no face)
// the normal is straight up; without a face the flags are 0.
void read_ground(const qorBody_part* face, qorVector& normal, std::uint32_t& flags);

Target_velocity_input gather_target_velocity_input(const Agent& agent);
void compute_desired_velocity(const Agent& agent, float out[2]);
