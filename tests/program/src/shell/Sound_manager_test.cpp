/*
 * Checks how the sound manager shares out channels, reports them to callers, starts streams and
 * chooses an output. A test adds an entry, plays it with a request and watches the channel number
 * the manager writes through the request's channel_out pointer, where -1 means no channel. Most
 * tests read the result from the recording null system after moving its playback or the clock by
 * hand. The loopback tests render the real mix instead and measure its level and frequency.
 * Streams start only in an update after the half-second step, so those tests call step before they
 * look for a channel.
 */
#include "Sound_fixture.h"
#include "Sound_test_files.h"
#include "platform/sound/Openal_sound.h"
#include "platform/window/Null_window.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Main_window.h"
#include "program/src/shell/Sound_kind_table.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorIO_Stream.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

// With out left null the request reports its channel to nobody, which suits tests that only listen
// to the mix.
Sound_play_request at(float x, float y, float z, std::int32_t* out = nullptr) {
    Sound_play_request r;
    r.init_at(qorVector{x, y, z, 0.0f}, 1.0f);
    r.channel_out = out;
    return r;
}

} // namespace

TEST(Sound_priority, FollowsDistanceAndImportanceAndIsOneForTwoDimensionalAndLoopingSounds) {
    struct Case {
        std::uint32_t flags;
        float distance;
        int priority;
    } const cases[] = {
        {0x00, 30.0f, 240},                   // importance 0 counts as 5
        {0x50, 30.0f, 240}, {0xF0, 0.0f, 15}, // 14.51
        {0x10, 0.0f, 119},                    // 119.38
        {0x00, 1e7f, 255},  {sound_2d, 500.0f, 1}, {sound_looping, 500.0f, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sound_priority(c.flags, c.distance), c.priority) << c.flags << " at " << c.distance;
    // The default priority grows with importance, 15.6 for each step: 5 * 15.6 = 78 for importance
    // 0, which counts as 5, and 15 * 15.6 = 234 for the highest.
    EXPECT_EQ(sound_default_priority(0x00), 78);
    EXPECT_EQ(sound_default_priority(0xF0), 234);
}

TEST_F(Sound_test, ABusyManagerDropsFarUnimportantSoundsButTwoDimensionalOnesTakeAChannel) {
    const int beep = add_entry(sine_file("Sounds/beep.wav"), 0);
    std::int32_t outs[sound_channel_count];
    for (int i = 0; i < sound_channel_count; ++i) {
        // At distance 1000 each of these sounds has the least important priority, so every later
        // request has a better one than all that play.
        Sound_play_request r = at(0, 0, 1000, &outs[i]); // priority 255
        sound_manager.get_entry(beep).play(r);
        ASSERT_EQ(outs[i], i);
    }
    // Starts at a value the manager would not leave there, so reading -1 proves that the refused
    // play wrote it.
    std::int32_t far = 7;
    Sound_play_request r = at(30, 0, 0, &far);
    sound_manager.get_entry(beep).play(r);
    EXPECT_EQ(far, -1) << "240 is dropped although less important sounds play";
    EXPECT_EQ(null.playing_count(), sound_channel_count);
    for (std::uint32_t flags : {sound_2d, sound_looping}) {
        std::int32_t near = 7;
        Sound_play_request n = at(30, 0, 0, &near);
        // The flag is set on the request alone; the entry was added with flags 0. That is enough
        // to give the sound priority 1 and a channel taken from one of the distant sounds.
        n.flags = flags;
        sound_manager.get_entry(beep).play(n);
        EXPECT_GE(near, 0) << flags;
        EXPECT_EQ(null.priority(near), 1);
        EXPECT_EQ(outs[near], -1) << "the sound it replaced learns it is over";
    }
}

TEST_F(Sound_test, ChannelOutBecomesMinusOneWhenTheSoundEndsOrSoundIsOff) {
    const int beep = add_entry(sine_file("Sounds/beep.wav"), 0);
    std::int32_t out = 99;
    Sound_play_request r = at(1, 0, 0, &out);
    sound_manager.get_entry(beep).play(r);
    ASSERT_EQ(out, 0);
    EXPECT_EQ(sound_manager.channel_progress(0), 0);
    // The file lasts one second, so 250 ms is 25 percent. The further 800 ms brings playback to
    // 1050 ms, past the end, and the owner's value is checked after the next update.
    null.advance(250.0);
    EXPECT_EQ(sound_manager.channel_progress(0), 25);
    null.advance(800.0);
    sound_manager.update();
    EXPECT_EQ(out, -1);
    EXPECT_EQ(sound_manager.channel_progress(0), -1);

    // With sound switched off the play itself must write -1 at once; no update follows before the
    // check.
    config.disable_sound = 1;
    out = 99;
    Sound_play_request off = at(1, 0, 0, &out);
    sound_manager.get_entry(beep).play(off);
    EXPECT_EQ(out, -1);
    EXPECT_EQ(null.playing_count(), 0);
}

// Volume is a share of 15 held in bits 8 to 11 of the flags, times the volume option: 10 / 15 *
// 0.5 for the quiet entry and 15 / 15 * 0.5 for the loud one. Pitch multiplies the file's rate,
// 48000 * 1.5 = 72000.
TEST_F(Sound_test, VolumePitchAndRandomStartReachTheChannel) {
    const int quiet = add_entry(sine_file("Sounds/a.wav"), 0x000); // volume 0 counts as 10
    const int loud = add_entry(sine_file("Sounds/b.wav"), 0xF00 | sound_random_start);
    config.sound_volume = 0.5f;
    std::int32_t a = -1, b = -1;
    Sound_play_request ra = at(0, 0, 0, &a);
    ra.pitch = 1.5f;
    sound_manager.get_entry(quiet).play(ra);
    // The seed is set directly before this play so that the start position is the first number
    // drawn. Seeding again below and drawing once from the file's 48000 samples must give the same
    // frame, so another draw made earlier in play would break the check.
    Random_seed = 1234;
    Sound_play_request rb = at(0, 0, 0, &b);
    sound_manager.get_entry(loud).play(rb);
    EXPECT_FLOAT_EQ(null.volume(a), 10.0f / 15.0f * 0.5f);
    EXPECT_FLOAT_EQ(null.volume(b), 0.5f);
    EXPECT_FLOAT_EQ(null.frequency(a), 72000.0f);
    EXPECT_FLOAT_EQ(null.frequency(b), 48000.0f);
    Random_seed = 1234;
    const int frame = random_int(48000);
    EXPECT_NEAR(null.position_ms(b), frame * 1000.0 / 48000.0, 1e-6);

    // The option makes the manager ignore the request's pitch, so the same 1.5 now leaves the
    // file's own rate.
    config.disable_frequency_variation = 1;
    std::int32_t c = -1;
    Sound_play_request rc = at(0, 0, 0, &c);
    rc.pitch = 1.5f;
    sound_manager.get_entry(quiet).play(rc);
    EXPECT_FLOAT_EQ(null.frequency(c), 48000.0f);
}

TEST_F(Sound_test, StopSoundsStopsLoopingSoundsOrAllButNeverMusicAndResetsTheListener) {
    const int beep = add_entry(sine_file("Sounds/beep.wav"), 0);
    const std::string track = sine_file("Music/track.wav", 3.0);
    qorIO_text_stream music;
    music.buffer = qorString("track.wav 4096 0 ");
    sound_manager.add_music_track(music, "Modules/Test/");
    sound_manager.start_track(0, 0);
    // Music is streamed, so it has no channel until the half-second step has passed.
    step();
    const int music_channel = sound_manager.music_streams[0].channel;
    ASSERT_GE(music_channel, 0);
    std::int32_t once = -1, loop = -1;
    Sound_play_request r1 = at(1, 0, 0, &once);
    sound_manager.get_entry(beep).play(r1);
    Sound_play_request r2 = at(1, 0, 0, &loop);
    // Both sounds use the same entry; only this request loops, so stop_sounds(false) must tell
    // them apart by the request's flags.
    r2.flags = sound_looping;
    sound_manager.get_entry(beep).play(r2);
    // The listener is moved away from the origin first, or the reset made by stop_sounds would not
    // show.
    qorFrame moved;
    moved.o = qorVector{5, 6, 7, 1};
    sound_manager.set_listener(moved);
    EXPECT_FLOAT_EQ(null.listener_position[0], 5.0f);
    EXPECT_FLOAT_EQ(null.listener_forward[2], -1.0f);

    sound_manager.stop_sounds(false);
    EXPECT_GE(once, 0);
    EXPECT_EQ(loop, -1);
    EXPECT_FLOAT_EQ(null.listener_position[0], 0.0f);
    sound_manager.stop_sounds(true);
    EXPECT_EQ(once, -1);
    EXPECT_TRUE(null.is_playing(music_channel));
}

// Fills the table of waiting streams with one request more than it holds. A waiting stream reports
// -1 just as a dropped one does, so the two are told apart by the number of streams opened and by
// who gets a channel after the step.
TEST_F(Sound_test, StreamedSoundsPlayAfterTheHalfSecondStepAndAFullTableDropsSilently) {
    const int streamed = add_entry(sine_file("Sounds/long.wav", 2.0), sound_streamed | sound_2d);
    // A streamed entry keeps sound_index at -1, which is also how play_alone recognises one.
    ASSERT_EQ(sound_manager.get_entry(streamed).sound_index, -1);
    std::int32_t outs[pending_stream_count + 1];
    for (std::int32_t& out : outs) {
        out = 5;
        Sound_play_request r = at(0, 0, 0, &out);
        r.sound_id = streamed;
        r.pitch = 1.5f;
        sound_manager.get_entry(streamed).play(r);
        EXPECT_EQ(out, -1) << "until the stream plays";
    }
    const std::string log_before = log_text();
    EXPECT_EQ(null.streams.size(), static_cast<std::size_t>(pending_stream_count))
        << "the last one was dropped";
    // The clock has not moved since the requests were made, so this update must leave every stream
    // waiting.
    sound_manager.update();
    EXPECT_EQ(outs[0], -1) << "only the half-second step starts streams";
    step();
    for (int i = 0; i < pending_stream_count; ++i)
        EXPECT_EQ(outs[i], i);
    EXPECT_EQ(outs[pending_stream_count], -1);
    EXPECT_EQ(log_text(), log_before);
    EXPECT_FLOAT_EQ(null.frequency(0), 48000.0f) << "streams keep their pitch";
    // The length is known once the stream has been opened: 2 seconds at 48000 samples each are
    // 96000.
    EXPECT_EQ(sound_manager.get_entry(streamed).length_samples, 96000);
    EXPECT_FLOAT_EQ(sound_manager.get_entry(streamed).length_seconds, 2.0f);
    for (int s : sound_manager.pending_streams)
        EXPECT_EQ(s, -1);
}

TEST_F(Sound_test, AnOwnerThatDetachesIsNeverWrittenAgain) {
    const int beep = add_entry(sine_file("Sounds/beep.wav"), 0);
    const int streamed = add_entry(sine_file("Sounds/long.wav"), sound_streamed);
    // The owner lives on the heap so that it can be freed while the manager still works. Its first
    // value belongs to a playing channel and its second to a stream that still waits, the two
    // places where the manager keeps such a pointer.
    auto* owner = new std::int32_t[2]{-1, -1};
    Sound_play_request r = at(1, 0, 0, &owner[0]);
    sound_manager.get_entry(beep).play(r);
    Sound_play_request s = at(1, 0, 0, &owner[1]);
    s.sound_id = streamed;
    sound_manager.get_entry(streamed).play(s);
    ASSERT_EQ(owner[0], 0);
    sound_manager.detach_channel(&owner[0]);
    sound_manager.detach_channel(&owner[1]);
    EXPECT_EQ(owner[0], -1);
    delete[] owner; // under AddressSanitizer any later write through the pointers fails the test
    EXPECT_FALSE(null.is_playing(0));
    // Walks through the moments when the manager would report to an owner: a waiting stream
    // starting, a sound ending, and everything being stopped.
    step();
    null.advance(5000.0);
    sound_manager.update();
    sound_manager.stop_sounds(true);
}

// Each pair in inits is an output and a channel count. One full attempt is the default output
// twice, then outputs 6 to 24 with 100 channels and again with 32, which makes 2 + 19 + 19 = 40
// calls. Three attempts are expected, 120 calls in all, with a single warning box.
TEST_F(Sound_test, SetUpFallsBackThroughEveryOutputThenWarnsOnceAndStaysSilent) {
    // The fixture has already initialised the null system, so it is closed before the manager
    // makes its own attempts.
    null.close();
    null.fail_every_output = true;
    platform::Null_window_system windows;
    Main_window shown;
    shown.window = windows.create_window(platform::Window_desc{});
    // Throws away the lines written by creating the window, so that only what the manager does to
    // it is compared later.
    windows.take_journal();
    sound_manager.init();
    std::vector<std::pair<int, int>> one_attempt = {{0, 100}, {0, 100}};
    for (int o = 6; o <= 24; ++o)
        one_attempt.emplace_back(o, 100);
    for (int o = 6; o <= 24; ++o)
        one_attempt.emplace_back(o, 32);
    std::vector<std::pair<int, int>> expected = one_attempt;
    // The first attempt set the forced output for the next ones.
    one_attempt[0].first = 7;
    for (int i = 0; i < 2; ++i)
        expected.insert(expected.end(), one_attempt.begin(), one_attempt.end());
    EXPECT_EQ(null.inits, expected);
    // Between the first two attempts the manager brings the main window forward, once.
    EXPECT_EQ(windows.take_journal(), std::vector<std::string>{"raise"});
    EXPECT_EQ(config.use_winmm_audio, 1);
    const std::string log = log_text();
    // The log stream ends every piece it writes with a blank.
    const std::string first =
        "WARNING: Audio System initialize error: Auto-detecting new audio output type\n "
        "WARNING: Audio System initialize error: OpenAL's first listed device is set\n "
        "Trying sound output(100): 6 Trying sound output(100): 7 ";
    EXPECT_EQ(log.find(first), 0u) << log;
    EXPECT_EQ(count_in_log("Trying sound output(30): 24 "), 3);
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].text, "Audio system was not initialized correctly. Error Code: 0");
    EXPECT_LT(log.find("Trying sound output(30): 24"), log.find("qor_warning:  Audio system"));
    const int beep = add_entry(sine_file("Sounds/beep.wav"), 0);
    std::int32_t out = 3;
    Sound_play_request r = at(1, 0, 0, &out);
    sound_manager.get_entry(beep).play(r);
    EXPECT_EQ(out, -1);
}

