/*
 * Tests sound decoding and three sound systems. WAV bytes built in memory check the decoder.
 * Null_sound_system, whose time moves only by advance(), checks how channels are shared out and
 * how ends are reported. The OpenAL system runs in real time on a device, and the loopback one
 * renders into a buffer, so that level, panning and pitch can be measured. In these tests a larger
 * priority number means a less important sound.
 */
#include "Sound_test_files.h"
#include "platform/sound/Null_sound.h"
#include "platform/sound/Openal_sound.h"
#include "platform/sound/Sound_file.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace platform;

namespace {

// Without a sound card OpenAL Soft's null driver gives a real device; set before the library reads it.
const bool null_driver = setenv("ALSOFT_DRIVERS", "null", 0) == 0;

// Lowest byte first, as RIFF stores its numbers, whatever the host's byte order: 200 in 4 bytes
// becomes C8 00 00 00.
std::string little_endian(std::uint32_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
}

// A PCM WAV header with the given fields, followed by `data` bytes of samples.
std::string wav(std::uint32_t rate, std::uint16_t channels, std::uint32_t declared_data, std::size_t data) {
    // The declared length goes into both size fields and may differ from the bytes that follow,
    // which is how the cases lie. The 36 counts the header after the RIFF size field, so the whole
    // header has 44 bytes.
    std::string s = "RIFF" + little_endian(36 + declared_data, 4) + "WAVEfmt " + little_endian(16, 4) +
                    little_endian(1, 2) + little_endian(channels, 2) + little_endian(rate, 4) +
                    little_endian(rate * channels * 2u, 4) + little_endian(channels * 2u, 2) +
                    little_endian(16, 2) + "data" + little_endian(declared_data, 4);
    s.append(data, '\x10');
    return s;
}

// Decoding starts only if opening worked, so error tells of the first step that failed.
bool decode_bytes(const std::string& bytes, Decoded_sound& out, std::string& error) {
    Sound_decoder decoder;
    return decoder.open_memory(bytes.data(), bytes.size(), error) && decode_sound(decoder, false, out, error);
}

} // namespace

TEST(Sound_file, HostileHeadersFailWithAMessageAndLyingLengthsDecodeWhatIsThere) {
    struct Case {
        const char* what;
        std::string bytes;
        bool decodes;
        std::int64_t frames;
    };
    // Frames are bytes present divided by 2 per channel: 200 / 2 = 100 for "plain", and 400 / 4 =
    // 100 for the one that claims about 2 GiB. The 30-byte cut ends inside the format fields. The
    // frame count of a failing case is not compared.
    const Case cases[] = {
        {"plain", wav(8000, 1, 200, 200), true, 100},
        {"zero rate", wav(0, 1, 200, 200), false, 0},
        {"absurd channels", wav(8000, 1000, 200, 200), false, 0},
        {"claims far more data than it has", wav(8000, 2, 0x7FFFFF00u, 400), true, 100},
        {"cut inside the header", wav(8000, 1, 200, 200).substr(0, 30), false, 0},
        {"no sound data", wav(8000, 1, 0, 0), false, 0},
        {"not a sound file", std::string("hello, this is text and not a sound file at all"), false, 0},
        {"empty", std::string(), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Decoded_sound sound;
        std::string error;
        EXPECT_EQ(decode_bytes(c.bytes, sound, error), c.decodes) << error;
        if (c.decodes)
            EXPECT_EQ(sound.frame_count(), c.frames);
        else
            EXPECT_FALSE(error.empty());
    }
}

TEST(Sound_file, PositionalSoundsAreMixedToMono) {
    const std::string path = make_temp_dir("snd") + "/stereo.wav";
    sound_test::write_sine(path, 440.0, 0.1, 8000, 2);
    for (bool mono : {false, true}) {
        Sound_decoder decoder;
        Decoded_sound sound;
        std::string error;
        ASSERT_TRUE(decoder.open_file(path, error) && decode_sound(decoder, mono, sound, error)) << error;
        EXPECT_EQ(sound.channels, mono ? 1 : 2);
        // 0.1 s at 8000 Hz is 800 frames either way: mixing joins the two channels of a frame and
        // must not make the sound longer.
        EXPECT_EQ(sound.frame_count(), 800);
        EXPECT_EQ(sound.rate, 8000);
    }
}

// Four channels on the null system and a one-second beep as sample 0. Each end that is reported is
// added to ended as a channel with its user pointer, so a test can tell which sound ended and in
// what order.
class Null_channels : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sound.init(default_output, 4));
        const std::string path = make_temp_dir("snd") + "/beep.wav";
        sound_test::write_sine(path, 1000.0, 1.0, 8000);
        Sound_info info;
        std::string error;
        sample = sound.load_sample(path, true, info, error);
        ASSERT_EQ(sample, 0) << error;
        sound.set_end_callback(
            [](void* context, int channel, void* user) {
                // The callback is a plain function without captures, so the fixture comes back
                // through the context pointer given below.
                static_cast<Null_channels*>(context)->ended.emplace_back(channel, static_cast<int*>(user));
            },
            this);
    }
    // The user pointer is set after the start, since the channel number is not known before; it
    // names the sound's owner when its end is reported.
    int play(int priority, int* out) {
        const int c = sound.play_sample(sample, priority, false);
        sound.set_user_data(c, out);
        return c;
    }
    Null_sound_system sound;
    int sample = -1;
    std::vector<std::pair<int, int*>> ended;
};

