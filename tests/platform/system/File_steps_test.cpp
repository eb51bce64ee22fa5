/*
 * Checks the file functions of platform together with the fault that fail_file_step plants in one
 * of them. A fault is set for a kind of step, fires on the chosen call and is then used up, so the
 * same call can be tried again right after its failure. After a failure the tests look at the
 * files on disk to see what was left.
 */
#include "platform/system/User_folders.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace {

TEST(File_steps, AnInjectedFaultFiresOnceOnTheChosenCall) {
    const std::string dir = make_temp_dir("steps");
    const std::string a = dir + "/a";
    platform::fail_file_step(platform::File_step::open, 1);
    int fd = platform::open_file_for_writing(a);
    ASSERT_GE(fd, 0); // the first call is skipped
    EXPECT_TRUE(platform::close_file(fd));
    EXPECT_EQ(platform::open_file_for_writing(a), -1);
    EXPECT_EQ(errno, EIO);
    fd = platform::open_file_for_writing(a); // fired: back to normal
    ASSERT_GE(fd, 0);

    // A failing write leaves half of its bytes, as a full disk would.
    platform::fail_file_step(platform::File_step::write);
    const std::string bytes(1000, 'x');
    // The fault fires in this one call: half of the 1000 bytes reach the file, which is the 500
    // checked below. Syncing and closing still work, as the fault belongs to the write step.
    EXPECT_FALSE(platform::write_file_bytes(fd, bytes.data(), bytes.size()));
    EXPECT_TRUE(platform::sync_file(fd));
    EXPECT_TRUE(platform::close_file(fd));
    EXPECT_EQ(std::filesystem::file_size(a), 500u);
}

TEST(File_steps, LinksAndRenamesKeepTheirFilesWhenTheyFail) {
    const std::string dir = make_temp_dir("steps");
    write_file(dir + "/old", "old");
    write_file(dir + "/new", "new");
    // Both functions take the existing path first and the target second, so one loop can check
    // them.
    const struct {
        platform::File_step step;
        bool (*call)(const std::string&, const std::string&);
    } cases[] = {{platform::File_step::link, platform::link_file},
                 {platform::File_step::rename, platform::rename_file}};
    for (const auto& c : cases) {
        // Used up by the failing call below, so the real link and rename after the loop go
        // through.
        platform::fail_file_step(c.step);
        EXPECT_FALSE(c.call(dir + "/new", dir + "/old"));
        EXPECT_EQ(read_file(dir + "/old"), "old");
        EXPECT_EQ(read_file(dir + "/new"), "new");
    }
    // The link comes first: it gives the old file a second name, so when the rename puts the new
    // file in place of "old", the former content lives on as "backup".
    EXPECT_TRUE(platform::link_file(dir + "/old", dir + "/backup"));
    EXPECT_TRUE(platform::rename_file(dir + "/new", dir + "/old"));
    EXPECT_EQ(read_file(dir + "/backup"), "old");
    EXPECT_EQ(read_file(dir + "/old"), "new");
    platform::fail_file_step(platform::File_step::sync_folder);
    EXPECT_FALSE(platform::sync_folder(dir));
    EXPECT_TRUE(platform::sync_folder(dir));
    // Faults are set by free functions and outlive a test, so none is left for the next one.
    platform::clear_file_step_fault();
}

} // namespace
