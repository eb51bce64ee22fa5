/*
 * Runs the game's sound on a platform::Sound_system: it picks and sets up an output, loads
 * samples, starts and stops channels and keeps the listener. A request reaches
 * qorSound_entry::play, which works out a priority and either starts a loaded sample at once or
 * queues a stream; update later starts queued streams once they have opened, and both ways end in
 * start_channel. The owner's channel_out integer follows the sound: it gets the channel at the
 * start and -1 at the end, through a callback from the system. The recursive lock guards those
 * writes and the pending slots. Until init has run there may be no system, which is why so many
 * methods test for one.
 */
#include "program/src/shell/Sound_manager.h"

#include "platform/sound/Null_sound.h"
#include "platform/sound/Openal_sound.h"
#include "platform/sound/Sound.h"
#include "platform/system/Path_resolver.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Main_window.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Localisation.h"
#include "qor/core/qorError.h"
#include "qor/core/qorIO_Stream.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <thread>

qorSound_manager sound_manager;

namespace {

// The channel-end notice: the owner's integer learns that its sound is over. A pointer that has
// moved on to another channel is left alone.
void on_channel_end(void* context, int channel, void* user_data) {
    auto* manager = static_cast<qorSound_manager*>(context);
    // The mutex is recursive, so the notice can also arrive on a thread that already holds it, for
    // instance from a stop or an update made under the lock.
    std::lock_guard<std::recursive_mutex> guard(manager->lock);
    auto* out = static_cast<std::int32_t*>(user_data);
    if (*out == channel) *out = -1;
}

// What the sound library would print on standard error (a machine without a sound card gets pages of
// it) goes to the log.
void log_library_output(const char* text) {
    std::lock_guard<std::recursive_mutex> guard(Engine_log.lock);
    Engine_log.write_c_string(text);
}

bool file_exists(const std::string& path) {
    // With an error code the query gives false for a path it cannot examine instead of throwing. A
    // folder does not count as a file either.
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

} // namespace

// Resets every field, channel_out included, so callers set their own values afterwards.
// update_pending_streams uses it to drop the owner's pointer from a finished slot.
void Sound_play_request::init(std::uint32_t mode_flags) {
    channel_out = nullptr;
    sound_id = -1;
    flags = mode_flags;
    position = qorVector{};
    pitch = 1.0f;
    priority = 0;
}

void Sound_play_request::init_at(const qorVector& at, float frequency_factor) {
    init(0);
    position = at;
    pitch = frequency_factor;
}

int sound_importance(std::uint32_t flags) {
    const int importance = static_cast<int>((flags >> sound_importance_shift) & 0xF);
    return importance == 0 ? 5 : importance;
}

// 2D and looping sounds get 1, ahead of the 2 to 255 that placed sounds are clamped to. For the
// rest the number grows with distance, and higher importance lowers it. With the default
// importance of 5 it is 108 at the listener, 182 at distance 3.5 and 210 at distance 8, which is
// just where drop_priority begins.
int sound_priority(std::uint32_t flags, float distance) {
    if (flags & (sound_2d | sound_looping)) return 1;
    const float p = static_cast<float>(sound_importance(flags)) / 16.0f;
    const float value = 255.0f * (1.0f - 3.5f / (distance + 3.5f) * (0.47f * p * p + 0.53f));
    // Nearest, halves down.
    const int rounded = static_cast<int>(std::ceil(value - 0.5f));
    return std::clamp(rounded, 2, 255);
}

int sound_default_priority(std::uint32_t flags) {
    return static_cast<int>(static_cast<float>(sound_importance(flags)) / 16.0f * 250.0f);
}

int qorSound_entry::play(Sound_play_request& request) {
    if (config.disable_sound) {
        if (request.channel_out) *request.channel_out = -1;
        return 0;
    }
    // Merged before the priority is worked out, because the entry may be what makes the sound 2D
    // or looping. The caller's request keeps the merged flags.
    request.flags |= flags;
    const qorVector& at = sound_manager.listener.o;
    const qorVector d{request.position.x - at.x, request.position.y - at.y, request.position.z - at.z, 0.0f};
    const int priority = sound_priority(request.flags, d.length());
    platform::Sound_system* system = sound_manager.sound_system();
    const int channels = system && system->initialised() ? system->channel_count() : sound_channel_count;
    // With every channel busy, a sound this unimportant is given up here. A more important one
    // still goes to the system, which may or may not find it a channel.
    if (sound_manager.playing_channel_count() >= channels && priority >= drop_priority) {
        if (request.channel_out) *request.channel_out = -1;
        return 0;
    }
    // Kept in the request for start_channel, which for a stream runs only later, on the queued
    // copy.
    request.priority = priority;
    if (sound_index >= 0) {
        const int channel = system ? system->play_sample(sound_index, priority, true) : -1;
        // Held over both the write and start_channel, so that an end notice cannot come in between
        // and be overwritten by the channel number.
        std::lock_guard<std::recursive_mutex> guard(sound_manager.lock);
        if (request.channel_out) *request.channel_out = channel;
        if (channel >= 0) sound_manager.start_channel(channel, request, *this);
    } else if (!file.is_empty()) {
        sound_manager.queue_stream(request, *this);
    } else if (request.channel_out) {
        *request.channel_out = -1;
    }
    return 0;
}

qorSound_manager::qorSound_manager() {
    // Handles from 0 up count as taken, so zeroed slots would all look occupied.
    std::fill(std::begin(pending_streams), std::end(pending_streams), -1);
}

qorSound_manager::~qorSound_manager() {
    destroy();
}

// A system given here makes init skip creating its own. system_ is moved to the new one before the
// owned one is destroyed, so it does not point at a dead object.
void qorSound_manager::use_system(platform::Sound_system* sound_system) {
    system_ = sound_system;
    owned_system_.reset();
    if (system_) system_->set_end_callback(on_channel_end, this);
}

void qorSound_manager::sleep(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Tries outputs from the most wanted to the least and stops at the first that starts: the
// configured one, the default, each listed one with 100 channels, then each listed one with 32. It
// needs system_ to be set. A failed round leaves use_winmm_audio at 1, so when init calls this
// again, that round begins with the forced output.
bool qorSound_manager::set_up_system() {
    platform::Sound_system& system = *system_;
    int output = config.use_winmm_audio ? platform::forced_output : platform::default_output;
    if (system.init(output, sound_channel_count)) return true;
    Engine_log.write_c_string(
        "WARNING: Audio System initialize error: Auto-detecting new audio output type\n");
    output = platform::default_output;
    if (system.init(output, sound_channel_count)) return true;
    // The next start goes straight to the forced output.
    config.use_winmm_audio = 1;
    Engine_log.write_c_string(
        "WARNING: Audio System initialize error: OpenAL's first listed device is set\n");
    for (int o = platform::first_listed_output; o <= platform::last_listed_output; ++o) {
        Engine_log.write_c_string("Trying sound output(100):");
        Engine_log.write_int(o);
        if (system.init(o, sound_channel_count)) return true;
    }
    // The smaller channel count is tried only after every listed output has refused the full one.
    for (int o = platform::first_listed_output; o <= platform::last_listed_output; ++o) {
        Engine_log.write_c_string("Trying sound output(30):");
        Engine_log.write_int(o);
        if (system.init(o, fallback_channel_count)) return true;
    }
    return false;
}

void qorSound_manager::init() {
    // system_ may then stay null, which the other methods have to cope with.
    if (config.disable_sound) return;
    platform::set_sound_library_output(log_library_output);
    if (!system_) {
        if (null_system)
            owned_system_ = std::make_unique<platform::Null_sound_system>();
        else
            owned_system_ = platform::create_openal_sound_system();
        system_ = owned_system_.get();
    }
    // Set here for a system made just now as well as for one handed in through use_system.
    system_->set_end_callback(on_channel_end, this);
    // Without any sound output there is nothing to retry or warn about: one line, and silence.
    if (!system_->any_output_opens()) {
        Engine_log.write_c_string(no_sound_output_line);
        std::fputs(no_sound_output_line, stderr);
        use_silent_system();
        return;
    }
    // Up to three rounds of set-up are made, with a pause before each repeat: about 200 ms and a
    // raised window first, then a second and a warning to the player. If the last round fails too,
    // the game goes on in silence.
    if (set_up_system()) return;
    sleep(100);
    if (main_window && main_window->window) main_window->window->raise();
    sleep(100);
    if (set_up_system()) return;
    sleep(1000);
    show_warning("Audio system was not initialized correctly. Error Code: %d", 0);
    sleep(10);
    if (set_up_system()) return;
    use_silent_system();
}

void qorSound_manager::use_silent_system() {
    // A null system that was never initialised, so every call fails quietly.
    if (owned_system_) {
        owned_system_ = std::make_unique<platform::Null_sound_system>();
        // The assignment above destroyed the old system, so system_ must be moved to the new one.
        // A system from use_system is not owned and is left in place.
        system_ = owned_system_.get();
    }
}

// info_out is written only on success. Any failure, a missing system included, gives -1 and the
// same log line.
int qorSound_manager::load_sample(const char* path, bool positional, platform::Sound_info* info_out) {
    platform::Sound_info info;
    std::string error;
    const int index = system_ ? system_->load_sample(path, positional, info, error) : -1;
    if (index >= 0 && info_out) *info_out = info;
    if (index < 0) {
        char line[max_message_length + 1];
        format_text(line, sizeof line, "Sound file could not be found: %s\n", path);
        Engine_log.write_c_string(line);
    }
    return index;
}

void qorSound_manager::set_listener(const qorFrame& frame) {
    if (config.disable_sound) return;
    // Stored even when there is no system, because play measures distances from it.
    listener = frame;
    if (!system_) return;
    const float position[3] = {frame.o.x, frame.o.y, frame.o.z};
    // The frame's z axis points backwards, so forward is its negative.
    const float forward[3] = {-frame.z_axis.x, -frame.z_axis.y, -frame.z_axis.z};
    const float up[3] = {frame.y_axis.x, frame.y_axis.y, frame.y_axis.z};
    system_->set_listener(position, forward, up);
}

void qorSound_manager::set_channel_position(int channel, const qorVector& position) {
    if (!system_) return;
    const float at[3] = {position.x, position.y, position.z};
    system_->set_position(channel, at);
}

void qorSound_manager::stop_channel(int channel) {
    if (!system_) return;
    std::lock_guard<std::recursive_mutex> guard(lock);
    system_->stop(channel);
}

// With all false only looping sounds are stopped and one-shots run out by themselves. The channels
// of the two music streams are passed over; a music stream without a channel holds -1 and matches
// none.
void qorSound_manager::stop_sounds(bool all) {
    if (config.disable_sound) return;
    if (system_) {
        std::lock_guard<std::recursive_mutex> guard(lock);
        for (int c = 0; c < system_->channel_count(); ++c) {
            if (c == music_streams[0].channel || c == music_streams[1].channel) continue;
            if (system_->is_playing(c) && (all || system_->looping(c))) system_->stop(c);
        }
    }
    // Puts the listener back to a default frame until the next set_listener call.
    set_listener(qorFrame{});
}

// Percent of the sound already played: 1500 ms into 6000 ms gives 25. A channel that is not
// playing gives -1.
int qorSound_manager::channel_progress(int channel) {
    if (!system_ || !system_->is_playing(channel)) return -1;
    double length = system_->length_ms(channel);
    // Keeps the division below from dividing by zero.
    if (length < 1.0) length = 1.0;
    return static_cast<int>(system_->position_ms(channel) * 100.0 / length);
}

int qorSound_manager::playing_channel_count() const {
    return system_ ? system_->playing_count() : 0;
}

// Owners call this before their integer goes away, since the system and the pending slots may both
// still hold its address.
void qorSound_manager::detach_channel(std::int32_t* channel_out) {
    if (!channel_out) return;
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (system_)
        for (int c = 0; c < system_->channel_count(); ++c)
            if (system_->user_data(c) == channel_out) {
                // Cleared before the stop, so that the stop cannot pass the owner's pointer to
                // on_channel_end.
                system_->set_user_data(c, nullptr);
                system_->stop(c);
            }
    // A stream that is still opening keeps its slot and can start later, only without an owner to
    // tell.
    for (Sound_play_request& r : pending_requests)
        if (r.channel_out == channel_out) r.channel_out = nullptr;
    *channel_out = -1;
}

// Applies the request to a channel that the system has just given out. Both callers hold the lock,
// have a valid channel and have already written it to channel_out. Position, volume and pitch are
// set first and the pause is lifted last, so nothing is heard with settings left from before.
void qorSound_manager::start_channel(int channel, const Sound_play_request& request,
                                     const qorSound_entry& entry) {
    platform::Sound_system& system = *system_;
    const bool positional = !(request.flags & sound_2d);
    system.set_mode(channel, positional, (request.flags & sound_looping) != 0);
    if (positional) {
        const float at[3] = {request.position.x, request.position.y, request.position.z};
        system.set_position(channel, at);
    }
    // The four bits are fifteenths of the configured volume: 5 gives a third of it, 15 all of it,
    // and 0 stands for 10, two thirds.
    int volume = static_cast<int>((request.flags >> sound_volume_shift) & 0xF);
    if (volume == 0) volume = 10;
    system.set_volume(channel, static_cast<float>(volume) / 15.0f * config.sound_volume);
    // For a stream, length_samples is known only because update_pending_streams fills it in just
    // before this call.
    if (request.flags & sound_random_start)
        system.set_sample_position(channel, random_int(entry.length_samples));
    // Pitch is a factor on the sample's own rate: 22050 with a pitch of 1.2 plays at 26460.
    // Streams ignore it and keep their own rate.
    if (request.pitch != 1.0f && !config.disable_frequency_variation && !(request.flags & sound_streamed))
        system.set_frequency(channel, entry.default_frequency * request.pitch);
    system.set_priority(channel, request.priority);
    // This is the pointer that on_channel_end receives when the sound is over; it is null if the
    // caller gave none.
    system.set_user_data(channel, request.channel_out);
    system.set_paused(channel, false);
}

bool qorSound_manager::queue_stream(const Sound_play_request& request, const qorSound_entry& entry) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    // The owner has no channel while the stream opens. The real number is written by
    // update_pending_streams.
    if (request.channel_out) *request.channel_out = -1;
    for (int slot = 0; slot < pending_stream_count; ++slot) {
        if (pending_streams[slot] >= 0) continue;
        // Opened only once a free slot is found, so no stream is left open without a slot to track
        // it. If opening fails, the slot stays free.
        const int stream =
            system_ ? system_->open_stream(entry.file.c_str(), (request.flags & sound_looping) != 0) : -1;
        if (stream < 0) return false;
        pending_streams[slot] = stream;
        // A copy, so the caller's request may go out of scope; the pointer inside it is still the
        // owner's.
        pending_requests[slot] = request;
        return true;
    }
    return false;
}

// Starts each queued stream that has finished opening and frees its slot, whether it could be
// played or not. The system is used without a test because update, its caller, returns early when
// there is none.
void qorSound_manager::update_pending_streams() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (int slot = 0; slot < pending_stream_count; ++slot) {
        const int stream = pending_streams[slot];
        if (stream < 0) continue;
        const platform::Open_state state = system_->stream_state(stream);
        // Looked at again on the next round.
        if (state == platform::Open_state::loading) continue;
        Sound_play_request& r = pending_requests[slot];
        // The entries may have been cleared or read anew while the stream was opening, so the
        // stored id is checked again.
        const bool valid_id = r.sound_id >= 0 && r.sound_id < static_cast<int>(entries.size());
        int channel = -1;
        // A stream that failed to open frees its slot too, or the slots would run out.
        if (state == platform::Open_state::ready && valid_id)
            channel = system_->play_stream(stream, sound_default_priority(r.flags), true, true);
        if (channel < 0) {
            if (r.channel_out) *r.channel_out = -1;
            // Without a channel nothing else will use the stream, so it is handed back here.
            system_->release_stream(stream);
        } else {
            if (r.channel_out) *r.channel_out = channel;
            qorSound_entry& entry = entries[static_cast<std::size_t>(r.sound_id)];
            const platform::Sound_info info = system_->stream_info(stream);
            // add_sound_entry stores only the path of a stream, so its rate and length become
            // known here. They must be in the entry before start_channel, which picks a random
            // start from the length.
            entry.default_frequency = info.frequency;
            entry.length_samples =
                static_cast<std::int32_t>(std::min<std::int64_t>(info.length_samples, INT32_MAX));
            entry.length_seconds =
                info.frequency > 0.0f ? static_cast<float>(info.length_samples) / info.frequency : 0.0f;
            start_channel(channel, r, entry);
        }
        pending_streams[slot] = -1;
        // Drops the owner's pointer, which the slot no longer needs.
        r.init(0);
    }
}

