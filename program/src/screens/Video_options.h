// The video options screen's reach into the renderer and the device, and the options the resources
// read, taken from the live options.
#pragma once

#include <vector>

class qorString;
struct Config;

// The options the resources read, and the resource manager's edit mode, from the live options; called
// whenever those change.
void apply_render_options(const Config& options);

namespace video_options {

bool supports_hdr();
bool supports_depth_effects();
// Multisample types 2..16 for the post-effect target, or for the back buffer.
std::vector<int> multisample_types(bool post_effects);
// The device's current multisample type for the back buffer, or the post-effect target's.
int current_multisample_type(bool post_effects);
// Stores a type and asks for a device reset when it changed.
void set_multisample_type(bool post_effects, int type);
std::vector<qorString> display_modes();
void apply_display_mode();
void apply_gamma(float gamma);
void relink_materials();
void reload_textures(bool texture_changed, bool hdr_changed);
// The device is reset with the live options.
void reset_device();
void reset_sampler_states();

} // namespace video_options
