/*
 * Normalises vectors, intersects a line with a plane, and packs four floats into a 32-bit word and
 * back. The two packers share one byte order, w on top, then x, y and z, but scale their channels
 * differently.
 */
#include "qor/core/qorVector.h"

#include <cmath>

void normalize_into(qorVector& dst, const qorVector& src) {
    const float len = src.length();
    if (len == 0.0f) {
        dst.set4(0.0f, 1.0f, 0.0f, 0.0f);
    } else {
        dst.set(src.x / len, src.y / len, src.z / len);
    }
}

qorVector segment_plane_intersection(const qorVector& a, const qorVector& b, const qorVector& plane_point,
                                     const qorVector& plane_normal) {
    const qorVector ab = b.subtract(a);
    const float denom = dot_product(plane_normal, ab);
    if (denom == 0.0f) return a;
    // The fraction of the way from a to b, not limited to 0..1. From z = 2 to z = -2 against the
    // plane z = 0 it is -2 / -4 = 0.5.
    const float t = dot_product(plane_normal, plane_point.subtract(a)) / denom;
    return a.add(ab.scaled(t));
}

namespace {

uint32_t colour_byte(float channel) {
    // 0.5 becomes 128; 1.0 becomes 256, which is out of range and gives 255.
    const float v = channel * 256.0f;
    // Truncation toward zero maps (-1, 255) onto 0..254; everything else, NaN included, saturates.
    if (v > -1.0f && v < 255.0f) return static_cast<uint32_t>(static_cast<int>(v));
    return 255u;
}

} // namespace

uint32_t pack_colour(float r, float g, float b, float a) {
    return colour_byte(a) << 24 | colour_byte(r) << 16 | colour_byte(g) << 8 | colour_byte(b);
}

qorVector unpack_colour(uint32_t argb) {
    // Divides by 255, so a round trip is not exact: 0.5 packs to 128 and returns as about 0.502.
    auto channel = [argb](int shift) { return static_cast<float>((argb >> shift) & 0xFFu) / 255.0f; };
    return {channel(16), channel(8), channel(0), channel(24)};
}

namespace {

uint32_t signed_byte(float c) {
    const float v = c * 128.0f + 128.0f;
    // Truncation maps (-1, 256) onto 0..255; the rest, NaN included, saturates.
    if (v > -1.0f && v < 256.0f) return static_cast<uint32_t>(static_cast<int>(v));
    return 255u;
}

} // namespace

uint32_t pack_signed_vector_to_argb(const qorVector& v) {
    return signed_byte(v.w) << 24 | signed_byte(v.x) << 16 | signed_byte(v.y) << 8 | signed_byte(v.z);
}
