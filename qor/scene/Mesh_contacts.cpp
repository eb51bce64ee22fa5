#include "qor/scene/Mesh_contacts.h"

#include <btBulletCollisionCommon.h>
#include <BulletCollision/CollisionDispatch/btActivatingCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCollisionCreateFunc.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <LinearMath/btAabbUtil2.h>

#include <algorithm>
#include <new>
#include <optional>
#include <vector>

namespace {

btVector3 closest_on_triangle(const btVector3& p, const btVector3& a, const btVector3& b,
                              const btVector3& c) {
    const btVector3 ab = b - a;
    const btVector3 ac = c - a;
    const btVector3 ap = p - a;
    const btScalar d1 = ab.dot(ap);
    const btScalar d2 = ac.dot(ap);
    if (d1 <= 0 && d2 <= 0) return a;
    const btVector3 bp = p - b;
    const btScalar d3 = ab.dot(bp);
    const btScalar d4 = ac.dot(bp);
    if (d3 >= 0 && d4 <= d3) return b;
    const btScalar vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
    const btVector3 cp = p - c;
    const btScalar d5 = ab.dot(cp);
    const btScalar d6 = ac.dot(cp);
    if (d6 >= 0 && d5 <= d6) return c;
    const btScalar vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
    const btScalar va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const btScalar scale = btScalar(1) / (va + vb + vc);
    return a + ab * (vb * scale) + ac * (vc * scale);
}

// The closest points of segments p0-p1 and q0-q1 (neither degenerate).
void closest_on_segments(const btVector3& p0, const btVector3& p1, const btVector3& q0, const btVector3& q1,
                         btVector3& on_p, btVector3& on_q) {
    const btVector3 d1 = p1 - p0;
    const btVector3 d2 = q1 - q0;
    const btVector3 r = p0 - q0;
    const btScalar a = d1.dot(d1);
    const btScalar e = d2.dot(d2);
    const btScalar f = d2.dot(r);
    const btScalar c = d1.dot(r);
    const btScalar b = d1.dot(d2);
    const btScalar denominator = a * e - b * b;
    btScalar s = denominator > 0 ? btClamped((b * f - c * e) / denominator, btScalar(0), btScalar(1)) : 0;
    btScalar t = (b * s + f) / e;
    if (t < 0) {
        t = 0;
        s = btClamped(-c / a, btScalar(0), btScalar(1));
    } else if (t > 1) {
        t = 1;
        s = btClamped((b - c) / a, btScalar(0), btScalar(1));
    }
    on_p = p0 + d1 * s;
    on_q = q0 + d2 * t;
}

// Whether segment p0-p1 meets the triangle (normal n, not normalised).
bool segment_meets_triangle(const btVector3& p0, const btVector3& p1, const btVector3 corner[3],
                            const btVector3& n) {
    const btScalar d0 = n.dot(p0 - corner[0]);
    const btScalar d1 = n.dot(p1 - corner[0]);
    if ((d0 > 0 && d1 > 0) || (d0 < 0 && d1 < 0)) return false;
    if (d0 == d1) return true; // in the plane: leave it to the general search
    const btVector3 x = p0 + (p1 - p0) * (d0 / (d0 - d1));
    for (int i = 0; i < 3; ++i) {
        const btVector3& a = corner[i];
        const btVector3& b = corner[(i + 1) % 3];
        if ((b - a).cross(x - a).dot(n) < 0) return false;
    }
    return true;
}

struct Pair {
    btVector3 on_segment{0, 0, 0};
    btVector3 on_triangle{0, 0, 0};
    btScalar distance2 = BT_LARGE_FLOAT;
};

// Where contacts go. For a mesh the touched triangle stands in for the mesh in the result while its
// contacts are added; that is set up at the first contact only, as most nearby triangles give none.
class Contact_sink {
  public:
    explicit Contact_sink(btManifoldResult* result) : result_(result) {}
    Contact_sink(btManifoldResult* result, const btCollisionObjectWrapper* mesh, const btVector3* triangle,
                 int part, int index, btScalar margin)
        : result_(result), mesh_(mesh), triangle_(triangle), part_(part), index_(index), margin_(margin) {}
    ~Contact_sink() {
        if (!wrap_) return;
        if (mesh_first_)
            result_->setBody0Wrap(kept_);
        else
            result_->setBody1Wrap(kept_);
    }
    Contact_sink(const Contact_sink&) = delete;
    Contact_sink& operator=(const Contact_sink&) = delete;

