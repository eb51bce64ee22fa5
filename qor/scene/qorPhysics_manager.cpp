/*
 * Joins the engine's body parts to Bullet: it builds collision shapes from them, wraps these in
 * rigid bodies or phantoms and steps the world that holds them in fixed slices of time. A part
 * passes through make_physics_shape into a qorRigid_body, and add_rigid_body lists that body and
 * puts it in the world. From then on the manager owns it, until remove_rigid_body or clear_world
 * deletes it. Which objects meet is decided by the filter word each one carries, looked up in the
 * layer matrix. Bodies can be added only between create_world and clear_world.
 */
#include "qor/scene/qorPhysics_manager.h"

#include "qor/core/Engine_log.h"
#include "qor/core/qorError.h"
#include "qor/scene/Mesh_contacts.h"
#include "qor/scene/Scene_options.h"
#include "qor/scene/Solver_rows.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorPhysics_kit.h"
#include "qor/scene/qorScene.h"

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// The physics of no battle. A plain global: the kit runs for the process, and objects the process ends
// at its exit may still let go of their bodies here.
qorPhysics_manager process_physics;

} // namespace

// constinit sets the pointer before any dynamic initialisation runs; the manager it points to is
// constructed in its own turn.
constinit qorPhysics_manager* current_physics_manager = &process_physics;

// Null selects the process's own manager, so the current pointer never becomes null here.
void set_current_physics(qorPhysics_manager* physics) {
    current_physics_manager = physics ? physics : &process_physics;
}

namespace {

// The collision margin given to boxes and lone triangles.
constexpr float convex_radius = 0.05f;
// Meshes stay thinner: with a thicker skin the kit's capsules never stop rocking on a mesh.
constexpr float mesh_convex_radius = 0.01f;
constexpr int solver_iterations = 4;
constexpr float max_accumulated_time = 0.1f;
constexpr float coarse_substep = 0.025f;
constexpr float fine_substep = 0.005f;

// Layer pairs of the world's filter: bit b of row a is set when layers a and b collide.
struct Layer_matrix {
    // Kept symmetric: set writes both rows of a pair.
    std::uint32_t rows[32];

    // Starts with everything on, then switches off each pair among layers 1 to 31, so layer 0 goes
    // on meeting every layer. The lists below switch single pairs back on.
    Layer_matrix() {
        std::fill(std::begin(rows), std::end(rows), 0xFFFFFFFFu);
        for (int a = 1; a < 32; ++a)
            for (int b = 1; b < 32; ++b)
                set(a, b, false);
        // A layer's partners come from other lines too: layer 2 does not list 5, but the line for
        // 5 lists 2, and that joins them.
        enable(2, {4, 6, 15, 16});
        enable(11, {4, 6, 15, 16});
        enable(3, {4, 6, 7, 15});
        enable(12, {4, 6, 7, 15});
        enable(4, {2, 3, 4, 5, 11, 12});
        enable(5, {2, 3, 4, 11, 12});
        enable(8, {2, 3, 4, 5, 11, 12});
        enable(9, {4, 5, 14});
        enable(14, {9});
        enable(13, {2, 3, 4, 5, 6, 11, 12, 13, 15});
        // Layer 10 ends up meeting layer 0 only.
        for (int b = 2; b <= 16; ++b)
            if (b != 14) set(10, b, false);
        for (int a : {4, 5, 2, 3, 11, 12})
            set(a, 10, false);
    }
    void set(int a, int b, bool on) {
        if (on) {
            rows[a] |= 1u << b;
            rows[b] |= 1u << a;
        } else {
            rows[a] &= ~(1u << b);
            rows[b] &= ~(1u << a);
        }
    }
    void enable(int a, std::initializer_list<int> others) {
        for (int b : others)
            set(a, b, true);
    }
    // The masks keep the shift within 32 bits; a layer of 32 would read as 0.
    bool collide(int a, int b) const { return (rows[a & 31] >> (b & 31)) & 1u; }
};

// Built on first use, so it does not depend on the order in which global objects are constructed.
const Layer_matrix& layer_matrix() {
    static const Layer_matrix matrix;
    return matrix;
}

bool is_ghost(const btCollisionObject* object) {
    return object->getInternalType() == btCollisionObject::CO_GHOST_OBJECT;
}

// The world's broad-phase filter: the layer matrix; resting scenery never pairs with itself.
struct Layer_filter : btOverlapFilterCallback {
    // Bullet asks this instead of testing its own group and mask, so the groups a body is added
    // with play no part in pairing.
    bool needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const override {
        auto* a = static_cast<const btCollisionObject*>(proxy0->m_clientObject);
        auto* b = static_cast<const btCollisionObject*>(proxy1->m_clientObject);
        if (!a || !b) return false;
        // Ghosts are exempt because Bullet marks a collision object static by default; without the
        // exemption a phantom would not notice fixed or keyframed bodies.
        if (a->isStaticOrKinematicObject() && b->isStaticOrKinematicObject() && !is_ghost(a) && !is_ghost(b))
            return false;
        return layer_matrix().collide(filter_word(a) & 31, filter_word(b) & 31);
    }
};

// A joint's island: its first body's, else its second's (a fixed body has none).
int joint_island(const btTypedConstraint* joint) {
    const int first = joint->getRigidBodyA().getIslandTag();
    return first >= 0 ? first : joint->getRigidBodyB().getIslandTag();
}

// The binary searches in processIsland work only on a list sorted by this same key.
struct By_island {
    bool operator()(const btTypedConstraint* a, const btTypedConstraint* b) const {
        return joint_island(a) < joint_island(b);
    }
};

// Gathers islands into solver batches exactly as the kit's own island callback does (same batches in
// the same order, so the same results), but finds an island's joints by binary search in the sorted
// joint list: the kit scans every joint once per island.
class Island_batcher : public btSimulationIslandManager::IslandCallback {
  public:
    // Must run before the islands of each solve. It keeps pointers to the joints and the solver
    // info, so both must stay in place until the last flush. Clearing the lists keeps their
    // storage.
    void setup(btConstraintSolver* solver, const btContactSolverInfo* info, btDispatcher* dispatcher,
               btIDebugDraw* drawer, btTypedConstraint** joints, int joint_count) {
        solver_ = solver;
        info_ = info;
        dispatcher_ = dispatcher;
        drawer_ = drawer;
        joints_ = joints;
        joint_count_ = joint_count;
        bodies_.clear();
        manifolds_.clear();
        batch_joints_.clear();
    }

