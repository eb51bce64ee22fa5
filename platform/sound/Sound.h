// The sound layer: a sound system with a fixed number of channels under our own allocator, samples
// loaded whole, streams opened and decoded without blocking the caller, a 3D listener, and channel-end
// notices. Backends: OpenAL Soft (a device or a loopback device) and a null backend that records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class Open_state { loading, ready, error };

struct Sound_info {
    float frequency = 0.0f;          // Hz
    std::int64_t length_samples = 0; // frames
};

// Outputs of the set-up: 0 is the system's default device; 6 to 24 are the devices the backend lists,
// output 7 (the one an option forces) the first of them, output 6 the second, output n >= 8 the
// (n - 6)-th. An output without a device fails.
constexpr int default_output = 0;
constexpr int first_listed_output = 6;
constexpr int last_listed_output = 24;
constexpr int forced_output = 7;
int listed_device_index(int output); // -1 for the default device or an output outside 6..24

// Distances of positional samples: full level up to the reference, inverse distance beyond it, no
// further fall after the maximum.
constexpr float reference_distance = 2.0f;
constexpr float maximum_distance = 80.0f;

// Where the sound library's own messages go (it writes them to standard error otherwise): the
// backend collects what the library writes while it opens and closes devices and passes it on.
using Library_output = void (*)(const char* text);
void set_sound_library_output(Library_output output);

// Called by update() for every channel that stopped (ended, stopped, or yielded to a more important
// sound) while it had user data.
using Channel_end_callback = void (*)(void* context, int channel, void* user_data);

class Sound_system {
  public:
    virtual ~Sound_system() = default;

    // Opens the output with that many channels; false when the output cannot be used.
    virtual bool init(int output, int channels) = 0;
    // Whether any output device opens at all (a machine without a sound card has none).
    virtual bool any_output_opens() { return true; }
    virtual void close() = 0;
    bool initialised() const { return !channels_.empty(); }
    int channel_count() const { return static_cast<int>(channels_.size()); }

    // A sample loaded whole (positional ones mixed to mono); its index, or -1 with a message.
    virtual int load_sample(const std::string& path, bool positional, Sound_info& info,
                            std::string& error) = 0;
    // A stream opened and decoded on a worker; its handle, or -1 when the system is not initialised.
    virtual int open_stream(const std::string& path, bool looping) = 0;
    virtual Open_state stream_state(int stream) = 0;
    virtual Sound_info stream_info(int stream) = 0;
    // Stops its channel (if any) and frees it.
    virtual void release_stream(int stream) = 0;

    // Plays on a free channel; when none is free, the playing channel with the largest priority number
    // above `priority` (never a protected one) yields. Gives the channel, or -1.
    int play_sample(int sample, int priority, bool paused);
    // As play_sample; a stream plays on one channel at a time. With release_on_end the stream is freed
    // when its channel stops.
    int play_stream(int stream, int priority, bool paused, bool release_on_end);

    void set_mode(int channel, bool positional, bool looping);
    void set_position(int channel, const float position[3]);
    void set_volume(int channel, float volume);
    float volume(int channel) const;
    void set_frequency(int channel, float hz);
    float frequency(int channel) const;
    void set_sample_position(int channel, std::int64_t frame);
    // Position and length of the channel's sound in milliseconds; 0 for a free channel.
    double position_ms(int channel);
    double length_ms(int channel) const;
    void set_priority(int channel, int priority);
    int priority(int channel) const;
    // A protected channel never yields (music).
    void set_protected(int channel, bool on);
    void set_user_data(int channel, void* data);
    void* user_data(int channel) const;
    void set_paused(int channel, bool paused);
    bool looping(int channel) const;
    bool positional(int channel) const;
    // Stops the channel and sends its end notice at once.
    void stop(int channel);
    bool is_playing(int channel) const;
    int playing_count() const;

    void set_end_callback(Channel_end_callback callback, void* context);
    // Listener position and orientation (right-handed).
    virtual void set_listener(const float position[3], const float forward[3], const float up[3]) = 0;

    // Once a frame: finds channels whose sound has ended and sends their end notices.
    void update();

  protected:
    struct Channel {
        bool active = false; // holds a sound (playing or paused)
        bool paused = false;
        bool is_stream = false;
        bool positional = false;
        bool looping = false;
        bool protect = false;
        bool release_stream = false;
        int sound = -1; // sample index or stream handle
        int priority = 128;
        float volume = 1.0f;
        float frequency = 0.0f; // 0: the sound's own
        float base_frequency = 0.0f;
        double length_ms = 0.0;
        float position[3] = {0.0f, 0.0f, 0.0f};
        void* user_data = nullptr;
    };

    void open_channels(int count);
    void close_channels();

    // Backend work on the voice of a channel.
    virtual bool sample_info(int sample, Sound_info& info) const = 0;
    virtual bool voice_start(int channel, const Channel& c) = 0; // binds the sound, stays paused
    virtual void voice_stop(int channel, const Channel& c) = 0;
    virtual void voice_apply(int channel, const Channel& c) = 0; // volume, pitch, position, loop, pause
    virtual bool voice_finished(int channel, const Channel& c) = 0;
    virtual double voice_position_ms(int channel, const Channel& c) = 0;
    virtual void voice_seek(int channel, const Channel& c, std::int64_t frame) = 0;
    // A stream's channel ended: the backend frees the stream when asked to.
    virtual void stream_channel_ended(int stream, bool release) = 0;

    bool valid(int channel) const {
        return channel >= 0 && channel < channel_count() && channels_[channel].active;
    }

    std::vector<Channel> channels_;

  private:
    int take_channel(int priority);
    int start(int priority, bool paused, bool stream, int sound, const Sound_info& info, bool release_on_end);
    void finish(int channel);

    Channel_end_callback end_callback_ = nullptr;
    void* end_context_ = nullptr;
};

} // namespace platform