    void add(const btVector3& normal, const btVector3& point, btScalar depth) {
        attach();
        result_->addContactPoint(normal, point, depth);
    }
    btManifoldResult* result() const { return result_; }
    // The triangle's wrapper (null for a triangle body, which is its own shape).
    const btCollisionObjectWrapper* attach() {
        if (!mesh_ || wrap_) return wrap_ ? &*wrap_ : nullptr;
        shape_.emplace(triangle_[0], triangle_[1], triangle_[2]);
        shape_->setMargin(margin_);
        wrap_.emplace(mesh_, &*shape_, mesh_->getCollisionObject(), mesh_->getWorldTransform(), part_,
                      index_);
        mesh_first_ = result_->getBody0Internal() == mesh_->getCollisionObject();
        kept_ = mesh_first_ ? result_->getBody0Wrap() : result_->getBody1Wrap();
        if (mesh_first_) {
            result_->setBody0Wrap(&*wrap_);
            result_->setShapeIdentifiersA(part_, index_);
        } else {
            result_->setBody1Wrap(&*wrap_);
            result_->setShapeIdentifiersB(part_, index_);
        }
        return &*wrap_;
    }

  private:
    btManifoldResult* result_;
    const btCollisionObjectWrapper* mesh_ = nullptr;
    const btVector3* triangle_ = nullptr;
    int part_ = 0;
    int index_ = 0;
    btScalar margin_ = 0;
    std::optional<btTriangleShape> shape_;
    std::optional<btCollisionObjectWrapper> wrap_;
    bool mesh_first_ = false;
    const btCollisionObjectWrapper* kept_ = nullptr;
};

// Reports a pair as the kit does: the normal on the triangle towards the convex, the point on the
// triangle's skin, the signed distance of the skins; with the triangle first when swapped.
void add_contact(const Pair& pair, btScalar radius, btScalar margin, bool swapped, Contact_sink& sink) {
    const btScalar distance = btSqrt(pair.distance2);
    const btVector3 normal = (pair.on_segment - pair.on_triangle) / distance;
    const btScalar depth = distance - radius - margin;
    const btVector3 on_triangle = pair.on_triangle + normal * margin;
    if (swapped)
        sink.add(-normal, on_triangle + normal * depth, depth);
    else
        sink.add(normal, on_triangle, depth);
}

// The closest pair is reported every step, as the general search does; the extra support points only
// while the manifold has room, since it keeps and refreshes its points itself.
bool room_for_more(const Contact_sink& sink) {
    const btPersistentManifold* manifold = sink.result()->getPersistentManifold();
    return manifold && manifold->getNumContacts() < MANIFOLD_CACHE_SIZE;
}

// The contacts of a capsule with a triangle (world corners); false when the closed form does not
// apply: a degenerate triangle, or the segment through it or touching it.
bool capsule_triangle_contacts(const btCapsuleShape& capsule, const btTransform& capsule_frame,
                               const btVector3 corner[3], btScalar margin, btScalar threshold, bool swapped,
                               Contact_sink& sink) {
    btVector3 n = (corner[1] - corner[0]).cross(corner[2] - corner[0]);
    const btScalar n_length2 = n.length2();
    if (n_length2 < btScalar(1e-12)) return false;
    n /= btSqrt(n_length2);
    const int up = capsule.getUpAxis();
    btVector3 half(0, 0, 0);
    half[up] = capsule.getHalfHeight();
    const btVector3 p0 = capsule_frame * half;
    const btVector3 p1 = capsule_frame * -half;
    const btScalar radius = capsule.getRadius();
    const btScalar reach = radius + margin + threshold;
    const btScalar reach2 = reach * reach;
    // The distance to the plane bounds the distance to the triangle from below.
    const btScalar d0 = n.dot(p0 - corner[0]);
    const btScalar d1 = n.dot(p1 - corner[0]);
    const bool one_side = (d0 > 0 && d1 > 0) || (d0 < 0 && d1 < 0);
    const btScalar lower = one_side ? std::min(btFabs(d0), btFabs(d1)) : 0;
    if (lower > reach) return true;
    if (!one_side && segment_meets_triangle(p0, p1, corner, n)) return false;

    Pair ends[2];
    const btVector3 end_points[2] = {p0, p1};
    for (int k = 0; k < 2; ++k) {
        ends[k].on_segment = end_points[k];
        ends[k].on_triangle = closest_on_triangle(end_points[k], corner[0], corner[1], corner[2]);
        ends[k].distance2 = (ends[k].on_segment - ends[k].on_triangle).length2();
    }
    Pair best = ends[0].distance2 <= ends[1].distance2 ? ends[0] : ends[1];
    // An end over the face at the plane's bound is the closest point already; else an edge may be
    // closer.
    if (best.distance2 > lower * lower * btScalar(1.0001) + btScalar(1e-12) &&
        (p1 - p0).length2() > btScalar(1e-12)) {
        for (int i = 0; i < 3; ++i) {
            Pair candidate;
            closest_on_segments(p0, p1, corner[i], corner[(i + 1) % 3], candidate.on_segment,
                                candidate.on_triangle);
            candidate.distance2 = (candidate.on_segment - candidate.on_triangle).length2();
            if (candidate.distance2 < best.distance2) best = candidate;
        }
    }
    // Touching cores need the general search's penetration depth.
    if (best.distance2 < btScalar(1e-10)) return false;
    if (best.distance2 > reach2) return true;
    add_contact(best, radius, margin, swapped, sink);
    // The other end over the face within reach: the two-point support of a lying capsule.
    for (const Pair& pair : ends) {
        if (!room_for_more(sink)) break;
        if (pair.distance2 > reach2 || pair.on_segment == best.on_segment) continue;
        const btScalar along = (pair.on_segment - pair.on_triangle).dot(n);
        if (along * along < pair.distance2 * btScalar(0.9999)) continue;
        add_contact(pair, radius, margin, swapped, sink);
    }
    return true;
}

// The same for a sphere: one contact at the closest point of the triangle.
bool sphere_triangle_contacts(const btSphereShape& sphere, const btTransform& sphere_frame,
                              const btVector3 corner[3], btScalar margin, btScalar threshold,
                              Contact_sink& sink) {
    const btVector3 n = (corner[1] - corner[0]).cross(corner[2] - corner[0]);
    if (n.length2() < btScalar(1e-12)) return false;
    Pair pair;
    pair.on_segment = sphere_frame.getOrigin();
    pair.on_triangle = closest_on_triangle(pair.on_segment, corner[0], corner[1], corner[2]);
    pair.distance2 = (pair.on_segment - pair.on_triangle).length2();
    if (pair.distance2 < btScalar(1e-10)) return false;
    const btScalar radius = sphere.getRadius();
    const btScalar reach = radius + margin + threshold;
    if (pair.distance2 <= reach * reach) add_contact(pair, radius, margin, false, sink);
    return true;
}

// Whether segment a-b (box space) meets the box of half extents h.
bool segment_meets_box(const btVector3& a, const btVector3& b, const btVector3& h) {
    btScalar enter = 0;
    btScalar leave = 1;
    const btVector3 d = b - a;
    for (int i = 0; i < 3; ++i) {
        if (btFabs(d[i]) < btScalar(1e-12)) {
            if (a[i] < -h[i] || a[i] > h[i]) return false;
            continue;
        }
        btScalar t0 = (-h[i] - a[i]) / d[i];
        btScalar t1 = (h[i] - a[i]) / d[i];
        if (t0 > t1) std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
        if (enter > leave) return false;
    }
    return true;
}

// The contacts of a box (its core of half extents h, rounded by its margin) with a triangle. The
// closest pair of features gives the first contact, as the general search would; every corner whose
// nearest triangle point lies inside the face and within reach adds one, so a box lying on a face
// has its full support at once. False when the cores touch or cross: the general search takes it.
bool box_triangle_contacts(const btBoxShape& box, const btTransform& box_frame,
                           const btVector3 world_corner[3], btScalar margin, btScalar threshold,
                           Contact_sink& sink) {
    const btVector3 h = box.getHalfExtentsWithoutMargin();
    const btTransform to_box = box_frame.inverse();
    const btVector3 t[3] = {to_box * world_corner[0], to_box * world_corner[1], to_box * world_corner[2]};
    btVector3 n = (t[1] - t[0]).cross(t[2] - t[0]);
    const btScalar n_length2 = n.length2();
    if (n_length2 < btScalar(1e-12)) return false;
    n /= btSqrt(n_length2);
    const btScalar box_margin = box.getMargin();
    const btScalar reach = box_margin + margin + threshold;

    btVector3 corner[8];
    btScalar plane[8];
    bool above = false;
    bool below = false;
    for (int i = 0; i < 8; ++i) {
        corner[i] = btVector3((i & 1) ? h.x() : -h.x(), (i & 2) ? h.y() : -h.y(), (i & 4) ? h.z() : -h.z());
        plane[i] = n.dot(corner[i] - t[0]);
        above = above || plane[i] > 0;
        below = below || plane[i] < 0;
    }
    // The whole core beyond reach of the triangle's plane: nothing to report.
    btScalar nearest_plane = BT_LARGE_FLOAT;
    for (btScalar d : plane)
        nearest_plane = std::min(nearest_plane, btFabs(d));
    if (!(above && below) && nearest_plane > reach) return true;

    static const int edges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                     {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    // Crossing cores (a triangle edge through the box, or a box edge through the triangle) need a
    // core that reaches both sides of the plane.
    for (int i = 0; i < 3 && above && below; ++i)
        if (segment_meets_box(t[i], t[(i + 1) % 3], h)) return false;
    for (const auto& e : edges) {
        if (!(above && below)) break;
        const btScalar da = plane[e[0]];
        const btScalar db = plane[e[1]];
        if ((da > 0 && db > 0) || (da < 0 && db < 0)) continue;
        if (da == db) return false;
        const btVector3 x = corner[e[0]] + (corner[e[1]] - corner[e[0]]) * (da / (da - db));
        bool inside = true;
        for (int k = 0; k < 3 && inside; ++k)
            inside = (t[(k + 1) % 3] - t[k]).cross(x - t[k]).dot(n) >= 0;
        if (inside) return false;
    }

    // Separated: the closest pair over corners against the face, triangle corners against the box and
    // edges against edges, the plane distances bounding what can still be closer.
    Pair best;
    Pair corner_pair[8];
    for (int i = 0; i < 8; ++i) {
        corner_pair[i].on_segment = corner[i];
        if (btFabs(plane[i]) > reach) continue;
        corner_pair[i].on_triangle = closest_on_triangle(corner[i], t[0], t[1], t[2]);
        corner_pair[i].distance2 = (corner[i] - corner_pair[i].on_triangle).length2();
        if (corner_pair[i].distance2 < best.distance2) best = corner_pair[i];
    }
    for (int i = 0; i < 3; ++i) {
        Pair pair;
        pair.on_triangle = t[i];
        pair.on_segment = btVector3(btClamped(t[i].x(), -h.x(), h.x()), btClamped(t[i].y(), -h.y(), h.y()),
                                    btClamped(t[i].z(), -h.z(), h.z()));
        pair.distance2 = (pair.on_segment - t[i]).length2();
        if (pair.distance2 < best.distance2) best = pair;
    }
    for (const auto& e : edges) {
        const btScalar da = plane[e[0]];
        const btScalar db = plane[e[1]];
        const btScalar bound = (da > 0) == (db > 0) ? std::min(btFabs(da), btFabs(db)) : 0;
        if (bound * bound * btScalar(1.0001) + btScalar(1e-12) >= best.distance2 || bound > reach) continue;
        for (int k = 0; k < 3; ++k) {
            Pair pair;
            closest_on_segments(corner[e[0]], corner[e[1]], t[k], t[(k + 1) % 3], pair.on_segment,
                                pair.on_triangle);
            pair.distance2 = (pair.on_segment - pair.on_triangle).length2();
            if (pair.distance2 < best.distance2) best = pair;
        }
    }
    if (best.distance2 < btScalar(1e-10)) return false;
    const btScalar reach2 = reach * reach;
    if (best.distance2 > reach2) return true;

    auto report = [&](const Pair& pair) {
        Pair world;
        world.on_segment = box_frame * pair.on_segment;
        world.on_triangle = box_frame * pair.on_triangle;
        world.distance2 = pair.distance2;
        add_contact(world, box_margin, margin, false, sink);
    };
    report(best);
    for (const Pair& pair : corner_pair) {
        if (!room_for_more(sink)) break;
        if (pair.distance2 > reach2 || pair.on_segment == best.on_segment) continue;
        // Only corners over the face itself: their normal is the face's.
        const btVector3 d = pair.on_segment - pair.on_triangle;
        const btScalar along = d.dot(n);
        if (along * along < pair.distance2 * btScalar(0.9999)) continue;
        report(pair);
    }
    return true;
}

// Runs the configuration's own algorithm for one pair once, as the kit does per triangle.
void general_contacts(btDispatcher* dispatcher, btCollisionAlgorithmCreateFunc* general,
                      btPersistentManifold* manifold, const btCollisionObjectWrapper* body0,
                      const btCollisionObjectWrapper* body1, const btDispatcherInfo& info,
                      btManifoldResult* result) {
    btCollisionAlgorithmConstructionInfo ci;
    ci.m_dispatcher1 = dispatcher;
    ci.m_manifold = manifold;
    btCollisionAlgorithm* algorithm = general->CreateCollisionAlgorithm(ci, body0, body1);
    algorithm->processCollision(body0, body1, info, result);
    algorithm->~btCollisionAlgorithm();
    dispatcher->freeCollisionAlgorithm(algorithm);
}

// A capsule and a single triangle shape (a triangle body, or a mesh triangle the kit hands over).
class Capsule_triangle_algorithm : public btActivatingCollisionAlgorithm {
  public:
    Capsule_triangle_algorithm(const btCollisionAlgorithmConstructionInfo& ci,
                               const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                               bool swapped, btCollisionAlgorithmCreateFunc* general)
        : btActivatingCollisionAlgorithm(ci, body0, body1), manifold_(ci.m_manifold), swapped_(swapped),
          general_(general) {
        if (!manifold_) {
            manifold_ =
                m_dispatcher->getNewManifold(body0->getCollisionObject(), body1->getCollisionObject());
            own_manifold_ = true;
        }
    }

    ~Capsule_triangle_algorithm() override {
        if (own_manifold_ && manifold_) m_dispatcher->releaseManifold(manifold_);
    }

    void processCollision(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                          const btDispatcherInfo& info, btManifoldResult* result) override {
        if (!manifold_) return;
        const btCollisionObjectWrapper* capsule_wrap = swapped_ ? body1 : body0;
        const btCollisionObjectWrapper* triangle_wrap = swapped_ ? body0 : body1;
        const auto* capsule = static_cast<const btCapsuleShape*>(capsule_wrap->getCollisionShape());
        const auto* triangle = static_cast<const btTriangleShape*>(triangle_wrap->getCollisionShape());
        result->setPersistentManifold(manifold_);
        btVector3 corner[3];
        for (int i = 0; i < 3; ++i)
            corner[i] = triangle_wrap->getWorldTransform() * triangle->m_vertices1[i];
        bool done = false;
        {
            Contact_sink sink(result);
            done = capsule_triangle_contacts(*capsule, capsule_wrap->getWorldTransform(), corner,
                                             triangle->getMargin(), manifold_->getContactBreakingThreshold(),
                                             swapped_, sink);
        }
        if (!done) general_contacts(m_dispatcher, general_, manifold_, body0, body1, info, result);
        if (own_manifold_) result->refreshContactPoints();
    }

    btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                   btManifoldResult*) override {
        return 1;
    }

    void getAllContactManifolds(btManifoldArray& manifolds) override {
        if (manifold_ && own_manifold_) manifolds.push_back(manifold_);
    }

  private:
    btPersistentManifold* manifold_;
    bool own_manifold_ = false;
    bool swapped_;
    btCollisionAlgorithmCreateFunc* general_;
};

// A capsule or a sphere against a triangle mesh: the mesh's tree hands over the triangles near the
// convex and each is met in closed form on the spot, without an algorithm made per triangle. The
// touched triangle stands in for the mesh while its contacts are added, as the kit does, so the
// contact callbacks and rules see the triangle.
class Convex_mesh_algorithm : public btActivatingCollisionAlgorithm, public btTriangleCallback {
  public:
    Convex_mesh_algorithm(const btCollisionAlgorithmConstructionInfo& ci,
                          const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                          bool swapped)
        : btActivatingCollisionAlgorithm(ci, body0, body1), swapped_(swapped) {
        const btCollisionObjectWrapper* convex = swapped ? body1 : body0;
        const btCollisionObjectWrapper* mesh = swapped ? body0 : body1;
        manifold_ = m_dispatcher->getNewManifold(convex->getCollisionObject(), mesh->getCollisionObject());
    }

