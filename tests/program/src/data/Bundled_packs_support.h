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