TEST_F(Null_channels, TheLeastImportantSoundYieldsOnlyToAMoreImportantOneAndNeverAProtectedOne) {
    int owners[4];
    const int priorities[4] = {0, 200, 240, 100};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(play(priorities[i], &owners[i]), i);
    // With 255 channel 0 would be the first to yield, so from here on only its protection keeps
    // it.
    sound.set_protected(0, true);
    sound.set_priority(0, 255);
    EXPECT_EQ(sound.play_sample(sample, 240, false), -1) << "equal priority does not take a channel";
    EXPECT_TRUE(ended.empty());
    // The channels now hold 255 (protected), 200, 240 and 100. The largest unprotected number is
    // 240, and 150 is more important, so channel 2 is taken. The 240 just before was merely equal
    // and got -1.
    EXPECT_EQ(sound.play_sample(sample, 150, false), 2) << "the 240 sound yields";
    ASSERT_EQ(ended.size(), 1u);
    // The sound that was pushed out is reported during play_sample itself, without an update(),
    // and with its own owner.
    EXPECT_EQ(ended[0], std::make_pair(2, &owners[2]));
    sound.set_priority(1, 255);
    sound.set_priority(3, 255);
    sound.set_priority(2, 255);
    // Channels 1 to 3 are level at 255. Each one taken drops to 1, so the next call moves on to
    // the following channel.
    EXPECT_EQ(sound.play_sample(sample, 1, false), 1) << "ties go to the first";
    EXPECT_EQ(sound.play_sample(sample, 1, false), 2);
    EXPECT_EQ(sound.play_sample(sample, 1, false), 3);
    // Channels 1 to 3 now hold 1, which is equal and so does not yield; channel 0 holds 255 but is
    // protected.
    EXPECT_EQ(sound.play_sample(sample, 1, false), -1) << "the protected channel never yields";
    EXPECT_TRUE(sound.is_playing(0));
}

TEST_F(Null_channels, EndedSoundsAreNoticedByUpdateUnlessTheyLoop) {
    int a = 0, b = 0;
    play(10, &a);
    play(10, &b);
    // Makes channel 1 loop, so that the two sounds differ only in that.
    sound.set_mode(1, true, true);
    sound.advance(1500.0);
    sound.update();
    EXPECT_EQ(ended, (std::vector<std::pair<int, int*>>{{0, &a}}));
    EXPECT_TRUE(sound.is_playing(1));
    // After 1500 ms the one-second beep has started again and is 500 ms into its second pass,
    // while the one on channel 0 is over.
    EXPECT_NEAR(sound.position_ms(1), 500.0, 1e-6);
    // A stop by hand is reported as an end too, at once and without an update().
    sound.stop(1);
    EXPECT_EQ(ended.size(), 2u);
    EXPECT_EQ(sound.playing_count(), 0);
}

TEST(Sound_outputs, ForcedOutputIsTheFirstListedDeviceAndEachListedDeviceHasOneOutput) {
    EXPECT_EQ(listed_device_index(default_output), -1);
    // The order is not that of the numbers: output 7 comes first and 6 second. Output 8 at index 2
    // and 24 at index 18 both fit output - 6, and 25 is past the list.
    EXPECT_EQ(listed_device_index(7), 0);
    EXPECT_EQ(listed_device_index(6), 1);
    EXPECT_EQ(listed_device_index(8), 2);
    EXPECT_EQ(listed_device_index(24), 18);
    EXPECT_EQ(listed_device_index(25), -1);
}

