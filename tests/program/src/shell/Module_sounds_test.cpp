/*
 * Turns the text of a sounds file into entries of sound_manager and kinds of sound_kind_table,
 * then plays those kinds and checks which sample is heard and how far away. The text holds a count
 * of files with their flags, then a count of sounds whose samples are indices into those files.
 * Playing goes from a kind to its far variant if needed, then to a sample that suits the tag; the
 * outcome comes back in the request's sound_id and channel_out. Sample files have to be written
 * before the text is read, because reading looks them up. Log counts add up within a test.
 */
#include "Sound_fixture.h"
#include "platform/sound/Sound_file.h"
#include "platform/system/Path_resolver.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Sound_kind_table.h"
#include "qor/core/Localisation.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorIO_Stream.h"
#include "tests/support/test_support.h"

#include <cmath>
#include <set>

namespace {

// A sounds file held in memory. The buffer is rewound after the words are appended so that reading
// starts at the first of them, and file_name is what the fatal messages below quote as
// "sounds.txt".
struct Text : qorIO_text_stream {
    explicit Text(const std::string& words) {
        buffer.append_bytes(words.data(), static_cast<int>(words.size()));
        buffer.rewind();
        file_name = "sounds.txt";
    }
};

// The names of every engine code but one, each a sound of one sample.
std::string every_code_but(const char* missing) {
    std::string sounds;
    int n = 0;
    for (const char* name : engine_sound_names)
        if (std::string(name) != missing) {
            // In version 3 form: flags 0, one sample, which is file 0 with tag 0. The caller's
            // text must therefore list at least one file before this.
            sounds += std::string(name) + " 0 1 0 0 ";
            ++n;
        }
    // The count has to stand before the sounds but is known only after the loop, so it is put in
    // front here.
    return std::to_string(n) + " " + sounds;
}

// The length of the position itself, so it is the distance to a listener at the origin.
float distance_to_listener(const Sound_play_request& r) {
    return std::sqrt(r.position.x * r.position.x + r.position.y * r.position.y + r.position.z * r.position.z);
}

} // namespace

TEST_F(Sound_test, VersionTwoFilesHaveNoTagsAndMissingFilesAreNamed) {
    // Version 2 gives a sample as a bare index: snd_one has flags 5 and two samples, 0 and 1.
    // Taken as the index and tag pairs of version 3, the same "0 1" would be one sample with tag
    // 1.
    Text text("2 a.wav 1 b.wav 8 2 snd_one 5 2 0 1 snd_two 0 0 ");
    sound_kind_table.read(text, 2, "Modules/Test/");
    ASSERT_EQ(sound_kind_table.count, 2);
    const Sound_kind& one = sound_kind_table.kinds[0];
    EXPECT_EQ(one.name, "snd_one");
    EXPECT_EQ(one.flags, 5u);
    EXPECT_EQ(one.sample_count, 2);
    EXPECT_EQ(one.samples[1], 1);
    EXPECT_EQ(one.tags[1], 0);
    EXPECT_EQ(sound_kind_table.kinds[1].sample_count, 0);
    ASSERT_EQ(sound_manager.entries.size(), 2u);
    EXPECT_EQ(sound_manager.entries[1].flags, 8u);
    // A file that isn't found still takes its place in the entries, with an empty name, so index 1
    // goes on meaning b.wav for the sounds that use it.
    EXPECT_TRUE(sound_manager.entries[1].file.is_empty());
    EXPECT_EQ(count_in_log("Sound file could not be found: a.wav"), 1);
    EXPECT_EQ(count_in_log("Sound file could not be found: b.wav"), 1);
}

