// The sound system on OpenAL Soft: each channel is an OpenAL source; samples are buffers; streams are
// opened and decoded by a worker thread into a short queue of buffers on their source.
#pragma once

#include "platform/sound/Sound.h"

#include <memory>

namespace platform {

// A system on the machine's devices (outputs as in Sound.h).
std::unique_ptr<Sound_system> create_openal_sound_system();

// A system on a loopback device: nothing is played, the caller renders the mix itself (stereo float
// frames at `rate`), whatever output init() is given.
class Loopback_sound_system {
  public:
    virtual ~Loopback_sound_system() = default;
    virtual Sound_system& system() = 0;
    // Interleaved left/right frames; false when the system is not initialised.
    virtual bool render(float* out, int frames) = 0;
};
std::unique_ptr<Loopback_sound_system> create_loopback_sound_system(int rate);

} // namespace platform
