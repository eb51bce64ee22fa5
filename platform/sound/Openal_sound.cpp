/*
 * Plays channels through OpenAL, one source per channel, with each sample in a buffer of its own
 * and streams fed through a queue of buffers. The caller's thread opens the device, loads samples
 * and drives the sources, while a worker opens stream files, decodes them and refills their
 * queues. A stream goes from open_stream() to open_pending_streams(), is bound to a source by
 * voice_start() and is then fed by service(). The mutex guards what both threads touch; it is not
 * recursive, so a method that locks it must not be called with it held.
 */
#include "platform/sound/Openal_sound.h"

#include "platform/sound/Sound_file.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <atomic>
#include <cstdio>
#include <unistd.h>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

namespace {

// Four buffers of a quarter second each keep a stream a second ahead of the mixer.
constexpr int stream_buffer_count = 4;
constexpr int stream_buffer_ms = 250;

std::atomic<Library_output> library_output{nullptr};

// Runs the library call with standard error sent to a temporary file, and passes what the library
// (and the system's sound layer under it) wrote there on to the library output. Without an output the
// call runs as it is.
template <class Call> auto with_library_output(Call&& call) {
    // Read once, so the check here and the later delivery use the same function even if a new one
    // is set meanwhile.
    const Library_output output = library_output.load();
    std::FILE* captured = output ? std::tmpfile() : nullptr;
    const int saved = captured ? ::dup(STDERR_FILENO) : -1;
    // A failure at any step falls back to a plain call, so trouble with capturing messages does
    // not keep a device from opening.
    if (saved < 0 || ::dup2(::fileno(captured), STDERR_FILENO) < 0) {
        if (saved >= 0) ::close(saved);
        if (captured) std::fclose(captured);
        return call();
    }
    // The destructor runs after the call has produced its result, so this also works for calls
    // that return nothing or throw.
    struct Restore {
        std::FILE* captured;
        int saved;
        Library_output output;
        ~Restore() {
            // Flushed while the descriptor still points at the temporary file; any later, buffered
            // text would land on the real standard error.
            std::fflush(stderr);
            ::dup2(saved, STDERR_FILENO);
            ::close(saved);
            // The duplicated descriptor shares its file offset with this one, so after the
            // library's writes reading has to go back to the beginning.
            std::rewind(captured);
            std::string text;
            char chunk[4096];
            for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, captured)) > 0;)
                text.append(chunk, n);
            std::fclose(captured);
            if (!text.empty()) output(text.c_str());
        }
    } restore{captured, saved, output};
    return call();
}

ALenum buffer_format(int channels) {
    return channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
}

std::vector<std::string> listed_devices() {
    std::vector<std::string> names;
    const bool all = alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT");
    const char* list = alcGetString(nullptr, all ? ALC_ALL_DEVICES_SPECIFIER : ALC_DEVICE_SPECIFIER);
    // The list is a run of zero-terminated names closed by an empty one (A, 0, B, 0, 0), so each
    // step skips a name and its terminator.
    while (list && *list) {
        names.emplace_back(list);
        list += std::strlen(list) + 1;
    }
    return names;
}

// Shared by the caller's thread and the worker. A buffer name starts in filled_buffers, or in
// free_buffers when there was nothing to put in it, moves to the source's queue, and returns to
// free_buffers once played.
struct Stream {
    std::string path;
    bool looping = false;
    std::atomic<Open_state> state{Open_state::loading};
    // Tells a worker that is still opening the file that the stream is gone. The worker holds its
    // own shared pointer, so the object outlives its slot in the table.
    std::atomic<bool> released{false};
    Sound_info info;
    std::unique_ptr<Sound_decoder> decoder;
    int out_channels = 1;
    ALuint buffers[stream_buffer_count] = {};
    std::vector<ALuint> free_buffers;   // filled, waiting for a source
    std::vector<ALuint> filled_buffers; // decoded, not yet queued
    // 0 while no channel plays the stream: service() skips it then, and voice_start() refuses a
    // stream that already has one.
    ALuint source = 0;
    bool paused = false;
    bool at_end = false;            // the decoder has nothing more
    std::int64_t frames_played = 0; // frames of buffers the source finished
    std::vector<int> queued_frames; // frames of each queued buffer, oldest first
};

