// The module meshes (meshes.txt): named placements of resource meshes.
#pragma once

#include <cstdint>

struct Module_mesh_table {
    std::int32_t count = 0;
};

inline Module_mesh_table module_mesh_table;