// Music choice and waiting streams are handled only when the timer passes 0.5, so a stream may
// start a little after it has opened. The music volume and the system itself are stepped on every
// call.
void qorSound_manager::update() {
    if (config.disable_sound || !system_) return;
    if (update_timer.get_elapsed_time() > 0.5f) {
        if (!config.disable_music) music_step();
        update_pending_streams();
        update_timer.restart();
    }
    if (!config.disable_music) music_volume_step();
    // Held because the system's update may report ended channels, which write to their owners'
    // integers.
    std::lock_guard<std::recursive_mutex> guard(lock);
    system_->update();
}

// Closes the output but keeps the system object, so a later init can set it up again. The stream
// handles belonged to the closed output, so the slots and music streams are emptied with it.
void qorSound_manager::close() {
    if (!system_) return;
    std::lock_guard<std::recursive_mutex> guard(lock);
    system_->close();
    for (int& s : pending_streams)
        s = -1;
    for (Music_stream& m : music_streams)
        m = Music_stream{};
}

// The order matters: close needs system_, and system_ is cleared before the owned object is
// destroyed. It may run twice, as when reset is followed by the destructor; the second close finds
// no system and returns.
void qorSound_manager::destroy() {
    close();
    // The log may be gone by the time the system's destructor runs at exit.
    platform::set_sound_library_output(nullptr);
    entries.clear();
    clear_tracks();
    system_ = nullptr;
    owned_system_.reset();
}

