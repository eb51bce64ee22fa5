#include "Sound_fixture.h"
#include "program/src/shell/Config.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorIO_Stream.h"
#include "tests/support/test_support.h"

namespace {

struct Text : qorIO_text_stream {
    explicit Text(const std::string& words) {
        buffer.append_bytes(words.data(), static_cast<int>(words.size()));
        buffer.rewind();
        file_name = "music.txt";
    }
};

} // namespace

class Music_test : public Sound_test {
  protected:
    // Tracks of `lines` (name flags continue ...); files named *.wav are written as 3-second sines.
    void read_tracks(const std::string& lines) {
        Text text(lines);
        read_music_tracks(text, "Modules/Test/");
    }
    const qorSound_manager::Music_stream& main() const { return sound_manager.music_streams[0]; }
    const qorSound_manager::Music_stream& cue() const { return sound_manager.music_streams[1]; }
    void SetUp() override {
        Sound_test::SetUp();
        sine_file("Music/a.wav", 3.0);
        sine_file("Music/b.wav", 3.0);
        sine_file("Music/c.wav", 3.0);
        advance_clock(1000.0f);
    }
};

TEST_F(Music_test, TrackMasksAndPathsFollowTheFlags) {
    sine_file("Modules/Test/Music/own.wav");
    read_tracks("3 own.wav 4096 8192 a.wav 66 1 MISSING.wav 0 0");
    ASSERT_EQ(music_track_count, 3);
    const Music_track& t = sound_manager.tracks[0];
    EXPECT_EQ(t.continue_flags, 0x3000u);
    EXPECT_EQ(t.start_cultures, 0x3Fu);
    EXPECT_EQ(t.continue_cultures, 0x3Fu);
    EXPECT_EQ(std::string(t.file.c_str()), "Modules/Test/Music/own.wav") << "the module's own folder first";
    const Music_track& u = sound_manager.tracks[1];
    EXPECT_EQ(u.start_cultures, 0x2u);
    EXPECT_EQ(u.continue_cultures, 0x3u);
    EXPECT_EQ(std::string(u.file.c_str()), "Music/a.wav");
    EXPECT_EQ(std::string(sound_manager.tracks[2].file.c_str()), "Music/MISSING.wav");

    Text bad("900000 a.wav 1 1");
    EXPECT_THROW(read_music_tracks(bad, "Modules/Test/"), Fatal_error_exception);
}

TEST_F(Music_test, TheModuleMusicFileIsReadOnlyWithSoundAndMusicOn) {
    config.disable_music = 1;
    load_module_music("Modules/Test/");
    EXPECT_EQ(count_in_log("Loading Music..."), 0);
    config.disable_music = 0;
    try {
        load_module_music("Modules/Test/");
        ADD_FAILURE();
    } catch (const Fatal_error_exception& e) {
        // The path looked for is named.
        const std::string what = e.what();
        EXPECT_EQ(what.rfind("Unable to find module music file ", 0), 0u) << what;
        EXPECT_NE(what.find("Modules/Test/music.txt"), std::string::npos) << what;
    }
    // A file written on Windows: the name's case differs, and "Music\" separators are resolved.
    write_file(folder + "Modules/Test/MUSIC.TXT", "1\r\na.WAV 4096 0\r\n");
    load_module_music("Modules/Test/");
    EXPECT_EQ(count_in_log("Loading Music...\n"), 2) << "also logged before the missing file";
    EXPECT_EQ(std::string(sound_manager.tracks[0].file.c_str()), "Music/a.wav");
}

TEST_F(Music_test, WeightsFavourTracksThatHaveNotPlayedForLong) {
    read_tracks("2 a.wav 1 0 b.wav 1 0");
    Random_seed = 7;
    int picks[2] = {0, 0};
    for (int i = 0; i < 3000; ++i) {
        sound_manager.tracks[0].last_started = 990.0f; // weight 1001 - 990 + 500 = 511
        sound_manager.tracks[1].last_started = 0.0f;   // weight 1501
        sound_manager.release_music();
        sound_manager.music_streams[0].track = -1;
        sound_manager.music_situation = 1;
        sound_manager.pick_next = true;
        sound_manager.music_step();
        ASSERT_GE(main().track, 0);
        ++picks[main().track];
    }
    // About 1:3. The shared generator's 15-bit value taken modulo 15817 favours small fractions a
    // little, which gives 2.57 rather than 2.94.
    const double ratio = static_cast<double>(picks[1]) / picks[0];
    EXPECT_NEAR(ratio, 2.57, 0.25) << picks[0] << " : " << picks[1];
}

