// What entities ask of their rigid bodies; kept apart so the entity code needs none of the kit's
// headers.
#pragma once

#include "qor/core/qorFrame.h"

class qorBody_part;
class qorRigid_body;

// All false or nothing while there is no physics world.
bool entity_physics_world_exists();
bool entity_body_is_awake(const qorRigid_body* body);
bool entity_body_is_fixed(const qorRigid_body* body);
qorFrame entity_body_frame(const qorRigid_body* body);
// Puts the body at the frame at once, at rest.
void entity_body_set_frame(qorRigid_body* body, const qorFrame& frame);
// Gives the body the velocities that take it to the frame within 1 / inverse_step seconds.
void entity_body_move_keyframed(qorRigid_body* body, const qorFrame& frame, float inverse_step);
// A new shape from the body part placed by the frame, keeping the body's motion, mass and layer.
void entity_body_rebuild_shape(qorRigid_body* body, qorBody_part* part, const qorFrame& frame);
