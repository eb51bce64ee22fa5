// Arbitrary bytes as sound input: the first byte picks the sample loader (libsndfile through our
// virtual I/O, whole and chunked as streams read), the sounds.txt reader or the music.txt reader.
// Whatever a reader accepts must leave tables that play without reading outside them.
#include "fuzz/fuzz_support.h"
#include "platform/sound/Sound_file.h"
#include "program/src/shell/Sound_kind_table.h"
#include "program/src/shell/Sound_manager.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorIO_Stream.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

const char* const accepted[] = {
    "Unexpected End of File while reading file",
    "Invalid count of",
    "Invalid version", // of sounds.txt's header
    "more than 32 samples per sound.",
    "Sample ",
};

// Puts the bytes in the stream's buffer and rewinds it, so reading starts at the first byte. The
// cast to int holds because the entry point refuses inputs over 1 MiB.
struct Text_input : qorIO_text_stream {
    Text_input(const std::uint8_t* data, std::size_t size, const char* name) {
        buffer.append_bytes(data, static_cast<int>(size));
        buffer.rewind();
        file_name = name;
    }
};

void load_sample(const std::uint8_t* data, std::size_t size, bool mono) {
    platform::Sound_decoder decoder;
    platform::Decoded_sound sound;
    std::string error;
    // Bytes that do not open as a sound are an ordinary outcome, not a failed check.
    if (!decoder.open_memory(data, size, error)) return;
    // Checked before decoding, so the limits on rate and channels must hold even for a sound that
    // decode_sound then refuses.
    FUZZ_CHECK(decoder.rate() > 0 && decoder.rate() <= platform::max_sound_rate);
    FUZZ_CHECK(decoder.channels() > 0 && decoder.channels() <= platform::max_sound_channels);
    if (platform::decode_sound(decoder, mono, sound, error)) {
        // The decoder may report more channels, but a decoded sound has one or two, and at least
        // one frame.
        FUZZ_CHECK(sound.channels == 1 || sound.channels == 2);
        FUZZ_CHECK(sound.frame_count() > 0 && sound.frame_count() <= platform::max_sample_frames);
    }
}

void play_every_sound() {
    for (int k = 0; k < sound_kind_table.count; ++k)
        for (int tag = 0; tag < 3; ++tag) {
            Sound_play_request r;
            r.init_at(qorVector{50.0f, 0.0f, 0.0f, 0.0f}, 1.0f);
            // Starts at 0, so the check for -1 below also proves that play wrote to channel_out; a
            // call that left it alone would fail.
            std::int32_t out = 0;
            r.channel_out = &out;
            sound_kind_table.play(k, r, tag);
            FUZZ_CHECK(out == -1);
            // The size is cast to int so that a negative sound_id passes; only an index past the
            // end of entries fails.
            FUZZ_CHECK(r.sound_id < static_cast<int>(sound_manager.entries.size()));
        }
    // These calls have no check of their own: each engine sound code just has to get through
    // whatever table was read.
    for (int code = 0; code < engine_sound_count; ++code) {
        Sound_play_request r;
        r.init(0);
        sound_kind_table.play_engine_sound(code, r, 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool installed = [] {
        accept_fatal_errors(accepted);
        return true;
    }();
    (void)installed;
    // The first byte is the selector, so an empty input has nothing to choose with. A single byte
    // is enough and hands the chosen reader an empty file.
    if (size == 0 || size > (1u << 20)) return 0;
    const int which = data[0] % 4;
    Engine_log.clear();
    try {
        switch (which) {
        case 0:
        case 1:
            load_sample(data + 1, size - 1, which == 1);
            break;
        case 2: {
            Text_input input(data + 1, size - 1, "sounds.txt");
            // The selector's low two bits chose this case and the next two choose the argument: 2
            // gives (2 >> 2) & 3 = 0 and passes 2, while 6 gives 1 and passes 3.
            sound_kind_table.read(input, (data[0] >> 2) & 3 ? 3 : 2, "Modules/Fuzz/");
            play_every_sound();
            break;
        }
        case 3: {
            Text_input input(data + 1, size - 1, "music.txt");
            read_music_tracks(input, "Modules/Fuzz/");
            // Each track needs at least one start culture, and its continue cultures must include
            // all of them: start 0101 with continue 0111 passes, with continue 0011 it fails.
            for (const Music_track& t : sound_manager.tracks)
                FUZZ_CHECK(t.start_cultures != 0 &&
                           (t.continue_cultures & t.start_cultures) == t.start_cultures);
            break;
        }
        }
    } catch (const Fuzz_input_rejected&) {
    }
    return 0;
}
