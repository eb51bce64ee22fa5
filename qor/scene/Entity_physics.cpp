/*
 * Places, drives and reshapes the Bullet bodies behind entities and answers questions about them.
 * Callers speak in entity frames, while Bullet places a body by its centre of mass, so a frame is
 * multiplied by centre_offset on the way in. The functions that change a body return early on null
 * and finish by waking it.
 */
#include "qor/scene/Entity_physics.h"

#include "qor/scene/qorPhysics_kit.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <LinearMath/btTransformUtil.h>

#include <memory>

bool entity_physics_world_exists() {
    return physics_manager().has_world();
}

bool entity_body_is_awake(const qorRigid_body* body) {
    return body && body->isActive();
}

bool entity_body_is_fixed(const qorRigid_body* body) {
    return !body || body->motion == Motion_type::fixed;
}

qorFrame entity_body_frame(const qorRigid_body* body) {
    return qorPhysics_manager::get_rigid_body_frame(body);
}

void entity_body_set_frame(qorRigid_body* body, const qorFrame& frame) {
    if (!body) return;
    const btTransform target = to_transform(frame) * body->centre_offset;
    body->setWorldTransform(target);
    // Bullet keeps a second pose and velocities for interpolation; left alone, they would still
    // describe the old place and motion.
    body->setInterpolationWorldTransform(target);
    body->setLinearVelocity(btVector3(0, 0, 0));
    body->setAngularVelocity(btVector3(0, 0, 0));
    body->setInterpolationLinearVelocity(btVector3(0, 0, 0));
    body->setInterpolationAngularVelocity(btVector3(0, 0, 0));
    body->activate(true);
}

void entity_body_move_keyframed(qorRigid_body* body, const qorFrame& frame, float inverse_step) {
    // The negated test refuses a NaN rate as well as zero and negative ones, before the division
    // below.
    if (!body || !(inverse_step > 0.0f)) return;
    const btTransform target = to_transform(frame) * body->centre_offset;
    btVector3 linear, angular;
    // An inverse_step of 60 means a step of 1/60: a target 0.1 away gives a linear speed of 6.
    btTransformUtil::calculateVelocity(body->getWorldTransform(), target, 1.0f / inverse_step, linear,
                                       angular);
    body->setLinearVelocity(linear);
    body->setAngularVelocity(angular);
    if (body->motion == Motion_type::keyframed) {
        // The kit does not integrate kinematic bodies: they are placed, and the velocities tell what
        // touches them how fast they go.
        body->setInterpolationWorldTransform(body->getWorldTransform());
        body->setWorldTransform(target);
        body->setInterpolationLinearVelocity(linear);
        body->setInterpolationAngularVelocity(angular);
    }
    body->activate(true);
}

void entity_body_rebuild_shape(qorRigid_body* body, qorBody_part* part, const qorFrame& frame) {
    if (!body || !part || !physics_manager().has_world()) return;
    std::unique_ptr<qorPhysics_shape> shape(make_physics_shape(part, frame));
    if (!shape || !shape->root) return;
    btDiscreteDynamicsWorld* world = dynamics_world(physics_manager().world);
    // A broadphase handle shows that the body is in a world; it comes out before its shape
    // changes, so no pair or contact made with the old shape stays behind.
    const bool in_world = world && body->getBroadphaseHandle() != nullptr;
    if (in_world) world->removeRigidBody(body);
    body->setCollisionShape(shape->root);
    if (body->motion == Motion_type::dynamic) {
        // The mass stays, but its spread follows the new shape.
        btVector3 inertia(0, 0, 0);
        shape->root->calculateLocalInertia(body->mass, inertia);
        body->setMassProps(body->mass, inertia);
        body->updateInertiaTensor();
    }
    body->shape = std::move(shape); // the old shapes go only once nothing points at them
    if (in_world) world->addRigidBody(body);
    body->activate(true);
}