class Openal_system final : public Sound_system, public Loopback_sound_system {
  public:
    explicit Openal_system(int loopback_rate) : loopback_rate_(loopback_rate) {}
    ~Openal_system() override { close(); }

    Sound_system& system() override { return *this; }

    bool render(float* out, int frames) override {
        if (!device_ || !render_samples_) return false;
        // Mixing under the lock keeps the worker from changing the queues halfway through a block.
        std::lock_guard<std::mutex> lock(mutex_);
        render_samples_(device_, out, frames);
        return true;
    }

    bool init(int output, int channels) override {
        return with_library_output([&] { return open(output, channels); });
    }
    void close() override {
        with_library_output([&] { shut(); });
    }
    bool any_output_opens() override;
    int load_sample(const std::string& path, bool positional, Sound_info& info, std::string& error) override;
    int open_stream(const std::string& path, bool looping) override;
    Open_state stream_state(int stream) override;
    Sound_info stream_info(int stream) override;
    void release_stream(int stream) override;
    void set_listener(const float position[3], const float forward[3], const float up[3]) override;

  protected:
    bool sample_info(int sample, Sound_info& info) const override;
    bool voice_start(int channel, const Channel& c) override;
    void voice_stop(int channel, const Channel& c) override;
    void voice_apply(int channel, const Channel& c) override;
    bool voice_finished(int channel, const Channel& c) override;
    double voice_position_ms(int channel, const Channel& c) override;
    void voice_seek(int channel, const Channel& c, std::int64_t frame) override;
    void stream_channel_ended(int stream, bool release) override;

  private:
    bool open(int output, int channels);
    void shut();
    void make_current() const {
        if (alcGetCurrentContext() != context_) alcMakeContextCurrent(context_);
    }
    void worker_main();
    void open_pending_streams();
    bool fill_buffer(Stream& s, ALuint buffer);
    void service(Stream& s);
    void free_stream(Stream& s);
    Stream* stream_at(int handle) const {
        return handle >= 0 && handle < static_cast<int>(streams_.size()) && streams_[handle]
                   ? streams_[handle].get()
                   : nullptr;
    }

    int loopback_rate_;
    ALCdevice* device_ = nullptr;
    ALCcontext* context_ = nullptr;
    LPALCRENDERSAMPLESSOFT render_samples_ = nullptr;
    std::vector<ALuint> sources_;
    struct Sample {
        ALuint buffer = 0;
        Sound_info info;
    };
    std::vector<Sample> samples_;

    // Streams are shared with the worker; the mutex guards the table and every stream's buffers.
    mutable std::mutex mutex_;
    // The handle is the index. A released stream leaves a null slot, so other handles stay valid
    // and open_stream() can give the slot out again.
    std::vector<std::shared_ptr<Stream>> streams_;
    std::condition_variable wake_;
    bool stop_worker_ = false;
    std::thread worker_;
};

bool Openal_system::any_output_opens() {
    // A loopback system needs no hardware, and a device already held answers the question without
    // another attempt.
    if (loopback_rate_ > 0 || device_) return true;
    return with_library_output([] {
        std::vector<std::string> names = listed_devices();
        // The empty name means the default device, which is tried first.
        names.insert(names.begin(), std::string());
        for (const std::string& name : names) {
            if (ALCdevice* device = alcOpenDevice(name.empty() ? nullptr : name.c_str())) {
                alcCloseDevice(device);
                return true;
            }
        }
        return false;
    });
}

