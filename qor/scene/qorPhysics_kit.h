// The physics bridge's own types over the kit's (Bullet) classes: for the bridge's sources and the
// tests that look inside its bodies. The rest of the engine sees only the forward declarations of
// qorPhysics_manager.h.
#pragma once

#include "qor/scene/qorPhysics_manager.h"

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>

#include <memory>

// Every Bullet shape made for one body part, freed together: the kit keeps no references of its own.
class qorPhysics_shape {
  public:
    btCollisionShape* root = nullptr;
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    struct Mesh_data {
        std::vector<float> vertices; // x, y, z per vertex
        std::vector<int> indices;
        std::unique_ptr<btTriangleIndexVertexArray> arrays;
    };
    std::vector<std::unique_ptr<Mesh_data>> meshes;
    std::vector<std::unique_ptr<btTriangleInfoMap>> edge_maps; // smooth contacts across inner edges

    template <class Shape, class... Args> Shape* make(Args&&... args) {
        auto shape = std::make_unique<Shape>(std::forward<Args>(args)...);
        Shape* raw = shape.get();
        shapes.push_back(std::move(shape));
        return raw;
    }
    // Moves another holder's shapes into this one (its root becomes a child here).
    void adopt(qorPhysics_shape& other);
};

enum class Motion_type { dynamic, keyframed, fixed };

class qorRigid_body : public btRigidBody {
  public:
    std::unique_ptr<qorPhysics_shape> shape;
    Motion_type motion = Motion_type::fixed;
    int quality = 0; // the kit's collision quality: 1 keyframed, 4 moving, 0 fixed
    int deactivation_level = 2;
    float mass = 0.0f;
    bool is_bone = false;
    bool keep_other_contacts = false;
    // Where the centre of mass sits in the body's own frame; the kit's transform is the centre's.
    btTransform centre_offset = btTransform::getIdentity();

    qorRigid_body(std::unique_ptr<qorPhysics_shape> body_shape, Motion_type type, float body_mass,
                  const btTransform& transform);
    // The body's frame (the kit's transform less the centre offset).
    btTransform frame_transform() const { return getWorldTransform() * centre_offset.inverse(); }
    qorBody_part* body_part() const { return static_cast<qorBody_part*>(getUserPointer()); }
};

class qorPhantom : public btPairCachingGhostObject {
  public:
    std::unique_ptr<qorPhysics_shape> shape;
    bool is_proxy = false;
    float proxy_lift = 0.0f; // from the proxy's position to its shape's centre
};

// One world with its broad phase, dispatcher, solver and layer filter.
struct Physics_world;

btTransform to_transform(const qorFrame& frame);
qorFrame to_frame(const btTransform& transform);
inline btVector3 to_bt(const qorVector& v) {
    return {v.x, v.y, v.z};
}
inline qorVector to_qor(const btVector3& v, float w = 0.0f) {
    return {v.x(), v.y(), v.z(), w};
}

// The filter word of a collidable (its layer in the low five bits).
std::uint32_t filter_word(const btCollisionObject* object);
btDiscreteDynamicsWorld* dynamics_world(Physics_world* world);

// A capsule between two points: bare when centred on the origin along an axis, else placed in a
// compound.
btCollisionShape* make_capsule(qorPhysics_shape& holder, const qorVector& a, const qorVector& b,
                               float radius);

// The ragdoll part of the bridge, defined with the ragdolls.
void filter_ragdoll_contacts(btDispatcher* dispatcher, const qorScene* ground_scene);
// The mesh's triangle number index of sub-part part, in shape space; false when it cannot be read
// (an index or corner out of range, arrays of other types).
bool mesh_triangle(const btBvhTriangleMeshShape* mesh, int part, int index, qorVector out[3]);
void destroy_ragdoll_system(Ragdoll_system* system, btDiscreteDynamicsWorld* world);
