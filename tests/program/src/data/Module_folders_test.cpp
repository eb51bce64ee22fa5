/*
 * Checks how module folders are listed, which module names are accepted or refused, and how the
 * path of a file inside a module is built. The fixture tests write small folder trees under
 * Modules and then ask the listing and the name checks about them. Choosing a module changes the
 * global module name and path and the resource manager's folder, so the tests that choose one
 * reset these themselves.
 */
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_resources.h"
#include "program/src/shell/Module_paths.h"

#include "Data_test_support.h"
#include "qor/render/qorResource_manager.h"

#include <string>

namespace {

class Module_folders : public Data_test {};

TEST_F(Module_folders, AtMost32ModulesTheLastFoundFirst) {
    for (int i = 0; i < 40; ++i) {
        // Two digits make name order equal number order; without the zero, m10 would come before
        // m2. The first 32 names, m00 to m31, fill the list and come out reversed, so m31 is at
        // index 0.
        const std::string name = (i < 10 ? "m0" : "m") + std::to_string(i);
        write("Modules/" + name + "/module.ini", "module_name = x\n");
    }
    write("Modules/a_folder_without_ini/game_variables.txt", "");
    write("Modules/a_file.txt", "");

    qorString names[max_module_count];
    int count = -1;
    list_module_folders(names, count);
    ASSERT_EQ(count, 32);
    EXPECT_STREQ(names[0].c_str(), "m31");
    EXPECT_STREQ(names[31].c_str(), "m00");

    // A module past the listing's limit still exists: m39 is not among the 32 but can be asked for
    // by name.
    EXPECT_TRUE(module_exists("m39"));
    EXPECT_FALSE(module_exists("a_folder_without_ini"));
    EXPECT_FALSE(module_exists("missing"));
}

TEST_F(Module_folders, NamesFromOutsideCannotLeaveTheModulesFolder) {
    write("module.ini", "");
    write("Modules/real/module.ini", "");
    for (const char* bad : {"..", ".", "", "../Modules/real", "real/../..", "a\\b", "tab\there"}) {
        EXPECT_FALSE(module_exists(bad)) << bad;
        EXPECT_FALSE(set_current_module(bad)) << bad;
    }
    ASSERT_TRUE(set_current_module("real"));
    EXPECT_STREQ(current_module_path.c_str(), "Modules/real/");
    EXPECT_STREQ(current_module_name.c_str(), "real");
    current_module_name.clear();
    current_module_path.clear();

    qorString names[max_module_count];
    // No listing has -1 entries, so a count of 0 shows that the call wrote it.
    int count = -1;
    std::filesystem::remove_all(folder + "/Modules");
    list_module_folders(names, count);
    EXPECT_EQ(count, 0) << "no Modules folder at all";
}

TEST(Module_paths, EveryModuleFileLiesInItsModulesFolder) {
    struct Case {
        const char* name;
        const char* file;
        const char* path;
    };
    const Case cases[] = {
        {"Duzeza", "module.ini", "Modules/Duzeza/module.ini"},
        {"real", "", "Modules/real/"},
        {"two words", "Data/flora_kinds.txt", "Modules/two words/Data/flora_kinds.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(module_file_path(c.name, c.file), c.path);
    EXPECT_EQ(module_file_path("real"), "Modules/real/");
}

} // namespace

// Choosing a module points the resources at its folder; a name that is refused leaves the module and
// the folder as they were.
TEST_F(Module_folders, ChoosingAModulePointsTheResourcesAtItsFolder) {
    write("Modules/real/module.ini", "");
    const std::string folder_before = resource_manager.module_folder.c_str();
    ASSERT_TRUE(choose_module("real"));
    EXPECT_STREQ(current_module_name.c_str(), "real");
    EXPECT_STREQ(resource_manager.module_folder.c_str(), "Modules/real/");
    EXPECT_FALSE(choose_module("../escape"));
    EXPECT_STREQ(current_module_name.c_str(), "real");
    EXPECT_STREQ(resource_manager.module_folder.c_str(), "Modules/real/");
    current_module_name.clear();
    current_module_path.clear();
    resource_manager.module_folder = folder_before.c_str();
}
