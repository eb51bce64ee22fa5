/*
 * Finds where two collision shapes touch and writes point, normal and depth for the contacts that
 * fit the caller's array. collide_body_parts starts a count at zero and passes it through
 * dispatch, which takes composites apart recursively and picks a routine by the types of the two
 * simple parts. Such a routine rejects distant pairs first and then claims at most one record,
 * raising the shared count even when the record does not fit. Where a routine expects the parts in
 * the other order, they are swapped and the normals of the records just added are reversed.
 * segment_closest_points serves capsules against capsules and against the edges of faces.
 */
#include "qor/scene/Body_contact.h"

#include "qor/scene/qorBody_part.h"

#include <algorithm>
#include <cmath>
#include <xmmintrin.h>

namespace {

qorVector unit(const qorVector& v) {
    qorVector u = v;
    u.normalize();
    return u;
}

qorVector negated(const qorVector& v) {
    return {-v.x, -v.y, -v.z, v.w};
}

// Counts a contact; answers the record to fill, or null when it does not fit.
Body_contact* next_record(int max, Body_contact* contacts, int& count) {
    ++count;
    return count <= max ? &contacts[count - 1] : nullptr;
}

// Reverses only what a swapped call has added: records before old_count belong to earlier pairs,
// and count may lie beyond max, where nothing was written.
void negate_new_records(int old_count, int count, int max, Body_contact* contacts) {
    const int end = std::min(count, max);
    for (int i = old_count; i < end; ++i) {
        contacts[i].normal.x = -contacts[i].normal.x;
        contacts[i].normal.y = -contacts[i].normal.y;
        contacts[i].normal.z = -contacts[i].normal.z;
    }
}

// The test for a zero count matters when max is 0: without it 0 >= 0 would end a walk over
// composites after the first pair. With it the walk goes on until one contact is counted, which
// answers whether the bodies touch at all.
bool loop_done(int count, int max) {
    return count != 0 && count >= max;
}

// The axis point of a capsule closest to p.
qorVector closest_axis_point(const qorCapsule& c, const qorVector& p, qorVector& axis_unit) {
    qorVector axis = c.end_b.subtract(c.end_a);
    const float length = axis.length();
    axis_unit = unit(axis);
    // t is the distance of p's foot along the axis, held to the segment by the two returns. With
    // ends (0,0,0) and (10,0,0), p = (4,3,0) gives t = 4 and the point (4,0,0), while p = (-2,3,0)
    // gives end_a.
    const float t = dot_product(p.subtract(c.end_a), axis_unit);
    if (t < 0.0f) return c.end_a;
    if (t > length) return c.end_b;
    return c.end_a.add(axis_unit.scaled(t));
}

void sphere_sphere(const qorSphere& a, const qorSphere& b, int max, Body_contact* contacts, int& count) {
    const qorVector d = a.centre.subtract(b.centre);
    const float depth = a.radius + b.radius - d.length();
    if (depth < 0.0f) return;
    if (Body_contact* c = next_record(max, contacts, count)) {
        c->normal = unit(d);
        // The point divides the line between the centres in the ratio of the radii. With radii 1
        // and 3 and centres 3.2 apart the depth is 0.8 and the point lies 2.4 from b's centre;
        // spheres that just touch, at distance 4, meet 3 from it with depth 0.
        c->point = b.centre.add(d.scaled(b.radius / (a.radius + b.radius)));
        c->depth = depth;
    }
}

void capsule_sphere(const qorCapsule& cap, const qorSphere& s, int max, Body_contact* contacts, int& count) {
    qorVector u;
    const qorVector k = closest_axis_point(cap, s.centre, u);
    const float reach = cap.radius + s.radius;
    const qorVector to_centre = s.centre.subtract(k);
    const float dist_squared = to_centre.length_squared();
    // Squares are compared so that the root is taken only for a pair that touches and has a record
    // to fill.
    if (reach * reach - dist_squared < 0.0f) return;
    Body_contact* c = next_record(max, contacts, count);
    if (!c) return;
    const float dist = std::sqrt(dist_squared);
    c->depth = reach - dist;
    // Not negative when k itself lies within the sphere. By Pythagoras the root is the way back
    // along the axis to the surface: for a radius of 5 and a distance of 3 it is 4.
    const float inside = s.radius * s.radius - dist_squared;
    if (inside >= 0.0f) {
        // Where the axis line enters the sphere.
        c->point = k.subtract(u.scaled(std::sqrt(inside)));
        c->normal = unit(s.centre.subtract(c->point));
    } else {
        // The axis misses the sphere: the capsule's surface point towards it.
        c->normal = unit(to_centre);
        c->point = k.add(c->normal.scaled(cap.radius));
    }
}

// a |d1|^2 |d2|^2 - (d1.d2)^2 of two segments' spans: below the limit the closest points are worked
// out as for parallel segments. One function for both users, so that they decide alike.
constexpr float parallel_limit = 0.000001f;

// Equals the product of the squared lengths and the squared sine of the angle between the spans,
// so very short segments fall below the limit as well as parallel ones. For two segments of length
// 1 the limit corresponds to an angle of about 0.001 radians.
inline float span_determinant(const qorVector& d1, const qorVector& d2) {
    const float a = dot_product(d1, d1);
    const float e = dot_product(d2, d2);
    const float b = dot_product(d1, d2);
    return a * e - b * b;
}

// True when the segments' boxes lie further apart than reach and every end point is finite. What
// rounding may take off a distance is taken off the boxes' gaps first (a hundred-thousandth of the
// coordinates, far more than the closest points' arithmetic loses).
bool boxes_beyond(const qorVector& p1, const qorVector& p2, const qorVector& q1, const qorVector& q2,
                  float reach) {
    // Four floats are loaded from x onwards, so the vector's four components must lie next to each
    // other. The fourth lane takes no part in the result: the mask 7 and the final sum use the
    // first three only.
    const __m128 a = _mm_loadu_ps(&p1.x);
    const __m128 b = _mm_loadu_ps(&p2.x);
    const __m128 c = _mm_loadu_ps(&q1.x);
    const __m128 d = _mm_loadu_ps(&q2.x);
    // x - x is 0 for every finite x and NaN for infinities and NaNs.
    const __m128 zero = _mm_setzero_ps();
    const __m128 finite = _mm_add_ps(_mm_add_ps(_mm_sub_ps(a, a), _mm_sub_ps(b, b)),
                                     _mm_add_ps(_mm_sub_ps(c, c), _mm_sub_ps(d, d)));
    if ((_mm_movemask_ps(_mm_cmpeq_ps(finite, zero)) & 7) != 7) return false;
    const __m128 low1 = _mm_min_ps(a, b);
    const __m128 high1 = _mm_max_ps(a, b);
    const __m128 low2 = _mm_min_ps(c, d);
    const __m128 high2 = _mm_max_ps(c, d);
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 size = _mm_add_ps(_mm_add_ps(_mm_andnot_ps(sign, low1), _mm_andnot_ps(sign, high1)),
                                   _mm_add_ps(_mm_andnot_ps(sign, low2), _mm_andnot_ps(sign, high2)));
    // Along one axis at most one of the differences is positive, and both are negative or zero
    // where the boxes overlap. Boxes from 0 to 1 and from 4 to 6 give 4 - 1 = 3, less a margin of
    // (0 + 1 + 4 + 6) * 0.00001. Clamping to zero keeps an overlap from counting as distance once
    // it is squared.
    __m128 gap = _mm_max_ps(_mm_sub_ps(low1, high2), _mm_sub_ps(low2, high1));
    gap = _mm_max_ps(_mm_sub_ps(gap, _mm_mul_ps(size, _mm_set1_ps(1e-5f))), zero);
    alignas(16) float g[4];
    _mm_store_ps(g, _mm_mul_ps(gap, gap));
    return g[0] + g[1] + g[2] > reach * reach;
}

// True when the capsules' segments are surely further apart than reach: their boxes are, and the
// closest points will be found on the segments themselves (not as for parallel segments), so they lie
// at least as far apart as the boxes.
bool segments_beyond(const qorVector& p1, const qorVector& p2, const qorVector& q1, const qorVector& q2,
                     float reach) {
    // Written as a negation so that a NaN reach is turned away too; a negative one would become
    // positive when squared. A false answer only means that the exact computation has to decide.
    if (!(reach >= 0.0f) || !boxes_beyond(p1, p2, q1, q2, reach)) return false;
    return span_determinant(p2.subtract(p1), q2.subtract(q1)) >= parallel_limit;
}

void capsule_capsule(const qorCapsule& c1, const qorCapsule& c2, int max, Body_contact* contacts,
                     int& count) {
    // Most pairs asked about are apart: their boxes alone tell it (with a margin for rounding).
    if (segments_beyond(c1.end_a, c1.end_b, c2.end_a, c2.end_b, c1.radius + c2.radius + 0.01f)) return;
    qorVector p1, p2;
    segment_closest_points(c1.end_a, c1.end_b, c2.end_a, c2.end_b, p1, p2);
    const qorVector d = p1.subtract(p2);
    const float depth = c1.radius + c2.radius - d.length();
    if (depth < 0.0f) return;
    if (Body_contact* c = next_record(max, contacts, count)) {
        c->point = p2.add(d.scaled(c2.radius / (c2.radius + c1.radius)));
        c->normal = unit(d);
        c->depth = depth;
    }
}

void face_sphere(const qorQuad& q, const qorSphere& s, int max, Body_contact* contacts, int& count) {
    const int n = std::clamp(q.num_edges, 0, 4);
    if (n == 0) return;
    const qorVector* c = q.corners;
    // The plane comes from the first three corners and not from the stored normal, so the order of
    // the corners decides which side is the front.
    const qorVector m = unit(cross_product(c[1].subtract(c[0]), c[2].subtract(c[1])));
    const float r = s.radius;
    const float h = dot_product(m, s.centre.subtract(c[0]));
    if (h > r || h < -r) return;
    qorVector point = s.centre.subtract(m.scaled(h));
    // h is signed, so a centre behind the face gives more depth than one in front: with r = 1, h =
    // 0.25 gives 0.75 and h = -0.5 gives 1.5.
    float depth = r - h;
    for (int i = 0; i < n; ++i) {
        const qorVector edge = c[(i + 1) % n].subtract(c[i]);
        const qorVector u = unit(edge);
        const qorVector v = s.centre.subtract(c[i]);
        const qorVector w = cross_product(u, v);
        // The product is negative when the centre lies on the outer side of this edge. As u has
        // length 1, the length of w is the distance from the centre to the edge's line, which the
        // next test compares with the radius.
        if (dot_product(w, m) >= 0.0f) continue;
        // The centre lies outside this edge.
        if (r * r < w.length_squared()) return;
        const float t = dot_product(v, u);
        if (!(t > -r && t < edge.length() + r)) return;
        // The first edge that has the centre outside decides the contact and the remaining edges
        // are not looked at. t may pass either end of the edge by less than r, so the point can
        // lie slightly beyond a corner.
        point = c[i].add(u.scaled(t));
        depth = r - point.subtract(s.centre).length();
        break;
    }
    if (Body_contact* rec = next_record(max, contacts, count)) {
        rec->normal = negated(m);
        rec->point = point;
        rec->depth = depth;
    }
}

void face_capsule(const qorQuad& q, const qorCapsule& cap, int max, Body_contact* contacts, int& count) {
    const int n = std::clamp(q.num_edges, 0, 4);
    if (n == 0) return;
    const qorVector& nrm = q.normal;
    const qorVector& a = cap.end_a;
    const qorVector& b = cap.end_b;
    const float r = cap.radius;
    const float da = dot_product(nrm, a.subtract(q.corners[0]));
    const float db = dot_product(nrm, b.subtract(q.corners[0]));
    // Both ends further than r from the plane on the same side leave no part of the capsule within
    // reach; ends on opposite sides go on, as the axis crosses the plane.
    if ((da < -r && db < -r) || (da > r && db > r)) return;
    bool contact = true;
    bool on_edge = false;
    qorVector edge_point;
    // Measured from the end that lies furthest back: with r = 1, distances of 0.5 and 3 give 0.5,
    // while 2 and -1 give 2. A hit on an edge replaces it below.
    float depth = r - std::min(da, db);
    for (int i = 0; i < n; ++i) {
        const qorVector& e = q.edge_normals[i];
        const qorVector& ci = q.corners[i];
        bool last = false;
        // An edge normal with w equal to 0 ends the loop at this edge. The face then counts as
        // touched only if the capsule hits this very edge from outside; lying inside it gives no
        // contact.
        if (e.w == 0.0f) {
            contact = false;
            last = true;
        }
        const float sa = dot_product(a.subtract(ci), e);
        const float sb = dot_product(b.subtract(ci), e);
        // Edge normals point into the face, so an axis with both ends on the positive side cannot
        // leave across this edge.
        if (sa > 0.0f && sb > 0.0f) {
            if (last) break;
            continue;
        }
        if (sa < -r && sb < -r) return;
        qorVector p, on_edge_point;
        segment_closest_points(a, b, ci, q.corners[(i + 1) % n], p, on_edge_point);
        const qorVector gap = p.subtract(on_edge_point);
        // The axis passes closest to the edge on its outer side, so the edge itself is touched or
        // the capsule misses the face. The first such edge settles the result.
        if (dot_product(gap, e) < 0.0f) {
            const float gap_squared = gap.length_squared();
            if (r * r < gap_squared) return;
            contact = true;
            on_edge = true;
            edge_point = on_edge_point;
            depth = r - std::sqrt(gap_squared);
            break;
        }
        if (last) break;
    }
    if (!contact) return;
    Body_contact* rec = next_record(max, contacts, count);
    if (!rec) return;
    rec->normal = negated(nrm);
    rec->depth = depth;
    if (on_edge) {
        rec->point = edge_point;
    } else if (da >= 0.0f && db > 0.0f) {
        rec->point = da < db ? a.subtract(nrm.scaled(da)) : b.subtract(nrm.scaled(db));
    } else if (da < 0.0f && db < 0.0f) {
        rec->point = da > db ? a.subtract(nrm.scaled(da)) : b.subtract(nrm.scaled(db));
    } else {
        // Otherwise the point is where the axis meets the plane. With an axis of length 3 along
        // the normal, da = 2 and db = -1, across is -1 and the product -2, so the point lies 2
        // along the axis from a. An axis lying in the plane has no single crossing and gives its
        // midpoint.
        const qorVector u = unit(b.subtract(a));
        const float across = dot_product(u, nrm);
        rec->point = across == 0.0f ? a.add(b).scaled(0.5f)
                                    : a.add(u.scaled(dot_product(q.corners[0].subtract(a), nrm) / across));
    }
}

void dispatch(qorBody_part& a, qorBody_part& b, int max, Body_contact* contacts, int& count) {
    const int ta = a.get_type();
    const int tb = b.get_type();
    // Composites are opened before anything else, so the code further down sees simple parts only.
    // Parts may be composites themselves, as each goes through dispatch again. The count is tested
    // after every pair, which stops all levels of the recursion once enough contacts are found.
    if (ta == body_part_composite) {
        auto& ca = static_cast<qorComposite_body&>(a);
        for (int i = 0; i < ca.num_parts; ++i) {
            if (tb == body_part_composite) {
                auto& cb = static_cast<qorComposite_body&>(b);
                for (int j = 0; j < cb.num_parts; ++j) {
                    dispatch(*ca.parts[i], *cb.parts[j], max, contacts, count);
                    if (loop_done(count, max)) return;
                }
            } else {
                dispatch(*ca.parts[i], b, max, contacts, count);
                if (loop_done(count, max)) return;
            }
        }
        return;
    }
    if (tb == body_part_composite) {
        auto& cb = static_cast<qorComposite_body&>(b);
        for (int j = 0; j < cb.num_parts; ++j) {
            dispatch(a, *cb.parts[j], max, contacts, count);
            if (loop_done(count, max)) return;
        }
        return;
    }
    // A manifold part makes no contacts here, and neither do two faces, for which the branch below
    // has no routine.
    if (ta == body_part_manifold || tb == body_part_manifold) return;
    if (ta == body_part_face) {
        auto& q = static_cast<qorQuad&>(a);
        if (tb == body_part_sphere) face_sphere(q, static_cast<qorSphere&>(b), max, contacts, count);
        if (tb == body_part_capsule) face_capsule(q, static_cast<qorCapsule&>(b), max, contacts, count);
        return;
    }
    if (ta == body_part_capsule) {
        auto& cap = static_cast<qorCapsule&>(a);
        if (tb == body_part_sphere) capsule_sphere(cap, static_cast<qorSphere&>(b), max, contacts, count);
        if (tb == body_part_capsule) capsule_capsule(cap, static_cast<qorCapsule&>(b), max, contacts, count);
        if (tb == body_part_face) {
            const int old_count = count;
            face_capsule(static_cast<qorQuad&>(b), cap, max, contacts, count);
            negate_new_records(old_count, count, max, contacts);
        }
        return;
    }
    if (ta == body_part_sphere) {
        if (tb == body_part_sphere) {
            sphere_sphere(static_cast<qorSphere&>(a), static_cast<qorSphere&>(b), max, contacts, count);
        } else if (tb == body_part_capsule || tb == body_part_face) {
            // The pair is handed back with the arguments exchanged, where the capsule or face
            // branch handles it. That cannot loop, as neither branch calls dispatch.
            const int old_count = count;
            dispatch(b, a, max, contacts, count);
            negate_new_records(old_count, count, max, contacts);
        }
    }
}

} // namespace