void qorSound_manager::reset() {
    destroy();
    null_system = false;
    listener = qorFrame{};
    update_timer = qorTimer(application_clock);
    reset_music();
    for (int& s : pending_streams)
        s = -1;
}

// The entry is added before anything can fail, so a missing file still takes up its index and the
// sample numbers in sounds.txt stay right. Such an entry has no sample and an empty file, and
// playing it only gives -1.
void qorSound_manager::add_sound_entry(qorIO_Stream& stream, const char* module_folder) {
    entries.emplace_back();
    qorSound_entry& entry = entries.back();
    qorString name;
    stream.read_string(name);
    std::uint32_t flags = 0;
    stream.read_uint(flags);
    entry.flags = flags;
    entry.file = name;
    const char* language = current_language_code.c_str();
    char candidates[4][1024];
    // The first file that exists wins: the module's own in the current language, the module's own,
    // then the shared Sounds folder in the same order. For "hit.ogg" in language "de" the first
    // place is Sounds/languages/de/hit.ogg under the module folder.
    format_text(candidates[0], sizeof candidates[0], "%sSounds/languages/%s/%s", module_folder, language,
                name.c_str());
    format_text(candidates[1], sizeof candidates[1], "%sSounds/%s", module_folder, name.c_str());
    format_text(candidates[2], sizeof candidates[2], "Sounds/languages/%s/%s", language, name.c_str());
    format_text(candidates[3], sizeof candidates[3], "Sounds/%s", name.c_str());
    std::string found;
    for (const char* candidate : candidates) {
        const std::string path = platform::resolve_path(candidate);
        if (file_exists(path)) {
            found = path;
            break;
        }
    }
    // The name and flags have been read by now, so leaving here keeps the stream at the next
    // record. With sound off no file is loaded and no warning is logged.
    if (found.empty() || config.disable_sound) {
        if (!config.disable_sound) {
            char line[max_message_length + 1];
            format_text(line, sizeof line, "Sound file could not be found: %s\n", name.c_str());
            Engine_log.write_c_string(line);
        }
        entry.file = "";
        return;
    }
    // A streamed sound is not loaded here; only its path is kept, and queue_stream opens it each
    // time it is played.
    if (flags & sound_streamed) {
        entry.file = found.c_str();
        return;
    }
    platform::Sound_info info;
    // Whether a sample is loaded as 3D depends on the entry's flags alone, since no request exists
    // yet.
    entry.sound_index = load_sample(found.c_str(), !(flags & sound_2d), &info);
    if (entry.sound_index < 0) return;
    entry.default_frequency = info.frequency;
    // The system counts in 64 bits and the entry in 32, so a very long sound is cut to the largest
    // value that fits.
    entry.length_samples = static_cast<std::int32_t>(std::min<std::int64_t>(info.length_samples, INT32_MAX));
    entry.length_seconds =
        info.frequency > 0.0f ? static_cast<float>(info.length_samples) / info.frequency : 0.0f;
}

void init_sound() {
    sound_manager.init();
}

// The frame time goes unused; update keeps its own timer.
void sound_update(float) {
    sound_manager.update();
}

void close_sound() {
    sound_manager.close();
}

void check_sound_file_count(const qorIO_Stream& stream, std::uint32_t count, int tokens_each,
                            const char* what, const char* file, const char* sound) {
    const long long left = stream.buffer.length() - stream.buffer.cursor;
    // A token takes a character and a blank; the file's last one may go without.
    const long long least = static_cast<long long>(count) * tokens_each * 2 - 1;
    // Three samples of two tokens need at least 3 x 2 x 2 - 1 = 11 bytes, so with 10 left the
    // count is refused. The product is taken in 64 bits and cannot overflow for the small token
    // counts in use. A count of 0 fits any file, even one with nothing left.
    if (count > 0 && least > left)
        fatal_error("Invalid count of %s in file %s%s%s: %u cannot fit in the %lld bytes left", what, file,
                    sound ? ", sound " : "", sound ? sound : "", count, left);
}
