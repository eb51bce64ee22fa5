// The per-frame animation update: an agent's two action channels become the state of its body
// skeleton's two animation channels (variants, holds and chains, bone division, aim blend, horse
// pitch, torso look, root offsets), and action changes are reported to the mission's triggers.
#pragma once

class Agent;
class qorSkeleton;
struct Action_sequence;
struct qorFrame;
struct qorVector;

// The body entity's skeleton; null without a body or for a body that has none.
qorSkeleton* agent_body_skeleton(const Agent& agent);

void update_animation(Agent& agent, float dt);
// The animation system's time step, handed to the animation update by the agent's post-update.
extern float animation_time_step; // process-wide: the animation step
void start_channel_animation(Agent& agent, int channel, const Action_sequence& entry);
// A random variant of the channel's next action among the best-scored ones; -1 when it has none.
int choose_action_variant(Agent& agent, int channel);
// One weight per variant of the action: 1 for the best-scored ones, 0 for the rest.
void score_action_variants(const Agent& agent, float* weights, int code);
// Rodrigues rotation about a unit axis, written as three axis vectors (row i = image of unit axis i).
void make_axis_rotation(qorFrame& out, const qorVector& axis, float angle);
// The aim blend's second-sample weight and frame-offset sign for a look pitch (look z + smoothing).
float aim_blend_weight(float look_z, int& offset_sign);

// Bone numbers the update works on; skipped on a module skeleton that lacks them.
constexpr int bone_left_foot = 3;
constexpr int bone_right_foot = 6;
constexpr int bone_left_hand_item = 14;
constexpr int bone_right_hand_item = 19;
