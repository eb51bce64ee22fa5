// Ragdolls: the slots, bone bodies joined to their parents, the speed check at every sub-step, the
// rest test, freeing, and the contact rule every bone applies to its new contacts.
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorPhysics_kit.h"
#include "qor/scene/qorScene.h"

#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr float radians_per_degree = 0.017453292f;
constexpr float joint_friction_torque = 0.7f;
// A bone's smallest moment of inertia is raised to its largest divided by this.
constexpr float inertia_factor = 1.5f;
// Squared limits spare the check a square root: 30 for the linear speed, 9 radians per second for
// the spin.
constexpr float max_bone_speed_squared = 900.0f;
constexpr float max_bone_spin_squared = 81.0f;
// The kit's Euler joint loses its way near a right angle on its middle axis.
constexpr float max_plane_angle = 1.4f;
// Just under pi, so that a joint limit never reaches the half turn where an angle wraps round.
constexpr float max_angle = 3.1415f;

qorVector sub(const qorVector& a, const qorVector& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

qorVector cross(const qorVector& a, const qorVector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

float dot3(const qorVector& a, const qorVector& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

qorVector unit(const qorVector& v) {
    const float l = std::sqrt(dot3(v, v));
    if (l <= 0.0f) return {};
    return {v.x / l, v.y / l, v.z / l, 0.0f};
}

// A bone is known by a user pointer that points back at the object itself, which create_ragdoll
// sets. The cast down to qorRigid_body rests on that mark, so no other kind of object may carry
// it.
const qorRigid_body* as_bone(const btCollisionObject* object) {
    if (!object || object->getUserPointer() != object) return nullptr;
    return static_cast<const qorRigid_body*>(static_cast<const btRigidBody*>(object));
}

// What the bone sees of the other body's shape at the contact.
void describe_other_shape(const btCollisionObject* other, int part, int index, Ragdoll_contact& contact) {
    const btCollisionShape* shape = other->getCollisionShape();
    btTransform child = btTransform::getIdentity();
    if (shape->getShapeType() == COMPOUND_SHAPE_PROXYTYPE) {
        const auto* compound = static_cast<const btCompoundShape*>(shape);
        // For a compound the contact index is taken as the child's number. One out of range leaves
        // the shape as other.
        if (index < 0 || index >= compound->getNumChildShapes()) return;
        child = compound->getChildTransform(index);
        shape = compound->getChildShape(index);
        if (shape->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE) {
            contact.shape = Ragdoll_contact::mesh; // the triangle's number is the child's here
            return;
        }
    }
    if (shape->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE) {
        const auto* triangle = static_cast<const btTriangleShape*>(shape);
        // The child transform carries the corners from the compound's child into the body's own
        // space; for a plain triangle it is the identity.
        for (int k = 0; k < 3; ++k)
            contact.corners[k] = to_qor(child * triangle->m_vertices1[k]);
        contact.shape = Ragdoll_contact::triangle;
    } else if (shape->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE) {
        // For a mesh the touched triangle is the shape in contact.
        if (mesh_triangle(static_cast<const btBvhTriangleMeshShape*>(shape), std::max(part, 0), index,
                          contact.corners))
            contact.shape = Ragdoll_contact::triangle;
        else
            contact.shape = Ragdoll_contact::mesh;
    }
}

// Builds the bone's view of one contact point and asks ragdoll_contact_kept. The manifold stores
// its bodies in either order, so the normal, the position and the part and index numbers are all
// picked by the side the bone is on.
bool contact_kept(const qorRigid_body& bone, const btCollisionObject* other, const btManifoldPoint& point,
                  bool bone_is_first, const qorScene* ground_scene) {
    Ragdoll_contact contact;
    // The kit's normal points from the second body toward the first.
    const btVector3 n = bone_is_first ? point.m_normalWorldOnB : -point.m_normalWorldOnB;
    contact.normal = to_qor(n);
    contact.position =
        to_qor(bone_is_first ? point.getPositionWorldOnB() : point.getPositionWorldOnA(), 1.0f);
    contact.other_layer = static_cast<int>(filter_word(other) & 31);
    contact.keep_other_contacts = bone.keep_other_contacts;
    // Only the rotation is wanted, since it turns face normals, which are directions.
    btTransform rotation = other->getWorldTransform();
    rotation.setOrigin(btVector3(0.0f, 0.0f, 0.0f));
    contact.other_rotation = to_frame(rotation);
    if (bone_is_first)
        describe_other_shape(other, point.m_partId1, point.m_index1, contact);
    else
        describe_other_shape(other, point.m_partId0, point.m_index0, contact);
    return ragdoll_contact_kept(contact, ground_scene);
}

} // namespace

// Copies the corners of one triangle out of the mesh's index and vertex arrays, in the mesh's own
// space. It accepts only float vertices and 32-bit indices and returns false for anything else or
// for a number out of range; out may then be partly written.
bool mesh_triangle(const btBvhTriangleMeshShape* mesh, int part, int index, qorVector out[3]) {
    const btStridingMeshInterface* arrays = mesh->getMeshInterface();
    if (!arrays || part < 0 || part >= arrays->getNumSubParts() || index < 0) return false;
    const unsigned char* vertex_base = nullptr;
    const unsigned char* index_base = nullptr;
    int vertex_count = 0, vertex_stride = 0, index_stride = 0, face_count = 0;
    PHY_ScalarType vertex_type, index_type;
    arrays->getLockedReadOnlyVertexIndexBase(&vertex_base, vertex_count, vertex_type, vertex_stride,
                                             &index_base, index_stride, face_count, index_type, part);
    bool ok = index < face_count && vertex_type == PHY_FLOAT && index_type == PHY_INTEGER;
    if (ok) {
        // Strides are in bytes: with an index stride of 12, triangle 2 starts at byte 24.
        const int* corners =
            reinterpret_cast<const int*>(index_base + static_cast<std::size_t>(index) * index_stride);
        for (int k = 0; k < 3 && ok; ++k) {
            if (corners[k] < 0 || corners[k] >= vertex_count) {
                ok = false;
                break;
            }
            const float* v = reinterpret_cast<const float*>(
                vertex_base + static_cast<std::size_t>(corners[k]) * vertex_stride);
            out[k] = {v[0], v[1], v[2], 0.0f};
        }
    }
    // Reached on failure as well, so that each lock is paired with an unlock.
    arrays->unLockReadOnlyVertexBase(part);
    return ok;
}

// Owns the constraint but only points at the two bodies, which must outlive it.
struct Ragdoll_joint {
    std::unique_ptr<btGeneric6DofSpring2Constraint> constraint;
    qorRigid_body* child = nullptr;
    qorRigid_body* parent = nullptr;
};

// The members' order matters: they are destroyed last to first, so the joints go before the bodies
// their constraints refer to. world stays null until add_ragdoll_to_world and then names the world
// that holds the bodies.
struct Ragdoll_system {
    std::vector<std::unique_ptr<qorRigid_body>> bodies;
    std::vector<Ragdoll_joint> joints; // parents before children
    btDiscreteDynamicsWorld* world = nullptr;
};

void destroy_ragdoll_system(Ragdoll_system* system, btDiscreteDynamicsWorld* world) {
    if (!system) return;
    // Bodies and constraints are taken out only of the world they were added to. Constraints go
    // first, because removing one still touches both of its bodies.
    if (system->world && system->world == world) {
        for (auto it = system->joints.rbegin(); it != system->joints.rend(); ++it)
            world->removeConstraint(it->constraint.get());
        for (auto& body : system->bodies)
            world->removeRigidBody(body.get());
    }
    delete system;
}

// Decides by the other body's layer. Where the touched triangle is known, the contact normal must
// roughly agree with the face normal, which drops contacts that push a bone sideways off an edge
// or through the back of a face. A limit of 0.2 allows about 78 degrees between the two, 0.8 about
// 37.
bool ragdoll_contact_kept(const Ragdoll_contact& c, const qorScene* ground_scene) {
    const int layer = c.other_layer & 31;
    const qorVector& n = c.normal;
    // The winding decides the side: corners (1,0,0), (0,1,0), (0,0,0) give the normal (0,0,1).
    auto triangle_normal = [&c] {
        return unit(cross(sub(c.corners[0], c.corners[2]), sub(c.corners[1], c.corners[2])));
    };
    if (layer == 4 || layer == 13) {
        if (c.shape == Ragdoll_contact::triangle)
            return dot3(n, c.other_rotation.rotate_to_parent(triangle_normal())) >= 0.2f;
        // A mesh whose touched triangle is unknown gives no face to compare with, so its contact
        // is dropped; other shapes keep theirs.
        return c.shape != Ragdoll_contact::mesh;
    }
    if (layer == layer_terrain) {
        // The ground may only push a bone upward.
        if (n.z < 0.1f) return false;
        if (c.shape == Ragdoll_contact::triangle) return dot3(n, triangle_normal()) >= 0.8f;
        if (c.shape == Ragdoll_contact::mesh) return false;
        if (!ground_scene) return true;
        float height = 0.0f;
        qorBody_part* face = nullptr;
        ground_scene->get_ground_height(c.position, height, &face);
        // With no ground face to compare with, keep the contact: a bone must not sink into the ground.
        if (!face || face->get_type() != body_part_face) return true;
        return dot3(n, static_cast<const qorQuad*>(face)->normal) >= 0.8f;
    }
    if (c.keep_other_contacts) return true;
    // Layer 14 touches only bones made with keep_other_contacts; the remaining layers are kept for
    // all bones.
    return layer != 14;
}

// Goes over all contact points the dispatcher holds and removes those a bone refuses. Between two
// bones both must agree, each judging the other as the foreign body.
void filter_ragdoll_contacts(btDispatcher* dispatcher, const qorScene* ground_scene) {
    const int count = dispatcher->getNumManifolds();
    for (int i = 0; i < count; ++i) {
        btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
        const btCollisionObject* first = manifold->getBody0();
        const btCollisionObject* second = manifold->getBody1();
        const qorRigid_body* bone0 = as_bone(first);
        const qorRigid_body* bone1 = as_bone(second);
        if (!bone0 && !bone1) continue;
        // Counts down because removeContactPoint moves the last point into the gap; going this
        // way, the moved point has already been judged.
        for (int j = manifold->getNumContacts() - 1; j >= 0; --j) {
            const btManifoldPoint& point = manifold->getContactPoint(j);
            bool kept = true;
            if (bone0) kept = contact_kept(*bone0, second, point, true, ground_scene);
            if (kept && bone1) kept = contact_kept(*bone1, first, point, false, ground_scene);
            if (!kept) manifold->removeContactPoint(j);
        }
    }
}

// Takes the first free slot or adds one. The slot's index is its handle and stays valid, but
// adding a slot may move the vector, so no reference to a Ragdoll_slot may be held across this
// call. The raised ragdoll_count is what create_ragdoll reads to tune new bones.
int qorPhysics_manager::get_free_ragdoll_slot() {
    ++ragdoll_count;
    for (std::size_t i = 0; i < ragdoll_slots.size(); ++i) {
        if (ragdoll_slots[i].state == 0) {
            ragdoll_slots[i].state = 1;
            return static_cast<int>(i);
        }
    }
    ragdoll_slots.emplace_back();
    ragdoll_slots.back().state = 1;
    return static_cast<int>(ragdoll_slots.size() - 1);
}

// Gives the slot an empty system, destroying the one it had. The bones list is cleared with it
// because it points at bodies the old system owned; the extras stay.
Ragdoll_system* qorPhysics_manager::create_ragdoll_system(int slot) {
    if (slot < 0 || slot >= static_cast<int>(ragdoll_slots.size())) return nullptr;
    Ragdoll_slot& s = ragdoll_slots[slot];
    destroy_ragdoll_system(s.system, dynamics_world(world));
    s.bones.clear();
    s.system = new Ragdoll_system;
    return s.system;
}

namespace {

// A capsule body (bone or not) placed by the frame: the capsule has the length along the shape frame's
// x, centred on its origin; the centre of mass is the capsule's centre.
qorRigid_body* make_capsule_body(float radius, float length, const qorFrame& shape_frame, Motion_type motion,
                                 float mass, const btTransform& frame) {
    // Makes the frame a proper affine one whatever its w values held: axes are directions with 0,
    // the origin a point with 1.
    qorFrame f = shape_frame;
    f.x_axis.w = 0.0f;
    f.y_axis.w = 0.0f;
    f.z_axis.w = 0.0f;
    f.o.w = 1.0f;
    // With length 4 and a shape origin of (0,0,1) the ends are (-2,0,1) and (2,0,1) and the centre
    // is (0,0,1). The capsule is then built from (-2,0,0) to (2,0,0) about that centre.
    const qorVector a = transform_point_by_frame(f, {-length * 0.5f, 0.0f, 0.0f, 1.0f});
    const qorVector b = transform_point_by_frame(f, {length * 0.5f, 0.0f, 0.0f, 1.0f});
    const qorVector centre{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f, 0.0f};
    auto shape = std::make_unique<qorPhysics_shape>();
    shape->root = make_capsule(*shape, sub(a, centre), sub(b, centre), radius);
    const btTransform offset(btQuaternion::getIdentity(), to_bt(centre));
    // Bullet places a body by its centre of mass, so the body's transform is the frame moved by
    // the centre; centre_offset keeps that shift.
    auto* body = new qorRigid_body(std::move(shape), motion, mass, frame * offset);
    body->centre_offset = offset;
    return body;
}

void set_deactivation_level(qorRigid_body& body, int level) {
    body.deactivation_level = level;
    // A higher level lets slow bodies fall asleep sooner.
    if (level >= 3)
        body.setSleepingThresholds(2.0f, 3.0f);
    else
        body.setSleepingThresholds(1.6f, 2.5f);
}

} // namespace

// Makes one bone and, with a parent, the joint to it. A root's bone_frame is used as it is, a
// child's is first taken through its parent's frame. Create parents before their children, since
// check_ragdoll_speed walks the joints in creation order. The bone is owned by the slot's system
// and enters the world only with add_ragdoll_to_world. A bad slot or a mass not above 0 gives
// null.
qorRigid_body* qorPhysics_manager::create_ragdoll(int slot, qorRigid_body* parent, float mass,
                                                  const qorFrame& bone_frame, float radius, float length,
                                                  const qorFrame& shape_frame, const qorVector& twist_axis,
                                                  float cone_min, float cone_max, const qorVector& plane_axis,
                                                  float plane_min, float plane_max, float twist_min,
                                                  float twist_max, bool keep_other_contacts) {
    if (slot < 0 || slot >= static_cast<int>(ragdoll_slots.size()) || mass <= 0.0f) return nullptr;
    Ragdoll_slot& s = ragdoll_slots[slot];
    if (!s.system) create_ragdoll_system(slot);
    qorFrame frame = parent ? get_rigid_body_frame(parent).transform_frame(bone_frame) : bone_frame;
    // A rigid transform needs a pure rotation; scale or drift in the frame would spoil the
    // inverses taken below.
    frame.orthonormalize();
    const btTransform transform = to_transform(frame);

    std::unique_ptr<qorRigid_body> body(
        make_capsule_body(radius, length, shape_frame, Motion_type::dynamic, mass, transform));
    const bool heavy = mass > 20.0f;
    body->setDamping(heavy ? 0.63f : 0.7f, heavy ? 0.53f : 0.7f);
    body->setFriction(heavy ? 0.83f : 1.23f);
    // The count already includes this ragdoll: from the third on, new bones fall asleep sooner,
    // and from the eleventh on they no longer bounce. Bones made earlier keep their settings.
    body->setRestitution(ragdoll_count > 10 ? 0.0f : heavy ? 0.65f : 0.95f);
    set_deactivation_level(*body, ragdoll_count > 2 ? 3 : 2);
    body->setUserIndex2(layer_ragdoll_bone);
    // The mark as_bone looks for; without it the contact filter would pass the bone over.
    body->setUserPointer(body.get());
    body->is_bone = true;
    body->keep_other_contacts = keep_other_contacts;
    qorRigid_body* bone = body.get();
    s.system->bodies.push_back(std::move(body));

    if (parent) {
        // One joint frame in world space: x the twist axis, z the plane axis, y between them.
        const btVector3 x = to_bt(unit(twist_axis));
        btVector3 z = to_bt(plane_axis);
        // Removes the part of the plane axis that lies along the twist axis. If nothing is left,
        // any perpendicular serves: for a twist axis of (1,0,0) the cross product with (0,1,0)
        // gives (0,0,1).
        z -= x * x.dot(z);
        if (z.fuzzyZero())
            z = x.cross(std::fabs(x.x()) < 0.9f ? btVector3(1.0f, 0.0f, 0.0f) : btVector3(0.0f, 1.0f, 0.0f));
        z.normalize();
        const btVector3 y = z.cross(x);
        btTransform joint;
        // The constructor takes rows, so the three axes end up as columns.
        joint.setBasis(btMatrix3x3(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z()));
        // The bone turns about its frame's origin, not about the capsule's centre.
        joint.setOrigin(transform.getOrigin());
        // The same world frame is expressed in both bodies, so the pose at creation meets the
        // joint without any pull.
        const btTransform in_child = bone->getWorldTransform().inverse() * joint;
        btTransform in_parent = parent->getWorldTransform().inverse() * joint;
        // An asymmetric cone: the parent's twist axis turned about the plane axis onto the cone's middle.
        const float mean = (cone_min + cone_max) * 0.5f * radians_per_degree;
        // Limits of -20 and 60 degrees give a middle of 20 and a half width of 40, so once the
        // parent's frame is turned the cone is a symmetric 40 either way.
        const float half = std::fabs(cone_max - cone_min) * 0.5f * radians_per_degree;
        in_parent.setBasis(in_parent.getBasis() *
                           btMatrix3x3(btQuaternion(btVector3(0.0f, 0.0f, 1.0f), -mean)));
        // The plane range changes sign, so its ends swap, and it is cut to the cone. With a half
        // width of 40, a range of -30 to 50 becomes -40 to 30.
        float plane_low = std::max(-plane_max * radians_per_degree, -half);
        float plane_high = std::min(-plane_min * radians_per_degree, half);
        // The cut can leave nothing: a range of -80 to -60 with a half width of 40 gives a low of
        // 60 and a high of 40, and both become 50, a locked axis. Bullet would treat a low above
        // the high as a free axis.
        if (plane_low > plane_high) plane_low = plane_high = (plane_low + plane_high) * 0.5f;
        plane_low = std::clamp(plane_low, -max_plane_angle, max_plane_angle);
        plane_high = std::clamp(plane_high, -max_plane_angle, max_plane_angle);
        const float twist_low = std::clamp(twist_min * radians_per_degree, -max_angle, max_angle);
        // Clamped from twist_low up, so that a reversed range locks the axis instead of freeing
        // it.
        const float twist_high = std::clamp(twist_max * radians_per_degree, twist_low, max_angle);
        const float cone = std::min(half, max_angle);

        Ragdoll_joint j;
        // The child is body A and the parent body B; check_ragdoll_speed relies on this when it
        // reads the frame offsets.
        j.constraint =
            std::make_unique<btGeneric6DofSpring2Constraint>(*bone, *parent, in_child, in_parent, RO_XYZ);
        // Equal limits lock all three translations, so the bones can only turn against each other.
        j.constraint->setLinearLowerLimit(btVector3(0.0f, 0.0f, 0.0f));
        j.constraint->setLinearUpperLimit(btVector3(0.0f, 0.0f, 0.0f));
        j.constraint->setAngularLowerLimit(btVector3(twist_low, plane_low, -cone));
        j.constraint->setAngularUpperLimit(btVector3(twist_high, plane_high, cone));
        // Axes 3 to 5 are the joint's rotations; 0 to 2 are the translations locked above.
        for (int axis = 3; axis < 6; ++axis) {
            // Friction: a motor that tries to hold still with at most the friction torque.
            j.constraint->enableMotor(axis, true);
            j.constraint->setTargetVelocity(axis, 0.0f);
            j.constraint->setMaxMotorForce(axis, joint_friction_torque);
        }
        j.child = bone;
        j.parent = parent;
        s.system->joints.push_back(std::move(j));
    }
    s.bones.push_back(bone);
    return bone;
}

// Makes a capsule that the manager owns through rigid_bodies, not through the ragdoll's system.
// Mass 0 gives a keyframed body; otherwise it is dynamic with the mass's absolute value. A valid
// slot ties the capsule to that ragdoll, and free_ragdoll_slot then removes it; with any other
// slot number it stands alone.
qorRigid_body* qorPhysics_manager::create_capsule_rigid_body(int slot, float radius, float length, float mass,
                                                             const qorFrame& frame,
                                                             const qorFrame& shape_frame,
                                                             bool register_body) {
    if (!world) return nullptr; // nothing would keep it
    qorFrame placed = frame;
    placed.orthonormalize();
    const Motion_type motion = mass != 0.0f ? Motion_type::dynamic : Motion_type::keyframed;
    qorRigid_body* body =
        make_capsule_body(radius, length, shape_frame, motion, std::fabs(mass), to_transform(placed));
    body->setRestitution(0.0f);
    // Set before the body is added, so that its first pairs are already made with this layer.
    set_collision_filter_info(body, layer_capsule_body);
    add_rigid_body(body, nullptr);
    if (register_body) extra_bodies.push_back(body);
    if (slot >= 0 && slot < static_cast<int>(ragdoll_slots.size()))
        ragdoll_slots[slot].extras.push_back(body);
    return body;
}

// Call it once all bones are made: a system already in a world is left alone, so a bone created
// later would not be added.
void qorPhysics_manager::add_ragdoll_to_world(int slot) {
    if (!world || slot < 0 || slot >= static_cast<int>(ragdoll_slots.size())) return;
    Ragdoll_system* system = ragdoll_slots[slot].system;
    if (!system || system->world) return;
    // Stand-in for the kit's inertia optimisation of a joint tree: no bone spins much more easily about
    // one axis than about the others.
    for (auto& body : system->bodies) {
        btVector3 inertia = body->getLocalInertia();
        const float largest = inertia.x() > inertia.y() ? std::max(inertia.x(), inertia.z())
                                                        : std::max(inertia.y(), inertia.z());
        // Moments are only ever raised: (0.2, 3, 3) has a least of 2 and becomes (2, 3, 3).
        const float least = largest / inertia_factor;
        inertia.setValue(std::max(inertia.x(), least), std::max(inertia.y(), least),
                         std::max(inertia.z(), least));
        body->setMassProps(body->mass, inertia);
        // Brings the world-space tensor in line with the new local inertia before the first step
        // uses it.
        body->updateInertiaTensor();
    }
    btDiscreteDynamicsWorld* dynamics = dynamics_world(world);
    for (auto& body : system->bodies)
        dynamics->addRigidBody(body.get());
    // Constraints follow once both of their bodies are in the world.
    for (Ragdoll_joint& joint : system->joints)
        dynamics->addConstraint(joint.constraint.get(), true); // jointed bones never collide
    // Marks the system as added and tells destroy_ragdoll_system where to take it out.
    system->world = dynamics;
}

// One bone over either limit is enough to have every joint of the ragdoll pulled together again.
// Only positions change; rotations and velocities stay as they are.
void qorPhysics_manager::check_ragdoll_speed(int slot) {
    if (slot < 0 || slot >= static_cast<int>(ragdoll_slots.size())) return;
    Ragdoll_slot& s = ragdoll_slots[slot];
    if (!s.system || s.bones.empty()) return;
    bool too_fast = false;
    for (const qorRigid_body* bone : s.bones) {
        if (bone->getLinearVelocity().length2() > max_bone_speed_squared ||
            bone->getAngularVelocity().length2() > max_bone_spin_squared) {
            too_fast = true;
            break;
        }
    }
    if (!too_fast) return;
    // Stand-in for the kit's projection: each child bone goes back onto its joint, from the root down.
    for (Ragdoll_joint& joint : s.system->joints) {
        // Both points are the joint's pivot in the world, as each body sees it. If the parent has
        // it at height 5.0 and the child at 4.7, the child moves up by 0.3. Its parent has been
        // moved before it, so the correction runs down the whole chain.
        const btVector3 on_parent =
            joint.parent->getWorldTransform() * joint.constraint->getFrameOffsetB().getOrigin();
        const btVector3 on_child =
            joint.child->getWorldTransform() * joint.constraint->getFrameOffsetA().getOrigin();
        btTransform moved = joint.child->getWorldTransform();
        moved.setOrigin(moved.getOrigin() + (on_parent - on_child));
        joint.child->setWorldTransform(moved);
        // The interpolated transform must move too, or the body would be shown on its way from the
        // old place.
        joint.child->setInterpolationWorldTransform(moved);
        // Keeps the broadphase box on the moved body; a body without a broadphase handle has no
        // box to update.
        if (s.system->world && joint.child->getBroadphaseHandle())
            s.system->world->updateSingleAabb(joint.child);
    }
}

// Assumes rest and takes it back at the first active body, so one moving bone keeps the whole
// ragdoll moving. The answer is also written to the slot's state, and a slot without a system
// counts as at rest. A body merely waiting to fall asleep is still active to Bullet.
bool qorPhysics_manager::is_ragdoll_at_rest(int slot) {
    if (slot < 0 || slot >= static_cast<int>(ragdoll_slots.size())) return false;
    Ragdoll_slot& s = ragdoll_slots[slot];
    s.state = 2;
    if (s.system) {
        for (const auto& body : s.system->bodies) {
            if (body->isActive()) {
                s.state = 1;
                break;
            }
        }
    }
    return s.state == 2;
}

// Returns 1 when a ragdoll was freed, and 0 with nothing changed for a bad slot or one without a
// system. The slot stays in the vector so that the other slots' numbers hold.
int qorPhysics_manager::free_ragdoll_slot(int slot) {
    if (slot < 0 || slot >= static_cast<int>(ragdoll_slots.size())) return 0;
    Ragdoll_slot& s = ragdoll_slots[slot];
    if (!s.system) return 0;
    destroy_ragdoll_system(s.system, dynamics_world(world));
    s.system = nullptr;
    for (qorRigid_body* extra : s.extras) {
        // Unlisted before remove_rigid_body deletes the body, so that extra_bodies never holds a
        // dead pointer.
        const auto listed = std::find(extra_bodies.begin(), extra_bodies.end(), extra);
        if (listed != extra_bodies.end()) extra_bodies.erase(listed);
        remove_rigid_body(extra);
    }
    s.extras.clear();
    s.bones.clear();
    // Opens the slot to get_free_ragdoll_slot again.
    s.state = 0;
    --ragdoll_count;
    return 1;
}