    ~Convex_mesh_algorithm() override { m_dispatcher->releaseManifold(manifold_); }

    void processCollision(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                          const btDispatcherInfo& info, btManifoldResult* result) override {
        convex_ = swapped_ ? body1 : body0;
        mesh_ = swapped_ ? body0 : body1;
        info_ = &info;
        result_ = result;
        const auto* mesh = static_cast<const btConcaveShape*>(mesh_->getCollisionShape());
        margin_ = mesh->getMargin();
        threshold_ = manifold_->getContactBreakingThreshold();
        result->setPersistentManifold(manifold_);
        manifold_->setBodies(convex_->getCollisionObject(), mesh_->getCollisionObject());
        const btTransform in_mesh = mesh_->getWorldTransform().inverse() * convex_->getWorldTransform();
        btVector3 low, high;
        convex_->getCollisionShape()->getAabb(in_mesh, low, high);
        const btVector3 extra(margin_, margin_, margin_);
        low_ = low - extra;
        high_ = high + extra;
        // The tree is asked again only when the convex leaves the padded box of the last question. Its
        // triangles cover every triangle whose exact test passes now, in the tree's own order, so the
        // same triangles are met in the same order as with a fresh question.
        if (mesh != cached_mesh_ || !contains(cached_low_, cached_high_, low_, high_)) {
            const btVector3 pad(cache_padding, cache_padding, cache_padding);
            cached_low_ = low_ - pad;
            cached_high_ = high_ + pad;
            cached_mesh_ = mesh;
            cached_.clear();
            Collector collector{cached_};
            mesh->processAllTriangles(&collector, cached_low_, cached_high_);
        }
        for (Cached_triangle& triangle : cached_)
            processTriangle(triangle.corner, triangle.part, triangle.index);
        result->refreshContactPoints();
        convex_ = mesh_ = nullptr;
        result_ = nullptr;
    }

