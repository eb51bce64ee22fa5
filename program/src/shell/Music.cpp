// Music of the sound manager: tracks of music.txt, the half-second choice of what plays, fades and cues.
#include "platform/sound/Sound.h"
#include "platform/system/Path_resolver.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Sound_manager.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorError.h"
#include "qor/core/qorIO_Stream.h"

#include <algorithm>
#include <filesystem>

namespace {

// Used twice: for fading out the main track and for lowering it under a cue.
constexpr float fade_seconds = 5.0f;
// At or below this volume no new track or cue is started; what already plays goes on.
constexpr float music_audible = 0.02f;

// Read from the application clock, the same scale as Music_track::last_started, so the two can be
// subtracted.
float clock_seconds() {
    return static_cast<float>(Clocks[application_clock]) / static_cast<float>(ticks_per_unit);
}

// One shared situation bit is enough. A culture of 0 sets no condition, so any track passes that
// half of the test.
bool continues(const Music_track& t, std::uint32_t situation, std::uint32_t culture) {
    return (situation & t.continue_flags) && (!culture || (culture & t.continue_cultures));
}

bool starts(const Music_track& t, std::uint32_t situation, std::uint32_t culture) {
    return (situation & t.start_flags) && (!culture || (culture & t.start_cultures));
}

} // namespace

void qorSound_manager::clear_tracks() {
    tracks.clear();
    music_track_count = 0;
}

// Reads one line of music.txt: the file name, the start word, then the continue word. The order of
// the reads is the file's format. module_folder must end in a separator, because "Music" is joined
// straight onto it.
void qorSound_manager::add_music_track(qorIO_Stream& stream, const char* module_folder) {
    tracks.emplace_back();
    Music_track& track = tracks.back();
    qorString name;
    stream.read_string(name);
    char path[1024];
    format_text(path, sizeof path, "%sMusic\\%s", module_folder, name.c_str());
    std::string resolved = platform::resolve_path(path);
    std::error_code error;
    // The module's own file wins over the program's Music folder. The second path is not tested
    // here, so a file missing from both shows up when handle_unopened finds the open has failed.
    if (!std::filesystem::is_regular_file(resolved, error)) {
        format_text(path, sizeof path, "Music\\%s", name.c_str());
        resolved = platform::resolve_path(path);
    }
    track.file = resolved.c_str();
    std::uint32_t continue_word = 0;
    stream.read_uint(track.start_flags);
    stream.read_uint(continue_word);
    // Whatever may start a track may also keep it going. Start 0x41 with continue word 0x02 gives
    // continue_flags 0x43, start_cultures 0x01 and continue_cultures 0x03; a start word of 0x40
    // names no culture, so both masks become 0x3F.
    track.continue_flags = track.start_flags | continue_word;
    track.start_cultures = track.start_flags & track_culture_mask;
    if (track.start_cultures == 0) track.start_cultures = track_culture_mask;
    track.continue_cultures = (track.continue_flags & track_culture_mask) | track.start_cultures;
    music_track_count = static_cast<std::int32_t>(tracks.size());
}

// Leaves the request for music_step; a later call replaces an earlier one. Mode 2 cuts off the
// playing track, mode 1 fades it out, and mode 0 waits until the main stream is free. An
// uninterruptible track is left to finish in each case.
void qorSound_manager::request_track(int track, int mode) {
    requested_track = track;
    request_mode = mode;
}

// The caller has checked that track is a valid index. The stream only begins to open here: channel
// stays -1 until handle_unopened finds it ready and plays it.
void qorSound_manager::start_track(int track, int stream) {
    Music_stream& s = music_streams[stream];
    if (s.stream >= 0 && system_) system_->release_stream(s.stream);
    s.track = track;
    const Music_track& t = tracks[static_cast<std::size_t>(track)];
    s.stream = system_ ? system_->open_stream(t.file.c_str(), (t.start_flags & track_loops) != 0) : -1;
    s.active = true;
    s.channel = -1;
    // A new main track must not inherit the fade of the one it replaces, or music_volume_step
    // would release it.
    if (stream == 0) fading = false;
    tracks[static_cast<std::size_t>(track)].last_started = clock_seconds();
}

// Leaves s.track as it was: music_step reads it afterwards as the track played last, so as not to
// draw it again at once.
void qorSound_manager::release_music_stream(int stream) {
    Music_stream& s = music_streams[stream];
    if (s.stream >= 0 && system_) system_->release_stream(s.stream);
    s.stream = -1;
    s.active = false;
    s.channel = -1;
}

void qorSound_manager::release_music() {
    release_music_stream(0);
    release_music_stream(1);
}

