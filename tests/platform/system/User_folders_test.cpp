/*
 * These tests cover where the user's folders lie and how files in them are found, replaced and
 * read. The folder tests steer the lookup through environment variables; the file tests work in
 * temporary folders and also put folders and FIFOs where a file is expected. Failures are checked
 * by what they leave behind as well as by the result: no stray temporary file, no changed entry,
 * and a text or errno value that says why.
 */
#include "platform/system/User_folders.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace {

// Sets or unsets environment variables for one test and restores them afterwards.
class Environment_guard {
  public:
    void set(const char* name, const char* value) {
        // The old value has to be saved before the change, or the destructor would restore the new
        // one.
        remember(name);
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~Environment_guard() {
        // A name set twice is saved twice, so the newest entry is undone first. XDG_DATA_HOME, for
        // instance, is unset and then given a folder: going backwards first unsets it and then
        // puts back what it held before the test.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

  private:
    void remember(const char* name) {
        const char* old = std::getenv(name);
        // The value is copied because a later setenv or unsetenv may invalidate the pointer getenv
        // returned. An unset variable is kept as nullopt, apart from one set to an empty text.
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

} // namespace

TEST(User_folders, HomeOverrideMovesAllThree) {
    // The override must already be in the environment when this test starts; nothing here sets it.
    const std::string home = std::getenv(platform::home_override_variable);
    ASSERT_FALSE(home.empty());
    EXPECT_EQ(platform::documents_folder(), home + "/Documents");
    EXPECT_EQ(platform::app_data_folder(), home + "/.local/share");
    EXPECT_EQ(platform::settings_folder(), home + "/.config");
}

TEST(User_folders, XdgVariablesThenHome) {
    const std::string fake_home = make_temp_dir("home");
    Environment_guard env;
    env.set(platform::home_override_variable, nullptr);
    env.set("HOME", fake_home.c_str());
    env.set("XDG_DOCUMENTS_DIR", nullptr);
    env.set("XDG_DATA_HOME", nullptr);
    // A relative path in this variable is passed over, and the folder falls back to .config under
    // HOME.
    env.set("XDG_CONFIG_HOME", "relative/ignored");
    EXPECT_EQ(platform::documents_folder(), fake_home + "/Documents");
    EXPECT_EQ(platform::app_data_folder(), fake_home + "/.local/share");
    EXPECT_EQ(platform::settings_folder(), fake_home + "/.config");

    // The trailing slash is there to be trimmed: the result is expected without it.
    env.set("XDG_DOCUMENTS_DIR", (fake_home + "/Docs/").c_str());
    env.set("XDG_DATA_HOME", (fake_home + "/data").c_str());
    env.set("XDG_CONFIG_HOME", (fake_home + "/conf").c_str());
    EXPECT_EQ(platform::documents_folder(), fake_home + "/Docs");
    EXPECT_EQ(platform::app_data_folder(), fake_home + "/data");
    EXPECT_EQ(platform::settings_folder(), fake_home + "/conf");
}

TEST(File_exists, PlainPathsIgnoreCaseAndBackslashes) {
    const std::string root = make_temp_dir("exists");
    write_file(root + "/Modules/Demo/module.ini", "x");
    EXPECT_TRUE(platform::file_exists(root + "/Modules/Demo/module.ini"));
    EXPECT_TRUE(platform::file_exists(root + "\\modules\\DEMO\\Module.INI"));
    // A folder counts as existing too.
    EXPECT_TRUE(platform::file_exists(root + "/Modules/Demo"));
    EXPECT_FALSE(platform::file_exists(root + "/Modules/Other/module.ini"));
    EXPECT_FALSE(platform::file_exists(""));
}

TEST(File_exists, Wildcards) {
    const std::string root = make_temp_dir("exists");
    write_file(root + "/Save/sg00.sav", "x");
    write_file(root + "/Save/.hidden", "x");
    write_file(root + "/Save/[Tag] name.txt", "x");
    // Just * and ? are wildcards. Brackets stand for themselves: [Tag]* finds "[Tag] name.txt",
    // while [T]ag*, which a shell would match against a name starting with Tag, finds nothing. A
    // leading dot does not hide a name from *, so *.hid* finds .hidden.
    struct Case {
        std::string pattern;
        bool found;
    } cases[] = {
        {"/Save/*.sav", true},  {"/Save/sg0?.sav", true}, {"/Save/sg1?.sav", false}, {"/save/*.sav", true},
        {"/Save/*.txt", true},  {"/Save/[Tag]*", true},   {"/Save/[T]ag*", false},   {"/Save/*.hid*", true},
        {"/Save/*.dat", false}, {"\\Save\\sg*", true},    {"/Nothing/*", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::file_exists(root + c.pattern), c.found) << c.pattern;
}

TEST(Replace_file, WritesWholeFileAndLeavesNoTemporary) {
    const std::string root = make_temp_dir("replace");
    const std::string path = root + "/a.txt";
    write_file(path, "old contents");
    ASSERT_TRUE(platform::replace_file(path, "new"));
    EXPECT_EQ(read_file(path), "new");
    // A temporary file left beside a.txt would raise this count to 2.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(root))
        entries += e.is_regular_file();
    EXPECT_EQ(entries, 1);
    // A folder that does not exist: failure, nothing made.
    EXPECT_FALSE(platform::replace_file(root + "/missing/b.txt", "x"));
    EXPECT_FALSE(std::filesystem::exists(root + "/missing"));
}

// A FIFO (which a rename would silently replace) or a folder in the file's place is the user's.
TEST(Replace_file, LeavesAFolderOrFifoInTheFilesPlace) {
    const std::string root = make_temp_dir("replace-held");
    std::filesystem::create_directory(root + "/folder");
    ASSERT_EQ(::mkfifo((root + "/fifo").c_str(), 0600), 0);
    // Cleared first, so that the value compared below comes from this call and not from an earlier
    // one.
    errno = 0;
    EXPECT_FALSE(platform::replace_file(root + "/folder", "x"));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_FALSE(platform::replace_file(root + "/fifo", "x"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_TRUE(std::filesystem::is_fifo(root + "/fifo"));
    EXPECT_TRUE(std::filesystem::is_directory(root + "/folder"));
    // Just the folder and the FIFO remain, so the refused writes left no temporary file either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root), std::filesystem::directory_iterator()),
              2);
}

TEST(Read_user_file, OnlyARegularFileIsReadAndAnythingElseSaysWhat) {
    const std::string dir = make_temp_dir("user-file");
    write_file(dir + "/regular", "abc");
    write_file(dir + "/big", std::string(5000, 'x'));
    std::string lines;
    // Fifty lines of 100 bytes make 5000 bytes. A limit of 4096 leaves 40 complete lines, the 4000
    // bytes expected below, and cuts into the next. The file "big" has the same size but no line
    // end, so nothing of it is kept.
    for (int i = 0; i < 50; ++i)
        lines += std::string(99, 'a' + i % 26) + "\n";
    write_file(dir + "/big-lines", lines);
    std::filesystem::create_directory(dir + "/folder");
    // Nothing ever opens the writing end, so an ordinary blocking open for reading would hang the
    // test here.
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
    struct Case {
        const char* name;
        platform::User_file_read result;
        // Null stands for the first 4000 bytes of the lines built above.
        const char* bytes;
        const char* problem;
    } cases[] = {
        {"regular", platform::User_file_read::read, "abc", ""},
        {"missing", platform::User_file_read::missing, "", ""},
        {"missing/below", platform::User_file_read::missing, "", ""},
        {"regular/below", platform::User_file_read::missing, "", ""}, // a file where a folder would be
        {"folder", platform::User_file_read::unusable, "", "a folder, not a regular file"},
        {"fifo", platform::User_file_read::unusable, "", "a FIFO, not a regular file"}, // never waits
        {"big", platform::User_file_read::too_large, "", "larger than 4096 bytes"},
        // The complete lines below the limit stay for a text file's salvage.
        {"big-lines", platform::User_file_read::too_large, nullptr, "larger than 4096 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both outputs start with old text, so a result that leaves either one untouched fails, a
        // missing file included.
        std::string bytes = "left over";
        std::string problem = "left over";
        EXPECT_EQ(platform::read_user_file(dir + "/" + c.name, bytes, 4096, problem), c.result);
        EXPECT_EQ(bytes, c.bytes ? std::string(c.bytes) : lines.substr(0, 4000));
        EXPECT_EQ(problem, c.problem);
    }
    EXPECT_EQ(platform::unusable_user_file_text("/x/controls.dat", "a FIFO, not a regular file"),
              "The file /x/controls.dat is a FIFO, not a regular file; it is treated as missing.");

    // The stream form hands over a file that reads normally (the non-blocking open is undone).
    std::string problem;
    std::FILE* file = platform::open_user_file_for_reading(dir + "/regular", problem);
    ASSERT_NE(file, nullptr);
    // The zeroed buffer is longer than the file, which leaves a terminator after the three bytes
    // for the string comparison.
    char text[8] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text, file), 3u);
    EXPECT_STREQ(text, "abc");
    std::fclose(file);
    EXPECT_EQ(platform::open_user_file_for_reading(dir + "/fifo", problem), nullptr);
    EXPECT_EQ(problem, "a FIFO, not a regular file");
}
