#include "qor/scene/qorCharacter_proxy.h"

#include "qor/scene/qorPhysics_kit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

void qorKinematic_proxy::integrate(float dt, float, const qorVector&, qorProxy_collector*,
                                   qorProxy_collector*) {
    if (!std::isfinite(dt) || !std::isfinite(velocity.x) || !std::isfinite(velocity.y) ||
        !std::isfinite(velocity.z))
        return;
    position.x += velocity.x * dt;
    position.y += velocity.y * dt;
    position.z += velocity.z * dt;
}

namespace {

bool finite3(const qorVector& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

const qorBody_part* part_of(const btCollisionObject* object) {
    if (!object || object->getUserPointer() == object) return nullptr;
    if (object->getInternalType() != btCollisionObject::CO_RIGID_BODY) return nullptr;
    return static_cast<const qorBody_part*>(object->getUserPointer());
}

bool read_triangle(const btCollisionShape* shape, int part, int index, qorVector out[3]) {
    if (shape->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE) {
        const auto* triangle = static_cast<const btTriangleShape*>(shape);
        for (int k = 0; k < 3; ++k)
            out[k] = to_qor(triangle->m_vertices1[k]);
        return true;
    }
    if (shape->getShapeType() != TRIANGLE_MESH_SHAPE_PROXYTYPE) return false;
    return mesh_triangle(static_cast<const btBvhTriangleMeshShape*>(shape), std::max(part, 0), index, out);
}

void describe(const btCollisionObject* other, int part, int index, qorProxy_contact& c) {
    c.layer = static_cast<std::int32_t>(filter_word(other) & 31u);
    c.part = part_of(other);
    c.other_frame = to_frame(other->getWorldTransform());
    const btCollisionShape* shape = other->getCollisionShape();
    const bool mesh = shape->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE ||
                      shape->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE ||
                      shape->getShapeType() == COMPOUND_SHAPE_PROXYTYPE || shape->isConcave();
    if (!mesh) {
        c.shape_kind = shape_kind_convex;
        return;
    }
    if (shape->getShapeType() == COMPOUND_SHAPE_PROXYTYPE) {
        const auto* compound = static_cast<const btCompoundShape*>(shape);
        if (index < 0 || index >= compound->getNumChildShapes()) {
            c.shape_kind = shape_kind_convex;
            return;
        }
        const btCollisionShape* child = compound->getChildShape(index);
        if (!child->isConcave() && child->getShapeType() != TRIANGLE_SHAPE_PROXYTYPE) {
            c.shape_kind = shape_kind_convex;
            return;
        }
        c.other_frame = to_frame(other->getWorldTransform() * compound->getChildTransform(index));
        c.shape_kind = shape_kind_mesh_without_triangle; // a child mesh's triangle number is not reported
        return;
    }
    c.shape_kind = read_triangle(shape, part, index, c.triangle) ? shape_kind_triangle
                                                                 : shape_kind_mesh_without_triangle;
}

struct Plane {
    qorVector normal;
};

// A box in a mesh body's own space that its tree found free of triangles. The trees of mesh bodies
// are never rebuilt, and a body put back in the broad phase gets a new handle number, so a box found
// clear stays clear for the same handle and shape.
struct Clear_box {
    int handle = -1;
    const btCollisionShape* shape = nullptr;
    btVector3 low{0, 0, 0};
    btVector3 high{0, 0, 0};
};

// How far beyond a question a clear box reaches, so that it answers the next few steps of a walker:
// far along the ground, little upwards and downwards (the ground lies not far below a capsule).
const btVector3 clear_box_padding(btScalar(0.4), btScalar(0.4), btScalar(0.1));

bool holds(const btVector3& outer_low, const btVector3& outer_high, const btVector3& low,
           const btVector3& high) {
    for (int i = 0; i < 3; ++i)
        if (!(low[i] >= outer_low[i]) || !(high[i] <= outer_high[i])) return false;
    return true;
}

bool tree_is_clear(const btConcaveShape* mesh, const btVector3& low, const btVector3& high) {
    struct Any : btTriangleCallback {
        bool found = false;
        void processTriangle(btVector3*, int, int) override { found = true; }
    } any;
    mesh->processAllTriangles(&any, low, high);
    return !any.found;
}

// Whether a mesh body (the kit's tree mesh) holds no triangle within reach of the world box. The tree
// is asked as the kit's own contact and cast queries ask it, over a box that holds theirs (theirs: the
// capsule's box, or the box of its cast, padded by the mesh's margin and the query's distance; here
// reach and some more): when it answers no triangle, those queries meet none either and report
// nothing, so they need not run. The tree's answer for a box holds for every box inside it, so the
// last clear box, taken larger than asked, answers the questions that fall inside it.
bool mesh_clear_of(const btCollisionObject* other, const btVector3& low, const btVector3& high, float reach,
                   Clear_box& known) {
    const btCollisionShape* shape = other->getCollisionShape();
    const btBroadphaseProxy* handle = other->getBroadphaseHandle();
    if (shape->getShapeType() != TRIANGLE_MESH_SHAPE_PROXYTYPE || !handle) return false;
    const btTransform to_mesh = other->getWorldTransform().inverse();
    const btVector3 half = (high - low) * btScalar(0.5);
    const btVector3 centre = to_mesh * ((low + high) * btScalar(0.5));
    const btMatrix3x3 turn = to_mesh.getBasis().absolute();
    const btVector3 extent(turn[0].dot(half), turn[1].dot(half), turn[2].dot(half));
    const btVector3 away = centre.absolute();
    const btScalar size = std::max({away.x(), away.y(), away.z()});
    const btScalar pad =
        reach + shape->getMargin() + btScalar(0.05) + btScalar(1e-5) * (size + extent.length());
    if (!std::isfinite(pad) || !std::isfinite(centre.x() + centre.y() + centre.z())) return false;
    const btVector3 grow(pad, pad, pad);
    const btVector3 ask_low = centre - extent - grow, ask_high = centre + extent + grow;
    if (known.handle == handle->m_uniqueId && known.shape == shape &&
        holds(known.low, known.high, ask_low, ask_high))
        return true;
    const auto* mesh = static_cast<const btConcaveShape*>(shape);
    const btVector3& more = clear_box_padding;
    if (tree_is_clear(mesh, ask_low - more, ask_high + more)) {
        known = {handle->m_uniqueId, shape, ask_low - more, ask_high + more};
        return true;
    }
    return tree_is_clear(mesh, ask_low, ask_high);
}

// What the ghost's broad-phase bounds take beyond the capsule, so that small moves stay inside.
constexpr float bounds_slack = 0.1f;

class Sweep_callback : public btCollisionWorld::ClosestConvexResultCallback {
  public:
    Sweep_callback(const btCollisionObject* self, std::uint32_t layer, qorProxy_collector* collector,
                   const btVector3& from, const btVector3& to)
        : ClosestConvexResultCallback(from, to), self_(self), layer_(layer), collector_(collector) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const auto* other = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (other == self_) return false;
        if (other->getInternalType() == btCollisionObject::CO_GHOST_OBJECT) return false;
        return layers_collide(static_cast<int>(layer_), static_cast<int>(filter_word(other) & 31u));
    }

    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normal_in_world) override {
        qorProxy_contact c;
        c.position = to_qor(result.m_hitPointLocal);
        btVector3 n = normal_in_world ? result.m_hitNormalLocal
                                      : result.m_hitCollisionObject->getWorldTransform().getBasis() *
                                            result.m_hitNormalLocal;
        c.normal = to_qor(n);
        int part = -1, index = -1;
        if (result.m_localShapeInfo) {
            part = result.m_localShapeInfo->m_shapePart;
            index = result.m_localShapeInfo->m_triangleIndex;
        }
        describe(result.m_hitCollisionObject, part, index, c);
        if (collector_ && !collector_->add_point(c)) return 1.0f;
        return ClosestConvexResultCallback::addSingleResult(result, normal_in_world);
    }

