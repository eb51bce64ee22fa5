/*
 * Runs the channel logic of Sound_system with no audio output, so nothing moves until advance() is
 * called. Sample and stream handles are indexes into samples_ and streams, and voices_ runs
 * parallel to the channels with a position and an ended flag for each. advance() moves the
 * positions and sets the flag at the end of a sound, end_sound() sets it directly, and
 * voice_finished() reports it to the base class. init() has to succeed before samples or streams
 * can be loaded.
 */
#include "platform/sound/Null_sound.h"

#include "platform/sound/Sound_file.h"

namespace platform {

bool Null_sound_system::init(int output, int channels) {
    // Recorded before the checks, so refused attempts are listed too. A refusal returns before
    // close(), which leaves an earlier set-up as it was.
    inits.emplace_back(output, channels);
    if (fail_every_output || failing_outputs.count(output) || channels <= 0) return false;
    close();
    open_channels(channels);
    voices_.assign(static_cast<std::size_t>(channels), Voice{});
    return true;
}

void Null_sound_system::close() {
    close_channels();
    samples_.clear();
    sample_paths.clear();
    streams.clear();
}

int Null_sound_system::load_sample(const std::string& path, bool positional, Sound_info& info,
                                   std::string& error) {
    if (!initialised()) {
        error = "no sound system";
        return -1;
    }
    Sound_decoder decoder;
    Decoded_sound sound;
    if (!decoder.open_file(path, error) || !decode_sound(decoder, positional, sound, error)) return -1;
    info.frequency = static_cast<float>(sound.rate);
    info.length_samples = sound.frame_count();
    // Both lists grow together, so one index finds a sample's info and its path. The decoded
    // frames are dropped.
    samples_.push_back(info);
    sample_paths.push_back(path);
    return static_cast<int>(samples_.size()) - 1;
}

int Null_sound_system::open_stream(const std::string& path, bool looping) {
    if (!initialised()) return -1;
    // The file is opened and tried within this call, so the state is ready or error on return. A
    // bad file still gets a handle, and its failure shows in stream_state().
    Stream s;
    s.path = path;
    s.looping = looping;
    s.open = true;
    Sound_decoder decoder;
    std::string error;
    std::vector<std::int16_t> chunk;
    if (decoder.open_file(path, error)) {
        // Like a real stream: the header gives the length, and only the first frames are decoded here.
        chunk.resize(1024 * static_cast<std::size_t>(decoder.channels()));
        s.info.frequency = static_cast<float>(decoder.rate());
        s.info.length_samples = decoder.declared_frames();
        s.state = decoder.read(chunk.data(), 1024) > 0 ? Open_state::ready : Open_state::error;
    } else {
        s.state = Open_state::error;
    }
    // The first closed slot is reused before the list grows: with slot 0 open and slot 1 closed
    // the new handle is 1.
    for (std::size_t i = 0; i < streams.size(); ++i)
        if (!streams[i].open) {
            streams[i] = s;
            return static_cast<int>(i);
        }
    streams.push_back(s);
    return static_cast<int>(streams.size()) - 1;
}

Open_state Null_sound_system::stream_state(int stream) {
    if (stream < 0 || stream >= static_cast<int>(streams.size()) || !streams[stream].open)
        return Open_state::error;
    return streams[stream].state;
}

Sound_info Null_sound_system::stream_info(int stream) {
    if (stream < 0 || stream >= static_cast<int>(streams.size())) return {};
    return streams[stream].info;
}

void Null_sound_system::release_stream(int stream) {
    if (stream < 0 || stream >= static_cast<int>(streams.size()) || !streams[stream].open) return;
    for (int i = 0; i < channel_count(); ++i)
        if (channels_[i].active && channels_[i].is_stream && channels_[i].sound == stream) {
            // Cleared first so that the channel's end does not ask for the stream to be released
            // as well; it is closed below.
            channels_[i].release_stream = false;
            stop(i);
        }
    streams[stream].open = false;
}

void Null_sound_system::set_listener(const float position[3], const float forward[3], const float up[3]) {
    for (int i = 0; i < 3; ++i) {
        listener_position[i] = position[i];
        listener_forward[i] = forward[i];
        listener_up[i] = up[i];
    }
}

void Null_sound_system::advance(double ms) {
    for (int i = 0; i < channel_count(); ++i) {
        const Channel& c = channels_[i];
        if (!c.active || c.paused) continue;
        const double rate =
            c.base_frequency > 0.0f && c.frequency > 0.0f ? c.frequency / c.base_frequency : 1.0;
        Voice& v = voices_[i];
        // At twice the base frequency 600 ms count as 1200: a looping 1000 ms sound at 900 reaches
        // 2100 and wraps to 100, while one that does not loop is held at 1000 and marked ended. A
        // sound with length 0 has no end to reach.
        v.position_ms += ms * rate;
        if (c.length_ms > 0.0 && v.position_ms >= c.length_ms) {
            if (c.looping) {
                while (v.position_ms >= c.length_ms)
                    v.position_ms -= c.length_ms;
            } else {
                v.position_ms = c.length_ms;
                v.ended = true;
            }
        }
    }
}

void Null_sound_system::end_sound(int channel) {
    if (valid(channel)) voices_[channel].ended = true;
}

bool Null_sound_system::sample_info(int sample, Sound_info& info) const {
    if (sample < 0 || sample >= static_cast<int>(samples_.size())) return false;
    info = samples_[sample];
    return true;
}

bool Null_sound_system::voice_start(int channel, const Channel&) {
    voices_[channel] = Voice{};
    return true;
}

void Null_sound_system::voice_stop(int channel, const Channel&) {
    voices_[channel] = Voice{};
}

bool Null_sound_system::voice_finished(int channel, const Channel&) {
    return voices_[channel].ended;
}

double Null_sound_system::voice_position_ms(int channel, const Channel&) {
    return voices_[channel].position_ms;
}

void Null_sound_system::voice_seek(int channel, const Channel& c, std::int64_t frame) {
    // Frame 22050 at a base of 44100 Hz gives 500 ms. Without a base frequency the position stays.
    if (c.base_frequency > 0.0f)
        voices_[channel].position_ms = static_cast<double>(frame) * 1000.0 / c.base_frequency;
}

void Null_sound_system::stream_channel_ended(int stream, bool release) {
    if (release && stream >= 0 && stream < static_cast<int>(streams.size())) streams[stream].open = false;
}

} // namespace platform