bool Openal_system::open(int output, int channels) {
    // A new set-up starts from nothing, so a failure below leaves the system closed and not on its
    // former output.
    shut();
    if (channels <= 0) return false;
    if (loopback_rate_ > 0) {
        // Loopback is an extension, so its functions are looked up at run time, and without them
        // the init fails. The output number plays no part here.
        auto open_loopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
            alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        render_samples_ =
            reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        if (!open_loopback || !render_samples_) return false;
        device_ = open_loopback(nullptr);
    } else {
        const int listed = listed_device_index(output);
        if (output == default_output) {
            device_ = alcOpenDevice(nullptr);
        } else if (listed >= 0) {
            const std::vector<std::string> names = listed_devices();
            // An index beyond the list leaves device_ null, which fails the init below.
            if (listed < static_cast<int>(names.size())) device_ = alcOpenDevice(names[listed].c_str());
        }
    }
    if (!device_) return false;
    // Name and value pairs, ended by the 0 pushed below. The full channel count is requested for
    // mono and for stereo sources, since the channels may all play the same kind.
    std::vector<ALCint> attributes = {ALC_MONO_SOURCES, channels,  ALC_STEREO_SOURCES,      channels,
                                      ALC_HRTF_SOFT,    ALC_FALSE, ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE};
    if (loopback_rate_ > 0) {
        const ALCint format[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                                 ALC_FLOAT_SOFT,           ALC_FREQUENCY,   loopback_rate_};
        attributes.insert(attributes.end(), std::begin(format), std::end(format));
    }
    attributes.push_back(0);
    context_ = alcCreateContext(device_, attributes.data());
    if (!context_ || !alcMakeContextCurrent(context_)) {
        shut();
        return false;
    }
    // Clears an older error, so that the check after alGenSources() speaks for that call alone.
    alGetError();
    sources_.assign(static_cast<std::size_t>(channels), 0);
    alGenSources(channels, sources_.data());
    if (alGetError() != AL_NO_ERROR) {
        // No sources were created, so shut() must not try to delete these names.
        sources_.clear();
        shut();
        return false;
    }
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    open_channels(channels);
    // shut() leaves the flag set after stopping a worker, and a new worker that found it set would
    // end at once.
    stop_worker_ = false;
    worker_ = std::thread([this] { worker_main(); });
    return true;
}

void Openal_system::shut() {
    // The worker goes first, since it uses the context and the buffers freed below. The lock is
    // given up before join(), because the worker needs it to see the flag and leave.
    if (worker_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_worker_ = true;
        }
        wake_.notify_all();
        worker_.join();
    }
    if (context_) make_current();
    // Called with the mutex free, as voice_stop() takes it for streams. The buffers are deleted
    // only afterwards, because OpenAL refuses to delete one that is still attached to a source.
    close_channels();
    for (auto& s : streams_)
        if (s) free_stream(*s);
    streams_.clear();
    for (Sample& sample : samples_)
        alDeleteBuffers(1, &sample.buffer);
    samples_.clear();
    if (!sources_.empty()) alDeleteSources(static_cast<ALsizei>(sources_.size()), sources_.data());
    sources_.clear();
    if (context_) {
        // A context should not be current when it is destroyed, and the device can be closed only
        // once its context is gone.
        if (alcGetCurrentContext() == context_) alcMakeContextCurrent(nullptr);
        alcDestroyContext(context_);
        context_ = nullptr;
    }
    if (device_) {
        alcCloseDevice(device_);
        device_ = nullptr;
    }
}

int Openal_system::load_sample(const std::string& path, bool positional, Sound_info& info,
                               std::string& error) {
    if (!initialised()) {
        error = "no sound system";
        return -1;
    }
    Sound_decoder decoder;
    Decoded_sound sound;
    if (!decoder.open_file(path, error) || !decode_sound(decoder, positional, sound, error)) return -1;
    make_current();
    // Reading and decoding are over by now, so the worker is held up only by the upload. It makes
    // its own AL calls under this lock, so an error found below is not one of its.
    std::lock_guard<std::mutex> lock(mutex_);
    Sample sample;
    alGetError();
    alGenBuffers(1, &sample.buffer);
    alBufferData(sample.buffer, buffer_format(sound.channels), sound.frames.data(),
                 static_cast<ALsizei>(sound.frames.size() * sizeof(std::int16_t)), sound.rate);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &sample.buffer);
        error = "the sound device refused the sample";
        return -1;
    }
    sample.info.frequency = static_cast<float>(sound.rate);
    sample.info.length_samples = sound.frame_count();
    info = sample.info;
    samples_.push_back(sample);
    return static_cast<int>(samples_.size()) - 1;
}

