// Cameras, their six inward clip planes, bounding boxes, and the visibility tests against planes.
#pragma once

#include "qor/core/qorFrame.h"
#include "qor/core/qorMath.h"
#include "qor/core/qorVector.h"

#include <cstdint>

// A 4x4 matrix in row-vector form (a point is a row multiplied from the left), rows first.
struct qorMatrix4 {
    float m[4][4] = {};
};

// A box with its enclosing sphere. An empty box (after reset) has its minimum above its maximum.
struct Bounding_box {
    qorVector min;
    qorVector max;
    qorVector centre;
    float radius = 0.0f;

    void set_zero() { *this = Bounding_box{}; }
    // Minimum 1e8, maximum -1e8, centre and radius 0.
    void reset();
    void extend(const qorVector& point);
    bool is_empty() const { return min.x > max.x; }
    // Centre the middle of the corners, radius half the diagonal; nothing for an empty box.
    void update_sphere();
    // The corner picked by the bits of i: bit 0 x, bit 1 y, bit 2 z (set: the maximum).
    qorVector corner(int i) const;
};

// A point on the plane and its unit normal pointing into the view volume.
struct Camera_plane {
    qorVector point;
    qorVector normal;
};

// Plane order; the visibility tests rely on it (near and far last).
enum Camera_plane_index : int {
    plane_top = 0,
    plane_bottom = 1,
    plane_right = 2,
    plane_left = 3,
    plane_far = 4,
    plane_near = 5,
};
constexpr int camera_plane_count = 6;

class qorCamera {
  public:
    std::uint8_t perspective = 1;
    std::uint8_t left_handed = 0;
    std::int32_t plane_count = camera_plane_count;
    Camera_plane planes[camera_plane_count];
    // Axis 0 right, axis 1 up, axis 2 backwards (the camera looks along minus axis 2); origin the eye.
    qorFrame frame;
    // At the near distance for a perspective camera, in world units for an orthographic one.
    float left = -1.0f;
    float right = 1.0f;
    float top = 1.0f;
    float bottom = -1.0f;
    float near = 1.0f;
    float far = 1000.0f;
    float fov = 0.0f; // as last given to set_perspective
    // The rectangle on screen the view fills, in pixels.
    float viewport_x = 0.0f;
    float viewport_y = 0.0f;
    float viewport_width = 1.0f;
    float viewport_height = 1.0f;

    qorCamera();

    void update_frustum();
    // h = near x tan(fov / 2): horizontal extents h x aspect, vertical h (set_perspective), or the
    // aspect on the vertical extents (set_perspective_vertical).
    void set_perspective(float field_of_view, float aspect, float near_distance, float far_distance);
    void set_perspective_vertical(float field_of_view, float aspect, float near_distance, float far_distance);
    // The off-centre projection of the extents, perspective or orthographic, left- or right-handed.
    qorMatrix4 projection_matrix() const;
    // The inverse of the frame; last column (0, 0, 0, 1).
    qorMatrix4 view_matrix() const;
    // A world point in camera space; an orthographic camera maps its view volume onto the unit cube.
    qorVector project_to_unit(const qorVector& point) const;
    // A world point in viewport pixels (x, y); a point behind a perspective camera lands on (-1, -1)
    // before the viewport mapping.
    qorVector_2d world_to_screen(const qorVector& point) const;
    // The ray under a cursor at (x, y) pixels: its point on the near plane and on the far plane (w 0).
    void mouse_ray(float cursor_x, float cursor_y, qorVector& near_point, qorVector& far_point) const;
};

// -1 when the sphere lies wholly outside the plane, 0 when it crosses it, 1 when wholly inside.
int camera_plane_side(const Camera_plane& plane, const qorVector& point, float radius);

// Whether a box placed by a frame and a scale can be seen through the planes: the sphere first,
// then the eight corners against each plane the sphere crossed.
int clip_box_against_planes(int plane_count, const Camera_plane* planes, const Bounding_box& box,
                            const qorFrame& frame, const qorVector& scale);

// Moves the ray parameter t onto the box face along one axis (0 x, 1 y, 2 z) when the point at t
// lies outside the box there and the ray heads toward it (sign: the direction sought).
void clip_ray_to_box_axis(const qorVector& origin, const qorVector& direction, float& t,
                          const qorVector& box_min, const qorVector& box_max, int axis, int sign);

// Level-of-detail thresholds: each a quarter of the one before.
constexpr float lod_thresholds[5] = {1.0f, 0.01f, 0.0025f, 0.000625f, 0.00015625f};

// The value an entity hands to its meta meshes for choosing a level, from the edit-mode forced
// index (-1 none, -2 keep the stored value), the entity's level bits (0 none, k draws level k - 1),
// the squared distance to the eye and the scene's distance factor. False: keep the stored value.
bool entity_lod_value(bool edit_mode, int forced_index, int lod_bits, float distance_squared,
                      float lod_distance_factor, float& value);
