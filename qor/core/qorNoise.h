#pragma once

#include <cstdint>

struct qorVector;

// Gradient noise of a point with cells of the given size. The result holds the contributions of
// the x, y and z gradient components; their sum is the scalar noise value. Scale 0 gives zero.
qorVector noise_3d(float scale, const qorVector& point);

// Sum of n + 1 octaves of noise_3d (at least one), weighted 1, ratio, ratio 0.61, ratio 0.61^2...
// with each octave's cell size scaled by its weight, divided by the sum of the weights. fold
// multiplies each sample by (component sum - 2) when that sum is negative, else by (sum + 2).
qorVector turbulence_3d(float scale, float ratio, int n, bool fold, const qorVector& point);

// The fixed tables the noise hashes with; part of its deterministic definition.
extern const uint8_t noise_permutation[256]; // constant table
extern const float noise_gradients[256][3];  // constant table
