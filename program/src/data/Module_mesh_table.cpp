/*
 * Reads the module's mesh placements into one array and finds them again by name. An entry's
 * resource mesh is fetched on demand, so reading the file looks up none.
 */
#include "program/src/data/Module_mesh_table.h"

#include "program/src/data/Module_file_counts.h"
#include "program/src/data/Module_resources.h"
#include "qor/core/qorIO_Stream.h"

void Module_mesh::read(qorIO_Stream& stream) {
    stream.read_string(name);
    qorRead_record::name_current(name.c_str());
    stream.read_uint(flags);
    stream.read_string(resource_name);
    resource_mesh = nullptr;
    for (float* group : {position, rotation, scale})
        for (int k = 0; k < 3; ++k)
            stream.read_float(group[k]);
}

qorMesh* Module_mesh::get_resource_mesh() {
    // Only a mesh that was found is remembered: a null result leaves the pointer null, and the
    // next call looks again.
    if (!resource_mesh) resource_mesh = module_get_mesh(resource_name.c_str());
    return resource_mesh;
}

void Module_mesh_table::read(qorIO_Stream& stream) {
    const std::uint32_t wanted = read_record_count(stream, 12, 48, "module meshes");
    meshes.reset();
    // Zeroed together with the array, so the early return for an empty table leaves no count over
    // freed entries.
    count = 0;
    if (wanted == 0) return;
    meshes = std::make_unique<Module_mesh[]>(wanted);
    count = static_cast<std::int32_t>(wanted);
    for (int i = 0; i < count; ++i) {
        qorRead_record record(stream, "mesh", i);
        meshes[i].read(stream);
    }
}

void Module_mesh_table::destroy() {
    meshes.reset();
    count = 0;
}

int find_module_mesh(const char* name) {
    for (int i = 0; i < module_mesh_table.count; ++i)
        if (module_mesh_table.meshes[i].name == name) return i;
    return -1;
}
