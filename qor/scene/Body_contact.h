// The engine's own contact answers between two body parts (weapon sweeps, missiles, line of sight,
// aiming): world copies only, nothing moves and the physics kit is not asked.
#pragma once

#include "qor/core/qorVector.h"

class qorBody_part;
class qorCapsule;
class qorSphere;

struct Body_contact {
    qorVector normal;   // unit; from the second part towards the first (capsule-sphere: the other way)
    qorVector point;    // world
    float depth = 0.0f; // positive when the parts overlap
};

// Tests the pair and answers how many contacts it found; only the first max are written to
// contacts. With max 0 nothing is written and the answer tells whether the parts touch.
int collide_body_parts(qorBody_part& first, qorBody_part& second, int max, Body_contact* contacts);

// The closest points of segment p1-p2 (on_first) and segment q1-q2 (on_second).
void segment_closest_points(const qorVector& p1, const qorVector& p2, const qorVector& q1,
                            const qorVector& q2, qorVector& on_first, qorVector& on_second);

// Distance between the surfaces (negative when they overlap).
float capsule_sphere_distance(const qorCapsule& capsule, const qorSphere& sphere);
