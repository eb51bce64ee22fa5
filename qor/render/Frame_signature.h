// What a frame's render lists would put on the screen, folded into 64 bits, so that the main loop can
// tell a still screen (a paused map, a menu nobody touches) and leave the drawing thread asleep.
#pragma once

#include <cstdint>
#include <vector>

class Render_context;

// Two frames with equal signatures draw the same picture: the contexts' views, targets, lights and fog,
// and for every item its mesh's placement, colours, animation, bones, material and textures, with the
// geometry itself where it lives in a buffer rewritten each frame or is about to be re-uploaded. What
// moves with time alone, without a change in the lists (water, flickering lights, animated textures,
// particles, post-effect adaptation, textures still on their way), gives a new signature every call.
// A view drawn into a texture counts only when it draws something else than when it was listed last.
// With clock_stopped (a paused screen) what moves with the clock alone counts as still: the water and
// the rest stand as last drawn until something else changes; textures on their way still count.
std::uint64_t frame_signature(const std::vector<Render_context*>& contexts, bool clock_stopped = false);