// Forgets the stream handles without handing them back to the sound system; release_music is the
// call that does that.
void qorSound_manager::reset_music() {
    for (Music_stream& s : music_streams)
        s = Music_stream{};
    fading = false;
    music_situation = 0;
    music_culture = 0;
    pick_next = false;
    requested_track = -1;
    request_mode = 0;
    requested_cue = -1;
    // The lock is for pending_requests; the music fields above are set without it.
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (Sound_play_request& r : pending_requests)
        r.init(0);
}

// A stream without a channel: still opening, failed, or ready to play. True when it now plays.
void qorSound_manager::handle_unopened(Music_stream& s) {
    // A negative handle, from an open that was refused at once, takes the same path as a failed
    // one.
    const platform::Open_state state =
        s.stream >= 0 ? system_->stream_state(s.stream) : platform::Open_state::error;
    // Opening takes the worker a moment; only an open that failed ends the track.
    if (state == platform::Open_state::loading) return;
    if (state != platform::Open_state::ready) {
        Music_track* track = s.track >= 0 && s.track < static_cast<int>(tracks.size())
                                 ? &tracks[static_cast<std::size_t>(s.track)]
                                 : nullptr;
        // music_step may draw the same broken track again and again, so its failure is logged once
        // until the tracks are read anew.
        if (track && !track->failure_logged) {
            char line[max_message_length + 1];
            format_text(line, sizeof line, "Error: Unable to load %s", track->file.c_str());
            Engine_log.write_c_string(line);
            track->failure_logged = true;
        }
        const int track_index = s.track;
        // The stream number is the distance of s from the start of music_streams, so s must be an
        // element of that array.
        release_music_stream(static_cast<int>(&s - music_streams));
        s.track = track_index;
        return;
    }
    // If no channel is given the stream stays ready with channel -1, and the next music_step tries
    // again.
    s.channel = system_->play_stream(s.stream, 0, false, false);
    if (s.channel >= 0) system_->set_protected(s.channel, true);
}

// Handles the main stream, then the choice of a new track, then the cue. A main stream released in
// the first part can be replaced by the second within the same step.
void qorSound_manager::music_step() {
    if (!system_) return;
    Music_stream& main = music_streams[0];
    const std::size_t track_count = tracks.size();
    if (main.active) {
        if (main.channel < 0) {
            handle_unopened(main);
        } else {
            // Without this, a request for the track already playing would cut or fade it just to
            // start it again. A mode 0 request is kept and plays the track once more after it
            // ends.
            if (requested_track == main.track && request_mode > 0) requested_track = -1;
            const bool uninterruptible =
                main.track >= 0 && static_cast<std::size_t>(main.track) < track_count &&
                (tracks[static_cast<std::size_t>(main.track)].start_flags & track_uninterruptible);
            if (!system_->is_playing(main.channel)) {
                release_music_stream(0);
            } else if (!uninterruptible) {
                const Music_track* t = main.track >= 0 && static_cast<std::size_t>(main.track) < track_count
                                           ? &tracks[main.track]
                                           : nullptr;
                if (requested_track >= 0 && request_mode == 2) {
                    // A fade begins when the track's index is no longer valid, when the situation
                    // is 0 or not among its continue flags, when the culture does not fit, or on a
                    // mode 1 request. The test for fading keeps the timer from being restarted at
                    // each step.
                    release_music_stream(0);
                } else if (!fading && (!t || music_situation == 0 || !(music_situation & t->continue_flags) ||
                                       (music_culture && !(music_culture & t->continue_cultures)) ||
                                       (requested_track >= 0 && request_mode == 1))) {
                    fade_timer.restart();
                    fading = true;
                    // Makes the next choice certain, instead of leaving it to the one-in-a-hundred
                    // chance below.
                    pick_next = true;
                }
            }
        }
    }
    if (!main.active && config.music_volume > music_audible) {
        int chosen = -1;
        bool requested = false;
        if (requested_track >= 0) {
            if (static_cast<std::size_t>(requested_track) < track_count) {
                chosen = requested_track;
                requested = true;
            }
            // The request is used up even when its index is out of range; then nothing is chosen
            // in this step.
            requested_track = -1;
        } else if (music_situation != 0) {
            const int last = main.track;
            int continuing = -1;
            if (last >= 0 && static_cast<std::size_t>(last) < track_count &&
                continues(tracks[last], music_situation, music_culture))
                continuing = last;
            const float now = clock_seconds();
            float total = 0.0f;
            // Each track that may start weighs 501 plus the seconds since it last started, so long
            // unheard ones are favoured. Starts 100 and 500 seconds ago weigh 601 and 1001, total
            // 1602; a draw of 0.5 gives 801, which passes the first and picks the second. The last
            // track is left out.
            for (std::size_t i = 0; i < track_count; ++i)
                if (static_cast<int>(i) != last && starts(tracks[i], music_situation, music_culture))
                    total += (now + 1.0f) - tracks[i].last_started + 500.0f;
            // The last track is the fallback, taken when no other one may start.
            chosen = continuing;
            if (total > 0.0f) {
                const float r = random_float() * total;
                float sum = 0.0f;
                for (std::size_t i = 0; i < track_count; ++i) {
                    if (static_cast<int>(i) == last || !starts(tracks[i], music_situation, music_culture))
                        continue;
                    sum += (now + 1.0f) - tracks[i].last_started + 500.0f;
                    if (r - sum < 0.0f) {
                        chosen = static_cast<int>(i);
                        break;
                    }
                }
            }
        }
        // Unless requested, due after a fade or marked to start at once, a track begins with a
        // chance of 1 in 100 per step, which leaves pauses of about 100 steps on average.
        if (chosen >= 0 && (requested || pick_next || (tracks[chosen].start_flags & track_starts_at_once) ||
                            random_float() < 0.01f)) {
            start_track(chosen, 0);
            pick_next = false;
            // With the situation cleared, nothing follows this track by itself until a situation
            // is set again or a track is requested.
            if (tracks[chosen].start_flags & track_uninterruptible) music_situation = 0;
        }
    }
    Music_stream& cue = music_streams[1];
    if (cue.active) {
        if (cue.channel < 0) {
            handle_unopened(cue);
            // Counted from the moment the cue is heard, so the time its file takes to open does
            // not lower the main track.
            if (cue.channel >= 0) cue_timer.restart();
        } else if (!system_->is_playing(cue.channel) ||
                   system_->position_ms(cue.channel) >= system_->length_ms(cue.channel)) {
            release_music_stream(1);
        }
    } else if (requested_cue >= 0 && static_cast<std::size_t>(requested_cue) < track_count &&
               config.music_volume > music_audible) {
        start_track(requested_cue, 1);
    }
    // A cue request lasts one step: it is dropped if a cue is still open, even one ending in this
    // step, or if the volume is too low.
    requested_cue = -1;
}