    void processIsland(btCollisionObject** bodies, int body_count, btPersistentManifold** manifolds,
                       int manifold_count, int island) override {
        // Bullet passes a negative id when islands are not split; everything, with all the joints,
        // is then one group.
        if (island < 0) {
            solver_->solveGroup(bodies, body_count, manifolds, manifold_count, joints_, joint_count_, *info_,
                                drawer_, dispatcher_);
            return;
        }
        // Finds the half-open run of joints for this island. With joints in islands 0, 0, 2, 5, 5,
        // island 5 gives first at index 3 and a count of 2; an island without joints gives an
        // empty run.
        btTypedConstraint** const end = joints_ + joint_count_;
        btTypedConstraint** const first =
            std::lower_bound(joints_, end, island,
                             [](const btTypedConstraint* joint, int id) { return joint_island(joint) < id; });
        btTypedConstraint** const last =
            std::upper_bound(first, end, island,
                             [](int id, const btTypedConstraint* joint) { return id < joint_island(joint); });
        const int count = static_cast<int>(last - first);
        // A batch size of 1 or less asks for each island to be solved alone, so nothing is
        // gathered.
        if (info_->m_minimumSolverBatchSize <= 1) {
            solver_->solveGroup(bodies, body_count, manifolds, manifold_count, count ? first : nullptr, count,
                                *info_, drawer_, dispatcher_);
            return;
        }
        bodies_.insert(bodies_.end(), bodies, bodies + body_count);
        manifolds_.insert(manifolds_.end(), manifolds, manifolds + manifold_count);
        batch_joints_.insert(batch_joints_.end(), first, last);
        // Only joints and contact manifolds count towards the size, not bodies. With a size of
        // 128, 100 manifolds and 29 joints are solved at once, while 128 in all still wait.
        if (static_cast<int>(batch_joints_.size() + manifolds_.size()) > info_->m_minimumSolverBatchSize)
            flush();
    }

    // Solves what is gathered (the kit also calls its solver when nothing is).
    void flush() {
        solver_->solveGroup(bodies_.empty() ? nullptr : bodies_.data(), static_cast<int>(bodies_.size()),
                            manifolds_.empty() ? nullptr : manifolds_.data(),
                            static_cast<int>(manifolds_.size()),
                            batch_joints_.empty() ? nullptr : batch_joints_.data(),
                            static_cast<int>(batch_joints_.size()), *info_, drawer_, dispatcher_);
        bodies_.clear();
        manifolds_.clear();
        batch_joints_.clear();
    }

  private:
    btConstraintSolver* solver_ = nullptr;
    const btContactSolverInfo* info_ = nullptr;
    btDispatcher* dispatcher_ = nullptr;
    btIDebugDraw* drawer_ = nullptr;
    btTypedConstraint** joints_ = nullptr;
    int joint_count_ = 0;
    // Kept between steps so that batching allocates nothing once warm.
    std::vector<btCollisionObject*> bodies_;
    std::vector<btPersistentManifold*> manifolds_;
    std::vector<btTypedConstraint*> batch_joints_;
};

// The dynamics world; rejected ragdoll contacts leave the manifolds before the solver sees them.
class Bridge_world : public btDiscreteDynamicsWorld {
  public:
    Bridge_world(btDispatcher* dispatcher, btBroadphaseInterface* broadphase, btConstraintSolver* solver,
                 btCollisionConfiguration* config, const qorPhysics_manager* owner)
        : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, config), owner_(owner) {}

    // The kit's own constraint pass with the island batcher above.
    void solveConstraints(btContactSolverInfo& info) override {
        filter_ragdoll_contacts(getDispatcher(), owner_->ground_scene);
        // Sorting works on a copy, so the world's own list of joints keeps its order.
        m_sortedConstraints.resize(m_constraints.size());
        for (int i = 0; i < m_constraints.size(); ++i)
            m_sortedConstraints[i] = m_constraints[i];
        m_sortedConstraints.quickSort(By_island());
        // Element 0 may not be addressed in an empty list.
        btTypedConstraint** joints = m_sortedConstraints.size() ? &m_sortedConstraints[0] : nullptr;
        batcher_.setup(m_constraintSolver, &info, getDispatcher(), getDebugDrawer(), joints,
                       m_sortedConstraints.size());
        m_constraintSolver->prepareSolve(getNumCollisionObjects(), getDispatcher()->getNumManifolds());
        m_islandManager->buildAndProcessIslands(getDispatcher(), this, &batcher_);
        // Solves the islands still waiting below the batch size; without this call they would go
        // unsolved in this step.
        batcher_.flush();
        m_constraintSolver->allSolved(info, getDebugDrawer());
    }

  private:
    // Not owned. The ground scene is read through it at each solve, so a change takes effect in
    // the next step.
    const qorPhysics_manager* owner_;
    Island_batcher batcher_;
};