// A missing device differs from a failing one: the manager skips the search through the outputs
// and the warning box, and leaves one line in the log.
TEST_F(Sound_test, WithoutAnyOutputDeviceSaysSoOnceAndTriesNothing) {
    null.close();
    null.no_device = true;
    sound_manager.init();
    EXPECT_TRUE(null.inits.empty()) << "no output is tried";
    EXPECT_TRUE(boxes.requests.empty()) << "no warning box";
    const std::string log = log_text();
    EXPECT_EQ(count_in_log("running without sound"), 1) << log;
    EXPECT_EQ(log.find("Trying sound output"), std::string::npos) << log;
    EXPECT_EQ(log.find("WARNING: Audio System"), std::string::npos) << log;
    const int beep = add_entry(sine_file("Sounds/beep.wav"), 0);
    std::int32_t out = 3;
    Sound_play_request r = at(1, 0, 0, &out);
    sound_manager.get_entry(beep).play(r);
    EXPECT_EQ(out, -1) << "sounds play nowhere, quietly";
}

// A run without a sound card (headless) sets sound up on a null system of its own, which never fails.
TEST_F(Sound_test, AHeadlessRunSetsSoundUpOnANullSystemOfItsOwn) {
    // Takes the fixture's system away, so that init has to make one itself.
    sound_manager.use_system(nullptr);
    sound_manager.null_system = true;
    sound_manager.init();
    ASSERT_NE(sound_manager.sound_system(), nullptr);
    EXPECT_NE(sound_manager.sound_system(), &null);
    const auto* own = dynamic_cast<platform::Null_sound_system*>(sound_manager.sound_system());
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(boxes.requests.empty());
    EXPECT_EQ(own->inits.size(), 1u) << "the first set-up works";
}

