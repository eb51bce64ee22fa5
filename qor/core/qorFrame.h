#pragma once

#include "qor/core/qorVector.h"

// Three axes (the rotation, normally orthonormal, w 0) and an origin o. A local point p lies at
// o + p.x x_axis + p.y y_axis + p.z z_axis. Default-constructed frames are the identity.
struct qorFrame {
    qorVector x_axis{1.0f, 0.0f, 0.0f, 0.0f};
    qorVector y_axis{0.0f, 1.0f, 0.0f, 0.0f};
    qorVector z_axis{0.0f, 0.0f, 1.0f, 0.0f};
    qorVector o{0.0f, 0.0f, 0.0f, 1.0f};

    // A local direction in parent space (no origin); w is carried from d.
    qorVector rotate_to_parent(const qorVector& d) const;
    // A parent direction in local axes; w is carried from d.
    qorVector rotate_to_local(const qorVector& d) const;
    // A parent point in local coordinates; w is carried from p.
    qorVector world_to_local(const qorVector& p) const;

    // Writes the axes of f turned into parent space into out's axes (w 0); out's origin is kept.
    // out may be f or this frame.
    void multiply_rotation(const qorFrame& f, qorFrame& out) const;
    // Writes the axes of f expressed in this frame's axes into out's axes (w 0); out's origin is
    // kept. out may be f or this frame.
    void rotation_to_local(const qorFrame& f, qorFrame& out) const;
    // f given in this frame's space, carried into the parent's space.
    qorFrame transform_frame(const qorFrame& f) const;
    // f given in the parent's space, expressed in this frame.
    qorFrame frame_to_local(const qorFrame& f) const;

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
qorVector transform_point_by_frame(const qorFrame& f, const qorVector& p);
// A camera frame at p looking at target with z up: the camera looks down its -z axis.
qorFrame look_at_frame(const qorVector& p, const qorVector& target);