    void processTriangle(btVector3* triangle, int part, int index) override {
        if (!TestTriangleAgainstAabb2(triangle, low_, high_)) return;
        Contact_sink sink(result_, mesh_, triangle, part, index, margin_);
        const btTransform& frame = mesh_->getWorldTransform();
        const btVector3 corner[3] = {frame * triangle[0], frame * triangle[1], frame * triangle[2]};
        const btCollisionShape* convex = convex_->getCollisionShape();
        const btTransform& at = convex_->getWorldTransform();
        bool done = false;
        switch (convex->getShapeType()) {
        case CAPSULE_SHAPE_PROXYTYPE:
            done = capsule_triangle_contacts(*static_cast<const btCapsuleShape*>(convex), at, corner, margin_,
                                             threshold_, false, sink);
            break;
        case SPHERE_SHAPE_PROXYTYPE:
            done = sphere_triangle_contacts(*static_cast<const btSphereShape*>(convex), at, corner, margin_,
                                            threshold_, sink);
            break;
        default:
            done = box_triangle_contacts(*static_cast<const btBoxShape*>(convex), at, corner, margin_,
                                         threshold_, sink);
            break;
        }
        if (!done) {
            const btCollisionObjectWrapper* wrap = sink.attach();
            btCollisionAlgorithm* algorithm =
                m_dispatcher->findAlgorithm(convex_, wrap, manifold_, BT_CONTACT_POINT_ALGORITHMS);
            algorithm->processCollision(convex_, wrap, *info_, result_);
            algorithm->~btCollisionAlgorithm();
            m_dispatcher->freeCollisionAlgorithm(algorithm);
        }
    }

    btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                   btManifoldResult*) override {
        return 1;
    }

    void getAllContactManifolds(btManifoldArray& manifolds) override { manifolds.push_back(manifold_); }

  private:
    static constexpr btScalar cache_padding = btScalar(0.25);

    struct Cached_triangle {
        btVector3 corner[3];
        int part;
        int index;
    };
    struct Collector : btTriangleCallback {
        explicit Collector(std::vector<Cached_triangle>& list) : triangles(list) {}
        void processTriangle(btVector3* triangle, int part, int index) override {
            triangles.push_back(Cached_triangle{{triangle[0], triangle[1], triangle[2]}, part, index});
        }
        std::vector<Cached_triangle>& triangles;
    };

    static bool contains(const btVector3& outer_low, const btVector3& outer_high, const btVector3& low,
                         const btVector3& high) {
        for (int i = 0; i < 3; ++i)
            if (low[i] < outer_low[i] || high[i] > outer_high[i]) return false;
        return true;
    }

    btPersistentManifold* manifold_ = nullptr;
    bool swapped_;
    const btConcaveShape* cached_mesh_ = nullptr;
    btVector3 cached_low_{0, 0, 0};
    btVector3 cached_high_{0, 0, 0};
    std::vector<Cached_triangle> cached_;
    const btCollisionObjectWrapper* convex_ = nullptr;
    const btCollisionObjectWrapper* mesh_ = nullptr;
    const btDispatcherInfo* info_ = nullptr;
    btManifoldResult* result_ = nullptr;
    btScalar margin_ = 0;
    btScalar threshold_ = 0;
    btVector3 low_{0, 0, 0};
    btVector3 high_{0, 0, 0};
};

