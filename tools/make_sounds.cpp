// Writes the bundled module's audio, synthesized here from simple waveforms and seeded noise:
// <out>/Sounds/*.wav (short sounds, 16-bit PCM) and <out>/Sounds/*.ogg, <out>/Music/*.ogg (streamed
// loops and music, Ogg Vorbis). Everything is deterministic, so each build writes the same files.
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr double pi = 3.14159265358979323846;
// Samples per second, used both to generate signals and in the file header, so durations and
// pitches survive a change here.
constexpr int rate = 44100;

// A linear congruential generator that relies on unsigned wraparound. The low 8 bits, its least
// random ones, are dropped, and the remaining 24 are scaled to -1 up to just under 1. Equal seeds
// give equal sequences.
struct Noise {
    std::uint32_t seed;
    double next() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
    }
};

using Signal = std::vector<float>; // mono

// Calls f once per sample, in order from the first; noise, sweep and rain carry state from call to
// call and depend on that. t is in seconds, and p runs from 0 to just under 1. 0.5 s gives 22050
// samples.
Signal make(double seconds, const std::function<double(double t, double p)>& f) {
    const int n = static_cast<int>(seconds * rate);
    Signal s(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        s[static_cast<std::size_t>(i)] =
            static_cast<float>(f(static_cast<double>(i) / rate, static_cast<double>(i) / n));
    return s;
}

// A rate of 5 falls to about 37% after 0.2 s; a rate of 0 holds the level steady, as battle_bed
// needs.
double decay(double t, double per_second) {
    return std::exp(-t * per_second);
}

// A short attack so nothing starts with a click.
double attack(double t, double seconds = 0.004) {
    return t < seconds ? t / seconds : 1.0;
}

// Noise through a one-pole low-pass: `smooth` near 1 is darker.
Signal noise(double seconds, std::uint32_t seed, double smooth, double per_second) {
    // The stronger the smoothing, the quieter the filtered noise, so the last factor makes up
    // level: about 1.2 at smooth 0.2 and 18 at 0.995. The 0.05 keeps it finite as smooth nears 1.
    Noise rng{seed};
    double state = 0.0;
    return make(seconds, [&](double t, double) {
        state = state * smooth + rng.next() * (1.0 - smooth);
        return state * attack(t) * decay(t, per_second) * (1.0 / (1.0 - smooth + 0.05));
    });
}

Signal tone(double seconds, double hz, double per_second, double level = 0.6) {
    return make(seconds, [=](double t, double) {
        return level * std::sin(2 * pi * hz * t) * attack(t) * decay(t, per_second);
    });
}

Signal sweep(double seconds, double from, double to, double per_second) {
    // The phase is summed sample by sample so that the pitch heard is the interpolated one. With
    // sin(2 * pi * f * t) and a changing f, a glide from 300 to 120 would overshoot its end pitch.
    double phase = 0.0;
    return make(seconds, [&](double t, double p) {
        phase += 2 * pi * (from + (to - from) * p) / rate;
        return 0.5 * std::sin(phase) * attack(t) * decay(t, per_second);
    });
}

// The result is as long as the longest part; shorter ones count as silence after their end. No
// parts give an empty signal.
Signal mix(const std::vector<Signal>& parts) {
    Signal out;
    for (const Signal& s : parts) {
        if (s.size() > out.size()) out.resize(s.size(), 0.0f);
        for (std::size_t i = 0; i < s.size(); ++i)
            out[i] += s[i];
    }
    float peak = 0.0f;
    for (float v : out)
        peak = std::max(peak, std::fabs(v));
    // Only loud sums are scaled, and as a whole, which keeps the balance between parts: a peak of
    // 1.8 halves every sample. Quiet mixes keep their level.
    if (peak > 0.9f)
        for (float& v : out)
            v *= 0.9f / peak;
    return out;
}

// The delay must not be negative, as it becomes an unsigned sample count; fractions of a sample
// are cut off.
Signal delayed(const Signal& s, double seconds) {
    Signal out(static_cast<std::size_t>(seconds * rate), 0.0f);
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

// Notes overlap when length exceeds step: three notes at step 0.12 and length 0.6 last 0.84 s in
// all.
Signal notes(const std::vector<double>& hz, double step, double length, double per_second) {
    std::vector<Signal> parts;
    for (std::size_t i = 0; i < hz.size(); ++i)
        parts.push_back(delayed(tone(length, hz[i], per_second, 0.35), step * static_cast<double>(i)));
    return mix(parts);
}

// A null right writes a mono file. The length of left decides the frame count: a shorter right is
// padded with silence, a longer one cut.
bool write(const std::filesystem::path& path, const Signal& left, const Signal* right, bool vorbis) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = right ? 2 : 1;
    info.format = vorbis ? (SF_FORMAT_OGG | SF_FORMAT_VORBIS) : (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    SNDFILE* file = sf_open(path.string().c_str(), SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "make_sounds: cannot write %s: %s\n", path.string().c_str(),
                     sf_strerror(nullptr));
        return false;
    }
    // The encoder takes its quality, on a scale of 0 to 1, only before the first audio is written.
    if (vorbis) {
        double quality = 0.3;
        sf_command(file, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
    }
    std::vector<float> frames;
    frames.reserve(left.size() * static_cast<std::size_t>(info.channels));
    for (std::size_t i = 0; i < left.size(); ++i) {
        frames.push_back(left[i]);
        if (right) frames.push_back(i < right->size() ? (*right)[i] : 0.0f);
    }
    const sf_count_t n = static_cast<sf_count_t>(left.size());
    // Counts frames, not floats: a stereo buffer holds 2 * n values.
    const bool ok = sf_writef_float(file, frames.data(), n) == n;
    sf_close(file);
    if (!ok) std::fprintf(stderr, "make_sounds: short write of %s\n", path.string().c_str());
    return ok;
}

// A loopable bed: each layer repeats a whole number of times over the length.
Signal rain(double seconds) {
    // Two low-passes run over the same noise, a fast and b slow; a - b leaves the band between
    // them, and b adds a low rumble.
    Noise rng{77};
    double a = 0.0, b = 0.0;
    return make(seconds, [&](double, double p) {
        const double n = rng.next();
        a = a * 0.6 + n * 0.4;
        b = b * 0.97 + n * 0.03;
        // The gain climbs from half to full over the first 2.5% and falls back over the last, 0.2
        // s each way in 8 s, so both ends meet at the same level.
        const double edge = std::min(1.0, std::min(p, 1.0 - p) * 40.0); // soft loop point
        return (0.18 * (a - b) + 0.5 * b) * (0.5 + 0.5 * edge);
    });
}

Signal battle_bed(double seconds) {
    Signal base = noise(seconds, 31, 0.995, 0.0);
    Noise rng{5};
    std::vector<Signal> parts = {base};
    // One generator supplies both pitch (500 to 1300 Hz) and gap (0.35 to 1.15 s), so an extra
    // draw changes every later strike. Stopping 0.3 s before the end leaves room for the 0.25 s
    // tone.
    for (double at = 0.3; at < seconds - 0.3; at += 0.35 + 0.4 * (rng.next() + 1.0))
        parts.push_back(delayed(tone(0.25, 900 + 400 * rng.next(), 18, 0.25), at));
    return mix(parts);
}

// A simple tune: a melody over a drone, as two channels for music.
void tune(double seconds, const std::vector<double>& melody, double beat, double drone, Signal& l,
          Signal& r) {
    // The melody wraps around until a second before the end, so it must not be empty and beat must
    // be positive. With 24 s and a beat of 0.75, 31 notes start, the last at 22.5 s. Each rings
    // 1.8 beats, into the next.
    std::vector<Signal> lead;
    for (std::size_t i = 0; beat * static_cast<double>(i) < seconds - 1.0; ++i)
        lead.push_back(
            delayed(tone(beat * 1.8, melody[i % melody.size()], 2.5, 0.3), beat * static_cast<double>(i)));
    const Signal melody_line = mix(lead);
    const Signal bass = make(seconds, [=](double t, double p) {
        const double fade = std::min(1.0, std::min(p, 1.0 - p) * 20.0);
        return 0.2 * fade * (std::sin(2 * pi * drone * t) + 0.5 * std::sin(2 * pi * drone * 1.5 * t));
    });
    l = mix({melody_line, bass});
    // The right channel hears the melody 12 ms later, which spreads it across the stereo field
    // while the drone stays centred.
    r = mix({delayed(melody_line, 0.012), bass});
    // Late notes and the delay may run past the end, so both channels are cut or padded to the
    // same exact length.
    l.resize(static_cast<std::size_t>(seconds * rate), 0.0f);
    r.resize(l.size(), 0.0f);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sounds <output folder>\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out / "Sounds");
    std::filesystem::create_directories(out / "Music");
    const auto wav = [&](const char* name, const Signal& s) {
        return write(out / "Sounds" / name, s, nullptr, false);
    };
    // Using &= rather than && means a failed file doesn't stop the others from being written; the
    // exit code still reports it.
    bool ok = true;
    // Each noise layer among these effects has its own seed, so layers mixed together don't share
    // one waveform.
    ok &= wav("click.wav", mix({tone(0.04, 2200, 120), noise(0.02, 1, 0.2, 200)}));
    // The partials aren't whole multiples of 110 Hz, which sounds metallic, and the higher ones
    // die away sooner.
    ok &= wav("gong.wav", mix({tone(2.5, 110, 1.2), tone(2.5, 263, 1.8), tone(2.5, 417, 2.6)}));
    ok &= wav("chime_up.wav", notes({523.25, 659.25, 783.99}, 0.12, 0.6, 5));
    ok &= wav("chime_down.wav", notes({659.25, 523.25, 392.0}, 0.14, 0.6, 5));
    ok &= wav("coins.wav", mix({delayed(tone(0.15, 3100, 30), 0.0), delayed(tone(0.15, 3600, 30), 0.06),
                                delayed(tone(0.15, 2900, 30), 0.13)}));
    ok &= wav("clash.wav", mix({tone(0.5, 1870, 9), tone(0.5, 2930, 11), noise(0.08, 2, 0.1, 60)}));
    ok &= wav("swing.wav", mix({noise(0.3, 3, 0.9, 10), sweep(0.3, 300, 120, 12)}));
    ok &= wav("step_soft.wav", noise(0.12, 4, 0.95, 40));
    ok &= wav("step_wood.wav", mix({noise(0.1, 5, 0.8, 50), tone(0.1, 180, 40)}));
    ok &= wav("splash.wav", mix({noise(0.35, 6, 0.5, 9), noise(0.35, 7, 0.97, 7)}));
    ok &= wav("hoof.wav", mix({tone(0.12, 95, 35, 0.8), noise(0.06, 8, 0.9, 60)}));
    ok &= wav("twang.wav", mix({tone(0.4, 196, 10), tone(0.4, 392, 14)}));
    ok &= wav("whiz.wav", mix({noise(0.35, 9, 0.7, 6), sweep(0.35, 900, 500, 6)}));
    ok &= wav("whiz_far.wav", noise(0.3, 10, 0.9, 8));
    ok &= wav("thud.wav", mix({tone(0.2, 70, 25, 0.8), noise(0.1, 11, 0.97, 40)}));
    ok &= wav("hit_flesh.wav", mix({noise(0.18, 12, 0.93, 25), tone(0.15, 110, 30)}));
    ok &= wav("blunt.wav", mix({tone(0.25, 85, 20, 0.8), noise(0.12, 13, 0.9, 30)}));
    ok &= wav("crack.wav", mix({noise(0.15, 14, 0.3, 30), tone(0.15, 420, 35)}));
    ok &= wav("draw.wav", mix({sweep(0.5, 2400, 3200, 4), noise(0.5, 15, 0.2, 5)}));
    ok &= wav("body_fall.wav", mix({noise(0.4, 16, 0.985, 9), tone(0.3, 60, 12, 0.6)}));
    // A slower 50 ms attack and a straight fade to nearly zero replace the usual envelope.
    ok &= wav("neigh.wav", make(1.0, [](double t, double p) {
                  const double vib = 1.0 + 0.05 * std::sin(2 * pi * 7 * t);
                  return 0.4 * std::sin(2 * pi * (700 - 300 * p) * vib * t) * attack(t, 0.05) * (1 - p);
              }));
    ok &= wav("snort.wav", noise(0.35, 17, 0.85, 8));
    const Signal rain_bed = rain(8.0);
    ok &= write(out / "Sounds" / "rain.ogg", rain_bed, &rain_bed, true);
    const Signal battle = battle_bed(8.0);
    ok &= write(out / "Sounds" / "battle.ogg", battle, nullptr, true);
    Signal l, r;
    tune(24.0, {293.66, 349.23, 440.0, 392.0, 349.23, 329.63, 293.66, 220.0}, 0.75, 73.42, l, r);
    ok &= write(out / "Music" / "marsh_roads.ogg", l, &r, true);
    tune(20.0, {220.0, 261.63, 220.0, 329.63, 293.66, 261.63, 246.94, 261.63}, 0.4, 55.0, l, r);
    ok &= write(out / "Music" / "iron_tide.ogg", l, &r, true);
    tune(6.0, {392.0, 493.88, 587.33, 783.99}, 0.3, 98.0, l, r);
    ok &= write(out / "Music" / "victory_cue.ogg", l, &r, true);
    return ok ? 0 : 1;
}
