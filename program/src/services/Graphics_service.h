// The graphics manager, its device state and effects.
#pragma once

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
};
