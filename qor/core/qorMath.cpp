/*
 * Converts floats to saturated integers, measures, normalises and turns 2D vectors, and works out
 * perspective view extents. Both rotations get their cosine and sine from rotation_cos_sin, and
 * both extent functions start from half_height, so they agree on h.
 */
#include "qor/core/qorMath.h"
#include "qor/core/qorRounding.h"

#include <cmath>

int32_t round_to_int(float x) {
    return round_half_down_to<int32_t>(x);
}

int32_t ceil_to_int(float x) {
    if (std::isnan(x)) return 0;
    const float r = std::ceil(x);
    // 2147483648.0f is 2^31, one past INT32_MAX, which no float holds exactly, so the upper test
    // is >=. -2^31 is exact and still converts, so the lower test is <.
    if (r >= 2147483648.0f) return INT32_MAX;
    if (r < -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(r);
}

qorCos_sin rotation_cos_sin(float angle) {
    const double a = angle;
    return {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
}

float float_sqrt(float x) {
    return std::sqrt(x);
}
float float_abs(float x) {
    return std::fabs(x);
}

float vec2_length(const qorVector_2d& v) {
    return std::sqrt(v.x * v.x + v.y * v.y);
}

float vec2_normalize(qorVector_2d& v) {
    const float len = vec2_length(v);
    if (len == 0.0f) {
        v = {0.0f, 1.0f};
    } else {
        v = {v.x / len, v.y / len};
    }
    return len;
}

void rotate_vec2(qorVector_2d& v, float angle) {
    const qorCos_sin cs = rotation_cos_sin(angle);
    v = {v.x * cs.c - v.y * cs.s, v.x * cs.s + v.y * cs.c};
}

void rotate_axes_2d(qorAxes_2d& axes, float angle) {
    const qorCos_sin cs = rotation_cos_sin(angle);
    // Both old axes are copied first, because the new axes.b needs the old axes.a, which the next
    // step overwrites.
    const qorVector_2d a = axes.a;
    const qorVector_2d b = axes.b;
    axes.a = {cs.c * a.x + cs.s * b.x, cs.c * a.y + cs.s * b.y};
    axes.b = {cs.c * b.x - cs.s * a.x, cs.c * b.y - cs.s * a.y};
}

namespace {

float half_height(float fov, float near_dist) {
    return near_dist * std::tan(fov / 2.0f);
}

} // namespace

qorView_extents perspective_extents(float fov, float aspect, float near_dist) {
    const float h = half_height(fov, near_dist);
    return {-h * aspect, h * aspect, h, -h};
}

qorView_extents perspective_extents_vertical(float fov, float aspect, float near_dist) {
    const float h = half_height(fov, near_dist);
    return {-h, h, h * aspect, -h * aspect};
}
