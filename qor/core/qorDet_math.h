// Cosine, sine, natural logarithm and 2^x for the terrain generator. Built from +, -, *, / and
// sqrt in double precision in one fixed order and rounded to float once, so one code gives the
// same ground on every machine and C library; each result lies within one float ulp of the
// correctly rounded value (arguments of cos and sin up to 1e5 in magnitude).
#pragma once

float det_cos(float x);
float det_sin(float x);
// 0 gives -infinity, a negative argument or NaN gives NaN.
float det_log(float x);
// Overflows to +infinity at 128 and above, underflows to 0 below -150.
float det_exp2(float x);
