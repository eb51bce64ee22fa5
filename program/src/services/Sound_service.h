// Sound, as the shell's start-up, frame and shutdown reach it, and what the sound manager asks of the
// program around it.
#pragma once

class Sound_service {
  public:
    virtual ~Sound_service() = default;
    virtual void sound_update(float dt) = 0;
    virtual void close_sound() = 0;
    virtual void init_sound() = 0;
    virtual void sleep_ms(int ms) = 0;    // the sound manager's thread waits
    virtual void focus_main_window() = 0; // between the sound system's first two set-up attempts
};
