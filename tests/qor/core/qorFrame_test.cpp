/*
 * Checks the arithmetic of qorFrame: three axes and an origin that can be turned about the frame's
 * own axes, can carry points, directions and other frames into a parent space and back, and can be
 * repaired into an orthonormal set. Two kinds of check are used: quarter turns whose results can
 * be worked out by hand, and round trips on arbitrary frames that must return to their start.
 * Vectors are compared through expect_near, which looks at x, y and z, so w is asserted separately
 * where it matters.
 */
#include "qor/core/qorFrame.h"

#include <gtest/gtest.h>

#include <numbers>

namespace {

// The cosine of this float is tiny but not 0, so even quarter turns need a tolerance.
constexpr float half_pi = std::numbers::pi_v<float> / 2.0f;
// The tolerance is absolute: neighbouring floats near 10 are already about 1e-6 apart, so larger
// coordinates would need a wider one.
constexpr float tol = 1e-6f;

void expect_near(const qorVector& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

// The w parts go unchecked, so an origin with w 1 matches one with w 0.
void expect_frames_near(const qorFrame& a, const qorFrame& b) {
    expect_near(a.x_axis, b.x_axis.x, b.x_axis.y, b.x_axis.z);
    expect_near(a.y_axis, b.y_axis.x, b.y_axis.y, b.y_axis.z);
    expect_near(a.z_axis, b.z_axis.x, b.z_axis.y, b.z_axis.z);
    expect_near(a.o, b.o.x, b.o.y, b.o.z);
}

// A frame turned off the world axes with an origin away from zero.
qorFrame sample_frame(float yaw, float pitch, float roll, qorVector origin) {
    qorFrame f;
    // Each turn is about the axis as the previous turn left it, so the order z, x, y is part of
    // the result.
    f.rotate_about_z(yaw);
    f.rotate_about_x(pitch);
    f.rotate_about_y(roll);
    f.o = origin;
    return f;
}

} // namespace

TEST(Frame, IdentityByDefaultAndByHelpers) {
    qorFrame f;
    expect_near(f.x_axis, 1.0f, 0.0f, 0.0f);
    expect_near(f.y_axis, 0.0f, 1.0f, 0.0f);
    expect_near(f.z_axis, 0.0f, 0.0f, 1.0f);
    f = sample_frame(0.4f, 1.0f, -2.0f, {3.0f, 4.0f, 5.0f, 0.0f});
    // Resets the axes alone, so the origin (3, 4, 5) has to survive; make_identity_frame below
    // clears the origin as well.
    make_identity_rotation(f);
    expect_frames_near(f, qorFrame{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {3.0f, 4.0f, 5.0f, 0.0f}});
    make_identity_frame(f);
    expect_frames_near(f, qorFrame{});
}

TEST(Frame, RotationsTurnTheOtherTwoAxesAboutTheFramesOwnAxis) {
    // The rows follow one cyclic rule. About z, the new x is the old y and the new y is the
    // negated old x; about x, the new y is the old z and the new z is the negated old y.
    struct Case {
        void (qorFrame::*rotate)(float);
        qorVector x, y, z; // expected axes after +pi/2 from the identity
    } cases[] = {
        {&qorFrame::rotate_about_x, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {&qorFrame::rotate_about_y, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
        {&qorFrame::rotate_about_z, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        qorFrame f{{1, 0, 0, 7}, {0, 1, 0, 7}, {0, 0, 1, 7}, {}};
        (f.*c.rotate)(half_pi);
        expect_near(f.x_axis, c.x.x, c.x.y, c.x.z);
        expect_near(f.y_axis, c.y.x, c.y.y, c.y.z);
        expect_near(f.z_axis, c.z.x, c.z.y, c.z.z);
    }

    // The turned axes get w 0; the axis turned about stays bit for bit.
    qorFrame f{{1, 0, 0, 7}, {0, 1, 0, 7}, {0.25f, 0.5f, 0.75f, 7}, {}};
    // z_axis does not have length 1 here, so normalising it during the turn would change 0.25 and
    // fail the exact comparison.
    f.rotate_about_z(half_pi);
    EXPECT_EQ(f.x_axis.w, 0.0f);
    EXPECT_EQ(f.y_axis.w, 0.0f);
    EXPECT_EQ(f.z_axis.x, 0.25f);
    EXPECT_EQ(f.z_axis.w, 7.0f);

    // About the frame's own axis, not the world's: here z_axis is world x.
    qorFrame g{{0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}, {}};
    g.rotate_about_z(half_pi);
    // A turn about world z would have sent x_axis from (0, 1, 0) to (-1, 0, 0) instead.
    expect_near(g.x_axis, 0.0f, 0.0f, 1.0f);
    expect_near(g.y_axis, 0.0f, -1.0f, 0.0f);

    // Turning back undoes a turn.
    const qorFrame start = sample_frame(0.7f, -0.3f, 1.1f, {});
    qorFrame h = start;
    h.rotate_about_y(0.9f);
    h.rotate_about_y(-0.9f);
    expect_frames_near(h, start);
}

TEST(Frame, PointsAndDirectionsRoundTrip) {
    qorFrame f;
    f.rotate_about_z(half_pi);
    f.o = {1.0f, 2.0f, 3.0f, 1.0f};
    // The point is turned first and shifted second: (1, 0, 0) becomes (0, 1, 0), and adding the
    // origin (1, 2, 3) gives (1, 3, 3). rotate_to_parent leaves the shift out.
    expect_near(transform_point_by_frame(f, {1.0f, 0.0f, 0.0f, 1.0f}), 1.0f, 3.0f, 3.0f);
    expect_near(f.rotate_to_parent({1.0f, 0.0f, 0.0f, 0.0f}), 0.0f, 1.0f, 0.0f);
    expect_near(f.world_to_local({1.0f, 3.0f, 3.0f, 1.0f}), 1.0f, 0.0f, 0.0f);

    const qorFrame g = sample_frame(0.3f, 1.2f, -0.8f, {-4.0f, 0.5f, 9.0f, 1.0f});
    const qorVector p{0.3f, -2.0f, 1.5f, 6.0f};
    const qorVector world = transform_point_by_frame(g, p);
    EXPECT_EQ(world.w, 6.0f);
    expect_near(g.world_to_local(world), p.x, p.y, p.z);
    expect_near(g.rotate_to_local(g.rotate_to_parent(p)), p.x, p.y, p.z);
}

TEST(Frame, TransformFrameAndFrameToLocalAreInverse) {
    qorFrame parent;
    parent.rotate_about_z(half_pi);
    parent.o = {10.0f, 0.0f, 0.0f, 1.0f};
    qorFrame child;
    child.o = {1.0f, 0.0f, 0.0f, 1.0f};
    child.rotate_about_x(half_pi);
    // The child's origin is carried as a point: (1, 0, 0) turns to (0, 1, 0) and shifts by 10
    // along x. Its z axis, (0, -1, 0) after its own turn, lands on (1, 0, 0) because the parent's
    // y axis is (-1, 0, 0).
    const qorFrame world = parent.transform_frame(child);
    expect_near(world.o, 10.0f, 1.0f, 0.0f);
    expect_near(world.x_axis, 0.0f, 1.0f, 0.0f);
    expect_near(world.y_axis, 0.0f, 0.0f, 1.0f);
    expect_near(world.z_axis, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(world.x_axis.w, 0.0f);

    const qorFrame a = sample_frame(0.5f, -1.0f, 0.25f, {1.0f, -2.0f, 3.0f, 1.0f});
    const qorFrame b = sample_frame(-2.0f, 0.6f, 1.5f, {0.5f, 4.0f, -1.0f, 1.0f});
    expect_frames_near(a.frame_to_local(a.transform_frame(b)), b);
    expect_frames_near(a.transform_frame(a.frame_to_local(b)), b);
}

TEST(Frame, RotationOnlyProductsKeepTheOutputOrigin) {
    const qorFrame a = sample_frame(0.5f, -1.0f, 0.25f, {1.0f, -2.0f, 3.0f, 1.0f});
    qorFrame b = sample_frame(-2.0f, 0.6f, 1.5f, {0.5f, 4.0f, -1.0f, 1.0f});
    // Taken before the product below overwrites b. Its axes are the expected ones; its origin is
    // not, because a rotation product leaves the output's origin alone.
    const qorFrame expected = a.transform_frame(b);
    // out aliases the input frame
    a.multiply_rotation(b, b);
    expect_near(b.x_axis, expected.x_axis.x, expected.x_axis.y, expected.x_axis.z);
    expect_near(b.z_axis, expected.z_axis.x, expected.z_axis.y, expected.z_axis.z);
    expect_near(b.o, 0.5f, 4.0f, -1.0f);

    a.rotation_to_local(b, b);
    // The starting axes of b are gone by now, so the same angles rebuild them for the comparison.
    const qorFrame back = sample_frame(-2.0f, 0.6f, 1.5f, {});
    expect_near(b.y_axis, back.y_axis.x, back.y_axis.y, back.y_axis.z);
    EXPECT_EQ(b.y_axis.w, 0.0f);
    expect_near(b.o, 0.5f, 4.0f, -1.0f);
}

TEST(Frame, OrthonormalizeKeepsYAndRebuildsXThenZ) {
    // The expected x is y cross z: (0, 1, 0) x (0, 0.1, 3) = (3, 0, 0), scaled to length 1. The
    // old x of (5, 5, 5) has no influence, and the 0.1 tilt of z disappears when z is rebuilt from
    // x and y.
    qorFrame f{{5, 5, 5, 0}, {0, 2, 0, 0}, {0, 0.1f, 3, 0}, {}};
    f.orthonormalize();
    expect_near(f.y_axis, 0.0f, 1.0f, 0.0f);
    expect_near(f.x_axis, 1.0f, 0.0f, 0.0f);
    expect_near(f.z_axis, 0.0f, 0.0f, 1.0f);

    qorFrame g = sample_frame(0.9f, 0.2f, -0.4f, {});
    g.y_axis = g.y_axis.scaled(3.0f).add(g.x_axis.scaled(0.05f));
    g.orthonormalize();
    EXPECT_NEAR(g.x_axis.length(), 1.0f, tol);
    EXPECT_NEAR(g.y_axis.length(), 1.0f, tol);
    EXPECT_NEAR(g.z_axis.length(), 1.0f, tol);
    EXPECT_NEAR(dot_product(g.x_axis, g.y_axis), 0.0f, tol);
    EXPECT_NEAR(dot_product(g.x_axis, g.z_axis), 0.0f, tol);
    EXPECT_NEAR(dot_product(g.y_axis, g.z_axis), 0.0f, tol);
}
