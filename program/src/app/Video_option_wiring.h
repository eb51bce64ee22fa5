// The video options screen's reach into the renderer and the device: the graphics provider's methods
// for that screen (Render_wiring.cpp) are these.
#pragma once

#include <vector>

class qorString;

namespace video_options {

bool supports_hdr();
bool supports_depth_effects();
std::vector<int> multisample_types(bool post_effects);
int current_multisample_type(bool post_effects);
void set_multisample_type(bool post_effects, int type);
std::vector<qorString> display_modes();
void apply_display_mode();
void apply_gamma(float gamma);
void relink_materials();
void reload_textures(bool texture_changed, bool hdr_changed);
void reset_device();
void reset_sampler_states();

} // namespace video_options
