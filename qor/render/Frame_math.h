// Matrix helpers of the frame renderer: row-vector 4x4 matrices as the effects take them.
#pragma once

#include "qor/core/qorFrame.h"
#include "qor/render/qorCamera.h"

#include <cmath>

inline qorMatrix4 identity_matrix() {
    qorMatrix4 r;
    for (int i = 0; i < 4; ++i)
        r.m[i][i] = 1.0f;
    return r;
}

// Rows: the three axes, then the origin; last column (0, 0, 0, 1).
inline qorMatrix4 matrix_from_frame(const qorFrame& f) {
    const qorVector* rows[4] = {&f.x_axis, &f.y_axis, &f.z_axis, &f.o};
    qorMatrix4 r;
    for (int i = 0; i < 4; ++i) {
        r.m[i][0] = rows[i]->x;
        r.m[i][1] = rows[i]->y;
        r.m[i][2] = rows[i]->z;
        r.m[i][3] = i == 3 ? 1.0f : 0.0f;
    }
    return r;
}

inline qorMatrix4 operator*(const qorMatrix4& a, const qorMatrix4& b) {
    qorMatrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k)
                s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

inline qorMatrix4 transposed(const qorMatrix4& a) {
    qorMatrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[j][i];
    return r;
}

// The general inverse (cofactors); the identity for a singular matrix.
qorMatrix4 inverted(const qorMatrix4& a);

inline const float* matrix_floats(const qorMatrix4& a) {
    return &a.m[0][0];
}
