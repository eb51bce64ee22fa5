/*
 * These tests drive a text-file settings store through its public calls and then compare the
 * file's exact bytes, so the format on disk is checked as well as the values. A key such as
 * Software\StoreTestOnce becomes a file named after its last part in the shared settings folder.
 * That folder outlives a single test, so each test uses key names of its own. Messages reach the
 * tests through a sink handed to the store's constructor.
 */
#include "platform/system/Settings_store.h"
#include "platform/system/User_folders.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// The warnings a store gives, in order.
struct Warnings {
    std::vector<std::string> lines;
    // The function keeps a pointer to this object, so the object must stay in place and outlive
    // the store; the tests declare it before the store for that reason.
    platform::Settings_store::Warning_sink sink() {
        return [this](const std::string& text) { lines.push_back(text); };
    }
};

} // namespace

TEST(Settings_store, KeyFileIsMadeOnceUnderSettingsFolder) {
    Warnings warnings;
    platform::Settings_store store("Software\\StoreTestOnce", warnings.sink());
    EXPECT_EQ(store.file_path(), platform::settings_folder() + "/sorvantel/StoreTestOnce.txt");
    bool created = false;
    ASSERT_TRUE(store.open_or_create(created));
    EXPECT_TRUE(created);
    // The flag is still true from the first call, so reading false afterwards shows that the
    // second call wrote it.
    ASSERT_TRUE(store.open_or_create(created));
    EXPECT_FALSE(created);
    EXPECT_FALSE(store.read("Language").has_value());
}

TEST(Settings_store, ValuesAreLinesMatchedIgnoringCase) {
    Warnings warnings;
    platform::Settings_store store("Software\\StoreTestValues", warnings.sink());
    ASSERT_TRUE(store.write("Language", "en"));
    ASSERT_TRUE(store.write("module_system_folder", "C:\\mods\\a=b"));
    // A name that differs only in case replaces the earlier line where it stands and brings its
    // own spelling: Language=en becomes language=tr and remains the first line.
    ASSERT_TRUE(store.write("language", "tr"));
    EXPECT_EQ(read_file(store.file_path()), "language=tr\nmodule_system_folder=C:\\mods\\a=b\n");
    EXPECT_EQ(store.read("LANGUAGE").value_or("?"), "tr");
    // The line is split at its first equals sign, so the one inside a=b stays in the value.
    EXPECT_EQ(store.read("module_system_folder").value_or("?"), "C:\\mods\\a=b");
    ASSERT_TRUE(store.write("empty", ""));
    // An empty value is a value: it reads back as "", not as the absence that an unknown name
    // gives.
    EXPECT_EQ(store.read("empty").value_or("?"), "");
}

TEST(Settings_store, RefusesTextsThatWouldBreakTheLineFormat) {
    Warnings warnings;
    platform::Settings_store store("Software\\StoreTestRefuse", warnings.sink());
    ASSERT_TRUE(store.write("a", "1"));
    // Written as it is, this would come back as two lines, b=two and a new setting c=3.
    EXPECT_FALSE(store.write("b", "two\nc=3"));
    EXPECT_FALSE(store.write("b=c", "1"));
    EXPECT_FALSE(store.write("", "1"));
    EXPECT_EQ(read_file(store.file_path()), "a=1\n");
    EXPECT_FALSE(store.read("c").has_value());
}

TEST(Settings_store, HandEditedFileWithCarriageReturnsAndJunk) {
    Warnings warnings;
    platform::Settings_store store("Software\\StoreTestEdited", warnings.sink());
    write_file(store.file_path(), "# note\r\nno equals sign\r\nLanguage=de\r\n");
    EXPECT_EQ(store.read("language").value_or("?"), "de");
    ASSERT_TRUE(store.write("last_module_holdrin", "Demo"));
    // The rewrite drops the carriage returns but keeps lines that are not settings, in their
    // order, and adds the new name at the end.
    EXPECT_EQ(read_file(store.file_path()),
              "# note\nno equals sign\nLanguage=de\nlast_module_holdrin=Demo\n");
}

// A file that cannot be read whole is never rewritten: over the limit, the values in its first
// megabyte read (a line cut by the limit does not) and every write is refused, saying why; a folder or
// FIFO in its place reads as empty and stays.
TEST(Settings_store, AFileNotReadWholeIsReadAsFarAsItGoesAndNeverRewritten) {
    Warnings warnings;
    platform::Settings_store store("Software\\StoreTestLarge", warnings.sink());
    const std::size_t limit = platform::Settings_store::max_settings_bytes;
    std::string text = "player_id=8128\nserver_password=sesame\n";
    // The padding stops no earlier than 20 bytes before the limit, so the 48-byte line added next
    // must cross it and master_server lies wholly beyond it.
    while (text.size() < limit - 20)
        text += "# a note the user kept\n";
    text += "cut_at_the_limit=123456789012345678901234567890\nmaster_server=far.example\n";
    write_file(store.file_path(), text);
    EXPECT_EQ(store.read("player_id").value_or("?"), "8128");
    EXPECT_EQ(store.read("server_password").value_or("?"), "sesame");
    EXPECT_FALSE(store.read("cut_at_the_limit").has_value());
    EXPECT_FALSE(store.read("master_server").has_value());
    bool created = true;
    EXPECT_TRUE(store.open_or_create(created));
    EXPECT_FALSE(created);
    // Earlier calls may have warned already; clearing the list leaves just what the write itself
    // says.
    warnings.lines.clear();
    EXPECT_FALSE(store.write("player_id", "99"));
    EXPECT_EQ(read_file(store.file_path()), text);
    ASSERT_EQ(warnings.lines.size(), 1u);
    EXPECT_EQ(warnings.lines[0], "The settings file " + store.file_path() + " is larger than " +
                                     std::to_string(limit) + " bytes; only the values in its first " +
                                     std::to_string(limit) +
                                     " bytes are read, and the file is not rewritten.");

    struct Case {
        const char* what;
        const char* problem;
    } cases[] = {{"folder", "a folder, not a regular file"}, {"fifo", "a FIFO, not a regular file"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Warnings held;
        platform::Settings_store other(std::string("Software\\StoreTestHeld_") + c.what, held.sink());
        // Neither create_directory nor mkfifo makes parent folders, so the store's folder has to
        // exist first.
        std::filesystem::create_directories(platform::settings_folder() + "/sorvantel");
        if (std::string(c.what) == "folder")
            std::filesystem::create_directory(other.file_path());
        else
            ASSERT_EQ(::mkfifo(other.file_path().c_str(), 0600), 0);
        EXPECT_FALSE(other.open_or_create(created));
        EXPECT_FALSE(other.read("player_id").has_value()); // and does not wait on the FIFO
        EXPECT_FALSE(other.write("player_id", "1"));
        EXPECT_EQ(std::filesystem::status(other.file_path()).type(),
                  std::string(c.what) == "folder" ? std::filesystem::file_type::directory
                                                  : std::filesystem::file_type::fifo);
        ASSERT_FALSE(held.lines.empty());
        // How often the store warns is left open; just the last message is compared.
        EXPECT_EQ(held.lines.back(), "The settings file " + other.file_path() + " is " + c.problem +
                                         "; no value is read from it, and it is left as it is.");
    }
}