TEST_F(Sound_test, BadCountsAndIndicesAreFatalNamingTheFileAndTheSound) {
    // One sample above the limit of 32. All 33 index and tag pairs are really there, so the limit
    // is what stops the reading and not a text that ends too soon.
    std::string many = "1 a.wav 0 1 snd_many 0 33";
    for (int i = 0; i < 33; ++i)
        many += " 0 0";
    // Each message is the start of the expected error. With one file listed the only valid index
    // is 0, hence "(0-0)"; snd_short promises 9 samples where a single pair follows.
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {many, "more than 32 samples per sound."},
        {"1 a.wav 0 1 snd_far 0 1 4 0", "Sample 4 of sound snd_far in file sounds.txt is out of range (0-0)"},
        {"1 a.wav 0 1 snd_neg 0 1 -1 0",
         "Sample -1 of sound snd_neg in file sounds.txt is out of range (0-0)"},
        {"1 a.wav 0 1 snd_short 0 9 0 0",
         "Invalid count of samples in file sounds.txt, sound snd_short: 9 cannot fit"},
        {"4000000000 a.wav 0", "Invalid count of samples in file sounds.txt: 4000000000 cannot fit"},
        {"0 70000 x 0 0", "Invalid count of sounds in file sounds.txt: 70000 cannot fit"},
    };
    for (const auto& c : cases) {
        Text text(c.text);
        try {
            sound_kind_table.read(text, 3, "Modules/Test/");
            // Reached only if the read returned without throwing.
            ADD_FAILURE() << c.text;
        } catch (const Fatal_error_exception& e) {
            // rfind with position 0 matches at the very start alone, so the error may go on after
            // the expected words but not before them.
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
}

TEST_F(Sound_test, AnUnboundEngineCodeWarnsOncePerLoadAndStaysSilent) {
    sine_file("Sounds/a.wav");
    for (int load = 1; load <= 2; ++load) {
        Text text("1 a.wav 1 " + every_code_but("snd_gong"));
        sound_kind_table.read(text, 3, "Modules/Test/");
        // The log isn't emptied between loads, so the count equals the load number. This line
        // counts warnings for any code and the next one those for snd_gong; equal counts mean that
        // no other code was warned about.
        EXPECT_EQ(count_in_log("WARNING: UNABLE TO MAP SOUND CODE: "), load);
        EXPECT_EQ(count_in_log("WARNING: UNABLE TO MAP SOUND CODE: snd_gong\n"), load);
    }
    // The map holds the position of a code's kind in the table, or -1 when the file has no sound
    // of that name. Ranges don't depend on this: the unbound snd_gong still has 30.
    EXPECT_EQ(sound_kind_table.engine_sound_map[snd_gong], -1);
    EXPECT_EQ(sound_kind_table.engine_sound_map[snd_click], 0);
    EXPECT_EQ(sound_kind_table.engine_sound_map[snd_quest_taken], 1);
    EXPECT_FLOAT_EQ(sound_kind_table.engine_sound_range[snd_arrow_hit_body], 70.0f);
    EXPECT_FLOAT_EQ(sound_kind_table.engine_sound_range[snd_player_hit_by_arrow], 100000.0f);
    EXPECT_FLOAT_EQ(sound_kind_table.engine_sound_range[snd_gong], 30.0f);
    // Starts at a value that neither outcome below writes, so a channel_out left untouched would
    // show.
    std::int32_t out = 4;
    Sound_play_request r;
    r.init(0);
    r.channel_out = &out;
    sound_kind_table.play_engine_sound(snd_gong, r, 0);
    EXPECT_EQ(out, -1);
    EXPECT_EQ(null.playing_count(), 0);
    sound_kind_table.play_engine_sound(snd_click, r, 0);
    EXPECT_EQ(out, 0);
    // The bound code has just given channel 0; with sound disabled the same call has to write -1
    // over it.
    config.disable_sound = 1;
    sound_kind_table.play_engine_sound(snd_click, r, 0);
    EXPECT_EQ(out, -1);
}

TEST_F(Sound_test, DistantSoundsWalkToTheirFarVariantsAndArePulledIn) {
    for (const char* f : {"near.wav", "mid.wav", "far.wav"})
        sine_file(std::string("Sounds/") + f);
    // near -> mid (both flagged) -> far; a lone flagged sound at the end of the list stays itself.
    Text text(
        "3 near.wav 0 mid.wav 0 far.wav 0 4 "
        "snd_arrow_pass_by 16777216 1 0 0 snd_mid 16777216 1 1 0 snd_far 0 1 2 0 snd_last 16777216 1 0 0");
    sound_kind_table.read(text, 3, "Modules/Test/");
    // Each step to a far variant multiplies the distance by 0.35. From 40 one step gives 14, near
    // enough to stay at mid.wav although its kind is flagged too; from 100 the first step gives
    // 35, still too far, and the second 12.25. Sound 3 has no kind after it, so it keeps both its
    // sample and its 100.
    const struct {
        int sound;
        float distance;
        int entry;
        float heard_at;
    } cases[] = {
        {0, 10.0f, 0, 10.0f},
        {0, 40.0f, 1, 14.0f},
        {0, 100.0f, 2, 100.0f * 0.35f * 0.35f},
        {3, 100.0f, 0, 100.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        Sound_play_request r;
        r.init_at(qorVector{0.0f, c.distance, 0.0f, 0.0f}, 1.0f);
        sound_kind_table.play(c.sound, r, 0);
        // After play, sound_id is the index of the sample's entry, no longer that of the kind.
        EXPECT_EQ(r.sound_id, c.entry);
        EXPECT_NEAR(distance_to_listener(r), c.heard_at, 1e-3);
    }
}

TEST_F(Sound_test, ATagPicksAmongUntaggedSamplesAndThatTag) {
    for (const char* f : {"t0.wav", "t2.wav", "t3.wav"})
        sine_file(std::string("Sounds/") + f);
    // Sample 0 has tag 0, sample 1 tag 258 and sample 2 tag 3. 258 is 0x102, whose low byte is 2,
    // so a request for tag 2 may take samples 0 and 1, while a request for tag 0 may take all
    // three.
    Text text("3 t0.wav 1 t2.wav 1 t3.wav 1 1 snd_tagged 0 3 0 0 1 258 2 3");
    sound_kind_table.read(text, 3, "Modules/Test/");
    std::set<int> with_tag, without;
    // A fixed seed makes the draws repeatable; sixty rounds give every allowed sample room to turn
    // up.
    Random_seed = 99;
    for (int i = 0; i < 60; ++i) {
        Sound_play_request r;
        r.init(0);
        sound_kind_table.play(0, r, 2);
        with_tag.insert(r.sound_id);
        Sound_play_request any;
        any.init(0);
        sound_kind_table.play(0, any, 0);
        without.insert(any.sound_id);
        sound_manager.stop_sounds(true);
    }
    EXPECT_EQ(with_tag, (std::set<int>{0, 1})) << "the tag's low byte counts";
    EXPECT_EQ(without, (std::set<int>{0, 1, 2}));
    Sound_play_request none;
    none.init(0);
    sound_kind_table.play(0, none, 7);
    EXPECT_EQ(none.sound_id, 0) << "only untagged samples match tag 7";
}

TEST_F(Sound_test, SampleFilesAreSearchedInTheFourPlacesInOrder) {
    current_language_code = "de";
    const char* const places[] = {
        "Modules/Test/Sounds/languages/de/x.wav",
        "Modules/Test/Sounds/x.wav",
        "Sounds/languages/de/x.wav",
        "Sounds/x.wav",
    };
    for (const char* place : places)
        sine_file(place);
    // All four files exist at first. Each round finds the foremost one left and removes it, so the
    // next place in the list is the one expected in the next round.
    for (const char* place : places) {
        SCOPED_TRACE(place);
        // The files change between rounds, and a path remembered from before a removal would hide
        // the change.
        platform::clear_path_cache();
        null.sample_paths.clear();
        const int entry = add_entry("x.wav", 0);
        ASSERT_GE(sound_manager.entries[static_cast<std::size_t>(entry)].sound_index, 0);
        ASSERT_EQ(null.sample_paths.size(), 1u);
        EXPECT_EQ(null.sample_paths[0], place);
        std::filesystem::remove(folder + place);
    }
    platform::clear_path_cache();
    EXPECT_EQ(sound_manager.entries[static_cast<std::size_t>(add_entry("x.wav", 0))].sound_index, -1);
    EXPECT_EQ(count_in_log("Sound file could not be found: x.wav"), 1);
}

TEST_F(Sound_test, CorruptSampleFilesWarnAndStaySilent) {
    std::filesystem::create_directories(folder + "Sounds");
    write_file(folder + "Sounds/bad.wav", "RIFF\x10\0\0\0WAVEfmt garbage");
    const int entry = add_entry("bad.wav", 0);
    EXPECT_EQ(sound_manager.entries[static_cast<std::size_t>(entry)].sound_index, -1);
    // The file was found but couldn't be loaded, so the message gives its path with the folder,
    // where a file that is absent is logged by its bare name.
    EXPECT_EQ(count_in_log("Sound file could not be found: Sounds/bad.wav"), 1);
    std::int32_t out = 5;
    Sound_play_request r;
    r.init(0);
    r.channel_out = &out;
    sound_manager.get_entry(entry).play(r);
    EXPECT_EQ(out, -1);
}

TEST_F(Sound_test, TheBundledModuleBindsEveryCodeAndEveryFileDecodes) {
    for (const char* entry : {"Modules", "Sounds", "Music"}) {
        const std::string from = std::string(entry) == "Modules"
                                     ? std::string(SORV_DATA_DIR) + "/Modules"
                                     : std::string(SORV_GENERATED_DIR) + "/" + entry;
        // Links the real folders into the test's own one, so that the relative paths of the module
        // resolve there. This has to come before the loading.
        std::filesystem::create_directory_symlink(from, folder + entry);
    }
    ASSERT_TRUE(load_module_sounds("Modules/Duzeza/"));
    load_module_music("Modules/Duzeza/");
    EXPECT_EQ(log_text().find("WARNING"), std::string::npos) << log_text();
    EXPECT_EQ(log_text().find("could not be found"), std::string::npos) << log_text();
    for (int code = 0; code < engine_sound_count; ++code)
        EXPECT_GE(sound_kind_table.engine_sound_map[code], 0) << engine_sound_names[code];
    // Makes sure the module's data uses far variants and tags at all.
    bool far_variant = false, tags = false;
    for (const Sound_kind& kind : sound_kind_table.kinds) {
        far_variant |= (kind.flags & sound_kind_far_variant_next) != 0;
        for (int s = 0; s < kind.sample_count; ++s)
            tags |= kind.tags[s] != 0;
    }
    EXPECT_TRUE(far_variant);
    EXPECT_TRUE(tags);
    std::vector<int> streams;
    for (const qorSound_entry& entry : sound_manager.entries) {
        // A streamed entry has no loaded sample to look at, so it is opened as a stream and
        // checked with the music tracks below; the others must have a sample and a length already.
        if (entry.flags & sound_streamed) {
            ASSERT_FALSE(entry.file.is_empty());
            streams.push_back(null.open_stream(entry.file.c_str(), false));
        } else {
            EXPECT_GE(entry.sound_index, 0) << entry.file.c_str();
            EXPECT_GT(entry.length_seconds, 0.0f);
        }
    }
    ASSERT_EQ(sound_manager.tracks.size(), 3u);
    EXPECT_EQ(music_track_count, 3);
    for (const Music_track& track : sound_manager.tracks)
        streams.push_back(null.open_stream(track.file.c_str(), false));
    for (int s : streams) {
        EXPECT_EQ(null.stream_state(s), platform::Open_state::ready)
            << null.streams[static_cast<std::size_t>(s)].path;
        EXPECT_GT(null.stream_info(s).length_samples, 0);
    }
}