TEST_F(Sound_test, SetUpStopsAtTheFirstOutputThatWorks) {
    null.close();
    // Output 0 fails on both of its tries, then 6 and 7 fail, and the search must end at 8 without
    // a warning.
    null.failing_outputs = {0, 6, 7};
    sound_manager.init();
    EXPECT_EQ(null.inits,
              (std::vector<std::pair<int, int>>{{0, 100}, {0, 100}, {6, 100}, {7, 100}, {8, 100}}));
    EXPECT_TRUE(boxes.requests.empty());
    EXPECT_TRUE(null.initialised());
}

// The mix as the listener hears it, through OpenAL's loopback device.
class Sound_loopback_test : public Sound_test {
  protected:
    // The base set-up comes first because it resets the manager and makes the folder that the sine
    // file is written to; only then is the manager moved from the null system to the loopback one.
    void SetUp() override {
        Sound_test::SetUp();
        loopback = platform::create_loopback_sound_system(rate);
        ASSERT_TRUE(loopback->system().init(platform::default_output, sound_channel_count));
        sound_manager.use_system(&loopback->system());
        sine_file("Sounds/sine.wav");
    }
    void TearDown() override {
        // The manager still uses the loopback's system, so it is reset before the loopback is
        // destroyed.
        sound_manager.reset();
        loopback.reset();
        Sound_test::TearDown();
    }
    std::vector<float> render(float seconds = 0.2f) {
        // Each frame has two floats, one for each ear: 0.2 seconds are 9600 frames and 19200
        // floats.
        std::vector<float> out(static_cast<std::size_t>(seconds * rate) * 2);
        loopback->render(out.data(), static_cast<int>(seconds * rate));
        return out;
    }
    // Plays a 2D entry and renders it alone.
    std::vector<float> play_alone(int entry, float pitch) {
        // Silences whatever an earlier call left playing, so that the rendered samples hold this
        // entry only.
        sound_manager.stop_sounds(true);
        Sound_play_request r = at(0, 0, 0);
        r.sound_id = entry;
        r.pitch = pitch;
        sound_manager.get_entry(entry).play(r);
        if (sound_manager.get_entry(entry).sound_index < 0) {
            // A stream: the worker opens it; the half-second step starts it.
            for (int i = 0; i < 300 && sound_manager.playing_channel_count() == 0; ++i) {
                // The sleep gives the worker real time to open the file, while step moves the
                // manager's own clock. The loop gives up after 300 rounds, about 1.5 seconds of
                // sleep.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                step();
            }
        }
        EXPECT_EQ(sound_manager.playing_channel_count(), 1);
        return render();
    }
    static constexpr int rate = 48000;
    std::unique_ptr<platform::Loopback_sound_system> loopback;
};

