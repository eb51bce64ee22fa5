// The module's sound table and the sound manager on a null sound system that notes every sound that
// starts: agents', missiles' and scripts' one-shots take their real path down to a channel. Engine code
// c plays the table's sound engine_sound_base + c, module sound s the table's sound s; sound k has one
// sample, k, at 48 kHz, so the channel tells the code, and its frequency the pitch.
#pragma once

#include "platform/sound/Null_sound.h"
#include "program/src/shell/Sound_kind_table.h"
#include "program/src/shell/Sound_manager.h"
#include "qor/core/qorVector.h"

#include <cstdint>
#include <vector>

class Recorded_sounds : public platform::Null_sound_system {
  public:
    static constexpr int engine_sound_base = 1000;
    static constexpr int sound_kinds = engine_sound_base + engine_sound_count;
    static constexpr float sample_rate = 48000.0f;

    struct Played {
        int code;          // the engine code or the module sound
        bool module_sound; // a module sound (not through the engine codes)
        float pitch;
        qorVector where;
        std::int32_t* channel; // where the owner keeps its channel (channel_out); null when it keeps none
        int channel_number;
    };
    std::vector<Played> played;

    // Puts the table and the manager on this system; remove() lets go of both.
    void install() {
        sound_manager.reset();
        sound_kind_table.destroy();
        init(0, sound_channel_count);
        sound_manager.use_system(this);
        sound_kind_table.kinds.assign(sound_kinds, Sound_kind{});
        sound_kind_table.count = sound_kinds;
        for (int k = 0; k < sound_kinds; ++k) {
            sound_kind_table.kinds[k].sample_count = 1;
            sound_kind_table.kinds[k].samples[0] = k;
            qorSound_entry entry;
            entry.sound_index = k;
            entry.default_frequency = sample_rate;
            sound_manager.entries.push_back(entry);
        }
        for (int c = 0; c < engine_sound_count; ++c)
            sound_kind_table.engine_sound_map[c] = engine_sound_base + c;
        played.clear();
    }
    void remove() {
        sound_manager.reset();
        sound_kind_table.destroy();
    }

  protected:
    bool sample_info(int sample, platform::Sound_info& info) const override {
        if (sample < 0 || sample >= sound_kinds) return false;
        info.frequency = sample_rate;
        info.length_samples = 48000;
        return true;
    }
    bool voice_start(int channel, const Channel& c) override {
        if (static_cast<int>(started_.size()) <= channel) started_.resize(channel + 1, false);
        started_[channel] = true;
        return Null_sound_system::voice_start(channel, c);
    }
    // The sound is noted once it is set up and unpaused.
    void voice_apply(int channel, const Channel& c) override {
        if (c.paused || channel >= static_cast<int>(started_.size()) || !started_[channel]) return;
        started_[channel] = false;
        const bool engine = c.sound >= engine_sound_base;
        played.push_back({engine ? c.sound - engine_sound_base : c.sound, !engine,
                          c.frequency == 0.0f ? 1.0f : c.frequency / sample_rate,
                          qorVector{c.position[0], c.position[1], c.position[2], 0.0f},
                          static_cast<std::int32_t*>(c.user_data), channel});
    }

  private:
    std::vector<bool> started_;
};