bool Openal_system::sample_info(int sample, Sound_info& info) const {
    if (sample < 0 || sample >= static_cast<int>(samples_.size())) return false;
    info = samples_[sample].info;
    return true;
}

int Openal_system::open_stream(const std::string& path, bool looping) {
    if (!initialised()) return -1;
    auto s = std::make_shared<Stream>();
    s->path = path;
    s->looping = looping;
    int handle = -1;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (std::size_t i = 0; i < streams_.size() && handle < 0; ++i)
            if (!streams_[i]) handle = static_cast<int>(i);
        if (handle < 0) {
            handle = static_cast<int>(streams_.size());
            streams_.emplace_back();
        }
        streams_[handle] = s;
    }
    // The worker may be busy and miss this notice; the timeout of its wait then lets it find the
    // stream on a later pass.
    wake_.notify_all();
    return handle;
}

Open_state Openal_system::stream_state(int stream) {
    std::lock_guard<std::mutex> lock(mutex_);
    Stream* s = stream_at(stream);
    return s ? s->state.load() : Open_state::error;
}

Sound_info Openal_system::stream_info(int stream) {
    std::lock_guard<std::mutex> lock(mutex_);
    Stream* s = stream_at(stream);
    // The worker completes the info before it sets ready, so the numbers are given out only from
    // then on.
    return s && s->state == Open_state::ready ? s->info : Sound_info{};
}

void Openal_system::release_stream(int stream) {
    for (int i = 0; i < channel_count(); ++i)
        if (channels_[i].active && channels_[i].is_stream && channels_[i].sound == stream) {
            // With the flag cleared, the channel's end does not free the stream; that happens
            // below. The channel is stopped before the lock is taken, since voice_stop() locks the
            // same mutex.
            channels_[i].release_stream = false;
            stop(i);
        }
    make_current();
    std::lock_guard<std::mutex> lock(mutex_);
    Stream* s = stream_at(stream);
    if (!s) return;
    s->released = true;
    free_stream(*s);
    streams_[stream].reset();
}

// Needs the context current and the worker locked out or joined. The source is emptied first,
// since buffers in use cannot be deleted. Only a ready stream owns buffers, and the error state
// set afterwards keeps a second call from deleting them again.
void Openal_system::free_stream(Stream& s) {
    if (s.source) {
        alSourceStop(s.source);
        alSourcei(s.source, AL_BUFFER, 0);
        s.source = 0;
    }
    if (s.state == Open_state::ready) alDeleteBuffers(stream_buffer_count, s.buffers);
    s.state = Open_state::error;
    s.decoder.reset();
}

void Openal_system::stream_channel_ended(int stream, bool release) {
    if (!release) return;
    std::lock_guard<std::mutex> lock(mutex_);
    Stream* s = stream_at(stream);
    if (!s) return;
    s->released = true;
    free_stream(*s);
    streams_[stream].reset();
}

bool Openal_system::voice_start(int channel, const Channel& c) {
    make_current();
    const ALuint source = sources_[channel];
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, 0);
    // Rewinding puts the source back to AL_INITIAL. voice_apply() starts sources that are initial
    // or paused but not stopped ones, so without this a reused channel would stay silent.
    alSourceRewind(source);
    if (!c.is_stream) {
        alSourcei(source, AL_BUFFER, static_cast<ALint>(samples_[c.sound].buffer));
        return true;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    Stream* s = stream_at(c.sound);
    if (!s || s->state != Open_state::ready || s->source) return false;
    s->source = source;
    // Counts as paused until voice_apply() copies the channel's own setting; service() does not
    // restart a paused stream.
    s->paused = true;
    for (ALuint b : s->filled_buffers)
        alSourceQueueBuffers(source, 1, &b);
    s->filled_buffers.clear();
    return true;
}

