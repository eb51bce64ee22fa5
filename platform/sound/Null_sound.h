// A sound system without output: it decodes what it is given (samples whole, streams their first frames,
// so bad files fail as they would), keeps channels as the real one does, and records what was asked.
// Tests move its time with advance().
#pragma once

#include "platform/sound/Sound.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace platform {

class Null_sound_system : public Sound_system {
  public:
    bool init(int output, int channels) override;
    void close() override;
    int load_sample(const std::string& path, bool positional, Sound_info& info, std::string& error) override;
    int open_stream(const std::string& path, bool looping) override;
    Open_state stream_state(int stream) override;
    Sound_info stream_info(int stream) override;
    void release_stream(int stream) override;
    void set_listener(const float position[3], const float forward[3], const float up[3]) override;

    // Plays every unpaused channel on by that many milliseconds (at its frequency); sounds that reach
    // their end without looping finish at the next update().
    void advance(double ms);
    // Makes a channel's sound end at the next update().
    void end_sound(int channel);

    // What was asked, for tests.
    std::set<int> failing_outputs; // outputs whose init fails
    bool fail_every_output = false;
    bool no_device = false; // as a machine without a sound card
    bool any_output_opens() override { return !no_device; }
    std::vector<std::pair<int, int>> inits; // (output, channels) of every attempt
    struct Stream {
        std::string path;
        bool looping = false;
        bool open = false;
        Open_state state = Open_state::loading;
        Sound_info info;
    };
    std::vector<Stream> streams;
    std::vector<std::string> sample_paths;
    float listener_position[3] = {0.0f, 0.0f, 0.0f};
    float listener_forward[3] = {0.0f, 0.0f, -1.0f};
    float listener_up[3] = {0.0f, 1.0f, 0.0f};

  protected:
    bool sample_info(int sample, Sound_info& info) const override;
    bool voice_start(int channel, const Channel& c) override;
    void voice_stop(int channel, const Channel& c) override;
    void voice_apply(int, const Channel&) override {}
    bool voice_finished(int channel, const Channel& c) override;
    double voice_position_ms(int channel, const Channel& c) override;
    void voice_seek(int channel, const Channel& c, std::int64_t frame) override;
    void stream_channel_ended(int stream, bool release) override;

  private:
    std::vector<Sound_info> samples_;
    struct Voice {
        double position_ms = 0.0;
        bool ended = false;
    };
    std::vector<Voice> voices_;
};

} // namespace platform
