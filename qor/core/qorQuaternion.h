// Rotations as quaternions (w, x, y, z in memory).
#pragma once

struct qorFrame;

struct qorQuaternion {
    float w = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// The rotation of the frame's (orthonormal) axes, by the largest-diagonal method.
qorQuaternion matrix_to_quaternion(const qorFrame& frame);
// Sets the frame's three axes (w 0) to the rotation of q, which need not be of unit length; a quaternion
// too short to have a direction gives the identity. The origin is kept.
void quaternion_to_matrix(const qorQuaternion& q, qorFrame& frame);