void Openal_system::voice_stop(int channel, const Channel& c) {
    make_current();
    const ALuint source = sources_[channel];
    if (!c.is_stream) {
        alSourceStop(source);
        alSourcei(source, AL_BUFFER, 0);
        return;
    }
    // Under the lock, so the worker cannot restart the source it is taken from.
    std::lock_guard<std::mutex> lock(mutex_);
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, 0);
    if (Stream* s = stream_at(c.sound); s && s->source == source) s->source = 0;
}

void Openal_system::voice_apply(int channel, const Channel& c) {
    make_current();
    const ALuint source = sources_[channel];
    alSourcef(source, AL_GAIN, c.volume);
    // A 44100 Hz sound set to 22050 Hz gets a pitch of 0.5; with either rate unset it plays at its
    // own speed.
    const float pitch = c.frequency > 0.0f && c.base_frequency > 0.0f ? c.frequency / c.base_frequency : 1.0f;
    alSourcef(source, AL_PITCH, pitch);
    // Streams loop in fill_buffer(), which rewinds the decoder. Looping the source would repeat
    // its queue, and the worker would get no processed buffers back to refill.
    alSourcei(source, AL_LOOPING, !c.is_stream && c.looping ? AL_TRUE : AL_FALSE);
    // A sound without a position sits at the listener and has no rolloff, so distance does not
    // change its level.
    alSourcei(source, AL_SOURCE_RELATIVE, c.positional ? AL_FALSE : AL_TRUE);
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    alSourcefv(source, AL_POSITION, c.positional ? c.position : origin);
    alSourcef(source, AL_REFERENCE_DISTANCE, reference_distance);
    alSourcef(source, AL_MAX_DISTANCE, maximum_distance);
    alSourcef(source, AL_ROLLOFF_FACTOR, c.positional ? 1.0f : 0.0f);
    ALint state = AL_INITIAL;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    if (c.is_stream) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (Stream* s = stream_at(c.sound)) s->paused = c.paused;
    }
    // A stopped source is left alone, so that changing the volume of a sound that has just ended
    // does not start it again before voice_finished() sees it.
    if (c.paused && state == AL_PLAYING)
        alSourcePause(source);
    else if (!c.paused && (state == AL_INITIAL || state == AL_PAUSED))
        alSourcePlay(source);
}

bool Openal_system::voice_finished(int channel, const Channel& c) {
    make_current();
    ALint state = AL_PLAYING;
    alGetSourcei(sources_[channel], AL_SOURCE_STATE, &state);
    if (state != AL_STOPPED) return false;
    if (!c.is_stream) return true;
    std::lock_guard<std::mutex> lock(mutex_);
    Stream* s = stream_at(c.sound);
    if (!s || s->state != Open_state::ready) return true;
    ALint queued = 0;
    alGetSourcei(sources_[channel], AL_BUFFERS_QUEUED, &queued);
    ALint processed = 0;
    alGetSourcei(sources_[channel], AL_BUFFERS_PROCESSED, &processed);
    // A stream that ran dry before the worker refilled it is not over while it has data to come.
    return s->at_end && s->filled_buffers.empty() && processed >= queued;
}

double Openal_system::voice_position_ms(int channel, const Channel& c) {
    make_current();
    ALint offset = 0;
    alGetSourcei(sources_[channel], AL_SAMPLE_OFFSET, &offset);
    if (c.base_frequency <= 0.0f) return 0.0;
    // The offset counts from the start of the current queue, so the frames of buffers already
    // taken off are added. A looped stream runs past its length and is folded back: at 44100 Hz,
    // 485100 frames of a 10000 ms sound leave 44100, or 1000 ms.
    double frames = offset;
    if (c.is_stream) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (Stream* s = stream_at(c.sound)) frames += static_cast<double>(s->frames_played);
        if (c.length_ms > 0.0) {
            const double length_frames = c.length_ms * c.base_frequency / 1000.0;
            if (length_frames > 0.0 && frames > length_frames) frames = std::fmod(frames, length_frames);
        }
    }
    return frames * 1000.0 / c.base_frequency;
}

