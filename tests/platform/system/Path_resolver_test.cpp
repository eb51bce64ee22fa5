/*
 * Each test builds a small tree in a temporary folder and compares the text resolve_path returns
 * with the spelling on disk, not merely whether a file opens. Together they fix the order of
 * preference: an exact name, then a name that differs in case, then the given text with its
 * backslashes turned.
 */
#include "platform/system/Path_resolver.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

using platform::resolve_path;

TEST(Path_resolver, MatchesEachComponentIgnoringCaseAndBackslashes) {
    const std::string root = make_temp_dir("paths");
    write_file(root + "/Textures/Foo.DDS", "x");
    write_file(root + "/Textures/sub/Deep.txt", "y");

    EXPECT_EQ(resolve_path(root + "\\textures\\foo.dds"), root + "/Textures/Foo.DDS");
    EXPECT_EQ(resolve_path(root + "/TEXTURES/SUB/deep.TXT"), root + "/Textures/sub/Deep.txt");
    EXPECT_EQ(read_file(resolve_path(root + "\\textures\\foo.dds")), "x");
}

TEST(Path_resolver, ExactNameWinsOverOtherCase) {
    const std::string root = make_temp_dir("paths");
    write_file(root + "/data/Item.txt", "upper");
    // Two names that differ only in case need a case-sensitive file system; elsewhere the second
    // write would replace the first.
    write_file(root + "/data/item.txt", "lower");
    EXPECT_EQ(resolve_path(root + "/data/item.txt"), root + "/data/item.txt");
    EXPECT_EQ(resolve_path(root + "/data/Item.txt"), root + "/data/Item.txt");
    EXPECT_EQ(read_file(resolve_path(root + "\\DATA\\item.txt")), "lower");
}

TEST(Path_resolver, MissingPathKeepsItsNameAndNewFilesAreSeen) {
    const std::string root = make_temp_dir("paths");
    write_file(root + "/a/b.txt", "1");
    // The folder a/ exists, yet the result keeps A: when the last component is missing, the path
    // comes back as given.
    EXPECT_EQ(resolve_path(root + "\\A\\missing.txt"), root + "/A/missing.txt");
    // The listing of a/ is cached by now; a file made later is still found.
    write_file(root + "/a/Later.txt", "2");
    EXPECT_EQ(resolve_path(root + "/A/later.TXT"), root + "/a/Later.txt");
}

TEST(Path_resolver, RelativePaths) {
    const std::string root = make_temp_dir("paths");
    write_file(root + "/Modules/Demo/module.ini", "m");
    const auto old_dir = std::filesystem::current_path();
    // The current folder belongs to the whole process, so it is put back at the end.
    std::filesystem::current_path(root);
    EXPECT_EQ(resolve_path("modules\\DEMO\\Module.ini"), "Modules/Demo/module.ini");
    EXPECT_EQ(resolve_path("./modules/demo/MODULE.INI"), "./Modules/Demo/module.ini");
    std::filesystem::current_path(old_dir);
}
