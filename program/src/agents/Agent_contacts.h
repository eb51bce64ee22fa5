// The movement step's contact pass: the agent's movement capsule against the other agents' bodies
// and the scene props along the frame's displacement. Agents do not push each other through the
// physics proxy (its collectors drop agent layers); this pass decides who blocks, slows, steers or
// hurts whom instead.
#pragma once

#include "qor/core/qorVector.h"

class Agent;
class qorCapsule;

// The capsule the agent moves with this frame, at its current position.
void build_movement_capsule(const Agent& agent, qorCapsule& capsule);

// Changes the displacement d and the horse's turn t in place, adds the corrections made to d to the
// correction sum and sets or clears the blocked flag. The capsule is moved along with d.
void resolve_movement_contacts(Agent& agent, qorCapsule& capsule, qorVector& d, float& turn,
                               const qorVector& side, qorVector& correction, bool& blocked);

// The movement step's entry: builds the capsule at the place the proxy reached and runs the pass.
void resolve_contacts_at_target(Agent& agent, qorVector& d, float& turn, const qorVector& side,
                                qorVector& correction, bool& blocked);

// The rider's troop charge and skill make a charging horse go through enemies on foot: the share of
// the blocked motion the horse keeps, 0..0.7.
float horse_ride_through_share(const Agent& horse);

// 2D dot product of the x and y parts.
inline float dot2(const qorVector& u, const qorVector& v) {
    return u.x * v.x + u.y * v.y;
}
