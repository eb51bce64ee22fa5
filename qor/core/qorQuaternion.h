// Rotations as quaternions (w, x, y, z in memory).
#pragma once

#include "qor/core/qorFrame.h"

struct qorQuaternion {
    float w = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// The rotation of the frame's (orthonormal) axes, by the largest-diagonal method.
qorQuaternion matrix_to_quaternion(const qorFrame& frame);
// Sets the frame's three axes (w 0) to the rotation of q, which need not be of unit length; a quaternion
// too short to have a direction gives the identity. The origin is kept. Posing calls it per bone.
inline void quaternion_to_matrix(const qorQuaternion& q, qorFrame& f) {
    const float n = q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z;
    // Scaling by 2 / n instead of 2 turns a quantised, slightly short quaternion into a true rotation.
    if (!(n > 1e-12f)) {
        make_identity_rotation(f);
        return;
    }
    const float s = 2.0f / n;
    const float xx = q.x * q.x * s, yy = q.y * q.y * s, zz = q.z * q.z * s;
    const float xy = q.x * q.y * s, xz = q.x * q.z * s, yz = q.y * q.z * s;
    const float wx = q.w * q.x * s, wy = q.w * q.y * s, wz = q.w * q.z * s;
    f.x_axis = {1.0f - (yy + zz), xy + wz, xz - wy, 0.0f};
    f.y_axis = {xy - wz, 1.0f - (xx + zz), yz + wx, 0.0f};
    f.z_axis = {xz + wy, yz - wx, 1.0f - (xx + yy), 0.0f};
}
