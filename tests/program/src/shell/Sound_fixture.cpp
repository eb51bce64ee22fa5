/*
 * Puts the global sound manager on a recording null system in a fresh temporary folder before each
 * test, and resets it afterwards. Tests write WAV files with sine_file, register them with
 * add_entry and play the entries through the manager. They move clock 0 by hand, which step does
 * before it updates the manager.
 */
#include "Sound_fixture.h"

#include "Sound_test_files.h"
#include "platform/system/Path_resolver.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Sound_kind_table.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Localisation.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorIO_Stream.h"
#include "tests/support/test_support.h"

void Sound_test::SetUp() {
    config = Config{};
    reset_clocks();
    reset_random_generators();
    Engine_log.clear();
    sound_manager.reset();
    sound_kind_table.destroy();
    current_language_code = "en";
    platform::set_message_box_backend(&boxes);
    old_folder = std::filesystem::current_path();
    folder = make_temp_dir("sound") + "/";
    std::filesystem::current_path(folder);
    platform::clear_path_cache();
    sound_manager.use_system(&null);
    ASSERT_TRUE(null.init(platform::default_output, sound_channel_count));
    // Forgets the set-up made just above, so a test that compares inits sees only its own
    // attempts.
    null.inits.clear();
}

void Sound_test::TearDown() {
    // The manager was given a pointer to this fixture's null system, so it is reset while that
    // member still exists.
    sound_manager.reset();
    program_context().reset();
    sound_kind_table.destroy();
    platform::set_message_box_backend(nullptr);
    std::filesystem::current_path(old_folder);
    platform::clear_path_cache();
    config = Config{};
}

std::string Sound_test::log_text() const {
    return Engine_log.buffer.c_str();
}

int Sound_test::count_in_log(const std::string& text) const {
    const std::string log = log_text();
    int n = 0;
    // Resumes one character on, so overlapping matches count too: "aa" is found twice in "aaa".
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++n;
    return n;
}

std::string Sound_test::sine_file(const std::string& relative, double seconds) {
    sound_test::write_sine(folder + relative, 1000.0, seconds, 48000);
    // Gives beep.wav for Sounds/beep.wav; without a slash, npos + 1 wraps to 0 and the whole name
    // comes back.
    return relative.substr(relative.rfind('/') + 1);
}

int Sound_test::add_entry(const std::string& file, std::uint32_t flags) {
    qorIO_text_stream text;
    const std::string words = file + " " + std::to_string(flags) + " ";
    text.buffer.append_bytes(words.data(), static_cast<int>(words.size()));
    text.buffer.rewind();
    sound_manager.add_sound_entry(text, "Modules/Test/");
    return static_cast<int>(sound_manager.entries.size()) - 1;
}

void Sound_test::advance_clock(float seconds) {
    Clocks[application_clock] += static_cast<std::int64_t>(seconds * static_cast<float>(ticks_per_unit));
}

void Sound_test::step() {
    advance_clock(0.51f);
    sound_manager.update();
}
