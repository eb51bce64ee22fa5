/*
 * Converts frames to quaternions and back and compares the axes within a small tolerance.
 * Rotations are built with the frame's own turn methods, so both conversions must agree with their
 * sense of rotation.
 */
#include "qor/core/qorQuaternion.h"

#include "qor/core/qorFrame.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Compares directions alone; the origin and the w parts are left to the callers.
void expect_axes_near(const qorFrame& a, const qorFrame& b) {
    const qorVector* pa[] = {&a.x_axis, &a.y_axis, &a.z_axis};
    const qorVector* pb[] = {&b.x_axis, &b.y_axis, &b.z_axis};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(pa[i]->x, pb[i]->x, 1e-5f) << "axis " << i;
        EXPECT_NEAR(pa[i]->y, pb[i]->y, 1e-5f) << "axis " << i;
        EXPECT_NEAR(pa[i]->z, pb[i]->z, 1e-5f) << "axis " << i;
    }
}

TEST(qorQuaternion, a_turn_about_z_is_the_half_angle_quaternion) {
    qorFrame f;
    f.rotate_about_z(0.8f);
    const qorQuaternion q = matrix_to_quaternion(f);
    EXPECT_NEAR(q.w, std::cos(0.4f), 1e-6f);
    EXPECT_NEAR(q.x, 0.0f, 1e-6f);
    EXPECT_NEAR(q.y, 0.0f, 1e-6f);
    EXPECT_NEAR(q.z, std::sin(0.4f), 1e-6f);
}

TEST(qorQuaternion, every_branch_round_trips) {
    const float pi = 3.14159265f;
    struct Turn {
        float about_x, about_y, about_z;
    };
    // Small turns take the trace branch; half turns about each axis take the three diagonal branches.
    const Turn turns[] = {{0.3f, -0.2f, 1.1f}, {pi, 0, 0}, {0, pi, 0}, {0, 0, pi}, {2.5f, 0.4f, -2.9f}};
    for (const Turn& t : turns) {
        qorFrame f;
        f.rotate_about_x(t.about_x);
        f.rotate_about_y(t.about_y);
        f.rotate_about_z(t.about_z);
        qorFrame g;
        // A non-zero origin shows that the conversion writes the axes and leaves the position
        // alone.
        g.o.set(7, 8, 9);
        quaternion_to_matrix(matrix_to_quaternion(f), g);
        expect_axes_near(g, f);
        EXPECT_EQ(g.o.x, 7.0f);
        EXPECT_EQ(g.x_axis.w, 0.0f);
    }
}

TEST(qorQuaternion, short_quaternions_still_give_rotations) {
    qorFrame f, g;
    f.rotate_about_y(0.6f);
    qorQuaternion q = matrix_to_quaternion(f);
    // All four parts shrink by the same factor, so the rotation meant is unchanged and the axes
    // must still come out at full length.
    q = {q.w * 0.98f, q.x * 0.98f, q.y * 0.98f, q.z * 0.98f};
    quaternion_to_matrix(q, g);
    expect_axes_near(g, f);

    // The frame is turned first so that the identity expected from a zero quaternion must really
    // be written.
    g.rotate_about_x(1.0f);
    quaternion_to_matrix(qorQuaternion{0, 0, 0, 0}, g);
    expect_axes_near(g, qorFrame{});
}

} // namespace