TEST_F(Music_test, WithoutAReasonToStartATrackStartsOnePercentOfSteps) {
    read_tracks("1 a.wav 1 0");
    Random_seed = 11;
    int started = 0;
    const int steps = 20000;
    for (int i = 0; i < steps; ++i) {
        sound_manager.release_music();
        sound_manager.music_situation = 1;
        sound_manager.music_step();
        started += main().active ? 1 : 0;
    }
    // Below 0.01 are 159 of the 15817 fractions, each drawn from up to three 15-bit values: 1.46%.
    EXPECT_NEAR(static_cast<double>(started) / steps, 477.0 / 32768.0, 0.003);
    // A track flagged to start at once never waits.
    read_tracks("1 a.wav 129 0");
    sound_manager.music_situation = 1;
    sound_manager.music_step();
    EXPECT_TRUE(main().active);
}

TEST_F(Music_test, RequestModesStopAtOnceFadeOrWaitForTheEnd) {
    read_tracks("2 a.wav 129 0 b.wav 0 0");
    sound_manager.set_music_situation(1);
    step(); // a starts
    step(); // a plays
    ASSERT_GE(main().channel, 0);
    EXPECT_EQ(main().track, 0);

    // Mode 2: stopped at once, b starts in the same step.
    sound_manager.request_track(1, 2);
    step();
    EXPECT_EQ(main().track, 1);
    EXPECT_EQ(sound_manager.requested_track, -1);
    step();
    ASSERT_GE(main().channel, 0);

    // Mode 1: b fades over five seconds, then a starts at once.
    sound_manager.request_track(0, 1);
    step();
    EXPECT_TRUE(sound_manager.fading);
    EXPECT_TRUE(sound_manager.pick_next);
    const int faded = main().channel;
    advance_clock(2.0f); // 2 s into the fade
    sound_manager.update();
    EXPECT_NEAR(null.volume(faded), config.music_volume * (1.0f - 2.0f / 5.0f), 1e-4);
    advance_clock(3.1f);
    sound_manager.update(); // past five seconds: released
    EXPECT_FALSE(sound_manager.fading);
    EXPECT_FALSE(main().active);
    step(); // the request starts at once
    EXPECT_EQ(main().track, 0);
    EXPECT_TRUE(main().active);
    step();
    ASSERT_GE(main().channel, 0);

    // Mode 0: waits until the current track ends by itself.
    sound_manager.request_track(1, 0);
    sound_manager.set_music_situation(1);
    step();
    EXPECT_EQ(main().track, 0);
    EXPECT_FALSE(sound_manager.fading);
    null.advance(3100.0);
    step(); // the system learns of the end after the music step
    step();
    EXPECT_EQ(main().track, 1);
    EXPECT_EQ(sound_manager.requested_track, -1);
}

TEST_F(Music_test, ACueFadesTheMainTrackOverFiveSecondsAndClearsTheSituation) {
    read_tracks("2 a.wav 193 0 c.wav 0 0"); // a: starts at once, loops
    sound_manager.set_music_situation(1);
    step();
    step();
    const int channel = main().channel;
    ASSERT_GE(channel, 0);
    EXPECT_FLOAT_EQ(null.volume(channel), config.music_volume);
    sound_manager.requested_cue = 1;
    step();
    EXPECT_TRUE(cue().active);
    EXPECT_EQ(sound_manager.requested_cue, -1);
    step(); // the cue plays, its timer starts
    ASSERT_GE(cue().channel, 0);
    for (float t : {1.0f, 2.5f, 4.0f}) {
        sound_manager.cue_timer.reset(t);
        sound_manager.update();
        EXPECT_NEAR(null.volume(channel), config.music_volume * (1.0f - t / 5.0f), 1e-4) << t;
        EXPECT_FLOAT_EQ(null.volume(cue().channel), config.music_volume);
        EXPECT_EQ(sound_manager.music_situation, 1u);
    }
    sound_manager.cue_timer.reset(5.1f);
    sound_manager.update();
    EXPECT_FLOAT_EQ(null.volume(channel), 0.0f);
    EXPECT_EQ(sound_manager.music_situation, 0u);
    null.advance(3100.0);
    step();
    EXPECT_FALSE(cue().active) << "released at its end";
}

TEST_F(Music_test, ATrackThatCannotOpenIsLoggedOncePerLoad) {
    for (int load = 1; load <= 2; ++load) {
        read_tracks("1 gone.ogg 129 0");
        sound_manager.set_music_situation(1);
        for (int i = 0; i < 6; ++i)
            step();
        EXPECT_EQ(count_in_log("Error: Unable to load Music/gone.ogg"), load);
    }
}