void Openal_system::voice_seek(int channel, const Channel& c, std::int64_t frame) {
    if (c.is_stream) return; // streams start where their worker has decoded to
    make_current();
    alSourcei(sources_[channel], AL_SAMPLE_OFFSET, static_cast<ALint>(frame));
}

void Openal_system::set_listener(const float position[3], const float forward[3], const float up[3]) {
    if (!context_) return;
    make_current();
    alListenerfv(AL_POSITION, position);
    const float velocity[3] = {0.0f, 0.0f, 0.0f};
    alListenerfv(AL_VELOCITY, velocity);
    const float orientation[6] = {forward[0], forward[1], forward[2], up[0], up[1], up[2]};
    alListenerfv(AL_ORIENTATION, orientation);
}

// Decodes up to a quarter second into the buffer, 11025 frames at 44100 Hz, and returns false when
// there is nothing to put in it. The worker calls it with the lock held.
bool Openal_system::fill_buffer(Stream& s, ALuint buffer) {
    if (s.at_end || !s.decoder) return false;
    const std::size_t want = static_cast<std::size_t>(s.info.frequency) * stream_buffer_ms / 1000;
    const int in_channels = s.decoder->channels();
    std::vector<std::int16_t> in(want * static_cast<std::size_t>(in_channels));
    std::size_t got = 0;
    // A read may give fewer frames than asked, so it is repeated until the buffer is full. A
    // looping file is rewound in the middle of a buffer, which joins its end to its start without
    // a gap.
    while (got < want) {
        std::size_t n = s.decoder->read(in.data() + got * static_cast<std::size_t>(in_channels), want - got);
        if (n == 0) {
            if (!s.looping || !s.decoder->rewind()) {
                s.at_end = true;
                break;
            }
            n = s.decoder->read(in.data() + got * static_cast<std::size_t>(in_channels), want - got);
            // No frames even after a rewind: without this exit a looping file that yields nothing
            // would keep the loop running for ever.
            if (n == 0) {
                s.at_end = true;
                break;
            }
        }
        got += n;
    }
    // A short last buffer is still played; at_end only prevents further fills.
    if (got == 0) return false;
    std::vector<std::int16_t> out(got * static_cast<std::size_t>(s.out_channels));
    mix_frames(in.data(), got, in_channels, s.out_channels, out.data());
    alBufferData(buffer, buffer_format(s.out_channels), out.data(),
                 static_cast<ALsizei>(out.size() * sizeof(std::int16_t)),
                 static_cast<ALsizei>(s.info.frequency));
    // Buffers are queued in the order they were filled, so the front entry belongs to the oldest
    // one on the source.
    s.queued_frames.push_back(static_cast<int>(got));
    return true;
}

void Openal_system::open_pending_streams() {
    std::vector<std::shared_ptr<Stream>> waiting;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Copying the shared pointers keeps these streams alive while the lock is released, even
        // if their slots are cleared meanwhile.
        for (auto& s : streams_)
            if (s && s->state == Open_state::loading && !s->decoder) waiting.push_back(s);
    }
    for (auto& s : waiting) {
        // The file is opened outside the lock: the main thread never waits on a disk.
        auto decoder = std::make_unique<Sound_decoder>();
        std::string error;
        const bool opened = decoder->open_file(s->path, error);
        std::lock_guard<std::mutex> lock(mutex_);
        // Released while its file was being opened: the stream has left the table, so buffers
        // generated now would not be deleted by anyone.
        if (s->released) continue;
        if (!opened) {
            s->state = Open_state::error;
            continue;
        }
        s->decoder = std::move(decoder);
        s->info.frequency = static_cast<float>(s->decoder->rate());
        s->out_channels = s->decoder->channels() == 2 ? 2 : 1;
        alGenBuffers(stream_buffer_count, s->buffers);
        for (ALuint b : s->buffers)
            if (fill_buffer(*s, b))
                s->filled_buffers.push_back(b);
            else
                s->free_buffers.push_back(b);
        // The length is only reported (progress, cue end), so the header's word is taken for it.
        s->info.length_samples = s->decoder->declared_frames();
        // Not one buffer could be filled, so there is nothing to play. The buffers are deleted
        // here because free_stream() does that only for ready streams.
        if (s->filled_buffers.empty()) {
            alDeleteBuffers(stream_buffer_count, s->buffers);
            s->decoder.reset();
            s->state = Open_state::error;
            continue;
        }
        // Set once buffers and info are complete, since voice_start(), stream_info() and service()
        // rely on both from here on.
        s->state = Open_state::ready;
    }
}