TEST_F(Sound_loopback_test, VolumeBitsAndSoundVolumeScaleTheAmplitude) {
    const int full = add_entry("sine.wav", sound_2d | 0xF00);
    const int ten = add_entry("sine.wav", sound_2d);
    // Levels are compared with the full-volume entry, so the gain of the mixer itself cancels out.
    // The check below rules out a near-silent reference, which would make the ratios meaningless.
    const double reference = sound_test::rms(play_alone(full, 1.0f), 0);
    ASSERT_GT(reference, 0.05);
    EXPECT_NEAR(sound_test::rms(play_alone(ten, 1.0f), 0) / reference, 10.0 / 15.0, 0.01);
    config.sound_volume = 0.5f;
    EXPECT_NEAR(sound_test::rms(play_alone(full, 1.0f), 0) / reference, 0.5, 0.01);
}

TEST_F(Sound_loopback_test, PitchChangesTheFrequencyExceptForStreamsOrWhenVariationIsOff) {
    const int sample = add_entry("sine.wav", sound_2d);
    const int streamed = add_entry("sine.wav", sound_2d | sound_streamed);
    // The file holds a 1000 Hz tone, so pitch 1.5 gives 1500 Hz. The streamed entry plays the same
    // file with the same pitch and must stay at 1000.
    EXPECT_NEAR(sound_test::frequency(play_alone(sample, 1.5f), 0, rate), 1500.0, 8.0);
    EXPECT_NEAR(sound_test::frequency(play_alone(streamed, 1.5f), 0, rate), 1000.0, 8.0);
    config.disable_frequency_variation = 1;
    EXPECT_NEAR(sound_test::frequency(play_alone(sample, 1.5f), 0, rate), 1000.0, 8.0);
}

