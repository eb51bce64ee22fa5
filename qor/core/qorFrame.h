#pragma once

#include "qor/core/qorVector.h"

#include <cstring>

// Four lanes at once for the frame operations below. Each lane does the scalar code's operations in
// its order (no contraction), so the results are those of the scalar code bit for bit.
namespace qor_lanes {
typedef float Lanes __attribute__((vector_size(16)));
inline Lanes load(const qorVector& v) {
    Lanes r;
    std::memcpy(&r, &v, sizeof r);
    return r;
}
inline qorVector store(Lanes r) {
    qorVector v;
    std::memcpy(static_cast<void*>(&v), &r, sizeof v);
    return v;
}
} // namespace qor_lanes

// Three axes (the rotation, normally orthonormal, w 0) and an origin o. A local point p lies at
// o + p.x x_axis + p.y y_axis + p.z z_axis. Default-constructed frames are the identity.
struct qorFrame {
    qorVector x_axis{1.0f, 0.0f, 0.0f, 0.0f};
    qorVector y_axis{0.0f, 1.0f, 0.0f, 0.0f};
    qorVector z_axis{0.0f, 0.0f, 1.0f, 0.0f};
    qorVector o{0.0f, 0.0f, 0.0f, 1.0f};

    // These small operations run for every bone, capsule and sweep of a battle frame: they are kept
    // where the compiler can inline them.

    // A local direction in parent space (no origin); w is carried from d.
    qorVector rotate_to_parent(const qorVector& d) const {
        qor_lanes::Lanes r = turned(d);
        r[3] = d.w;
        return qor_lanes::store(r);
    }
    // The three lanes of rotate_to_parent; the fourth is not meaningful.
    qor_lanes::Lanes turned(const qorVector& d) const {
        using namespace qor_lanes;
        return load(x_axis) * d.x + load(y_axis) * d.y + load(z_axis) * d.z;
    }
    // A parent direction in local axes; w is carried from d.
    qorVector rotate_to_local(const qorVector& d) const {
        return {dot_product(d, x_axis), dot_product(d, y_axis), dot_product(d, z_axis), d.w};
    }
    // A parent point in local coordinates; w is carried from p.
    qorVector world_to_local(const qorVector& p) const { return rotate_to_local(p.subtract(o)); }

    // Writes the axes of f turned into parent space into out's axes (w 0); out's origin is kept.
    // out may be f or this frame.
    void multiply_rotation(const qorFrame& f, qorFrame& out) const {
        qor_lanes::Lanes x = turned(f.x_axis);
        qor_lanes::Lanes y = turned(f.y_axis);
        qor_lanes::Lanes z = turned(f.z_axis);
        x[3] = y[3] = z[3] = 0.0f;
        out.x_axis = qor_lanes::store(x);
        out.y_axis = qor_lanes::store(y);
        out.z_axis = qor_lanes::store(z);
    }
    // Writes the axes of f expressed in this frame's axes into out's axes (w 0); out's origin is
    // kept. out may be f or this frame.
    void rotation_to_local(const qorFrame& f, qorFrame& out) const {
        qorVector x = rotate_to_local(f.x_axis);
        qorVector y = rotate_to_local(f.y_axis);
        qorVector z = rotate_to_local(f.z_axis);
        x.w = y.w = z.w = 0.0f;
        out.x_axis = x;
        out.y_axis = y;
        out.z_axis = z;
    }
    // f given in this frame's space, carried into the parent's space.
    qorFrame transform_frame(const qorFrame& f) const {
        qorFrame r;
        multiply_rotation(f, r);
        qor_lanes::Lanes p = turned(f.o) + qor_lanes::load(o);
        p[3] = f.o.w;
        r.o = qor_lanes::store(p);
        return r;
    }
    // f given in the parent's space, expressed in this frame.
    qorFrame frame_to_local(const qorFrame& f) const {
        qorFrame r;
        rotation_to_local(f, r);
        r.o = world_to_local(f.o);
        return r;
    }

    void orthonormalize();
    // Turn the two other axes about x_axis, y_axis or z_axis by angle radians; a positive angle
    // turns y toward z, z toward x and x toward y respectively.
    void rotate_about_x(float angle);
    void rotate_about_y(float angle);
    void rotate_about_z(float angle);
};
static_assert(sizeof(qorFrame) == 64);

// Axes (1, 0, 0), (0, 1, 0), (0, 0, 1), origin (0, 0, 0, 1).
void make_identity_frame(qorFrame& f);
// Sets the identity axes only.
void make_identity_rotation(qorFrame& f);
// o + p.x x_axis + p.y y_axis + p.z z_axis; w is carried from p.
inline qorVector transform_point_by_frame(const qorFrame& f, const qorVector& p) {
    qor_lanes::Lanes r = f.turned(p) + qor_lanes::load(f.o);
    r[3] = p.w;
    return qor_lanes::store(r);
}
// A camera frame at p looking at target with z up: the camera looks down its -z axis.
qorFrame look_at_frame(const qorVector& p, const qorVector& target);
