// Resource packs with nothing in them, written by the resource manager's own writer, for tests that
// bring a module in without the bundled content: the loader reads them and adds no resource.
#pragma once

#include "qor/core/qorIO_Stream.h"
#include "qor/render/qorResource_manager.h"

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

// Writes "<folder>/<name>.brf" for each name (the folder is made).
inline void write_empty_packs(const std::filesystem::path& folder, std::initializer_list<const char*> names) {
    std::filesystem::create_directories(folder);
    qorResource_manager manager;
    qorIO_binary_stream packed;
    manager.write_resource_pack(packed);
    for (const char* name : names)
        std::ofstream(folder / (std::string(name) + ".brf"), std::ios::binary)
            .write(packed.buffer.c_str(), static_cast<std::streamsize>(packed.buffer.length()));
}

// The five packs every module loads first.
inline void write_empty_core_packs(const std::filesystem::path& folder) {
    write_empty_packs(folder,
                      {"core_shaders", "core_textures", "core_materials", "core_ui_meshes", "core_pictures"});
}
