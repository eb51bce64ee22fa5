// The graphics manager, its device state and effects.
#pragma once

#include <cstdint>
#include <vector>

class qorString;

class Graphics_service {
  public:
    virtual ~Graphics_service() = default;
    virtual bool device_state_ready() = 0; // the device state has been set up for the device
    virtual void clear_device_state() = 0; // the device state lets go of a released device
    // Whether a graphics manager draws the frames; without one the shell hands the frame's lists back
    // itself, so that the main thread is not kept waiting.
    virtual bool draws_frames() = 0;
    virtual bool draw_frame() = 0; // the graphics manager's frame; true when it drew
    virtual void check_widescreen() = 0;
    virtual bool renderer_uses_depth_or_hdr() = 0; // reset without multisampling then
    virtual void effects_device_lost() = 0;        // the three effects before a reset ...
    virtual void effects_device_reset() = 0;       // ... and after it
    virtual int init_main_effect() = 0;            // negative on failure
    virtual void load_effects() = 0;
    virtual void queue_load_effects() = 0;

    // What the video options screen asks of the renderer and the device.
    virtual bool supports_hdr() = 0;
    virtual bool supports_depth_effects() = 0;
    // Multisample types 2..16 for the post-effect target, or for the back buffer.
    virtual std::vector<int> multisample_types(bool post_effects) = 0;
    // The device's current multisample type for the back buffer, or the post-effect target's.
    virtual int current_multisample_type(bool post_effects) = 0;
    // Stores a type and asks for a device reset when it changed.
    virtual void set_multisample_type(bool post_effects, int type) = 0;
    virtual std::vector<qorString> display_modes() = 0;
    virtual void apply_display_mode() = 0;
    virtual void apply_gamma(float gamma) = 0;
    virtual void relink_materials() = 0;
    virtual void reload_textures(bool texture_changed, bool hdr_changed) = 0;
    // The device is reset with the live options.
    virtual void reset_device_for_options() = 0;
    virtual void reset_sampler_states() = 0;
};