TEST_F(Sound_test, AStreamThatFailsToOpenFreesItsSlot) {
    const int streamed = add_entry(sine_file("Sounds/gone.wav"), sound_streamed);
    // The file goes only after the entry was added, so the failure comes when the stream is opened
    // and not when the entry is read.
    std::filesystem::remove(folder + "Sounds/gone.wav");
    std::int32_t out = 5;
    Sound_play_request r = at(1, 0, 0, &out);
    r.sound_id = streamed;
    sound_manager.get_entry(streamed).play(r);
    EXPECT_EQ(sound_manager.pending_streams[0], 0);
    step();
    EXPECT_EQ(out, -1);
    EXPECT_EQ(sound_manager.pending_streams[0], -1);
    // The waiting request must forget the pointer too, or a later use of the slot could write to a
    // variable that is gone.
    EXPECT_EQ(sound_manager.pending_requests[0].channel_out, nullptr);
}

TEST_F(Sound_loopback_test, MusicStreamsFromItsWorkerAndFadesUnderACue) {
    sound_test::write_sine(folder + "Music/theme.ogg", 1000.0, 3.0, rate, 2);
    sound_test::write_sine(folder + "Music/cue.ogg", 500.0, 3.0, rate, 2);
    qorIO_text_stream text;
    // The list starts with the number of tracks; each track then has a file name and two numbers.
    text.buffer = qorString("2 theme.ogg 193 0 cue.ogg 0 0 ");
    read_music_tracks(text, "Modules/Test/");
    config.music_volume = 1.0f;
    sound_manager.set_music_situation(1);
    // Polls for up to 400 rounds of 5 ms until the stream has a channel. The lambda returns
    // nothing because ASSERT_GE may only be used in a function that returns void.
    const auto wait_for = [&](const qorSound_manager::Music_stream& s) {
        for (int i = 0; i < 400 && s.channel < 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            step();
        }
        ASSERT_GE(s.channel, 0);
    };
    wait_for(sound_manager.music_streams[0]);
    const std::vector<float> alone = render();
    const double level = sound_test::rms(alone, 0);
    EXPECT_GT(level, 0.1);
    EXPECT_NEAR(sound_test::frequency(alone, 0, rate), 1000.0, 8.0);

    sound_manager.requested_cue = 1;
    wait_for(sound_manager.music_streams[1]);
    // The cue's timer is set by hand to reach the middle of the fade without waiting for it.
    sound_manager.cue_timer.reset(2.5f);
    sound_manager.update();
    // The theme at half its level under the cue at full level: two sines, so compare their powers.
    const std::vector<float> both = render();
    const double power = sound_test::rms(both, 0) * sound_test::rms(both, 0);
    // Sines of different frequencies add by power, not by amplitude: the theme at half level gives
    // 0.5 * 0.5 = 0.25 and the cue 1.0, together 1.25 times the power of the theme alone.
    EXPECT_NEAR(power, level * level * (0.25 + 1.0), level * level * 0.1);
    // Later in the cue the theme is silent and the situation is back to 0. Both files have the
    // same loudness, so the level matches the one first measured.
    sound_manager.cue_timer.reset(5.5f);
    sound_manager.update();
    EXPECT_EQ(sound_manager.music_situation, 0u);
    EXPECT_NEAR(sound_test::rms(render(), 0), level, level * 0.05) << "only the cue is heard";
}
