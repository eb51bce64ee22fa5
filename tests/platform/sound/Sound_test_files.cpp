/*
 * Writes sine files through libsndfile for the sound tests and measures the audio they render. The
 * measures take interleaved stereo, so a channel is read by starting at its number and stepping by
 * 2. They hold no state, and each call goes over the buffer once.
 */
#include "Sound_test_files.h"

#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <stdexcept>

namespace sound_test {

void write_sine(const std::string& path, double hz, double seconds, int rate, int channels) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    const bool ogg = path.size() > 4 && path.substr(path.size() - 4) == ".ogg";
    // libsndfile takes the format, rate and channel count from info when it opens a file for
    // writing, so they are filled in first.
    info.format = ogg ? (SF_FORMAT_OGG | SF_FORMAT_VORBIS) : (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) throw std::runtime_error("cannot write " + path);
    // Cut to whole frames: 0.1 s at 8000 Hz gives 800. A frame holds the same value in each of its
    // channels.
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<float> data(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            data[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                static_cast<float>(0.5 * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
    sf_writef_float(file, data.data(), static_cast<sf_count_t>(frames));
    sf_close(file);
}

double rms(const std::vector<float>& stereo, int channel) {
    double sum = 0.0;
    std::size_t n = 0;
    for (std::size_t i = static_cast<std::size_t>(channel); i < stereo.size(); i += 2, ++n)
        sum += static_cast<double>(stereo[i]) * stereo[i];
    // An empty buffer counts as silence instead of dividing by zero.
    return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

double frequency(const std::vector<float>& stereo, int channel, int rate) {
    int crossings = 0;
    std::size_t first = 0, last = 0;
    for (std::size_t i = static_cast<std::size_t>(channel) + 2; i < stereo.size(); i += 2)
        if (stereo[i - 2] < 0.0f && stereo[i] >= 0.0f) {
            // Halving the index gives the frame number for either channel, as 116 and 117 are both
            // in frame 58.
            if (crossings == 0) first = i / 2;
            last = i / 2;
            ++crossings;
        }
    // One crossing does not span a full period, so there is nothing to measure.
    if (crossings < 2) return 0.0;
    // Crossings enclose one period fewer than their count: three of them at frames 10, 58 and 106
    // give 2 * 48000 / 96 = 1000 Hz.
    return static_cast<double>(crossings - 1) * rate / static_cast<double>(last - first);
}

} // namespace sound_test
