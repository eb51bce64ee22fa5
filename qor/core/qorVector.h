#pragma once

#include <cmath>
#include <cstdint>

// Four floats. 3D operations touch x, y, z and carry w over from their input; colours keep
// red, green, blue, alpha in x, y, z, w.
struct qorVector {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    void set(float nx, float ny, float nz) {
        x = nx;
        y = ny;
        z = nz;
    }
    void set4(float nx, float ny, float nz, float nw) {
        x = nx;
        y = ny;
        z = nz;
        w = nw;
    }
    void add_in_place(const qorVector& v) {
        x += v.x;
        y += v.y;
        z += v.z;
    }
    qorVector add(const qorVector& v) const { return {x + v.x, y + v.y, z + v.z, w}; }
    qorVector subtract(const qorVector& v) const { return {x - v.x, y - v.y, z - v.z, w}; }
    qorVector scaled(float s) const { return {x * s, y * s, z * s, w}; }
    float length_squared() const { return x * x + y * y + z * z; }
    float length() const { return std::sqrt(length_squared()); }
    // Scales to unit length and returns the old length; a length not above 1e-10 gives (0, 1, 0).
    float normalize() {
        const float len = length();
        if (len <= 1e-10f) {
            set(0.0f, 1.0f, 0.0f);
        } else {
            set(x / len, y / len, z / len);
        }
        return len;
    }
};
static_assert(sizeof(qorVector) == 16);

inline qorVector scale_vector(float s, const qorVector& v) {
    return v.scaled(s);
}
inline float vector_length(const qorVector& v) {
    return v.length();
}
inline float dot_product(const qorVector& a, const qorVector& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline qorVector cross_product(const qorVector& a, const qorVector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
// dst's w is kept; only a zero-length src (which gives (0, 1, 0, 0)) writes it.
void normalize_into(qorVector& dst, const qorVector& src);

// Where the segment a-b meets the plane through plane_point with normal plane_normal. A segment
// parallel to the plane has no single crossing: a is returned.
qorVector segment_plane_intersection(const qorVector& a, const qorVector& b, const qorVector& plane_point,
                                     const qorVector& plane_normal);

// 0xAARRGGBB; each channel x 256 truncated, anything out of 0..254 (negative ones included) is 255.
uint32_t pack_colour(float r, float g, float b, float a);
inline uint32_t pack_colour(const qorVector& c) {
    return pack_colour(c.x, c.y, c.z, c.w);
}
qorVector unpack_colour(uint32_t argb);
// A direction in a colour word: each component c of (x, y, z, w) becomes the integer part of
// c x 128 + 128, anything outside 0..255 (NaN included) 255; w is the alpha byte, then x, y, z.
uint32_t pack_signed_vector_to_argb(const qorVector& v);
