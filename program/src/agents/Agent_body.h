// The agent's body entity in the scene: its making, its hit-test capsule and where it stands each
// frame while no ragdoll drives it.
#pragma once

class Agent;
struct qorFrame;
class qorCapsule;
class qorEntity;
class qorScene;
class qorSkeleton_model;
struct qorVector;

// Scene entity kind of an agent's body (its owner id is the agent's id).
constexpr int agent_body_entity_kind = 11;

// A character entity owned by the agent, with a two-channel skeleton of the model (none without a
// model) and its collision capsule sized by the agent's scale; it becomes the agent's body entity.
qorEntity* create_agent_body_entity(Agent& agent, qorScene& scene, const qorSkeleton_model* model);

// The capsule the hit sweep tests the agent with, in world coordinates. A soldier without a body
// entity gets an upright capsule and a warning on the message log.
void update_body_capsule(const Agent& agent, qorCapsule& capsule);
// The same capsule's ends and radius without its bounds: the hit sweep tests many and never asks for
// a box.
void body_capsule_ends(const Agent& agent, qorVector& end_a, qorVector& end_b, float& radius);

// The post-update's pose step: without a ragdoll (and before the body is handed over) the movement
// and body frames follow the agent's heading and position, a fallen body leans onto the slope within
// a second, and the body entity and its collision capsule move there; the banner label shows over
// living agents when the options ask for labels: then true, and the caller refreshes the label.
bool update_ragdoll(Agent& agent);

// The world frame of a bone of the agent's posed skeleton; false (out untouched) without a body
// skeleton or with a bone it lacks.
bool agent_bone_world_frame(const Agent& agent, int bone, qorFrame& out);
