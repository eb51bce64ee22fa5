#include "qor/core/qorFrame.h"

#include "qor/core/qorFrame_blend.h"
#include "qor/core/qorMath.h"

namespace {

qorVector blend(const qorVector& a, const qorVector& b, float s) {
    return {(1.0f - s) * a.x + s * b.x, (1.0f - s) * a.y + s * b.y, (1.0f - s) * a.z + s * b.z,
            (1.0f - s) * a.w + s * b.w};
}

} // namespace

qorFrame blend_frames(const qorFrame& a, const qorFrame& b, float s) {
    qorFrame out;
    out.x_axis = blend(a.x_axis, b.x_axis, s);
    out.y_axis = blend(a.y_axis, b.y_axis, s);
    out.z_axis = blend(a.z_axis, b.z_axis, s);
    out.o = blend(a.o, b.o, s);
    return out;
}

void qorFrame::orthonormalize() {
    y_axis.normalize();
    x_axis = cross_product(y_axis, z_axis);
    x_axis.normalize();
    z_axis = cross_product(x_axis, y_axis);
}

namespace {

// a becomes c a + s b, b becomes c b - s a (old values on the right); both get w 0.
void turn_pair(qorVector& a, qorVector& b, float angle) {
    const qorCos_sin cs = rotation_cos_sin(angle);
    const qorVector old_a = a;
    const qorVector old_b = b;
    a = {cs.c * old_a.x + cs.s * old_b.x, cs.c * old_a.y + cs.s * old_b.y, cs.c * old_a.z + cs.s * old_b.z,
         0.0f};
    b = {cs.c * old_b.x - cs.s * old_a.x, cs.c * old_b.y - cs.s * old_a.y, cs.c * old_b.z - cs.s * old_a.z,
         0.0f};
}

} // namespace

void qorFrame::rotate_about_x(float angle) {
    turn_pair(y_axis, z_axis, angle);
}
// About y the pair runs z toward x: x becomes c x - s z, z becomes c z + s x.
void qorFrame::rotate_about_y(float angle) {
    turn_pair(z_axis, x_axis, angle);
}
void qorFrame::rotate_about_z(float angle) {
    turn_pair(x_axis, y_axis, angle);
}

void make_identity_rotation(qorFrame& f) {
    f.x_axis = {1.0f, 0.0f, 0.0f, 0.0f};
    f.y_axis = {0.0f, 1.0f, 0.0f, 0.0f};
    f.z_axis = {0.0f, 0.0f, 1.0f, 0.0f};
}

qorFrame look_at_frame(const qorVector& p, const qorVector& target) {
    qorFrame f;
    qorVector back = p.subtract(target);
    back.w = 0.0f;
    back.normalize();
    qorVector right = cross_product(qorVector{0.0f, 0.0f, 1.0f, 0.0f}, back);
    right.normalize();
    f.x_axis = right;
    f.y_axis = cross_product(back, right);
    f.z_axis = back;
    f.o = p;
    return f;
}

void make_identity_frame(qorFrame& f) {
    make_identity_rotation(f);
    f.o = {0.0f, 0.0f, 0.0f, 1.0f};
}
