#include "qor/render/qorCamera.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

qorVector v(float x, float y, float z) {
    return {x, y, z, 0.0f};
}

void expect_vec(const qorVector& a, float x, float y, float z) {
    EXPECT_NEAR(a.x, x, 1e-5f);
    EXPECT_NEAR(a.y, y, 1e-5f);
    EXPECT_NEAR(a.z, z, 1e-5f);
}

// A point through a row-vector matrix.
qorVector apply(const qorMatrix4& m, const qorVector& p) {
    float in[4] = {p.x, p.y, p.z, 1.0f};
    float out[4] = {};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            out[c] += in[r] * m.m[r][c];
    return {out[0], out[1], out[2], out[3]};
}

Bounding_box unit_box() {
    Bounding_box box;
    box.reset();
    box.extend(v(-1, -1, -1));
    box.extend(v(1, 1, 1));
    box.update_sphere();
    return box;
}

} // namespace

TEST(Camera, PlanesComeInOrderTopBottomRightLeftFarNear) {
    // Looking down minus y from (0, 10, 0): axis 2 (backwards) is +y, axis 1 (up) is +z, so axis 0
    // (right) is -x.
    qorCamera cam;
    cam.frame.x_axis = v(-1, 0, 0);
    cam.frame.y_axis = v(0, 0, 1);
    cam.frame.z_axis = v(0, 1, 0);
    cam.frame.o = {0, 10, 0, 1};
    cam.near = 1;
    cam.far = 100;
    cam.update_frustum();
    ASSERT_EQ(cam.plane_count, 6);
    const float h = std::sqrt(0.5f);
    expect_vec(cam.planes[plane_top].normal, 0, -h, -h);
    expect_vec(cam.planes[plane_bottom].normal, 0, -h, h);
    expect_vec(cam.planes[plane_right].normal, h, -h, 0);
    expect_vec(cam.planes[plane_left].normal, -h, -h, 0);
    expect_vec(cam.planes[plane_far].normal, 0, 1, 0);
    expect_vec(cam.planes[plane_far].point, 0, -90, 0);
    expect_vec(cam.planes[plane_near].normal, 0, -1, 0);
    expect_vec(cam.planes[plane_near].point, 0, 9, 0);
    for (int i = 0; i < 4; ++i)
        expect_vec(cam.planes[i].point, 0, 10, 0);

    // A point straight ahead is inside all six; one behind the eye is outside the near plane only.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(camera_plane_side(cam.planes[i], v(0, 0, 0), 0.5f), 1) << i;
    EXPECT_EQ(camera_plane_side(cam.planes[plane_near], v(0, 20, 0), 0.5f), -1);

    // Orthographic: the side planes stand at the extents, facing in.
    cam.perspective = 0;
    cam.left = -4;
    cam.right = 2;
    cam.update_frustum();
    expect_vec(cam.planes[plane_right].point, -2, 10, 0);
    expect_vec(cam.planes[plane_right].normal, 1, 0, 0);
    expect_vec(cam.planes[plane_left].point, 4, 10, 0);
    expect_vec(cam.planes[plane_left].normal, -1, 0, 0);
    expect_vec(cam.planes[plane_top].normal, 0, 0, -1);
}

