// The core packs of the one-time initialisation and the module switch: a module's own copy of a pack
// wins, the other packs come from CommonRes/.
#include "platform/system/Path_resolver.h"
#include "program/src/app/Render_wiring.h"
#include "qor/core/Engine_log.h"
#include "qor/render/qorResource_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

TEST(Core_packs, AModulesOwnCoreTexturesPackIsUsedAndTheOtherFourComeFromCommonRes) {
    const std::filesystem::path program_folder = std::filesystem::path(SORV_PROGRAM_PATH).parent_path();
    const std::filesystem::path previous = std::filesystem::current_path();
    // The process id keeps this folder apart from that of another test process running at the same
    // time.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("core_packs_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "Modules/M/Resource");
    std::filesystem::create_directory_symlink(program_folder / "CommonRes", folder / "CommonRes");
    // The linked CommonRes still holds core_textures too, so the pack exists in both places and
    // the test shows which one wins.
    std::filesystem::copy_file(program_folder / "CommonRes/core_textures.brf",
                               folder / "Modules/M/Resource/core_textures.brf");
    // The module folder set below is a relative path, so it is looked up under this folder.
    std::filesystem::current_path(folder);
    platform::clear_path_cache();
    // Emptied so that the searches below see only what this load writes.
    Engine_log.reset();
    resource_manager.clear();
    resource_manager.module_folder = "Modules/M/";

    load_core_packs();
    const std::string log = Engine_log.buffer.c_str();
    // EXPECT, unlike ASSERT, carries on after a failure, so the clean-up at the end still runs.
    EXPECT_NE(log.find("Resource pack loaded: Modules/M/Resource/core_textures"), std::string::npos) << log;
    for (const char* pack : {"core_shaders", "core_materials", "core_ui_meshes", "core_pictures"})
        EXPECT_NE(log.find(std::string("Resource pack loaded: CommonRes/") + pack), std::string::npos)
            << pack;
    // Loading both copies would pass the checks above; this one rules it out.
    EXPECT_EQ(log.find("CommonRes/core_textures"), std::string::npos);

    resource_manager.clear();
    resource_manager.module_folder = "";
    Engine_log.reset();
    std::filesystem::current_path(previous);
    // remove_all deletes the CommonRes link itself without following it, so the program's own
    // packs stay.
    std::filesystem::remove_all(folder);
    platform::clear_path_cache();
}
