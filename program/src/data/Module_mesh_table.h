// The module meshes (meshes.txt): named placements of resource meshes that scripts, presentations
// and tableaus draw.
#pragma once

#include "qor/core/qorString.h"

#include <cstdint>
#include <memory>

class qorIO_Stream;
class qorMesh;

struct Module_mesh {
    qorString resource_name;
    qorMesh* resource_mesh = nullptr; // looked up on first use
    std::uint32_t flags = 0;          // bit 0: the made mesh sorts 8192 later
    qorString name;
    float position[3] = {};
    float rotation[3] = {}; // degrees about x, y, z, in that order
    float scale[3] = {1.0f, 1.0f, 1.0f};

    void read(qorIO_Stream& stream);
    // The resource mesh, looked up once.
    qorMesh* get_resource_mesh();
};

struct Module_mesh_table {
    std::int32_t count = 0;
    std::unique_ptr<Module_mesh[]> meshes;

    // The count (no header) and the entries; the old array is freed.
    void read(qorIO_Stream& stream);
    void destroy();
};

inline Module_mesh_table module_mesh_table;

// The first module mesh of that name (exact), or -1.
int find_module_mesh(const char* name);
