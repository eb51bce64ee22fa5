#include "platform/system/Settings_store.h"
#include "platform/system/User_folders.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(Settings_store, KeyFileIsMadeOnceUnderSettingsFolder) {
    platform::Settings_store store("Software\\StoreTestOnce");
    EXPECT_EQ(store.file_path(), platform::settings_folder() + "/sorvantel/StoreTestOnce.txt");
    bool created = false;
    ASSERT_TRUE(store.open_or_create(created));
    EXPECT_TRUE(created);
    ASSERT_TRUE(store.open_or_create(created));
    EXPECT_FALSE(created);
    EXPECT_FALSE(store.read("Language").has_value());
}

TEST(Settings_store, ValuesAreLinesMatchedIgnoringCase) {
    platform::Settings_store store("Software\\StoreTestValues");
    ASSERT_TRUE(store.write("Language", "en"));
    ASSERT_TRUE(store.write("module_system_folder", "C:\\mods\\a=b"));
    ASSERT_TRUE(store.write("language", "tr"));
    EXPECT_EQ(read_file(store.file_path()), "language=tr\nmodule_system_folder=C:\\mods\\a=b\n");
    EXPECT_EQ(store.read("LANGUAGE").value_or("?"), "tr");
    EXPECT_EQ(store.read("module_system_folder").value_or("?"), "C:\\mods\\a=b");
    ASSERT_TRUE(store.write("empty", ""));
    EXPECT_EQ(store.read("empty").value_or("?"), "");
}

TEST(Settings_store, RefusesTextsThatWouldBreakTheLineFormat) {
    platform::Settings_store store("Software\\StoreTestRefuse");
    ASSERT_TRUE(store.write("a", "1"));
    EXPECT_FALSE(store.write("b", "two\nc=3"));
    EXPECT_FALSE(store.write("b=c", "1"));
    EXPECT_FALSE(store.write("", "1"));
    EXPECT_EQ(read_file(store.file_path()), "a=1\n");
    EXPECT_FALSE(store.read("c").has_value());
}

TEST(Settings_store, HandEditedFileWithCarriageReturnsAndJunk) {
    platform::Settings_store store("Software\\StoreTestEdited");
    write_file(store.file_path(), "# note\r\nno equals sign\r\nLanguage=de\r\n");
    EXPECT_EQ(store.read("language").value_or("?"), "de");
    ASSERT_TRUE(store.write("last_module_holdrin", "Demo"));
    EXPECT_EQ(read_file(store.file_path()),
              "# note\nno equals sign\nLanguage=de\nlast_module_holdrin=Demo\n");
}
