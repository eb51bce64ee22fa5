// Movement control: an agent's control input turned into its target motion for one frame (a
// planar velocity for a soldier on foot; forward speed, yaw rate and gait for a horse), and the
// movement actions it starts (jump, crouch, rear, spur, cheer, getting on and off a horse).
#pragma once

#include <cstdint>

class Agent;
struct Agent_control;
struct qorVector;

// What movement control asks above the agents goes through the program context: the host's messages
// to the network provider, the division's stance and the labels to the battle provider. The ground
// is the battle scene's.

// The nominal speed factor per horse gait and the gait bounds (lower, upper).
constexpr float horse_gait_bounds[6][2] = {{-3.0f, -0.01f}, {-0.01f, 0.01f}, {0.2f, 2.1f},
                                           {2.0f, 3.9f},    {3.8f, 6.3f},    {6.2f, 200.5f}};
// One step of the gait index towards the speed: up when above its upper bound, down when below
// its lower bound, kept within 0..5.
int next_horse_gait(int gait, float speed);
// The starting speed of a horse at rest given the drive bit.
inline float horse_start_speed(int maneuver, float riding_factor) {
    return static_cast<float>(maneuver - 1) * riding_factor * 0.04f;
}

// stance is the riding order of the agent's division (0 none, 1 mount, 2 dismount): an AI soldier
// stands up under an order to mount and may crouch under an order to dismount.
void update_movement_control(Agent& agent, float dt, bool replaying, int stance);
// The movement state a spawn resets.
void reset_movement(Agent& agent);
// Over all agents: the best riderless, alive, active horse the agent may ride, or -1.
int find_horse_to_ride(const Agent& agent);
// Puts away a right-hand item whose kind has flag 0x10000000, and a shield with that flag in the
// left hand (the unequip-shield action plays on the upper channel).
void stow_for_riding(Agent& agent);

// The movement step of an agent not riding: velocity, proxy sweep, contacts, settling, commit.
void move_step(Agent& agent, float dt, bool replaying);
// Each part clamped to [-0.3, 0.3], then eased back to 0 without changing sign.
void decay_push_offset(float push_offset[3], float dt);
// Removes the part of the velocity that runs into the surface, with friction; answers the negated
// change.
qorVector collide_velocity_with_normal(qorVector& velocity, const qorVector& normal);
// Settles the target on the ground, starts falls, lands, updates the velocities and commits.
void settle_on_ground(Agent& agent, float dt, qorVector& target, const qorVector& correction,
                      float turn_after, float turn_before, bool blocked, bool replaying,
                      const qorVector& requested);
// The host's cell steps and the offset in the cell.
void replicate_position(Agent& agent);
