// Numeric helpers shared by opcode bodies; results are specified to the bit.
#pragma once

#include "qor/core/qorVector.h"

#include <cstdint>

// floor(x), plus 1 when x - floor(x) > 0.5 (2.5 gives 2, -2.5 gives -3). NaN gives 0; values beyond
// the 64-bit range saturate.
std::int64_t round_to_int64(float x);
// x*x + y*y + z*z in single precision.
float vector_length_squared(const qorVector& v);
// The standard functions on a single-precision argument, rounded back to single precision.
float float_sine(float x);
float float_cosine(float x);
float float_tangent(float x);
float float_arc_sine(float x);
float float_arc_cosine(float x);
float float_arc_tangent(float x);
float float_arc_tangent_2(float y, float x);
// Truncation toward zero with the same saturation as round_to_int64.
std::int64_t truncate_to_int64(double x);
// The fixed-point operations divide by the multiplier: while it is 0 (no module set it yet) they warn
// once per statement ("SCRIPT WARNING : Division by zero") and change nothing.
bool multiplier_usable();
// A fixed-point operand as a float: value / multiplier (check multiplier_usable first).
float fixed_to_float(std::int64_t v);