  private:
    const btCollisionObject* self_;
    std::uint32_t layer_;
    qorProxy_collector* collector_;
};

class Bullet_proxy : public qorCharacter_proxy {
  public:
    Bullet_proxy(const qorCharacter_proxy_info& info, std::int32_t layer_value) : info_(info) {
        position = info.position;
        velocity = info.velocity;
        penetration_recovery_speed = info.penetration_recovery_speed;
        layer = layer_value;
        const qorVector axis = info.end_b.subtract(info.end_a);
        const float length = axis.length();
        ghost_ = new qorPhantom;
        ghost_->shape = std::make_unique<qorPhysics_shape>();
        capsule_ = ghost_->shape->make<btCapsuleShapeZ>(info.radius, length);
        ghost_->shape->root = capsule_;
        ghost_->setCollisionShape(capsule_);
        ghost_->setCollisionFlags(ghost_->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
        ghost_->is_proxy = true;
        ghost_->setUserIndex2(static_cast<int>(info.filter_word | static_cast<std::uint32_t>(layer)));
        // The capsule's own frame: centred between its end points, its axis along them.
        const qorVector centre = info.end_a.add(info.end_b).scaled(0.5f);
        btVector3 z(0, 0, 1);
        btVector3 dir = length > 1e-6f ? to_bt(axis) / length : z;
        btQuaternion q = btQuaternion::getIdentity();
        const btVector3 cross = z.cross(dir);
        if (cross.length2() > 1e-12f) q = btQuaternion(cross.normalized(), z.angle(dir));
        local_ = btTransform(q, to_bt(centre));
        ghost_->proxy_lift = centre.z;
        // The proxy queries the world itself and keeps its own bounds: the world's step need not
        // refit them nor run contacts for its pairs.
        ghost_->forceActivationState(DISABLE_SIMULATION);
        physics_manager().add_phantom(ghost_);
        place();
    }
    ~Bullet_proxy() override { physics_manager().remove_phantom(ghost_); }

    qorPhantom* phantom() const override { return ghost_; }
    void prefetch_placement(int stage) const override {
        const char* start =
            stage == 0 ? reinterpret_cast<const char*>(this) : reinterpret_cast<const char*>(ghost_);
        const std::size_t bytes = stage == 0 ? sizeof *this : sizeof(btPairCachingGhostObject);
        if (!start) return;
        for (std::size_t offset = 0; offset < bytes; offset += 64)
            __builtin_prefetch(start + offset, 1, 2);
    }

    void set_position(const qorVector& p) override {
        if (!finite3(p)) return;
        position = p;
        position.w = 0.0f;
        place();
    }
    void set_transform(const qorFrame& frame) override {
        if (!finite3(frame.o)) return;
        qorCharacter_proxy::set_transform(frame);
        place();
    }
    void set_layer(std::int32_t value) override {
        layer = value;
        physics_manager().set_collision_filter_info(ghost_,
                                                    info_.filter_word | static_cast<std::uint32_t>(value));
        btDiscreteDynamicsWorld* world =
            physics_manager().world ? dynamics_world(physics_manager().world) : nullptr;
        if (world && ghost_->getBroadphaseHandle()) world->refreshBroadphaseProxy(ghost_);
    }

    void integrate(float dt, float, const qorVector& gravity, qorProxy_collector* cast,
                   qorProxy_collector* start) override {
        btDiscreteDynamicsWorld* world =
            physics_manager().world ? dynamics_world(physics_manager().world) : nullptr;
        if (!world || !(dt > 0.0f) || !std::isfinite(dt) || !finite3(velocity) || !finite3(position)) return;
        planes_.clear();
        place();
        find_clear_meshes(dt);
        gather_start_points(world, dt, start, gravity);
        qorVector v = velocity;
        v.w = 0.0f;
        clip(v);
        qorVector remaining = v.scaled(dt);
        // The casts stay within the box of the whole move; once the ghost's bounds cover that box its
        // own pair list names every body a cast can meet, so no cast walks the world's tree.
        if (remaining.length_squared() > 1e-12f) cover_move(remaining);
        for (int i = 0; i < info_.max_cast_iterations && remaining.length_squared() > 1e-12f; ++i) {
            const btTransform from = transform();
            btTransform to = from;
            to.setOrigin(from.getOrigin() + to_bt(remaining));
            Sweep_callback callback(ghost_, static_cast<std::uint32_t>(layer), cast, from.getOrigin(),
                                    to.getOrigin());
            // A first cast of the plain move from where the capsule was placed meets nothing when every
            // body paired now is a mesh found clear of that move.
            if (i != 0 || !cast_is_clear(remaining))
                ghost_->convexSweepTest(capsule_, from, to, callback, 0.0f);
            if (!callback.hasHit()) {
                position = position.add(remaining);
                break;
            }
            const float length = remaining.length();
            const float t = std::max(callback.m_closestHitFraction - info_.keep_distance / length, 0.0f);
            position = position.add(remaining.scaled(t));
            remaining = remaining.scaled(1.0f - t);
            qorVector n = to_qor(callback.m_hitNormalWorld);
            push_body(callback.m_hitCollisionObject, n, v);
            n = wall(n);
            planes_.push_back({n});
            clip(v);
            clip(remaining);
        }
        if (!finite3(position)) position = info_.position;
        velocity = v;
        // The bounds still cover the end of the move; the caller's next placement tightens them.
        ++placed_;
        ghost_->setWorldTransform(placement().transform);
    }

    int closest_points(qorProxy_contact* out, int capacity, float max_distance) override {
        btDiscreteDynamicsWorld* world =
            physics_manager().world ? dynamics_world(physics_manager().world) : nullptr;
        if (!world || capacity <= 0) return 0;
        place();
        struct Callback : btCollisionWorld::ContactResultCallback {
            const btCollisionObject* self;
            qorProxy_contact* out;
            int capacity;
            int count = 0;
            float limit;
            btScalar addSingleResult(btManifoldPoint& p, const btCollisionObjectWrapper* a, int part0,
                                     int index0, const btCollisionObjectWrapper* b, int part1,
                                     int index1) override {
                const bool self_first = a->getCollisionObject() == self;
                const btCollisionObject* other =
                    self_first ? b->getCollisionObject() : a->getCollisionObject();
                if (p.getDistance() > limit) return 0;
                qorProxy_contact c;
                c.distance = p.getDistance();
                c.normal = to_qor(self_first ? p.m_normalWorldOnB : -p.m_normalWorldOnB);
                c.position = to_qor(self_first ? p.getPositionWorldOnB() : p.getPositionWorldOnA());
                describe(other, self_first ? part1 : part0, self_first ? index1 : index0, c);
                // Keep the nearest capacity points (the list stays sorted, the farthest last).
                if (count < capacity)
                    out[count++] = c;
                else if (c.distance < out[capacity - 1].distance)
                    out[capacity - 1] = c;
                else
                    return 0;
                std::sort(out, out + count, [](const qorProxy_contact& x, const qorProxy_contact& y) {
                    return x.distance < y.distance;
                });
                return 0;
            }
        } callback;
        callback.self = ghost_;
        callback.out = out;
        callback.capacity = capacity;
        callback.limit = max_distance;
        callback.m_closestDistanceThreshold = max_distance;
        // The bodies whose bounds come within the distance of the capsule's, from the ghost's pairs
        // (a superset of them); other proxies are not ground.
        // The ghost stands where it was just placed: its placement's box is the capsule's.
        const btVector3 reach(max_distance, max_distance, max_distance);
        const btVector3 low = placement_.low - reach;
        const btVector3 high = placement_.high + reach;
        fit_bounds(low, high);
        for (int i = 0; i < ghost_->getNumOverlappingObjects(); ++i) {
            btCollisionObject* other = ghost_->getOverlappingObject(i);
            if (other->getInternalType() == btCollisionObject::CO_GHOST_OBJECT) continue;
            const btBroadphaseProxy* handle = other->getBroadphaseHandle();
            if (handle && !TestAabbAgainstAabb2(low, high, handle->m_aabbMin, handle->m_aabbMax)) continue;
            if (mesh_clear_of(other, placement_.low, placement_.high, max_distance, known_clear_)) continue;
            world->contactPairTest(ghost_, other, callback);
        }
        return callback.count;
    }

  private:
    qorCharacter_proxy_info info_;
    qorPhantom* ghost_ = nullptr;
    btCapsuleShapeZ* capsule_ = nullptr;
    btTransform local_;
    std::vector<Plane> planes_;

    // The capsule's world transform and bounds, kept with the rotation and position they were worked
    // out from: a proxy is placed several times a frame, mostly where it already is.
    struct Placement {
        qorVector position;
        qorFrame rotation;
        btTransform transform;
        btVector3 low, high;
        bool valid = false;
    };
    Placement placement_;
    std::uint32_t placed_ = 0; // counts the ghost's placements

    btTransform transform() const {
        btTransform t = to_transform(rotation);
        t.setOrigin(to_bt(position));
        return t * local_;
    }
    const Placement& placement() {
        if (!placement_.valid || std::memcmp(&placement_.position, &position, sizeof position) != 0 ||
            std::memcmp(&placement_.rotation, &rotation, sizeof rotation) != 0) {
            placement_.position = position;
            placement_.rotation = rotation;
            placement_.transform = transform();
            capsule_->getAabb(placement_.transform, placement_.low, placement_.high);
            placement_.valid = true;
        }
        return placement_;
    }
    void place() {
        ++placed_;
        const Placement& p = placement();
        ghost_->setWorldTransform(p.transform);
        fit_bounds(p.low, p.high);
    }
    // Refiling the bounds in the broad phase is the dear part: bounds that still hold the box are
    // kept (the ghost's pairs are then a superset, which its users filter), new ones get some slack.
    void fit_bounds(btVector3 low, btVector3 high) {
        btDiscreteDynamicsWorld* world =
            physics_manager().world ? dynamics_world(physics_manager().world) : nullptr;
        btBroadphaseProxy* handle = ghost_->getBroadphaseHandle();
        if (!world || !handle) return;
        const btVector3& have_low = handle->m_aabbMin;
        const btVector3& have_high = handle->m_aabbMax;
        if (low.x() >= have_low.x() && low.y() >= have_low.y() && low.z() >= have_low.z() &&
            high.x() <= have_high.x() && high.y() <= have_high.y() && high.z() <= have_high.z())
            return;
        const btVector3 slack(bounds_slack, bounds_slack, bounds_slack);
        world->getBroadphase()->setAabb(handle, low - slack, high + slack, world->getDispatcher());
    }
    // Grows the ghost's bounds over the capsule's move from where it was placed last (the box of that
    // placement is the capsule's there).
    void cover_move(const qorVector& move) {
        btVector3 low = placement_.low, high = placement_.high;
        const btVector3 d = to_bt(move);
        const btVector3 margin(info_.keep_distance, info_.keep_distance, info_.keep_distance);
        const btVector3 end_low = low + d, end_high = high + d;
        low.setMin(end_low);
        high.setMax(end_high);
        fit_bounds(low - margin, high + margin);
    }
    // A plane steeper than the maximum slope is a wall: it stops without lifting.
    qorVector wall(qorVector n) const {
        if (n.z < std::cos(info_.max_slope) - 1e-4f && n.z > -0.99f) {
            n.z = 0.0f;
            if (n.normalize() <= 0.0f) return {0.0f, 0.0f, 1.0f, 0.0f};
        }
        return n;
    }
    // Removes what runs into a kept plane (two passes settle a corner of two planes).
    void clip(qorVector& v) const {
        for (int pass = 0; pass < 2; ++pass)
            for (const Plane& p : planes_) {
                const float into = dot_product(v, p.normal);
                if (into < 0.0f) v = v.subtract(p.normal.scaled(into));
            }
    }
    void push_body(const btCollisionObject* other, const qorVector& n, const qorVector& v) {
        btRigidBody* body = const_cast<btRigidBody*>(btRigidBody::upcast(other));
        if (!body || body->getInvMass() <= 0.0f) return;
        const float into = -dot_product(v, n);
        if (!(into > 0.0f)) return;
        // Enough to move a light body along at the proxy's speed; a heavy one takes the proxy's momentum.
        const float mass = std::min(info_.mass, 1.0f / body->getInvMass());
        const btVector3 current = body->getLinearVelocity();
        const float along = -static_cast<float>(current.dot(to_bt(n)));
        if (along >= into) return;
        const btVector3 impulse = to_bt(n.scaled(-(into - along) * mass));
        body->activate(true);
        body->applyCentralImpulse(impulse);
    }
    void gather_start_points(btDiscreteDynamicsWorld* world, float dt, qorProxy_collector* start,
                             const qorVector& gravity) {
        struct Callback : btCollisionWorld::ContactResultCallback {
            const btCollisionObject* self = nullptr;
            std::vector<std::pair<qorProxy_contact, const btCollisionObject*>>* points = nullptr;
            btScalar addSingleResult(btManifoldPoint& p, const btCollisionObjectWrapper* a, int part0,
                                     int index0, const btCollisionObjectWrapper* b, int part1,
                                     int index1) override {
                const bool self_first = a->getCollisionObject() == self;
                const btCollisionObject* other =
                    self_first ? b->getCollisionObject() : a->getCollisionObject();
                qorProxy_contact c;
                c.distance = p.getDistance();
                c.normal = to_qor(self_first ? p.m_normalWorldOnB : -p.m_normalWorldOnB);
                c.position = to_qor(self_first ? p.getPositionWorldOnB() : p.getPositionWorldOnA());
                describe(other, self_first ? part1 : part0, self_first ? index1 : index0, c);
                points->emplace_back(c, other);
                return 0;
            }
        } callback;
        points_.clear();
        callback.self = ghost_;
        callback.points = &points_;
        callback.m_closestDistanceThreshold = info_.keep_contact_tolerance;
        for (int i = 0; i < ghost_->getNumOverlappingObjects(); ++i) {
            btCollisionObject* other = ghost_->getOverlappingObject(i);
            if (other->getInternalType() == btCollisionObject::CO_GHOST_OBJECT) continue;
            if (clear_of(other)) continue;
            world->contactPairTest(ghost_, other, callback);
        }
        qorVector recovery{};
        for (const auto& [c, other] : points_) {
            if (!finite3(c.normal) || c.distance > info_.keep_contact_tolerance ||
                (start && !start->add_point(c)))
                continue;
            const qorVector n = wall(c.normal);
            planes_.push_back({n});
            if (c.distance < 0.0f) {
                const float depth = std::min(-c.distance, penetration_recovery_speed * dt);
                const float done = dot_product(recovery, n);
                if (done < depth) recovery = recovery.add(n.scaled(depth - done));
            }
            push_body(other, c.normal, velocity);
            // Standing on a dynamic body presses it with the proxy's weight.
            if (n.z > 0.5f) {
                btRigidBody* body = const_cast<btRigidBody*>(btRigidBody::upcast(other));
                if (body && body->getInvMass() > 0.0f) {
                    body->activate(true);
                    body->applyImpulse(to_bt(gravity.scaled(info_.mass * dt)),
                                       to_bt(c.position) - body->getCenterOfMassPosition());
                }
            }
        }
        if (finite3(recovery)) position = position.add(recovery);
    }
    std::vector<std::pair<qorProxy_contact, const btCollisionObject*>> points_;

    // The mesh bodies paired with the ghost that hold no triangle near the capsule where it was placed
    // for this step nor along its plain move (the velocity over the step, as the casts take it when no
    // start point clips it), for the start points' distance and the casts alike.
    static constexpr int max_clear = 4;
    const btCollisionObject* clear_[max_clear] = {};
    int clear_count_ = 0;
    qorVector clear_move_;
    std::uint32_t clear_placed_ = 0; // the placement the clear meshes were found for
    Clear_box known_clear_;

    void find_clear_meshes(float dt) {
        clear_count_ = 0;
        clear_placed_ = placed_;
        qorVector v = velocity;
        v.w = 0.0f;
        clear_move_ = v.scaled(dt);
        const btVector3 move = to_bt(clear_move_);
        btVector3 low = placement_.low, high = placement_.high;
        low.setMin(placement_.low + move);
        high.setMax(placement_.high + move);
        for (int i = 0; i < ghost_->getNumOverlappingObjects() && clear_count_ < max_clear; ++i) {
            const btCollisionObject* other = ghost_->getOverlappingObject(i);
            if (other->getInternalType() == btCollisionObject::CO_GHOST_OBJECT) continue;
            if (mesh_clear_of(other, low, high, info_.keep_contact_tolerance, known_clear_))
                clear_[clear_count_++] = other;
        }
    }
    bool clear_of(const btCollisionObject* other) const {
        if (clear_placed_ != placed_) return false;
        for (int k = 0; k < clear_count_; ++k)
            if (clear_[k] == other) return true;
        return false;
    }
    // The cast of remaining from where the capsule stands now meets nothing: the capsule still stands
    // where it was placed, remaining is the plain move and every body paired now is a clear mesh.
    bool cast_is_clear(const qorVector& remaining) const {
        if (clear_count_ == 0 || clear_placed_ != placed_ ||
            std::memcmp(&position, &placement_.position, sizeof position) != 0 ||
            std::memcmp(&rotation, &placement_.rotation, sizeof rotation) != 0 ||
            std::memcmp(&remaining, &clear_move_, sizeof remaining) != 0)
            return false;
        for (int i = 0; i < ghost_->getNumOverlappingObjects(); ++i) {
            const btCollisionObject* other = ghost_->getOverlappingObject(i);
            if (other->getInternalType() == btCollisionObject::CO_GHOST_OBJECT) continue;
            if (!clear_of(other)) return false;
        }
        return true;
    }
};

} // namespace

std::unique_ptr<qorCharacter_proxy> create_bullet_character_proxy(const qorCharacter_proxy_info& info,
                                                                  std::int32_t layer) {
    if (!physics_manager().world || !finite3(info.position) || !(info.radius > 0.0f)) return nullptr;
    return std::make_unique<Bullet_proxy>(info, layer);
}
