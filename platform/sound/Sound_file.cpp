/*
 * Turns a sound file or a block of bytes into 16-bit frames. open_file and open_memory each fill a
 * Source, and open_source hands it to libsndfile through the source_ callbacks, then accepts or
 * refuses the header. decode_sound pulls chunks with read and passes them through mix_frames until
 * read gives 0. The Source has to outlive the libsndfile handle, since the callbacks work on its
 * bare pointer.
 */
#include "platform/sound/Sound_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace platform {

// Either an open file or a caller's bytes; libsndfile reads both through the same virtual I/O.
struct Sound_decoder::Source {
    std::FILE* file = nullptr;
    const unsigned char* data = nullptr;
    sf_count_t size = 0;
    // Used for the caller's bytes alone; an open FILE keeps its own position.
    sf_count_t position = 0;

    ~Source() {
        if (file) std::fclose(file);
    }
};

namespace {

using Source = Sound_decoder::Source;

// Measures a file by seeking to its end, then goes back to where it was, so that asking for the
// length does not disturb the next read.
sf_count_t source_length(void* user) {
    auto* s = static_cast<Source*>(user);
    if (!s->file) return s->size;
    const long here = std::ftell(s->file);
    if (here < 0 || std::fseek(s->file, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(s->file);
    std::fseek(s->file, here, SEEK_SET);
    return end;
}

sf_count_t source_seek(sf_count_t offset, int whence, void* user) {
    auto* s = static_cast<Source*>(user);
    if (s->file) {
        if (std::fseek(s->file, static_cast<long>(offset), whence) != 0) return -1;
        return std::ftell(s->file);
    }
    sf_count_t base = 0;
    if (whence == SEEK_CUR)
        base = s->position;
    else if (whence == SEEK_END)
        base = s->size;
    const sf_count_t target = base + offset;
    // The end itself is a legal target: with size 1000, SEEK_END and -44 give 956, while SEEK_END
    // and 0 give 1000, where the next read returns 0.
    if (target < 0 || target > s->size) return -1;
    s->position = target;
    return target;
}

sf_count_t source_read(void* out, sf_count_t count, void* user) {
    auto* s = static_cast<Source*>(user);
    if (count <= 0) return 0;
    if (s->file) return static_cast<sf_count_t>(std::fread(out, 1, static_cast<std::size_t>(count), s->file));
    // Cuts the request to what is left: at position 990 of 1000, asking for 64 gives 10 bytes.
    const sf_count_t n = std::min(count, s->size - s->position);
    if (n <= 0) return 0;
    std::memcpy(out, s->data + s->position, static_cast<std::size_t>(n));
    s->position += n;
    return n;
}

sf_count_t source_write(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t source_tell(void* user) {
    auto* s = static_cast<Source*>(user);
    return s->file ? std::ftell(s->file) : s->position;
}

// The order must match the fields of SF_VIRTUAL_IO: length, seek, read, write, tell.
SF_VIRTUAL_IO virtual_io = {source_length, source_seek, source_read, source_write, source_tell};

constexpr std::size_t chunk_frames = 4096;

} // namespace

Sound_decoder::Sound_decoder() = default;

Sound_decoder::~Sound_decoder() {
    // This body runs before source_ is destroyed, so the handle closes while its Source still
    // exists.
    if (file_) sf_close(static_cast<SNDFILE*>(file_));
}

bool Sound_decoder::open_file(const std::string& path, std::string& error) {
    source_ = std::make_unique<Source>();
    source_->file = std::fopen(path.c_str(), "rb");
    if (!source_->file) {
        error = "cannot open the file";
        return false;
    }
    return open_source(error);
}

bool Sound_decoder::open_memory(const void* data, std::size_t size, std::string& error) {
    source_ = std::make_unique<Source>();
    source_->data = static_cast<const unsigned char*>(data);
    source_->size = static_cast<sf_count_t>(size);
    return open_source(error);
}

bool Sound_decoder::open_source(std::string& error) {
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&virtual_io, SFM_READ, &info, source_.get());
    if (!file) {
        // With no handle to ask, a null argument gives libsndfile's error from the failed open.
        error = sf_strerror(nullptr);
        return false;
    }
    // Stored before the header checks so that the destructor closes the handle even when they
    // refuse it; rate_ and channels_ are set after both checks pass.
    file_ = file;
    if (info.samplerate <= 0 || info.samplerate > max_sound_rate) {
        error = "unusable sample rate " + std::to_string(info.samplerate);
        return false;
    }
    if (info.channels <= 0 || info.channels > max_sound_channels) {
        error = "unusable channel count " + std::to_string(info.channels);
        return false;
    }
    rate_ = info.samplerate;
    channels_ = info.channels;
    declared_frames_ = info.frames < 0 ? 0 : std::min<sf_count_t>(info.frames, sf_count_t{1} << 40);
    return true;
}

std::size_t Sound_decoder::read(std::int16_t* out, std::size_t max_frames) {
    if (!file_ || channels_ == 0 || max_frames == 0) return 0;
    const sf_count_t n =
        sf_readf_short(static_cast<SNDFILE*>(file_), out, static_cast<sf_count_t>(max_frames));
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

bool Sound_decoder::rewind() {
    return file_ && sf_seek(static_cast<SNDFILE*>(file_), 0, SEEK_SET) == 0;
}

void mix_frames(const std::int16_t* in, std::size_t frames, int channels, int out_channels,
                std::int16_t* out) {
    if (channels == out_channels) {
        std::copy(in, in + frames * static_cast<std::size_t>(channels), out);
        return;
    }
    for (std::size_t f = 0; f < frames; ++f) {
        int sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += in[f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
        // The sum fits an int: eight channels of 32767 make 262136. Division drops the fraction
        // toward zero, so 3 and -6 mix to -1.
        const auto mixed = static_cast<std::int16_t>(sum / channels);
        for (int c = 0; c < out_channels; ++c)
            out[f * static_cast<std::size_t>(out_channels) + static_cast<std::size_t>(c)] = mixed;
    }
}

bool decode_sound(Sound_decoder& decoder, bool mono, Decoded_sound& out, std::string& error) {
    const int channels = decoder.channels();
    if (channels == 0) {
        error = "no file open";
        return false;
    }
    out.rate = decoder.rate();
    out.channels = (mono || channels > 2) ? 1 : channels;
    out.frames.clear();
    std::vector<std::int16_t> chunk(chunk_frames * static_cast<std::size_t>(channels));
    std::int64_t total = 0;
    for (;;) {
        const std::size_t n = decoder.read(chunk.data(), chunk_frames);
        if (n == 0) break;
        total += static_cast<std::int64_t>(n);
        // Checked before the chunk is added, so out.frames does not grow past the limit however
        // long the file runs.
        if (total > max_sample_frames) {
            error = "longer than " + std::to_string(max_sample_frames) + " frames";
            out.frames.clear();
            return false;
        }
        // Taken before resize; the pointer into out.frames is fetched after it, as growing may
        // move the samples.
        const std::size_t at = out.frames.size();
        out.frames.resize(at + n * static_cast<std::size_t>(out.channels));
        mix_frames(chunk.data(), n, channels, out.channels, out.frames.data() + at);
    }
    if (total == 0) {
        error = "no sound data";
        return false;
    }
    return true;
}

} // namespace platform
