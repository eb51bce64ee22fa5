// Mixing positional sounds through OpenAL's loopback device at 48 kHz on this thread. The counter
// "realtime_x" is the real-time ratio: seconds of audio mixed per second of wall time.
#include "platform/sound/Openal_sound.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int rate = 48000;
constexpr int block = 1024;

// Writes one second of mono 16-bit audio and returns its path; the caller deletes the file.
std::string write_noise_burst() {
    const std::string path = (std::filesystem::temp_directory_path() / "bench_sound_mix.wav").string();
    SF_INFO info{};
    info.samplerate = 44100; // resampled to the device rate, as module sounds usually are
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    std::vector<float> data(44100);
    // A fixed seed gives the same noise on every run.
    std::uint32_t seed = 1;
    for (std::size_t i = 0; i < data.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The top 16 bits of seed map to a range from -1 up to just under 1, so sine plus noise
        // stays within 0.4 of zero and cannot clip.
        data[i] = 0.3f * std::sin(static_cast<float>(i) * 0.07f) +
                  0.1f * (static_cast<float>(seed >> 16) / 32768.0f - 1.0f);
    }
    sf_writef_float(file, data.data(), static_cast<sf_count_t>(data.size()));
    sf_close(file);
    return path;
}

void BM_mix_3d_sources(benchmark::State& state) {
    const int sources = static_cast<int>(state.range(0));
    auto loopback = platform::create_loopback_sound_system(rate);
    platform::Sound_system& sound = loopback->system();
    if (!sound.init(platform::default_output, 100)) {
        state.SkipWithError("no loopback device");
        return;
    }
    platform::Sound_info info;
    std::string error;
    const std::string path = write_noise_burst();
    const int sample = sound.load_sample(path, true, info, error);
    // Removed before the result is checked, so a failed load leaves no file behind either.
    std::filesystem::remove(path);
    if (sample < 0) {
        state.SkipWithError(error.c_str());
        return;
    }
    const float origin[3] = {0, 0, 0}, forward[3] = {0, 0, -1}, up[3] = {0, 1, 0};
    sound.set_listener(origin, forward, up);
    for (int i = 0; i < sources; ++i) {
        const int c = sound.play_sample(sample, 100, true);
        sound.set_mode(c, true, true);
        const float angle = static_cast<float>(i) * 0.7f;
        // Spreads the sources around the listener, with the x radius growing by one per source:
        // source 0 sits at (3, 1, 0).
        const float at[3] = {std::cos(angle) * (3.0f + static_cast<float>(i)), 1.0f, std::sin(angle) * 10.0f};
        sound.set_position(c, at);
        // Gives each source its own pitch, from 0.8 times the sample's frequency at source 0 to
        // 1.196 times at source 99.
        sound.set_frequency(c, info.frequency * (0.8f + 0.004f * static_cast<float>(i)));
        // Unpausing comes last, once mode, position and frequency are set.
        sound.set_paused(c, false);
    }
    // Two floats for each of the 1,024 frames in a block.
    std::vector<float> out(block * 2);
    for (auto _ : state) {
        loopback->render(out.data(), block);
        benchmark::DoNotOptimize(out.data());
    }
    // The cast to double keeps the division from truncating. For example, 3,000 iterations make 64
    // seconds of audio; if they take 2 seconds, kIsRate reports 32.
    state.counters["realtime_x"] = benchmark::Counter(static_cast<double>(state.iterations()) * block / rate,
                                                      benchmark::Counter::kIsRate);
    sound.close();
}

} // namespace

// UseRealTime makes the rate counter divide by wall time instead of CPU time.
BENCHMARK(BM_mix_3d_sources)->Arg(32)->Arg(100)->UseRealTime()->Unit(benchmark::kMicrosecond);
