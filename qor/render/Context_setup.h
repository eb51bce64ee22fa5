// Preparing the device for one render context: viewport, clears, cull value, fog, lights and the effect
// parameters that hold for the whole context, and the smoothed sun visibility of a context.
#pragma once

#include "qor/core/qorVector.h"

#include <cstdint>

class Render_context;
class qorScene;
struct Scene_light;

// Seconds of the last frame, set by the shell each frame.
extern float render_frame_seconds; // process-wide: the renderer's

// Moves the context's sun visibility towards what its camera sees of the sun this frame.
void update_sun_visibility(Render_context& context);

// The colour a light gives this frame: its diffuse colour with its flicker.
qorVector light_current_colour(const Scene_light& light);

// Draws a light's flicker phase once (the frame snapshot does this under the render-list lock, so
// the shared generator is never drawn from two threads).
void draw_flicker_phase(Scene_light& light);

// "reflection_factor" of a camera: max(0, 0.5 f^2 - 0.28), f the z of its up axis.
float reflection_factor_of(const qorVector& up_axis);

// Whether a context's camera counts as underwater for its fog.
bool camera_underwater(const Render_context& context);
