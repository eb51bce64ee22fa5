// Decoding sound files with libsndfile. Files are outside input: headers may lie about rate, channel
// and frame counts, so everything is read in chunks and checked, never sized by the header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Limits a decoded file must keep.
constexpr int max_sound_rate = 384000;
constexpr int max_sound_channels = 8;
// The longest sample loaded whole (10 minutes at 48 kHz); longer sounds must be streamed.
constexpr std::int64_t max_sample_frames = 48000LL * 600;

// An open sound file decoding to 16-bit frames.
class Sound_decoder {
  public:
    Sound_decoder();
    ~Sound_decoder();
    Sound_decoder(const Sound_decoder&) = delete;
    Sound_decoder& operator=(const Sound_decoder&) = delete;

    // False with a message when the file cannot be opened or its header is unusable.
    bool open_file(const std::string& path, std::string& error);
    // Decodes from bytes the caller keeps alive while the decoder is open.
    bool open_memory(const void* data, std::size_t size, std::string& error);

    int rate() const { return rate_; }
    int channels() const { return channels_; }
    // The frame count the header claims, within 0..2^40; only for reporting a length.
    std::int64_t declared_frames() const { return declared_frames_; }

    // Reads up to max_frames interleaved frames; 0 at the end or on a decoding error.
    std::size_t read(std::int16_t* out, std::size_t max_frames);
    // Back to the first frame; false when the file cannot seek.
    bool rewind();

    struct Source;

  private:
    bool open_source(std::string& error);
    std::unique_ptr<Source> source_;
    void* file_ = nullptr; // SNDFILE
    int rate_ = 0;
    int channels_ = 0;
    std::int64_t declared_frames_ = 0;
};

// A whole file in memory.
struct Decoded_sound {
    int rate = 0;
    int channels = 0; // 1 or 2 after decode_sound
    std::vector<std::int16_t> frames;
    std::int64_t frame_count() const {
        return channels ? static_cast<std::int64_t>(frames.size()) / channels : 0;
    }
};

// Reads the rest of an open decoder. Mono when `mono` (the channels averaged), else at most stereo
// (more channels are averaged to mono). False with a message when the sound is empty or too long.
bool decode_sound(Sound_decoder& decoder, bool mono, Decoded_sound& out, std::string& error);

// Averages or narrows interleaved frames of `channels` channels to `out_channels` (1 or 2).
void mix_frames(const std::int16_t* in, std::size_t frames, int channels, int out_channels,
                std::int16_t* out);

} // namespace platform
