// What the scene's grid and queries ask of single parts.
#include "qor/scene/qorBody_part.h"

void qorCapsule::set_segment(const qorVector& a, const qorVector& b, float new_radius) {
    end_a = a;
    end_b = b;
    radius = new_radius;
    // A capsule's own bounds update waits until the box is asked for; store it now.
    compute_min_corner(bounds_min);
    compute_max_corner(bounds_max);
}

bool qorQuad::point_in_face_xy(const qorVector& point) const {
    if (normal.z < 0.04f) return false;
    const int n = num_edges < 4 ? num_edges : 4;
    for (int i = 0; i < n; ++i) {
        const qorVector& a = corners[i];
        const qorVector& b = corners[(i + 1) % n];
        const float cross_z = (b.x - a.x) * (point.y - a.y) - (b.y - a.y) * (point.x - a.x);
        if (cross_z < 0.0f) return false;
    }
    return true;
}

float qorQuad::face_height_at(const qorVector& point) const {
    const qorVector& c0 = corners[0];
    return c0.z - ((point.y - c0.y) * normal.y + (point.x - c0.x) * normal.x) / normal.z;
}