TEST(Camera, PlaneSideAtTheBoundaries) {
    const Camera_plane plane{v(0, 0, 0), v(0, 0, 1)};
    struct Case {
        float z;
        int side;
    } cases[] = {{-2.5f, -1}, {-2.0f, 0}, {0.0f, 0}, {1.999f, 0}, {2.0f, 1}, {5.0f, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(camera_plane_side(plane, v(3, 3, c.z), 2.0f), c.side) << c.z;
}

TEST(Camera, BoxWhoseCornersAllLieOutsideOnePlaneIsHidden) {
    const Camera_plane planes[1] = {{v(0, 0, 0), v(0, 0, 1)}};
    const Bounding_box box = unit_box(); // radius sqrt(3)
    qorFrame frame;
    // The sphere crosses the plane (centre 1.5 below it) but every corner lies below.
    frame.o = {0, 0, -1.5f, 1};
    EXPECT_EQ(clip_box_against_planes(1, planes, box, frame, v(1, 1, 1)), 0);
    frame.o = {0, 0, -0.5f, 1}; // corners on both sides
    EXPECT_EQ(clip_box_against_planes(1, planes, box, frame, v(1, 1, 1)), 1);
    frame.o = {0, 0, -2.0f, 1}; // wholly outside by the sphere
    EXPECT_EQ(clip_box_against_planes(1, planes, box, frame, v(1, 1, 1)), 0);
    // A scale above 1 grows the sphere; the corners are tested without it.
    frame.o = {0, 0, -2.0f, 1};
    frame.x_axis = v(2, 0, 0);
    frame.y_axis = v(0, 2, 0);
    frame.z_axis = v(0, 0, 2);
    EXPECT_EQ(clip_box_against_planes(1, planes, box, frame, v(2, 2, 2)), 0);
    frame.o = {0, 0, -0.8f, 1};
    EXPECT_EQ(clip_box_against_planes(1, planes, box, frame, v(2, 2, 2)), 1);
}

TEST(Camera, MatricesMatchTheFrameAndExtents) {
    qorCamera cam;
    cam.frame.o = {1, 2, 3, 1};
    cam.frame.rotate_about_z(0.7f);
    cam.set_perspective(1.2f, 1.5f, 0.5f, 200.0f);
    const float h = 0.5f * std::tan(0.6f);
    EXPECT_FLOAT_EQ(cam.top, h);
    EXPECT_FLOAT_EQ(cam.right, h * 1.5f);
    cam.set_perspective_vertical(1.2f, 1.5f, 0.5f, 200.0f);
    EXPECT_FLOAT_EQ(cam.right, h);
    EXPECT_FLOAT_EQ(cam.top, h * 1.5f);

    // The view matrix undoes the frame: a point along minus axis 2 lands on the camera's -z axis.
    const qorVector ahead = cam.frame.o.add(cam.frame.z_axis.scaled(-10.0f));
    const qorVector in_view = apply(cam.view_matrix(), ahead);
    expect_vec(in_view, 0, 0, -10);
    expect_vec(cam.project_to_unit(ahead), 0, 0, -10);

    // Right-handed perspective: the near plane maps to depth 0, the far plane to 1.
    const qorMatrix4 p = cam.projection_matrix();
    qorVector near_point = apply(p, v(0, 0, -0.5f));
    qorVector far_point = apply(p, v(0, 0, -200.0f));
    EXPECT_NEAR(near_point.z / near_point.w, 0.0f, 1e-5f);
    EXPECT_NEAR(far_point.z / far_point.w, 1.0f, 1e-5f);
    cam.left_handed = 1;
    far_point = apply(cam.projection_matrix(), v(0, 0, 200.0f));
    EXPECT_NEAR(far_point.z / far_point.w, 1.0f, 1e-5f);

    // Orthographic: the view volume becomes the unit cube.
    qorCamera ortho;
    ortho.perspective = 0;
    ortho.left = -2;
    ortho.right = 2;
    ortho.bottom = -1;
    ortho.top = 3;
    ortho.near = 1;
    ortho.far = 11;
    expect_vec(ortho.project_to_unit(v(2, 3, -11)), 1, 1, 1);
    expect_vec(ortho.project_to_unit(v(0, 1, -6)), 0.5f, 0.5f, 0.5f);
    const qorVector clip = apply(ortho.projection_matrix(), v(2, 3, -11));
    expect_vec(clip, 1, 1, 1);
}

TEST(Camera, RayParameterMovesOntoTheBoxFace) {
    float t = 0.0f;
    clip_ray_to_box_axis(v(0, 0, 0), v(2, 0, 0), t, v(4, -1, -1), v(6, 1, 1), 0, 1);
    EXPECT_FLOAT_EQ(t, 2.0f);
    t = 0.0f; // heading away from the box: unchanged
    clip_ray_to_box_axis(v(0, 0, 0), v(-2, 0, 0), t, v(4, -1, -1), v(6, 1, 1), 0, 1);
    EXPECT_FLOAT_EQ(t, 0.0f);
    t = 0.0f; // above the maximum, heading down with a positive wanted sign
    clip_ray_to_box_axis(v(0, 0, 10), v(0, 0, -1), t, v(-1, -1, 0), v(1, 1, 4), 2, 1);
    EXPECT_FLOAT_EQ(t, 6.0f);
}

TEST(Camera, EntityLevelOfDetailValue) {
    float value = 123.0f;
    // Level bits k give the k-th table entry just under its threshold.
    ASSERT_TRUE(entity_lod_value(false, -1, 1, 50.0f, 10.0f, value));
    EXPECT_FLOAT_EQ(value, 1.0f - 0.000005f);
    ASSERT_TRUE(entity_lod_value(false, -1, 3, 50.0f, 10.0f, value));
    EXPECT_FLOAT_EQ(value, 0.0025f - 0.000005f);
    // Distance: the factor over the squared distance, or the factor itself within 1 unit.
    ASSERT_TRUE(entity_lod_value(false, -1, 0, 400.0f, 10.0f, value));
    EXPECT_FLOAT_EQ(value, 0.025f);
    ASSERT_TRUE(entity_lod_value(false, -1, 0, 0.5f, 10.0f, value));
    EXPECT_FLOAT_EQ(value, 10.0f);
    // Edit mode's forced index wins; -2 keeps what the entity has; outside edit mode it is ignored.
    ASSERT_TRUE(entity_lod_value(true, 2, 1, 400.0f, 10.0f, value));
    EXPECT_FLOAT_EQ(value, 0.0025f - 0.000005f);
    value = 7.0f;
    EXPECT_FALSE(entity_lod_value(true, -2, 1, 400.0f, 10.0f, value));
    EXPECT_EQ(value, 7.0f);
    ASSERT_TRUE(entity_lod_value(false, 2, 0, 400.0f, 10.0f, value));
    EXPECT_FLOAT_EQ(value, 0.025f);
}

namespace {

// Extents +-1 at near 1, far 100, on a 200 x 100 viewport at (10, 20); the eye at (1, 2, 3) looking
// along -z.
qorCamera screen_camera(bool perspective) {
    qorCamera c;
    c.perspective = perspective ? 1 : 0;
    c.left = -1.0f;
    c.right = 1.0f;
    c.top = 1.0f;
    c.bottom = -1.0f;
    c.near = 1.0f;
    c.far = 100.0f;
    c.frame.o = {1.0f, 2.0f, 3.0f, 1.0f};
    c.viewport_x = 10.0f;
    c.viewport_y = 20.0f;
    c.viewport_width = 200.0f;
    c.viewport_height = 100.0f;
    return c;
}

} // namespace

TEST(Camera_screen, WorldToScreenBothProjectionsAndBehindTheEye) {
    const struct {
        bool perspective;
        qorVector point;
        float x, y;
    } cases[] = {
        {true, {1.5f, 2.25f, 1.0f, 1.0f}, 135.0f, 63.75f}, // 2 m ahead: (0.25, 0.125) on the near plane
        {true, {1.0f, 2.0f, 2.0f, 1.0f}, 110.0f, 70.0f},   // straight ahead: the viewport's centre
        {true, {1.5f, 2.25f, 5.0f, 1.0f}, 10.0f, 120.0f},  // behind: (-1, -1) before the mapping
        {false, {1.5f, 2.25f, 1.0f, 1.0f}, 160.0f, 57.5f}, // orthographic: the local x and y
        {false, {1.5f, 2.25f, 5.0f, 1.0f}, 160.0f, 57.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point.z);
        const qorVector_2d s = screen_camera(c.perspective).world_to_screen(c.point);
        EXPECT_FLOAT_EQ(s.x, c.x);
        EXPECT_FLOAT_EQ(s.y, c.y);
    }
}

TEST(Camera_screen, MouseRayRunsThroughThePointUnderTheCursor) {
    qorVector near_point, far_point;
    screen_camera(true).mouse_ray(135.0f, 63.75f, near_point, far_point);
    expect_vec(near_point, 1.25f, 2.125f, 2.0f);
    expect_vec(far_point, 26.0f, 14.5f, -97.0f);
    EXPECT_EQ(near_point.w, 0.0f);
    EXPECT_EQ(far_point.w, 0.0f);
    // The projected point lies on the ray: 2 m ahead is the near point doubled from the eye.
    const qorVector_2d s = screen_camera(true).world_to_screen({1.5f, 2.25f, 1.0f, 1.0f});
    EXPECT_FLOAT_EQ(s.x, 135.0f);
    // Orthographic: the far point is straight down the view axis from the eye.
    screen_camera(false).mouse_ray(160.0f, 57.5f, near_point, far_point);
    expect_vec(near_point, 1.5f, 2.25f, 2.0f);
    expect_vec(far_point, 1.0f, 2.0f, -97.0f);
}
