// What the driver's render loop asks of the graphics manager: the device state and the frame. The
// program's render wiring answers (program/src/app/Render_wiring.cpp installs its provider).
#pragma once

class Graphics_service {
  public:
    virtual ~Graphics_service() = default;
    virtual bool device_state_ready() = 0; // the device state has been set up for the device
    // Whether a graphics manager draws the frames; without one the shell hands the frame's lists back
    // itself, so that the main thread is not kept waiting.
    virtual bool draws_frames() = 0;
    virtual bool draw_frame() = 0; // the graphics manager's frame; true when it drew
};