float length3(const qorVector& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

qorVector sub(const qorVector& a, const qorVector& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

qorVector cross(const qorVector& a, const qorVector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

// A zero vector gives zero rather than a division by zero, so a face with no area has a zero
// normal.
qorVector unit(const qorVector& v) {
    const float l = length3(v);
    if (l <= 0.0f) return {};
    return {v.x / l, v.y / l, v.z / l, 0.0f};
}

float dot3(const qorVector& a, const qorVector& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

bool is_mesh_shape(const btCollisionShape* shape) {
    return shape && shape->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE;
}

// The activation is forced because Bullet otherwise ignores the call for keyframed bodies.
void wake(btRigidBody* body) {
    if (!body->isStaticObject()) body->activate(true);
}

} // namespace

namespace {

// Bullet calls this for a new contact point when one of the objects carries the custom material
// flag, which the qorRigid_body constructor sets for meshes. Either object may be the mesh, so
// both orders are tried; a call whose first object is not a triangle does nothing.
bool adjust_internal_edges(btManifoldPoint& point, const btCollisionObjectWrapper* first, int part0,
                           int index0, const btCollisionObjectWrapper* second, int part1, int index1) {
    btAdjustInternalEdgeContacts(point, second, first, part1, index1);
    btAdjustInternalEdgeContacts(point, first, second, part0, index0);
    return true;
}

} // namespace

// The order of members matters. Members are destroyed last to first, so dynamics goes while the
// dispatcher, broad phase and solver it points to still exist, and the dispatcher goes before its
// configuration.
struct Physics_world {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    Mesh_contact_algorithms mesh_contacts{dispatcher, config};
    btDbvtBroadphase broadphase;
    Bridge_solver solver;
    Layer_filter filter;
    btGhostPairCallback ghost_pairs;
    qorVector box_min;
    qorVector box_max;
    std::unique_ptr<Bridge_world> dynamics;
};

bool layers_collide(int a, int b) {
    return layer_matrix().collide(a, b);
}

// A message is dropped when one of the listed texts stands anywhere in it, with case counted:
// "Server ready" is dropped, "server ready" is logged. Null counts as not logged, which also
// protects the string built in report_physics_message.
bool physics_report_is_logged(const char* text) {
    if (!text) return false;
    for (const char* dropped : {"Warning : Building Mopp code", "Welding", "Server", "Listening"})
        if (std::strstr(text, dropped)) return false;
    return true;
}

void report_physics_message(const char* text) {
    if (!physics_report_is_logged(text)) return;
    const std::string line = std::string("HK: ") + text + "\n";
    Engine_log.write_c_string(line.c_str());
}

// ---- conversions

btTransform to_transform(const qorFrame& f) {
    // Bullet takes the matrix row by row, while the engine's axes are its columns, hence the mixed
    // order. Nothing is normalised here: a frame with scale must be orthonormalised first, as
    // create_body_for_part and set_rigid_body_frame do.
    const btMatrix3x3 basis(f.x_axis.x, f.y_axis.x, f.z_axis.x, f.x_axis.y, f.y_axis.y, f.z_axis.y,
                            f.x_axis.z, f.y_axis.z, f.z_axis.z);
    return btTransform(basis, btVector3(f.o.x, f.o.y, f.o.z));
}

qorFrame to_frame(const btTransform& t) {
    const btMatrix3x3& m = t.getBasis();
    qorFrame f;
    f.x_axis = to_qor(m.getColumn(0));
    f.y_axis = to_qor(m.getColumn(1));
    f.z_axis = to_qor(m.getColumn(2));
    // The origin is a point and gets w = 1; the axes keep w = 0.
    f.o = to_qor(t.getOrigin(), 1.0f);
    return f;
}

// Bullet starts user index 2 at -1, so an object whose word was not set reads as layer 31, which
// meets only layer 0.
std::uint32_t filter_word(const btCollisionObject* object) {
    return static_cast<std::uint32_t>(object->getUserIndex2());
}

btDiscreteDynamicsWorld* dynamics_world(Physics_world* world) {
    return world ? world->dynamics.get() : nullptr;
}

// ---- shapes

void qorPhysics_shape::adopt(qorPhysics_shape& other) {
    // Only the owning pointers move. The shapes, arrays and edge maps stay at their addresses, so
    // Bullet's raw pointers between them remain valid. This holder's root is not changed, and the
    // other's becomes null, so the caller must read that root first and attach it.
    for (auto& shape : other.shapes)
        shapes.push_back(std::move(shape));
    for (auto& mesh : other.meshes)
        meshes.push_back(std::move(mesh));
    for (auto& map : other.edge_maps)
        edge_maps.push_back(std::move(map));
    other.shapes.clear();
    other.meshes.clear();
    other.edge_maps.clear();
    other.root = nullptr;
}

btCollisionShape* make_capsule(qorPhysics_shape& holder, const qorVector& a, const qorVector& b,
                               float radius) {
    const qorVector axis = sub(b, a);
    // Bullet measures a capsule between the centres of its caps, so the distance fits as it is.
    // Points 1 apart with a radius of 0.5 make a capsule 2 long.
    const float length = length3(axis);
    const btVector3 middle((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f);
    // Points that coincide give no direction, and the division below would fail; the shape is then
    // a sphere.
    if (length <= 1e-6f) {
        btSphereShape* sphere = holder.make<btSphereShape>(radius);
        if (middle.fuzzyZero()) return sphere;
        btCompoundShape* placed = holder.make<btCompoundShape>(false, 1);
        placed->addChildShape(btTransform(btQuaternion::getIdentity(), middle), sphere);
        return placed;
    }
    const bool centred = middle.fuzzyZero();
    // The axis tests are exact: a segment that is slightly off an axis takes the general path
    // below.
    if (centred && axis.y == 0.0f && axis.z == 0.0f) return holder.make<btCapsuleShapeX>(radius, length);
    if (centred && axis.x == 0.0f && axis.z == 0.0f) return holder.make<btCapsuleShape>(radius, length);
    if (centred && axis.x == 0.0f && axis.y == 0.0f) return holder.make<btCapsuleShapeZ>(radius, length);
    // Turn the capsule's x axis onto the segment.
    btVector3 from(1.0f, 0.0f, 0.0f);
    btVector3 to = to_bt(axis) / length;
    // The call normalises its arguments in place, which is why from and to are not const.
    const btQuaternion turn = shortestArcQuatNormalize2(from, to);
    btCompoundShape* placed = holder.make<btCompoundShape>(false, 1);
    placed->addChildShape(btTransform(turn, middle), holder.make<btCapsuleShapeX>(radius, length));
    return placed;
}

// Builds a triangle mesh whose holder passes to the caller. Without indices the vertices are taken
// three at a time.
qorPhysics_shape* make_mesh_shape(const std::vector<qorVector>& vertices,
                                  const std::vector<std::int32_t>& indices) {
    auto holder = std::make_unique<qorPhysics_shape>();
    auto mesh = std::make_unique<qorPhysics_shape::Mesh_data>();
    const int vertex_count = static_cast<int>(vertices.size());
    for (const qorVector& v : vertices) {
        mesh->vertices.push_back(v.x);
        mesh->vertices.push_back(v.y);
        mesh->vertices.push_back(v.z);
    }
    if (indices.empty()) {
        // Spare vertices at the end make no triangle: of 8 vertices, 0 to 5 make two and the last
        // two are left out.
        for (int i = 0; i + 2 < vertex_count; i += 3)
            mesh->indices.insert(mesh->indices.end(), {i, i + 1, i + 2});
    } else {
        int dropped = 0;
        for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
            const std::int32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
            // Bullet reads vertices by index without checking the range, so the whole triangle is
            // dropped if one corner is outside.
            if (a < 0 || b < 0 || c < 0 || a >= vertex_count || b >= vertex_count || c >= vertex_count) {
                ++dropped;
                continue;
            }
            mesh->indices.insert(mesh->indices.end(), {a, b, c});
        }
        if (dropped) {
            const std::string text = "Mesh shape: " + std::to_string(dropped) +
                                     " triangles name vertices beyond the " + std::to_string(vertex_count) +
                                     " given";
            report_physics_message(text.c_str());
        }
    }
    if (mesh->indices.empty()) {
        // Nothing to collide with; an empty compound keeps the body valid.
        holder->root = holder->make<btCompoundShape>(false, 0);
        return holder.release();
    }
    // Bullet keeps pointers into these two vectors and copies nothing, so they must not grow or be
    // freed while the shape lives. Moving the mesh's owning pointer into the holder leaves them
    // where they are.
    mesh->arrays = std::make_unique<btTriangleIndexVertexArray>(
        static_cast<int>(mesh->indices.size() / 3), mesh->indices.data(), 3 * static_cast<int>(sizeof(int)),
        vertex_count, mesh->vertices.data(), 3 * static_cast<int>(sizeof(float)));
    btBvhTriangleMeshShape* shape = holder->make<btBvhTriangleMeshShape>(mesh->arrays.get(), true, true);
    // Replaces Bullet's default margin, which is thicker.
    shape->setMargin(mesh_convex_radius);
    // Without this a body sliding over the edge between two flat triangles catches on it (and the
    // ragdolls' rule rejects such sideways contacts, letting bones sink).
    auto edges = std::make_unique<btTriangleInfoMap>();
    // Needs the finished mesh, since it looks up neighbouring triangles through it. It also stores
    // the map's raw pointer in the shape, so the holder must keep the map as long as the shape.
    btGenerateInternalEdgeInfo(shape, edges.get());
    holder->edge_maps.push_back(std::move(edges));
    holder->meshes.push_back(std::move(mesh));
    holder->root = shape;
    return holder.release();
}

namespace {

// With a convex shape the corners are unused. The shape belongs to the holder, so a piece can be
// copied freely.
struct Shape_piece {
    btCollisionShape* convex = nullptr; // null for a triangle
    qorVector corners[3];
};

// Flattens a part and its nested children into one list in the part's own coordinates. A null part
// or a type without a case adds nothing.
void collect_pieces(qorBody_part* part, qorPhysics_shape& holder, std::vector<Shape_piece>& pieces) {
    if (!part) return;
    switch (part->get_type()) {
    case body_part_sphere: {
        auto* sphere = static_cast<qorSphere*>(part);
        btCollisionShape* shape = holder.make<btSphereShape>(sphere->radius);
        const qorVector& c = sphere->local_centre;
        // A Bullet sphere sits on its origin, so one placed elsewhere needs a compound to carry
        // the offset.
        if (c.x != 0.0f || c.y != 0.0f || c.z != 0.0f) {
            btCompoundShape* placed = holder.make<btCompoundShape>(false, 1);
            placed->addChildShape(btTransform(btQuaternion::getIdentity(), to_bt(c)), shape);
            shape = placed;
        }
        pieces.push_back({shape, {}});
        break;
    }
    case body_part_capsule: {
        auto* capsule = static_cast<qorCapsule*>(part);
        pieces.push_back({make_capsule(holder, capsule->local_a, capsule->local_b, capsule->radius), {}});
        break;
    }
    case body_part_face: {
        auto* quad = static_cast<qorQuad*>(part);
        const qorVector* c = quad->local_corners;
        // A face of four corners is cut from corner 0 to corner 2, into 0, 1, 2 and 0, 2, 3. Fewer
        // than three edges give no triangle.
        if (quad->num_edges >= 3) pieces.push_back({nullptr, {c[0], c[1], c[2]}});
        if (quad->num_edges >= 4) pieces.push_back({nullptr, {c[0], c[2], c[3]}});
        break;
    }
    case body_part_composite:
        for (qorBody_part* child : static_cast<qorComposite_body*>(part)->parts)
            collect_pieces(child, holder, pieces);
        break;
    default:
        break;
    }
}

// Anything but a face gives a zero normal, which the test in try_box counts as perpendicular.
qorVector local_face_normal(const qorBody_part* part) {
    if (!part || part->get_type() != body_part_face) return {};
    const qorVector* c = static_cast<const qorQuad*>(part)->local_corners;
    return unit(cross(sub(c[1], c[0]), sub(c[2], c[0])));
}

// Six faces at right angles to each other whose 36 triangle corners span a box centred where the
// part's bounds are: that box, else nothing.
btCollisionShape* try_box(qorBody_part* part, const qorFrame& frame, const std::vector<qorVector>& vertices,
                          qorPhysics_shape& holder) {
    // Six faces of two triangles with three corners each make 36.
    if (vertices.size() != 36 || part->get_type() != body_part_composite) return nullptr;
    const auto& children = static_cast<qorComposite_body*>(part)->parts;
    if (children.size() != 6) return nullptr;
    for (qorBody_part* a : children) {
        for (qorBody_part* b : children) {
            const float d = std::fabs(dot3(local_face_normal(a), local_face_normal(b)));
            // Each pair of normals must be parallel (d near 1) or perpendicular (d near 0). Two
            // faces at 45 degrees give about 0.71, and the part becomes a mesh.
            if (std::fabs(d - 1.0f) > 0.01f && d > 0.01f) return nullptr;
        }
    }
    // The first vertex serves as a corner, and the farthest distance from it along each axis as
    // the box's size.
    const qorVector q = vertices[0];
    float span[3] = {0.0f, 0.0f, 0.0f};
    for (const qorVector& v : vertices) {
        span[0] = std::max(span[0], std::fabs(v.x - q.x));
        span[1] = std::max(span[1], std::fabs(v.y - q.y));
        span[2] = std::max(span[2], std::fabs(v.z - q.z));
    }
    const qorVector half{span[0] * 0.5f, span[1] * 0.5f, span[2] * 0.5f, 0.0f};
    // This is the centre only if the first vertex is the lowest corner. For a box from 0 to 2 with
    // a first vertex of (2, 0, 0) it gives (3, 1, 1); the comparison with the bounds then fails
    // and the part becomes a mesh.
    const qorVector centre{q.x + half.x, q.y + half.y, q.z + half.z, 1.0f};
    // The bounds are compared in the space the frame leads to, so they must belong to the part as
    // placed by this same frame.
    const qorVector placed = transform_point_by_frame(frame, centre);
    const qorVector lo = part->get_bounds_min();
    const qorVector hi = part->get_bounds_max();
    if (std::fabs(placed.x - (lo.x + hi.x) * 0.5f) > 0.01f ||
        std::fabs(placed.y - (lo.y + hi.y) * 0.5f) > 0.01f ||
        std::fabs(placed.z - (lo.z + hi.z) * 0.5f) > 0.01f)
        return nullptr;
    btBoxShape* box = holder.make<btBoxShape>(to_bt(half));
    // A Bullet box keeps its margin inside its half extents, so the outer size does not grow.
    box->setMargin(convex_radius);
    btCompoundShape* translated = holder.make<btCompoundShape>(false, 1);
    translated->addChildShape(btTransform(btQuaternion::getIdentity(), to_bt(centre)), box);
    return translated;
}

} // namespace

// Sorts the collected pieces into triangles and convex shapes. Triangles become a box if try_box
// accepts them, else a mesh; convex shapes go into a compound; when both exist another compound
// holds the two. The caller owns the holder, whose root is set on each path.
qorPhysics_shape* make_physics_shape(qorBody_part* part, const qorFrame& frame) {
    auto holder = std::make_unique<qorPhysics_shape>();
    std::vector<Shape_piece> pieces;
    collect_pieces(part, *holder, pieces);
    // A part without usable pieces still gets a valid root, since the qorRigid_body constructor
    // reads it unchecked.
    if (pieces.empty()) {
        holder->root = holder->make<btCompoundShape>(false, 0);
        return holder.release();
    }
    // A single piece becomes the root itself, without a compound around it.
    if (pieces.size() == 1) {
        const Shape_piece& piece = pieces[0];
        if (piece.convex) {
            holder->root = piece.convex;
        } else {
            btTriangleShape* triangle = holder->make<btTriangleShape>(
                to_bt(piece.corners[0]), to_bt(piece.corners[1]), to_bt(piece.corners[2]));
            triangle->setMargin(convex_radius);
            holder->root = triangle;
        }
        return holder.release();
    }
    std::vector<qorVector> vertices;
    std::vector<btCollisionShape*> convex;
    for (const Shape_piece& piece : pieces) {
        if (piece.convex)
            convex.push_back(piece.convex);
        else
            vertices.insert(vertices.end(), {piece.corners[0], piece.corners[1], piece.corners[2]});
    }
    btCollisionShape* triangles = nullptr;
    if (!vertices.empty()) {
        triangles = try_box(part, frame, vertices, *holder);
        if (!triangles) {
            // No two triangles share a vertex here. Bullet's edge pass compares corners by
            // position, so it finds the neighbours all the same.
            std::vector<std::int32_t> indices(vertices.size());
            for (std::size_t i = 0; i < indices.size(); ++i)
                indices[i] = static_cast<std::int32_t>(i);
            std::unique_ptr<qorPhysics_shape> mesh(make_mesh_shape(vertices, indices));
            // Read before adopt, which sets the mesh holder's root to null.
            triangles = mesh->root;
            holder->adopt(*mesh);
        }
    }
    btCollisionShape* list = nullptr;
    if (!convex.empty()) {
        btCompoundShape* compound = holder->make<btCompoundShape>(false, static_cast<int>(convex.size()));
        // Each piece already carries its own offset, so it is added without a further one.
        for (btCollisionShape* shape : convex)
            compound->addChildShape(btTransform::getIdentity(), shape);
        list = compound;
    }
    if (triangles && list) {
        btCompoundShape* both = holder->make<btCompoundShape>(false, 2);
        both->addChildShape(btTransform::getIdentity(), triangles);
        both->addChildShape(btTransform::getIdentity(), list);
        holder->root = both;
    } else {
        // Pieces were found, so at least one of the two is set.
        holder->root = triangles ? triangles : list;
    }
    return holder.release();
}

// ---- bodies

namespace {

// A mass of zero or less gives zero inertia, which Bullet takes as a body that cannot turn.
btVector3 local_inertia(btCollisionShape* shape, float mass) {
    btVector3 inertia(0.0f, 0.0f, 0.0f);
    if (mass <= 0.0f) return inertia;
    if (shape->isConcave()) {
        // A box over the mesh's bounds: the kit gives no inertia for a moving mesh.
        btVector3 lo, hi;
        shape->getAabb(btTransform::getIdentity(), lo, hi);
        const btVector3 e = hi - lo;
        // The inertia of a solid box: a mass of 12 and sides of 1, 2 and 3 give (13, 10, 5).
        return btVector3(e.y() * e.y() + e.z() * e.z(), e.x() * e.x() + e.z() * e.z(),
                         e.x() * e.x() + e.y() * e.y()) *
               (mass / 12.0f);
    }
    shape->calculateLocalInertia(mass, inertia);
    return inertia;
}

} // namespace

// The base is built first, so body_shape still owns the root when the arguments read it, and only
// then moves into the member. The root must not be null. Motions other than dynamic get mass 0,
// which Bullet treats as immovable.
qorRigid_body::qorRigid_body(std::unique_ptr<qorPhysics_shape> body_shape, Motion_type type, float body_mass,
                             const btTransform& transform)
    : btRigidBody(btRigidBodyConstructionInfo(
          type == Motion_type::dynamic ? body_mass : 0.0f, nullptr, body_shape->root,
          local_inertia(body_shape->root, type == Motion_type::dynamic ? body_mass : 0.0f))),
      shape(std::move(body_shape)), motion(type), mass(type == Motion_type::dynamic ? body_mass : 0.0f) {
    // The base was built at the identity, so both the current and the interpolation transform have
    // to be placed.
    setWorldTransform(transform);
    setInterpolationWorldTransform(transform);
    if (type == Motion_type::keyframed) {
        // A keyframed body is moved by the engine rather than by forces, and must not fall asleep
        // between its moves.
        setCollisionFlags(getCollisionFlags() | CF_KINEMATIC_OBJECT);
        setActivationState(DISABLE_DEACTIVATION);
        quality = 1;
    } else if (type == Motion_type::dynamic) {
        quality = 4;
    }
    setRestitution(0.0f);
    // Without this flag Bullet does not call adjust_internal_edges for the mesh's contacts.
    if (shape->root->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE)
        setCollisionFlags(getCollisionFlags() | CF_CUSTOM_MATERIAL_CALLBACK);
}

qorPhysics_manager::qorPhysics_manager() {
    reset();
}

qorPhysics_manager::~qorPhysics_manager() {
    clear_world();
}

void qorPhysics_manager::init() {
    kit_running = true;
}

void qorPhysics_manager::shutdown() {
    if (world) clear_world();
    kit_running = false;
}

// A manager has one world at a time; an existing one is cleared with the bodies and phantoms it
// lists. The two corners are only stored for world_box: the tree broad phase needs no limits.
void qorPhysics_manager::create_world(const qorVector& min_corner, const qorVector& max_corner) {
    if (world) clear_world();
    // One global pointer in Bullet, shared by all worlds of the process.
    gContactAddedCallback = adjust_internal_edges;
    auto w = std::make_unique<Physics_world>();
    w->box_min = min_corner;
    w->box_max = max_corner;
    w->dynamics =
        std::make_unique<Bridge_world>(&w->dispatcher, &w->broadphase, &w->solver, &w->config, this);
    // Only moving bodies need new bounds each step: sleeping and fixed ones stay where they are, and
    // the bridge updates the bounds of whatever it moves itself.
    w->dynamics->setForceUpdateAllAabbs(false);
    w->dynamics->setGravity(btVector3(0.0f, 0.0f, -9.8f));
    w->dynamics->getSolverInfo().m_numIterations = solver_iterations;
    w->dynamics->getPairCache()->setOverlapFilterCallback(&w->filter);
    // Without this callback the phantoms' own lists of overlapping objects would stay empty.
    w->dynamics->getPairCache()->setInternalGhostPairCallback(&w->ghost_pairs);
    // From here a raw pointer, deleted by clear_world.
    world = w.release();
}

// Leaves both arguments untouched when it answers false.
bool qorPhysics_manager::world_box(qorVector& min_corner, qorVector& max_corner) const {
    if (!world) return false;
    min_corner = world->box_min;
    max_corner = world->box_max;
    return true;
}

// Each slot is freed by its index, so the list may be emptied only after the loop.
void qorPhysics_manager::free_all_ragdoll_slots() {
    for (std::size_t i = 0; i < ragdoll_slots.size(); ++i)
        free_ragdoll_slot(static_cast<int>(i));
    ragdoll_slots.clear();
}

// Takes things apart in order of dependence: ragdolls while the world still exists, then listed
// bodies and phantoms, then whatever else is left in the world, and the world last.
void qorPhysics_manager::clear_world() {
    extra_bodies.clear();
    free_all_ragdoll_slots();
    if (!world) {
        // Without a world nothing was ever listed.
        return;
    }
    btDiscreteDynamicsWorld* dynamics = world->dynamics.get();
    for (qorRigid_body* body : rigid_bodies) {
        // Taken out before it is deleted, so the world does not keep a pointer to freed memory.
        dynamics->removeRigidBody(body);
        delete body;
    }
    rigid_bodies.clear();
    for (qorPhantom* phantom : phantoms) {
        dynamics->removeCollisionObject(phantom);
        delete phantom;
    }
    phantoms.clear();
    // Nothing else should be left; what is, was made elsewhere and stays its maker's.
    for (int i = dynamics->getNumConstraints() - 1; i >= 0; --i)
        dynamics->removeConstraint(dynamics->getConstraint(i));
    btCollisionObjectArray& objects = dynamics->getCollisionObjectArray();
    // Counting down keeps the index valid while each removal shrinks the array.
    for (int i = objects.size() - 1; i >= 0; --i)
        dynamics->removeCollisionObject(objects[i]);
    delete world;
    world = nullptr;
}

void qorPhysics_manager::reset() {
    if (world) clear_world();
    // Still needed without a world, when clear_world above is skipped.
    free_all_ragdoll_slots();
    substeps = 0;
    ragdoll_count = 0;
    accumulator = 0.0f;
}

// Saves up frame time and spends it in equal sub-steps, so the result depends less on the frame
// rate. From an empty accumulator a coarse frame of 0.06 runs two sub-steps of 0.025 and leaves
// 0.01 for the next call. Without a world the time is spent all the same.
void qorPhysics_manager::step(float frame_time, bool fine) {
    accumulator += frame_time;
    // A long pause counts as 0.1 at most, so a slow frame cannot ask for ever more steps. Negative
    // time cannot take the sum below zero.
    accumulator = std::clamp(accumulator, 0.0f, max_accumulated_time);
    const float substep = fine ? fine_substep : coarse_substep;
    substeps = 0;
    while (accumulator > substep) {
        ++substeps;
        accumulator -= substep;
        // Checked before each sub-step rather than once a frame, since velocities change in every
        // one.
        for (std::size_t i = 0; i < ragdoll_slots.size(); ++i)
            check_ragdoll_speed(static_cast<int>(i));
        // One kit step of exactly the sub-step: no sub-stepping or interpolation of the kit's own.
        if (world) world->dynamics->stepSimulation(substep, 0, substep);
    }
}

// Takes ownership only when it succeeds; on null the body remains the caller's. The part stored in
// the user pointer is how find_body_record and body_part find their way back. The filter word
// should be set before this call, because pairing reads it.
qorRigid_body* qorPhysics_manager::add_rigid_body(qorRigid_body* body, qorBody_part* part) {
    if (!world || !body) return nullptr;
    body->setUserPointer(part);
    rigid_bodies.push_back(body);
    world->dynamics->addRigidBody(body);
    wake(body);
    return body;
}

// A listed body is taken out and deleted. One that is in the world but not listed is only taken
// out and stays its maker's. The pointer must still be valid, as its handle is read whether it is
// listed or not. Without a world the answer is true and the body is not touched.
bool qorPhysics_manager::remove_rigid_body(qorRigid_body* body) {
    if (!world) return true;
    if (!body) return false;
    const auto it = std::find(rigid_bodies.begin(), rigid_bodies.end(), body);
    // Bullet gives an object this handle when it enters the world and clears it when it leaves.
    const bool in_world = body->getBroadphaseHandle() != nullptr;
    if (in_world) world->dynamics->removeRigidBody(body);
    if (it != rigid_bodies.end()) {
        rigid_bodies.erase(it);
        delete body;
        return true;
    }
    return in_world;
}

// Searches the list from the front. A null part finds the first body that was added without one.
qorRigid_body* qorPhysics_manager::find_body_record(const qorBody_part* part) const {
    for (qorRigid_body* body : rigid_bodies)
        if (body->getUserPointer() == part) return body;
    return nullptr;
}

// Only stores the word. Pairs already made stay until the object gets a new proxy, which
// update_collision_layer and set_rigid_body_layer arrange.
void qorPhysics_manager::set_collision_filter_info(btCollisionObject* collidable, std::uint32_t word) {
    if (collidable) collidable->setUserIndex2(static_cast<int>(word));
}

// Works in a fixed order: store the new layer, wake the neighbours, renew the proxy. A body
// outside the world just gets the word.
void qorPhysics_manager::update_collision_layer(qorRigid_body* body, std::uint32_t flags) {
    if (!body) return;
    set_collision_filter_info(body, static_cast<std::uint32_t>(collision_layer_for_flags(flags)));
    if (!world || !body->getBroadphaseHandle()) return;
    // What rests on the body must notice that it may be gone.
    btBroadphasePairArray& pairs = world->dynamics->getPairCache()->getOverlappingPairArray();
    // Must come before the proxy is renewed, since that empties the list of pairs searched here.
    for (int i = 0; i < pairs.size(); ++i) {
        btBroadphaseProxy* other = nullptr;
        if (pairs[i].m_pProxy0 == body->getBroadphaseHandle()) other = pairs[i].m_pProxy1;
        if (pairs[i].m_pProxy1 == body->getBroadphaseHandle()) other = pairs[i].m_pProxy0;
        if (other) static_cast<btCollisionObject*>(other->m_clientObject)->activate(true);
    }
    // A new proxy drops every cached pair; the next step pairs the body by its new layer.
    world->dynamics->refreshBroadphaseProxy(body);
    wake(body);
}

// The manager owns the phantom from here on. Without a world it is only listed.
void qorPhysics_manager::add_phantom(qorPhantom* phantom) {
    if (!phantom) return;
    phantoms.push_back(phantom);
    if (world) world->dynamics->addCollisionObject(phantom);
}

// The pointer is looked up before it is used, so one that is null or no longer listed is ignored
// without being read.
void qorPhysics_manager::remove_phantom(qorPhantom* phantom) {
    const auto it = std::find(phantoms.begin(), phantoms.end(), phantom);
    if (it == phantoms.end()) return;
    phantoms.erase(it);
    // The phantom may have left the world already through take_phantom_out_of_world; it is still
    // listed then and deleted here.
    if (world && phantom->getBroadphaseHandle()) world->dynamics->removeCollisionObject(phantom);
    delete phantom;
}

// The phantom is neither listed nor in the world yet; the caller owns it until add_phantom.
qorPhantom* qorPhysics_manager::create_capsule_phantom(const qorVector& a, const qorVector& b, float radius,
                                                       int layer) {
    auto* phantom = new qorPhantom;
    phantom->shape = std::make_unique<qorPhysics_shape>();
    phantom->shape->root = make_capsule(*phantom->shape, a, b, radius);
    phantom->setCollisionShape(phantom->shape->root);
    // It reports what it overlaps, but pushes nothing and is not pushed.
    phantom->setCollisionFlags(phantom->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    phantom->setUserIndex2(layer);
    return phantom;
}

// The position is the foot of the character, and height includes both caps. A height of 1.8 and a
// radius of 0.3 put the cap centres 0.6 above and below the middle, and lift the middle by 0.9.
qorPhantom* qorPhysics_manager::create_character_proxy(const qorVector& position, float radius, float height,
                                                       int layer) {
    // A height below twice the radius gives 0, and make_capsule then answers a sphere.
    const float half = std::max(height * 0.5f - radius, 0.0f);
    qorPhantom* proxy =
        create_capsule_phantom({0.0f, 0.0f, -half, 0.0f}, {0.0f, 0.0f, half, 0.0f}, radius, layer);
    proxy->is_proxy = true;
    proxy->proxy_lift = height * 0.5f;
    btTransform t = btTransform::getIdentity();
    t.setOrigin(btVector3(position.x, position.y, position.z + proxy->proxy_lift));
    proxy->setWorldTransform(t);
    return proxy;
}

void qorPhysics_manager::set_character_proxy_position(qorPhantom* proxy, const qorVector& position) {
    if (!proxy) return;
    btTransform t = proxy->getWorldTransform();
    t.setOrigin(btVector3(position.x, position.y, position.z + proxy->proxy_lift));
    proxy->setWorldTransform(t);
    // The world does not refresh the bounds of resting objects by itself, so without this call the
    // proxy would go on overlapping whatever was at its old place.
    if (world && proxy->getBroadphaseHandle()) world->dynamics->updateSingleAabb(proxy);
}

// Wakes the body first, because a sleeping body would not move with its new velocity.
void qorPhysics_manager::set_linear_velocity(qorRigid_body* body, const qorVector& velocity) {
    if (!body) return;
    wake(body);
    body->setLinearVelocity(to_bt(velocity));
}

void qorPhysics_manager::set_angular_velocity(qorRigid_body* body, const qorVector& velocity) {
    if (!body) return;
    wake(body);
    body->setAngularVelocity(to_bt(velocity));
}

// Friction applies to every kind of body, mass only to dynamic ones. An unusable value is skipped
// on its own: a negative friction does not stop a good mass from being set.
void qorPhysics_manager::set_mass_and_friction(qorRigid_body* body, float mass, float friction) {
    if (!body) return;
    wake(body);
    if (std::isfinite(friction) && friction >= 0.0f) body->setFriction(friction);
    // Written as a negation so that a NaN mass is refused too.
    if (body->motion != Motion_type::dynamic || !(mass > 0.0f) || !std::isfinite(mass) ||
        !body->getCollisionShape())
        return;
    btVector3 inertia(0, 0, 0);
    body->getCollisionShape()->calculateLocalInertia(mass, inertia);
    body->setMassProps(mass, inertia);
    body->mass = mass;
    // Brings the world-space inertia in line with the new mass at once, so an impulse before the
    // next step uses it.
    body->updateInertiaTensor();
}

void qorPhysics_manager::apply_point_impulse(qorRigid_body* body, const qorVector& impulse,
                                             const qorVector& point) {
    if (!body) return;
    wake(body);
    // Impulse and point are in world space, but Bullet wants the arm from the centre of mass: a
    // centre at (0, 0, 1) and a point at (1, 0, 1) give (1, 0, 0).
    body->applyImpulse(to_bt(impulse), to_bt(point) - body->getCenterOfMassPosition());
}

qorFrame qorPhysics_manager::get_rigid_body_frame(const qorRigid_body* body) {
    return body ? to_frame(body->frame_transform()) : qorFrame{};
}

qorVector qorPhysics_manager::get_linear_velocity(const qorRigid_body* body) {
    return body ? to_qor(body->getLinearVelocity()) : qorVector{};
}

// The reverse of frame_transform: multiplying by the centre offset turns the body's frame into the
// transform of its centre of mass. The body is not woken, and its velocities stay as they are.
void qorPhysics_manager::set_rigid_body_frame(qorRigid_body* body, const qorFrame& frame) {
    if (!body) return;
    qorFrame placed = frame;
    // Works on a copy, and removes any scale, which a Bullet transform must not hold.
    placed.orthonormalize();
    const btTransform t = to_transform(placed) * body->centre_offset;
    body->setWorldTransform(t);
    body->setInterpolationWorldTransform(t);
    if (body->getMotionState()) body->getMotionState()->setWorldTransform(t);
    // Bounds are refreshed here because the world skips sleeping and fixed bodies.
    if (world && body->getBroadphaseHandle()) world->dynamics->updateSingleAabb(body);
}

// Stores the layer as the whole filter word. Unlike update_collision_layer it does not itself wake
// the body or its neighbours.
void qorPhysics_manager::set_rigid_body_layer(qorRigid_body* body, int layer) {
    if (!body) return;
    set_collision_filter_info(body, static_cast<std::uint32_t>(layer));
    if (!world || !body->getBroadphaseHandle()) return;
    // Leaving and entering again gives the body a new proxy, so its pairs are made anew under the
    // new layer.
    world->dynamics->removeRigidBody(body);
    world->dynamics->addRigidBody(body);
}

// The phantom stays listed and allocated; remove_phantom is still needed to delete it. A second
// call answers false, since the handle is gone.
bool qorPhysics_manager::take_phantom_out_of_world(qorPhantom* phantom) {
    if (!phantom || !world || !phantom->getBroadphaseHandle()) return false;
    world->dynamics->removeCollisionObject(phantom);
    return true;
}

// Builds the shape, then the body, then adds it to the world, which owns it from there. Answers
// null without a world or a part, before anything is allocated.
qorRigid_body* qorPhysics_manager::create_body_for_part(qorBody_part* part, const qorFrame& frame,
                                                        bool keyframed) {
    if (!world || !part) return nullptr;
    std::unique_ptr<qorPhysics_shape> shape(make_physics_shape(part, frame));
    const bool dynamic = (part->flags & 0x20000) != 0;
    if (dynamic && is_mesh_shape(shape->root) && scene_options.give_performance_warnings)
        post_warning_line(
            "Performance Warning: Using dynamic physics with triangular meshes can decrease performance!");
    // The dynamic flag of the part wins over the keyframed argument.
    const Motion_type motion = dynamic     ? Motion_type::dynamic
                               : keyframed ? Motion_type::keyframed
                                           : Motion_type::fixed;
    qorFrame placed = frame;
    placed.orthonormalize();
    // Dynamic bodies start with a mass of 30, which set_mass_and_friction can replace.
    auto* body = new qorRigid_body(std::move(shape), motion, dynamic ? 30.0f : 0.0f, to_transform(placed));
    body->setFriction(dynamic ? 0.9f : 2.0f);
    body->setRestitution(0.0f);
    // Set before the body enters the world, so that its first pairs already follow its layer.
    set_collision_filter_info(body, static_cast<std::uint32_t>(collision_layer_for_flags(part->flags)));
    add_rigid_body(body, part);
    return body;
}

// Makes the body without a world. It has no layer and no part yet and is not listed, so the caller
// owns it until add_rigid_body accepts it. The vertices are taken as they are, since the body
// stands at the identity.
qorRigid_body* qorPhysics_manager::create_fixed_mesh_body(const std::vector<qorVector>& vertices,
                                                          const std::vector<std::int32_t>& indices) {
    std::unique_ptr<qorPhysics_shape> shape(make_mesh_shape(vertices, indices));
    return new qorRigid_body(std::move(shape), Motion_type::fixed, 0.0f, btTransform::getIdentity());
}