// Works out the main track's volume from the setting, the fade and the cue. At volume 0.8, two
// seconds into a fade, it is 0.8 * (1 - 2/5) = 0.48; a cue that began one second ago lowers that
// by a further fifth to 0.384.
void qorSound_manager::music_volume_step() {
    if (!system_) return;
    float v = config.music_volume;
    Music_stream& main = music_streams[0];
    if (fading) {
        const float t = fade_timer.get_elapsed_time();
        if (t > fade_seconds) {
            v = 0.0f;
            // The release sets the channel to -1, so the volume call at the end is skipped, and
            // the next music_step finds the main stream free.
            release_music_stream(0);
            fading = false;
        } else {
            v = (1.0f - std::min(t / fade_seconds, 1.0f)) * v;
        }
    }
    const Music_stream& cue = music_streams[1];
    const bool cue_playing = cue.channel >= 0 && system_->is_playing(cue.channel);
    if (cue_playing) {
        system_->set_volume(cue.channel, config.music_volume);
        const float t = cue_timer.get_elapsed_time();
        v *= 1.0f - std::min(t / fade_seconds, 1.0f);
        // Once the cue has silenced the main track, the cleared situation makes music_step fade it
        // out, unless it is uninterruptible, and keeps a new one from being drawn.
        if (t > fade_seconds) music_situation = 0;
    }
    if (main.channel >= 0 && (system_->volume(main.channel) != v || cue_playing))
        system_->set_volume(main.channel, v);
}

void read_music_tracks(qorIO_Stream& stream, const char* module_folder) {
    stream.expect_number("count of tracks");
    std::uint32_t count = 0;
    stream.read_uint(count);
    const long long left = stream.buffer.length() - stream.buffer.cursor;
    // Takes six bytes as the least a track needs, less one at the end: 3 tracks need 17 bytes.
    // Widening the count first keeps a huge one from wrapping round and passing.
    if (count > 0 && static_cast<long long>(count) * 6 - 1 > left)
        fatal_error("Invalid count of tracks in file %s: %u cannot fit in the %lld bytes left",
                    stream.file_name.c_str(), count, left);
    // The streams refer to tracks by index, so they are let go before the list is emptied.
    sound_manager.release_music();
    sound_manager.clear_tracks();
    for (std::uint32_t i = 0; i < count; ++i)
        sound_manager.add_music_track(stream, module_folder);
}

void load_module_music(const char* module_folder) {
    // Returns before the file is looked for, so a missing music.txt is an error only when music is
    // wanted.
    if (config.disable_music || config.disable_sound) return;
    Engine_log.write_c_string("Loading Music...\n");
    qorInput_text_file_stream stream;
    const std::string path = platform::resolve_path(std::string(module_folder) + "music.txt");
    if (!stream.open(path.c_str())) fatal_error("Unable to find module music file %s", path.c_str());
    qorRead_record file_scope(stream, nullptr, -1); // a fatal error names the file
    read_music_tracks(stream, module_folder);
}