struct Convex_mesh_create : btCollisionAlgorithmCreateFunc {
    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                   const btCollisionObjectWrapper* body0,
                                                   const btCollisionObjectWrapper* body1) override {
        void* memory = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(Convex_mesh_algorithm));
        return new (memory) Convex_mesh_algorithm(ci, body0, body1, m_swapped);
    }
};

struct Capsule_triangle_create : btCollisionAlgorithmCreateFunc {
    btCollisionAlgorithmCreateFunc* general = nullptr;

    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                   const btCollisionObjectWrapper* body0,
                                                   const btCollisionObjectWrapper* body1) override {
        void* memory = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(Capsule_triangle_algorithm));
        return new (memory) Capsule_triangle_algorithm(ci, body0, body1, m_swapped, general);
    }
};

} // namespace

struct Mesh_contact_algorithms::Functions {
    Capsule_triangle_create capsule_triangle;
    Capsule_triangle_create triangle_capsule;
    Convex_mesh_create convex_mesh;
    Convex_mesh_create mesh_convex;
};

Mesh_contact_algorithms::Mesh_contact_algorithms(btCollisionDispatcher& dispatcher,
                                                 btCollisionConfiguration& config)
    : functions_(std::make_unique<Functions>()) {
    functions_->capsule_triangle.general =
        config.getCollisionAlgorithmCreateFunc(CAPSULE_SHAPE_PROXYTYPE, TRIANGLE_SHAPE_PROXYTYPE);
    functions_->triangle_capsule.general =
        config.getCollisionAlgorithmCreateFunc(TRIANGLE_SHAPE_PROXYTYPE, CAPSULE_SHAPE_PROXYTYPE);
    functions_->triangle_capsule.m_swapped = true;
    dispatcher.registerCollisionCreateFunc(CAPSULE_SHAPE_PROXYTYPE, TRIANGLE_SHAPE_PROXYTYPE,
                                           &functions_->capsule_triangle);
    dispatcher.registerCollisionCreateFunc(TRIANGLE_SHAPE_PROXYTYPE, CAPSULE_SHAPE_PROXYTYPE,
                                           &functions_->triangle_capsule);
    functions_->mesh_convex.m_swapped = true;
    for (int convex : {CAPSULE_SHAPE_PROXYTYPE, SPHERE_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE}) {
        dispatcher.registerCollisionCreateFunc(convex, TRIANGLE_MESH_SHAPE_PROXYTYPE,
                                               &functions_->convex_mesh);
        dispatcher.registerCollisionCreateFunc(TRIANGLE_MESH_SHAPE_PROXYTYPE, convex,
                                               &functions_->mesh_convex);
    }
}

Mesh_contact_algorithms::~Mesh_contact_algorithms() = default;
