// Input devices: keys of this frame and the gamepad.
#pragma once

class Input_service {
  public:
    virtual ~Input_service() = default;
    // This frame's state of a key code, and whether it went down this frame.
    virtual bool key_down(int key_code) = 0;
    virtual bool key_pressed(int key_code) = 0;
};