TEST(Openal_device, TheDefaultDeviceOpensOnTheNullDriverAndPlaysAStreamToItsEnd) {
    auto sound = create_openal_sound_system();
    ASSERT_TRUE(sound->init(default_output, 100)) << "ALSOFT_DRIVERS=null gives a device";
    EXPECT_EQ(sound->channel_count(), 100);
    const std::string dir = make_temp_dir("snd");
    sound_test::write_sine(dir + "/short.ogg", 500.0, 0.3, 48000, 2);
    const int stream = sound->open_stream(dir + "/short.ogg", false);
    const int missing = sound->open_stream(dir + "/missing.ogg", false);
    // Streams open in the background, so the state is polled, for 2 seconds at most. A missing
    // file shows up here as error, not as a failure of open_stream.
    for (int i = 0; i < 200 && (sound->stream_state(stream) == Open_state::loading ||
                                sound->stream_state(missing) == Open_state::loading);
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(sound->stream_state(missing), Open_state::error);
    ASSERT_EQ(sound->stream_state(stream), Open_state::ready);
    EXPECT_EQ(sound->stream_info(stream).frequency, 48000.0f);
    int owner = 0;
    sound->set_end_callback([](void*, int, void* user) { *static_cast<int*>(user) = -1; }, nullptr);
    const int channel = sound->play_stream(stream, 0, false, true);
    ASSERT_GE(channel, 0);
    // The callback writes through this pointer without a check, so it has to be set before the end
    // is reported; the updates begin only below.
    sound->set_user_data(channel, &owner);
    // The device plays in real time: the 0.3 s stream gets up to 3 seconds, and the loop ends as
    // soon as the callback has set owner to -1.
    for (int i = 0; i < 300 && owner == 0; ++i) {
        sound->update();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(owner, -1) << "the stream played to its end";
    EXPECT_EQ(sound->stream_state(stream), Open_state::error) << "released with its channel";
    sound->close();
}

// Renders on request instead of by the clock, so results do not depend on the machine's speed. The
// sine is written at the render rate. The listener sits at the origin and looks along -z with +y
// up, which puts +x on the right.
class Loopback : public ::testing::Test {
  protected:
    void SetUp() override {
        loopback = create_loopback_sound_system(rate);
        ASSERT_TRUE(loopback->system().init(default_output, 8));
        const std::string path = make_temp_dir("snd") + "/sine.wav";
        sound_test::write_sine(path, 1000.0, 2.0, rate);
        Sound_info info;
        std::string error;
        sample = loopback->system().load_sample(path, true, info, error);
        ASSERT_GE(sample, 0) << error;
        const float origin[3] = {0, 0, 0}, forward[3] = {0, 0, -1}, up[3] = {0, 1, 0};
        loopback->system().set_listener(origin, forward, up);
    }
    // Plays the sine at a position and renders a fifth of a second after a short settling time.
    std::vector<float> render_at(float x, float z) {
        Sound_system& s = loopback->system();
        // Started paused, so that no frame is rendered before looping and the position are set.
        const int c = s.play_sample(sample, 10, true);
        s.set_mode(c, true, true);
        const float at[3] = {x, 0.0f, z};
        s.set_position(c, at);
        s.set_paused(c, false);
        std::vector<float> out(static_cast<std::size_t>(rate / 5) * 2);
        // These 2400 frames are the settling time. The next call writes from the start of the
        // buffer again and replaces them, so just the 9600 frames after them are returned.
        loopback->render(out.data(), rate / 20);
        loopback->render(out.data(), rate / 5);
        // Frees the channel, so that the next position is measured without this sound in the mix.
        s.stop(c);
        return out;
    }
    static constexpr int rate = 48000;
    std::unique_ptr<Loopback_sound_system> loopback;
    int sample = -1;
};

TEST_F(Loopback, LevelFallsInverselyWithDistanceFromTwoToEightyAndPansToTheRight) {
    auto level = [](const std::vector<float>& v) { return sound_test::rms(v, 0) + sound_test::rms(v, 1); };
    const double at2 = level(render_at(0, -2));
    // Guards the ratios below: near silence would make them meaningless.
    ASSERT_GT(at2, 0.05);
    EXPECT_NEAR(level(render_at(0, -1)) / at2, 1.0, 0.02) << "full level inside the reference distance";
    EXPECT_NEAR(level(render_at(0, -4)) / at2, 0.5, 0.02);
    // The level goes as 2 / distance: 2 / 4 = 0.5 above, and 2 / 80 = 1 / 40 here. At 160 it is
    // still 1 / 40, not 1 / 80, because the distance is held at 80.
    EXPECT_NEAR(level(render_at(0, -80)) / at2, 1.0 / 40.0, 0.002);
    EXPECT_NEAR(level(render_at(0, -160)) / at2, 1.0 / 40.0, 0.002) << "no further fall beyond 80";
    const std::vector<float> right = render_at(3, 0);
    EXPECT_GT(sound_test::rms(right, 1), 2.0 * sound_test::rms(right, 0));
    const std::vector<float> left = render_at(-3, 0);
    EXPECT_GT(sound_test::rms(left, 0), 2.0 * sound_test::rms(left, 1));
    // Shows that neither decoding nor placing the sound shifts its pitch; a wrong sample rate
    // would.
    EXPECT_NEAR(sound_test::frequency(right, 1, rate), 1000.0, 5.0);
}
