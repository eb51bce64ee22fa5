/*
 * Keeps a camera's clip planes in step with its lens and frame, and maps points between world,
 * view and screen. The camera looks along the negative z axis of its frame. The lens is a left,
 * right, bottom and top window on the near plane; planes, projection, screen mapping and mouse ray
 * all derive from it. The box and ray tests below work on any planes or boxes passed in.
 */
#include "qor/render/qorCamera.h"

#include <cmath>

namespace {

float axis_value(const qorVector& v, int axis) {
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

qorVector unit(const qorVector& v) {
    qorVector n = v;
    n.normalize();
    n.w = 0.0f;
    return n;
}

qorVector negated(const qorVector& v) {
    return {-v.x, -v.y, -v.z, 0.0f};
}

} // namespace

// ---- boxes

void Bounding_box::reset() {
    // An inside-out box, so the first extend sets both min and max to its point.
    min.set4(1.0e8f, 1.0e8f, 1.0e8f, 0.0f);
    max.set4(-1.0e8f, -1.0e8f, -1.0e8f, 0.0f);
    centre = {};
    radius = 0.0f;
}

// Leaves centre and radius as they were; update_sphere must follow the last point.
void Bounding_box::extend(const qorVector& p) {
    min.set(std::fmin(min.x, p.x), std::fmin(min.y, p.y), std::fmin(min.z, p.z));
    max.set(std::fmax(max.x, p.x), std::fmax(max.y, p.y), std::fmax(max.z, p.z));
}

void Bounding_box::update_sphere() {
    if (is_empty()) return;
    centre.set4((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f, 0.0f);
    // Half the diagonal: a box from (0, 0, 0) to (2, 4, 4) has its centre at (1, 2, 2) and radius
    // 3.
    radius = max.subtract(centre).length();
}

qorVector Bounding_box::corner(int i) const {
    // Bits 0, 1 and 2 pick max for x, y and z: corner 5 is (max.x, min.y, max.z).
    return {(i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z, 0.0f};
}

// ---- camera

qorCamera::qorCamera() {
    update_frustum();
}

// Must run again after a change to the frame or the lens, as the planes are stored in world space.
// The normals point into the view volume, which the plane tests rely on.
void qorCamera::update_frustum() {
    const qorVector& eye = frame.o;
    const qorVector r = frame.x_axis;
    const qorVector u = frame.y_axis;
    const qorVector f = negated(frame.z_axis);
    plane_count = camera_plane_count;
    if (perspective) {
        for (int i = plane_top; i <= plane_left; ++i)
            planes[i].point = eye;
        // The top plane holds the eye and the direction u * top + f * near, and -near * u + top *
        // f is at right angles to that. With near and top both 1 the normal is (f - u) / sqrt(2),
        // leaning down and forward. The other three follow the same way, with bottom and left
        // normally negative.
        planes[plane_top].normal = unit(u.scaled(-near).add(f.scaled(top)));
        planes[plane_bottom].normal = unit(u.scaled(near).subtract(f.scaled(bottom)));
        planes[plane_right].normal = unit(r.scaled(-near).add(f.scaled(right)));
        planes[plane_left].normal = unit(r.scaled(near).subtract(f.scaled(left)));
    } else {
        // Without perspective the sides are parallel, so each plane is moved out along its axis
        // and faces back in.
        planes[plane_top] = {eye.add(u.scaled(top)), negated(u)};
        planes[plane_bottom] = {eye.add(u.scaled(bottom)), {u.x, u.y, u.z, 0.0f}};
        planes[plane_right] = {eye.add(r.scaled(right)), negated(r)};
        planes[plane_left] = {eye.add(r.scaled(left)), {r.x, r.y, r.z, 0.0f}};
    }
    planes[plane_far] = {eye.add(f.scaled(far)), negated(f)};
    planes[plane_near] = {eye.add(f.scaled(near)), {f.x, f.y, f.z, 0.0f}};
}

// The angle, in radians, spans the height, and aspect is width over height: 90 degrees, near 1 and
// aspect 2 give top 1 and right 2.
void qorCamera::set_perspective(float field_of_view, float aspect, float near_distance, float far_distance) {
    fov = field_of_view;
    near = near_distance;
    far = far_distance;
    perspective = 1;
    const float h = near_distance * std::tan(field_of_view * 0.5f);
    left = -h * aspect;
    right = h * aspect;
    top = h;
    bottom = -h;
    update_frustum();
}

// Here the angle spans the width, and aspect is height over width.
void qorCamera::set_perspective_vertical(float field_of_view, float aspect, float near_distance,
                                         float far_distance) {
    fov = field_of_view;
    near = near_distance;
    far = far_distance;
    perspective = 1;
    const float h = near_distance * std::tan(field_of_view * 0.5f);
    left = -h;
    right = h;
    top = h * aspect;
    bottom = -h * aspect;
    update_frustum();
}

// For row vectors, with the translation in row 3. Depth runs from 0 at near to 1 at far: with near
// 1 and far 3, right-handed perspective takes z = -3 to (4.5 - 1.5) / 3 = 1. Entries not assigned
// here must start at zero.
qorMatrix4 qorCamera::projection_matrix() const {
    const float l = left, r = right, b = bottom, t = top, zn = near, zf = far;
    qorMatrix4 p;
    if (perspective) {
        p.m[0][0] = 2.0f * zn / (r - l);
        p.m[1][1] = 2.0f * zn / (t - b);
        p.m[3][2] = zn * zf / (zn - zf);
        if (left_handed) {
            p.m[2][0] = (l + r) / (l - r);
            p.m[2][1] = (t + b) / (b - t);
            p.m[2][2] = zf / (zf - zn);
            p.m[2][3] = 1.0f;
        } else {
            p.m[2][0] = (l + r) / (r - l);
            p.m[2][1] = (t + b) / (t - b);
            p.m[2][2] = zf / (zn - zf);
            p.m[2][3] = -1.0f;
        }
    } else {
        p.m[0][0] = 2.0f / (r - l);
        p.m[1][1] = 2.0f / (t - b);
        p.m[2][2] = left_handed ? 1.0f / (zf - zn) : 1.0f / (zn - zf);
        p.m[3][0] = (l + r) / (l - r);
        p.m[3][1] = (t + b) / (b - t);
        p.m[3][2] = zn / (zn - zf);
        p.m[3][3] = 1.0f;
    }
    return p;
}

qorMatrix4 qorCamera::view_matrix() const {
    // The inverse of the 3x3 rotation (the adjugate over the determinant; the transpose for the usual
    // orthonormal frame), then the origin carried through it.
    const qorVector& a = frame.x_axis;
    const qorVector& b = frame.y_axis;
    const qorVector& c = frame.z_axis;
    const qorVector bc = cross_product(b, c), ca = cross_product(c, a), ab = cross_product(a, b);
    const float det = dot_product(a, bc);
    qorMatrix4 v;
    // Axes that span almost no volume cannot be inverted, so the identity is returned. Very small
    // scales count too: three axes of length 1e-7 give 1e-21.
    if (std::fabs(det) < 1e-20f) {
        for (int i = 0; i < 4; ++i)
            v.m[i][i] = 1.0f;
        return v;
    }
    const float s = 1.0f / det;
    const qorVector cols[3] = {bc.scaled(s), ca.scaled(s), ab.scaled(s)};
    for (int j = 0; j < 3; ++j) {
        v.m[0][j] = cols[j].x;
        v.m[1][j] = cols[j].y;
        v.m[2][j] = cols[j].z;
        v.m[3][j] = -dot_product(frame.o, cols[j]);
    }
    v.m[3][3] = 1.0f;
    return v;
}

// Only the parallel projection is scaled to 0 to 1, from left, bottom and near; with perspective
// the result is the point in camera space.
qorVector qorCamera::project_to_unit(const qorVector& point) const {
    const qorVector local = frame.world_to_local(point);
    if (perspective) return local;
    return {(local.x - left) / (right - left), (local.y - bottom) / (top - bottom),
            (-local.z - near) / (far - near), local.w};
}

qorVector_2d qorCamera::world_to_screen(const qorVector& point) const {
    const qorVector c = frame.world_to_local(point);
    float sx = c.x;
    float sy = c.y;
    if (perspective) {
        if (c.z > 0.0f) {
            sx = sy = -1.0f;
        } else {
            // Similar triangles bring the point onto the near plane: near 1, x 2 and z -4 give
            // 0.5. The minus sign is there because z is negative in front of the camera.
            sx = -near * c.x / c.z;
            sy = -near * c.y / c.z;
        }
    }
    // Measured from top, so y grows downwards. With left -1, right 1 and a viewport 800 wide at 0,
    // an sx of 0.5 lands at 600.
    return {(sx - left) * viewport_width / (right - left) + viewport_x,
            (sy - top) * viewport_height / (bottom - top) + viewport_y};
}

void qorCamera::mouse_ray(float cursor_x, float cursor_y, qorVector& near_point, qorVector& far_point) const {
    // Inverts the viewport mapping of world_to_screen: cursor 600 in that 800 wide viewport gives
    // 0.5 again. The viewport's width and height must not be 0.
    const float x = left + (right - left) * (cursor_x - viewport_x) / viewport_width;
    const float y = top + (bottom - top) * (cursor_y - viewport_y) / viewport_height;
    near_point = transform_point_by_frame(frame, {x, y, -near, 0.0f});
    far_point = perspective ? transform_point_by_frame(frame, {x * far / near, y * far / near, -far, 0.0f})
                            : transform_point_by_frame(frame, {0.0f, 0.0f, -far, 0.0f});
    near_point.w = 0.0f;
    far_point.w = 0.0f;
}

// ---- plane tests

int camera_plane_side(const Camera_plane& plane, const qorVector& point, float radius) {
    // A signed distance, given a normal of length 1. A sphere just touching from the front counts
    // as in front, and with radius 0 so does a point on the plane.
    const float d = dot_product(plane.normal, point.subtract(plane.point));
    if (d < -radius) return -1;
    if (d < radius) return 0;
    return 1;
}

// Gives 0 when the box is found outside and 1 otherwise. The sphere settles the clear cases
// cheaply; corners are tested only against planes it crosses. The answer errs towards visible: a
// box outside the volume but not wholly behind one plane still gives 1.
int clip_box_against_planes(int plane_count, const Camera_plane* planes, const Bounding_box& box,
                            const qorFrame& frame, const qorVector& scale) {
    const qorVector centre = transform_point_by_frame(frame, box.centre);
    const float radius = box.radius * std::fmax(scale.x, 1.0f);
    bool crossed[32] = {};
    bool any_crossed = false;
    // Planes past the 32nd are ignored, to stay within crossed.
    plane_count = plane_count < 0 ? 0 : plane_count > 32 ? 32 : plane_count;
    for (int i = 0; i < plane_count; ++i) {
        const int side = camera_plane_side(planes[i], centre, radius);
        if (side < 0) return 0;
        crossed[i] = side == 0;
        any_crossed |= crossed[i];
    }
    if (!any_crossed) return 1;

    // The corners go through the frame without its scale.
    qorFrame placed = frame;
    auto unscale = [](qorVector& axis, float s) {
        // A zero scale leaves the axis alone instead of dividing by it.
        if (s != 0.0f) axis = axis.scaled(1.0f / s);
    };
    unscale(placed.x_axis, scale.x);
    unscale(placed.y_axis, scale.y);
    unscale(placed.z_axis, scale.z);
    qorVector corners[8];
    for (int k = 0; k < 8; ++k)
        corners[k] = transform_point_by_frame(placed, box.corner(k));
    for (int i = 0; i < plane_count; ++i) {
        if (!crossed[i]) continue;
        int outside = 0;
        for (const qorVector& c : corners)
            outside += dot_product(planes[i].normal, c.subtract(planes[i].point)) < 0.0f;
        if (outside == 8) return 0;
    }
    return 1;
}

// Moves t to where the ray enters the box's range on one axis: origin 0, direction 2, t 0 and
// box_min 4 give t = 2. A sign of 0 or less walks the ray backwards, for its far end: t 10 and
// box_max 8 give t = 4. If the ray is parallel or heading away, t stays, so the caller must still
// check for a miss.
void clip_ray_to_box_axis(const qorVector& origin, const qorVector& direction, float& t,
                          const qorVector& box_min, const qorVector& box_max, int axis, int sign) {
    const float d = axis_value(direction, axis);
    const float p = axis_value(origin, axis) + t * d;
    const bool toward_positive = sign > 0 ? d > 0.0f : d < 0.0f;
    const bool toward_negative = sign > 0 ? d < 0.0f : d > 0.0f;
    if (p < axis_value(box_min, axis) && toward_positive)
        t += (axis_value(box_min, axis) - p) / d;
    else if (p > axis_value(box_max, axis) && toward_negative)
        t += (axis_value(box_max, axis) - p) / d;
}

bool entity_lod_value(bool edit_mode, int forced_index, int lod_bits, float distance_squared,
                      float lod_distance_factor, float& value) {
    // From the second entry on, these are 1 / distance squared for distances 1, 10, 20, 40 and 80,
    // the same measure as the last case below with a factor of 1.
    static constexpr float table[6] = {-1000000.0f, 1.0f, 0.01f, 0.0025f, 0.000625f, 0.00015625f};
    if (edit_mode && forced_index == -2) return false;
    // A forced index counts from 0, so index 1 picks 0.01; the small subtraction puts the value
    // just under that step, at 0.009995. Next come lod_bits 1 to 5, then the distance, where
    // anything within 1 unit gets the plain factor and no division by 0 can occur.
    if (edit_mode && forced_index >= 0 && forced_index + 1 < 6)
        value = table[forced_index + 1] - 0.000005f;
    else if (lod_bits > 0 && lod_bits < 6)
        value = table[lod_bits] - 0.000005f;
    else
        value = distance_squared > 1.0f ? lod_distance_factor / distance_squared : lod_distance_factor;
    return true;
}
