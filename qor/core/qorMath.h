#pragma once

#include <cstdint>

inline float float_max(float a, float b) {
    return a > b ? a : b;
}
inline float float_min(float a, float b) {
    return a < b ? a : b;
}
inline float clamp_float(float v, float low, float high) {
    if (low > v) return low;
    if (v >= high) return high;
    return v;
}
// The upper bound is exclusive: a value at or above high gives high - 1.
inline int32_t clamp_index(int32_t v, int32_t low, int32_t high) {
    if (v < low) return low;
    if (v < high) return v;
    return static_cast<int32_t>(static_cast<uint32_t>(high) - 1u);
}

// floor(x), plus 1 only when the fraction exceeds 0.5: 2.5 gives 2, -0.5 gives -1. Saturates at
// the int32 limits; NaN gives 0.
int32_t round_to_int(float x);
// The smallest integer not below x, saturating at the int32 limits; NaN gives 0.
int32_t ceil_to_int(float x);
float float_sqrt(float x);
float float_abs(float x);

struct qorVector_2d {
    float x = 0.0f;
    float y = 0.0f;
};
// Two 2D axes a and b, held as four floats.
struct qorAxes_2d {
    qorVector_2d a;
    qorVector_2d b;
};

float vec2_length(const qorVector_2d& v);
// In place; returns the old length. A zero vector becomes (0, 1).
float vec2_normalize(qorVector_2d& v);
// Counter-clockwise by angle radians, in place.
void rotate_vec2(qorVector_2d& v, float angle);
// a becomes c a + s b, b becomes c b - s a, in place.
void rotate_axes_2d(qorAxes_2d& axes, float angle);

inline void no_operation() {}

// Cosine and sine of an angle in radians, evaluated in double precision and rounded to float once;
// every rotation helper turns with these.
struct qorCos_sin {
    float c;
    float s;
};
qorCos_sin rotation_cos_sin(float angle);

// View extents at the near distance for a perspective camera.
struct qorView_extents {
    float left;
    float right;
    float top;
    float bottom;
};
// fov spans the horizontal pair scaled by aspect: left/right = -/+ h aspect, top/bottom = +/- h,
// with h = near_dist tan(fov / 2).
qorView_extents perspective_extents(float fov, float aspect, float near_dist);
// Same h, but aspect scales the vertical pair instead.
qorView_extents perspective_extents_vertical(float fov, float aspect, float near_dist);