void Openal_system::service(Stream& s) {
    if (!s.source) return;
    ALint processed = 0;
    alGetSourcei(s.source, AL_BUFFERS_PROCESSED, &processed);
    // Played buffers come off oldest first. Their frames move into frames_played, because the
    // source's offset no longer covers them.
    while (processed-- > 0) {
        ALuint b = 0;
        alSourceUnqueueBuffers(s.source, 1, &b);
        if (!s.queued_frames.empty()) {
            s.frames_played += s.queued_frames.front();
            s.queued_frames.erase(s.queued_frames.begin());
        }
        s.free_buffers.push_back(b);
    }
    // A name leaves the free list only after its buffer was filled, so a failed fill does not lose
    // it.
    while (!s.free_buffers.empty() && !s.at_end) {
        const ALuint b = s.free_buffers.back();
        if (!fill_buffer(s, b)) break;
        s.free_buffers.pop_back();
        alSourceQueueBuffers(s.source, 1, &b);
    }
    // The played buffers were taken off above, so a restart plays only new data. Once the file is
    // over the queue runs empty, and the source stays stopped for voice_finished() to notice.
    ALint state = AL_PLAYING;
    alGetSourcei(s.source, AL_SOURCE_STATE, &state);
    ALint queued = 0;
    alGetSourcei(s.source, AL_BUFFERS_QUEUED, &queued);
    if (state == AL_STOPPED && !s.paused && queued > 0) alSourcePlay(s.source); // ran dry: go on
}

void Openal_system::worker_main() {
    // With this extension the worker sets the context for its own thread; without it, its AL calls
    // use the one current for the whole process.
    auto set_thread_context = reinterpret_cast<ALCboolean(ALC_APIENTRY*)(ALCcontext*)>(
        alcGetProcAddress(nullptr, "alcSetThreadContext"));
    if (set_thread_context) set_thread_context(context_);
    // Takes the context off this thread on the way out, before shut() goes on to destroy it.
    struct Leave {
        ALCboolean(ALC_APIENTRY* set)(ALCcontext*);
        ~Leave() {
            if (set) set(nullptr);
        }
    } leave{set_thread_context};
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_worker_) {
        // An early wake-up does no harm, as each pass looks at the streams afresh. The 10 ms are
        // short against the 250 ms a full buffer lasts.
        wake_.wait_for(lock, std::chrono::milliseconds(10));
        if (stop_worker_) break;
        // open_pending_streams() takes the lock itself, and holding it here would also block the
        // caller while files are opened.
        lock.unlock();
        open_pending_streams();
        lock.lock();
        for (auto& s : streams_)
            if (s && s->state == Open_state::ready) service(*s);
    }
}

} // namespace

void set_sound_library_output(Library_output output) {
    library_output = output;
}

std::unique_ptr<Sound_system> create_openal_sound_system() {
    // A rate of 0 selects the machine's devices; a rate above 0 makes open() use a loopback
    // device.
    return std::make_unique<Openal_system>(0);
}

std::unique_ptr<Loopback_sound_system> create_loopback_sound_system(int rate) {
    return std::make_unique<Openal_system>(rate);
}

} // namespace platform
