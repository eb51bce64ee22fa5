#include "qor/core/qorQuaternion.h"

#include "qor/core/qorFrame.h"

#include <cmath>

// The axes are the columns of the rotation matrix: m[row][column] = axis column, component row.
qorQuaternion matrix_to_quaternion(const qorFrame& f) {
    const float m00 = f.x_axis.x, m10 = f.x_axis.y, m20 = f.x_axis.z;
    const float m01 = f.y_axis.x, m11 = f.y_axis.y, m21 = f.y_axis.z;
    const float m02 = f.z_axis.x, m12 = f.z_axis.y, m22 = f.z_axis.z;
    const float trace = m00 + m11 + m22;
    qorQuaternion q;
    // Divide by the largest of the four candidates so the square root never nears zero.
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        q = {0.25f * s, (m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s};
    } else if (m00 > m11 && m00 > m22) {
        const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
        q = {(m21 - m12) / s, 0.25f * s, (m01 + m10) / s, (m02 + m20) / s};
    } else if (m11 > m22) {
        const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
        q = {(m02 - m20) / s, (m01 + m10) / s, 0.25f * s, (m12 + m21) / s};
    } else {
        const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
        q = {(m10 - m01) / s, (m02 + m20) / s, (m12 + m21) / s, 0.25f * s};
    }
    return q;
}
