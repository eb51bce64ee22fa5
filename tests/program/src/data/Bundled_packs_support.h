// The generated resource packs the bundled module names, loaded for tests that run the whole module
// loader (skins, skeleton bodies and scenes look their meshes and models up).
#pragma once

#include "platform/system/Path_resolver.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/Body_pack_io.h"

#include <filesystem>

// False when this build has no content generator.
inline bool load_bundled_packs() {
#ifndef SORV_GENERATED_DIR
    return false;
#else
    const std::filesystem::path back = std::filesystem::current_path();
    std::filesystem::current_path(SORV_GENERATED_DIR);
    platform::clear_path_cache();
    resource_manager.clear();
    install_body_part_io();
    for (const char* name : {"core_shaders", "core_textures", "core_materials", "core_ui_meshes",
                             "duzeza_skeletons", "duzeza_scene", "duzeza_items_props"})
        resource_manager.load_resource_file(name, false);
    std::filesystem::current_path(back);
    platform::clear_path_cache();
    return true;
#endif
}

// The working folder made a program folder as the build lays one out beside the program: CommonRes/
// holds the generated packs, and Data/, Modules/ and languages/ (those the test has not made itself)
// are the bundled content's. The core packs are then loaded, as the program's start does before any
// module; module.ini's pack lines load the module's own. False when this build has no content
// generator.
inline bool open_bundled_program_folder() {
#if !defined(SORV_GENERATED_DIR) || !defined(SORV_DATA_DIR)
    return false;
#else
    namespace fs = std::filesystem;
    const fs::path here = fs::current_path();
    fs::create_directory_symlink(fs::path(SORV_GENERATED_DIR) / "CommonRes", here / "CommonRes");
    for (const char* entry : {"Data", "Modules", "languages"})
        if (!fs::exists(here / entry))
            fs::create_directory_symlink(fs::path(SORV_DATA_DIR) / entry, here / entry);
    platform::clear_path_cache();
    resource_manager.clear();
    install_body_part_io();
    for (const char* name : {"core_shaders", "core_textures", "core_materials", "core_ui_meshes"})
        resource_manager.load_resource_file(name, false);
    return true;
#endif
}
