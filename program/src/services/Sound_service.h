// Sound, as the shell's start-up, frame and shutdown reach it.
#pragma once

class Sound_service {
  public:
    virtual ~Sound_service() = default;
    virtual void sound_update(float dt) = 0;
    virtual void close_sound() = 0;
    virtual void init_sound() = 0;
};
