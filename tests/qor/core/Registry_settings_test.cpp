/*
 * Checks reading and writing of named settings through registry_settings, against the file that
 * backs them. One test deletes that file and counts log lines to see that it is made again just
 * once; the other writes values of two lengths and reads them back.
 */
#include "qor/core/Registry_settings.h"
#include "platform/system/Settings_store.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorString.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Counts how often text occurs in the log. The search moves on by one character, so overlapping
// finds count too; text must not be empty.
int log_count(const char* text) {
    const std::string log = Engine_log.buffer.c_str();
    int n = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(Registry_settings, MissingKeyIsMadeOnceAndMissingValuesAreEmpty) {
    platform::Settings_store key = logged_settings_key(Registry_settings::key_name);
    // With the file gone, the first read below has to create it.
    std::filesystem::remove(key.file_path());
    // Earlier tests may have logged the same line, so only the difference from this count matters.
    const int before = log_count("Creating new Registry Key");

    // Starts filled, to show that a missing value empties the string instead of leaving it alone.
    qorString value = "left over";
    registry_settings.read_string("Language", value);
    EXPECT_STREQ(value.c_str(), "");
    EXPECT_TRUE(std::filesystem::exists(key.file_path()));
    EXPECT_EQ(log_count("Creating new Registry Key"), before + 1);

    registry_settings.read_string("Language", value);
    registry_settings.write_string("Language", "tr");
    EXPECT_EQ(log_count("Creating new Registry Key"), before + 1);
    // Written as "Language" and read as "language": the case of a name does not matter.
    registry_settings.read_string("language", value);
    EXPECT_STREQ(value.c_str(), "tr");
    Engine_log.clear(); // later tests expect an empty log
}

TEST(Registry_settings, ValuesTooLongForTheBufferAreNotRead) {
    const std::string fits(255, 'a');
    // An overlong value comes back empty, not cut to its first 255 characters.
    const std::string too_long(300, 'b');
    registry_settings.write_string("module_system_folder", fits.c_str());
    registry_settings.write_string("last_module_holdrin", too_long.c_str());
    qorString value = "x";
    registry_settings.read_string("module_system_folder", value);
    EXPECT_EQ(std::string(value.c_str()), fits);
    registry_settings.read_string("last_module_holdrin", value);
    EXPECT_STREQ(value.c_str(), "");
}
