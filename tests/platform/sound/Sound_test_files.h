// Sound files written by the tests with libsndfile, and measures of rendered audio.
#pragma once

#include <string>
#include <vector>

namespace sound_test {

// A sine of `hz` at amplitude 0.5, written as 16-bit WAV (or Ogg Vorbis when the path ends in ".ogg").
void write_sine(const std::string& path, double hz, double seconds, int rate = 48000, int channels = 1);

// Root mean square of one channel of interleaved stereo frames (0 left, 1 right).
double rms(const std::vector<float>& stereo, int channel);
// Frequency of one channel from its rising zero crossings.
double frequency(const std::vector<float>& stereo, int channel, int rate);

} // namespace sound_test
