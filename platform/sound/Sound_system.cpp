/*
 * Keeps a table of channels and decides which sound may occupy each one. play_sample and
 * play_stream check their sound and go through start, which gets a slot from take_channel and
 * begins the voice with voice_start. Setters that change what is heard store the value in the
 * Channel and pass the whole Channel to voice_apply. While the table is open, sounds end through
 * finish, called by stop, by update or when a more important sound needs the slot. open_channels
 * must come first, as an empty table leaves take_channel nothing to give.
 */
#include "platform/sound/Sound.h"

namespace platform {

int listed_device_index(int output) {
    if (output < first_listed_output || output > last_listed_output) return -1;
    if (output == forced_output) return 0;
    if (output == first_listed_output) return 1;
    return output - first_listed_output;
}

void Sound_system::open_channels(int count) {
    channels_.assign(static_cast<std::size_t>(count), Channel{});
}

// Unlike finish, this does not call end_callback_; streams are still told that their channel
// ended.
void Sound_system::close_channels() {
    for (int i = 0; i < channel_count(); ++i)
        if (channels_[i].active) {
            voice_stop(i, channels_[i]);
            if (channels_[i].is_stream) stream_channel_ended(channels_[i].sound, channels_[i].release_stream);
        }
    channels_.clear();
}

// Gives the first free slot, else ends a playing sound to make one, else returns -1. Lower numbers
// are more important: with all slots taken by 90, 128 and 200, a new sound of priority 100
// replaces the 200, while a new one of priority 200 gets -1. Among equals the lowest channel
// yields.
int Sound_system::take_channel(int priority) {
    int victim = -1;
    for (int i = 0; i < channel_count(); ++i) {
        const Channel& c = channels_[i];
        if (!c.active) return i;
        // The least important sound yields, and only to a more important one.
        if (!c.protect && c.priority > priority && (victim < 0 || c.priority > channels_[victim].priority))
            victim = i;
    }
    if (victim >= 0) finish(victim);
    return victim;
}

int Sound_system::start(int priority, bool paused, bool stream, int sound, const Sound_info& info,
                        bool release_on_end) {
    const int channel = take_channel(priority);
    if (channel < 0) return -1;
    Channel& c = channels_[channel];
    c = Channel{};
    c.active = true;
    c.paused = paused;
    c.is_stream = stream;
    c.sound = sound;
    c.priority = priority;
    c.release_stream = release_on_end;
    c.base_frequency = info.frequency;
    // 88200 samples at 44100 Hz make 2000 ms; a frequency of 0 gives 0 instead of a division by
    // zero.
    c.length_ms =
        info.frequency > 0.0f ? static_cast<double>(info.length_samples) * 1000.0 / info.frequency : 0.0;
    if (!voice_start(channel, c)) {
        // Frees the slot again, or a sound that did not start would count as playing.
        c = Channel{};
        return -1;
    }
    voice_apply(channel, c);
    return channel;
}

int Sound_system::play_sample(int sample, int priority, bool paused) {
    Sound_info info;
    if (!initialised() || !sample_info(sample, info)) return -1;
    return start(priority, paused, false, sample, info, false);
}

int Sound_system::play_stream(int stream, int priority, bool paused, bool release_on_end) {
    if (!initialised() || stream_state(stream) != Open_state::ready) return -1;
    // A stream can occupy one channel at a time, so a second start is refused until the first has
    // ended.
    for (const Channel& c : channels_)
        if (c.active && c.is_stream && c.sound == stream) return -1;
    return start(priority, paused, true, stream, stream_info(stream), release_on_end);
}

void Sound_system::finish(int channel) {
    // The slot is cleared before the calls below, so the end callback already sees this channel as
    // free; the copy keeps the values they need.
    Channel c = channels_[channel];
    channels_[channel] = Channel{};
    voice_stop(channel, c);
    if (c.is_stream) stream_channel_ended(c.sound, c.release_stream);
    if (c.user_data && end_callback_) end_callback_(end_context_, channel, c.user_data);
}

void Sound_system::set_mode(int channel, bool positional, bool looping) {
    if (!valid(channel)) return;
    channels_[channel].positional = positional;
    channels_[channel].looping = looping;
    voice_apply(channel, channels_[channel]);
}

void Sound_system::set_position(int channel, const float position[3]) {
    if (!valid(channel)) return;
    for (int i = 0; i < 3; ++i)
        channels_[channel].position[i] = position[i];
    voice_apply(channel, channels_[channel]);
}

void Sound_system::set_volume(int channel, float volume) {
    if (!valid(channel)) return;
    channels_[channel].volume = volume;
    voice_apply(channel, channels_[channel]);
}

float Sound_system::volume(int channel) const {
    return valid(channel) ? channels_[channel].volume : 0.0f;
}

void Sound_system::set_frequency(int channel, float hz) {
    if (!valid(channel)) return;
    channels_[channel].frequency = hz;
    voice_apply(channel, channels_[channel]);
}

float Sound_system::frequency(int channel) const {
    if (!valid(channel)) return 0.0f;
    const Channel& c = channels_[channel];
    // With a base of 44100, setting 22050 gives 22050, and setting 0 brings back 44100.
    return c.frequency > 0.0f ? c.frequency : c.base_frequency;
}

void Sound_system::set_sample_position(int channel, std::int64_t frame) {
    if (valid(channel)) voice_seek(channel, channels_[channel], frame);
}

double Sound_system::position_ms(int channel) {
    return valid(channel) ? voice_position_ms(channel, channels_[channel]) : 0.0;
}

double Sound_system::length_ms(int channel) const {
    // Worked out once in start from the base frequency, so set_frequency does not change it.
    return valid(channel) ? channels_[channel].length_ms : 0.0;
}

void Sound_system::set_priority(int channel, int priority) {
    // take_channel reads this when a later sound needs a slot; the voice itself is not touched.
    if (valid(channel)) channels_[channel].priority = priority;
}

int Sound_system::priority(int channel) const {
    return valid(channel) ? channels_[channel].priority : -1;
}

void Sound_system::set_protected(int channel, bool on) {
    // Guards against take_channel alone; stop and update still end a protected channel.
    if (valid(channel)) channels_[channel].protect = on;
}

void Sound_system::set_user_data(int channel, void* data) {
    // A null pointer means finish skips the end callback for this channel.
    if (valid(channel)) channels_[channel].user_data = data;
}

void* Sound_system::user_data(int channel) const {
    return valid(channel) ? channels_[channel].user_data : nullptr;
}

void Sound_system::set_paused(int channel, bool paused) {
    if (!valid(channel)) return;
    channels_[channel].paused = paused;
    voice_apply(channel, channels_[channel]);
}

bool Sound_system::looping(int channel) const {
    return valid(channel) && channels_[channel].looping;
}

bool Sound_system::positional(int channel) const {
    return valid(channel) && channels_[channel].positional;
}

void Sound_system::stop(int channel) {
    if (valid(channel)) finish(channel);
}

bool Sound_system::is_playing(int channel) const {
    return valid(channel);
}

int Sound_system::playing_count() const {
    int n = 0;
    for (const Channel& c : channels_)
        n += c.active ? 1 : 0;
    return n;
}

void Sound_system::set_end_callback(Channel_end_callback callback, void* context) {
    end_callback_ = callback;
    end_context_ = context;
}

void Sound_system::update() {
    // Ended voices are noticed here, so their slots and callbacks wait for the next call. A paused
    // channel is not asked, and so stays until it is resumed or ended another way.
    for (int i = 0; i < channel_count(); ++i)
        if (channels_[i].active && !channels_[i].paused && voice_finished(i, channels_[i])) finish(i);
}

} // namespace platform
