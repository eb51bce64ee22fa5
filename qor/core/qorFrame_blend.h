// Frames part of the way from one to another, for moves over time.
#pragma once

#include "qor/core/qorFrame.h"

// Every component of the axes and the origin (1 - s) a + s b, not re-normalised.
qorFrame blend_frames(const qorFrame& a, const qorFrame& b, float s);