// A negative max is treated as 0. In that case contacts is never written and may be null, yet the
// result can still be 1, which makes the call a plain touch test.
int collide_body_parts(qorBody_part& first, qorBody_part& second, int max, Body_contact* contacts) {
    int count = 0;
    dispatch(first, second, std::max(max, 0), contacts, count);
    return count;
}

void segment_closest_points(const qorVector& p1, const qorVector& p2, const qorVector& q1,
                            const qorVector& q2, qorVector& on_first, qorVector& on_second) {
    const qorVector d1 = p2.subtract(p1);
    const qorVector d2 = q2.subtract(q1);
    const qorVector r = p1.subtract(q1);
    const float a = dot_product(d1, d1);
    const float e = dot_product(d2, d2);
    const float b = dot_product(d1, d2);
    const float c = dot_product(d1, r);
    const float f = dot_product(d2, r);
    const float den = span_determinant(d1, d2);
    if (den >= parallel_limit) {
        // s is the closest place on the first segment's line, as a fraction of its span and held
        // to the segment, and t is the matching place on the second. The division by e is sound
        // here, because the determinant can reach the limit only if both spans have length.
        const float s = std::clamp((b * f - e * c) / den, 0.0f, 1.0f);
        float t = (f + s * b) / e;
        if (t >= 0.0f && t <= 1.0f) {
            on_first = p1.add(d1.scaled(s));
            on_second = q1.add(d2.scaled(t));
            return;
        }
        t = t < 0.0f ? 0.0f : 1.0f;
        on_second = q1.add(d2.scaled(t));
        // Once t has been moved to an end, s no longer fits and that end is projected onto the
        // first segment again. For (0,0,0) to (2,0,0) and (1,1,0) to (1,3,0), s is 0.5 and t is
        // -0.5, so the points become (1,1,0) and its foot (1,0,0).
        const float length = d1.length();
        const qorVector k = unit(d1);
        on_first = p1.add(k.scaled(std::clamp(dot_product(k, on_second.subtract(p1)), 0.0f, length)));
        return;
    }
    // Parallel segments, or a degenerate one.
    const qorVector axis1 = unit(d1);
    // axis2 ends up square to the first segment, in the plane that also holds q1, so the offset
    // between the two lines can be measured along it.
    const qorVector axis0 = unit(cross_product(axis1, q1.subtract(p1)));
    const qorVector axis2 = cross_product(axis0, axis1);
    const float y1 = dot_product(q1.subtract(p1), axis1);
    const float y2 = dot_product(q2.subtract(p1), axis1);
    const qorVector& low_end = y1 <= y2 ? q1 : q2;
    const qorVector& high_end = y1 <= y2 ? q2 : q1;
    const float lo = std::min(y1, y2);
    const float hi = std::max(y1, y2);
    const float length = std::sqrt(a);
    if (lo > length) {
        on_first = p2;
        on_second = low_end;
    } else if (hi < 0.0f) {
        on_first = p1;
        on_second = high_end;
    } else {
        // With the first segment from 0 to 10 and the second from 4 to 12 along the same
        // direction, lo is 4, so the low end is taken and the point on the first lies opposite it
        // at 4.
        on_second = lo > 0.0f ? low_end : high_end;
        on_first = on_second.subtract(axis2.scaled(dot_product(axis2, q1.subtract(p1))));
    }
}

// Zero when the surfaces just touch and negative when they overlap: an axis 5 away from the centre
// with radii 1 and 2 gives 2, and one 2 away gives -1.
float capsule_sphere_distance(const qorCapsule& capsule, const qorSphere& sphere) {
    qorVector u;
    const qorVector k = closest_axis_point(capsule, sphere.centre, u);
    return k.subtract(sphere.centre).length() - capsule.radius - sphere.radius;
}
