// The one object that plays sound: samples and streamed sounds of the module on a hundred channels with
// priorities from the distance to the listener, the 3D listener, and the music (Music.cpp).
#pragma once

#include "program/src/shell/Music_track.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorFrame.h"
#include "qor/core/qorString.h"
#include "qor/core/qorVector.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class qorIO_Stream;

namespace platform {
class Sound_system;
struct Sound_info;
} // namespace platform

constexpr int sound_channel_count = 100;
constexpr int pending_stream_count = 100;
constexpr int fallback_channel_count = 32;
// Said once, to the log and on standard error, when the machine has no sound output at all.
constexpr const char* no_sound_output_line =
    "sorvantel: no sound output could be opened; running without sound\n";

// Sound flags (an entry's flags OR a request's).
constexpr std::uint32_t sound_2d = 0x1;
constexpr std::uint32_t sound_looping = 0x2;
constexpr std::uint32_t sound_random_start = 0x4;
constexpr std::uint32_t sound_streamed = 0x8;
constexpr int sound_importance_shift = 4; // bits 4-7, 0 counts as 5
constexpr int sound_volume_shift = 8;     // bits 8-11, 0 counts as 10

// Priorities: 0 most important, 255 least.
constexpr int drop_priority = 210;

struct Sound_play_request {
    std::int32_t* channel_out = nullptr; // receives the channel, -1 when the sound ends or is not played
    std::int32_t sound_id = -1;
    std::uint32_t flags = 0;
    qorVector position;
    float pitch = 1.0f;
    std::int32_t priority = 0;

    void init(std::uint32_t mode_flags);
    void init_at(const qorVector& at, float frequency_factor);
};

struct qorSound_entry {
    std::int32_t sound_index = -1; // sample of the sound system; -1 when streamed or missing
    std::uint32_t flags = 0;
    float length_seconds = 0.0f;
    qorString file; // as read, or the full path of a streamed sound
    float default_frequency = 0.0f;
    std::int32_t length_samples = 0;

    // Plays the entry for the request (its flags are ORed into the request's). Gives 0.
    int play(Sound_play_request& request);
};

// The importance of flags (0 counts as 5) and the priority of a sound at distance d.
int sound_importance(std::uint32_t flags);
int sound_priority(std::uint32_t flags, float distance);
// importance / 16 x 250, truncated.
int sound_default_priority(std::uint32_t flags);

class qorSound_manager {
  public:
    struct Music_stream {
        int stream = -1; // of the sound system
        int channel = -1;
        bool active = false;
        int track = -1;
    };

    qorSound_manager();
    ~qorSound_manager();
    qorSound_manager(const qorSound_manager&) = delete;
    qorSound_manager& operator=(const qorSound_manager&) = delete;

    std::vector<Music_track> tracks;
    std::vector<qorSound_entry> entries;

    std::uint32_t music_situation = 0;
    std::uint32_t music_culture = 0; // 0: any
    std::int32_t requested_track = -1;
    std::int32_t request_mode = 0;
    std::int32_t requested_cue = -1;

    Sound_play_request pending_requests[pending_stream_count];
    int pending_streams[pending_stream_count]; // stream handles, -1 free

    Music_stream music_streams[2]; // 0 main, 1 cue
    bool fading = false;
    qorTimer fade_timer;
    qorTimer cue_timer;
    bool pick_next = false;

    qorFrame listener;
    qorTimer update_timer;
    // Guards pending_streams, pending_requests and every write through a channel_out.
    std::recursive_mutex lock;

    // A run without a sound card (headless): init makes the null system, which never fails to set up,
    // in place of OpenAL on the machine's devices.
    bool null_system = false;

    // Uses this system instead of making one at init (tests: a null or loopback system). Not owned.
    void use_system(platform::Sound_system* sound_system);
    platform::Sound_system* sound_system() const { return system_; }

    // Sets the system up; without any output device it says so once and stays silent.
    void init();
    // The set-up on the current system; false when no output works.
    bool set_up_system();
    // Loads a whole sample (3D when positional); -1 and "Sound file could not be found: %s" when the
    // system cannot load it.
    int load_sample(const char* path, bool positional, platform::Sound_info* info = nullptr);
    void set_listener(const qorFrame& frame);
    void set_channel_position(int channel, const qorVector& position);
    void stop_channel(int channel);
    void stop_sounds(bool all);
    int channel_progress(int channel);
    int get_channel_progress(int channel) { return channel_progress(channel); }
    qorSound_entry& get_entry(int id) { return entries[static_cast<std::size_t>(id)]; }
    int playing_channel_count() const;
    // The owner of channel_out lets go of it: its channel stops and nothing more is written through it.
    void detach_channel(std::int32_t* channel_out);
    void update();
    void close();
    void destroy();

    // Sounds of the module (sounds.txt): reads one sample's file name and flags and makes its entry.
    void add_sound_entry(qorIO_Stream& stream, const char* module_folder);
    // Starts a played channel for the request.
    void start_channel(int channel, const Sound_play_request& request, const qorSound_entry& entry);
    // Gives a streamed entry a pending slot; false when all are taken.
    bool queue_stream(const Sound_play_request& request, const qorSound_entry& entry);

    // Music.
    void add_music_track(qorIO_Stream& stream, const char* module_folder);
    void set_music_situation(std::uint32_t mask) { music_situation = mask; }
    void set_music_culture(std::uint32_t mask) { music_culture = mask; }
    void request_track(int track, int mode);
    void start_track(int track, int stream);
    void release_music_stream(int stream);
    void release_music();
    void reset_music();
    void music_step();
    void music_volume_step();
    // Empties the track list (a module's music is read again).
    void clear_tracks();

    // Back to the constructed state, letting go of the system (tests).
    void reset();

  private:
    void update_pending_streams();
    void write_channel(std::int32_t* channel_out, int value);
    void sleep(int ms);
    void handle_unopened(Music_stream& s);
    void use_silent_system();

    platform::Sound_system* system_ = nullptr;
    std::unique_ptr<platform::Sound_system> owned_system_;
};

extern qorSound_manager sound_manager; // process-wide: the sound device lives for the run

// The start-up, frame and shutdown entries of sound.
void init_sound();
void sound_update(float dt);
void close_sound();

// Reads the module's music.txt ("Loading Music...", only while sound and music are on); a missing file
// is fatal. The count is checked against what the file can hold.
void load_module_music(const char* module_folder);
void read_music_tracks(qorIO_Stream& stream, const char* module_folder);

// sounds.txt and music.txt are outside input: a count read from them must fit the bytes left, each
// record taking at least tokens_each tokens; else the fatal error names the file (and the sound).
void check_sound_file_count(const qorIO_Stream& stream, std::uint32_t count, int tokens_each,
                            const char* what, const char* file, const char* sound);
