// The full-screen modes the graphics system offers, as the options screens list them.
#pragma once

#include <string>
#include <vector>

namespace platform {
class Gfx_system;
} // namespace platform

// The full-screen modes of every adapter as "<width>x<height> 16 bits" or " 32 bits": 640x480 and up,
// each once, by width, height, then depth.
std::vector<std::string> list_display_modes(const platform::Gfx_system& gfx);

// One mode's text in that list.
std::string display_mode_text(int width, int height, int bits);
