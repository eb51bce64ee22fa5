// The legs' actions: standing, walking and running by speed with hysteresis, in a leg pose that
// follows the weapon stance and the hips of the upper-body animation, in one of eight directions;
// a rider's legs follow its horse's gait and a lance shows its pose on the upper channel.
#pragma once

struct qorVector;
class Agent;

enum Gait { gait_crouch = -1, gait_stand = 0, gait_walk = 1, gait_run = 2 };

// Ordered as the run rows of the action codes.
enum Gait_direction {
    dir_forward,
    dir_forward_right,
    dir_forward_left,
    dir_backward,
    dir_backward_right,
    dir_backward_left,
    dir_right,
    dir_left,
};

// Leg-pose columns: the weapon stance 0-3, or the hips turned one way.
constexpr int column_hips_minus = 4;
constexpr int column_hips_plus = 5;

// Moves a gait (0-2) through the speed bands: up while above its upper bound, down while below its
// lower bound.
int move_gait_through_bands(int gait, float speed);
// Planar velocity (x sideways, y forward) to a direction.
Gait_direction gait_direction(float x, float y);
// The walking or running code of a direction and column; walk_action is the agent's own forward walk.
int gait_action_code(int gait, Gait_direction direction, int column, int walk_action);
// The rider's channel-0 code for the horse's channel-0 code.
int riding_code_for_horse_action(int horse_code);
bool is_nonzero_vector2(const float* v);

// 0 none, 1 one-handed, 2 staff, 3 great weapon.
int get_weapon_stance(const Agent& agent);
// The selection; the movement control calls it with the new planar velocity and the smoothed turn.
void update_gait_action(Agent& agent, const qorVector& velocity, float turn);
void play_stand_action(Agent& agent);
void update_riding_actions(Agent& agent);
// The client's step of the agent update: the gait from the replicated velocity.
void update_gait(Agent& agent);
